// The fleet summary page at fleet size in headless Chromium: records written here for fleets of
// 8, 60 and 1,000 switchers, pages written from them by the command line's summary mode, and
// what the page adds: the filter, worst-first order and CSV downloads (parsed back), sorting from
// the keyboard, the common issues grouped, names linked to reports, the chart's tick labels and
// lanes, print, and axe-core's rules.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const cli = process.env.QUORVANE_CLI;
if (!cli) throw new Error('QUORVANE_CLI is not set (run through ctest)');
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const SEVERITIES = ['CRITICAL', 'HIGH', 'MODERATE', 'LOW', 'INFO'];
const DAY = 86400000;

function iso(ms) {
  return new Date(ms).toISOString().slice(0, 19);
}

// One record as the analysis writes it; findings give the finding counts.
function record({ dir, host = null, device = null, serial = null, model = 'AMX DGX32-ENC Enova DGX 32',
                  firmware = '3.0.8.1', errors = 0, reboots = [], findings = [], report = null }) {
  const counts = Object.fromEntries(SEVERITIES.map((s) => [s, findings.filter((f) => f.severity === s).length]));
  return {
    dir_name: dir, hostname: host, serial, model, mcpu_version: firmware, device_name: device,
    sessions: { count: reboots.length + 1, unexpected_restarts: reboots.length, controlled_reboots: 0,
                power_cycles: 0,
                unexpected_reboot_timestamps: reboots.map((ts) => ({ ts: iso(ts), reason: 'Unexpected reboot' })) },
    finding_counts: counts, findings, total_errors: errors, total_warnings: 0, bcpu_health: {},
    log_period: reboots.length ? { earliest: iso(reboots[0] - DAY), latest: iso(reboots.at(-1) + DAY) }
                               : { earliest: null, latest: null },
    time_filter: null, timeline_events: [], analysis_timestamp: '2025-06-01T00:00:00', report_path: report,
  };
}

// Writes the records (folder name -> record) and a stand-in report beside each, runs summary
// mode over them and answers the page's path.
function writeFleet(root, records) {
  for (const [folder, rec] of records) {
    mkdirSync(join(root, folder), { recursive: true });
    rec.report_path = join(root, folder, 'analysis.html');
    writeFileSync(join(root, folder, 'analysis.json'), JSON.stringify(rec, null, 2));
    writeFileSync(rec.report_path, `<!DOCTYPE html><title>Report of ${folder}</title>`);
  }
  execFileSync(cli, ['--summary', '--no-browser', root], { stdio: ['ignore', 'ignore', 'inherit'] });
  return join(root, 'summary.html');
}

// Reboots from early 2023 to late 2025: month ticks far closer together than their labels.
const reboot = (i, k) => Date.UTC(2023, 0, 5) + ((i * 37 + k * 211) % 1050) * DAY + i * 3600000;

// Texts a spreadsheet would run, and texts that must survive quoting.
const hostile = {
  formula: '=HYPERLINK("http://x","y")',
  plus: '+1 555 0100',
  at: '@SUM(A1)',
  minus: '-5',
  comma: 'rack 4, row "B"',
  newline: 'two\nlines',
};

function sixtyFleet() {
  const records = [];
  for (let i = 0; i < 60; i++) {
    const findings = [];
    if (i % 3 === 0) findings.push({ severity: i % 2 ? 'HIGH' : 'CRITICAL', title: `BCPU${i % 16 + 1} stuck in fault/recovery loop (${i % 5 + 3} faults)`, detail: 'd' });
    if (i % 4 === 0) findings.push({ severity: 'MODERATE', title: `Network ping timeouts (${i % 3 + 1} events)`, detail: 'd' });
    if (i % 10 === 0) findings.push({ severity: 'LOW', title: 'SD card partition error on every boot', detail: 'd' });
    const reboots = i % 2 ? [] : [reboot(i, 0), reboot(i, 1)].sort((a, b) => a - b);
    // Labels longer than the chart's 20 characters, sharing their first 18: they collide there.
    const host = i < 50 ? `dgx-distribution-rack-${String(i).padStart(2, '0')}` : `sw${i}`;
    records.push([`f${String(i).padStart(2, '0')}`, record({
      dir: `f${i}`, host, serial: `SN${1000 + i}`, firmware: `3.0.8.${i % 7}`,
      model: i === 7 ? 'AMX DGX64-ENC' : undefined, errors: i * 1000 + 7, reboots, findings,
    })]);
  }
  // Texts from the records that the CSV must carry back unchanged, or defused.
  const odd = Object.values(hostile);
  for (let k = 0; k < odd.length; k++) records[50 + k][1].hostname = odd[k];
  records[56][1].model = hostile.formula;
  return records;
}

