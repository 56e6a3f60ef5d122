// Log viewer: opens an embedded log file at a line. Each file is gzip-compressed and
// Base64-encoded in logFilesCompressed (defined just before this script); it is decompressed
// on its first opening and kept in logFiles for the rest of the page's life.
//
// A file of up to LOG_FULL_RENDER_MAX_LINES lines is shown with one element per line, built
// again at every opening. A longer one is shown by a LogWindowView: only the lines in and near
// the view exist as elements, and the view with its elements is kept for the next opening of
// the same file. Search, go-to-line and line wrapping work on both.
const logFiles = new Map();

// Each opening takes a number; an opening that finishes decompressing after a later one began
// (or after the dialog was closed) leaves the dialog alone.
let logViewerRequest = 0;

// Above this many lines a file is rendered as a window over its lines.
const LOG_FULL_RENDER_MAX_LINES = 20000;
// Browsers limit how tall an element can be (Chromium about 33.5 million pixels, Firefox about
// 17.9 million). A file whose lines need more than this many pixels maps the scroll bar's range
// proportionally onto its lines.
let logViewerMaxHeight = 15000000;
// Search stops counting here, so a one-letter query cannot fill the memory with offsets.
const LOG_SEARCH_MATCH_LIMIT = 1000000;
// Base64 characters decoded and handed to the decompressor at a time (a multiple of 4), so that
// a large file is decompressed in many short steps instead of one long freeze.
const LOG_DECODE_SLICE = 1 << 20;
// Characters of text searched between two checks of the time spent.
const LOG_SEARCH_SLICE = 1 << 20;

// The largest log the viewer shows, in bytes. Its text has to fit in one string of the
// browser's script engine (Chromium's longest is just under 512 MiB) and, with its bytes and its
// line table, in the memory of one tab; a larger file is told as too large instead of failing
// or bringing the tab down.
const LOG_VIEW_MAX_BYTES = 256 * 1048576;

// A file larger than the viewer shows; bytes is its size, as far as it is known.
class LogTooLarge extends Error {
  constructor(bytes) {
    super('too large');
    this.bytes = bytes;
  }
}
// Files found too large, by name, with their sizes: they are not decompressed again.
const logTooLarge = new Map();

// Files being decompressed, by name: a second opening waits for the same work.
const logDecompressions = new Map();
// Line offsets of each cached text, by file name.
const logTexts = new Map();
// Window views of long files, by file name, kept across openings.
const logWindowViews = new Map();

// What the dialog shows now.
const logViewer = {
  filename: '',
  text: null, // LogText of the shown text
  view: null, // FullLogView or LogWindowView
  opener: null, // element that had the focus when the dialog opened
  wrap: false,
  search: null, // LogSearch of the shown text
  searchTimer: 0,
};

const escapeHtmlDiv = document.createElement('div');

// The browser's own escaping of text content: &, < and > become entities.
function escapeHtml(text) {
  escapeHtmlDiv.textContent = text;
  const html = escapeHtmlDiv.innerHTML;
  escapeHtmlDiv.textContent = '';
  return html;
}

