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

  var body = table.tBodies[0];
  var rows = Array.prototype.slice.call(body.rows).map(function (row, index) {
    return { row: row, index: index, value: sortValue(row.cells[col]) };
  });
  rows.sort(function (a, b) {
    var order = compareSortValues(a.value, b.value);
    if (!ascending) order = -order;
    return order !== 0 ? order : a.index - b.index;
  });
  for (var k = 0; k < rows.length; k++) body.appendChild(rows[k].row);
}

function sortValue(cell) {
  if (!cell) return '';
  var value = cell.getAttribute('data-sort-value');
  return value !== null ? value : cell.textContent.trim();
}

function compareSortValues(a, b) {
  // parseFloat reads the longest leading decimal number (or Infinity) after white space.
  var x = parseFloat(a);
  var y = parseFloat(b);
  if (!isNaN(x) && !isNaN(y)) return x < y ? -1 : x > y ? 1 : 0;
  return a.localeCompare(b);
}
