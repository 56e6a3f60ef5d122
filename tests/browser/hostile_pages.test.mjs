// Hostile texts through what the pages add, in headless Chromium: file names and log lines made
// of markup, script ends, `javascript:`, line separators and quotes go through the report's
// viewer (search marks, level filter, link to a line, copied link, crafted addresses), and
// labels, titles and folder names of the same kind through the fleet summary (filter, CSV
// downloads parsed back, grouped issues, the chart's hover labels, links to reports). A hook on
// window.alert and a global flag must stay untouched, no page error may occur and the page may
// not leave its own address.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchChromium, writeReportPage } from './report_page.mjs';

const cli = process.env.QUORVANE_CLI;
if (!cli) throw new Error('QUORVANE_CLI is not set (run through ctest)');

const PWN = 'window.__pwned=1';
const img = `<img src=x onerror=${PWN}>`;
const svg = `"><svg onload=${PWN}>`;
const scriptEnd = `</script><script>${PWN}</script>`;
const hostileTexts = [img, svg, scriptEnd, `javascript:${PWN}`, 'line\u2028sep\u2029x', `it's "quoted"`];

// Arms the page: alert and friends set the flag, as would any of the payloads.
async function arm(context) {
  await context.addInitScript(() => {
    window.__pwned = 0;
    for (const name of ['alert', 'confirm', 'prompt']) window[name] = () => { window.__pwned = name; };
  });
}

function watch(page) {
  const seen = { errors: [], dialogs: [], navigations: [] };
  page.on('pageerror', (e) => seen.errors.push(String(e)));
  page.on('dialog', async (d) => { seen.dialogs.push(d.message()); await d.dismiss(); });
  page.on('framenavigated', (f) => { if (f === page.mainFrame()) seen.navigations.push(f.url()); });
  return seen;
}

async function assertInert(page, seen, where, base) {
  assert.equal(await page.evaluate(() => window.__pwned), 0, `${where}: a payload ran`);
  assert.deepEqual(seen.errors, [], `${where}: page errors`);
  assert.deepEqual(seen.dialogs, [], `${where}: dialogs`);
  if (base) {
    for (const url of seen.navigations) assert.equal(url.split('#')[0], base, `${where}: went to ${url}`);
  }
  const foreign = await page.evaluate(() =>
    document.querySelectorAll('img, iframe, object, embed, [onload], [onerror], svg[onload]').length);
  assert.equal(foreign, 0, `${where}: markup from a text became elements`);
}

