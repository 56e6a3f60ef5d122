// What the log viewer benchmarks share: the page writer, generated log files, a copy of a page
// with an earlier viewer in it, source links, a fresh headless Chromium (Debian's, through the
// browser tests' playwright-core), the click -> cited line visible measurement and the medians.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = createRequire(join(root, 'tests/browser/package.json'))('playwright-core');

// The report's page writer (build's write_report_page unless QUORVANE_WRITE_REPORT_PAGE names
// another); ends the process with a hint when it is not there.
export function pageWriter() {
  const writer = process.env.QUORVANE_WRITE_REPORT_PAGE ?? join(root, 'build/bin/write_report_page');
  if (!existsSync(writer)) {
    console.error(`${writer} not found; run 'make build' or set QUORVANE_WRITE_REPORT_PAGE`);
    process.exit(1);
  }
  return writer;
}

// Deterministic log lines of about 100 bytes in the switchers' line form, one in 20 an error.
export function logLines(lines) {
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
  return parts;
}

// Writes dir/big.log of that many lines, the text made by text(), unless the one written before
// has that many lines (a marker file beside it tells), since large logs take a while to make.
export function writeBigLog(dir, lines, text) {
  const marker = join(dir, '.complete');
  if (existsSync(marker) && readFileSync(marker, 'utf8') === String(lines)) return;
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'big.log'), text());
  writeFileSync(marker, String(lines));
}

// The page's text with the earlier viewer of a git revision. A revision whose viewer is loaded
// in the head (it has the script that hands the names over) takes the current viewer's place
// there; an older one goes where the current page hands the viewer's names over, with no viewer
// in the head.
export function withEarlierViewer(page, revision) {
  const show = (path) =>
    execFileSync('git', ['-C', root, 'show', `${revision}:${path}`], {
      encoding: 'utf8',
      maxBuffer: 1 << 26,
      stdio: ['ignore', 'pipe', 'ignore'],
    });
  const old = show('src/report/assets/viewer.js');
  const headStart = page.indexOf('<script data-addition>\n');
  if (headStart < 0) throw new Error('the page has no viewer in its head');
  const headEnd = page.indexOf('</script>\n', headStart) + '</script>\n'.length;
  let oldInHead = true;
  try {
    show('src/report/assets/viewer_names.js');
  } catch {
    oldInHead = false;
  }
  if (oldInHead) {
    const viewerStart = headStart + '<script data-addition>\n'.length;
    return page.slice(0, viewerStart) + old + page.slice(headEnd - '</script>\n'.length);
  }
  const names = readFileSync(join(root, 'src/report/assets/viewer_names.js'), 'utf8');
  const text = page.slice(0, headStart) + page.slice(headEnd);
  const at = text.lastIndexOf(names);
  if (at < 0) throw new Error('the page does not end with the viewer names script');
  return text.slice(0, at) + old + text.slice(at + names.length);
}

// The markup of source links ([line, file name] pairs) into the logs of dir, as the page writer
// writes them.
export function sourceLinks(writer, dir, links) {
  const args = links.flatMap(([line, name]) => [String(line), name]);
  return execFileSync(writer, [dir, join(dir, 'links.html'), '--links', ...args], { encoding: 'utf8' })
    .split('\0')
    .slice(0, -1);
}

// A fresh headless Chromium; close it when done.
export function launchBrowser(extraArgs = []) {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', ...extraArgs],
  });
}

// A 1280x800 tab of the browser that records every long task in window.benchLongTasks.
export async function pageWithLongTasks(browser) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.addInitScript(() => {
    window.benchLongTasks = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.benchLongTasks.push({ start: e.startTime, end: e.startTime + e.duration });
    }).observe({ type: 'longtask', buffered: true });
  });
  return { context, page };
}

// Puts the links' markup at the top of the loaded page's content, where measureOpening clicks
// them.
export function addLinks(page, markups) {
  return page.evaluate((m) => {
    const holder = document.createElement('div');
    holder.id = 'bench-links';
    holder.innerHTML = m.join(' ');
    document.querySelector('.container').prepend(holder);
  }, markups);
}

// Clicks link number `link` of addLinks and measures, in seconds, from the click event to the
// first animation frame in which line `line` is highlighted and inside the dialog's view
// (visible), and the longest task from the click until then, or until `slackMs` after it
// (longest).
export async function measureOpening(page, link, line, slackMs = 0) {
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
  return page.evaluate((slack) => {
    const from = window.benchClick;
    const to = window.benchResult;
    const tasks = window.benchLongTasks.filter((t) => t.end > from && t.start < to + slack).map((t) => t.end - t.start);
    return { visible: (to - from) / 1000, longest: Math.max(0, ...tasks) / 1000 };
  }, slackMs);
}

// The median of the values that are there (null where none is).
export function median(values) {
  const sorted = values.filter((v) => v !== null && v !== undefined).sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor((sorted.length - 1) / 2)] : null;
}

// A figure with d decimals for the tables, '-' where there is none.
export const fixed = (x, d = 2) => (x === null || x === undefined ? '-' : x.toFixed(d));
