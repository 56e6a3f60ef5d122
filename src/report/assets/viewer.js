// Log viewer and page helpers of the system report. This script is loaded in the page's head,
// before the content: the source links work as soon as they are shown, while the embedded log
// files (logFilesCompressed, in the script at the end of the page) may still be arriving.
//
// Each file is gzip-compressed and Base64-encoded in logFilesCompressed; it is decompressed on
// its first opening and kept in logFiles for the rest of the page's life. A file of up to
// LOG_FULL_RENDER_MAX_LINES lines is shown with one element per line, built once and kept for
// later openings; a longer one by a LogWindowView, in which only the lines in and near the
// view exist as elements. Both keep the cited line's element, id "line-{k}", highlighted and
// centred.
//
// A large page's map is one script of tens of megabytes: compiling it would block the page for
// seconds once it has arrived. While the page loads, that script is held back (its type is
// changed before its end tag is read, so it never runs) and its text is read here as it
// arrives: each file becomes available when its entry is complete, and logFilesCompressed is
// made from the entries. A small page's map usually arrives at once and simply runs.
const logFiles = new Map();

// Each opening takes a number; an opening that finishes decompressing after a later one began
// (or after the dialog was closed) leaves the dialog alone.
let logViewerRequest = 0;

// Above this many lines a file is rendered as a window over its lines.
const LOG_FULL_RENDER_MAX_LINES = 1000;
// Browsers limit how tall an element can be (Chromium about 33.5 million pixels, Firefox about
// 17.9 million). A file whose lines need more than this many pixels maps the scroll bar's range
// proportionally onto its lines.
let logViewerMaxHeight = 15000000;
// Search stops counting here, so a one-letter query cannot fill the memory with offsets.
const LOG_SEARCH_MATCH_LIMIT = 1000000;
// Marks drawn in one line at most; the count still covers every match.
const LOG_LINE_MARK_LIMIT = 500;
// Base64 characters decoded and handed to the decompressor at a time (a multiple of 4), so that
// a large file is decompressed in many short steps instead of one long freeze.
const LOG_DECODE_SLICE = 1 << 20;
// Characters of text searched between two checks of the time spent.
const LOG_SEARCH_SLICE = 1 << 20;
// Time a slice of work may take before it yields to the page, in milliseconds.
const LOG_WORK_SLICE_MS = 12;
// Bytes of decompressed output decoded into one piece of text. A large file's text is kept as a
// sequence of such pieces (its string in logFiles is their concatenation, which the browser
// need not copy): making one flat string of a hundred megabytes would take one long step.
const LOG_TEXT_PIECE = 1 << 20;

// The largest log the viewer shows, in bytes. Its text has to fit in one string of the
// browser's script engine (Chromium's longest is just under 512 MiB) and, with its bytes and its
// line table, in the memory of one tab; a larger file is told as too large instead of failing
// or bringing the tab down.
const LOG_VIEW_MAX_BYTES = 256 * 1048576;

// Levels of log lines: a line is a log line of a level when it starts with the time stamp and
// the level word, as the analysis reads it.
const LOG_LEVEL_INFO = 0;
const LOG_LEVEL_WARN = 1;
const LOG_LEVEL_ERROR = 2;
const LOG_LEVEL_PATTERN = /[ \t\f\v]*\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[ \t]+(INFO|WARN|ERROR)[ \t]/y;
const LOG_LEVEL_CLASSES = ['', ' log-level-warn', ' log-level-error'];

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
// Views kept across openings, by file name: window views of long files, full views of short ones.
const logWindowViews = new Map();
const logFullViews = new Map();

// What the dialog shows now.
const logViewer = {
  filename: '',
  text: null, // LogText of the shown text
  view: null, // FullLogView or LogWindowView
  line: 0, // the highlighted line, from 1; 0 for none
  opener: null, // element that had the focus when the dialog opened
  wrap: false,
  level: LOG_LEVEL_INFO, // lowest level shown
  search: null, // LogSearch of the shown text
  searchTimer: 0,
  matchVersion: 0, // changes whenever the marks to draw change
};

const escapeHtmlDiv = typeof document !== 'undefined' ? document.createElement('div') : null;

// The browser's own escaping of text content: &, < and > become entities.
function escapeHtml(text) {
  return escapeLogText(text);
}

function escapeLogText(text) {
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

function piecesLength(pieces) {
  let length = 0;
  for (const piece of pieces) length += piece.length;
  return length;
}

// The first or last n characters of text held in pieces.
function piecesHead(pieces, n) {
  let out = '';
  for (let i = 0; i < pieces.length && out.length < n; i++) out += pieces[i].slice(0, n - out.length);
  return out;
}

function piecesTail(pieces, n) {
  let out = '';
  for (let i = pieces.length - 1; i >= 0 && out.length < n; i--) {
    out = pieces[i].slice(Math.max(0, pieces[i].length - (n - out.length))) + out;
  }
  return out;
}

// The size a gzip member states in its last four bytes: the true size modulo 2^32, so at most
// the true size. Null when the data is no gzip member or too short to hold it.
function statedGzipSize(pieces) {
  const length = piecesLength(pieces);
  if (length < 8 || length % 4 !== 0) return null;
  try {
    const head = base64Bytes(piecesHead(pieces, 4));
    if (head[0] !== 0x1f || head[1] !== 0x8b) return null;
    const tail = base64Bytes(piecesTail(pieces, 8));
    if (tail.length < 4) return null;
    return new DataView(tail.buffer, tail.byteOffset).getUint32(tail.length - 4, true);
  } catch {
    return null;
  }
}

// Base64 text held in pieces, in slices of LOG_DECODE_SLICE characters (a multiple of 4)
// and what remains at the end.
function* base64Slices(pieces) {
  let carry = '';
  for (const piece of pieces) {
    for (let at = 0; at < piece.length; ) {
      const take = Math.min(piece.length - at, LOG_DECODE_SLICE - carry.length);
      carry += piece.slice(at, at + take);
      at += take;
      if (carry.length === LOG_DECODE_SLICE) {
        yield carry;
        carry = '';
      }
    }
  }
  if (carry) yield carry;
}

// Decodes and decompresses in slices, yielding between them so that a large file does not
// freeze the page. Returns the text (the concatenation of decompressGzipParts' pieces).
function decompressGzip(b64, maxBytes) {
  return decompressGzipParts([b64], maxBytes).then(joinedText);
}

// The text of pieces, concatenated: the browser links the pieces instead of copying them.
function joinedText(parts) {
  let text = '';
  for (const part of parts) text += part;
  return text;
}

// Decompresses the Base64 text held in pieces and returns its text in pieces, each decoded from
// LOG_TEXT_PIECE bytes of output as they come (the streaming decoder carries a character split
// between two pieces over), so that no step decodes or copies the whole. onPart, when given,
// is called with each piece as it is decoded.
// Throws LogTooLarge for more than maxBytes of output: at once when the member states so,
// otherwise once the output passes it, after counting the rest without keeping it.
async function decompressGzipParts(pieces, maxBytes = LOG_VIEW_MAX_BYTES, onPart = null) {
  const stated = statedGzipSize(pieces);
  if (stated !== null && stated > maxBytes) throw new LogTooLarge(stated);
  const stream = new DecompressionStream('gzip');
  const writer = stream.writable.getWriter();
  const reading = (async () => {
    const reader = stream.readable.getReader();
    const decoder = new TextDecoder();
    let parts = [];
    // Output is gathered here and decoded a piece at a time, each piece one flat string; a file
    // that states a smaller size gets a smaller buffer (a wrong statement only makes more pieces).
    const staging = new Uint8Array(Math.min(LOG_TEXT_PIECE, Math.max(4096, stated ?? LOG_TEXT_PIECE)));
    let staged = 0;
    const decodeStaged = (last) => {
      const part = decoder.decode(staging.subarray(0, staged), { stream: !last });
      staged = 0;
      if (!part) return;
      parts.push(part);
      if (onPart) onPart(part);
    };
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
      total += value.length;
      if (tooLarge || total > maxBytes) {
        tooLarge = true;
        parts = null;
        continue;
      }
      for (let at = 0; at < value.length; ) {
        const take = Math.min(value.length - at, staging.length - staged);
        staging.set(value.subarray(at, at + take), staged);
        staged += take;
        at += take;
        if (staged === staging.length) decodeStaged(false);
      }
    }
    if (tooLarge) throw new LogTooLarge(total);
    decodeStaged(true);
    return parts;
  })();
  // Its failure is answered below, after the feeding stops.
  reading.catch(() => {});
  let feedError = null;
  try {
    for (const slice of base64Slices(pieces)) {
      await writer.write(base64Bytes(slice));
      // Stream steps run as promise reactions, all in one task: yield so the page can paint
      // and answer input between slices.
      await yieldToPage();
    }
    await writer.close();
  } catch (err) {
    feedError = err;
    writer.abort(err).catch(() => {});
  }
  let parts;
  try {
    parts = await reading;
  } catch (err) {
    throw err instanceof LogTooLarge ? err : feedError || err;
  }
  if (feedError) throw feedError;
  return parts;
}

