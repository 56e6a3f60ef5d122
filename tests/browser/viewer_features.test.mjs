// The log viewer's tools for reading a log, in headless Chromium on a page written by the report
// generator: lines coloured by level, the level filter, steps from error to error, every search
// match marked, Escape in the search field, the link to a line and the addresses that open it,
// and short files kept for later openings.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { pathToFileURL } from 'node:url';
import { closeChromium, makeWorkDir, openInChromium, writeReportPage } from './report_page.mjs';

// levels.log: 40 lines; errors at 5, 17 and 33, warnings at 9 and 21. Lines that only look like
// log lines (lower-case level, WARNING, no time) stay plain.
const ERRORS = [5, 17, 33];
const WARNINGS = [9, 21];
const levelLines = Array.from({ length: 40 }, (_, i) => {
  const k = i + 1;
  const level = ERRORS.includes(k) ? 'ERROR' : WARNINGS.includes(k) ? 'WARN' : 'INFO';
  return `2026-01-15T08:00:${String(k % 60).padStart(2, '0')}.000 ${level} Mod${k}: line ${k}`;
});
levelLines[11] = '2026-01-15T08:00:12.000 error Mod: lower case is no level';
levelLines[12] = '2026-01-15T08:00:13.000 WARNING Mod: not a level word';
levelLines[13] = 'ERROR at the start of a line without a time';

// long.log: 30,000 lines (a window view); an error every 1,000th line, a warning every 700th.
const LONG = 30000;
const longLine = (k) =>
  `2026-01-15T09:00:00.000 ${k % 1000 === 0 ? 'ERROR' : k % 700 === 0 ? 'WARN' : 'INFO'} Mod: entry ${k}`;

// pieces.log: over 3 MiB, so that its text is held in several pieces (each decoded from 1 MiB
// of output): a 2-byte character spans the first boundary, a 3-byte one the second, and an
// error line's time stamp the third.
const MiB = 1048576;
function piecesLog() {
  const parts = [];
  let bytes = 0;
  let k = 0;
  const add = (s) => {
    parts.push(s);
    bytes += Buffer.byteLength(s);
  };
  const line = () => {
    k++;
    const level = k % 7 === 0 ? 'ERROR' : k % 11 === 0 ? 'WARN' : 'INFO';
    return `2026-01-15T08:00:00.000 ${level} Mod: entry ${k} ${k % 5 === 0 ? 'café 日本 ✓' : 'plain text'}\n`;
  };
  // Lines up to just before `target` bytes, then an unended line of padding up to it.
  const fillTo = (target) => {
    while (bytes + 200 < target) add(line());
    add('x'.repeat(target - bytes));
  };
  fillTo(MiB - 1);
  add('é split\n');
  fillTo(2 * MiB - 2);
  add('日 split\n');
  fillTo(3 * MiB - 10);
  add('\n2026-01-15T08:00:00.000 ERROR Mod: across the pieces\n');
  for (let i = 0; i < 100; i++) add(line());
  return parts.join('');
}
const piecesText = piecesLog();
const piecesLines = piecesText.split('\n');
const acrossLine = piecesLines.indexOf('2026-01-15T08:00:00.000 ERROR Mod: across the pieces') + 1;

const searchLines = ['nothing here', 'x alpha y ALPHA z alpha', 'beta', 'alpha at the start', 'end alpha'];
const oddName = "it's & co #1+2.log";

const files = [
  ['levels.log', Buffer.from(levelLines.join('\n'))],
  ['long.log', Buffer.from(Array.from({ length: LONG }, (_, i) => longLine(i + 1)).join('\n'))],
  ['search.log', Buffer.from(searchLines.join('\n'))],
  [oddName, Buffer.from('first\nsecond\nthird')],
  ['pieces.log', Buffer.from(piecesText)],
];

let workDir;
let context;
let page;
let pageUrl;
const dialogs = [];
const pageErrors = [];

