// The report page's log viewer in headless Chromium: a real page written by the report
// generator from log files made here, loaded by file: URL, its own functions called as its
// links call them, and source links written by the generator clicked.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { closeChromium, makeWorkDir, openInChromium, writeReportPage } from './report_page.mjs';

// 200 log lines, ended by CR LF, every seventh by a lone CR, the last one too.
const crlfLines = Array.from({ length: 200 }, (_, i) => `2026-01-15T08:00:00.000 INFO Mod: line ${i + 1}`);
const crlfText = crlfLines.map((line, i) => line + ((i + 1) % 7 === 0 ? '\r' : '\r\n')).join('');

const quoteName = "it's & co.log";
const evilName = 'inj\'"<!--<script>alert(6)<\\x>\n&amp;\u2028.log';
const evilLines = [
  '</script><script>alert(3)</script>',
  '<img src=x onerror=alert(4)>',
  "'); alert(5); ('",
  '<!-- <script> -->&lt;',
];

const files = [
  ['crlf.log', Buffer.from(crlfText)],
  [quoteName, Buffer.from('first\n\nsecond\n')],
  [
    'unicode.log',
    Buffer.concat([
      Buffer.from('café ünï 😀 — ok\n'),
      Buffer.from([0x62, 0x61, 0x64, 0x20, 0xff, 0xfe, 0x20, 0xe2, 0x82, 0x20, 0x65, 0x6e, 0x64]),
    ]),
  ],
  ['empty.log', Buffer.alloc(0)],
  [evilName, Buffer.from(evilLines.join('\n'))],
];

// Source links for crafted references: the generator writes their markup, the test puts it
// into the loaded page and clicks it. The first two name embedded files.
const linkRefs = [
  [quoteName, 2],
  [evilName, 3],
  ['<b>bold</b> "quoted" C:\\logs\\x.log', 12],
  ["');alert(1);//", 4],
  ["\\');alert(2);//", 5],
  ['&#39;);alert(3);//&apos;', 6],
  ['</script><script>alert(4)</script>', 7],
  ['" onmouseover="alert(5)" onfocus="alert(6)" x="', 8],
  ['<img src=x onerror=alert(7)>', 9],
];
const embeddedLines = new Map([
  [quoteName, ['first', '', 'second', '']],
  [evilName, evilLines],
]);

let workDir;
let linkMarkups;
let context;
let page;
const dialogs = [];
const pageErrors = [];

before(async () => {
  workDir = makeWorkDir('quorvane-browser-');
  let pagePath;
  ({ pagePath, linkMarkups } = writeReportPage(workDir, files, linkRefs));
  ({ context, page } = await openInChromium(workDir, pagePath, { pageErrors, dialogs }));
});

after(() => closeChromium(context, workDir));

// Calls openLogViewer as a link's onclick does and reports what the dialog showed before the
// call finished (the placeholder, if any) and after.
async function openViewer(name, line) {
  return page.evaluate(
    async ([n, l]) => {
      const content = document.getElementById('modal-content');
      let sawPlaceholder = false;
      const observer = new MutationObserver(() => {
        if (content.textContent.includes('Decompressing')) sawPlaceholder = true;
      });
      observer.observe(content, { childList: true, subtree: true, characterData: true });
      const pending = openLogViewer(n, l);
      const during = content.textContent;
      await pending;
      observer.disconnect();
      const numbers = [...document.querySelectorAll('.line-numbers .log-line')];
      const rows = [...document.querySelectorAll('.log-content .log-line')];
      return {
        during,
        sawPlaceholder: sawPlaceholder || during.includes('Decompressing'),
        active: document.getElementById('log-modal').classList.contains('active'),
        title: document.getElementById('modal-title').textContent,
        lineCount: rows.length,
        numberCount: numbers.length,
        highlighted: rows.filter((r) => r.classList.contains('highlighted')).map((r) => r.id),
        highlightedNumbers: numbers.filter((r) => r.classList.contains('highlighted')).map((r) => r.textContent),
        texts: rows.map((r) => r.textContent),
        // The elements under the content, as tag and class, with each text row's id.
        shape: {
          top: [...content.children].map((e) => `${e.tagName}.${e.className}`),
          columns: [...(content.firstElementChild?.children ?? [])].map((e) => `${e.tagName}.${e.className}`),
          numberIds: numbers.filter((r) => r.id).length,
          rowIds: rows.every((r, i) => r.id === `line-${i + 1}`),
          others: [...(content.firstElementChild?.children ?? [])]
            .flatMap((column) => [...column.children])
            .filter((e) => e.tagName !== 'DIV' || !e.classList.contains('log-line')).length,
        },
        // Rows whose number and text are not level.
        misaligned: rows
          .map((r, i) => Math.abs(r.getBoundingClientRect().top - numbers[i].getBoundingClientRect().top))
          .filter((d) => d > 0.5).length,
      };
    },
    [name, line],
  );
}