// One switcher in three with a reboot; the first spans almost three years, so that month
// ticks crowd at any lane count.
function laneFleet(n) {
  return Array.from({ length: n }, (_, i) => [`s${String(i).padStart(4, '0')}`, record({
    dir: `s${i}`, host: `switch-${String(i).padStart(4, '0')}`, serial: `S${i}`, errors: i,
    reboots: i % 3 ? [] : i === 0 ? [Date.UTC(2023, 0, 5), Date.UTC(2025, 10, 20)] : [reboot(i, 0)],
  })]);
}

async function launchChromium(dir) {
  const context = await chromium.launchPersistentContext(join(dir, 'profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  const page = context.pages()[0] ?? (await context.newPage());
  await page.setViewportSize({ width: 1280, height: 800 });
  return { context, page };
}

let workDir, context, page;
const pages = {};
const pageErrors = [];

before(async () => {
  workDir = mkdtempSync(join(tmpdir(), 'quorvane-fleet-'));
  pages.sixty = writeFleet(join(workDir, 'sixty'), sixtyFleet());
  pages.eight = writeFleet(join(workDir, 'eight'), laneFleet(8));
  pages.thousand = writeFleet(join(workDir, 'thousand'), laneFleet(1000));
  ({ context, page } = await launchChromium(workDir));
  page.on('pageerror', (error) => pageErrors.push(`${page.url()}: ${error}`));
});

after(async () => {
  await context?.close();
  if (workDir) rmSync(workDir, { recursive: true, force: true });
});

// Opens a page and waits until its script has done everything, the later steps too.
async function open(which) {
  await page.emulateMedia({ media: 'screen' });
  await page.goto(pathToFileURL(pages[which]).href, { waitUntil: 'load' });
  await page.waitForFunction(() => window.fleetSummary && fleetSummary.state.linksDone);
}

// A pointer's click on an element below the cards that are laid out only near the view: the
// view is brought to it first and given two frames, in which those cards take their sizes; a
// press and a release that fell on different elements would make no click at all.
async function clickInView(selector) {
  const target = page.locator(selector);
  await target.scrollIntoViewIfNeeded();
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  await target.click();
}

const shownRows = (id) => page.evaluate((tableId) =>
  [...document.getElementById(tableId).tBodies[0].rows].filter((r) => !r.hidden)
    .map((r) => r.cells[0].textContent.trim()), id);
const countText = () => page.locator('#system-comparison-table').locator('xpath=..').locator('.fleet-count').textContent();

// RFC 4180 fields: quoted fields may hold commas, doubled quotes and line ends.
function parseCsv(text) {
  const rows = [];
  let row = [], field = '', quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') { field += '"'; i++; } else if (c === '"') quoted = false;
      else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') { row.push(field); field = ''; }
    else if (c === '\r' && text[i + 1] === '\n') { row.push(field); rows.push(row); row = []; field = ''; i++; }
    else field += c;
  }
  assert.equal(field, '', 'the file ends with a line end');
  return rows;
}

async function downloadCsv(buttonId) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click(`#${buttonId}`)]);
  const bytes = readFileSync(await download.path());
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf], 'UTF-8 with a byte-order mark');
  return { name: download.suggestedFilename(), rows: parseCsv(bytes.subarray(3).toString('utf8')) };
}

