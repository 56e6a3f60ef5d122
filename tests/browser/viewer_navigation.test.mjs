// The log viewer on a 100,000-line file, and its search, go-to-line, wrap and keyboard use, in
// headless Chromium on a page written by the report generator.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { closeChromium, makeWorkDir, openInChromium, writeReportPage } from './report_page.mjs';

const LONG = 100000;
const hostile = '<img src=x onerror=alert(1)><script>alert(2)</script> a.c(d)*[e]';
// Line k of long.log (from 1); no line end after the last one.
function longLine(k) {
  let line = `2026-01-15T08:00:00.000 INFO Mod${k % 7}: entry ${k} status ok`;
  if (k === 12) line += ' findme-unique';
  if (k === 87654) line += ' FindMe-Unique';
  if (k === 99000) line += ' ' + hostile;
  if (k % 5000 === 0) line += ' wrapme'.repeat(150);
  return line;
}
const longText = Array.from({ length: LONG }, (_, i) => longLine(i + 1)).join('\n');
const smallLines = Array.from({ length: 60 }, (_, i) => `small line ${i + 1}` + (i % 10 === 4 ? ' x'.repeat(400) : ''));
const raceText = Array.from({ length: 3000 }, (_, i) => `race line ${i + 1}`).join('\n');

const files = [
  ['long.log', Buffer.from(longText)],
  ['small.log', Buffer.from(smallLines.join('\n'))],
  ['race-a.log', Buffer.from(raceText)],
  ['race-b.log', Buffer.from(raceText)],
  ['race-c.log', Buffer.from(raceText)],
];

let workDir;
let context;
let page;
let linkMarkups;
const dialogs = [];
const pageErrors = [];

before(async () => {
  workDir = makeWorkDir('quorvane-browser-');
  let pagePath;
  ({ pagePath, linkMarkups } = writeReportPage(workDir, files, [
    ['small.log', 7],
    ['long.log', 40000],
  ]));
  ({ context, page } = await openInChromium(workDir, pagePath, { pageErrors, dialogs }));
  // Counts decompressions: the page's own DecompressionStream, counted as it is made.
  await page.evaluate(() => {
    const Real = DecompressionStream;
    window.decompressions = [];
    window.DecompressionStream = class extends Real {
      constructor(format) {
        super(format);
        window.decompressions.push(document.getElementById('modal-title').textContent);
      }
    };
  });
});

after(() => closeChromium(context, workDir));

// What the dialog shows: the rendered rows, whether they are consecutive, numbered and level
// with their numbers, and where the given line lies in the view.
function viewState(line) {
  return page.evaluate((l) => {
    const content = document.getElementById('modal-content');
    const box = content.getBoundingClientRect();
    const numbers = [...content.querySelectorAll('.line-numbers .log-line')];
    const rows = [...content.querySelectorAll('.log-content .log-line')];
    const lineOf = (row) => Number(row.id.slice('line-'.length));
    const target = document.getElementById('line-' + l);
    const rect = target && target.getBoundingClientRect();
    return {
      active: document.getElementById('log-modal').classList.contains('active'),
      title: document.getElementById('modal-title').textContent,
      rendered: rows.length,
      consecutive: rows.every((row, i) => i === 0 || lineOf(row) === lineOf(rows[i - 1]) + 1),
      numbered: rows.length === numbers.length && rows.every((row, i) => numbers[i].textContent === String(lineOf(row))),
      misaligned: rows.filter((row, i) => {
        const a = row.getBoundingClientRect();
        const b = numbers[i].getBoundingClientRect();
        return Math.abs(a.top - b.top) > 0.5 || Math.abs(a.height - b.height) > 0.5;
      }).length,
      highlighted: rows.filter((r) => r.classList.contains('highlighted')).map((r) => r.id),
      highlightedNumbers: numbers.filter((r) => r.classList.contains('highlighted')).map((r) => r.textContent),
      text: target ? target.textContent : null,
      height: rect ? rect.height : 0,
      visible: !!rect && rect.top >= box.top - 0.5 && rect.bottom <= box.bottom + 0.5,
      offCentre: rect ? Math.abs((rect.top + rect.bottom) / 2 - (box.top + box.bottom) / 2) : null,
      scrollTop: content.scrollTop,
      scrollHeight: content.scrollHeight,
      clientHeight: content.clientHeight,
      overflowsWidth: content.scrollWidth > content.clientWidth + 1,
    };
  }, line);
}

