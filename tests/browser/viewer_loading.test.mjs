// Source links while the page is still loading, in headless Chromium: the report page is served
// over HTTP and its embedded logs are held back, then sent in small pieces of odd sizes. The
// content, the section bar and the links work before the logs arrive; a click shows the
// placeholder and opens the line once its file is there; an address naming a line opens it
// the same way; and the logs' map is read as it arrives, never run as one huge script.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchChromium } from './report_page.mjs';

const tool = process.env.QUORVANE_WRITE_SECTIONS_PAGE;
if (!tool) throw new Error('QUORVANE_WRITE_SECTIONS_PAGE is not set (run through ctest)');

// 40,000 lines that do not compress much, so the map spans many pieces.
const LINES = 40000;
let seed = 7;
const word = () => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 4).toString(36);
const messages = Array.from(
  { length: LINES },
  (_, i) => `2026-01-11T10:00:00.000 ${i % 97 === 0 ? 'ERROR' : 'INFO'} Mod: message ${i + 1} ${word()} ${word()} ${word()}`,
);

let workDir;
let context;
let page;
let server;
let html;
let mapStart;
// Each request waits for its gate before sending the logs.
let gates = [];
const pageErrors = [];

function openGate() {
  const gate = {};
  gate.promise = new Promise((resolve) => (gate.release = resolve));
  gates.push(gate);
  return gate;
}

before(async () => {
  workDir = mkdtempSync(join(tmpdir(), 'quorvane-loading-'));
  const logDir = join(workDir, 'dgx-logs');
  mkdirSync(logDir);
  writeFileSync(join(logDir, 'messages.log'), messages.join('\n') + '\n');
  writeFileSync(join(logDir, "it's & <b>.log"), 'one\ntwo <b>\nthree\nfour');
  const pagePath = join(logDir, 'analysis.html');
  execFileSync(tool, [logDir, pagePath]);
  html = readFileSync(pagePath);
  mapStart = html.indexOf('<script>\nconst logFilesCompressed = ');
  assert.ok(mapStart > 0);

  server = createServer(async (req, res) => {
    if (!req.url.startsWith('/analysis.html')) {
      res.writeHead(404).end();
      return;
    }
    const gate = gates.shift() ?? { promise: Promise.resolve() };
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
    // Everything before the logs, and the first few characters of the first file's entry.
    const first = mapStart + 60;
    res.write(html.subarray(0, first));
    await gate.promise;
    const sizes = [4093, 65537, 7, 30011, 262147];
    let at = first;
    for (let i = 0; at < html.length; i++) {
      const end = Math.min(html.length, at + sizes[i % sizes.length]);
      if (!res.write(html.subarray(at, end))) await new Promise((r) => res.once('drain', r));
      at = end;
      if (i % 8 === 0) await new Promise((r) => setTimeout(r, 5));
    }
    res.end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  ({ context, page } = await launchChromium(workDir));
  page.on('pageerror', (error) => pageErrors.push(String(error)));
});

after(async () => {
  for (const gate of gates) gate.release();
  await context?.close();
  server?.close();
  if (workDir) rmSync(workDir, { recursive: true, force: true });
});

const url = (hash = '') => `http://127.0.0.1:${server.address().port}/analysis.html${hash}`;

test('a click while the logs are arriving shows the placeholder and then opens the line', async () => {
  const gate = openGate();
  await page.goto(url(), { waitUntil: 'commit' });
  await page.waitForSelector('.timeline-source');
  await page.waitForSelector('nav.report-nav');
  const loading = await page.evaluate(() => ({
    state: document.readyState,
    held: document.querySelector('#log-modal + script').type,
    known: Object.keys(logFilesCompressed),
  }));
  assert.deepEqual(loading, { state: 'loading', held: 'text/x-quorvane-log-map', known: [] });

  await page.locator('.timeline-source').first().click();
  await page.waitForFunction(() => document.getElementById('log-modal').classList.contains('active'));
  const waiting = await page.evaluate(() => ({
    title: document.getElementById('modal-title').textContent,
    content: document.getElementById('modal-content').textContent,
  }));
  assert.deepEqual(waiting, { title: 'messages.log (line 42)', content: 'Decompressing\u2026' });

  gate.release();
  await page.waitForSelector('#line-42.highlighted', { timeout: 20000 });
  assert.equal(await page.textContent('#line-42'), messages[41]);
  await page.waitForLoadState('load');
  for (const line of [1, 20001, LINES]) {
    await page.evaluate((l) => openLogViewer('messages.log', l), line);
    assert.equal(await page.textContent(`#line-${line}`), messages[line - 1], `line ${line}`);
  }
  // The map made from the arriving text holds exactly the page's entries.
  const map = await page.evaluate(() => Object.entries(logFilesCompressed));
  const written = JSON.parse(html.subarray(mapStart + 36, html.indexOf(';\n', mapStart)).toString());
  assert.deepEqual(map, Object.entries(written));
  assert.deepEqual(pageErrors, []);
});

test('an address naming a line opens the viewer there once that file has arrived', async () => {
  const gate = openGate();
  await page.goto('about:blank');
  await page.goto(url('#log=messages.log&line=35000'), { waitUntil: 'commit' });
  // The file is named in what has arrived, its entry not yet complete: the placeholder shows.
  await page.waitForFunction(() => document.getElementById('log-modal')?.classList.contains('active'));
  const waiting = await page.evaluate(() => ({
    title: document.getElementById('modal-title').textContent,
    content: document.getElementById('modal-content').textContent,
    state: document.readyState,
  }));
  assert.deepEqual(waiting, { title: 'messages.log (line 35000)', content: 'Decompressing\u2026', state: 'loading' });
  gate.release();
  await page.waitForSelector('#line-35000.highlighted', { timeout: 20000 });
  assert.equal(await page.textContent('#line-35000'), messages[34999]);
  // An address naming a file that is not in the page opens nothing, also after loading.
  const other = openGate();
  await page.goto('about:blank');
  await page.goto(url('#log=missing.log&line=3'), { waitUntil: 'commit' });
  other.release();
  await page.waitForLoadState('load');
  await page.waitForTimeout(200);
  assert.equal(await page.evaluate(() => document.getElementById('log-modal').classList.contains('active')), false);
  assert.deepEqual(pageErrors, []);
});