describe('60 switchers', () => {
  before(() => open('sixty'));

  test('the filter matches system, model, firmware and serial, in any case, every word', async () => {
    const input = page.locator('#fleet-filter');
    const cases = [
      ['RACK-07', ['dgx-distribution-rack-07']],
      ['dgx64', ['dgx-distribution-rack-07']],                       // model, "AMX " not needed
      ['sn1042', ['dgx-distribution-rack-42']],                      // serial, not shown in the table
      ['v3.0.8.6 rack-4', ['dgx-distribution-rack-41', 'dgx-distribution-rack-48']],  // both words
      ['no such switcher', []],
    ];
    for (const [query, expected] of cases) {
      await input.fill(query);
      assert.deepEqual(await shownRows('system-comparison-table'), expected, query);
      assert.equal(await countText(), `${expected.length} of 60 systems match`, query);
      assert.equal(await page.locator('.fleet-empty').isVisible(), expected.length === 0, query);
    }
    await input.fill('');
    assert.equal((await shownRows('system-comparison-table')).length, 60);
    assert.equal(await countText(), '60 systems');
  });

  test('the comparison CSV holds the rows that match, numbers as numbers, texts defused and quoted', async () => {
    await page.locator('#fleet-filter').fill('');
    const { name, rows } = await downloadCsv('fleet-comparison-csv');
    assert.equal(name, 'fleet-systems.csv');
    assert.deepEqual(rows[0], ['System', 'Model', 'Firmware', 'Critical', 'High', 'Moderate', 'Sessions',
                               'Unexpected Restarts', 'Errors', 'Health', 'Serial']);
    assert.equal(rows.length, 61);
    const bySerial = Object.fromEntries(rows.slice(1).map((r) => [r[10], r]));
    // Counts shown as "-" and errors shown as "42,007" come back as plain numbers.
    assert.deepEqual(bySerial.SN1042, ['dgx-distribution-rack-42', 'DGX32-ENC Enova DGX 32', 'v3.0.8.0',
                                       '1', '0', '0', '3', '2', '42007', 'CRITICAL', 'SN1042']);
    assert.equal(bySerial.SN1001[3], '0');
    // A text that would run as a formula gets an apostrophe; a real number does not; quotes,
    // commas and line ends come back whole.
    assert.equal(bySerial.SN1050[0], `'${hostile.formula}`);
    assert.equal(bySerial.SN1051[0], `'${hostile.plus}`);
    assert.equal(bySerial.SN1052[0], `'${hostile.at}`);
    assert.equal(bySerial.SN1053[0], hostile.minus);
    assert.equal(bySerial.SN1054[0], hostile.comma);
    assert.equal(bySerial.SN1055[0], hostile.newline);
    assert.equal(bySerial.SN1056[1], `'${hostile.formula}`);

    // Filtered: only the matching rows, in the table's order.
    await page.locator('#fleet-filter').fill('rack-1');
    const filtered = await downloadCsv('fleet-comparison-csv');
    assert.deepEqual(filtered.rows.slice(1).map((r) => r[0]), await shownRows('system-comparison-table'));
    await page.locator('#fleet-filter').fill('');
  });

  test('the reboot statistics CSV: counts and intervals as numbers, none where the table shows none', async () => {
    const { name, rows } = await downloadCsv('fleet-reboots-csv');
    assert.equal(name, 'fleet-reboot-statistics.csv');
    assert.deepEqual(rows[0], ['System', 'Serial', 'Unexpected Reboots', 'MTBF (days)',
                               'Mean Interval (days)', 'Median Interval (days)']);
    assert.equal(rows.length, 61);
    const bySerial = Object.fromEntries(rows.slice(1).map((r) => [r[1], r]));
    assert.deepEqual(bySerial.SN1001.slice(2), ['0', '', '', '']);
    const two = bySerial.SN1000;
    assert.equal(two[2], '2');
    for (const value of two.slice(3)) assert.match(value, /^\d+\.\d{4}$/);
    // The numbers agree with the table's one-decimal texts.
    const shown = await page.evaluate(() => [...document.getElementById('reboot-stats-table').tBodies[0].rows]
      .find((r) => r.cells[1].textContent === 'SN1000').cells[3].textContent);
    assert.equal(`${Number(two[3]).toFixed(1)}d`, shown);
  });

  test('scrolled past, the toolbar and below it the table header stay in view', async () => {
    await page.evaluate(() => {
      const rows = document.getElementById('system-comparison-table').tBodies[0].rows;
      rows[30].scrollIntoView();
    });
    const [bar, head, row] = await page.evaluate(() => [
      document.querySelector('.fleet-toolbar[role=search]').getBoundingClientRect(),
      document.querySelector('#system-comparison-table thead th').getBoundingClientRect(),
      document.getElementById('system-comparison-table').tBodies[0].rows[30].getBoundingClientRect(),
    ].map((r) => ({ top: Math.round(r.top), bottom: Math.round(r.bottom) })));
    assert.equal(bar.top, 0);
    assert.ok(Math.abs(head.top - bar.bottom) <= 1, `header at ${head.top}, toolbar ends at ${bar.bottom}`);
    assert.ok(row.top < head.top, 'the rows scroll under them');
    await page.evaluate(() => window.scrollTo(0, 0));
  });

  test('headers sort from the keyboard, with aria-sort; worst first is one click', async () => {
    const header = (text) => page.locator('#system-comparison-table thead th', { hasText: text });
    await page.locator('#fleet-filter').focus();
    // Tab moves through the toolbar to the headers' buttons.
    let focused = '';
    for (let k = 0; k < 20 && focused !== 'Errors'; k++) {
      await page.keyboard.press('Tab');
      focused = await page.evaluate(() => document.activeElement.closest('th')?.textContent.replace(/\s.*$/, '') ?? '');
    }
    assert.equal(focused, 'Errors');
    await page.keyboard.press('Enter');
    assert.equal(await header('Errors').getAttribute('aria-sort'), 'ascending');
    const errors = async () => page.evaluate(() => [...document.getElementById('system-comparison-table').tBodies[0].rows]
      .map((r) => Number(r.cells[8].getAttribute('data-sort-value'))));
    const ascending = await errors();
    assert.deepEqual(ascending, [...ascending].sort((a, b) => a - b));
    await page.keyboard.press('Space');
    assert.equal(await header('Errors').getAttribute('aria-sort'), 'descending');
    assert.deepEqual(await errors(), [...ascending].reverse());
    assert.equal(await header('System').getAttribute('aria-sort'), null);

    await page.click('#fleet-worst-first');
    assert.equal(await header('Errors').getAttribute('aria-sort'), null);
    assert.equal(await page.getAttribute('#fleet-worst-first', 'aria-pressed'), 'true');
    const health = await page.evaluate(() => [...document.getElementById('system-comparison-table').tBodies[0].rows]
      .map((r) => [r.cells[9].textContent, Number(r.cells[3].getAttribute('data-sort-value'))]));
    assert.equal(health[0][0], 'CRITICAL');
    const rank = { CRITICAL: 0, WARNING: 1, ATTENTION: 2, OK: 3 };
    for (let i = 1; i < health.length; i++) {
      assert.ok(rank[health[i - 1][0]] <= rank[health[i][0]], `row ${i} after a healthier one`);
    }
    // A header click after it sorts ascending again and releases the button.
    await header('System').click();
    assert.equal(await header('System').getAttribute('aria-sort'), 'ascending');
    assert.equal(await page.getAttribute('#fleet-worst-first', 'aria-pressed'), 'false');
  });

  test('common issues: a table of groups above the blocks; a click shows that group\'s blocks, unchanged', async () => {
    const groups = await page.evaluate(() => [...document.querySelectorAll('#issue-groups-table tbody tr')]
      .map((r) => [...r.cells].map((c) => c.textContent)));
    // Titles that differ only in their numbers form one group; the board number had already
    // been folded into "BCPUx". Worst severity first, then the most systems.
    assert.deepEqual(groups, [
      ['BCPUx stuck in fault/recovery loop (N faults)', '5', '20 of 60', 'CRITICAL'],
      ['Network ping timeouts (N events)', '3', '15 of 60', 'MODERATE'],
      ['SD card partition error on every boot', '1', '6 of 60', 'LOW'],
    ]);
    const blocks = page.locator('.container > .finding');
    assert.equal(await blocks.count(), 9);
    const visible = () => page.evaluate(() => [...document.querySelectorAll('.container > .finding')]
      .filter((b) => !b.hidden).map((b) => b.querySelector('.finding-title').textContent));
    assert.deepEqual(await visible(), []);
    const before = await blocks.allTextContents();

    await clickInView('#issue-groups-table button:text("Network ping timeouts")');
    assert.deepEqual(await visible(), ['Network ping timeouts (1 events)', 'Network ping timeouts (2 events)',
                                       'Network ping timeouts (3 events)']);
    assert.equal(await page.getAttribute('#issue-groups-table button:text("Network ping")', 'aria-expanded'), 'true');
    // The specified text stays as it was; each name in it is now a link to that switcher's report.
    assert.deepEqual(await blocks.allTextContents(), before);
    const links = await page.evaluate(() => [...document.querySelectorAll('.container > .finding:not([hidden]) .finding-detail a')]
      .map((a) => [a.textContent, a.href]));
    assert.equal(links.length, 15);
    for (const [name, href] of links) {
      const row = await page.locator('#system-comparison-table a', { hasText: name }).first().evaluate((a) => a.href);
      assert.equal(href, row, name);
    }
    await clickInView('#issue-groups-table button:text("Network ping timeouts")');
    assert.deepEqual(await visible(), []);
    await clickInView('.issue-show-all');
    assert.equal((await visible()).length, 9);
  });

  test('per-system details: beside each name a link to its report; the block itself unchanged', async () => {
    const summary = page.locator('details.system-detail summary').nth(4);
    assert.equal(await summary.textContent(), 'dgx-distribution-rack-04 (1M)');
    assert.equal(await summary.locator('a').count(), 0);
    const links = await page.evaluate(() => [...document.querySelectorAll('details.system-detail')]
      .map((d) => [d.previousElementSibling?.getAttribute('aria-label'), d.previousElementSibling?.href]));
    const rows = await page.evaluate(() => [...document.querySelectorAll('#system-comparison-table tbody a')]
      .sort((a, b) => a.closest('tr').fleetIndex - b.closest('tr').fleetIndex)
      .map((a) => [`Open report of ${a.textContent}`, a.href]));
    assert.deepEqual(links, rows);
    // The link sits on the name's line.
    const [linkBox, summaryBox] = await page.evaluate(() => {
      const d = document.querySelectorAll('details.system-detail')[4];
      d.scrollIntoView();
      return [d.previousElementSibling.getBoundingClientRect(), d.querySelector('summary').getBoundingClientRect()]
        .map((r) => ({ top: r.top, bottom: r.bottom }));
    });
    assert.ok(linkBox.top < summaryBox.bottom && linkBox.bottom > summaryBox.top, JSON.stringify([linkBox, summaryBox]));
    await page.locator('details.system-detail').nth(4).locator('xpath=preceding-sibling::a[1]').click();
    await page.waitForURL(/analysis\.html$/);
    assert.equal(await page.title(), 'Report of f04');
    await page.goBack({ waitUntil: 'load' });
    await page.waitForFunction(() => window.fleetSummary && fleetSummary.state.linksDone);
  });

  test('chart: a lane per switcher; colliding labels told apart on hover', async () => {
    const lanes = await page.evaluate(() => [...document.querySelectorAll('.container > .card > svg:not([data-addition]) text[text-anchor="end"]')]
      .map((t) => t.textContent));
    assert.equal(lanes.length, 60);
    assert.equal(lanes[3], 'dgx-distribution-r\u2026');
    assert.equal(lanes[4], lanes[3], 'the fixture\'s labels collide in the chart');
    const titles = [];
    for (const lane of [3, 4]) {
      await page.locator('.container > .card > svg:not([data-addition]) text[text-anchor="end"]').nth(lane)
        .evaluate((t) => t.scrollIntoView({ block: 'center' }));
      await page.locator('.container > .card > svg:not([data-addition]) text[text-anchor="end"]').nth(lane).hover();
      titles.push(await page.locator('.container > .card > svg:not([data-addition]) text[text-anchor="end"]').nth(lane)
        .evaluate((t) => t.querySelector('title')?.textContent));
    }
    assert.match(titles[0], /^dgx-distribution-rack-03 \u2014 serial SN1003 \u2014 folder f3 \u2014 0 unexpected reboots \u2014 lane 4 of 60$/);
    assert.match(titles[1], /^dgx-distribution-rack-04 \u2014 serial SN1004 \u2014 folder f4 \u2014 2 unexpected reboots \u2014 lane 5 of 60$/);
  });

  test('printed: light, controls left out, the chart in parts of whole lanes that fit a page', async () => {
    await page.emulateMedia({ media: 'print' });
    await page.setViewportSize({ width: 718, height: 1000 });  // A4 between 12 mm margins
    try {
      await page.waitForFunction(() => document.querySelectorAll('.chart-print-part').length > 0);
      const printed = await page.evaluate(() => {
        const style = (el) => getComputedStyle(el);
        const parts = [...document.querySelectorAll('.chart-print-part')];
        return {
          body: style(document.body).backgroundColor,
          text: style(document.body).color,
          filter: style(document.getElementById('fleet-filter')).display,
          chart: style(document.querySelector('.container > .card > svg:not([data-addition])')).display,
          lanes: parts.map((p) => Number(p.dataset.lanes)),
          first: parts.map((p) => Number(p.dataset.firstLane)),
          heights: parts.map((p) => p.getBoundingClientRect().height),
          avoid: parts.map((p) => style(p).breakInside),
          laneLabels: parts.map((p) => p.querySelectorAll('text[text-anchor="end"]').length),
        };
      });
      assert.equal(printed.body, 'rgb(255, 255, 255)');
      assert.equal(printed.text, 'rgb(0, 0, 0)');
      assert.equal(printed.filter, 'none');
      assert.equal(printed.chart, 'none');
      assert.deepEqual(printed.lanes, [12, 12, 12, 12, 12]);
      assert.deepEqual(printed.first, [0, 12, 24, 36, 48]);
      assert.deepEqual(printed.laneLabels, printed.lanes);
      assert.ok(printed.avoid.every((v) => v === 'avoid'));
      // 14 mm top and bottom leave about 1,016 px of an A4 page.
      for (const h of printed.heights) assert.ok(h > 100 && h < 900, `part of ${h} px`);

      // Every printed page carries text: no page holds only the rest of a card.
      const pdf = join(workDir, 'summary.pdf');
      writeFileSync(pdf, await page.pdf({ format: 'A4', printBackground: true }));
      const pageCount = Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }))[1]);
      assert.ok(pageCount >= 3 && pageCount <= 20, `${pageCount} pages`);
      for (let p = 1; p <= pageCount; p++) {
        const text = execFileSync('pdftotext', ['-f', String(p), '-l', String(p), pdf, '-'], { encoding: 'utf8' });
        assert.ok(text.trim().length > 20, `page ${p} of ${pageCount} is empty: ${JSON.stringify(text)}`);
      }
    } finally {
      await page.emulateMedia({ media: 'screen' });
      await page.setViewportSize({ width: 1280, height: 800 });
    }
  });

  test('axe-core finds no serious or critical violation, with groups open and closed', async () => {
    await open('sixty');
    await page.evaluate(axeSource);
    const violations = () => page.evaluate(async () => {
      const result = await axe.run(document, { resultTypes: ['violations'] });
      return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
        .map((v) => ({ id: v.id, nodes: v.nodes.slice(0, 3).map((n) => n.target.join(' ') + ': ' + n.failureSummary) }));
    });
    assert.deepEqual(await violations(), []);
    await page.click('.issue-show-all');
    await page.locator('#fleet-filter').fill('rack');
    assert.deepEqual(await violations(), []);
    assert.deepEqual(pageErrors, []);
  });
});