const waitVisible = (line) =>
  page.waitForFunction(
    (l) => {
      const box = document.getElementById('modal-content').getBoundingClientRect();
      const rect = document.getElementById('line-' + l)?.getBoundingClientRect();
      return rect && rect.top >= box.top - 0.5 && rect.bottom <= box.bottom + 0.5;
    },
    line,
    { timeout: 5000 },
  );
const open = (name, line) => page.evaluate(([n, l]) => openLogViewer(n, l), [name, line]);
const count = () => page.locator('#log-search-count').textContent();
const waitForCount = (text) =>
  page.waitForFunction((t) => document.getElementById('log-search-count').textContent === t, text, {
    timeout: 10000,
  });

test('the placeholder is painted before a first decompression', async () => {
  const painted = await page.evaluate(async () => {
    const content = document.getElementById('modal-content');
    let seen = false;
    let watching = true;
    // An animation frame runs just before its frame is painted.
    const watch = () => {
      const box = content.firstElementChild?.getBoundingClientRect();
      if (content.textContent === 'Decompressing\u2026' && box && box.height > 0) seen = true;
      if (watching) requestAnimationFrame(watch);
    };
    requestAnimationFrame(watch);
    await openLogViewer('long.log', 1);
    watching = false;
    return seen;
  });
  assert.equal(painted, true);
  const state = await viewState(1);
  assert.deepEqual(state.highlighted, ['line-1']);
  assert.equal(state.visible, true);
});

test('a long file opens at its first, middle and last line, rendering only rows near the view', async () => {
  for (const line of [1, 50000, LONG]) {
    await open('long.log', line);
    const state = await viewState(line);
    assert.equal(state.title, `long.log (line ${line})`);
    assert.deepEqual(state.highlighted, [`line-${line}`], `line ${line}`);
    assert.deepEqual(state.highlightedNumbers, [String(line)]);
    assert.equal(state.text, longLine(line));
    assert.equal(state.visible, true, `line ${line} visible`);
    if (line === 50000) assert.ok(state.offCentre < state.height, `line ${line} centred`);
    assert.ok(state.rendered > 10 && state.rendered < 500, `${state.rendered} rows rendered`);
    assert.equal(state.consecutive, true);
    assert.equal(state.numbered, true);
    assert.equal(state.misaligned, 0);
    // The scroll range is the whole file's.
    assert.ok(state.scrollHeight > LONG * 15, `scroll height ${state.scrollHeight}`);
  }
  // The view and its elements are reused, and nothing was decompressed again.
  const reused = await page.evaluate(async () => {
    const before = document.querySelector('#modal-content .log-viewer');
    const row = document.querySelector('#modal-content .log-content .log-line');
    await openLogViewer('long.log', 2);
    return (
      document.querySelector('#modal-content .log-viewer') === before &&
      document.querySelector('#modal-content .log-content .log-line') === row
    );
  });
  assert.equal(reused, true);
  assert.deepEqual(await page.evaluate(() => window.decompressions), ['long.log (line 1)']);
});

test('the native scroll bar reaches every line of a long file', async () => {
  await open('long.log', 1);
  // Drags of the scroll bar: to the end, the middle and back to the top.
  for (const [fraction, expected] of [[1, LONG], [0.5, 50000], [0, 1]]) {
    const top = await page.evaluate((f) => {
      const content = document.getElementById('modal-content');
      content.scrollTop = f * (content.scrollHeight - content.clientHeight);
      return content.scrollTop;
    }, fraction);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const state = await viewState(expected);
    assert.ok(state.rendered > 0, `rows at ${top}`);
    assert.equal(state.consecutive, true);
    if (fraction !== 0.5) assert.equal(state.visible, true, `line ${expected} at ${fraction}`);
    else {
      const first = await page.evaluate(() => Number(document.querySelector('#modal-content .log-content .log-line').id.slice(5)));
      assert.ok(Math.abs(first - expected) < 200, `line ${first} near the middle`);
    }
  }
});