// Base64 text to bytes: the browser's own decoder where it has one, else atob with one byte
// per character.
function base64Bytes(b64) {
  if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(b64);
  const binary = atob(b64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// The decompressed size a gzip member states (statedGzipSize), when it is believable for this
// much compressed data; else a guess. Only used to size the output buffer.
function expectedGzipSize(b64) {
  const guess = b64.length * 4;
  const size = statedGzipSize(b64);
  return size !== null && size > 0 && size <= b64.length * 776 && size < 2 ** 31 ? size : guess;
}

// The size a gzip member states in its last four bytes: the true size modulo 2^32, so at most
// the true size. Null when the data is no gzip member or too short to hold it.
function statedGzipSize(b64) {
  if (b64.length < 8 || b64.length % 4 !== 0) return null;
  try {
    const head = base64Bytes(b64.slice(0, 4));
    if (head[0] !== 0x1f || head[1] !== 0x8b) return null;
    const tail = base64Bytes(b64.slice(-8));
    if (tail.length < 4) return null;
    return new DataView(tail.buffer, tail.byteOffset).getUint32(tail.length - 4, true);
  } catch {
    return null;
  }
}

// Decodes and decompresses in slices, yielding between them so that a large file does not
// freeze the page; the output goes straight into one buffer and is decoded as UTF-8 at once.
// Throws LogTooLarge for more than maxBytes of output: at once when the member states so,
// otherwise once the output passes it, after counting the rest without keeping it.
async function decompressGzip(b64, maxBytes = LOG_VIEW_MAX_BYTES) {
  const stated = statedGzipSize(b64);
  if (stated !== null && stated > maxBytes) throw new LogTooLarge(stated);
  const stream = new DecompressionStream('gzip');
  const writer = stream.writable.getWriter();
  const reading = (async () => {
    const reader = stream.readable.getReader();
    let bytes = new Uint8Array(Math.min(expectedGzipSize(b64), maxBytes));
    let total = 0;
    let tooLarge = false;
    for (;;) {
      let step;
      try {
        step = await reader.read();
      } catch (err) {
        // Data that is damaged after the limit was passed is still too large to show.
        if (tooLarge) break;
        throw err;
      }
      const { done, value } = step;
      if (done) break;
      if (tooLarge || total + value.length > maxBytes) {
        tooLarge = true;
        bytes = null;
        total += value.length;
        continue;
      }
      if (total + value.length > bytes.length) {
        const grown = new Uint8Array(Math.max(bytes.length * 2, total + value.length));
        grown.set(bytes.subarray(0, total));
        bytes = grown;
      }
      bytes.set(value, total);
      total += value.length;
    }
    if (tooLarge) throw new LogTooLarge(total);
    return bytes.subarray(0, total);
  })();
  // Its failure is answered below, after the feeding stops.
  reading.catch(() => {});
  let feedError = null;
  try {
    for (let at = 0; at < b64.length; at += LOG_DECODE_SLICE) {
      await writer.write(base64Bytes(b64.slice(at, at + LOG_DECODE_SLICE)));
      // Stream steps run as promise reactions, all in one task: yield so the page can paint
      // and answer input between slices.
      await yieldToPage();
    }
    await writer.close();
  } catch (err) {
    feedError = err;
    writer.abort(err).catch(() => {});
  }
  let bytes;
  try {
    bytes = await reading;
  } catch (err) {
    throw err instanceof LogTooLarge ? err : feedError || err;
  }
  if (feedError) throw feedError;
  return new TextDecoder().decode(bytes);
}

function compressedLogFile(filename) {
  return Object.prototype.hasOwnProperty.call(logFilesCompressed, filename)
    ? logFilesCompressed[filename]
    : '';
}

// Decompresses a file once, however many openings ask for it meanwhile, and caches the text.
// The text is cached even when the opening that asked has been overtaken by a later one.
function decompressLogFile(filename, compressed) {
  if (logTooLarge.has(filename)) return Promise.reject(new LogTooLarge(logTooLarge.get(filename)));
  let pending = logDecompressions.get(filename);
  if (!pending) {
    pending = decompressGzip(compressed)
      .then((text) => {
        logFiles.set(filename, text);
        return text;
      })
      .catch((err) => {
        if (err instanceof LogTooLarge) logTooLarge.set(filename, err.bytes);
        throw err;
      })
      .finally(() => logDecompressions.delete(filename));
    logDecompressions.set(filename, pending);
  }
  return pending;
}

// Ends the current task and resumes in a new one.
function yieldToPage() {
  if (window.scheduler && typeof window.scheduler.yield === 'function') return window.scheduler.yield();
  return new Promise((resolve) => setTimeout(resolve, 0));
}

// Resolves once the page has had the chance to paint what was just put into it. A hidden page
// gets no animation frames, so a plain timeout ends the wait there.
function nextPaint() {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, 100);
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(timer);
        resolve();
      }, 0),
    );
  });
}

// A text with the offset of each of its lines: line k (from 0) is text[starts[k], starts[k+1]-1).
class LogText {
  constructor(text) {
    this.text = text;
    let count = 1;
    for (let i = text.indexOf('\n'); i !== -1; i = text.indexOf('\n', i + 1)) count++;
    const starts = new Uint32Array(count + 1);
    let k = 1;
    for (let i = text.indexOf('\n'); i !== -1; i = text.indexOf('\n', i + 1)) starts[k++] = i + 1;
    starts[count] = text.length + 1;
    this.starts = starts;
    this.lineCount = count;
  }

  line(k) {
    return this.text.slice(this.starts[k], this.starts[k + 1] - 1);
  }

  // The line (from 0) that holds the character at offset.
  lineOf(offset) {
    let lo = 0;
    let hi = this.lineCount - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (this.starts[mid] <= offset) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }

  // Length of the longest line, in UTF-16 units.
  longestLine() {
    let longest = 0;
    for (let k = 0; k < this.lineCount; k++) {
      const length = this.starts[k + 1] - this.starts[k] - 1;
      if (length > longest) longest = length;
    }
    return longest;
  }
}

function logTextFor(filename, text) {
  if (logFiles.get(filename) !== text) return new LogText(text);
  let cached = logTexts.get(filename);
  if (!cached || cached.text !== text) {
    cached = new LogText(text);
    logTexts.set(filename, cached);
  }
  return cached;
}

// Fills a line's element with its text, the characters [start, end) set off as the current
// search match. Only text nodes are made from the line: nothing in it is read as markup.
function setLineText(element, text, match) {
  if (!match) {
    element.textContent = text;
    return;
  }
  const mark = document.createElement('mark');
  mark.className = 'log-search-match';
  mark.textContent = text.slice(match.start, match.end);
  element.replaceChildren(text.slice(0, match.start), mark, text.slice(match.end));
}

function modalContent() {
  return document.getElementById('modal-content');
}

