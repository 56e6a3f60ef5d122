// Fuzz loop for the two parsers of outside input that run in the pages rather than in the
// program: the report's address parser (logAddress in src/report/assets/viewer.js, which reads
// `#log=NAME&line=N` from the page's address) and the fleet summary's CSV cells (csvText,
// csvNumber and csvLines in src/fleet/assets/summary.js). Both files are loaded as they are
// embedded in the pages; without a document they only hand out those functions.
//
//   node tests/fuzz/page_scripts_fuzz.mjs [seconds] [artifact folder]     (default 10 s)
//
// Random and mutated inputs, each checked against:
// - logAddress never throws; it answers null or a name of 1 to 1,024 characters and a whole line
//   number from 1 to 999,999,999 (the page then opens only a name its map holds as its own); every
//   address lineAddress makes reads back to the same name and line, and any other name is never
//   answered for it.
// - csvLines of csvText cells parses back (RFC 4180) to exactly the cells, each text a
//   spreadsheet would run as a formula prefixed with an apostrophe; csvNumber passes only plain
//   numbers.
// A failing input is written as JSON into the artifact folder and the loop exits with status 1.
import { createRequire } from 'node:module';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(import.meta.url);
const { logAddress, lineAddress } = require(join(root, 'src/report/assets/viewer.js'));
const { csvText, csvNumber, csvLines } = require(join(root, 'src/fleet/assets/summary.js'));

const seconds = Number(process.argv[2] ?? 10);
const artifacts = process.argv[3] ?? join(root, 'build-fuzz/artifacts');
let seed = Number(process.env.FUZZ_SEED ?? Date.now() % 2147483647) || 1;
const firstSeed = seed;

// A small, seedable generator (Park-Miller) so a run can be repeated with FUZZ_SEED.
function random() {
  seed = (seed * 48271) % 2147483647;
  return (seed - 1) / 2147483646;
}
const below = (n) => Math.floor(random() * n);
const pick = (list) => list[below(list.length)];

// Pieces hostile addresses and cells are made of.
const PIECES = [
  '#', '&', '=', '%', '%2', '%ZZ', '%00', '%25', '%26', '%3D', '%23', '%E2%80%A8', '%C0%AF', '%FF',
  '%D8%00', '+', ' ', 'log', 'line', 'log=', 'line=', '&line=', '&log=', '1', '0', '-1', '01',
  '999999999', '1000000000', '1e3', '0x10', '9'.repeat(40), 'NaN', 'Infinity', 'javascript:alert(1)',
  '<img src=x onerror=alert(1)>', '</script>', '"><svg onload=alert(1)>', '../../etc/passwd',
  '__proto__', 'constructor', 'toString', '\u2028', '\u2029', '\0', '\n', '\r', '\t', '"', "'",
  '\\', 'a.log', 'levels.log', '\uD800', '\uDFFF', '\u{1F600}', '=', '@', '-', '=cmd|', ',', '""',
];
const KNOWN = ['a.log', 'levels.log', "it's & co #1+2.log", 'sub/dir.log', '<img src=x onerror=alert(1)>.log',
  'javascript:alert(1)', '__proto__', '\u2028 line.log', '100%.log', 'a=b&c.log'];

function randomChar() {
  const kind = below(10);
  if (kind < 5) return String.fromCharCode(32 + below(95));
  if (kind < 7) return String.fromCharCode(below(32));
  if (kind < 9) return String.fromCodePoint(0x80 + below(0x2000));
  return String.fromCodePoint(pick([0xd800 + below(0x800), 0x10000 + below(0x1000), 0xfffe, 0xffff]));
}

function randomText(maxPieces) {
  let s = '';
  const n = below(maxPieces + 1);
  for (let i = 0; i < n; i++) s += random() < 0.5 ? pick(PIECES) : randomChar();
  return s;
}