// The drawn boxes of the shown tick labels of the chart and of its top axis.
const tickBoxes = () => page.evaluate(() => {
  const boxes = (svg) => [...svg.querySelectorAll('text[text-anchor="middle"]')]
    .filter((t) => getComputedStyle(t).visibility !== 'hidden')
    .map((t) => { const r = t.getBoundingClientRect(); return [r.left, r.right, t.textContent]; });
  const chart = document.querySelector('.container > .card > svg:not([data-addition])');
  return { chart: boxes(chart), axis: boxes(document.querySelector('.chart-top-axis')),
           all: chart.querySelectorAll('text[text-anchor="middle"]').length,
           right: chart.getBoundingClientRect().right };
});

for (const [which, lanes] of [['eight', 8], ['sixty', 60], ['thousand', 1000]]) {
  test(`chart of ${lanes} lanes: tick labels never overlap nor leave the drawing, in both axes`, async () => {
    await open(which);
    const { chart, axis, all, right } = await tickBoxes();
    assert.ok(all > 24, `${all} ticks: the fixture's range is long enough to crowd them`);
    assert.ok(chart.length >= 6, `${chart.length} labels shown`);
    assert.deepEqual(axis.map((b) => b[2]), chart.map((b) => b[2]));
    for (let i = 1; i < chart.length; i++) {
      assert.ok(chart[i][0] >= chart[i - 1][1] + 2, `"${chart[i - 1][2]}" and "${chart[i][2]}" overlap`);
    }
    assert.ok(chart.at(-1)[1] <= right + 0.5, 'the last label stays inside the drawing');
    const laneCount = await page.locator('.container > .card > svg:not([data-addition]) line[stroke-dasharray]').count();
    assert.equal(laneCount, lanes);
  });
}