// Scrolls the dialog's content so that an element is centred vertically and, when it lies
// outside the visible width, horizontally in view. Only the dialog scrolls, never the page.
function scrollIntoDialog(element, smooth, horizontal) {
  const scroller = modalContent();
  const box = scroller.getBoundingClientRect();
  const rect = element.getBoundingClientRect();
  const options = {
    top: scroller.scrollTop + rect.top - box.top - (scroller.clientHeight - rect.height) / 2,
    behavior: smooth ? 'smooth' : 'auto',
  };
  if (horizontal && (rect.left < box.left || rect.right > box.left + scroller.clientWidth)) {
    options.left = scroller.scrollLeft + rect.left - box.left - scroller.clientWidth / 3;
  }
  scroller.scrollTo(options);
}

// The one-element-per-line rendering, built by openLogViewer; this adds what the dialog's
// controls do on it.
class FullLogView {
  constructor(root, logText) {
    this.root = root;
    this.logText = logText;
    this.numberRows = root.firstChild.children;
    this.textRows = root.lastChild.children;
    this.match = null;
    this.wrap = false;
    // Set once the view has been moved to a line (go to line, search): the opening's delayed
    // scroll then stays away.
    this.moved = false;
  }

  get attached() {
    return this.root.parentNode === modalContent();
  }

  setHighlight(lineNum) {
    for (const row of this.root.querySelectorAll('.highlighted')) row.classList.remove('highlighted');
    if (lineNum >= 1 && lineNum <= this.textRows.length) {
      this.numberRows[lineNum - 1].classList.add('highlighted');
      this.textRows[lineNum - 1].classList.add('highlighted');
    }
  }

  revealLine(k, smooth) {
    this.moved = true;
    if (k >= 0 && k < this.textRows.length) scrollIntoDialog(this.textRows[k], smooth, false);
  }

  setMatch(match) {
    if (this.match) {
      const row = this.textRows[this.match.line];
      if (row) row.textContent = this.logText.line(this.match.line);
    }
    this.match = match;
    if (match && this.textRows[match.line]) {
      setLineText(this.textRows[match.line], this.logText.line(match.line), match);
    }
  }

  revealMatch() {
    const mark = this.root.querySelector('mark.log-search-match');
    if (mark) scrollIntoDialog(mark, false, true);
  }

  // The first line at least partly in view.
  topLine() {
    const top = modalContent().getBoundingClientRect().top;
    let lo = 0;
    let hi = this.textRows.length - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.textRows[mid].getBoundingClientRect().bottom <= top) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  setWrap(wrap) {
    const anchor = this.topLine();
    this.wrap = wrap;
    this.root.classList.toggle('wrap', wrap);
    this.alignNumbers();
    if (this.textRows[anchor]) {
      const scroller = modalContent();
      scroller.scrollTop +=
        this.textRows[anchor].getBoundingClientRect().top - scroller.getBoundingClientRect().top;
    }
  }

  // With wrapping, each number takes the height of its line, so numbers stay level with their
  // lines. All heights are read before any is written: one layout, not one per line.
  alignNumbers() {
    const count = this.textRows.length;
    if (!this.wrap) {
      for (let i = 0; i < count; i++) this.numberRows[i].style.height = '';
      return;
    }
    const heights = new Float64Array(count);
    for (let i = 0; i < count; i++) heights[i] = this.textRows[i].getBoundingClientRect().height;
    for (let i = 0; i < count; i++) this.numberRows[i].style.height = heights[i] + 'px';
  }

  onScroll() {}

  onResize(widthChanged) {
    if (widthChanged && this.wrap) this.alignNumbers();
  }
}

// Heights of many lines that mostly share one height: a Fenwick tree over each line's
// difference from that height gives the top of any line, and the line at any height, in
// logarithmic time, with memory for the tree only.
class LineHeights {
  constructor(count, base) {
    this.count = count;
    this.tree = new Float64Array(count + 1);
    this.deltas = new Map();
    this.reset(base);
  }

  reset(base) {
    this.base = base;
    this.tree.fill(0);
    this.deltas.clear();
    this.total = this.count * base;
  }

  get(k) {
    return this.base + (this.deltas.get(k) || 0);
  }

  // Records the height of line k; tells whether it changed.
  set(k, height) {
    const delta = height - this.base;
    const change = delta - (this.deltas.get(k) || 0);
    if (Math.abs(change) < 0.01) return false;
    if (Math.abs(delta) < 0.01) this.deltas.delete(k);
    else this.deltas.set(k, delta);
    for (let i = k + 1; i <= this.count; i += i & -i) this.tree[i] += change;
    this.total += change;
    return true;
  }

  // The summed height of lines 0 to k-1.
  top(k) {
    let sum = k * this.base;
    for (let i = k; i > 0; i -= i & -i) sum += this.tree[i];
    return sum;
  }

  // The line that covers height y (clamped to the first and last line).
  lineAt(y) {
    if (y <= 0) return 0;
    let pos = 0;
    let sum = 0;
    let step = 1;
    while (step * 2 <= this.count) step *= 2;
    for (; step > 0; step >>= 1) {
      const next = pos + step;
      if (next <= this.count) {
        const reach = sum + step * this.base + this.tree[next];
        if (reach <= y) {
          pos = next;
          sum = reach;
        }
      }
    }
    return Math.min(pos, this.count - 1);
  }
}

function logSpacer() {
  const spacer = document.createElement('div');
  spacer.className = 'log-spacer';
  spacer.setAttribute('aria-hidden', 'true');
  return spacer;
}

