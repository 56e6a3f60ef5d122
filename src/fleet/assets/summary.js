// Sorting of the summary's tables by a click on a column header.
//
// A cell sorts by its data-sort-value attribute, or by its trimmed text without one. Two values
// that both begin with a number compare as numbers (by that leading number), any others as
// text in the browser's locale order. A second click on the same column reverses the order;
// rows that compare equal keep their order.
function sortTable(tableId, col) {
  var table = document.getElementById(tableId);
  if (!table || !table.tBodies.length) return;
  var ascending = !(table.sortColumn === col && table.sortAscending);
  table.sortColumn = col;
  table.sortAscending = ascending;

  var indicators = table.tHead ? table.tHead.querySelectorAll('.sort-ind') : [];
  for (var i = 0; i < indicators.length; i++) indicators[i].textContent = ' \u21C5';
  var header = table.tHead && table.tHead.rows[0] ? table.tHead.rows[0].cells[col] : null;
  var own = header ? header.querySelector('.sort-ind') : null;
  if (own) own.textContent = ascending ? ' \u2191' : ' \u2193';
  markSortedColumn(table, col, ascending);

  // A table whose shown rows are chosen by the page's script keeps its order in a list and
  // moves only the rows it shows; any other has its rows put back in the new order.
  var body = table.tBodies[0];
  var view = table.fleetView;
  var current = view ? view.order : Array.prototype.slice.call(body.rows);
  var rows = current.map(function (row, index) {
    var key = rowKey(row, col);
    return { row: row, index: index, value: key.value, number: key.number };
  });
  rows.sort(function (a, b) {
    var order = compareSortValues(a, b);
    if (!ascending) order = -order;
    return order !== 0 ? order : a.index - b.index;
  });
  var sorted = rows.map(function (r) { return r.row; });
  if (view) view.order = sorted;
  else putRows(body, sorted);
  if (table.afterSort) table.afterSort();
}

// A row's sort value in a column and its leading number, read from the cell once: the cells'
// values do not change, and reading thousands of them again at every click is a good part of a
// sort's time.
function rowKey(row, col) {
  var keys = row.fleetSortKeys || (row.fleetSortKeys = []);
  var key = keys[col];
  if (!key) {
    var value = sortValue(row.cells[col]);
    key = keys[col] = { value: value, number: parseFloat(value) };
  }
  return key;
}

function sortValue(cell) {
  if (!cell) return '';
  var value = cell.getAttribute('data-sort-value');
  return value !== null ? value : cell.textContent.trim();
}

// The locale's text order, as String.prototype.localeCompare gives it, made once.
var textOrder = typeof Intl !== 'undefined' && Intl.Collator ? new Intl.Collator().compare
    : function (a, b) { return a.localeCompare(b); };

// a and b hold a value and its leading number (parseFloat reads the longest leading decimal
// number, or Infinity, after white space).
function compareSortValues(a, b) {
  var x = a.number;
  var y = b.number;
  if (!isNaN(x) && !isNaN(y)) return x < y ? -1 : x > y ? 1 : 0;
  return textOrder(a.value, b.value);
}

// Puts the rows back into the body in the given order. The body leaves the document while its
// rows are moved and goes back in one change: taking thousands of rows one by one out of a body
// that is shown costs the browser more than twice the time of the whole sort done this way.
function putRows(body, rows) {
  var parent = body.parentNode;
  var next = body.nextSibling;
  if (parent) parent.removeChild(body);
  var fragment = document.createDocumentFragment();
  for (var k = 0; k < rows.length; k++) fragment.appendChild(rows[k]);
  body.appendChild(fragment);
  if (parent) parent.insertBefore(body, next);
}

// aria-sort on the sorted column's header only; col -1 clears them all.
function markSortedColumn(table, col, ascending) {
  if (!table.tHead || !table.tHead.rows[0]) return;
  var cells = table.tHead.rows[0].cells;
  for (var i = 0; i < cells.length; i++) {
    if (i === col) cells[i].setAttribute('aria-sort', ascending ? 'ascending' : 'descending');
    else cells[i].removeAttribute('aria-sort');
  }
}

// ---------------------------------------------------------------------------------------------
// Everything below adds to the page: a filter, a worst-first order and CSV downloads for the
// comparison table, keyboard sorting, the common issues grouped, a readable reboot chart and
// links from the switchers' names to their reports. The markup above stays as it is written;
// the elements made here carry data-addition.

// CSV cells and lines, shared by the page's downloads (and loaded by Node for the fuzz smoke).
var NUMBER = /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/;

