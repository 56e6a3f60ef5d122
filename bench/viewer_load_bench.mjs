// Loading a large report page, the current viewer against an earlier one in the same run. It
// writes a page embedding log files of the given total size (build's write_report_page), puts a
// source link at the top of its content, makes a copy with the earlier viewer (in the map's
// script, nothing in the head), and for each, in a fresh headless Chromium loading the page
// from disk, measures:
//   - first contentful paint;
//   - when the link first works: the page clicks it at first paint; the current viewer shows the
//     placeholder and then the line, the earlier one has no openLogViewer yet, so the click is
//     repeated once it exists; reported is the time the cited line is shown;
//   - the longest main-thread task after first paint until 2 s after the load event, and the
//     number of tasks over 200 ms (Long Tasks API);
//   - the load event.
// The machine's load average is printed with each row.
//
//   node bench/viewer_load_bench.mjs [log MB]          default 300 (a page of about 78 MB)
// Environment: QUORVANE_WRITE_REPORT_PAGE, QUORVANE_VIEWER_BENCH_DIR (default
// build/bench-viewer-load), QUORVANE_VIEWER_BENCH_RUNS (default 3), QUORVANE_VIEWER_BASELINE
// (default a90ba76).
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { fixed as f, launchBrowser, median, pageWriter, root, sourceLinks, withEarlierViewer } from './viewer_pages.mjs';

const outDir = process.env.QUORVANE_VIEWER_BENCH_DIR ?? join(root, 'build/bench-viewer-load');
const baseline = process.env.QUORVANE_VIEWER_BASELINE ?? 'a90ba76';
const runs = Number(process.env.QUORVANE_VIEWER_BENCH_RUNS ?? 3);
const totalMB = Number(process.argv[2] ?? 300);
if (!Number.isInteger(runs) || runs < 1 || !(totalMB >= 1)) {
  console.error('usage: node bench/viewer_load_bench.mjs [log MB]');
  process.exit(2);
}
const writer = pageWriter();

// Daily logs of about 15 MB in the switchers' line form, deterministic, each with its own seed.
function dailyLog(seed, bytes) {
  const modules = ['MCPU', 'BCPU1', 'BCPU2', 'BCPU3', 'BCPU7', 'EDID', 'I2C', 'NET', 'TELNET'];
  const words = ['transfer', 'status', 'port', 'link', 'hdcp', 'edid', 'request', 'timeout', 'ok'];
  const next = () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 8;
  const parts = [];
  let size = 0;
  const start = Date.UTC(2026, 0, 15, 0, 0, 0);
  for (let i = 0; size < bytes; i++) {
    const stamp = new Date(start + i * 250).toISOString().slice(0, 23);
    const level = next() % 20 === 0 ? 'ERROR' : next() % 15 === 0 ? 'WARN' : 'INFO';
    let message = '';
    while (message.length < 60) message += words[next() % words.length] + ' ' + (next() % 65536).toString(16) + ' ';
    const line = `${stamp} ${level} ${modules[next() % modules.length]}: ${message}seq=${i + 1}`;
    parts.push(line);
    size += line.length + 1;
  }
  return parts.join('\n') + '\n';
}

function writePages() {
  const dir = join(outDir, `${totalMB}MB`);
  const files = [];
  const count = Math.max(1, Math.round(totalMB / 15));
  mkdirSync(dir, { recursive: true });
  for (let i = 0; i < count; i++) {
    const name = `2026-01-${String(i + 1).padStart(2, '0')}.log`;
    if (!existsSync(join(dir, name))) writeFileSync(join(dir, name), dailyLog(1000 + i, (totalMB / count) * 1048576));
    files.push(name);
  }
  const current = join(dir, 'analysis.html');
  execFileSync(writer, [dir, current, ...files]);
  const [link] = sourceLinks(writer, dir, [[5000, files[files.length - 1]]]);
  let text = readFileSync(current, 'utf8');
  const at = text.indexOf('<div class="container">\n') + '<div class="container">\n'.length;
  text = text.slice(0, at) + `<p id="bench-link">${link}</p>\n` + text.slice(at);
  writeFileSync(current, text);
  const earlier = join(dir, 'analysis-earlier.html');
  writeFileSync(earlier, withEarlierViewer(text, baseline));
  return { current, earlier, pageMB: statSync(current).size / 1048576, line: 5000 };
}

