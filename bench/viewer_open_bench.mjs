// Opening times of the report's log viewer, the current one against an earlier one in the same
// run. For each size it writes a page with one log file of that many lines (build's
// write_report_page), makes a copy of the page with the earlier viewer in it, and for each
// viewer, in a fresh headless Chromium: clicks a source link to the middle line (first opening:
// decompression and rendering), closes with Escape, clicks one to a line near the end (second
// opening of the same file) and measures, for both:
//   - click -> cited line visible: from the click event to the first animation frame in which
//     the line's element "line-{k}" is highlighted and lies inside the dialog's view;
//   - the longest main-thread task from the click until then (Long Tasks API);
//   - for the first opening, the part spent in the browser's gzip decompression (the viewer's
//     own decompressGzip on the same entry, timed alone in the same page afterwards).
// Each figure is the median of the runs; the machine's load average is printed with each row.
//
//   node bench/viewer_open_bench.mjs [lines...]         default 3000 20000 100000 1000000
// Environment:
//   QUORVANE_WRITE_REPORT_PAGE  the page writer (default build/bin/write_report_page)
//   QUORVANE_VIEWER_BENCH_DIR   where pages are written (default build/bench-viewer-open)
//   QUORVANE_VIEWER_BENCH_RUNS  runs of each size and viewer (default 3)
//   QUORVANE_VIEWER_BASELINE    the git revision of the earlier viewer (default a90ba76)
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  addLinks, fixed as f, launchBrowser, logLines, measureOpening, median, pageWithLongTasks, pageWriter, root,
  sourceLinks, withEarlierViewer, writeBigLog,
} from './viewer_pages.mjs';

const outDir = process.env.QUORVANE_VIEWER_BENCH_DIR ?? join(root, 'build/bench-viewer-open');
const baseline = process.env.QUORVANE_VIEWER_BASELINE ?? 'a90ba76';
const runs = Number(process.env.QUORVANE_VIEWER_BENCH_RUNS ?? 3);
const sizes = process.argv.slice(2).map(Number);
if (sizes.length === 0) sizes.push(3000, 20000, 100000, 1000000);
if (!Number.isInteger(runs) || runs < 1 || sizes.some((n) => !Number.isInteger(n) || n < 20)) {
  console.error('usage: node bench/viewer_open_bench.mjs [lines...]  (each at least 20)');
  process.exit(2);
}
const writer = pageWriter();

function writePages(lines) {
  const dir = join(outDir, String(lines));
  writeBigLog(dir, lines, () => logLines(lines).join('\n') + '\n');
  const current = join(dir, 'analysis.html');
  execFileSync(writer, [dir, current, 'big.log']);
  const earlier = join(dir, 'analysis-earlier.html');
  writeFileSync(earlier, withEarlierViewer(readFileSync(current, 'utf8'), baseline));
  const links = sourceLinks(writer, dir, [[Math.floor(lines / 2), 'big.log'], [lines - 10, 'big.log']]);
  return { current, earlier, links };
}

async function runOnce(pagePath, links, lines) {
  const browser = await launchBrowser();
  try {
    const { page } = await pageWithLongTasks(browser);
    await page.goto(pathToFileURL(pagePath).href, { waitUntil: 'load', timeout: 300000 });
    await addLinks(page, links);
    const first = await measureOpening(page, 0, Math.floor(lines / 2));
    await page.keyboard.press('Escape');
    await page.waitForTimeout(200);
    const second = await measureOpening(page, 1, lines - 10);
    // The browser's decompression of the same entry on its own, through the page's function.
    const decompress = await page.evaluate(async () => {
      const entry = logFilesCompressed['big.log'];
      const t0 = performance.now();
      await decompressGzip(entry);
      return (performance.now() - t0) / 1000;
    });
    return { first, second, decompress };
  } finally {
    await browser.close();
  }
}

console.log(`viewer opening times; earlier viewer: ${baseline}; median of ${runs} runs; Chromium headless, 1280x800`);
console.log('| lines | log MB | viewer | first opening s | its longest task s | decompression alone s | second opening s | its longest task s | load average |');
console.log('|---|---|---|---|---|---|---|---|---|');
for (const lines of sizes) {
  const { current, earlier, links } = writePages(lines);
  const bytes = readFileSync(join(outDir, String(lines), 'big.log')).length;
  for (const [name, pagePath] of [['earlier', earlier], ['current', current]]) {
    const results = [];
    const loads = [];
    for (let run = 1; run <= runs; run++) {
      process.stderr.write(`${lines} lines, ${name} viewer, run ${run} of ${runs}...\n`);
      loads.push(loadavg()[0]);
      results.push(await runOnce(pagePath, links, lines));
    }
    const m = (pick) => median(results.map(pick));
    console.log(
      `| ${lines.toLocaleString('en-US')} | ${f(bytes / 1048576, 1)} | ${name} | ${f(m((r) => r.first.visible))} | ` +
        `${f(m((r) => r.first.longest))} | ${f(m((r) => r.decompress))} | ${f(m((r) => r.second.visible))} | ` +
        `${f(m((r) => r.second.longest))} | ${f(median(loads), 1)} |`,
    );
  }
}