before(async () => {
  workDir = makeWorkDir('quorvane-browser-');
  const { pagePath } = writeReportPage(workDir, files);
  pageUrl = pathToFileURL(pagePath).href;
  ({ context, page } = await openInChromium(workDir, pagePath, { pageErrors, dialogs }));
});

after(() => closeChromium(context, workDir));

const open = (name, line) => page.evaluate(([n, l]) => openLogViewer(n, l), [name, line]);
const isOpen = () => page.evaluate(() => document.getElementById('log-modal').classList.contains('active'));

// The rows the dialog shows (rendered and not hidden): their line numbers, the number beside
// each, their level classes, the highlighted line and the title.
function shownRows() {
  return page.evaluate(() => {
    const content = document.getElementById('modal-content');
    const visible = (e) => e.getBoundingClientRect().height > 0;
    const rows = [...content.querySelectorAll('.log-content .log-line')].filter(visible);
    const numbers = [...content.querySelectorAll('.line-numbers .log-line')].filter(visible);
    return {
      title: document.getElementById('modal-title').textContent,
      lines: rows.map((r) => Number(r.id.slice('line-'.length))),
      numbers: numbers.map((n) => Number(n.textContent)),
      levels: rows.map((r) =>
        r.classList.contains('log-level-error') ? 'E' : r.classList.contains('log-level-warn') ? 'W' : '-',
      ),
      highlighted: rows.filter((r) => r.classList.contains('highlighted')).map((r) => r.id),
      level: document.getElementById('log-level').value,
      status: document.getElementById('log-status').textContent,
    };
  });
}

const lineVisible = (line) =>
  page.evaluate((l) => {
    const box = document.getElementById('modal-content').getBoundingClientRect();
    const rect = document.getElementById('line-' + l)?.getBoundingClientRect();
    return !!rect && rect.height > 0 && rect.top >= box.top - 0.5 && rect.bottom <= box.bottom + 0.5;
  }, line);

async function chooseLevel(value) {
  await page.selectOption('#log-level', value);
  await page.waitForFunction(() => !document.getElementById('log-status').textContent.startsWith('Finding'));
}

test('error and warning lines carry their level, in colour; look-alikes stay plain', async () => {
  await open('levels.log', 1);
  const shown = await shownRows();
  assert.equal(shown.lines.length, 40);
  const expected = levelLines.map((_, i) => (ERRORS.includes(i + 1) ? 'E' : WARNINGS.includes(i + 1) ? 'W' : '-'));
  assert.deepEqual(shown.levels, expected);
  const colours = await page.evaluate(() =>
    ['line-1', 'line-5', 'line-9'].map((id) => getComputedStyle(document.getElementById(id)).color),
  );
  assert.equal(new Set(colours).size, 3, `info, error and warning colours: ${colours}`);
});

test('the level filter shows errors only, or warnings and errors, keeping line numbers', async () => {
  await open('levels.log', 17);
  for (const [value, lines] of [
    ['2', ERRORS],
    ['1', [...ERRORS, ...WARNINGS].sort((a, b) => a - b)],
    ['0', levelLines.map((_, i) => i + 1)],
  ]) {
    await chooseLevel(value);
    const shown = await shownRows();
    assert.deepEqual(shown.lines, lines, `level ${value}`);
    assert.deepEqual(shown.numbers, lines, `numbers at level ${value}`);
    assert.deepEqual(shown.highlighted, ['line-17']);
  }
  // A new opening shows every line again.
  await chooseLevel('2');
  await open('levels.log', 2);
  const shown = await shownRows();
  assert.equal(shown.lines.length, 40);
  assert.equal(shown.level, '0');
  assert.equal(await lineVisible(2), true);
});