test('above the height limit the scroll range is scaled and still reaches every line', async () => {
  await page.evaluate(() => {
    logViewerMaxHeight = 300000;
  });
  try {
    for (const line of [50000, 1, LONG, 77777]) {
      await open('long.log', line);
      const state = await viewState(line);
      assert.equal(state.visible, true, `line ${line}`);
      assert.deepEqual(state.highlighted, [`line-${line}`]);
      assert.equal(state.consecutive, true);
      assert.equal(state.misaligned, 0);
      assert.ok(state.scrollHeight <= 300000 + 100, `scroll height ${state.scrollHeight}`);
    }
    // Scrolling a little at a time always finds the view full of rows.
    const seen = await page.evaluate(async () => {
      const content = document.getElementById('modal-content');
      const seen = [];
      for (let i = 0; i < 5; i++) {
        content.scrollTop += 100;
        await new Promise((r) => requestAnimationFrame(r));
        const box = content.getBoundingClientRect();
        const rows = [...content.querySelectorAll('.log-content .log-line')];
        seen.push(rows.filter((r) => {
          const b = r.getBoundingClientRect();
          return b.bottom > box.top && b.top < box.bottom;
        }).length);
      }
      return seen;
    });
    assert.ok(seen.every((n) => n > 20), `rows in view: ${seen}`);
  } finally {
    await page.evaluate(() => {
      logViewerMaxHeight = 15000000;
    });
  }
});

test('search finds matches anywhere in the text, counts them and moves with Enter and Shift+Enter', async () => {
  await open('long.log', 1);
  await page.focus('#modal-content');
  await page.keyboard.press('/');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'log-search');
  await page.keyboard.type('findme-unique');
  await page.keyboard.press('Enter');
  await waitForCount('1 of 2');
  let state = await viewState(12);
  assert.equal(state.visible, true);
  const mark = () => page.evaluate(() => [...document.querySelectorAll('#modal-content mark')].map((m) => [m.closest('.log-line').id, m.textContent]));
  assert.deepEqual(await mark(), [['line-12', 'findme-unique']]);

  // The second match lies far below the rendered rows.
  await page.keyboard.press('Enter');
  await waitForCount('2 of 2');
  state = await viewState(87654);
  assert.equal(state.visible, true);
  assert.equal(state.text, longLine(87654));
  assert.deepEqual(await mark(), [['line-87654', 'FindMe-Unique']]);
  await page.keyboard.press('Enter');
  await waitForCount('1 of 2');
  await page.keyboard.press('Shift+Enter');
  await waitForCount('2 of 2');

  // Matching case, from the top of the file: only the far match.
  await page.evaluate(() => (document.getElementById('modal-content').scrollTop = 0));
  await page.check('#log-search-case');
  await waitForCount('1 of 1');
  assert.deepEqual(await mark(), [['line-12', 'findme-unique']]);
  await page.fill('#log-search', 'FindMe-Unique');
  await page.press('#log-search', 'Enter');
  await waitForCount('1 of 1');
  assert.deepEqual(await mark(), [['line-87654', 'FindMe-Unique']]);
  await page.uncheck('#log-search-case');

  await page.fill('#log-search', 'no-such-text');
  await page.press('#log-search', 'Enter');
  await waitForCount('No matches');
  assert.deepEqual(await mark(), []);

  // Ctrl+F takes the focus back to the field from anywhere in the dialog.
  await page.focus('#modal-content');
  await page.keyboard.press('Control+f');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'log-search');
});

