// Fleet summary page benchmark: the page that summary mode writes over 1,000 and 10,000 stored
// records, opened in headless Chromium. For each size it writes the records with
// bench/gen_records.py (reused when present), runs `quorvane-cli --summary` over them, loads the
// page in a fresh browser and measures:
//   - first paint: the first contentful paint, from the start of the navigation;
//   - filter set up: the moment the page's script has set up the filter and the sort buttons on the
//     comparison table (its state.filterReadyAt), while the rest of the page may still arrive;
//   - answers: the first moment after that at which the page runs a task of ours (a poll every
//     20 ms), so that a key typed into the filter would be handled: setting up early is of no
//     use while the browser goes on reading the page in one long task;
//   - grouped issues: the moment it has set up the filter, the sort buttons and the grouped
//     issues (its state.readyAt), the common issues coming after the tables and the chart;
//   - complete: the end of the document's parse (DOMContentLoaded), the script's own part at
//     the end of the page included;
//   each from the start of the navigation (the CPU time beside the filter's set-up is the time
//   until the page answers);
//   - filtering: from typing a query into the filter box to the end of the next frame, for a query
//     that keeps a few rows, one that keeps most rows and clearing the box again;
//   - sort: from a click on a column header (Errors: numbers; System: text) or on Worst first to
//     the end of the next frame.
// Beside each wall time stands the CPU time that Chromium's processes spent in it (all of them:
// the page's renderer, the browser, the software rasteriser), read over CDP: on a machine shared
// with other work the wall time includes waiting for a core, the CPU time does not, and on a
// quiet machine the wall time is at most about that CPU time.
// Each size runs several times, each in a fresh browser; the median of each figure is reported,
// with the machine's load average before and after. Given a second command line (another
// revision's build), the bench writes that revision's page as well and measures both pages in
// turn, run by run, so that both see the same machine.
//
//   node bench/summary_page_bench.mjs [records...]     (default 1000 10000)
// Environment:
//   QUORVANE_CLI                    the command line (default build/bin/quorvane-cli)
//   QUORVANE_SUMMARY_BENCH_DIR      where records and pages are written (default build/bench-summary-page)
//   QUORVANE_SUMMARY_BENCH_RUNS     runs of each size (default 3)
//   QUORVANE_CLI_BEFORE             another command line whose page is measured beside (optional)
//   QUORVANE_SUMMARY_BENCH_NETWORK  1: the network domain on, as a test driver has it (to compare
//                                   with figures taken that way)
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, renameSync, rmSync, statSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');

const cli = process.env.QUORVANE_CLI ?? join(root, 'build/bin/quorvane-cli');
const cliBefore = process.env.QUORVANE_CLI_BEFORE || null;
const withNetwork = process.env.QUORVANE_SUMMARY_BENCH_NETWORK === '1';
const outDir = process.env.QUORVANE_SUMMARY_BENCH_DIR ?? join(root, 'build/bench-summary-page');
const runs = Number(process.env.QUORVANE_SUMMARY_BENCH_RUNS ?? 3);
if (!Number.isInteger(runs) || runs < 1) {
  console.error('QUORVANE_SUMMARY_BENCH_RUNS must be a positive whole number');
  process.exit(2);
}
const sizes = process.argv.slice(2).map(Number);
if (sizes.length === 0) sizes.push(1000, 10000);
if (sizes.some((n) => !Number.isInteger(n) || n < 2)) {
  console.error('usage: node bench/summary_page_bench.mjs [records...]  (each at least 2)');
  process.exit(2);
}
for (const program of [cli, cliBefore]) {
  if (program !== null && !existsSync(program)) {
    console.error(`${program} not found; run 'make build' or set QUORVANE_CLI / QUORVANE_CLI_BEFORE`);
    process.exit(1);
  }
}

// The pages to measure over `count` records: [name, file], the other revision's first. Each
// command line writes summary.html beside the records; the other revision's page is renamed.
function summaryPages(count) {
  const records = join(outDir, `records-${count}`);
  if (!existsSync(join(records, 'site-000'))) {
    console.log(`Generating ${count} records in ${records}...`);
    execFileSync('python3', [join(root, 'bench/gen_records.py'), records, '--count', String(count)],
                 { stdio: 'inherit' });
  }
  const pages = [];
  if (cliBefore !== null) {
    execFileSync(cliBefore, ['--summary', '--no-browser', records], { stdio: 'ignore' });
    renameSync(join(records, 'summary.html'), join(records, 'summary-before.html'));
    pages.push(['before', join(records, 'summary-before.html')]);
  }
  execFileSync(cli, ['--summary', '--no-browser', records], { stdio: 'ignore' });
  pages.push([cliBefore !== null ? 'after' : '', join(records, 'summary.html')]);
  return pages;
}