test('in a long file the filter keeps its window of rows, numbered by their own lines', async () => {
  await open('long.log', 15000);
  await chooseLevel('2');
  let shown = await shownRows();
  assert.ok(shown.lines.length > 5 && shown.lines.length < 40, `${shown.lines.length} rows`);
  assert.ok(shown.lines.every((k) => k % 1000 === 0), shown.lines.join());
  assert.deepEqual(shown.numbers, shown.lines);
  assert.ok(shown.levels.every((l) => l === 'E'));
  assert.equal(shown.status, '30 error lines');
  // The whole filtered file is reachable: its last error line at the end of the scroll range.
  await page.evaluate(() => {
    const c = document.getElementById('modal-content');
    c.scrollTop = c.scrollHeight;
  });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  assert.equal(await lineVisible(30000), true);

  await chooseLevel('1');
  shown = await shownRows();
  assert.ok(shown.lines.every((k) => k % 1000 === 0 || k % 700 === 0));
  assert.deepEqual(shown.numbers, shown.lines);
  await chooseLevel('0');
  shown = await shownRows();
  assert.ok(shown.lines.every((k, i) => i === 0 || k === shown.lines[i - 1] + 1), 'consecutive again');
  assert.deepEqual(shown.highlighted, ['line-15000']);
  assert.equal(await lineVisible(15000), true);
});

test('E and Shift+E step to the next and previous error line, in short and long files', async () => {
  for (const [name, start, steps] of [
    ['levels.log', 1, [['e', 5], ['e', 17], ['e', 33], ['Shift+E', 17], ['Shift+E', 5]]],
    ['long.log', 15000, [['e', 16000], ['e', 17000], ['Shift+E', 16000], ['Shift+E', 15000], ['Shift+E', 14000]]],
  ]) {
    await open(name, start);
    await page.focus('#modal-content');
    for (const [key, line] of steps) {
      await page.keyboard.press(key);
      await page.waitForFunction((l) => document.getElementById('modal-title').textContent.endsWith(`(line ${l})`), line);
      const shown = await shownRows();
      assert.deepEqual(shown.highlighted, [`line-${line}`], `${name}: ${key} to ${line}`);
      assert.equal(await lineVisible(line), true, `${name}: line ${line} in view`);
    }
  }
  // Past the last error the line stays and the status says so; the buttons do the same.
  await open('levels.log', 33);
  await page.click('button[aria-label="Next error line"]');
  await page.waitForFunction(() => document.getElementById('log-status').textContent !== '');
  let shown = await shownRows();
  assert.equal(shown.status, 'No error below this line');
  assert.deepEqual(shown.highlighted, ['line-33']);
  await page.click('button[aria-label="Previous error line"]');
  await page.waitForFunction(() => document.getElementById('modal-title').textContent.endsWith('(line 17)'));
  // Typing E in the search field is typing.
  await page.click('#log-search');
  await page.keyboard.type('e');
  shown = await shownRows();
  assert.deepEqual(shown.highlighted, ['line-17']);
  assert.equal(await page.inputValue('#log-search'), 'e');
  await page.fill('#log-search', '');
});

test('every match is marked and the current one stands apart; Enter moves it', async () => {
  await open('search.log', 1);
  await page.fill('#log-search', 'alpha');
  await page.press('#log-search', 'Enter');
  await page.waitForFunction(() => document.getElementById('log-search-count').textContent === '1 of 5');
  const marks = () =>
    page.evaluate(() =>
      [...document.querySelectorAll('#modal-content mark.log-search-match')].map((m) => [
        m.closest('.log-line').id,
        m.textContent,
        m.classList.contains('current'),
        getComputedStyle(m).backgroundColor,
      ]),
    );
  let found = await marks();
  assert.deepEqual(
    found.map(([id, text, current]) => [id, text, current]),
    [
      ['line-2', 'alpha', true],
      ['line-2', 'ALPHA', false],
      ['line-2', 'alpha', false],
      ['line-4', 'alpha', false],
      ['line-5', 'alpha', false],
    ],
  );
  assert.notEqual(found[0][3], found[1][3], 'the current match has its own colour');
  // The marked line keeps its text.
  assert.equal(await page.textContent('#line-2'), searchLines[1]);
  await page.press('#log-search', 'Enter');
  await page.press('#log-search', 'Enter');
  await page.waitForFunction(() => document.getElementById('log-search-count').textContent === '3 of 5');
  found = await marks();
  assert.deepEqual(found.map((m) => m[2]), [false, false, true, false, false]);
});