describe('1,000 switchers', () => {
  before(() => open('thousand'));

  test('the table shows its first 100 rows, the filter and sorts work over all of them', async () => {
    assert.equal((await shownRows('system-comparison-table')).length, 100);
    assert.equal(await countText(), '1000 systems, first 100 shown');
    await page.locator('#fleet-filter').fill('switch-09');
    assert.equal(await countText(), '100 of 1000 systems match');
    await page.locator('#fleet-filter').fill('switch-099');
    assert.deepEqual(await shownRows('system-comparison-table'),
                     Array.from({ length: 10 }, (_, k) => `switch-099${k}`));
    await page.locator('#fleet-filter').fill('');
    // Errors descending: the last switchers come first, though they were not shown before.
    const errorsHeader = page.locator('#system-comparison-table thead th', { hasText: 'Errors' });
    await errorsHeader.click();
    await errorsHeader.click();
    assert.deepEqual((await shownRows('system-comparison-table')).slice(0, 2), ['switch-0999', 'switch-0998']);
    await page.click('.fleet-toolbar[role=search] .fleet-more');
    assert.equal((await shownRows('system-comparison-table')).length, 1000);
    // The CSV holds every row.
    const { rows } = await downloadCsv('fleet-comparison-csv');
    assert.equal(rows.length, 1001);
    assert.equal(rows[1][8], '999');
  });

  // Rows beyond the first 100 stay hidden where they stand while the order changes: the order
  // that a later sort keeps among equals, the filter's first 100, show all and the CSV all
  // follow the table's order, not where the rows stand.
  test('sort, filter, show all and CSV agree on the order, rows out of view included', async () => {
    await open('thousand');
    const header = (text) => page.locator('#system-comparison-table thead th', { hasText: text });
    const name = (k) => `switch-${String(k).padStart(4, '0')}`;
    const descending = (ks) => ks.sort((a, b) => b - a).map(name);
    const csvNames = async () => (await downloadCsv('fleet-comparison-csv')).rows.slice(1).map((r) => r[0]);
    await header('Errors').click();
    await header('Errors').click();
    // Every switcher is OK: a sort by health keeps the order among equals, the one just made.
    await header('Health').click();
    const all = descending(Array.from({ length: 1000 }, (_, k) => k));
    assert.deepEqual(await shownRows('system-comparison-table'), all.slice(0, 100));
    assert.deepEqual(await csvNames(), all);

    // Serials S5, S50-S59, S500-S599: 111 rows, the first 100 in the table's order.
    const matching = descending([5, ...Array.from({ length: 10 }, (_, k) => 50 + k),
                                 ...Array.from({ length: 100 }, (_, k) => 500 + k)]);
    await page.locator('#fleet-filter').fill('s5');
    assert.equal(await countText(), '111 of 1000 systems match, first 100 shown');
    assert.deepEqual(await shownRows('system-comparison-table'), matching.slice(0, 100));
    await page.click('.fleet-toolbar[role=search] .fleet-more');
    assert.deepEqual(await shownRows('system-comparison-table'), matching);
    assert.deepEqual(await csvNames(), matching);

    // Show all stays on: clearing the filter shows all 1,000 in order, and so does a sort.
    await page.locator('#fleet-filter').fill('');
    assert.deepEqual(await shownRows('system-comparison-table'), all);
    await header('System').click();
    assert.deepEqual(await shownRows('system-comparison-table'), [...all].reverse());
    await page.click('#fleet-worst-first');
    const worst = await shownRows('system-comparison-table');
    assert.equal(worst.length, 1000);
    assert.deepEqual(await csvNames(), worst);
    await page.locator('#fleet-filter').fill('switch-012');
    assert.deepEqual(await shownRows('system-comparison-table'), worst.filter((n) => n.startsWith('switch-012')));
  });

  // While the page arrives only the tables' first 100 rows are laid out; once its script runs,
  // or in a browser that runs none, every row can be.
  test('rows beyond the first 100 are laid out once the page has loaded, with or without scripts', async () => {
    const lastRows = (p) => Promise.all(['system-comparison-table', 'reboot-stats-table'].map((id) =>
      p.locator(`#${id} > tbody > tr`).nth(999).isVisible()));
    await open('thousand');
    assert.equal(await page.locator('#fleet-loading-rules').count(), 0);
    for (const bar of await page.locator('.fleet-more').all()) await bar.click();
    assert.deepEqual(await lastRows(page), [true, true]);

    const plain = await context.newPage();
    try {
      const cdp = await context.newCDPSession(plain);
      await cdp.send('Emulation.setScriptExecutionDisabled', { value: true });
      await plain.goto(pathToFileURL(pages.thousand).href, { waitUntil: 'load' });
      assert.equal(await plain.locator('#fleet-filter').count(), 0, 'the page\'s script ran');
      assert.equal(await plain.locator('#fleet-loading-rules').count(), 1);
      assert.deepEqual(await lastRows(plain), [true, true]);
    } finally {
      await plain.close();
    }
  });

  test('the chart scrolls in its card, the top axis staying in view', async () => {
    const card = page.locator('.chart-scroll');
    assert.equal(await card.count(), 1);
    await card.evaluate((el) => { el.scrollTop = 20000; });
    const [axisTop, cardTop] = await page.evaluate(() => [
      document.querySelector('.chart-top-axis').getBoundingClientRect().top,
      document.querySelector('.chart-scroll').getBoundingClientRect().top]);
    assert.ok(Math.abs(axisTop - cardTop) <= 2, `axis at ${axisTop}, card at ${cardTop}`);
  });
});