const median = (values) => {
  const v = [...values].sort((a, b) => a - b);
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
};
const load = () => loadavg().map((x) => x.toFixed(2)).join(' ');

// Chromium driven over its DevTools pipe with only the domains the bench needs. A test
// driver's usual set-up (its network domain above all) makes Chromium keep and decode a copy of
// the whole page for the inspector while the page loads: at 1,000 records a few hundred ms of
// the renderer's time that no one opening the page pays.
async function launch() {
  const profile = mkdtempSync(join(tmpdir(), 'quorvane-summary-bench-'));
  const child = spawn('/usr/bin/chromium', [
    '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--hide-scrollbars', '--mute-audio',
    '--remote-debugging-pipe', `--user-data-dir=${profile}`, 'about:blank'],
  { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  let next = 0;
  let buffered = '';
  const pending = new Map();
  const listeners = new Set();
  child.stdio[4].on('data', (chunk) => {
    buffered += chunk.toString('utf8');
    for (let end = buffered.indexOf('\0'); end !== -1; end = buffered.indexOf('\0')) {
      const message = JSON.parse(buffered.slice(0, end));
      buffered = buffered.slice(end + 1);
      const reply = pending.get(message.id);
      if (reply) {
        pending.delete(message.id);
        reply(message);
      } else {
        for (const listener of listeners) listener(message);
      }
    }
  });
  const send = (method, params = {}, sessionId = undefined) => new Promise((resolve, reject) => {
    const id = ++next;
    pending.set(id, (m) => (m.error ? reject(new Error(`${method}: ${m.error.message}`)) : resolve(m.result)));
    child.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + '\0');
  });
  const event = (method, sessionId) => new Promise((resolve) => {
    const listener = (m) => {
      if (m.method === method && m.sessionId === sessionId) {
        listeners.delete(listener);
        resolve(m.params);
      }
    };
    listeners.add(listener);
  });
  const close = async () => {
    await send('Browser.close').catch(() => child.kill());
    await exited;
    rmSync(profile, { recursive: true, force: true });
  };
  return { send, event, close };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A page of the browser: evaluate answers an expression's value (awaiting a promise).
async function openPage(browser) {
  const { targetId } = await browser.send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await browser.send('Target.attachToTarget', { targetId, flatten: true });
  const send = (method, params) => browser.send(method, params, sessionId);
  await send('Page.enable');
  await send('Emulation.setDeviceMetricsOverride', { width: 1280, height: 800, deviceScaleFactor: 1, mobile: false });
  const evaluate = async (expression) => {
    const { result, exceptionDetails } = await send('Runtime.evaluate',
      { expression, awaitPromise: true, returnByValue: true });
    if (exceptionDetails) throw new Error(`${expression}: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
    return result.value;
  };
  const waitFor = async (expression, timeout = 120000) => {
    for (const end = Date.now() + timeout; Date.now() < end; await sleep(20)) {
      const value = await evaluate(expression);
      if (value) return value;
    }
    throw new Error(`timed out waiting for ${expression}`);
  };
  return { send, evaluate, waitFor, event: (method) => browser.event(method, sessionId) };
}

// Runs in the page from its start: the first poll (every 20 ms, a task of its own) that finds the
// filter set up, and the page's uncaught errors. A page of an older build sets everything up at
// once, without a time of its own for the filter: its filter is set up when the rest is.
const watcher = `window.__bench = { answers: null, errors: [] };
  window.addEventListener('error', (e) => window.__bench.errors.push(String(e.message)));
  (function poll() {
    if (window.fleetSummary && (fleetSummary.state.filterReadyAt || fleetSummary.state.ready)) {
      window.__bench.answers = performance.now();
    } else {
      setTimeout(poll, 20);
    }
  })();`;

// Runs action in the page and answers the time from its start to the end of the next frame.
const timed = (action, arg) => `(async () => {
  const act = new Function('arg', ${JSON.stringify(action)});
  const t0 = performance.now();
  act(${JSON.stringify(arg)});
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  return performance.now() - t0;
})()`;

const typeQuery = `const input = document.getElementById('fleet-filter');
  input.value = arg; input.dispatchEvent(new Event('input'));`;
const clickHeader = `[...document.querySelectorAll('#system-comparison-table thead th')]
  .find((th) => th.textContent.startsWith(arg)).click();`;
const clickWorst = `document.getElementById('fleet-worst-first').click();`;

// CPU seconds of all of Chromium's processes so far.
async function cpuSeconds(browser) {
  const { processInfo } = await browser.send('SystemInfo.getProcessInfo');
  return processInfo.reduce((sum, p) => sum + p.cpuTime, 0);
}

async function measure(url) {
  const browser = await launch();
  try {
    const page = await openPage(browser);
    await page.send('Page.addScriptToEvaluateOnNewDocument', { source: watcher });
    if (withNetwork) await page.send('Network.enable');
    const cpu0 = await cpuSeconds(browser);
    const loaded = page.event('Page.loadEventFired');
    await page.send('Page.navigate', { url });
    const answers = await page.waitFor('window.__bench && window.__bench.answers');
    const filterReadyCpu = (await cpuSeconds(browser) - cpu0) * 1000;
    await page.waitFor('fleetSummary.state.ready');
    const readyCpu = (await cpuSeconds(browser) - cpu0) * 1000;
    await loaded;
    const start = await page.evaluate(`({
      paint: performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? NaN,
      filterReady: fleetSummary.state.filterReadyAt ?? fleetSummary.state.readyAt,
      ready: fleetSummary.state.readyAt,
      complete: performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd,
      rows: document.querySelectorAll('#system-comparison-table tbody tr').length,
    })`);
    // The chart and the name links are set up after the first frame; wait for them so that
    // they do not fall into the timings below.
    await page.waitFor('fleetSummary.state.linksDone');
    const figures = { ...start, answers, filterReadyCpu, readyCpu };
    const step = async (name, action, arg) => {
      const before = await cpuSeconds(browser);
      figures[name] = await page.evaluate(timed(action, arg));
      figures[name + 'Cpu'] = (await cpuSeconds(browser) - before) * 1000;
    };
    await step('filterFew', typeQuery, 'dgx-0012');
    await step('filterMost', typeQuery, '3.0.8');
    await step('filterClear', typeQuery, '');
    await step('sortNumber', clickHeader, 'Errors');
    await step('sortText', clickHeader, 'System');
    await step('worstFirst', clickWorst, null);
    const errors = await page.evaluate('window.__bench.errors');
    if (errors.length) throw new Error(`page errors: ${errors.join('; ')}`);
    return figures;
  } finally {
    await browser.close();
  }
}

// "wall (cpu)" in milliseconds.
const pair = (all, key) => {
  const wall = median(all.map((f) => f[key]));
  const cpu = median(all.map((f) => f[key + 'Cpu']));
  return `${wall.toFixed(0)}${Number.isFinite(cpu) ? ` (${cpu.toFixed(0)})` : ''}`;
};
const rows = [['page', 'records', 'systems', 'page MB', 'first paint', 'filter set up', 'answers', 'grouped issues', 'complete',
               'filter: few rows',
               'most rows', 'cleared', 'sort: Errors', 'System', 'worst first']];
// One line of the table: the medians of the runs over one page.
function row([name, file], count, all) {
  rows.push([name, String(count), String(all[0].rows), (statSync(file).size / 1e6).toFixed(1),
             median(all.map((f) => f.paint)).toFixed(0), pair(all, 'filterReady'),
             median(all.map((f) => f.answers)).toFixed(0), pair(all, 'ready'),
             median(all.map((f) => f.complete)).toFixed(0),
             pair(all, 'filterFew'), pair(all, 'filterMost'), pair(all, 'filterClear'),
             pair(all, 'sortNumber'), pair(all, 'sortText'), pair(all, 'worstFirst')]);
}
console.log(`Load average before: ${load()}${withNetwork ? '; network domain on' : ''}`);
for (const count of sizes) {
  const pages = summaryPages(count);
  const all = pages.map(() => []);
  for (let r = 0; r < runs; r++) {
    for (let p = 0; p < pages.length; p++) all[p].push(await measure(pathToFileURL(pages[p][1]).href));
  }
  for (let p = 0; p < pages.length; p++) row(pages[p], count, all[p]);
}
console.log('Median of ' + runs + ' runs; times in ms, wall (CPU of all Chromium processes)');
const widths = rows[0].map((_, c) => Math.max(...rows.map((r) => r[c].length)));
for (const r of rows) console.log(r.map((cell, c) => cell.padStart(widths[c])).join('  '));
console.log(`Load average after: ${load()}`);
