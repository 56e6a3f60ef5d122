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
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  addLinks, fixed as f, launchBrowser, logLines, measureOpening, median, pageWithLongTasks, pageWriter, root,
  sourceLinks, withEarlierViewer, writeBigLog,
} from './viewer_pages.mjs';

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
const writer = pageWriter();

// The log file is kept between runs; the page is always written anew, with the current viewer.
function writePage(lines) {
  const dir = join(outDir, String(lines));
  const page = join(dir, 'analysis.html');
  writeBigLog(dir, lines, () => {
    const parts = logLines(lines);
    // A word found only near the end, for the search figure.
    parts[lines - 3] += ' needle-near-the-end';
    return parts.join('\n') + '\n';
  });
  execFileSync(writer, [dir, page, 'big.log']);
  if (!baseline) return page;
  const basePage = join(dir, 'analysis-baseline.html');
  writeFileSync(basePage, withEarlierViewer(readFileSync(page, 'utf8'), baseline));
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

async function runSize(lines) {
  const pagePath = writePage(lines);
  const browser = await launchBrowser(['--js-flags=--expose-gc']);
  try {
    const { context, page } = await pageWithLongTasks(browser);
    await page.goto(pathToFileURL(pagePath).href, { waitUntil: 'load', timeout: 120000 });
    const first = Math.floor(lines / 2);
    const second = lines - 10;
    await addLinks(page, sourceLinks(writer, join(outDir, String(lines)), [[first, 'big.log'], [second, 'big.log']]));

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

    const opened = await measureOpening(page, 0, first, 300);
    const mem = await memory();
    await page.keyboard.press('Escape');
    await page.evaluate(() => (window.benchLongTasks.length = 0));
    const again = await measureOpening(page, 1, second, 300);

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

const rows = [];
for (const lines of sizes) {
  const results = [];
  for (let run = 1; run <= runs; run++) {
    process.stderr.write(`${lines} lines, run ${run} of ${runs}...\n`);
    results.push(await runSize(lines));
  }
  const m = (pick) => median(results.map(pick));
  rows.push({
    lines,
    bytes: results[0].bytes,
    opened: { visible: m((r) => r.opened.visible), freeze: m((r) => r.opened.longest) },
    mem: { renderer: m((r) => r.mem.renderer), heap: m((r) => r.mem.heap) },
    again: { visible: m((r) => r.again.visible), freeze: m((r) => r.again.longest) },
    search: results[0].search
      ? { seconds: m((r) => r.search.seconds), freeze: m((r) => r.search.freeze) }
      : null,
  });
}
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
