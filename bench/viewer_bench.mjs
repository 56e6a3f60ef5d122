// Log viewer benchmark: the report page's viewer in headless Chromium on generated log files of
// several sizes. For each size it writes a page with the report generator's page writer, loads
// it in a fresh browser, clicks a source link and measures:
//   - click -> highlighted line visible: from the click event to the first animation frame in
//     which the cited line's element is highlighted and lies inside the dialog's view;
//   - the longest main-thread freeze from the click until then (Long Tasks API);
//   - tab memory once the file is shown: the renderer process's resident memory (from the
//     process list Chromium reports over CDP) and the JavaScript heap in use (CDP
//     Performance.getMetrics), both after a garbage collection.
// Then it closes the dialog, clicks a second link into the same file and measures again, and
// times a search for a word found only near the end of the file. Each size is run several times,
// each in a fresh browser, and the median of each figure is reported.
//
//   node bench/viewer_bench.mjs [lines...]
// Environment:
//   QUORVANE_WRITE_REPORT_PAGE  the page writer (default build/bin/write_report_page)
//   QUORVANE_VIEWER_BENCH_DIR   where pages are written (default build/bench-viewer)
//   QUORVANE_VIEWER_BENCH_RUNS  runs of each size (default 3)
//   QUORVANE_VIEWER_BASELINE    a git revision from before the viewer moved to the page's head
//                               (such as a90ba76): its viewer.js takes the current one's place,
//                               to measure an earlier viewer in the same run
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(join(root, 'tests/browser/package.json'));
const { chromium } = require('playwright-core');

const writer = process.env.QUORVANE_WRITE_REPORT_PAGE ?? join(root, 'build/bin/write_report_page');
const outDir = process.env.QUORVANE_VIEWER_BENCH_DIR ?? join(root, 'build/bench-viewer');
const baseline = process.env.QUORVANE_VIEWER_BASELINE;
const runs = Number(process.env.QUORVANE_VIEWER_BENCH_RUNS ?? 3);
if (!Number.isInteger(runs) || runs < 1) {
  console.error('QUORVANE_VIEWER_BENCH_RUNS must be a positive whole number');
  process.exit(2);
}
const sizes = process.argv.slice(2).map(Number);
if (sizes.length === 0) sizes.push(10000, 100000, 500000);
if (sizes.some((n) => !Number.isInteger(n) || n < 10)) {
  console.error('usage: node bench/viewer_bench.mjs [lines...]  (each at least 10)');
  process.exit(2);
}
if (!existsSync(writer)) {
  console.error(`${writer} not found; run 'make build' or set QUORVANE_WRITE_REPORT_PAGE`);
  process.exit(1);
}

// Deterministic log lines of about 100 bytes in the switchers' line form.
function logText(lines) {
  const modules = ['MCPU', 'BCPU1', 'BCPU2', 'BCPU3', 'BCPU7', 'EDID', 'I2C', 'NET', 'TELNET'];
  const words = ['transfer', 'status', 'port', 'link', 'hdcp', 'edid', 'request', 'timeout', 'ok'];
  let seed = 12345;
  const next = () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 8;
  const parts = [];
  const start = Date.UTC(2026, 0, 15, 8, 0, 0);
  for (let i = 0; i < lines; i++) {
    const stamp = new Date(start + i * 250).toISOString().slice(0, 23);
    const level = next() % 20 === 0 ? 'ERROR' : 'INFO';
    const module = modules[next() % modules.length];
    let message = '';
    while (message.length < 60) message += words[next() % words.length] + ' ' + (next() % 4096) + ' ';
    parts.push(`${stamp} ${level} ${module}: ${message}seq=${i + 1}`);
  }
  // A word found only near the end, for the search figure.
  parts[lines - 3] += ' needle-near-the-end';
  return parts.join('\n') + '\n';
}