// ---------------------------------------------------------------------------------------------
// The embedded map and its arrival.

// Whether the whole map is there (its script ran, or its held text was read to the end).
let logDataComplete = false;
// Held entries not yet read as one text: file name -> Base64 pieces.
const heldLogPieces = new Map();
// Names seen in the held map so far, and names whose entry is complete.
const heldLogNames = new Set();
const heldLogReady = new Set();
// Openings waiting for an entry: { name, resolve, untilKnown }.
const logDataWaiters = [];

function embeddedLogMap() {
  return typeof logFilesCompressed !== 'undefined' && logFilesCompressed ? logFilesCompressed : null;
}

// The Base64 text of a file's entry, as pieces; null for a file without a non-empty entry.
function compressedPieces(filename) {
  const map = embeddedLogMap();
  if (!map || !Object.prototype.hasOwnProperty.call(map, filename)) return null;
  const descriptor = Object.getOwnPropertyDescriptor(map, filename);
  const held = heldLogPieces.get(filename);
  if (held && descriptor.get) return piecesLength(held) > 0 ? held : null;
  const value = map[filename];
  return typeof value === 'string' && value ? [value] : null;
}

function compressedLogFile(filename) {
  const pieces = compressedPieces(filename);
  return pieces ? pieces.join('') : '';
}

// Whether the map names a file: true or false once that is known, else null. With untilKnown
// the name alone answers; otherwise the file's entry must be complete.
function logEntryAnswer(filename, untilKnown) {
  if (logDataComplete) return hasLogEntry(filename);
  if (heldLogReady.has(filename) || (untilKnown && heldLogNames.has(filename))) return true;
  return null;
}

// Resolves with logEntryAnswer once it is known.
function whenLogEntry(filename, untilKnown) {
  const answer = logEntryAnswer(filename, untilKnown);
  if (answer !== null) return Promise.resolve(answer);
  return new Promise((resolve) => logDataWaiters.push({ name: filename, resolve, untilKnown }));
}

function hasLogEntry(filename) {
  const map = embeddedLogMap();
  return !!map && Object.prototype.hasOwnProperty.call(map, filename);
}

function wakeLogDataWaiters() {
  for (let i = logDataWaiters.length - 1; i >= 0; i--) {
    const waiter = logDataWaiters[i];
    const answer = logEntryAnswer(waiter.name, waiter.untilKnown);
    if (answer !== null) {
      logDataWaiters.splice(i, 1);
      waiter.resolve(answer);
    }
  }
}

// Called by the map's script once it has run, and here once a held map has been read.
function logViewerDataArrived() {
  if (logDataComplete) return;
  logDataComplete = true;
  wakeLogDataWaiters();
}

// Reads the text of the held map script as it arrives: the declaration of the constant, then
// the map as JSON text, {"name": "Base64", "name": "Base64"}, then the rest of the script.
// Entries are kept as the pieces of text they arrived in, never joined unless asked for.
class HeldLogMapReader {
  constructor(map) {
    this.map = map;
    this.state = 'prefix';
    this.prefix = '';
    this.key = '';
    this.escaped = false;
    this.pieces = null;
    this.chunks = [];
  }

  push(chunk) {
    this.chunks.push(chunk);
    let at = 0;
    const n = chunk.length;
    while (at < n && this.state !== 'done' && this.state !== 'failed') {
      switch (this.state) {
        case 'prefix': {
          const open = chunk.indexOf('{', at);
          this.prefix += chunk.slice(at, open === -1 ? n : open);
          if (this.prefix.length > 64) {
            this.state = 'failed';
          } else if (open !== -1) {
            this.state = /^\s*const\s+logFilesCompressed\s*=\s*$/.test(this.prefix) ? 'member' : 'failed';
            at = open + 1;
          } else {
            at = n;
          }
          break;
        }
        case 'member':
        case 'after': {
          const c = chunk[at];
          if (c === ' ' || c === '\n' || c === '\r' || c === '\t') at++;
          else if (c === '}') {
            this.state = 'done';
            at++;
          } else if (this.state === 'member' && c === '"') {
            this.state = 'key';
            this.key = '';
            at++;
          } else if (this.state === 'after' && c === ',') {
            this.state = 'member';
            at++;
          } else this.state = 'failed';
          break;
        }
        case 'key': {
          let i = at;
          for (; i < n; i++) {
            if (this.escaped) this.escaped = false;
            else if (chunk[i] === '\\') this.escaped = true;
            else if (chunk[i] === '"') break;
          }
          this.key += chunk.slice(at, i);
          if (i < n) {
            try {
              this.key = JSON.parse('"' + this.key + '"');
              heldLogNames.add(this.key);
              this.state = 'colon';
            } catch {
              this.state = 'failed';
            }
            at = i + 1;
          } else {
            at = n;
          }
          break;
        }
        case 'colon':
        case 'value-start': {
          const c = chunk[at];
          if (c === ' ' || c === '\n' || c === '\r' || c === '\t') at++;
          else if (this.state === 'colon' && c === ':') {
            this.state = 'value-start';
            at++;
          } else if (this.state === 'value-start' && c === '"') {
            this.state = 'value';
            this.pieces = [];
            at++;
          } else this.state = 'failed';
          break;
        }
        case 'value': {
          // Base64 holds no quote and no backslash: the entry ends at the next quote.
          const close = chunk.indexOf('"', at);
          const end = close === -1 ? n : close;
          const slash = chunk.indexOf('\\', at);
          if (slash !== -1 && slash < end) {
            this.state = 'failed';
            break;
          }
          if (end > at) this.pieces.push(chunk.slice(at, end));
          if (close === -1) {
            at = n;
          } else {
            this.addEntry(this.key, this.pieces);
            this.pieces = null;
            this.state = 'after';
            at = close + 1;
          }
          break;
        }
      }
    }
    if (this.state === 'done') this.chunks = null;
    wakeLogDataWaiters();
  }