test('Escape in the search field clears the search first; a second Escape closes', async () => {
  await open('search.log', 1);
  await page.fill('#log-search', 'alpha');
  await page.press('#log-search', 'Enter');
  await page.waitForFunction(() => document.querySelectorAll('#modal-content mark').length === 5);
  await page.press('#log-search', 'Escape');
  assert.equal(await isOpen(), true);
  assert.equal(await page.inputValue('#log-search'), '');
  assert.equal(await page.evaluate(() => document.querySelectorAll('#modal-content mark').length), 0);
  assert.equal(await page.textContent('#log-search-count'), '');
  await page.press('#log-search', 'Escape');
  assert.equal(await isOpen(), false);
  // Elsewhere in the dialog one Escape closes, as before.
  await open('search.log', 1);
  await page.fill('#log-goto', '3');
  await page.press('#log-goto', 'Escape');
  assert.equal(await isOpen(), false);
});

test('a short file is built once: a second opening moves the highlight in the same rows', async () => {
  await open('levels.log', 3);
  await page.evaluate(() => (window.keptRow = document.getElementById('line-30')));
  await page.keyboard.press('Escape');
  await open('levels.log', 30);
  const same = await page.evaluate(() => document.getElementById('line-30') === window.keptRow);
  assert.equal(same, true);
  const shown = await shownRows();
  assert.deepEqual(shown.highlighted, ['line-30']);
  assert.equal(await lineVisible(30), true);
});

test('a text held in pieces reads as the whole: characters, lines, levels and search', async () => {
  await open('pieces.log', acrossLine);
  const shown = await shownRows();
  assert.deepEqual(shown.highlighted, [`line-${acrossLine}`]);
  assert.equal(shown.levels[shown.lines.indexOf(acrossLine)], 'E');
  assert.equal(await lineVisible(acrossLine), true);
  // The kept text against the same text read as one piece.
  const outcome = await page.evaluate(async (expected) => {
    const kept = logTexts.get('pieces.log');
    const whole = new LogText(expected);
    const differing = [];
    for (let k = 0; k < whole.lineCount && differing.length < 5; k++) {
      if (kept.line(k) !== whole.line(k) || kept.level(k) !== whole.level(k)) differing.push(k + 1);
    }
    const matches = async (logText, query) => {
      const search = new LogSearch(logText, query, true);
      await search.run(() => {});
      return Array.from(search.offsets.subarray(0, search.count));
    };
    const searches = [];
    for (const query of ['日 split', 'é split', 'across the pieces', 'café 日本', 'entry 7 ']) {
      const [a, b] = [await matches(kept, query), await matches(whole, query)];
      searches.push({ query, count: a.length, same: JSON.stringify(a) === JSON.stringify(b) });
    }
    return {
      pieces: kept.pieces.length,
      sameText: logFiles.get('pieces.log') === expected,
      decompressed: (await decompressGzip(logFilesCompressed['pieces.log'])) === expected,
      lineCount: kept.lineCount,
      longest: [kept.longestLine(), whole.longestLine()],
      differing,
      searches,
    };
  }, piecesText);
  assert.ok(outcome.pieces >= 4, `${outcome.pieces} pieces`);
  assert.equal(outcome.sameText, true);
  assert.equal(outcome.decompressed, true);
  assert.equal(outcome.lineCount, piecesLines.length);
  assert.equal(outcome.longest[0], outcome.longest[1]);
  assert.deepEqual(outcome.differing, []);
  for (const { query, count, same } of outcome.searches) {
    assert.ok(count >= 1, query);
    assert.equal(same, true, query);
  }
  assert.deepEqual(pageErrors, []);
});