function writePage(lines) {
  const dir = join(outDir, String(lines));
  const page = join(dir, 'analysis.html');
  const marker = join(dir, '.complete');
  // The log file is kept between runs; the page is always written anew, with the current viewer.
  if (!existsSync(marker) || readFileSync(marker, 'utf8') !== String(lines)) {
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, 'big.log'), logText(lines));
    writeFileSync(marker, String(lines));
  }
  execFileSync(writer, [dir, page, 'big.log']);
  if (!baseline) return page;
  // The earlier viewer (before it moved to the page's head): its whole script where the map's
  // script now hands the viewer's names over, and no viewer in the head.
  const old = execFileSync('git', ['-C', root, 'show', `${baseline}:src/report/assets/viewer.js`], {
    encoding: 'utf8',
    maxBuffer: 1 << 26,
  });
  const names = readFileSync(join(root, 'src/report/assets/viewer_names.js'), 'utf8');
  let text = readFileSync(page, 'utf8');
  const headStart = text.indexOf('<script data-addition>\n');
  if (headStart < 0) throw new Error('the page has no viewer in its head');
  text = text.slice(0, headStart) + text.slice(text.indexOf('</script>\n', headStart) + '</script>\n'.length);
  const at = text.lastIndexOf(names);
  if (at < 0) throw new Error('the page does not end with the viewer names script');
  const basePage = join(dir, 'analysis-baseline.html');
  writeFileSync(basePage, text.slice(0, at) + old + text.slice(at + names.length));
  return basePage;
}

function residentMB(pid) {
  try {
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    const kb = Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
    return kb / 1024;
  } catch {
    return 0;
  }
}

async function measureOpening(page, link, line) {
  // Watches every animation frame from the click on for the cited line in view.
  await page.evaluate((l) => {
    window.benchResult = null;
    window.benchClick = 0;
    document.addEventListener('click', () => (window.benchClick = performance.now()), {
      capture: true,
      once: true,
    });
    const watch = () => {
      const box = document.getElementById('modal-content').getBoundingClientRect();
      const el = document.getElementById('line-' + l);
      if (window.benchClick && el && el.classList.contains('highlighted')) {
        const r = el.getBoundingClientRect();
        if (r.height > 0 && r.top >= box.top && r.bottom <= box.bottom) {
          window.benchResult = performance.now();
          return;
        }
      }
      requestAnimationFrame(watch);
    };
    requestAnimationFrame(watch);
  }, line);
  await page.locator('#bench-links a').nth(link).click({ timeout: 300000 });
  await page.waitForFunction(() => window.benchResult !== null, null, { timeout: 180000, polling: 200 });
  await page.waitForTimeout(300);
  return page.evaluate(() => {
    const from = window.benchClick;
    const to = window.benchResult;
    const freezes = window.benchLongTasks
      .filter((t) => t.end > from && t.start < to + 300)
      .map((t) => t.end - t.start);
    return { visible: (to - from) / 1000, freeze: Math.max(0, ...freezes) / 1000 };
  });
}