// A text cell: a text a spreadsheet would run as a formula gets a leading apostrophe (unless
// it is a plain number); quotes, commas and line ends are quoted.
function csvText(value) {
  var s = value === null || value === undefined ? '' : String(value);
  if (/^[=+\-@\t\r]/.test(s) && !NUMBER.test(s)) s = "'" + s;
  return /[",\r\n]/.test(s) ? '"' + s.replace(/"/g, '""') + '"' : s;
}

// A number cell: the digits as they stand (big counts keep every digit), empty when absent.
function csvNumber(value) {
  return value !== null && value !== undefined && NUMBER.test(value) ? value : '';
}

function csvLines(rows) {
  return rows.map(function (cells) { return cells.join(','); }).join('\r\n') + '\r\n';
}

// The page carries this code twice: in its head, where it takes over each part of the page as
// soon as that part has arrived, and at the page's end, where it finds that work done and
// answers what the head made. Without the head's copy, the end's does all of it at once.
var fleetSummary = typeof document === 'undefined' ? null : window.fleetSummary || (function () {
  var data = typeof fleetData !== 'undefined' ? fleetData : { systems: [], issues: [] };
  var systems = data.systems;  // [label, report link or null, serial or null, folder or null]
  var LABEL = 0, HREF = 1, SERIAL = 2, FOLDER = 3;
  var SVG_NS = 'http://www.w3.org/2000/svg';
  var state = { ready: false, linksDone: false };

  function make(tag, attributes, text) {
    var el = document.createElement(tag);
    el.setAttribute('data-addition', '');
    for (var name in attributes) el.setAttribute(name, attributes[name]);
    if (text !== undefined) el.textContent = text;
    return el;
  }

  function makeSvg(tag, attributes) {
    var el = document.createElementNS(SVG_NS, tag);
    for (var name in attributes) el.setAttribute(name, attributes[name]);
    return el;
  }

  function reportLink(index) {
    var a = make('a', { href: systems[index][HREF], 'class': 'report-link' }, systems[index][LABEL]);
    return a;
  }

  function severityRank(severity) {
    var ranks = { CRITICAL: 0, HIGH: 1, MODERATE: 2, LOW: 3, INFO: 4 };
    return Object.prototype.hasOwnProperty.call(ranks, severity) ? ranks[severity] : 99;
  }

  // ---- sortable headers from the keyboard --------------------------------------------------

  // Each header's text moves into a button, so Tab reaches it and Enter or Space sorts; the
  // click reaches the header's own handler.
  function keyboardHeaders(table) {
    if (!table || !table.tHead || !table.tHead.rows[0]) return;
    var cells = table.tHead.rows[0].cells;
    for (var i = 0; i < cells.length; i++) {
      var th = cells[i];
      th.setAttribute('scope', 'col');
      var button = make('button', { type: 'button', 'class': 'sort-button' });
      while (th.firstChild) button.appendChild(th.firstChild);
      th.appendChild(button);
    }
  }

  // ---- the two tables: rows shown, filter, worst first ---------------------------------------

  // A table of thousands of rows is slow to lay out again after every filter or sort, and no
  // one reads it whole on screen: the first ROW_LIMIT rows that match are shown, and a button
  // shows the rest.
  // summary_loading.css shows the same number of rows while the page arrives.
  var ROW_LIMIT = 100;

  // A long text stays on one line, cut with an ellipsis, whole as its hover text.
  function cutCell(cell) {
    if (!cell || cell.fleetCut) return;
    cell.fleetCut = true;
    var text = cell.textContent;
    if (text.length < 24) return;
    var span = make('span', { 'class': 'cell-cut', title: text });
    while (cell.firstChild) span.appendChild(cell.firstChild);
    cell.appendChild(span);
  }

  // The rows of one table as shown: those that match (all without a filter) in the table's
  // order, the first `limit` of them. The order is kept in a list (sorting changes the list,
  // not the page); the rows shown stand first in the body in that order, and the others stay
  // hidden wherever they are: moving thousands of rows makes the browser style each of them
  // again, while a sort or a filter shows at most `limit` of them.
  function RowView(table, onShow) {
    this.table = table;
    this.limit = ROW_LIMIT;
    this.match = null;  // function (system index) -> bool, or null for every row
    this.onShow = onShow;
    this.count = make('span', { 'class': 'fleet-count', role: 'status', 'aria-live': 'polite' });
    this.more = make('button', { type: 'button', 'class': 'fleet-more', hidden: '' });
    var rows = table.tBodies[0].rows;
    for (var i = 0; i < rows.length; i++) rows[i].fleetIndex = i;
    this.order = Array.prototype.slice.call(rows);
    this.total = rows.length;
    var view = this;
    this.more.addEventListener('click', function () {
      view.limit = Infinity;
      view.apply();
    });
    table.fleetView = this;
    table.afterSort = function () {
      if (view.afterSort) view.afterSort();
      view.apply();
    };
  }

  RowView.prototype.matches = function (row) {
    return this.match === null || this.match(row.fleetIndex);
  };

  RowView.prototype.apply = function () {
    var order = this.order;
    var shownRows = [];
    var matched = 0;
    for (var r = 0; r < order.length; r++) {
      var row = order[r];
      var match = this.matches(row);
      var show = match && shownRows.length < this.limit;
      if (match) matched++;
      if (show) {
        shownRows.push(row);
        if (this.onShow) this.onShow(row);
      }
      if (row.hidden === show) row.hidden = !show;
    }
    this.place(shownRows);
    var shown = shownRows.length;
    var n = this.total;
    var text = this.match === null ? n + ' systems' : matched + ' of ' + n + ' systems match';
    if (shown < matched) text += ', first ' + shown + ' shown';
    this.count.textContent = text;
    this.more.hidden = shown >= matched;
    this.more.textContent = 'Show all ' + matched;
    this.shown = shown;
    this.matched = matched;
    return matched;
  };

  // Puts the shown rows first in the body, in their order, moving only those not already in
  // place. Beyond `ROW_LIMIT` of them (every row shown), the body instead takes the whole
  // order at once, outside the document, unless the shown rows already follow it.
  RowView.prototype.place = function (shownRows) {
    var body = this.table.tBodies[0];
    if (shownRows.length > ROW_LIMIT) {
      var k = 0;
      var rows = body.rows;
      for (var r = 0; r < rows.length && k < shownRows.length; r++) {
        if (rows[r].hidden) continue;
        if (rows[r] !== shownRows[k]) break;
        k++;
      }
      if (k < shownRows.length) putRows(body, this.order);
      return;
    }
    var cursor = body.firstElementChild;
    for (var s = 0; s < shownRows.length; s++) {
      if (shownRows[s] === cursor) cursor = cursor.nextElementSibling;
      else body.insertBefore(shownRows[s], cursor);
    }
  };

  var comparison = null;
  var comparisonView = null;
  var haystacks = [];
  var emptyNote = null;
  var worstButton = null;
  var placeHeader = function () {};

  function setupComparison() {
    comparison = document.getElementById('system-comparison-table');
    if (!comparison || !comparison.tBodies.length) return;
    keyboardHeaders(comparison);
    comparisonView = new RowView(comparison, function (row) { cutCell(row.cells[1]); });
    var rows = comparison.tBodies[0].rows;
    for (var i = 0; i < rows.length; i++) {
      var row = rows[i];
      var system = systems[i] || [];
      var label = system[LABEL] !== undefined ? system[LABEL] : sortValue(row.cells[0]);
      haystacks.push([label, sortValue(row.cells[1]), row.cells[1] ? row.cells[1].textContent : '',
                      row.cells[2] ? row.cells[2].textContent : '', system[SERIAL] || '']
        .join('\n').toLowerCase());
    }

    var toolbar = make('div', { 'class': 'fleet-toolbar', role: 'search' });
    var label = make('label', { 'for': 'fleet-filter' }, 'Filter systems');
    var input = make('input', {
      type: 'search', id: 'fleet-filter', autocomplete: 'off', spellcheck: 'false',
      placeholder: 'name, model, firmware or serial',
      'aria-controls': 'system-comparison-table',
    });
    worstButton = make('button', { type: 'button', id: 'fleet-worst-first', 'aria-pressed': 'false' },
                       'Worst first');
    var csvButton = make('button', { type: 'button', id: 'fleet-comparison-csv' }, 'Download CSV');
    csvButton.title = 'Every row that matches the filter, in the table\u2019s order';
    [label, input, comparisonView.count, comparisonView.more, worstButton, csvButton]
      .forEach(function (el) { toolbar.appendChild(el); });
    comparison.parentNode.insertBefore(toolbar, comparison);
    emptyNote = make('p', { 'class': 'fleet-empty', hidden: '' }, 'No system matches the filter.');
    comparison.parentNode.insertBefore(emptyNote, comparison.nextSibling);

    input.addEventListener('input', function () { filter(input.value); });
    worstButton.addEventListener('click', worstFirst);
    csvButton.addEventListener('click', function () {
      download('fleet-systems.csv', comparisonCsv());
    });
    comparisonView.afterSort = function () { worstButton.setAttribute('aria-pressed', 'false'); };
    comparisonView.apply();

    // The sticky header sits below the sticky toolbar, whose height is read once the page
    // has been laid out anyway. The height goes on the header alone, and only when it changes:
    // set on the table, every row would be styled and laid out again.
    var toolbarHeight = null;
    placeHeader = function () {
      var height = toolbar.offsetHeight + 'px';
      if (height === toolbarHeight || !comparison.tHead) return;
      toolbarHeight = height;
      comparison.tHead.style.setProperty('--fleet-toolbar-height', height);
    };
    window.addEventListener('resize', placeHeader);
  }

  // Rows whose system, model, firmware or serial hold every word of the query, in any letter
  // case. Answers the number of rows that match.
  function filter(query) {
    var words = query.toLowerCase().split(/\s+/).filter(Boolean);
    comparisonView.match = words.length === 0 ? null : function (i) {
      var text = haystacks[i];
      for (var w = 0; w < words.length; w++) if (text.indexOf(words[w]) === -1) return false;
      return true;
    };
    var matched = comparisonView.apply();
    emptyNote.hidden = matched !== 0 || comparisonView.total === 0;
    return matched;
  }

  // Health first (critical, warning, attention, OK), then more critical, high and moderate
  // findings, more unexpected restarts and more errors; the page's order among equals.
  function worstFirst() {
    var number = function (row, col) {
      var v = rowKey(row, col).number;
      return isNaN(v) ? 0 : v;
    };
    var keys = [[9, 1], [3, -1], [4, -1], [5, -1], [7, -1], [8, -1]];
    var rows = comparisonView.order.map(function (row) {
      return { row: row, key: keys.map(function (k) { return number(row, k[0]) * k[1]; }) };
    });
    rows.sort(function (a, b) {
      for (var k = 0; k < keys.length; k++) {
        if (a.key[k] !== b.key[k]) return a.key[k] < b.key[k] ? -1 : 1;
      }
      return a.row.fleetIndex - b.row.fleetIndex;
    });
    comparisonView.order = rows.map(function (r) { return r.row; });
    comparison.sortColumn = undefined;
    var indicators = comparison.tHead.querySelectorAll('.sort-ind');
    for (var i = 0; i < indicators.length; i++) indicators[i].textContent = ' \u21C5';
    markSortedColumn(comparison, -1, true);
    comparisonView.apply();
    worstButton.setAttribute('aria-pressed', 'true');
  }

  // ---- CSV ----------------------------------------------------------------------------------

  function comparisonCsv() {
    var lines = [['System', 'Model', 'Firmware', 'Critical', 'High', 'Moderate', 'Sessions',
                  'Unexpected Restarts', 'Errors', 'Health', 'Serial'].map(csvText)];
    var rows = comparisonView.order;
    for (var r = 0; r < rows.length; r++) {
      var row = rows[r];
      if (!comparisonView.matches(row)) continue;
      var c = row.cells;
      var system = systems[row.fleetIndex] || [];
      var label = system[LABEL] !== undefined ? system[LABEL] : sortValue(c[0]);
      lines.push([csvText(label), csvText(c[1].textContent), csvText(c[2].textContent)]
        .concat([3, 4, 5, 6, 7, 8].map(function (k) { return csvNumber(sortValue(c[k])); }))
        .concat([csvText(c[9].textContent.trim()), csvText(system[SERIAL])]));
    }
    return csvLines(lines);
  }

  function rebootCsv(table) {
    var lines = [['System', 'Serial', 'Unexpected Reboots', 'MTBF (days)', 'Mean Interval (days)',
                  'Median Interval (days)'].map(csvText)];
    var rows = table.fleetView.order;
    for (var r = 0; r < rows.length; r++) {
      var c = rows[r].cells;
      var system = systems[rows[r].fleetIndex] || [];
      // An interval shown as "-" (no reboot) or the em dash (too few to tell) has no number.
      var interval = function (k) {
        var shown = c[k].textContent.trim();
        return shown === '-' || shown === '\u2014' ? '' : csvNumber(sortValue(c[k]));
      };
      lines.push([csvText(system[LABEL] !== undefined ? system[LABEL] : sortValue(c[0])),
                  csvText(system[SERIAL]), csvNumber(sortValue(c[2])),
                  interval(3), interval(4), interval(5)]);
    }
    return csvLines(lines);
  }

  // Saves text as a file from the page itself; the byte-order mark lets spreadsheets read it
  // as UTF-8.
  function download(name, text) {
    var url = URL.createObjectURL(new Blob(['\uFEFF' + text], { type: 'text/csv;charset=utf-8' }));
    var a = make('a', { href: url, download: name, hidden: '' });
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () { URL.revokeObjectURL(url); }, 60000);
  }

  function setupRebootTable() {
    var table = document.getElementById('reboot-stats-table');
    if (!table || !table.tBodies.length) return;
    keyboardHeaders(table);
    var view = new RowView(table, null);
    var bar = make('div', { 'class': 'fleet-toolbar' });
    var csvButton = make('button', { type: 'button', id: 'fleet-reboots-csv' }, 'Download CSV');
    csvButton.title = 'Every row, in the table’s order';
    [view.count, view.more, csvButton].forEach(function (el) { bar.appendChild(el); });
    table.parentNode.insertBefore(bar, table);
    view.apply();
    csvButton.addEventListener('click', function () {
      download('fleet-reboot-statistics.csv', rebootCsv(table));
    });
  }

  // ---- common issues grouped ------------------------------------------------------------------

  // Titles that differ only in their numbers share a group: every number that stands apart
  // from letters and digits (a count, a list of ports) reads as N.
  function groupTitle(title) {
    return title.replace(/(^|[^A-Za-z0-9])\d+(?:[.,:]\d+)*(?![A-Za-z0-9])/g, '$1N');
  }


  // "Affects k of n systems: a, b": each name becomes a link to its report; the text stays the
  // same.
  function linkIssueNames(block, issueIndex) {
    if (block.fleetLinked) return;
    block.fleetLinked = true;
    var members = data.issues[issueIndex];
    var detail = block.querySelector('.finding-detail');
    if (!members || !detail) return;
    var names = members.map(function (s) { return systems[s][LABEL]; });
    var prefix = 'Affects ' + names.length + ' of ' + systems.length + ' systems: ';
    if (detail.textContent !== prefix + names.join(', ')) return;
    detail.textContent = prefix;
    for (var k = 0; k < members.length; k++) {
      if (k) detail.appendChild(document.createTextNode(', '));
      var s = members[k];
      detail.appendChild(systems[s][HREF] !== null ? reportLink(s)
                                                   : document.createTextNode(names[k]));
    }
  }

  function setupIssueGroups() {
    // The common issues are the findings that stand directly in the page's container, after
    // their heading; a switcher's own findings stand inside its block.
    var blocks = Array.prototype.slice.call(document.querySelectorAll('.container > .finding'));
    if (!blocks.length) return;
    var heading = blocks[0].previousElementSibling;

    var groups = [];
    var byTitle = {};
    blocks.forEach(function (block, i) {
      var titleEl = block.querySelector('.finding-title');
      var badge = block.querySelector('.status-badge');
      var key = groupTitle(titleEl ? titleEl.textContent : '');
      var group = Object.prototype.hasOwnProperty.call(byTitle, key) ? byTitle[key] : null;
      if (!group) {
        group = { title: key, blocks: [], issues: [], worst: null, labels: {}, count: 0, first: i };
        byTitle[key] = group;
        groups.push(group);
      }
      var severity = badge ? badge.textContent : '';
      if (group.worst === null || severityRank(severity) < severityRank(group.worst)) group.worst = severity;
      group.blocks.push(block);
      group.issues.push(i);
      (data.issues[i] || []).forEach(function (s) {
        var name = systems[s][LABEL];
        if (!Object.prototype.hasOwnProperty.call(group.labels, name)) {
          group.labels[name] = true;
          group.count++;
        }
      });
    });
    groups.sort(function (a, b) {
      return severityRank(a.worst) - severityRank(b.worst) || b.count - a.count || a.first - b.first;
    });

    var card = make('div', { 'class': 'card issue-groups' });
    var note = make('p', { 'class': 'issue-groups-note' },
      blocks.length + (blocks.length === 1 ? ' issue' : ' issues') + ' in ' + groups.length +
      (groups.length === 1 ? ' group' : ' groups') + ', titles that differ only in their numbers ' +
      'grouped (N stands for a number). Choose a group to show its issues below.');
    var table = make('table', { id: 'issue-groups-table' });
    var head = table.createTHead().insertRow();
    ['Issue', 'Variants', 'Systems', 'Worst'].forEach(function (text) {
      var th = make('th', { scope: 'col' }, text);
      head.appendChild(th);
    });
    var body = table.createTBody();
    var buttons = [];
    var showAll = make('button', { type: 'button', 'class': 'issue-show-all', 'aria-pressed': 'false' },
                       'Show all ' + blocks.length + (blocks.length === 1 ? ' issue' : ' issues'));

    function show(group, open) {
      group.button.setAttribute('aria-expanded', open ? 'true' : 'false');
      group.row.classList.toggle('issue-group-open', open);
      for (var k = 0; k < group.blocks.length; k++) {
        group.blocks[k].hidden = !open;
        if (open) linkIssueNames(group.blocks[k], group.issues[k]);
      }
    }

    groups.forEach(function (group, g) {
      var row = body.insertRow();
      row.setAttribute('data-addition', '');
      var titleCell = make('td', {});
      var button = make('button', { type: 'button', 'class': 'issue-group-button',
                                    'aria-expanded': 'false' }, group.title);
      titleCell.appendChild(button);
      row.appendChild(titleCell);
      row.appendChild(make('td', { 'data-sort-value': String(group.blocks.length) },
                           String(group.blocks.length)));
      row.appendChild(make('td', { 'data-sort-value': String(group.count) },
                           group.count + ' of ' + systems.length));
      var worstCell = make('td', {});
      worstCell.appendChild(make('span', { 'class': 'status-badge badge-' + group.worst.toLowerCase() },
                                 group.worst));
      row.appendChild(worstCell);
      group.button = button;
      group.row = row;
      button.addEventListener('click', function () {
        show(group, button.getAttribute('aria-expanded') !== 'true');
        showAll.setAttribute('aria-pressed', 'false');
      });
      buttons.push(button);
      show(group, false);
    });
    showAll.addEventListener('click', function () {
      var open = showAll.getAttribute('aria-pressed') !== 'true';
      groups.forEach(function (group) { show(group, open); });
      showAll.setAttribute('aria-pressed', open ? 'true' : 'false');
    });

    card.appendChild(note);
    card.appendChild(table);
    card.appendChild(showAll);
    heading.parentNode.insertBefore(card, heading.nextSibling);
  }

  // ---- per-system details: a link to the report beside each name ----------------------------

  // The switchers' blocks move into one box that is laid out only near the view: thousands of
  // blocks standing in the page's container would each be placed again whenever the tables
  // above change height.
  function groupDetails(details) {
    if (details.length < 2) return;
    var box = make('div', { 'class': 'system-details' });
    box.style.containIntrinsicSize = 'auto ' + (details.length * 50) + 'px';
    details[0].parentNode.insertBefore(box, details[0]);
    var fragment = document.createDocumentFragment();
    for (var i = 0; i < details.length; i++) fragment.appendChild(details[i]);
    box.appendChild(fragment);
  }

  // The link stands just before the block, floated to the end of its name's line: a link inside
  // the block's summary would be a control inside a control. In slices, so that a fleet of
  // thousands does not hold up the page's first answers.
  function linkDetailNames() {
    var details = document.querySelectorAll('details.system-detail');
    groupDetails(details);
    var next = 0;
    var slice = function () {
      var end = Math.min(details.length, next + 500);
      for (; next < end; next++) {
        var system = systems[next];
        if (!system || system[HREF] === null) continue;
        var link = make('a', { href: system[HREF], 'class': 'report-link system-detail-link',
                               'aria-label': 'Open report of ' + system[LABEL] }, 'Open report');
        details[next].parentNode.insertBefore(link, details[next]);
      }
      if (next < details.length) setTimeout(slice, 0);
      else state.linksDone = true;
    };
    slice();
  }

  // ---- reboot chart -------------------------------------------------------------------------

  var chart = null;

  function number(el, name) {
    return parseFloat(el.getAttribute(name));
  }

  // The chart as drawn: its tick labels, lane labels and lane elements, read from the markup.
  function readChart(svg) {
    var c = {
      svg: svg, ticks: [], laneLabels: [], lanes: [], legend: [], gridLines: [], tickMarks: [],
      width: number(svg, 'width'), height: number(svg, 'height'),
    };
    c.plotBottom = c.height - 60;
    c.laneCount = Math.max(1, Math.round((c.plotBottom - 30) / 50));
    var laneOf = function (y) { return Math.floor((y - 30) / 50); };
    var add = function (lane, el) {
      (c.lanes[lane] = c.lanes[lane] || []).push(el);
    };
    var children = svg.children;
    for (var i = 0; i < children.length; i++) {
      var el = children[i];
      var tag = el.tagName.toLowerCase();
      if (tag === 'text') {
        var y = number(el, 'y');
        if (el.getAttribute('text-anchor') === 'middle') c.ticks.push(el);
        else if (el.getAttribute('text-anchor') === 'end') {
          c.laneLabels[laneOf(y - 4)] = el;
          add(laneOf(y - 4), el);
        } else c.legend.push(el);
      } else if (tag === 'line') {
        if (el.getAttribute('stroke-dasharray')) add(laneOf(number(el, 'y1')), el);
        else if (number(el, 'y1') === 30) c.gridLines.push(el);
        else c.tickMarks.push(el);
      } else if (tag === 'circle') {
        var cy = number(el, 'cy');
        if (cy > c.plotBottom) c.legend.push(el);
        else add(laneOf(cy), el);
      }
    }
    c.left = c.laneLabels.length ? 170 : 10;
    return c;
  }

  // Every stride-th tick label, the smallest stride at which no two shown labels come closer
  // than 6 pixels (measured as drawn).
  function tickStride(c) {
    var n = c.ticks.length;
    c.tickShown = function () { return true; };
    if (n < 2) return 1;
    var x = c.ticks.map(function (t) { return number(t, 'x'); });
    // Measured in the labels' own font on a canvas, which needs no layout of the drawing.
    var context = document.createElement('canvas').getContext('2d');
    var font = (c.ticks[0].getAttribute('font-size') || '11') + 'px ' +
               (c.ticks[0].getAttribute('font-family') || 'monospace');
    if (context) context.font = font;
    var w = c.ticks.map(function (t) {
      return context ? context.measureText(t.textContent).width : 8 * t.textContent.length;
    });
    // A label that would run over the drawing's right edge is left out as well.
    c.tickShown = function (k) {
      return k % c.stride === 0 && x[k] + w[k] / 2 <= c.width;
    };
    for (var stride = 1; stride < n; stride++) {
      var fits = true;
      for (var i = 0; i + stride < n && fits; i += stride) {
        fits = x[i + stride] - x[i] >= (w[i] + w[i + stride]) / 2 + 6;
      }
      if (fits) return stride;
    }
    return n;
  }

  function laneTitle(c, lane) {
    var system = systems[lane];
    if (!system) return null;
    var parts = [system[LABEL]];
    if (system[SERIAL]) parts.push('serial ' + system[SERIAL]);
    if (system[FOLDER] && system[FOLDER] !== system[LABEL]) parts.push('folder ' + system[FOLDER]);
    var dots = (c.lanes[lane] || []).filter(function (el) { return el.tagName.toLowerCase() === 'circle'; });
    parts.push(dots.length + (dots.length === 1 ? ' unexpected reboot' : ' unexpected reboots'));
    parts.push('lane ' + (lane + 1) + ' of ' + c.laneCount);
    return parts.join(' \u2014 ');
  }

  // The full, told-apart name of a lane as its label's hover text, made when first needed.
  function titleLaneLabel(c, lane) {
    var label = c.laneLabels[lane];
    if (!label || label.fleetTitled) return;
    label.fleetTitled = true;
    var title = laneTitle(c, lane);
    if (title === null) return;
    var t = makeSvg('title', { 'data-addition': '' });
    t.textContent = title;
    label.appendChild(t);
  }

  // An axis of the shown tick labels, with marks pointing at the plot from above.
  function topAxis(c) {
    var axis = makeSvg('svg', {
      width: c.width, height: 30, 'class': 'chart-top-axis', 'data-addition': '', 'aria-hidden': 'true',
    });
    c.ticks.forEach(function (t, i) {
      if (!c.tickShown(i)) return;
      var x = t.getAttribute('x');
      var label = makeSvg('text', {
        x: x, y: 18, 'text-anchor': 'middle', 'font-size': '11', 'font-family': 'monospace',
        fill: '#8b949e',
      });
      label.textContent = t.textContent;
      axis.appendChild(label);
      axis.appendChild(makeSvg('line', { x1: x, y1: 25, x2: x, y2: 30, stroke: '#8b949e', 'stroke-width': '1' }));
    });
    return axis;
  }

  function setupChart() {
    var svg = null;
    var cards = document.querySelectorAll('.container > .card > svg');
    for (var i = 0; i < cards.length; i++) if (!cards[i].hasAttribute('data-addition')) svg = cards[i];
    if (!svg) return;
    var c = chart = readChart(svg);
    c.stride = tickStride(c);
    c.ticks.forEach(function (t, k) {
      if (!c.tickShown(k)) t.setAttribute('visibility', 'hidden');
    });

    // A top axis that stays in view above the lanes; a tall drawing scrolls inside its card
    // instead of stretching the page (the drawing itself is not moved: at thousands of lanes
    // that would lay it out again).
    var card = svg.parentNode;
    if (c.height > 640) {
      card.classList.add('chart-scroll');
      card.setAttribute('tabindex', '0');
      card.setAttribute('role', 'region');
      card.setAttribute('aria-label', 'Reboot chart, ' + c.laneCount + ' lanes, scrolls');
    }
    card.insertBefore(topAxis(c), svg);

    // The lane under the pointer is shaded across the plot; its label tells the lane apart.
    var band = makeSvg('rect', {
      x: 0, y: 0, width: c.width, height: 50, fill: '#58a6ff', 'fill-opacity': '0.08',
      'pointer-events': 'none', visibility: 'hidden', 'data-addition': '',
    });
    svg.insertBefore(band, svg.firstChild);
    var laneAt = function (event) {
      var box = svg.getBoundingClientRect();
      var y = (event.clientY - box.top) * (c.height / box.height);
      var lane = Math.floor((y - 30) / 50);
      return lane >= 0 && lane < c.laneCount && y >= 30 ? lane : -1;
    };
    svg.addEventListener('mousemove', function (event) {
      var lane = laneAt(event);
      if (lane < 0) {
        band.setAttribute('visibility', 'hidden');
        return;
      }
      band.setAttribute('y', 30 + lane * 50);
      band.setAttribute('visibility', 'visible');
      titleLaneLabel(c, lane);
    });
    svg.addEventListener('mouseleave', function () { band.setAttribute('visibility', 'hidden'); });
    window.addEventListener('beforeprint', printChart);
    if (window.matchMedia) {
      var print = window.matchMedia('print');
      var onChange = function (event) { if (event.matches) printChart(); };
      if (print.addEventListener) print.addEventListener('change', onChange);
      else if (print.addListener) print.addListener(onChange);
    }
  }

  // For print, the chart in parts of a few lanes each, so that no page cuts through a lane;
  // each part has the axis above and below, the last the legend.
  var LANES_PER_PRINTED_PART = 12;
  function printChart() {
    var c = chart;
    if (!c || c.printed) return c ? c.printed : null;
    var box = make('div', { 'class': 'chart-print' });
    for (var start = 0; start < c.laneCount; start += LANES_PER_PRINTED_PART) {
      var count = Math.min(LANES_PER_PRINTED_PART, c.laneCount - start);
      var last = start + count >= c.laneCount;
      var bottom = 30 + count * 50;
      var height = bottom + (last ? 60 : 30);
      var part = makeSvg('svg', {
        viewBox: '0 0 ' + c.width + ' ' + height, width: c.width, height: height,
        'class': 'chart-print-part', 'data-addition': '', 'data-first-lane': start,
        'data-lanes': count, role: 'img',
        'aria-label': 'Reboot chart, lanes ' + (start + 1) + ' to ' + (start + count) + ' of ' + c.laneCount,
      });
      c.gridLines.forEach(function (line) {
        var grid = line.cloneNode(false);
        grid.setAttribute('y2', bottom);
        part.appendChild(grid);
      });
      c.ticks.forEach(function (t, k) {
        if (!c.tickShown(k)) return;
        [18, bottom + 20].forEach(function (y) {
          var label = t.cloneNode(true);
          label.removeAttribute('visibility');
          label.setAttribute('y', y);
          part.appendChild(label);
        });
        var x = t.getAttribute('x');
        part.appendChild(makeSvg('line', { x1: x, y1: bottom, x2: x, y2: bottom + 5, stroke: '#8b949e', 'stroke-width': '1' }));
      });
      var lanes = makeSvg('g', { transform: 'translate(0 ' + (-start * 50) + ')' });
      for (var lane = start; lane < start + count; lane++) {
        (c.lanes[lane] || []).forEach(function (el) {
          var copy = el.cloneNode(true);
          var titles = copy.querySelectorAll('title[data-addition]');
          for (var k = 0; k < titles.length; k++) titles[k].remove();
          lanes.appendChild(copy);
        });
      }
      part.appendChild(lanes);
      if (last) {
        var legend = makeSvg('g', { transform: 'translate(0 ' + (bottom + 42 - (c.plotBottom + 42)) + ')' });
        c.legend.forEach(function (el) { legend.appendChild(el.cloneNode(true)); });
        part.appendChild(legend);
      }
      box.appendChild(part);
    }
    c.svg.parentNode.appendChild(box);
    c.printed = box;
    return box;
  }

  // ---- taking the page over as it arrives ---------------------------------------------------

  // The rules for the time the page arrives lay out only a long table's first rows; once the
  // table's row view decides which rows are shown, its rule goes, and with the last rule the
  // style element.
  function dropLoadingRule(tableId) {
    var el = document.getElementById('fleet-loading-rules');
    if (!el) return;
    var sheet = el.sheet;
    if (sheet) {
      for (var i = sheet.cssRules.length - 1; i >= 0; i--) {
        if (sheet.cssRules[i].cssText.indexOf('#' + tableId + ' ') !== -1) sheet.deleteRule(i);
      }
    }
    if (!sheet || sheet.cssRules.length === 0) el.remove();
  }

  var loaded = false;
  var steps = { comparison: false, reboots: false, issues: false };
  var observer = null;
  var watching = { body: false, box: false };

  function pageBox() {
    return document.body ? document.body.querySelector('.container') : null;
  }

  // A table has arrived whole once something follows its card: the parser adds the next
  // element only after it has closed the card.
  function arrived(table) {
    return loaded || (table.parentNode !== null && table.parentNode.nextElementSibling !== null);
  }

  // The sections before the switchers' blocks (the tables, the chart, the common issues) have
  // all arrived once a block or the footer stands last in the container.
  function pastSections(box) {
    if (loaded) return true;
    var last = box ? box.lastElementChild : null;
    return last !== null && (last.tagName === 'DETAILS' || last.className === 'footer');
  }

  // Takes a table over once it has arrived (or, without the table, once the sections are past):
  // its set-up, then its loading rule dropped, then `then`. Answers whether the table's step
  // is done.
  function takeOver(step, tableId, passed, setup, then) {
    if (steps[step]) return true;
    var table = document.getElementById(tableId);
    if (!(table ? arrived(table) : passed)) return false;
    steps[step] = true;
    setup();
    dropLoadingRule(tableId);
    if (then) then();
    return true;
  }

  // The filter and the sorts work from here on. The sticky header's place is read from the
  // laid-out toolbar, at the next frame, which lays the page out anyway.
  function filterReady() {
    state.filterReadyAt = performance.now();
    if (window.requestAnimationFrame) requestAnimationFrame(function () { placeHeader(); });
  }

  // Sets up every part that has arrived, in page order; called whenever the parser has added
  // to the page, and once the page is complete.
  function advance() {
    var passed = pastSections(pageBox());
    if (!takeOver('comparison', 'system-comparison-table', passed, setupComparison, filterReady)) return;
    if (!takeOver('reboots', 'reboot-stats-table', passed, setupRebootTable)) return;
    if (!steps.issues) {
      if (!passed) return;
      steps.issues = true;
      setupIssueGroups();
      state.issuesReadyAt = performance.now();
    }
    if (!state.ready) {
      state.ready = true;
      state.readyAt = performance.now();
      if (observer) observer.disconnect();
    }
  }

  // Follows the parser down to the page's container: the document's element (for the body),
  // the body (for the container), then the container itself, whose children are the sections.
  // Only these three lists are watched, not the thousands of rows inside them.
  function follow() {
    if (!watching.body && document.body) {
      watching.body = true;
      observer.observe(document.body, { childList: true });
    }
    var box = pageBox();
    if (!watching.box && box) {
      watching.box = true;
      observer.observe(box, { childList: true });
    }
  }

  // The chart measures drawn text and the links touch every switcher's block: both once the
  // page is complete and has shown itself.
  function afterLoad() {
    loaded = true;
    advance();
    if (observer) observer.disconnect();
    var later = function () {
      placeHeader();
      setupChart();
      state.chartDone = true;
      linkDetailNames();
    };
    if (window.requestAnimationFrame) requestAnimationFrame(function () { setTimeout(later, 0); });
    else setTimeout(later, 0);
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', afterLoad);
    if (window.MutationObserver) {
      observer = new MutationObserver(function () {
        follow();
        advance();
      });
      observer.observe(document.documentElement, { childList: true });
      follow();
    }
    advance();
  } else {
    afterLoad();
  }

  return {
    state: state, filter: filter, worstFirst: worstFirst, printChart: printChart,
    comparisonCsv: comparisonCsv, groupTitle: groupTitle,
  };
})();

if (typeof document === 'undefined' && typeof module === 'object' && module && module.exports) {
  module.exports = { csvText: csvText, csvNumber: csvNumber, csvLines: csvLines };
}