  addEntry(name, pieces) {
    const map = this.map;
    const settle = (value) => {
      heldLogPieces.delete(name);
      Object.defineProperty(map, name, { value, writable: true, enumerable: true, configurable: true });
    };
    heldLogPieces.set(name, pieces);
    Object.defineProperty(map, name, {
      enumerable: true,
      configurable: true,
      get() {
        const text = pieces.join('');
        settle(text);
        return text;
      },
      set(value) {
        settle(value);
      },
    });
    heldLogReady.add(name);
  }
}

// The held map script and its reader, while the page loads.
const logDataHold = { script: null, reader: null, observer: null };

// Takes the text the parser has put into the held script since the last time, leaving the
// script empty: the parser then never appends to a long text, which would copy it each time.
function drainHeldLogData() {
  const { script, reader } = logDataHold;
  if (!script) return;
  for (let node = script.firstChild; node; node = node.nextSibling) {
    if (node.nodeType !== Node.TEXT_NODE || node.data.length === 0) continue;
    const chunk = node.data;
    node.data = '';
    reader.push(chunk);
  }
}

// Holds the map's script back when it is found before its end has been read.
function holdLogData(script) {
  if (logDataHold.script || logDataComplete || embeddedLogMap()) return;
  const start = script.text;
  const prefix = '\nconst ' + 'logFilesCompressed = ';
  if (script.src || !(start.startsWith(prefix) || prefix.startsWith(start))) return;
  script.type = 'text/x-quorvane-log-map';
  const map = {};
  window.logFilesCompressed = map;
  logDataHold.script = script;
  logDataHold.reader = new HeldLogMapReader(map);
  logDataHold.observer = new MutationObserver(drainHeldLogData);
  logDataHold.observer.observe(script, { childList: true, characterData: true, subtree: true });
  drainHeldLogData();
}

// Once the page has been read: the held map is complete. Should its text not have the
// expected form, it is run as written instead, as it would have run without being held.
function finishHeldLogData() {
  const { script, reader, observer } = logDataHold;
  if (!script) return;
  drainHeldLogData();
  observer.disconnect();
  logDataHold.script = null;
  if (reader.state !== 'done') {
    const text = reader.chunks ? reader.chunks.join('') : '';
    heldLogPieces.clear();
    heldLogReady.clear();
    delete window.logFilesCompressed;
    const again = document.createElement('script');
    again.text = text;
    script.after(again);
    again.remove();
  }
  logDataHold.reader = null;
  logViewerDataArrived();
}

// ---------------------------------------------------------------------------------------------
// Texts, lines and their levels.