// The page over HTTP, held just after a given piece of its markup until released: what a large
// fleet's page is while Chromium still reads it.
describe('while the page arrives', () => {
  let server;
  let held;
  before(async () => {
    server = createServer(async (req, res) => {
      const { html, marker, gate } = held;
      const cut = html.indexOf(marker) + marker.length;
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
      res.write(html.subarray(0, cut));
      await gate;
      res.end(html.subarray(cut));
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  });
  after(() => server?.close());

  async function arriving(which, marker) {
    let release;
    const html = readFileSync(pages[which]);
    assert.ok(html.indexOf(marker) > 0, marker);
    held = { html, marker, gate: new Promise((resolve) => (release = resolve)) };
    await page.emulateMedia({ media: 'screen' });
    await page.goto(`http://127.0.0.1:${server.address().port}/summary.html`, { waitUntil: 'commit' });
    return release;
  }
  const loadingRules = () => page.evaluate(() =>
    [...(document.getElementById('fleet-loading-rules')?.sheet.cssRules ?? [])].map((r) => r.cssText.match(/#[\w-]+/)[0]));

  test('the filter and the sorts work once the comparison table is in, before the rest', async () => {
    const release = await arriving('thousand', '<h2>Unexpected Reboot Statistics</h2>');
    try {
      await page.waitForSelector('#fleet-filter');
      assert.equal(await page.evaluate(() => document.readyState), 'loading');
      assert.equal(await countText(), '1000 systems, first 100 shown');
      // The comparison table's loading rule has gone, the one of the table still to come stays.
      assert.deepEqual(await loadingRules(), ['#reboot-stats-table']);
      await page.locator('#fleet-filter').fill('switch-099');
      assert.deepEqual(await shownRows('system-comparison-table'),
                       Array.from({ length: 10 }, (_, k) => `switch-099${k}`));
      await page.locator('#fleet-filter').fill('s999');   // the serial, from the head's data
      assert.deepEqual(await shownRows('system-comparison-table'), ['switch-0999']);
      await page.locator('#fleet-filter').fill('');
      const errorsHeader = page.locator('#system-comparison-table thead th', { hasText: 'Errors' });
      await errorsHeader.locator('button').focus();
      await page.keyboard.press('Enter');
      await page.keyboard.press('Enter');
      assert.equal(await errorsHeader.getAttribute('aria-sort'), 'descending');
      assert.deepEqual((await shownRows('system-comparison-table')).slice(0, 2), ['switch-0999', 'switch-0998']);
      assert.equal(await page.evaluate(() => fleetSummary.state.ready), false);
    } finally {
      release();
    }
    await page.waitForLoadState('load');
    await page.waitForFunction(() => fleetSummary.state.linksDone);
    // The script at the end found the work done: each control once, the order kept.
    assert.equal(await page.locator('#fleet-filter').count(), 1);
    assert.equal(await page.locator('.fleet-toolbar').count(), 2);
    assert.equal(await page.locator('.sort-button').count(), 16);
    assert.equal(await page.locator('#fleet-loading-rules').count(), 0);
    assert.deepEqual((await shownRows('system-comparison-table')).slice(0, 2), ['switch-0999', 'switch-0998']);
    assert.equal((await shownRows('reboot-stats-table')).length, 100);
    assert.deepEqual(pageErrors, []);
  });

  test('the common issues are grouped once the switchers\' blocks begin, before the page ends', async () => {
    const release = await arriving('sixty', '<details class="system-detail">');
    try {
      await page.waitForSelector('#issue-groups-table');
      assert.equal(await page.evaluate(() => document.readyState), 'loading');
      assert.equal(await page.evaluate(() => fleetSummary.state.ready), true);
      assert.deepEqual(await loadingRules(), []);
      assert.equal(await page.locator('#issue-groups-table tbody tr').count(), 3);
      // From the keyboard: a pointer's press and release may fall on different elements while
      // the blocks above, laid out only near the view, take their sizes as the view comes to them.
      await page.locator('#issue-groups-table button:text("Network ping timeouts")').focus();
      await page.keyboard.press('Enter');
      assert.equal(await page.locator('.container > .finding:not([hidden])').count(), 3);
    } finally {
      release();
    }
    await page.waitForFunction(() => window.fleetSummary && fleetSummary.state.linksDone);
    assert.equal(await page.locator('#issue-groups-table').count(), 1);
    assert.equal(await page.locator('.fleet-toolbar').count(), 2);
    assert.deepEqual(pageErrors, []);
  });
});
