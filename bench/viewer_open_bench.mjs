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
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(join(root, 'tests/browser/package.json'));
const { chromium } = require('playwright-core');

const writer = process.env.QUORVANE_WRITE_REPORT_PAGE ?? join(root, 'build/bin/write_report_page');
const outDir = process.env.QUORVANE_VIEWER_BENCH_DIR ?? join(root, 'build/bench-viewer-open');
const baseline = process.env.QUORVANE_VIEWER_BASELINE ?? 'a90ba76';
const runs = Number(process.env.QUORVANE_VIEWER_BENCH_RUNS ?? 3);
const sizes = process.argv.slice(2).map(Number);
if (sizes.length === 0) sizes.push(3000, 20000, 100000, 1000000);
if (!Number.isInteger(runs) || runs < 1 || sizes.some((n) => !Number.isInteger(n) || n < 20)) {
  console.error('usage: node bench/viewer_open_bench.mjs [lines...]  (each at least 20)');
  process.exit(2);
}
if (!existsSync(writer)) {
  console.error(`${writer} not found; run 'make build' or set QUORVANE_WRITE_REPORT_PAGE`);
  process.exit(1);
}

// Deterministic log lines of about 100 bytes in the switchers' line form, one in 20 an error.
export function logText(lines) {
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
  return parts.join('\n') + '\n';
}

// The page with the earlier viewer: its script where the current page hands the names over,
// and no viewer in the head.
export function withEarlierViewer(page, revision) {
  const old = execFileSync('git', ['-C', root, 'show', `${revision}:src/report/assets/viewer.js`], {
    encoding: 'utf8',
    maxBuffer: 1 << 26,
  });
  const names = readFileSync(join(root, 'src/report/assets/viewer_names.js'), 'utf8');
  const headStart = page.indexOf('<script data-addition>\n');
  const headEnd = page.indexOf('</script>\n', headStart) + '</script>\n'.length;
  if (headStart < 0) throw new Error('the page has no viewer in its head');
  const text = page.slice(0, headStart) + page.slice(headEnd);
  const at = text.lastIndexOf(names);
  if (at < 0) throw new Error('the page does not end with the viewer names script');
  return text.slice(0, at) + old + text.slice(at + names.length);
}

function writePages(lines) {
  const dir = join(outDir, String(lines));
  const marker = join(dir, '.complete');
  if (!existsSync(marker) || readFileSync(marker, 'utf8') !== String(lines)) {
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, 'big.log'), logText(lines));
    writeFileSync(marker, String(lines));
  }
  const current = join(dir, 'analysis.html');
  execFileSync(writer, [dir, current, 'big.log']);
  const earlier = join(dir, 'analysis-earlier.html');
  writeFileSync(earlier, withEarlierViewer(readFileSync(current, 'utf8'), baseline));
  const links = execFileSync(writer, [dir, join(dir, 'links.html'), '--links', String(Math.floor(lines / 2)),
    'big.log', String(lines - 10), 'big.log'], { encoding: 'utf8' }).split('\0').slice(0, -1);
  return { current, earlier, links };
}

async function measureOpening(page, link, line) {
  await page.evaluate((l) => {
    window.benchResult = null;
    window.benchClick = 0;
    document.addEventListener('click', () => (window.benchClick = performance.now()), { capture: true, once: true });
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
  await page.waitForFunction(() => window.benchResult !== null, null, { timeout: 300000, polling: 100 });
  await page.waitForTimeout(300);
  return page.evaluate(() => {
    const from = window.benchClick;
    const to = window.benchResult;
    const tasks = window.benchLongTasks.filter((t) => t.end > from && t.start < to).map((t) => t.end - t.start);
    return { visible: (to - from) / 1000, task: Math.max(0, ...tasks) / 1000 };
  });
}

async function runOnce(pagePath, links, lines) {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  try {
    const page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
    await page.addInitScript(() => {
      window.benchLongTasks = [];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) window.benchLongTasks.push({ start: e.startTime, end: e.startTime + e.duration });
      }).observe({ type: 'longtask', buffered: true });
    });
    await page.goto(pathToFileURL(pagePath).href, { waitUntil: 'load', timeout: 300000 });
    await page.evaluate((markups) => {
      const holder = document.createElement('div');
      holder.id = 'bench-links';
      holder.innerHTML = markups.join(' ');
      document.querySelector('.container').prepend(holder);
    }, links);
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

const median = (values) => {
  const sorted = values.filter((v) => v !== null && v !== undefined).sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor((sorted.length - 1) / 2)] : null;
};
const f = (x, d = 2) => (x === null || x === undefined ? '-' : x.toFixed(d));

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
        `${f(m((r) => r.first.task))} | ${f(m((r) => r.decompress))} | ${f(m((r) => r.second.visible))} | ` +
        `${f(m((r) => r.second.task))} | ${f(median(loads), 1)} |`,
    );
  }
}