// Decompresses a file once, however many openings ask for it meanwhile, and caches the text.
// The text is cached even when the opening that asked has been overtaken by a later one.
function decompressLogFile(filename, pieces) {
  if (logTooLarge.has(filename)) return Promise.reject(new LogTooLarge(logTooLarge.get(filename)));
  let pending = logDecompressions.get(filename);
  if (!pending) {
    // The line table is made as the text arrives, in the decompression's slices, and kept for
    // the openings.
    const lineStarts = new LineStarts();
    pending = decompressGzipParts(pieces, LOG_VIEW_MAX_BYTES, (part) => lineStarts.add(part))
      .then((parts) => {
        const text = joinedText(parts);
        logTexts.set(filename, new LogText(text, parts, lineStarts.finish()));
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

// The offsets at which the lines of a text start, and one past its end, found piece by piece
// as the text is added.
class LineStarts {
  constructor(length = 0) {
    // About one line in 80 characters to begin with; the table doubles when that is too few.
    this.starts = new Uint32Array(Math.max(1024, Math.ceil(length / 80)));
    this.count = 1;
    this.length = 0;
  }

  add(piece) {
    let starts = this.starts;
    let k = this.count;
    const base = this.length;
    for (let i = piece.indexOf('\n'); i !== -1; i = piece.indexOf('\n', i + 1)) {
      if (k + 1 >= starts.length) {
        const grown = new Uint32Array(starts.length * 2);
        grown.set(starts);
        starts = grown;
      }
      starts[k++] = base + i + 1;
    }
    this.starts = starts;
    this.count = k;
    this.length += piece.length;
  }

  finish() {
    this.starts[this.count] = this.length + 1;
    return this.starts.slice(0, this.count + 1);
  }
}

// A text with the offset of each of its lines: line k (from 0) is text[starts[k], starts[k+1]-1).
// The text may be held in pieces (a line may cross from one into the next); lines and search
// read the pieces, so a large text is never made into one flat string.
class LogText {
  constructor(text, pieces = [text], starts = null) {
    if (pieces.length === 0) pieces = [text];
    this.text = text;
    this.length = text.length;
    this.pieces = pieces;
    this.pieceStarts = new Float64Array(pieces.length + 1);
    for (let p = 0; p < pieces.length; p++) this.pieceStarts[p + 1] = this.pieceStarts[p] + pieces[p].length;
    if (!starts) {
      const lineStarts = new LineStarts(text.length);
      for (const piece of pieces) lineStarts.add(piece);
      starts = lineStarts.finish();
    }
    this.starts = starts;
    this.lineCount = starts.length - 1;
    this.levels = null; // Uint8Array once levelsOfAll has run
    this.levelsPending = null;
    this.longest = -1;
  }

  // The piece that holds the character at offset (the last one for the end of the text).
  pieceAt(offset) {
    let lo = 0;
    let hi = this.pieces.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (this.pieceStarts[mid] <= offset) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }

  // The text from offset `from` up to `to`.
  slice(from, to) {
    if (this.pieces.length === 1) return this.pieces[0].slice(from, to);
    let p = this.pieceAt(from);
    let out = this.pieces[p].slice(from - this.pieceStarts[p], to - this.pieceStarts[p]);
    for (p++; p < this.pieces.length && this.pieceStarts[p] < to; p++) {
      out += this.pieces[p].slice(0, to - this.pieceStarts[p]);
    }
    return out;
  }

  line(k) {
    return this.slice(this.starts[k], this.starts[k + 1] - 1);
  }

  // The level of line k: LOG_LEVEL_WARN or LOG_LEVEL_ERROR for log lines of those levels, else
  // LOG_LEVEL_INFO.
  level(k) {
    if (this.levels) return this.levels[k];
    // The pattern runs in the piece that holds the line, or in the line itself when the line
    // crosses into the next piece.
    const p = this.pieceAt(this.starts[k]);
    let source = this.pieces[p];
    let start = this.starts[k] - this.pieceStarts[p];
    let next = this.starts[k + 1] - this.pieceStarts[p];
    if (next - 1 > source.length) {
      source = this.line(k);
      start = 0;
      next = source.length + 1;
    }
    LOG_LEVEL_PATTERN.lastIndex = start;
    const m = LOG_LEVEL_PATTERN.exec(source);
    if (!m || LOG_LEVEL_PATTERN.lastIndex > next) return LOG_LEVEL_INFO;
    return m[1] === 'ERROR' ? LOG_LEVEL_ERROR : m[1] === 'WARN' ? LOG_LEVEL_WARN : LOG_LEVEL_INFO;
  }

  // The levels of all lines, found in slices between which the page stays responsive.
  levelsOfAll() {
    if (this.levels) return Promise.resolve(this.levels);
    if (!this.levelsPending) {
      this.levelsPending = (async () => {
        const levels = new Uint8Array(this.lineCount);
        let sliceStart = performance.now();
        for (let k = 0; k < this.lineCount; k++) {
          levels[k] = this.level(k);
          if ((k & 4095) === 4095 && performance.now() - sliceStart > LOG_WORK_SLICE_MS) {
            await yieldToPage();
            sliceStart = performance.now();
          }
        }
        this.levels = levels;
        return levels;
      })();
    }
    return this.levelsPending;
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
    if (this.longest >= 0) return this.longest;
    let longest = 0;
    for (let k = 0; k < this.lineCount; k++) {
      const length = this.starts[k + 1] - this.starts[k] - 1;
      if (length > longest) longest = length;
    }
    this.longest = longest;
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

// The search matches in line k of the shown text, as character ranges within the line; the
// current match has current set.
function lineMatches(k) {
  const search = logViewer.search;
  if (!search || search.count === 0) return null;
  const logText = search.logText;
  const lineStart = logText.starts[k];
  const lineEnd = logText.starts[k + 1] - 1;
  const offsets = search.offsets;
  let lo = 0;
  let hi = search.count;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid] < lineStart) lo = mid + 1;
    else hi = mid;
  }
  if (lo >= search.count || offsets[lo] >= lineEnd) return null;
  const ranges = [];
  for (let i = lo; i < search.count && offsets[i] < lineEnd && ranges.length < LOG_LINE_MARK_LIMIT; i++) {
    const start = offsets[i] - lineStart;
    ranges.push({ start, end: start + search.query.length, current: i === search.current });
  }
  return ranges;
}

// Fills a line's element with its text, the given ranges set off as search matches. Only text
// nodes are made from the line: nothing in it is read as markup.
function setLineText(element, text, ranges) {
  if (!ranges) {
    element.textContent = text;
    return;
  }
  const parts = [];
  let at = 0;
  for (const range of ranges) {
    if (range.start < at) continue;
    if (range.start > at) parts.push(text.slice(at, range.start));
    const mark = document.createElement('mark');
    mark.className = range.current ? 'log-search-match current' : 'log-search-match';
    mark.textContent = text.slice(range.start, range.end);
    parts.push(mark);
    at = range.end;
  }
  if (at < text.length) parts.push(text.slice(at));
  element.replaceChildren(...parts);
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

// The one-element-per-line rendering of a short file, built once and kept for later openings.
class FullLogView {
  constructor(logText) {
    this.logText = logText;
    // Escaping never touches a line feed, so escaping the whole text once and then splitting
    // gives each line exactly its own escaped form.
    const lines = escapeHtml(logText.text).split('\n');
    const numbers = new Array(lines.length);
    const rows = new Array(lines.length);
    for (let i = 0; i < lines.length; i++) {
      const k = i + 1;
      const cls = 'log-line' + LOG_LEVEL_CLASSES[logText.level(i)];
      numbers[i] = '<div class="' + cls + '">' + k + '</div>';
      rows[i] = '<div id="line-' + k + '" class="' + cls + '">' + lines[i] + '</div>';
    }
    const holder = document.createElement('div');
    holder.innerHTML =
      '<div class="log-viewer"><div class="line-numbers">' + numbers.join('') +
      '</div><div class="log-content">' + rows.join('') + '</div></div>';
    this.root = holder.firstChild;
    this.numberRows = this.root.firstChild.children;
    this.textRows = this.root.lastChild.children;
    this.marked = new Set(); // lines drawn with marks
    this.matchVersion = 0;
    this.wrap = false;
    this.level = LOG_LEVEL_INFO;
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

  shown(k) {
    return this.logText.level(k) >= this.level;
  }

  // Centres line k, or under a level filter the nearest shown line after it (else before it).
  revealLine(k, smooth) {
    this.moved = true;
    if (k < 0 || k >= this.textRows.length) return;
    let at = k;
    while (at < this.textRows.length && !this.shown(at)) at++;
    if (at === this.textRows.length) for (at = k; at >= 0 && !this.shown(at); at--);
    if (at >= 0) scrollIntoDialog(this.textRows[at], smooth, false);
  }

  // Draws the marks of the current search: lines that had marks lose them, lines with matches
  // get them.
  refreshMatches() {
    if (this.matchVersion === logViewer.matchVersion) return;
    this.matchVersion = logViewer.matchVersion;
    const search = logViewer.search;
    const lines = new Set();
    if (search && search.logText === this.logText) {
      for (let i = 0; i < search.count; i++) lines.add(this.logText.lineOf(search.offsets[i]));
    }
    for (const k of this.marked) if (!lines.has(k)) this.textRows[k].textContent = this.logText.line(k);
    for (const k of lines) setLineText(this.textRows[k], this.logText.line(k), lineMatches(k));
    this.marked = lines;
  }

  revealMatch() {
    const mark = this.root.querySelector('mark.log-search-match.current');
    if (mark) scrollIntoDialog(mark, false, true);
  }

  // The first line at least partly in view.
  topLine() {
    const top = modalContent().getBoundingClientRect().top;
    if (this.level !== LOG_LEVEL_INFO) {
      for (let k = 0; k < this.textRows.length; k++) {
        const rect = this.textRows[k].getBoundingClientRect();
        if (rect.height > 0 && rect.bottom > top) return k;
      }
      return 0;
    }
    let lo = 0;
    let hi = this.textRows.length - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.textRows[mid].getBoundingClientRect().bottom <= top) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  // Shows only lines of the level and above; their numbers stay theirs.
  async setLevel(level) {
    this.level = level;
    this.root.classList.toggle('log-filter-warn', level === LOG_LEVEL_WARN);
    this.root.classList.toggle('log-filter-error', level === LOG_LEVEL_ERROR);
    if (this.wrap) this.alignNumbers();
    let shown = 0;
    for (let k = 0; k < this.textRows.length; k++) if (this.shown(k)) shown++;
    return shown;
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
    for (let i = 0; i < count; i++) this.numberRows[i].style.height = heights[i] ? heights[i] + 'px' : '';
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

function logSpacer() {
  const spacer = document.createElement('div');
  spacer.className = 'log-spacer';
  spacer.setAttribute('aria-hidden', 'true');
  return spacer;
}

// A long file: the same two columns as the full rendering, but each holds only a window of
// rows between two spacers that stand for the lines above and below it. Rows are measured as
// they are shown; their heights feed LineHeights, so wrapped lines take their real space.
// Under a level filter the view's rows are the shown lines only (index i of the view is line
// lines[i] of the file); without one, index and line are the same.
class LogWindowView {
  constructor(logText) {
    this.logText = logText;
    this.lines = null;
    this.count = logText.lineCount;
    this.level = LOG_LEVEL_INFO;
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
    this.numberTop.style.width = 'calc(' + String(logText.lineCount).length + 'ch + 1rem)';
    this.textWidth = 'calc(' + logText.longestLine() + 'ch + 1rem)';
    this.rows = []; // rows shown, in order: { number, text, line, version, cls }
    this.spare = [];
    this.first = 0;
    this.heights = null;
    this.padTop = 0;
    this.padBottom = 0;
    this.shift = 0;
    this.physical = -1;
    this.highlight = 0;
    this.wrap = false;
  }

  get attached() {
    return this.root.parentNode === modalContent();
  }

  // The file's line (from 0) at index i of the view, and the index of the first shown line at
  // or after line k (the last index when there is none).
  lineAt(i) {
    return this.lines ? this.lines[i] : i;
  }

  indexOf(k) {
    if (!this.lines) return k;
    let lo = 0;
    let hi = this.count;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.lines[mid] < k) lo = mid + 1;
      else hi = mid;
    }
    return Math.min(lo, this.count - 1);
  }

  // Called with the view in the visible dialog: measures the line height once.
  attach(wrap) {
    if (!this.heights) {
      const probe = document.createElement('div');
      probe.className = 'log-line';
      probe.textContent = '0';
      this.content.append(probe);
      this.base = probe.getBoundingClientRect().height || 18;
      probe.remove();
      const style = getComputedStyle(this.content);
      this.padTop = parseFloat(style.paddingTop) || 0;
      this.padBottom = parseFloat(style.paddingBottom) || 0;
      this.heights = new LineHeights(Math.max(1, this.count), this.base);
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

  // Shows only lines of the level and above (their numbers stay theirs); tells how many.
  async setLevel(level) {
    let lines = null;
    if (level !== LOG_LEVEL_INFO) {
      const levels = await this.logText.levelsOfAll();
      let n = 0;
      for (let k = 0; k < levels.length; k++) if (levels[k] >= level) n++;
      lines = new Uint32Array(n);
      n = 0;
      for (let k = 0; k < levels.length; k++) if (levels[k] >= level) lines[n++] = k;
    }
    this.level = level;
    this.lines = lines;
    this.count = lines ? lines.length : this.logText.lineCount;
    this.root.classList.toggle('log-filter-warn', level === LOG_LEVEL_WARN);
    this.root.classList.toggle('log-filter-error', level === LOG_LEVEL_ERROR);
    if (this.heights) this.heights = new LineHeights(Math.max(1, this.count), this.base);
    for (const row of this.rows) row.line = -1;
    return this.count;
  }

  // Where the scroll bar stands, in the file's own heights. Below the height limit the two are
  // the same; above it the scroll range maps proportionally onto the lines.
  geometry() {
    const scroller = modalContent();
    const view = scroller.clientHeight;
    const total = this.count === 0 ? 0 : this.heights.total;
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
    if (this.count === 0) {
      this.fill(0, -1);
      this.numberTop.style.height = this.textTop.style.height = '0px';
      this.numberBottom.style.height = this.textBottom.style.height = '0px';
      return;
    }
    const heights = this.heights;
    for (let pass = 0; pass < 3; pass++) {
      const g = this.geometry();
      const y = g.virtual - this.padTop;
      const needFirst = heights.lineAt(y);
      const needLast = heights.lineAt(y + g.view);
      const covered =
        this.rows.length > 0 && needFirst >= this.first && needLast < this.first + this.rows.length;
      if (covered && !force) {
        if (Math.abs(g.shift - this.shift) < 0.5 && g.physical === this.physical) {
          this.repaint();
          return;
        }
        // A scaled range moves the rows against the scroll position: when they can stay, only
        // the spacers change.
        if (this.placeSpacers(this.first, this.first + this.rows.length - 1, g.shift)) {
          this.repaint();
          return;
        }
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
    const count = Math.max(0, last - first + 1);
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
        version: -1,
        cls: null,
      };
      row.line = -1;
      this.numbers.insertBefore(row.number, this.numberBottom);
      this.content.insertBefore(row.text, this.textBottom);
      this.rows.push(row);
    }
    this.first = first;
    for (let i = 0; i < count; i++) this.paint(this.rows[i], first + i);
  }

  paint(row, i) {
    const k = this.lineAt(i);
    const version = logViewer.matchVersion;
    if (row.line !== k || row.version !== version) {
      if (row.line !== k) {
        row.number.textContent = k + 1;
        row.number.style.height = '';
        row.text.id = 'line-' + (k + 1);
      }
      setLineText(row.text, this.logText.line(k), lineMatches(k));
      row.line = k;
      row.version = version;
    }
    const cls =
      'log-line' + LOG_LEVEL_CLASSES[this.logText.level(k)] + (k + 1 === this.highlight ? ' highlighted' : '');
    if (row.cls !== cls) {
      row.number.className = row.text.className = cls;
      row.cls = cls;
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
      if (this.heights.set(this.first + i, height)) changed = true;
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

  // Centres line k (or under a filter the nearest shown line after it) in the view; the rows
  // near it are measured on the way, so a second pass corrects for their real heights.
  revealLine(k) {
    if (k < 0 || k >= this.logText.lineCount || this.count === 0) return;
    const i = this.indexOf(k);
    for (let pass = 0; pass < 2; pass++) {
      const g = this.geometry();
      const heights = this.heights;
      this.scrollToVirtual(this.padTop + heights.top(i) + (heights.get(i) - g.view) / 2);
      this.render(true);
    }
  }

  refreshMatches() {
    this.repaint();
    this.measure();
  }

  revealMatch() {
    const mark = this.content.querySelector('mark.log-search-match.current');
    if (!mark) return;
    const scroller = modalContent();
    const box = scroller.getBoundingClientRect();
    const rect = mark.getBoundingClientRect();
    if (rect.left < box.left || rect.right > box.left + scroller.clientWidth) {
      scroller.scrollLeft += rect.left - box.left - scroller.clientWidth / 3;
    }
  }

  topLine() {
    if (!this.heights || this.count === 0) return 0;
    return this.lineAt(this.heights.lineAt(this.geometry().virtual - this.padTop));
  }

  setWrap(wrap) {
    if (wrap === this.wrap) return;
    const anchor = this.indexOf(this.topLine());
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
    if (widthChanged && this.wrap && this.count > 0) {
      const anchor = this.indexOf(this.topLine());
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
    const logText = this.logText;
    const length = logText.length;
    const pattern = new RegExp(
      this.query.replace(/[\\^$.*+?()[\]{}|/-]/g, '\\$&'),
      this.matchCase ? 'g' : 'gi',
    );
    let at = 0;
    let sliceStart = performance.now();
    while (at < length && !this.cancelled) {
      // Slices end at a line end, and no match crosses one: the query holds no line feed.
      const end = Math.min(length, logText.starts[logText.lineOf(Math.min(length, at + LOG_SEARCH_SLICE)) + 1] - 1);
      const slice = logText.slice(at, end);
      pattern.lastIndex = 0;
      for (let m = pattern.exec(slice); m; m = pattern.exec(slice)) {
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
      if (performance.now() - sliceStart > LOG_WORK_SLICE_MS) {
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

// ---------------------------------------------------------------------------------------------
// The dialog's controls.

function viewerControl(id) {
  return document.getElementById(id);
}

function setViewerStatus(text) {
  const status = viewerControl('log-status');
  if (status) status.textContent = text;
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

function refreshMatches() {
  logViewer.matchVersion++;
  if (logViewer.view) logViewer.view.refreshMatches();
}

function cancelSearch() {
  clearTimeout(logViewer.searchTimer);
  logViewer.searchTimer = 0;
  if (logViewer.search) logViewer.search.cancelled = true;
  const had = logViewer.search !== null;
  logViewer.search = null;
  if (had) refreshMatches();
  updateSearchCount();
}

function selectMatch(index) {
  const search = logViewer.search;
  const view = logViewer.view;
  if (!search || !view || index < 0 || index >= search.count) return;
  search.current = index;
  const match = search.matchAt(index);
  refreshMatches();
  view.revealLine(match.line, false);
  view.revealMatch();
  updateSearchCount();
}

// Starts a search of the shown text for the query in the search field; the first match at or
// after the top of the view becomes the current one. Every match is marked.
function startSearch() {
  cancelSearch();
  const query = viewerControl('log-search').value;
  const view = logViewer.view;
  if (!query || !view || !logViewer.text) return;
  const search = new LogSearch(logViewer.text, query, viewerControl('log-search-case').checked);
  logViewer.search = search;
  const fromOffset = logViewer.text.starts[view.topLine()];
  let checked = 0;
  let marked = 0;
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
    if (search.count !== marked) {
      marked = search.count;
      refreshMatches();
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

// Makes a line the highlighted one and centres it, as an opening at that line would.
function moveToLine(lineNum) {
  const view = logViewer.view;
  if (!view || !logViewer.text) return;
  logViewer.line = lineNum;
  document.getElementById('modal-title').textContent = logViewer.filename + ' (line ' + lineNum + ')';
  view.setHighlight(lineNum);
  view.revealLine(lineNum - 1, false);
  updatePermalink();
}

// Go to line: the typed number, kept within the file.
function goToLine(value) {
  const number = Number.parseInt(value, 10);
  if (!logViewer.view || !logViewer.text || !Number.isFinite(number)) return;
  moveToLine(Math.min(Math.max(number, 1), logViewer.text.lineCount));
}

// The next or previous error line after or before the highlighted line (without one, from the
// top of the view).
async function jumpToError(backwards) {
  const view = logViewer.view;
  const logText = logViewer.text;
  if (!view || !logText) return;
  const levels = await logText.levelsOfAll();
  if (view !== logViewer.view) return;
  const from = logViewer.line > 0 ? logViewer.line - 1 : view.topLine() - (backwards ? 0 : 1);
  let found = -1;
  if (backwards) {
    for (let k = Math.min(from, levels.length) - 1; k >= 0; k--) {
      if (levels[k] === LOG_LEVEL_ERROR) {
        found = k;
        break;
      }
    }
  } else {
    for (let k = Math.max(from + 1, 0); k < levels.length; k++) {
      if (levels[k] === LOG_LEVEL_ERROR) {
        found = k;
        break;
      }
    }
  }
  if (found < 0) {
    setViewerStatus(backwards ? 'No error above this line' : 'No error below this line');
    return;
  }
  setViewerStatus('');
  moveToLine(found + 1);
}

const LOG_LEVEL_NAMES = ['', 'warning or error', 'error'];

// Shows only lines of a level and above; the highlighted line (or the top line) stays in view
// as far as it is shown.
async function applyLevel(level) {
  const view = logViewer.view;
  logViewer.level = level;
  const select = viewerControl('log-level');
  if (select) select.value = String(level);
  if (!view) return;
  const anchor = logViewer.line > 0 ? logViewer.line - 1 : view.topLine();
  if (level !== LOG_LEVEL_INFO) setViewerStatus('Finding ' + LOG_LEVEL_NAMES[level] + ' lines\u2026');
  const shown = await view.setLevel(level);
  if (view !== logViewer.view || logViewer.level !== level) return;
  if (view instanceof LogWindowView) {
    view.physical = -1;
    view.render(true);
  }
  view.revealLine(anchor, false);
  setViewerStatus(
    level === LOG_LEVEL_INFO
      ? ''
      : shown === 0
        ? 'No ' + LOG_LEVEL_NAMES[level] + ' lines in this file'
        : shown.toLocaleString('en-US') + ' ' + LOG_LEVEL_NAMES[level] + ' lines',
  );
}

// An address that opens the viewer at a line when the page is loaded with it.
function lineAddress(filename, lineNum) {
  return '#log=' + encodeURIComponent(filename) + '&line=' + lineNum;
}

function updatePermalink() {
  const link = viewerControl('log-permalink');
  const copy = viewerControl('log-copy-link');
  if (!link) return;
  const usable = logViewer.line > 0 && hasLogEntry(logViewer.filename);
  if (usable) {
    link.href = lineAddress(logViewer.filename, logViewer.line);
    link.textContent = 'Link to line ' + logViewer.line;
  } else {
    link.removeAttribute('href');
    link.textContent = 'Link to line';
  }
  link.setAttribute('aria-disabled', usable ? 'false' : 'true');
  copy.disabled = !usable;
}

async function copyLineLink() {
  const link = viewerControl('log-permalink');
  if (!link.hasAttribute('href')) return;
  const address = link.href;
  let copied = false;
  try {
    await navigator.clipboard.writeText(address);
    copied = true;
  } catch {
    // No clipboard access (an older browser, or a page the browser does not trust with it):
    // copy through a selected text field.
    const button = viewerControl('log-copy-link');
    const field = document.createElement('textarea');
    field.value = address;
    field.setAttribute('readonly', '');
    field.className = 'log-copy-field';
    button.after(field);
    field.select();
    try {
      copied = document.execCommand('copy');
    } catch {
      copied = false;
    }
    field.remove();
    button.focus({ preventScroll: true });
  }
  setViewerStatus(copied ? 'Link copied' : 'Copy this link: ' + address);
}

// The file and line of an address made by lineAddress, or null. Anything else in the address is
// ignored: it is never run, followed or put into the page as markup.
function logAddress(hash) {
  if (typeof hash !== 'string' || hash.length < 2 || hash.length > 4096 || hash[0] !== '#') return null;
  let params;
  try {
    params = new URLSearchParams(hash.slice(1));
  } catch {
    return null;
  }
  const name = params.get('log');
  const line = params.get('line');
  if (!name || name.length > 1024 || line === null || !/^[1-9][0-9]{0,8}$/.test(line)) return null;
  return { name, line: Number(line) };
}

// Opens the viewer at the line the page's address names, when it names an embedded file.
async function openFromAddress() {
  const target = logAddress(window.location.hash);
  if (!target) return;
  const open = document.getElementById('log-modal').classList.contains('active');
  if (open && logViewer.filename === target.name && logViewer.line === target.line) return;
  if (!(await whenLogEntry(target.name, true))) return;
  const now = logAddress(window.location.hash);
  if (!now || now.name !== target.name || now.line !== target.line) return;
  openLogViewer(target.name, target.line);
}

function showDialog() {
  document.getElementById('log-modal').classList.add('active');
  document.documentElement.classList.add('log-viewer-open');
  const modal = document.querySelector('#log-modal .modal');
  if (!modal.contains(document.activeElement)) modalContent().focus({ preventScroll: true });
}

function showPlaceholder() {
  logViewer.view = null;
  logViewer.text = null;
  logViewer.line = 0;
  updatePermalink();
  modalContent().innerHTML =
    '<div style="padding: 2rem; text-align: center; color: var(--text-secondary);">' +
    '<div>Decompressing\u2026</div></div>';
  showDialog();
}

// Shows a text in the dialog at a line: a short file through its kept full view, a longer one
// through its kept window view. Every opening shows all lines again.
function showLogText(filename, text, lineNum, request) {
  const content = modalContent();
  const logText = logTextFor(filename, text);
  const kept = logFiles.get(filename) === text;
  const valid = lineNum >= 1 && lineNum <= logText.lineCount;
  logViewer.filename = filename;
  logViewer.text = logText;
  logViewer.line = valid ? lineNum : 0;
  logViewer.level = LOG_LEVEL_INFO;
  viewerControl('log-level').value = String(LOG_LEVEL_INFO);
  setViewerStatus('');
  logViewer.matchVersion++;

  if (logText.lineCount > LOG_FULL_RENDER_MAX_LINES) {
    let view = logWindowViews.get(filename);
    if (!view || view.logText !== logText) {
      view = new LogWindowView(logText);
      if (kept) logWindowViews.set(filename, view);
    }
    if (view.level !== LOG_LEVEL_INFO) view.setLevel(LOG_LEVEL_INFO);
    view.highlight = lineNum;
    content.replaceChildren(view.root);
    logViewer.view = view;
    showDialog();
    view.attach(logViewer.wrap);
    if (valid) view.revealLine(lineNum - 1);
    updatePermalink();
    return;
  }

  let view = kept ? logFullViews.get(filename) : null;
  if (!view || view.logText !== logText) {
    view = new FullLogView(logText);
    if (kept) logFullViews.set(filename, view);
  }
  if (view.level !== LOG_LEVEL_INFO) view.setLevel(LOG_LEVEL_INFO);
  view.moved = false;
  view.setHighlight(lineNum);
  view.refreshMatches();
  content.replaceChildren(view.root);
  logViewer.view = view;
  showDialog();
  if (view.wrap !== logViewer.wrap) view.setWrap(logViewer.wrap);
  else if (view.wrap) view.alignNumbers();
  const target = valid ? view.textRows[lineNum - 1] : null;
  if (target) scrollIntoDialog(target, false, false);
  updatePermalink();

  setTimeout(() => {
    if (request !== logViewerRequest || logViewer.view !== view || !view.attached || view.moved) {
      return;
    }
    const line = document.getElementById('line-' + lineNum);
    if (line && content.contains(line)) scrollIntoDialog(line, true, false);
  }, 100);
}

// The page's set-up, done once the dialog's markup is there (see watchPageLoad); openings that
// come earlier wait for it.
let logViewerSetUp = false;
let logViewerSetUpDone = null;
const logViewerSetUpWaiting = new Promise((resolve) => (logViewerSetUpDone = resolve));

function openLogViewer(filename, lineNum) {
  return logViewerOpen(filename, lineNum);
}

async function logViewerOpen(filename, lineNum) {
  const request = ++logViewerRequest;
  if (!logViewerSetUp) {
    await logViewerSetUpWaiting;
    if (request !== logViewerRequest) return;
  }
  const modal = document.getElementById('log-modal');
  if (!modal.classList.contains('active')) logViewer.opener = document.activeElement;
  document.getElementById('modal-title').textContent = filename + ' (line ' + lineNum + ')';
  cancelSearch();

  let text = logFiles.get(filename);
  if (!text && logEntryAnswer(filename, false) === null) {
    // The page is still loading and this file's entry has not arrived: the placeholder shows
    // until it has.
    showPlaceholder();
    await whenLogEntry(filename, false);
    if (request !== logViewerRequest) return;
    text = logFiles.get(filename);
  }
  const pieces = text ? null : compressedPieces(filename);
  if (pieces) {
    if (!modal.classList.contains('active') || logViewer.view) {
      showPlaceholder();
      // Let the placeholder be painted before the work starts.
      await nextPaint();
      if (request !== logViewerRequest) return;
    }
    try {
      text = await decompressLogFile(filename, pieces);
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
  logViewerClose();
}

function logViewerClose() {
  const modal = document.getElementById('log-modal');
  if (!modal) return;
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
  } else if (modal.contains(document.activeElement) || document.activeElement === document.body) {
    // Nothing to go back to: the keyboard goes on from the start of the report, not from the
    // hidden dialog at the end of the page.
    const main = document.querySelector('.container');
    if (main) {
      if (!main.hasAttribute('tabindex')) main.tabIndex = -1;
      main.focus({ preventScroll: true });
    }
  }
}

// Only a click on the dark area itself closes the dialog, not one inside it.
function closeModalOnOverlay(event) {
  logViewerCloseOnOverlay(event);
}

function logViewerCloseOnOverlay(event) {
  if (event.target === document.getElementById('log-modal')) logViewerClose();
}

// Escape in the search field clears a search first; otherwise it closes the dialog.
function handleEscape(event) {
  const field = viewerControl('log-search');
  const open = document.getElementById('log-modal')?.classList.contains('active');
  if (open && field && event.target === field && field.value) {
    event.preventDefault();
    field.value = '';
    cancelSearch();
    return;
  }
  logViewerClose();
}

// Keys while the dialog is open: Ctrl+F or "/" to search, Ctrl+G to go to a line, E and
// Shift+E for the next and previous error, and Tab kept inside the dialog. While it is closed:
// Enter or Space on a focused source link opens it.
function handleViewerKey(event) {
  const target = event.target;
  const modalElement = document.getElementById('log-modal');
  const open = modalElement && modalElement.classList.contains('active');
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
  const typing = (target.tagName === 'INPUT' && target.type === 'text') || target.tagName === 'SELECT';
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
  if (key === 'e' && !command && !event.altKey && !typing) {
    event.preventDefault();
    jumpToError(event.shiftKey);
    return;
  }
  if (key === 'Tab') {
    const modal = document.querySelector('#log-modal .modal');
    const focusable = [...modal.querySelectorAll('button, input, select, a[href], [tabindex]')].filter(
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

if (typeof document !== 'undefined') {
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') handleEscape(event);
    else handleViewerKey(event);
  });
}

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

// The dialog's controls: search with its count and options, go to line, wrap; below them the
// level filter, error steps and the link to the current line.
function buildViewerToolbar() {
  const make = (tag, props) => Object.assign(document.createElement(tag), props);
  const tool = (text, title, label, action) => {
    const button = make('button', { type: 'button', className: 'log-tool', textContent: text, title });
    button.setAttribute('aria-label', label);
    button.addEventListener('click', action);
    return button;
  };
  const search = make('input', {
    type: 'text',
    id: 'log-search',
    className: 'log-search',
    placeholder: 'Search (Ctrl+F)',
    spellcheck: false,
    autocomplete: 'off',
  });
  search.setAttribute('aria-label', 'Search in the log');
  const previous = tool('\u2191', 'Previous match (Shift+Enter)', 'Previous match', () => stepSearch(true));
  const next = tool('\u2193', 'Next match (Enter)', 'Next match', () => stepSearch(false));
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

  const level = make('select', { id: 'log-level', className: 'log-level' });
  for (const [value, text] of [
    [LOG_LEVEL_INFO, 'All lines'],
    [LOG_LEVEL_WARN, 'Warnings and errors'],
    [LOG_LEVEL_ERROR, 'Errors only'],
  ]) {
    level.append(make('option', { value: String(value), textContent: text }));
  }
  const levelLabel = make('label', { className: 'log-option' });
  levelLabel.append('Show ', level);
  const previousError = tool('\u2191 Error', 'Previous error line (Shift+E)', 'Previous error line', () =>
    jumpToError(true),
  );
  const nextError = tool('Error \u2193', 'Next error line (E)', 'Next error line', () => jumpToError(false));
  const permalink = make('a', { id: 'log-permalink', className: 'log-permalink', textContent: 'Link to line' });
  permalink.title = 'Address that opens this line; open it in a new tab or copy it';
  const copy = tool('Copy link', 'Copy the address of this line', 'Copy link to this line', copyLineLink);
  copy.id = 'log-copy-link';
  const status = make('span', { id: 'log-status', className: 'log-status' });
  status.setAttribute('aria-live', 'polite');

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
  level.addEventListener('change', () => applyLevel(Number(level.value)));

  const toolbar = make('div', { className: 'log-toolbar' });
  toolbar.append(search, previous, next, label(matchCase, 'Match case'), count, goToLabel,
    label(wrap, 'Wrap lines'));
  const second = make('div', { className: 'log-toolbar log-toolbar-second' });
  second.append(levelLabel, previousError, nextError, permalink, copy, status);
  document.querySelector('#log-modal .modal-header').after(toolbar, second);
  updatePermalink();
}

function setWrap(wrap) {
  logViewer.wrap = wrap;
  viewerControl('log-wrap').checked = wrap;
  if (logViewer.view) logViewer.view.setWrap(wrap);
}

// ---------------------------------------------------------------------------------------------
// The page around the viewer: the section bar, landmarks and names, printing.

// The sections the bar links to, by the start of their heading's text, with a short name.
const REPORT_SECTIONS = [
  ['System Overview', 'Overview'],
  ['Power Supplies', 'Power'],
  ['Center Board Statistics', 'Center board'],
  ['Connected Devices', 'Devices'],
  ['Channel Status', 'Channels'],
  ['Switch Matrix', 'Matrix'],
  ['Restart Events', 'Restarts'],
  ['Unexpected Reboot Statistics', 'Reboot stats'],
  ['Event Timeline', 'Timeline'],
  ['Findings', 'Findings'],
  ['BCPU Health', 'BCPU health'],
  ['EDID Activity', 'EDID'],
  ['Error Summary', 'Errors'],
  ['Recommended Actions', 'Actions'],
];
const REPORT_SEVERITIES = ['critical', 'high', 'moderate', 'low', 'info'];

function headingTitle(heading) {
  const first = heading.firstChild;
  return first && first.nodeType === Node.TEXT_NODE ? first.nodeValue.trim() : heading.textContent.trim();
}

// What a section's entry in the bar counts: [text, class] pairs.
function sectionCounts(title, heading, container) {
  if (title === 'Findings') {
    const counts = [];
    for (const severity of REPORT_SEVERITIES) {
      const n = container.querySelectorAll('.finding.' + severity).length;
      if (n > 0) counts.push([n + ' ' + severity, 'report-nav-count sev-' + severity]);
    }
    return counts;
  }
  if (title === 'Restart Events') {
    const card = heading.nextElementSibling;
    const rows = card ? card.querySelectorAll('tbody tr') : [];
    const unexpected = card ? card.querySelectorAll('tbody tr.problem-row').length : 0;
    const counts = [[String(Math.max(0, rows.length - 1)), 'report-nav-count']];
    if (unexpected > 0) counts.push([unexpected + ' unexpected', 'report-nav-count sev-critical']);
    return counts;
  }
  if (title === 'Event Timeline') {
    const n = container.querySelectorAll('.timeline-event').length;
    return [[n.toLocaleString('en-US'), 'report-nav-count']];
  }
  if (title === 'Recommended Actions') {
    return [[String(container.querySelectorAll('.action-list .action-number').length), 'report-nav-count']];
  }
  return [];
}

// Scrolls to a heading, below the bar.
function jumpToHeading(heading) {
  heading.scrollIntoView({ block: 'start' });
}

// A bar under the status banner with a link to each section and its counts; it stays at the
// top of the window while the page scrolls, with a way back to the top. The headings are found
// as they are: nothing of them changes.
function buildReportNav(container) {
  const banner = container.querySelector('.status-banner');
  if (!banner || container.querySelector('.report-nav')) return;
  const headings = [...container.querySelectorAll('h2')];
  const nav = document.createElement('nav');
  nav.className = 'report-nav';
  nav.setAttribute('aria-label', 'Report sections');
  nav.setAttribute('data-addition', '');
  const list = document.createElement('ul');
  for (const [title, short] of REPORT_SECTIONS) {
    const heading = headings.find((h) => headingTitle(h).startsWith(title));
    if (!heading) continue;
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'report-nav-link';
    button.dataset.section = title;
    const name = document.createElement('span');
    name.className = 'report-nav-name';
    name.textContent = short;
    button.append(name);
    // Blanks between the parts, so that the button's name reads as words.
    for (const [text, cls] of sectionCounts(title, heading, container)) {
      const count = document.createElement('span');
      count.className = cls;
      count.textContent = text;
      button.append(' ', count);
    }
    button.title = title;
    button.addEventListener('click', () => jumpToHeading(heading));
    item.append(button);
    list.append(item);
  }
  const top = document.createElement('button');
  top.type = 'button';
  top.className = 'report-nav-top';
  top.textContent = '\u2191 Top';
  top.setAttribute('aria-label', 'Back to the top of the report');
  top.addEventListener('click', () => window.scrollTo({ top: 0 }));
  nav.append(list, top);
  banner.after(nav);
  const height = () =>
    document.documentElement.style.setProperty('--report-nav-height', nav.getBoundingClientRect().height + 'px');
  height();
  new ResizeObserver(height).observe(nav);
}

// Landmarks and names that assistive technology needs: the report is the page's main content;
// the log viewer is a modal dialog named by its title, and its close button is named.
function addLandmarksAndNames(container) {
  if (!container.hasAttribute('role')) container.setAttribute('role', 'main');
  const modal = document.querySelector('#log-modal .modal');
  modal.setAttribute('role', 'dialog');
  modal.setAttribute('aria-modal', 'true');
  modal.setAttribute('aria-labelledby', 'modal-title');
  const close = document.querySelector('#log-modal .modal-close');
  close.setAttribute('aria-label', 'Close the log viewer');
  close.title = 'Close (Escape)';
  // A switch matrix wider than its card scrolls: it takes the focus so that keys scroll it.
  for (const wrap of container.querySelectorAll('.switch-matrix-wrap')) {
    wrap.setAttribute('role', 'region');
    wrap.setAttribute('aria-label', 'Switch matrix');
    wrap.tabIndex = 0;
  }
}

// Printing shows every timeline group open; the groups are closed again afterwards.
function preparePrinting() {
  let opened = [];
  window.addEventListener('beforeprint', () => {
    opened = [...document.querySelectorAll('details.timeline-session:not([open])')];
    for (const details of opened) details.open = true;
  });
  window.addEventListener('afterprint', () => {
    for (const details of opened) details.open = false;
    opened = [];
  });
}

function setUpLogViewer() {
  logViewerSetUp = true;
  const container = document.querySelector('.container');
  if (container) {
    addLandmarksAndNames(container);
    buildReportNav(container);
  }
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
  preparePrinting();
  window.addEventListener('hashchange', openFromAddress);
  logViewerSetUpDone();
  openFromAddress();
}

// While the page loads: sets the page up as soon as the dialog's markup is there (the report's
// content comes before it), and holds the map's script back when it is found unfinished.
function watchPageLoad() {
  let mapScriptSeen = false;
  const check = () => {
    if (!logViewerSetUp && document.getElementById('modal-content')) setUpLogViewer();
    const modal = document.getElementById('log-modal');
    const next = modal && modal.nextElementSibling;
    if (next && next.tagName === 'SCRIPT') {
      mapScriptSeen = true;
      holdLogData(next);
    }
  };
  const finish = () => {
    check();
    finishHeldLogData();
    // A page without a map (or whose map failed to run) has nothing more to wait for.
    logViewerDataArrived();
  };
  if (document.readyState !== 'loading') {
    finish();
    return;
  }
  const observer = new MutationObserver(() => {
    check();
    if (logViewerSetUp && mapScriptSeen) observer.disconnect();
  });
  observer.observe(document, { childList: true, subtree: true });
  document.addEventListener('DOMContentLoaded', () => {
    observer.disconnect();
    finish();
  });
}

if (typeof document === 'undefined') {
  // Loaded by Node without a page (the fuzz smoke): only the address functions are wanted.
  if (typeof module === 'object' && module && module.exports) module.exports = { logAddress, lineAddress };
} else {
  watchPageLoad();
  // The page keeps only the scripts it was written with after its head: this one has done its
  // part by defining the viewer.
  if (document.currentScript && document.currentScript.hasAttribute('data-addition')) {
    document.currentScript.remove();
  }
}