// A long file: the same two columns as the full rendering, but each holds only a window of
// rows between two spacers that stand for the lines above and below it. Rows are measured as
// they are shown; their heights feed LineHeights, so wrapped lines take their real space.
class LogWindowView {
  constructor(logText) {
    this.logText = logText;
    this.count = logText.lineCount;
    this.root = document.createElement('div');
    this.root.className = 'log-viewer';
    this.numbers = document.createElement('div');
    this.numbers.className = 'line-numbers';
    this.content = document.createElement('div');
    this.content.className = 'log-content';
    this.numberTop = logSpacer();
    this.numberBottom = logSpacer();
    this.textTop = logSpacer();
    this.textBottom = logSpacer();
    this.numbers.append(this.numberTop, this.numberBottom);
    this.content.append(this.textTop, this.textBottom);
    this.root.append(this.numbers, this.content);
    // The widest number and the longest line set the columns' widths, as if all rows were there.
    this.numberTop.style.width = 'calc(' + String(this.count).length + 'ch + 1rem)';
    this.textWidth = 'calc(' + logText.longestLine() + 'ch + 1rem)';
    this.rows = []; // rows shown, in order: { number, text, line, match, highlighted }
    this.spare = [];
    this.first = 0;
    this.heights = null;
    this.padTop = 0;
    this.padBottom = 0;
    this.shift = 0;
    this.physical = -1;
    this.highlight = 0;
    this.match = null;
    this.wrap = false;
  }

  get attached() {
    return this.root.parentNode === modalContent();
  }

  // Called with the view in the visible dialog: measures the line height once.
  attach(wrap) {
    if (!this.heights) {
      const probe = document.createElement('div');
      probe.className = 'log-line';
      probe.textContent = '0';
      this.content.append(probe);
      const height = probe.getBoundingClientRect().height || 18;
      probe.remove();
      const style = getComputedStyle(this.content);
      this.padTop = parseFloat(style.paddingTop) || 0;
      this.padBottom = parseFloat(style.paddingBottom) || 0;
      this.heights = new LineHeights(this.count, height);
    }
    if (wrap !== this.wrap) this.applyWrap(wrap);
    this.physical = -1;
    this.render();
  }

  applyWrap(wrap) {
    this.wrap = wrap;
    this.root.classList.toggle('wrap', wrap);
    this.textTop.style.width = wrap ? '' : this.textWidth;
    this.heights.reset(this.heights.base);
    for (const row of this.rows) row.number.style.height = '';
  }

  // Where the scroll bar stands, in the file's own heights. Below the height limit the two are
  // the same; above it the scroll range maps proportionally onto the lines.
  geometry() {
    const scroller = modalContent();
    const view = scroller.clientHeight;
    const total = this.heights.total;
    const physical = Math.min(total, logViewerMaxHeight);
    const pads = this.padTop + this.padBottom;
    const maxScroll = Math.max(0, physical + pads - view);
    const maxVirtual = Math.max(0, total + pads - view);
    const scroll = Math.min(scroller.scrollTop, maxScroll);
    const virtual = physical === total || maxScroll === 0 ? scroll : (scroll / maxScroll) * maxVirtual;
    return { view, total, physical, maxScroll, maxVirtual, virtual, shift: scroll - virtual };
  }

  scrollToVirtual(virtual) {
    const g = this.geometry();
    const target = Math.max(0, Math.min(virtual, g.maxVirtual));
    modalContent().scrollTop =
      g.physical === g.total || g.maxVirtual === 0 ? target : (target / g.maxVirtual) * g.maxScroll;
  }

  // Shows the rows for the current scroll position. Rows come with a screen's height to spare
  // above and below; nothing changes while the view stays inside them.
  render(force) {
    if (!this.heights || !this.attached) return;
    const heights = this.heights;
    for (let pass = 0; pass < 3; pass++) {
      const g = this.geometry();
      const y = g.virtual - this.padTop;
      const needFirst = heights.lineAt(y);
      const needLast = heights.lineAt(y + g.view);
      const covered =
        this.rows.length > 0 && needFirst >= this.first && needLast < this.first + this.rows.length;
      if (covered && !force) {
        if (Math.abs(g.shift - this.shift) < 0.5 && g.physical === this.physical) return;
        // A scaled range moves the rows against the scroll position: when they can stay, only
        // the spacers change.
        if (this.placeSpacers(this.first, this.first + this.rows.length - 1, g.shift)) return;
      }
      force = false;
      const anchorOffset = y - heights.top(needFirst);
      let first = heights.lineAt(y - g.view);
      const last = heights.lineAt(y + 2 * g.view);
      // In a scaled range, lines that would lie above the top of the content stay out.
      while (first < needFirst && heights.top(first) + g.shift < 0) first++;
      this.fill(first, last);
      const changed = this.measure();
      this.placeSpacers(first, last, g.shift);
      if (!changed) return;
      // Measured rows above the view moved it: keep the line that was at the top in place.
      const wanted = heights.top(needFirst) + anchorOffset + this.padTop;
      if (Math.abs(wanted - g.virtual) < 0.5) return;
      this.scrollToVirtual(wanted);
      force = true;
    }
  }