test('the link to the current line is copied, and opens the viewer there in a new page', async () => {
  await open(oddName, 2);
  const expected = '#log=' + encodeURIComponent(oddName) + '&line=2';
  const href = await page.getAttribute('#log-permalink', 'href');
  assert.equal(href, expected);
  // Moving to another line moves the link.
  await page.fill('#log-goto', '3');
  await page.press('#log-goto', 'Enter');
  assert.equal(await page.getAttribute('#log-permalink', 'href'), expected.replace('line=2', 'line=3'));

  await context.grantPermissions(['clipboard-read', 'clipboard-write']).catch(() => {});
  await page.click('#log-copy-link');
  await page.waitForFunction(() => document.getElementById('log-status').textContent !== '');
  assert.equal(await page.textContent('#log-status'), 'Link copied');
  const copied = await page.evaluate(() => navigator.clipboard.readText().catch(() => null));
  const address = pageUrl + expected.replace('line=2', 'line=3');
  if (copied !== null) assert.equal(copied, address);

  const other = await context.newPage();
  try {
    await other.goto(address, { waitUntil: 'load' });
    await other.waitForSelector('#line-3.highlighted', { timeout: 5000 });
    const state = await other.evaluate(() => ({
      open: document.getElementById('log-modal').classList.contains('active'),
      title: document.getElementById('modal-title').textContent,
      text: document.getElementById('line-3').textContent,
    }));
    assert.deepEqual(state, { open: true, title: `${oddName} (line 3)`, text: 'third' });
  } finally {
    await other.close();
  }
});

test('crafted addresses run nothing, open nothing else and leave the viewer closed', async () => {
  const crafted = [
    '#log=<img src=x onerror=alert(1)>&line=1',
    '#log=javascript:alert(2)&line=1',
    '#log=levels.log&line=1e3',
    '#log=levels.log&line=-1',
    '#log=levels.log&line=0',
    '#log=levels.log&line=2;alert(3)',
    '#log=levels.log&line=99999999999',
    '#log=__proto__&line=1',
    '#log=toString&line=1',
    '#log=levels.log',
    '#line=4',
    "#log=');alert(4);//&line=1",
    '#log=%3Cscript%3Ealert(5)%3C/script%3E&line=1',
    '#' + 'x'.repeat(5000),
  ];
  const other = await context.newPage();
  const otherDialogs = [];
  const otherErrors = [];
  other.on('dialog', async (d) => {
    otherDialogs.push(d.message());
    await d.dismiss();
  });
  other.on('pageerror', (e) => otherErrors.push(String(e)));
  try {
    for (const hash of crafted) {
      await other.goto(pageUrl + hash, { waitUntil: 'load' });
      await other.waitForTimeout(150);
      const state = await other.evaluate(() => ({
        open: document.getElementById('log-modal').classList.contains('active'),
        path: location.pathname,
        foreign: document.querySelectorAll('img, iframe, object, embed').length,
      }));
      assert.equal(state.open, false, hash);
      assert.equal(state.foreign, 0, hash);
      assert.ok(other.url().startsWith(pageUrl), hash);
    }
    // Changing the address of a loaded page: a crafted one does nothing, a valid one opens, and
    // the parameters' order does not matter.
    await other.evaluate(() => (location.hash = '#log=nosuch.log&line=1'));
    await other.waitForTimeout(150);
    assert.equal(await other.evaluate(() => document.getElementById('log-modal').classList.contains('active')), false);
    await other.evaluate(() => (location.hash = '#line=21&log=levels.log'));
    await other.waitForSelector('#line-21.highlighted', { timeout: 5000 });
    assert.deepEqual(otherDialogs, []);
    assert.deepEqual(otherErrors, []);
  } finally {
    await other.close();
  }
  assert.deepEqual(dialogs, []);
  assert.deepEqual(pageErrors, []);
});
