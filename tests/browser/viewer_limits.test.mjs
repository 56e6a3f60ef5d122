// The log viewer at its size limit, in headless Chromium: a file beyond it is told as too
// large instead of failing or bringing the tab down, at once when its gzip member states its
// size, and once the output passes the limit when the stated size cannot be trusted (it is the
// true size modulo 4 GiB); the page keeps working and other files still open.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { closeChromium, makeWorkDir, openInChromium, writeReportPage } from './report_page.mjs';

const MiB = 1048576;
const line = '2026-01-15T08:00:00.000 ERROR Mod: runaway board keeps writing this line\n';
// Just over the viewer's 256 MiB: highly compressible, so the page stays small.
const bigSize = 260 * MiB;
const big = Buffer.alloc(bigSize, line);
const small = Buffer.from('first\nsecond\nthird\n');

let workDir;
let context;
let page;
const pageErrors = [];

before(async () => {
  workDir = makeWorkDir('quorvane-browser-');
  const { pagePath } = writeReportPage(workDir, [
    ['runaway.log', big],
    ['small.log', small],
  ]);
  ({ context, page } = await openInChromium(workDir, pagePath, { pageErrors }));
});

after(() => closeChromium(context, workDir));

const shownText = (name, lineNum) =>
  page.evaluate(
    async ([n, l]) => {
      await openLogViewer(n, l);
      return document.getElementById('modal-content').textContent;
    },
    [name, lineNum],
  );

test('a file beyond the limit is told as too large, every time, and other files still open', async () => {
  const want = 'runaway.log is too large to show in the browser: 260.0 MB; open the original file';
  for (let opening = 0; opening < 2; opening++) {
    const started = Date.now();
    assert.ok((await shownText('runaway.log', 1)).includes(want));
    // Told from the stated size, without decompressing 260 MB.
    assert.ok(Date.now() - started < 5000, `took ${Date.now() - started} ms`);
  }
  const text = await shownText('small.log', 2);
  assert.ok(text.includes('second'), text);
  assert.ok(!text.includes('too large'), text);
  assert.deepEqual(pageErrors, []);
});

test('a stated size that cannot be trusted is caught while decompressing', async () => {
  const outcome = await page.evaluate(async () => {
    // A member with its stated size changed to 1, as a file of 4 GiB + 1 byte would state:
    // only the output tells how large it is.
    const lyingAbout = (name) => {
      const bytes = base64Bytes(logFilesCompressed[name]);
      new DataView(bytes.buffer).setUint32(bytes.length - 4, 1, true);
      let binary = '';
      for (let i = 0; i < bytes.length; i += 8192) {
        binary += String.fromCharCode(...bytes.subarray(i, i + 8192));
      }
      return btoa(binary);
    };
    const results = {};
    for (const [name, file, limit] of [
      ['within', 'small.log', 1048576],
      ['beyond', 'runaway.log', 1048576],
    ]) {
      try {
        results[name] = { length: (await decompressGzip(lyingAbout(file), limit)).length };
      } catch (err) {
        results[name] = { tooLarge: err instanceof LogTooLarge, bytes: err.bytes, message: String(err) };
      }
    }
    return results;
  });
  // Within the limit the damaged trailer is an error, as before; beyond it the file is too
  // large, counted on well past the limit (the damaged trailer may hold back the last pieces).
  assert.equal(outcome.within.tooLarge, false, JSON.stringify(outcome.within));
  assert.equal(outcome.beyond.tooLarge, true, JSON.stringify(outcome.beyond));
  assert.ok(outcome.beyond.bytes > 100 * MiB && outcome.beyond.bytes <= bigSize, JSON.stringify(outcome.beyond));
});