  // Sizes the spacers so that rows first to last stand where the scroll position puts them;
  // tells whether they could (a scaled range may want them above the top of the content).
  placeSpacers(first, last, shift) {
    const heights = this.heights;
    const before = heights.top(first) + shift;
    if (before < 0 && first > 0) return false;
    const span = heights.top(last + 1) - heights.top(first);
    const physical = Math.min(heights.total, logViewerMaxHeight);
    const after = Math.max(0, physical - Math.max(0, before) - span);
    this.numberTop.style.height = this.textTop.style.height = Math.max(0, before) + 'px';
    this.numberBottom.style.height = this.textBottom.style.height = after + 'px';
    this.shift = shift;
    this.physical = physical;
    return true;
  }

  fill(first, last) {
    const count = last - first + 1;
    while (this.rows.length > count) {
      const row = this.rows.pop();
      row.number.remove();
      row.text.remove();
      this.spare.push(row);
    }
    while (this.rows.length < count) {
      const row = this.spare.pop() || {
        number: document.createElement('div'),
        text: document.createElement('div'),
        line: -1,
        match: null,
        highlighted: null,
      };
      row.line = -1;
      this.numbers.insertBefore(row.number, this.numberBottom);
      this.content.insertBefore(row.text, this.textBottom);
      this.rows.push(row);
    }
    this.first = first;
    for (let i = 0; i < count; i++) this.paint(this.rows[i], first + i);
  }

  paint(row, k) {
    const match = this.match && this.match.line === k ? this.match : null;
    if (row.line !== k || row.match !== match) {
      if (row.line !== k) {
        row.number.textContent = k + 1;
        row.number.style.height = '';
        row.text.id = 'line-' + (k + 1);
      }
      setLineText(row.text, this.logText.line(k), match);
      row.line = k;
      row.match = match;
    }
    const highlighted = k + 1 === this.highlight;
    if (row.highlighted !== highlighted) {
      row.number.className = row.text.className = highlighted ? 'log-line highlighted' : 'log-line';
      row.highlighted = highlighted;
    }
  }

  // Reads the shown rows' heights (one layout), gives each number its line's height and
  // records the heights; tells whether any differed from what was recorded.
  measure() {
    const rows = this.rows;
    const measured = new Float64Array(rows.length);
    for (let i = 0; i < rows.length; i++) measured[i] = rows[i].text.getBoundingClientRect().height;
    let changed = false;
    for (let i = 0; i < rows.length; i++) {
      const height = measured[i];
      if (height <= 0) continue;
      if (this.heights.set(rows[i].line, height)) changed = true;
      const style = Math.abs(height - this.heights.base) < 0.01 ? '' : height + 'px';
      if (rows[i].number.style.height !== style) rows[i].number.style.height = style;
    }
    return changed;
  }

  repaint() {
    for (let i = 0; i < this.rows.length; i++) this.paint(this.rows[i], this.first + i);
  }

  setHighlight(lineNum) {
    this.highlight = lineNum;
    this.repaint();
  }

  // Centres line k in the view; the rows near it are measured on the way, so a second pass
  // corrects for their real heights.
  revealLine(k) {
    if (k < 0 || k >= this.count) return;
    for (let pass = 0; pass < 2; pass++) {
      const g = this.geometry();
      const heights = this.heights;
      this.scrollToVirtual(this.padTop + heights.top(k) + (heights.get(k) - g.view) / 2);
      this.render(true);
    }
  }

  setMatch(match) {
    this.match = match;
    this.repaint();
    this.measure();
  }

  revealMatch() {
    const mark = this.content.querySelector('mark.log-search-match');
    if (!mark) return;
    const scroller = modalContent();
    const box = scroller.getBoundingClientRect();
    const rect = mark.getBoundingClientRect();
    if (rect.left < box.left || rect.right > box.left + scroller.clientWidth) {
      scroller.scrollLeft += rect.left - box.left - scroller.clientWidth / 3;
    }
  }

  topLine() {
    if (!this.heights) return 0;
    return this.heights.lineAt(this.geometry().virtual - this.padTop);
  }

  setWrap(wrap) {
    if (wrap === this.wrap) return;
    const anchor = this.topLine();
    this.applyWrap(wrap);
    this.scrollToVirtual(this.padTop + this.heights.top(anchor));
    this.render(true);
    this.scrollToVirtual(this.padTop + this.heights.top(anchor));
    this.render();
  }

  onScroll() {
    this.render(false);
  }

  onResize(widthChanged) {
    if (widthChanged && this.wrap) {
      const anchor = this.topLine();
      this.heights.reset(this.heights.base);
      for (const row of this.rows) row.number.style.height = '';
      this.scrollToVirtual(this.padTop + this.heights.top(anchor));
    }
    this.render(true);
  }
}

// A search over a whole text, run in short slices between which the page stays responsive.
// Matches are collected as offsets; the query is matched literally, never as a pattern.
class LogSearch {
  constructor(logText, query, matchCase) {
    this.logText = logText;
    this.query = query;
    this.matchCase = matchCase;
    this.offsets = new Uint32Array(1024);
    this.count = 0;
    this.done = false;
    this.limited = false;
    this.cancelled = false;
    this.current = -1;
  }