test('search text and log text are only ever text', async () => {
  await open('long.log', 1);
  const elements = () =>
    page.evaluate(() => document.querySelectorAll('img, script, iframe').length);
  const before = await elements();
  for (const [query, expected] of [
    ['<img src=x onerror=alert(1)>', '1 of 1'],
    ['a.c(d)*[e]', '1 of 1'],
    ['.*', 'No matches'],
    ['</mark><img src=y onerror=alert(3)>', 'No matches'],
  ]) {
    await page.fill('#log-search', query);
    await page.press('#log-search', 'Enter');
    await waitForCount(expected);
  }
  await page.fill('#log-search', hostile);
  await page.press('#log-search', 'Enter');
  await waitForCount('1 of 1');
  const state = await viewState(99000);
  assert.equal(state.visible, true);
  assert.equal(state.text, longLine(99000));
  const marked = await page.evaluate(() => document.querySelector('#modal-content mark').textContent);
  assert.equal(marked, hostile);
  await page.waitForTimeout(300);
  assert.equal(await elements(), before);
  assert.deepEqual(dialogs, []);
  assert.deepEqual(pageErrors, []);
  await page.fill('#log-search', '');
});

test('go to line highlights and shows the line, in a long and a small file', async () => {
  for (const [name, typed, line] of [
    ['long.log', '76543', 76543],
    ['long.log', '999999', LONG],
    ['small.log', '30', 30],
  ]) {
    await open(name, 1);
    await page.keyboard.press('Control+g');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'log-goto');
    await page.keyboard.type(typed);
    await page.keyboard.press('Enter');
    const state = await viewState(line);
    assert.equal(state.title, `${name} (line ${line})`);
    assert.deepEqual(state.highlighted, [`line-${line}`]);
    assert.equal(state.visible, true, `${name} line ${line}`);
    await page.fill('#log-goto', '');
  }
});

test('wrapping long lines keeps every number level with its line', async () => {
  for (const [name, line, long] of [
    ['small.log', 15, 15],
    ['long.log', 45002, 45000],
  ]) {
    await open(name, line);
    const plain = await viewState(long);
    assert.equal(plain.overflowsWidth, true);
    await page.check('#log-wrap');
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
    const wrapped = await viewState(long);
    assert.ok(wrapped.height > 3 * plain.height, `${name}: ${wrapped.height} against ${plain.height}`);
    assert.equal(wrapped.misaligned, 0, name);
    assert.equal(wrapped.overflowsWidth, false);
    assert.equal(wrapped.text, name === 'small.log' ? smallLines[long - 1] : longLine(long));
    // A line after the wrapped one is still reached exactly (a small file scrolls smoothly).
    await open(name, line);
    await waitVisible(line);
    const after = await viewState(line);
    assert.equal(after.visible, true);
    assert.equal(after.misaligned, 0);
    await page.uncheck('#log-wrap');
    const unwrapped = await viewState(long);
    assert.equal(unwrapped.misaligned, 0);
    assert.ok(Math.abs(unwrapped.height - plain.height) < 0.5);
  }
});

test('source links are reached with Tab and opened with Enter or Space; focus goes in and back', async () => {
  await page.keyboard.press('Escape');
  await page.evaluate((markups) => {
    const holder = document.createElement('p');
    holder.id = 'links';
    for (const markup of markups) holder.insertAdjacentHTML('beforeend', markup + ' ');
    document.querySelector('.container').prepend(holder);
    document.activeElement?.blur();
  }, linkMarkups);
  const focused = () =>
    page.evaluate(() => {
      const e = document.activeElement;
      return { link: [...document.querySelectorAll('#links a')].indexOf(e), inDialog: !!e.closest('#log-modal') };
    });

  await page.keyboard.press('Tab');
  assert.deepEqual(await focused(), { link: 0, inDialog: false });
  await page.keyboard.press('Enter');
  await page.waitForSelector('#line-7.highlighted');
  assert.deepEqual(await focused(), { link: -1, inDialog: true });
  // Tab stays inside the open dialog.
  for (let i = 0; i < 12; i++) {
    await page.keyboard.press(i % 3 === 2 ? 'Shift+Tab' : 'Tab');
    assert.equal((await focused()).inDialog, true, `after ${i + 1} presses`);
  }
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.getElementById('log-modal').classList.contains('active')), false);
  assert.deepEqual(await focused(), { link: 0, inDialog: false });

  await page.keyboard.press('Tab');
  assert.deepEqual(await focused(), { link: 1, inDialog: false });
  await page.keyboard.press(' ');
  await page.waitForSelector('#line-40000.highlighted');
  assert.equal((await viewState(40000)).visible, true);
  await page.click('.modal-close');
  assert.deepEqual(await focused(), { link: 1, inDialog: false });
});