async function runSize(lines) {
  const pagePath = writePage(lines);
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--js-flags=--expose-gc'],
  });
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    await page.addInitScript(() => {
      window.benchLongTasks = [];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) {
          window.benchLongTasks.push({ start: e.startTime, end: e.startTime + e.duration });
        }
      }).observe({ type: 'longtask', buffered: true });
    });
    await page.goto(pathToFileURL(pagePath).href, { waitUntil: 'load', timeout: 120000 });
    const first = Math.floor(lines / 2);
    const second = lines - 10;
    const links = execFileSync(writer, [join(outDir, String(lines)), join(outDir, 'links.html'),
      '--links', String(first), 'big.log', String(second), 'big.log'], { encoding: 'utf8' })
      .split('\0')
      .slice(0, -1);
    await page.evaluate((markups) => {
      const holder = document.createElement('div');
      holder.id = 'bench-links';
      holder.innerHTML = markups.join(' ');
      document.querySelector('.container').prepend(holder);
    }, links);

    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const browserCdp = await browser.newBrowserCDPSession();
    const memory = async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      await page.waitForTimeout(500);
      const { metrics } = await cdp.send('Performance.getMetrics');
      const heap = metrics.find((m) => m.name === 'JSHeapUsedSize').value / 1048576;
      const { processInfo } = await browserCdp.send('SystemInfo.getProcessInfo');
      const renderer = Math.max(
        0,
        ...processInfo.filter((p) => p.type === 'renderer').map((p) => residentMB(p.id)),
      );
      return { heap, renderer };
    };

    const opened = await measureOpening(page, 0, first);
    const mem = await memory();
    await page.keyboard.press('Escape');
    await page.evaluate(() => (window.benchLongTasks.length = 0));
    const again = await measureOpening(page, 1, second);

    // Search for a word found only near the end, from the top of the view.
    let search = null;
    const hasSearch = await page.evaluate(() => !!document.getElementById('log-search'));
    if (hasSearch) {
      search = await page.evaluate(async () => {
        const field = document.getElementById('log-search');
        const count = document.getElementById('log-search-count');
        window.benchLongTasks.length = 0;
        document.getElementById('modal-content').scrollTop = 0;
        await new Promise((r) => requestAnimationFrame(r));
        const t0 = performance.now();
        field.value = 'needle-near-the-end';
        field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
        while (count.textContent !== '1 of 1') await new Promise((r) => setTimeout(r, 5));
        const t1 = performance.now();
        const freezes = window.benchLongTasks.map((t) => t.end - t.start);
        return { seconds: (t1 - t0) / 1000, freeze: Math.max(0, ...freezes) / 1000 };
      });
    }
    return { lines, bytes: logTextBytes(lines), opened, mem, again, search };
  } finally {
    await browser.close();
  }
}

function logTextBytes(lines) {
  try {
    return readFileSync(join(outDir, String(lines), 'big.log')).length;
  } catch {
    return 0;
  }
}

// The median of each figure over the runs of one size.
function median(results, pick) {
  const values = results.map(pick).filter((v) => v !== null && v !== undefined).sort((a, b) => a - b);
  return values.length ? values[Math.floor((values.length - 1) / 2)] : null;
}

const rows = [];
for (const lines of sizes) {
  const results = [];
  for (let run = 1; run <= runs; run++) {
    process.stderr.write(`${lines} lines, run ${run} of ${runs}...\n`);
    results.push(await runSize(lines));
  }
  const m = (pick) => median(results, pick);
  rows.push({
    lines,
    bytes: results[0].bytes,
    opened: { visible: m((r) => r.opened.visible), freeze: m((r) => r.opened.freeze) },
    mem: { renderer: m((r) => r.mem.renderer), heap: m((r) => r.mem.heap) },
    again: { visible: m((r) => r.again.visible), freeze: m((r) => r.again.freeze) },
    search: results[0].search
      ? { seconds: m((r) => r.search.seconds), freeze: m((r) => r.search.freeze) }
      : null,
  });
}
const f = (x, d = 2) => (x === null || x === undefined ? '-' : x.toFixed(d));
console.log(`viewer: ${baseline ? `baseline ${baseline}` : 'current'}; median of ${runs} runs`);
console.log('| lines | log MB | click -> visible, first s | longest freeze s | renderer RSS MB | JS heap MB | second opening s | its longest freeze s | search to last lines s | search freeze s |');
console.log('|---|---|---|---|---|---|---|---|---|---|');
for (const r of rows) {
  console.log(
    `| ${r.lines.toLocaleString('en-US')} | ${f(r.bytes / 1048576, 1)} | ${f(r.opened.visible)} | ${f(r.opened.freeze)} | ` +
      `${f(r.mem.renderer, 0)} | ${f(r.mem.heap, 0)} | ${f(r.again.visible)} | ${f(r.again.freeze)} | ` +
      `${f(r.search?.seconds)} | ${f(r.search?.freeze)} |`,
  );
}