  matchAt(index) {
    const offset = this.offsets[index];
    const line = this.logText.lineOf(offset);
    const start = offset - this.logText.starts[line];
    return { line, start, end: start + this.query.length };
  }

  // Calls progress after each slice of work and once more when done.
  async run(progress) {
    const text = this.logText.text;
    const pattern = new RegExp(
      this.query.replace(/[\\^$.*+?()[\]{}|/-]/g, '\\$&'),
      this.matchCase ? 'g' : 'gi',
    );
    let at = 0;
    let sliceStart = performance.now();
    while (at < text.length && !this.cancelled) {
      // Pieces end at a line end, and no match crosses one: the query holds no line feed.
      let end = text.indexOf('\n', Math.min(text.length, at + LOG_SEARCH_SLICE));
      if (end === -1) end = text.length;
      const piece = text.slice(at, end);
      pattern.lastIndex = 0;
      for (let m = pattern.exec(piece); m; m = pattern.exec(piece)) {
        if (this.count === this.offsets.length) {
          const grown = new Uint32Array(this.offsets.length * 2);
          grown.set(this.offsets);
          this.offsets = grown;
        }
        this.offsets[this.count++] = at + m.index;
        if (this.count >= LOG_SEARCH_MATCH_LIMIT) {
          this.limited = true;
          break;
        }
      }
      at = end + 1;
      if (this.limited) break;
      if (performance.now() - sliceStart > 12) {
        progress(this);
        await yieldToPage();
        sliceStart = performance.now();
      }
    }
    if (this.cancelled) return;
    this.done = true;
    progress(this);
  }
}

function viewerControl(id) {
  return document.getElementById(id);
}

function updateSearchCount() {
  const search = logViewer.search;
  const label = viewerControl('log-search-count');
  if (!search) {
    label.textContent = '';
  } else if (search.done && search.count === 0) {
    label.textContent = 'No matches';
  } else {
    const total = search.count + (search.limited ? '+' : search.done ? '' : '\u2026');
    label.textContent = search.current + 1 + ' of ' + total;
  }
}

function cancelSearch() {
  clearTimeout(logViewer.searchTimer);
  logViewer.searchTimer = 0;
  if (logViewer.search) logViewer.search.cancelled = true;
  logViewer.search = null;
  if (logViewer.view) logViewer.view.setMatch(null);
  updateSearchCount();
}

function selectMatch(index) {
  const search = logViewer.search;
  const view = logViewer.view;
  if (!search || !view || index < 0 || index >= search.count) return;
  search.current = index;
  const match = search.matchAt(index);
  view.setMatch(match);
  view.revealLine(match.line, false);
  view.revealMatch();
  updateSearchCount();
}

// Starts a search of the shown text for the query in the search field; the first match at or
// after the top of the view becomes the current one.
function startSearch() {
  cancelSearch();
  const query = viewerControl('log-search').value;
  const view = logViewer.view;
  if (!query || !view || !logViewer.text) return;
  const search = new LogSearch(logViewer.text, query, viewerControl('log-search-case').checked);
  logViewer.search = search;
  const fromOffset = logViewer.text.starts[view.topLine()];
  let checked = 0;
  search.run(() => {
    if (logViewer.search !== search) return;
    if (search.current < 0) {
      for (; checked < search.count; checked++) {
        if (search.offsets[checked] >= fromOffset) {
          selectMatch(checked);
          break;
        }
      }
      if (search.current < 0 && search.done && search.count > 0) selectMatch(0);
    }
    updateSearchCount();
  });
  updateSearchCount();
}

// Enter and Shift+Enter: the next or previous match, round the end of the file once the
// search has finished. A changed query or case setting starts a new search instead.
function stepSearch(backwards) {
  const search = logViewer.search;
  const query = viewerControl('log-search').value;
  const matchCase = viewerControl('log-search-case').checked;
  if (!search || search.query !== query || search.matchCase !== matchCase || logViewer.searchTimer) {
    startSearch();
    return;
  }
  if (search.count === 0 || search.current < 0) return;
  let index = search.current + (backwards ? -1 : 1);
  if (index >= search.count) index = search.done ? 0 : search.current;
  if (index < 0) index = search.done ? search.count - 1 : 0;
  selectMatch(index);
}

// Go to line: highlights the line and centres it, as an opening at that line would.
function goToLine(value) {
  const view = logViewer.view;
  const number = Number.parseInt(value, 10);
  if (!view || !logViewer.text || !Number.isFinite(number)) return;
  const lineNum = Math.min(Math.max(number, 1), logViewer.text.lineCount);
  document.getElementById('modal-title').textContent =
    logViewer.filename + ' (line ' + lineNum + ')';
  view.setHighlight(lineNum);
  view.revealLine(lineNum - 1, false);
}

function setWrap(wrap) {
  logViewer.wrap = wrap;
  viewerControl('log-wrap').checked = wrap;
  if (logViewer.view) logViewer.view.setWrap(wrap);
}