const isOpen = () => page.evaluate(() => document.getElementById('log-modal').classList.contains('active'));

test('the page loads with every file in the map and no script error', async () => {
  const keys = await page.evaluate(() => Object.keys(logFilesCompressed));
  assert.deepEqual(keys, files.map(([name]) => name));
  assert.equal(await isOpen(), false);
  assert.deepEqual(pageErrors, []);
});

test('first opening decompresses, highlights the reader\'s line 120 and scrolls to it', async () => {
  const shown = await openViewer('crlf.log', 120);
  assert.equal(shown.during, 'Decompressing\u2026');
  assert.equal(shown.active, true);
  assert.equal(shown.title, 'crlf.log (line 120)');
  // The file ends with a line end: one extra, empty numbered line.
  assert.equal(shown.lineCount, 201);
  assert.equal(shown.numberCount, 201);
  assert.deepEqual(shown.texts.slice(0, 200), crlfLines);
  assert.equal(shown.texts[200], '');
  assert.deepEqual(shown.highlighted, ['line-120']);
  assert.deepEqual(shown.highlightedNumbers, ['120']);
  assert.equal(shown.misaligned, 0);
  // One element per line in two columns, nothing else.
  assert.deepEqual(shown.shape, {
    top: ['DIV.log-viewer'],
    columns: ['DIV.line-numbers', 'DIV.log-content'],
    numberIds: 0,
    rowIds: true,
    others: 0,
  });
  // Smooth scrolling brings the line into the middle of the dialog's content.
  await page.waitForFunction(() => {
    const box = document.getElementById('modal-content').getBoundingClientRect();
    const line = document.getElementById('line-120').getBoundingClientRect();
    return line.top > box.top + box.height / 4 && line.bottom < box.bottom - box.height / 4;
  }, null, { timeout: 5000 });
});

test('a second opening of the same file shows no placeholder', async () => {
  const shown = await openViewer('crlf.log', 7);
  assert.equal(shown.sawPlaceholder, false);
  assert.deepEqual(shown.highlighted, ['line-7']);
  assert.equal(shown.texts[6], crlfLines[6]);
});

test('Escape, the close button and the dark overlay close the dialog; clicks inside do not', async () => {
  await openViewer('crlf.log', 3);
  await page.keyboard.press('Escape');
  assert.equal(await isOpen(), false);

  await openViewer('crlf.log', 3);
  await page.click('.modal-close');
  assert.equal(await isOpen(), false);

  await openViewer('crlf.log', 3);
  await page.click('#modal-title');
  await page.click('#line-3');
  await page.click('.line-numbers');
  assert.equal(await isOpen(), true);
  await page.mouse.click(4, 4);
  assert.equal(await isOpen(), false);
});

test('a file name with a single quote and an ampersand opens', async () => {
  const shown = await openViewer(quoteName, 2);
  assert.equal(shown.title, `${quoteName} (line 2)`);
  assert.deepEqual(shown.texts, ['first', '', 'second', '']);
  assert.deepEqual(shown.highlighted, ['line-2']);
  // An empty line keeps its height: every number stays level with its text.
  assert.equal(shown.misaligned, 0);
});

test('non-ASCII text and replacement characters survive', async () => {
  const shown = await openViewer('unicode.log', 1);
  assert.deepEqual(shown.texts, ['café ünï 😀 — ok', 'bad \uFFFD\uFFFD \uFFFD end']);
});