describe('report page', () => {
  // File names may not hold '/', so the script end goes into the lines only.
  const names = [`${img}.log`, `${svg}.log`, `javascript:${PWN}.log`, 'sep\u2028name.log', `it's "q".log`];
  const lines = (name) => [
    `2026-01-15T08:00:01.000 INFO Mod: plain first line of ${name}`,
    ...hostileTexts.map((t, i) => `2026-01-15T08:00:0${i + 2}.000 ${i % 2 ? 'ERROR' : 'WARN'} Mod: ${t}`),
  ];
  let workDir;
  let context;
  let page;
  let pageUrl;
  let seen;

  before(async () => {
    workDir = mkdtempSync(join(tmpdir(), 'quorvane-hostile-'));
    const { pagePath } = writeReportPage(workDir, names.map((n) => [n, Buffer.from(lines(n).join('\n'))]));
    pageUrl = pathToFileURL(pagePath).href;
    ({ context, page } = await launchChromium(workDir));
    await arm(context);
    seen = watch(page);
    await page.goto(pageUrl, { waitUntil: 'load' });
  });
  after(async () => {
    await context?.close();
    if (workDir) rmSync(workDir, { recursive: true, force: true });
  });

  test('each hostile name opens by its link; search, level filter and the line link keep it text', async () => {
    for (const name of names) {
      const hash = '#log=' + encodeURIComponent(name) + '&line=3';
      await page.goto(pageUrl + hash, { waitUntil: 'load' });
      await page.waitForSelector('#line-3.highlighted', { timeout: 5000 });
      assert.equal(await page.textContent('#modal-title'), `${name} (line 3)`);
      assert.equal(await page.textContent('#line-3'), lines(name)[2]);

      // Every hostile text is found and marked as text.
      for (const text of hostileTexts) {
        await page.fill('#log-search', text);
        await page.press('#log-search', 'Enter');
        await page.waitForFunction(() => /of/.test(document.getElementById('log-search-count').textContent));
        const marks = await page.$$eval('#modal-content mark', (m) => m.map((e) => e.textContent));
        assert.ok(marks.length >= 1 && marks.every((m) => m === text), `${name}: search ${text}: ${marks}`);
      }
      await page.press('#log-search', 'Escape');

      // Errors only: the rows left are the hostile error lines, as text.
      await page.selectOption('#log-level', { index: 2 });
      const shown = await page.$$eval('#modal-content [id^="line-"]', (rows) =>
        rows.filter((r) => r.offsetParent !== null).map((r) => r.textContent));
      assert.ok(shown.length > 0 && shown.every((t) => t.includes(' ERROR ')), `${name}: ${shown}`);
      await page.selectOption('#log-level', { index: 0 });

      // The line's link and the copied address point at this page only.
      const href = await page.$eval('#log-permalink', (a) => a.href);
      assert.equal(href, pageUrl + hash);
      await page.click('#log-copy-link');
      await page.waitForFunction(() => document.getElementById('log-status').textContent !== '');
      const status = await page.textContent('#log-status');
      assert.ok(status === 'Link copied' || status === `Copy this link: ${pageUrl + hash}`, status);
      await assertInert(page, seen, name, pageUrl);
      await page.keyboard.press('Escape');
    }
  });

  test('crafted addresses open nothing, run nothing and stay on the page', async () => {
    const known = encodeURIComponent(names[0]);
    const crafted = [
      `#log=${img}&line=1`,
      '#log=../../etc/passwd&line=1',
      '#log=..%2F..%2Fetc%2Fpasswd&line=1',
      `#log=${known}&line=javascript:${PWN}`,
      `#log=${known}&line=${'9'.repeat(400)}`,
      `#log=${known}&line=1e9`,
      `#log=${known}&line=0x1`,
      `#log=${known}&line=%31`,
      '#log=%E0%A4%A&line=1', '#log=%&line=%', '#log=%00&line=1', '#%%%%', '#&&&==&',
      `#log=${known}&line=1&log=${encodeURIComponent(`javascript:${PWN}`)}&line=2`.replace(known, 'nosuch.log'),
      `#log=sep%E2%80%A8name.log%00&line=1`,
      `#log=javascript:${PWN}&line=1`,
    ];
    for (const hash of crafted) {
      await page.goto(pageUrl + hash, { waitUntil: 'load' });
      await page.waitForTimeout(100);
      const open = await page.evaluate(() => document.getElementById('log-modal').classList.contains('active'));
      // "%31" is "1" written with percent-encoding: a valid address of line 1.
      assert.equal(open, hash.endsWith('line=%31'), hash);
      assert.ok(page.url().startsWith(pageUrl), hash);
      await assertInert(page, seen, hash, pageUrl);
      if (open) await page.keyboard.press('Escape');
    }
    // Repeated keys: the first of each counts, and only a name the page holds opens.
    await page.goto(`${pageUrl}#log=${known}&line=2&log=nosuch.log&line=9`, { waitUntil: 'load' });
    await page.waitForSelector('#line-2.highlighted', { timeout: 5000 });
    await assertInert(page, seen, 'repeated keys', pageUrl);
  });
});