function showDialog() {
  document.getElementById('log-modal').classList.add('active');
  document.documentElement.classList.add('log-viewer-open');
  const modal = document.querySelector('#log-modal .modal');
  if (!modal.contains(document.activeElement)) modalContent().focus({ preventScroll: true });
}

// Shows a text in the dialog: up to LOG_FULL_RENDER_MAX_LINES lines one element per line,
// longer ones through the kept window view of the file.
function showLogText(filename, text, lineNum, request) {
  const content = modalContent();
  const logText = logTextFor(filename, text);
  logViewer.filename = filename;
  logViewer.text = logText;

  if (logText.lineCount > LOG_FULL_RENDER_MAX_LINES) {
    let view = logWindowViews.get(filename);
    if (!view || view.logText !== logText) {
      view = new LogWindowView(logText);
      logWindowViews.set(filename, view);
    }
    view.match = null;
    view.highlight = lineNum;
    content.replaceChildren(view.root);
    logViewer.view = view;
    showDialog();
    view.attach(logViewer.wrap);
    if (lineNum >= 1 && lineNum <= logText.lineCount) view.revealLine(lineNum - 1);
    return;
  }

  // Escaping never touches a line feed, so escaping the whole text once and then splitting
  // gives each line exactly its own escaped form.
  const lines = escapeHtml(text).split('\n');
  const numbers = new Array(lines.length);
  const rows = new Array(lines.length);
  for (let i = 0; i < lines.length; i++) {
    const k = i + 1;
    const cls = k === lineNum ? 'log-line highlighted' : 'log-line';
    numbers[i] = '<div class="' + cls + '">' + k + '</div>';
    rows[i] = '<div id="line-' + k + '" class="' + cls + '">' + lines[i] + '</div>';
  }
  content.innerHTML =
    '<div class="log-viewer"><div class="line-numbers">' + numbers.join('') +
    '</div><div class="log-content">' + rows.join('') + '</div></div>';
  const view = new FullLogView(content.firstChild, logText);
  logViewer.view = view;
  showDialog();
  if (logViewer.wrap) view.setWrap(true);

  setTimeout(() => {
    if (request !== logViewerRequest || logViewer.view !== view || !view.attached || view.moved) {
      return;
    }
    const target = document.getElementById('line-' + lineNum);
    if (target && content.contains(target)) scrollIntoDialog(target, true, false);
  }, 100);
}

async function openLogViewer(filename, lineNum) {
  const request = ++logViewerRequest;
  const modal = document.getElementById('log-modal');
  const content = modalContent();
  if (!modal.classList.contains('active')) logViewer.opener = document.activeElement;
  document.getElementById('modal-title').textContent = filename + ' (line ' + lineNum + ')';
  cancelSearch();

  let text = logFiles.get(filename);
  const compressed = compressedLogFile(filename);
  if (!text && compressed) {
    logViewer.view = null;
    logViewer.text = null;
    content.innerHTML =
      '<div style="padding: 2rem; text-align: center; color: var(--text-secondary);">' +
      '<div>Decompressing\u2026</div></div>';
    showDialog();
    // Let the placeholder be painted before the work starts.
    await nextPaint();
    if (request !== logViewerRequest) return;
    try {
      text = await decompressLogFile(filename, compressed);
    } catch (err) {
      if (err instanceof LogTooLarge) {
        text =
          filename + ' is too large to show in the browser: ' + (err.bytes / 1048576).toFixed(1) +
          ' MB; open the original file';
      } else {
        text = 'Error decompressing log file: ' + (err && err.message !== undefined ? err.message : err);
      }
    }
    if (request !== logViewerRequest) return;
  }
  if (!text) text = 'Log file not found: ' + filename;
  showLogText(filename, text, lineNum, request);
}

function closeModal() {
  const modal = document.getElementById('log-modal');
  const wasOpen = modal.classList.contains('active');
  modal.classList.remove('active');
  if (!wasOpen) return;
  // An opening still decompressing does not bring the dialog back.
  logViewerRequest++;
  cancelSearch();
  document.documentElement.classList.remove('log-viewer-open');
  const opener = logViewer.opener;
  logViewer.opener = null;
  if (opener && opener !== document.body && opener.isConnected && opener.focus) {
    opener.focus({ preventScroll: true });
  }
}

// Only a click on the dark area itself closes the dialog, not one inside it.
function closeModalOnOverlay(event) {
  if (event.target === document.getElementById('log-modal')) closeModal();
}