async function runOnce(pagePath, line) {
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    await page.addInitScript((l) => {
      window.bench = { tasks: [], fcp: null, shown: null, clicks: [] };
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) window.bench.tasks.push({ start: e.startTime, duration: e.duration });
      }).observe({ type: 'longtask', buffered: true });
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) if (e.name === 'first-contentful-paint') window.bench.fcp = e.startTime;
      }).observe({ type: 'paint', buffered: true });
      // Clicks the link at first paint, and again once openLogViewer exists if nothing opened.
      let clickedWhenDefined = false;
      const poll = () => {
        const link = document.querySelector('#bench-link a');
        const modal = document.getElementById('log-modal');
        if (link && window.bench.fcp !== null && window.bench.clicks.length === 0) {
          window.bench.clicks.push(performance.now());
          link.click();
        }
        if (link && !clickedWhenDefined && typeof openLogViewer === 'function' && modal &&
            !modal.classList.contains('active')) {
          clickedWhenDefined = true;
          window.bench.clicks.push(performance.now());
          link.click();
        }
        const target = document.getElementById('line-' + l);
        if (target && target.classList.contains('highlighted')) {
          window.bench.shown = performance.now();
          return;
        }
        setTimeout(poll, 20);
      };
      poll();
    }, line);
    page.on('pageerror', () => {});
    page.on('crash', () => process.stderr.write('the page crashed\n'));
    await page.goto(pathToFileURL(pagePath).href, { waitUntil: 'load', timeout: 600000 });
    const loaded = await page.evaluate(() => performance.getEntriesByType('navigation')[0].loadEventStart);
    await page.waitForFunction(() => window.bench.shown !== null, null, { timeout: 600000, polling: 200 });
    await page.waitForTimeout(2000);
    const result = await page.evaluate((load) => {
      const b = window.bench;
      const after = b.tasks.filter((t) => t.start + t.duration > b.fcp && t.start < load + 2000);
      return {
        fcp: b.fcp / 1000,
        shown: b.shown / 1000,
        load: load / 1000,
        longest: Math.max(0, ...after.map((t) => t.duration)) / 1000,
        over200: after.filter((t) => t.duration > 200).length,
      };
    }, loaded);
    await context.close();
    return result;
  } finally {
    await browser.close();
  }
}

const { current, earlier, pageMB, line } = writePages();
console.log(`loading a ${f(pageMB, 1)} MB report page (${totalMB} MB of logs) from disk; earlier viewer: ${baseline}; median of ${runs} runs`);
console.log('| viewer | first paint s | link clicked at first paint: line shown s | load event s | longest task after first paint s | tasks over 200 ms | load average |');
console.log('|---|---|---|---|---|---|---|');
for (const [name, pagePath] of [['earlier', earlier], ['current', current]]) {
  const results = [];
  const loads = [];
  for (let run = 1; run <= runs; run++) {
    process.stderr.write(`${name} viewer, run ${run} of ${runs}...\n`);
    loads.push(loadavg()[0]);
    results.push(await runOnce(pagePath, line));
  }
  const m = (pick) => median(results.map(pick));
  console.log(
    `| ${name} | ${f(m((r) => r.fcp))} | ${f(m((r) => r.shown))} | ${f(m((r) => r.load))} | ` +
      `${f(m((r) => r.longest))} | ${m((r) => r.over200)} | ${f(median(loads), 1)} |`,
  );
}