// Well-formed text (no lone surrogates): names as the page holds them.
function wellFormedText(max) {
  let s = '';
  const n = 1 + below(max);
  for (let i = 0; i < n; i++) {
    const c = random() < 0.3 ? pick(PIECES) : randomChar();
    s += c;
  }
  return s.toWellFormed();
}

function mutate(s) {
  const chars = [...s];
  const edits = 1 + below(4);
  for (let e = 0; e < edits; e++) {
    const at = below(chars.length + 1);
    switch (below(4)) {
      case 0: chars.splice(at, 0, pick(PIECES)); break;
      case 1: chars.splice(at, 1 + below(3)); break;
      case 2: chars.splice(at, 0, randomChar()); break;
      default: chars.splice(at, 0, ...chars.slice(below(chars.length + 1)).slice(0, 8)); break;
    }
  }
  return chars.join('');
}

function fail(kind, input, message) {
  mkdirSync(artifacts, { recursive: true });
  const file = join(artifacts, `page_scripts-${kind}-${Date.now()}.json`);
  writeFileSync(file, JSON.stringify({ kind, seed: firstSeed, input, message }, null, 1));
  console.error(`page_scripts: ${kind}: ${message}\n  input written to ${file} (seed ${firstSeed})`);
  process.exit(1);
}

// ---- the address parser -------------------------------------------------------------------

const addressSeeds = [
  '#log=a.log&line=1', '#log=levels.log&line=17', '#log=%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E.log&line=1',
  '#log=../../etc/passwd&line=1', '#log=a.log&line=javascript:alert(1)', '#log=a.log&line=99999999999999999999',
  '#log=a.log&log=levels.log&line=2&line=3', '#log=%E0%A4%A&line=1', '#log=a.log&line=1#log=x', '#',
  '#line=5', '#log=__proto__&line=1', '#log=a.log&line=0', '#log=a.log&line=1e3', '#log=a.log&line= 1',
];

function checkAddress(hash) {
  let answer;
  try {
    answer = logAddress(hash);
  } catch (error) {
    fail('address', hash, `threw ${error}`);
  }
  if (answer !== null) {
    if (typeof answer !== 'object' || Object.keys(answer).join() !== 'name,line') fail('address', hash, 'odd answer');
    if (typeof answer.name !== 'string' || answer.name.length < 1 || answer.name.length > 1024) {
      fail('address', hash, `name ${JSON.stringify(answer.name)}`);
    }
    if (!Number.isInteger(answer.line) || answer.line < 1 || answer.line > 999999999) {
      fail('address', hash, `line ${answer.line}`);
    }
  }
}