// Keys while the dialog is open: Ctrl+F or "/" to search, Ctrl+G to go to a line, and Tab kept
// inside the dialog. While it is closed: Enter or Space on a focused source link opens it.
function handleViewerKey(event) {
  const target = event.target;
  const open = document.getElementById('log-modal').classList.contains('active');
  if (!open) {
    if ((event.key === 'Enter' || event.key === ' ') && target.classList &&
        target.classList.contains('source-link')) {
      event.preventDefault();
      target.click();
    }
    return;
  }
  const command = (event.ctrlKey || event.metaKey) && !event.altKey;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  const typing = target.tagName === 'INPUT' && target.type === 'text';
  let field = null;
  if (command && key === 'f') field = viewerControl('log-search');
  else if (command && key === 'g') field = viewerControl('log-goto');
  else if (key === '/' && !command && !typing) field = viewerControl('log-search');
  if (field) {
    event.preventDefault();
    field.focus();
    field.select();
    return;
  }
  if (key === 'Tab') {
    const modal = document.querySelector('#log-modal .modal');
    const focusable = [...modal.querySelectorAll('button, input, [tabindex]')].filter(
      (e) => e.tabIndex >= 0 && !e.disabled && e.getClientRects().length > 0,
    );
    if (focusable.length === 0) return;
    const at = focusable.indexOf(document.activeElement);
    if (event.shiftKey && at <= 0) {
      event.preventDefault();
      focusable[focusable.length - 1].focus();
    } else if (!event.shiftKey && (at === -1 || at === focusable.length - 1)) {
      event.preventDefault();
      focusable[0].focus();
    }
  }
}

document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape') closeModal();
  else handleViewerKey(event);
});

// Source links are anchors without an address: a tab stop and the role of a button make them
// reachable from the keyboard, and handleViewerKey opens them with Enter or Space. Links added
// to the page later get the same.
function makeSourceLinksFocusable(root) {
  const links = [...root.querySelectorAll('.source-link')];
  if (root.classList && root.classList.contains('source-link')) links.push(root);
  for (const link of links) {
    if (!link.hasAttribute('tabindex')) link.tabIndex = 0;
    if (!link.hasAttribute('role')) link.setAttribute('role', 'button');
  }
}

// The dialog's controls: search with its count and options, go to line, wrap.
function buildViewerToolbar() {
  const make = (tag, props) => Object.assign(document.createElement(tag), props);
  const search = make('input', {
    type: 'text',
    id: 'log-search',
    className: 'log-search',
    placeholder: 'Search (Ctrl+F)',
    spellcheck: false,
    autocomplete: 'off',
  });
  search.setAttribute('aria-label', 'Search in the log');
  const previous = make('button', { type: 'button', className: 'log-tool', textContent: '\u2191',
    title: 'Previous match (Shift+Enter)' });
  previous.setAttribute('aria-label', 'Previous match');
  const next = make('button', { type: 'button', className: 'log-tool', textContent: '\u2193',
    title: 'Next match (Enter)' });
  next.setAttribute('aria-label', 'Next match');
  const matchCase = make('input', { type: 'checkbox', id: 'log-search-case' });
  const count = make('span', { id: 'log-search-count', className: 'log-search-count' });
  count.setAttribute('aria-live', 'polite');
  const goTo = make('input', {
    type: 'text',
    id: 'log-goto',
    className: 'log-goto',
    placeholder: 'Ctrl+G',
    inputMode: 'numeric',
    autocomplete: 'off',
  });
  const wrap = make('input', { type: 'checkbox', id: 'log-wrap' });
  const label = (input, text) => {
    const element = make('label', { className: 'log-option' });
    element.append(input, text);
    return element;
  };
  const goToLabel = make('label', { className: 'log-option' });
  goToLabel.append('Line ', goTo);

  search.addEventListener('input', () => {
    clearTimeout(logViewer.searchTimer);
    logViewer.searchTimer = setTimeout(() => {
      logViewer.searchTimer = 0;
      startSearch();
    }, 200);
  });
  search.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    stepSearch(event.shiftKey);
  });
  previous.addEventListener('click', () => stepSearch(true));
  next.addEventListener('click', () => stepSearch(false));
  matchCase.addEventListener('change', () => {
    if (viewerControl('log-search').value) startSearch();
  });
  goTo.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    goToLine(goTo.value);
    modalContent().focus({ preventScroll: true });
  });
  wrap.addEventListener('change', () => setWrap(wrap.checked));

  const toolbar = make('div', { className: 'log-toolbar' });
  toolbar.append(search, previous, next, label(matchCase, 'Match case'), count, goToLabel,
    label(wrap, 'Wrap lines'));
  document.querySelector('#log-modal .modal-header').after(toolbar);
}

function setUpLogViewer() {
  buildViewerToolbar();
  const content = modalContent();
  // The content scrolls with the arrow and page keys once it has the focus.
  content.tabIndex = 0;
  content.addEventListener('scroll', () => {
    if (logViewer.view) logViewer.view.onScroll();
  });
  let width = 0;
  new ResizeObserver(() => {
    // A closed dialog has no size; reopening it is not a change of width.
    if (content.clientHeight === 0) return;
    const widthChanged = content.clientWidth !== width;
    width = content.clientWidth;
    if (logViewer.view && logViewer.view.attached) logViewer.view.onResize(widthChanged);
  }).observe(content);

  const modal = document.getElementById('log-modal');
  makeSourceLinksFocusable(document.body);
  new MutationObserver((records) => {
    for (const record of records) {
      if (modal.contains(record.target)) continue;
      for (const node of record.addedNodes) {
        if (node.nodeType === Node.ELEMENT_NODE) makeSourceLinksFocusable(node);
      }
    }
  }).observe(document.body, { childList: true, subtree: true });
}

setUpLogViewer();