describe('fleet summary', () => {
  const label = `${img}${scriptEnd}\u2028`;
  const title = `=HYPERLINK("javascript:${PWN}","x") ${svg}`;
  const folder = `javascript:${PWN}`;
  let workDir;
  let context;
  let page;
  let summaryUrl;
  let seen;

  function record(dir, fields) {
    return {
      dir_name: dir, hostname: null, serial: null, model: null, mcpu_version: null, device_name: null,
      sessions: { count: 3, unexpected_restarts: 2, controlled_reboots: 0, power_cycles: 0,
                  unexpected_reboot_timestamps: [{ ts: '2025-01-02T00:00:00', reason: 'Unexpected reboot' },
                                                 { ts: '2025-01-05T00:00:00', reason: 'Unexpected reboot' }] },
      finding_counts: { CRITICAL: 0, HIGH: 1, MODERATE: 0, LOW: 0, INFO: 0 },
      findings: [{ severity: 'HIGH', title, detail: svg }], total_errors: 3, total_warnings: 0,
      bcpu_health: {}, log_period: { earliest: '2025-01-01T00:00:00', latest: '2025-01-11T00:00:00' },
      time_filter: null, timeline_events: [], analysis_timestamp: '2025-06-01T00:00:00', report_path: null,
      ...fields,
    };
  }

  before(async () => {
    workDir = mkdtempSync(join(tmpdir(), 'quorvane-hostile-'));
    const root = join(workDir, 'fleet');
    const records = [
      [folder, record('h', { device_name: label, serial: `@${scriptEnd}`, model: `+${img}` })],
      ['plain', record('plain', { hostname: 'plain-host', serial: 'SN1' })],
    ];
    for (const [dir, rec] of records) {
      mkdirSync(join(root, dir), { recursive: true });
      rec.report_path = join(root, dir, 'analysis.html');
      writeFileSync(join(root, dir, 'analysis.json'), JSON.stringify(rec));
      writeFileSync(rec.report_path, `<!DOCTYPE html><title>Report of ${dir.replace(/</g, '&lt;')}</title>`);
    }
    execFileSync(cli, ['--summary', '--no-browser', root], { stdio: ['ignore', 'ignore', 'inherit'] });
    summaryUrl = pathToFileURL(join(root, 'summary.html')).href;
    ({ context, page } = await launchChromium(workDir));
    await arm(context);
    seen = watch(page);
    await page.goto(summaryUrl, { waitUntil: 'load' });
    await page.waitForFunction(() => window.fleetSummary && fleetSummary.state.chartDone);
  });
  after(async () => {
    await context?.close();
    if (workDir) rmSync(workDir, { recursive: true, force: true });
  });

  test('the label reaches the script data, the chart\'s texts and the page as text', async () => {
    const labels = await page.evaluate(() => fleetData.systems.map((s) => s[0]));
    assert.ok(labels.includes(label), JSON.stringify(labels));
    // The chart's lane label (cut to fit) and hover texts are text nodes.
    const chart = await page.$$eval('svg title, svg text', (t) => t.map((e) => e.textContent));
    assert.ok(chart.includes('<img src=x onerror\u2026'), JSON.stringify(chart));
    const body = await page.evaluate(() => document.body.textContent);
    assert.ok(body.includes(title), 'the title shows as text');
    await assertInert(page, seen, 'summary loaded', summaryUrl);
  });

  test('the filter takes hostile text as words to find', async () => {
    for (const query of [img, scriptEnd, svg, label, '"', "'", '\u2028']) {
      await page.fill('#fleet-filter', query);
      await page.waitForTimeout(50);
      await assertInert(page, seen, `filter ${query}`, summaryUrl);
    }
    await page.fill('#fleet-filter', img);
    await page.waitForTimeout(50);
    const rows = await page.$$eval('#fleet-filter', () =>
      [...document.querySelectorAll('table')[0].tBodies[0].rows].filter((r) => r.offsetParent !== null).length);
    assert.equal(rows, 1);
    await page.fill('#fleet-filter', '');
  });

  test('CSV downloads hold the hostile texts as cells, formula starts neutralised', async () => {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#fleet-comparison-csv')]);
    const text = readFileSync(await download.path()).toString('utf8').replace(/^\uFEFF/, '');
    const rows = parseCsv(text);
    const row = rows.find((r) => r[0] === label);
    assert.ok(row, JSON.stringify(rows));
    assert.equal(row[1], `'+${img}`);
    assert.equal(row.at(-1), `'@${scriptEnd}`);
    for (const r of rows) for (const cell of r) assert.ok(!/^[=+\-@\t\r]/.test(cell) || /^-?\d/.test(cell), cell);
    await assertInert(page, seen, 'csv', summaryUrl);
  });

  test('the name link of a javascript: folder opens that folder\'s report, not script', async () => {
    const link = page.locator(`a.report-link[href="./${folder}/analysis.html"]`).first();
    assert.equal(await link.getAttribute('href'), `./${folder}/analysis.html`);
    await link.click();
    await page.waitForURL((url) => url.href !== summaryUrl);
    assert.ok(page.url().startsWith('file://'), page.url());
    assert.ok(page.url().endsWith('/analysis.html'), page.url());
    assert.equal(await page.evaluate(() => window.__pwned), 0);
    assert.deepEqual(seen.errors, []);
    assert.deepEqual(seen.dialogs, []);
  });
});

// RFC 4180 reading, lines ending in CR LF.
function parseCsv(text) {
  const rows = [];
  let row = [];
  let cell = '';
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') { cell += '"'; i++; } else if (c === '"') quoted = false; else cell += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') { row.push(cell); cell = ''; } else if (c === '\r' && text[i + 1] === '\n') {
      row.push(cell); rows.push(row); row = []; cell = ''; i++;
    } else cell += c;
  }
  return rows;
}