function checkAddressRoundTrip(name, line) {
  let hash;
  try {
    hash = lineAddress(name, line);
  } catch (error) {
    fail('address-round-trip', { name, line }, `lineAddress threw ${error}`);
  }
  const back = logAddress(hash);
  if (!back || back.name !== name || back.line !== line) {
    fail('address-round-trip', { name, line, hash }, `read back as ${JSON.stringify(back)}`);
  }
  if (/[^\x21-\x7e]/.test(hash) || /[<>"`\\]/.test(hash)) fail('address-round-trip', { name, line, hash }, 'unsafe address');
}

// ---- the CSV writer -----------------------------------------------------------------------

const NUMBER = /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/;

// RFC 4180 reading: every line ends in CR LF, quoted cells double their quotes.
function parseCsv(text) {
  const rows = [];
  let row = [];
  let i = 0;
  while (i < text.length) {
    let cell = '';
    if (text[i] === '"') {
      i++;
      for (;;) {
        if (i >= text.length) throw new Error('unclosed quote');
        if (text[i] === '"') {
          if (text[i + 1] === '"') { cell += '"'; i += 2; continue; }
          i++;
          break;
        }
        cell += text[i++];
      }
    } else {
      while (i < text.length && text[i] !== ',' && text[i] !== '\r' && text[i] !== '\n') {
        if (text[i] === '"') throw new Error(`bare quote at ${i}`);
        cell += text[i++];
      }
    }
    row.push(cell);
    if (text[i] === ',') { i++; continue; }
    if (text.startsWith('\r\n', i)) { rows.push(row); row = []; i += 2; continue; }
    throw new Error(`unexpected ${JSON.stringify(text[i])} at ${i}`);
  }
  if (row.length) throw new Error('last line without CR LF');
  return rows;
}

const cellSeeds = ['', 'plain', '=1+1', '=HYPERLINK("http://x","y")', '+1 555 0100', '-5', '-', '@SUM(A1)',
  '\t=1', '\r=1', 'a,b', 'two\nlines', 'q"uote', '"', '""', "'=x", ' =1', '1e5', '+.5', '-0.', '=', '\u2028',
  '<img src=x onerror=alert(1)>', '</script>'];

function expectedCell(s) {
  return /^[=+\-@\t\r]/.test(s) && !NUMBER.test(s) ? "'" + s : s;
}

function checkCsv(rows) {
  let text;
  let parsed;
  try {
    text = csvLines(rows.map((cells) => cells.map(csvText)));
    parsed = parseCsv(text);
  } catch (error) {
    fail('csv', rows, `${error}`);
  }
  if (parsed.length !== rows.length) fail('csv', rows, `${parsed.length} rows read back`);
  rows.forEach((cells, r) => {
    if (parsed[r].length !== cells.length) fail('csv', rows, `row ${r}: ${parsed[r].length} cells read back`);
    cells.forEach((cell, c) => {
      const got = parsed[r][c];
      if (got !== expectedCell(cell)) fail('csv', rows, `cell ${r},${c} read back as ${JSON.stringify(got)}`);
      if (/^[=+\-@\t\r]/.test(got) && !NUMBER.test(got)) fail('csv', rows, `cell ${r},${c} would run as a formula`);
    });
  });
}

function checkNumber(value) {
  const out = csvNumber(value);
  if (out !== '' && (out !== value || !NUMBER.test(out))) fail('csv-number', value, `gave ${JSON.stringify(out)}`);
  if (out === '' && typeof value === 'string' && NUMBER.test(value)) fail('csv-number', value, 'a plain number dropped');
}

// ---- the loop -----------------------------------------------------------------------------

const end = Date.now() + seconds * 1000;
let runs = 0;
for (const hash of addressSeeds) checkAddress(hash);
for (const name of KNOWN) checkAddressRoundTrip(name, 1 + below(999999999));
checkCsv([cellSeeds]);
while (Date.now() < end) {
  for (let k = 0; k < 200; k++) {
    runs++;
    switch (runs % 4) {
      case 0: {
        const base = random() < 0.5 ? pick(addressSeeds) : '#' + randomText(8);
        checkAddress(random() < 0.7 ? mutate(base) : base);
        break;
      }
      case 1: {
        const name = random() < 0.5 ? pick(KNOWN) : wellFormedText(12);
        checkAddressRoundTrip(name, 1 + below(999999999));
        // Another name's address never answers this one.
        const other = pick(KNOWN);
        const back = logAddress(lineAddress(other, 1));
        if (other !== name && back && back.name === name) fail('address', { name, other }, 'another name answered');
        break;
      }
      case 2: {
        const rows = Array.from({ length: 1 + below(3) }, () =>
          Array.from({ length: 1 + below(5) }, () =>
            random() < 0.4 ? mutate(pick(cellSeeds)) : randomText(6)));
        checkCsv(rows);
        break;
      }
      default:
        checkNumber(random() < 0.5 ? mutate(pick(['1', '-5', '+.5', '1e5', '12345678901234567890', '0.'])) : randomText(3));
    }
  }
}
console.log(`page_scripts: ${runs} runs in ${seconds} s (seed ${firstSeed}), nothing found`);