test('scrolling in the dialog never scrolls the page behind it', async () => {
  await page.evaluate(() => {
    const tall = document.createElement('div');
    tall.style.height = '6000px';
    document.querySelector('.container').append(tall);
    window.scrollTo(0, 700);
  });
  const pageScroll = () => page.evaluate(() => window.scrollY);
  assert.equal(await pageScroll(), 700);
  for (const [name, line] of [['small.log', 1], ['long.log', LONG - 5]]) {
    await open(name, line);
    await page.waitForTimeout(150);
    await page.mouse.move(640, 450);
    for (let i = 0; i < 4; i++) await page.mouse.wheel(0, 20000);
    await page.mouse.wheel(0, -50);
    await page.mouse.wheel(0, 20000);
    await page.keyboard.press('End');
    await page.keyboard.press('PageDown');
    await page.keyboard.press('Space');
    await page.mouse.move(20, 400);
    await page.mouse.wheel(0, 3000);
    await page.waitForTimeout(200);
    assert.equal(await pageScroll(), 700, name);
    const state = await viewState(name === 'long.log' ? LONG : 60);
    assert.equal(state.visible, true, `${name} scrolled to its end`);
    await page.keyboard.press('Escape');
    assert.equal(await pageScroll(), 700);
  }
});

test('a later opening wins over one still decompressing, and no file is decompressed twice', async () => {
  const result = await page.evaluate(async () => {
    const shown = () => ({
      active: document.getElementById('log-modal').classList.contains('active'),
      title: document.getElementById('modal-title').textContent,
      highlighted: [...document.querySelectorAll('#modal-content .log-line.highlighted')].map(
        (e) => e.id || `number ${e.textContent}`,
      ),
    });
    const started = (name) => window.decompressions.filter((t) => t.startsWith(name)).length;
    const out = {};

    // Two openings of the same file while it decompresses: one decompression, the later line.
    const a1 = openLogViewer('race-a.log', 5);
    const a2 = openLogViewer('race-a.log', 9);
    await Promise.all([a1, a2]);
    out.same = { ...shown(), decompressions: started('race-a.log') };

    // A different file asked for while the first is decompressing: the later one shows, and
    // the first file's text is kept for its next opening.
    const b = openLogViewer('race-b.log', 5);
    while (started('race-b.log') === 0) await new Promise((r) => setTimeout(r, 1));
    await openLogViewer('small.log', 3);
    await b;
    out.other = shown();
    const content = document.getElementById('modal-content');
    const again = openLogViewer('race-b.log', 6);
    out.placeholder = content.textContent.includes('Decompressing');
    await again;
    out.again = { ...shown(), decompressions: started('race-b.log') };

    // Closing while decompressing: the dialog stays closed.
    const c = openLogViewer('race-c.log', 2);
    closeModal();
    await c;
    out.closed = shown().active;
    return out;
  });
  assert.deepEqual(result, {
    same: { active: true, title: 'race-a.log (line 9)', highlighted: ['number 9', 'line-9'], decompressions: 1 },
    other: { active: true, title: 'small.log (line 3)', highlighted: ['number 3', 'line-3'] },
    placeholder: false,
    again: { active: true, title: 'race-b.log (line 6)', highlighted: ['number 6', 'line-6'], decompressions: 1 },
    closed: false,
  });
  assert.deepEqual(pageErrors, []);
});