test('an empty file, or one not in the map, shows "Log file not found"', async () => {
  let shown = await openViewer('empty.log', 1);
  assert.deepEqual(shown.texts, ['Log file not found: empty.log']);
  assert.deepEqual(shown.highlighted, ['line-1']);
  shown = await openViewer('other.log', 5);
  assert.equal(shown.sawPlaceholder, false);
  assert.deepEqual(shown.texts, ['Log file not found: other.log']);
  assert.deepEqual(shown.highlighted, []);
  shown = await openViewer('toString', 1);
  assert.deepEqual(shown.texts, ['Log file not found: toString']);
});

test('a failed decompression is shown and tried again on the next opening', async () => {
  await page.evaluate(() => {
    logFilesCompressed['broken.log'] = btoa('this is not gzip');
  });
  let shown = await openViewer('broken.log', 1);
  assert.equal(shown.texts.length, 1);
  assert.match(shown.texts[0], /^Error decompressing log file: ./);
  assert.deepEqual(shown.highlighted, ['line-1']);
  await page.evaluate((name) => {
    logFilesCompressed['broken.log'] = logFilesCompressed[name];
  }, quoteName);
  shown = await openViewer('broken.log', 1);
  assert.equal(shown.sawPlaceholder, true);
  assert.deepEqual(shown.texts, ['first', '', 'second', '']);
});

test('crafted file names and log lines run nothing and show as text', async () => {
  const before = await page.evaluate(() => document.querySelectorAll('script, img, iframe').length);
  const shown = await openViewer(evilName, 2);
  assert.equal(shown.title, `${evilName} (line 2)`);
  assert.deepEqual(shown.texts, evilLines);
  // Give any injected handler the chance to run.
  await page.waitForTimeout(300);
  const afterCount = await page.evaluate(() => document.querySelectorAll('script, img, iframe').length);
  assert.equal(afterCount, before);
  assert.deepEqual(dialogs, []);
  assert.deepEqual(pageErrors, []);
});

test('source links written by the generator open their file and line, and run nothing else', async () => {
  // Elements of the page outside the dialog.
  const outsideViewer = () =>
    page.evaluate(() => [...document.querySelectorAll('body *')].filter((e) => !e.closest('#log-modal')).length);
  await page.keyboard.press('Escape');
  const elementsBefore = await outsideViewer();
  const inserted = await page.evaluate((markups) => {
    const holder = document.createElement('div');
    holder.id = 'crafted-links';
    document.body.append(holder);
    for (const markup of markups) holder.insertAdjacentHTML('beforeend', markup);
    return [...holder.querySelectorAll('*')].map((e) => [e.tagName, e.className, e.textContent]);
  }, linkMarkups);
  assert.deepEqual(inserted, linkRefs.map(([name]) => ['A', 'source-link', name]));

  for (const [i, [name, line]] of linkRefs.entries()) {
    await page.evaluate(() => document.getElementById('modal-content').replaceChildren());
    await page.locator('#crafted-links a').nth(i).click();
    await page.waitForFunction(() => document.querySelector('#modal-content .log-viewer'), null, {
      timeout: 5000,
    });
    const shown = await page.evaluate(() => {
      const rows = [...document.querySelectorAll('.log-content .log-line')];
      return {
        active: document.getElementById('log-modal').classList.contains('active'),
        title: document.getElementById('modal-title').textContent,
        texts: rows.map((r) => r.textContent),
        highlighted: rows.filter((r) => r.classList.contains('highlighted')).map((r) => r.id),
      };
    });
    const embedded = embeddedLines.get(name);
    assert.deepEqual(
      shown,
      {
        active: true,
        title: `${name} (line ${line})`,
        texts: embedded ?? [`Log file not found: ${name}`],
        highlighted: embedded ? [`line-${line}`] : [],
      },
      `link ${i}`,
    );
    await page.keyboard.press('Escape');
  }

  // Give any injected handler the chance to run.
  await page.waitForTimeout(300);
  assert.equal(await outsideViewer(), elementsBefore + 1 + linkRefs.length);
  assert.deepEqual(dialogs, []);
  assert.deepEqual(pageErrors, []);
});
