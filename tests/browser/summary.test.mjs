// The fleet summary page in headless Chromium: records written here into a fleet folder, the
// page written from them by the command line's summary mode, loaded by file: URL; its tables sorted by
// clicks on their headers and its report links followed.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const cli = process.env.QUORVANE_CLI;
if (!cli) throw new Error('QUORVANE_CLI is not set (run through ctest)');

const hostileLabel = '<img src=x onerror=alert(1)>';
const hostileTitle = '<script>alert(2)</script>';
const hostileDetail = '"><svg onload=alert(3)>';
// A folder whose name would read as a scheme at the start of a relative link.
const schemeFolder = 'javascript:alert(4)';

// One record as the analysis writes it, with some members changed.
function record(fields) {
  return {
    dir_name: '', hostname: null, serial: null, model: null, mcpu_version: null, device_name: null,
    sessions: { count: 1, unexpected_restarts: 0, controlled_reboots: 0, power_cycles: 0,
                unexpected_reboot_timestamps: [] },
    finding_counts: { CRITICAL: 0, HIGH: 0, MODERATE: 0, LOW: 0, INFO: 0 },
    findings: [], total_errors: 0, total_warnings: 0, bcpu_health: {},
    log_period: { earliest: null, latest: null }, time_filter: null, timeline_events: [],
    analysis_timestamp: '2025-06-01T00:00:00', report_path: null,
    ...fields,
  };
}

const reboots = (...times) => ({
  count: 3, unexpected_restarts: times.length, controlled_reboots: 0, power_cycles: 0,
  unexpected_reboot_timestamps: times.map((ts) => ({ ts, reason: 'Unexpected reboot' })),
});
const period = (earliest, latest) => ({ earliest, latest });

let workDir;
let fleet;
let context;
let page;
let summaryUrl;
const dialogs = [];
const pageErrors = [];

// Folder -> record; the loader reads them in this (path) order.
function fleetRecords() {
  const report = (folder) => join(fleet, folder, 'analysis.html');
  return [
    ['a', record({ dir_name: 'alpha', total_errors: 1000000, report_path: report('a'),
                   sessions: reboots('2025-03-01T00:00:00') })],
    ['b', record({ dir_name: 'Beta', report_path: report('b') })],
    [schemeFolder, record({ dir_name: 'h', device_name: hostileLabel, total_errors: 7,
                   report_path: report(schemeFolder), model: hostileLabel, serial: hostileLabel,
                   findings: [{ severity: 'HIGH', title: hostileTitle, detail: hostileDetail }],
                   finding_counts: { CRITICAL: 0, HIGH: 1, MODERATE: 0, LOW: 0, INFO: 0 } })],
    ['n12', record({ dir_name: 'n12', hostname: '12north', total_errors: 999, report_path: report('n12'),
                     sessions: reboots('2025-01-10T00:00:00'),
                     log_period: period('2025-01-01T00:00:00', '2025-01-31T00:00:00'),
                     findings: [{ severity: 'HIGH', title: hostileTitle, detail: '' }] })],
    ['n3', record({ dir_name: 'n3', hostname: '3west', total_errors: 12345, report_path: report('n3'),
                    finding_counts: { CRITICAL: 1, HIGH: 0, MODERATE: 0, LOW: 0, INFO: 0 },
                    sessions: reboots('2025-01-02T00:00:00', '2025-01-05T00:00:00'),
                    log_period: period('2025-01-01T00:00:00', '2025-01-11T00:00:00') })],
    ['rack #2', record({ dir_name: 'gamma', total_errors: 50, report_path: report('rack #2'),
                         sessions: reboots('2025-01-01T06:00:00', '2025-01-01T12:00:00',
                                           '2025-01-02T06:00:00', '2025-01-02T12:00:00'),
                         log_period: period('2025-01-01T00:00:00', '2025-01-03T00:00:00') })],
  ];
}

before(async () => {
  workDir = mkdtempSync(join(tmpdir(), 'quorvane-summary-'));
  fleet = join(workDir, 'fleet');
  for (const [folder, rec] of fleetRecords()) {
    mkdirSync(join(fleet, folder), { recursive: true });
    writeFileSync(join(fleet, folder, 'analysis.json'), JSON.stringify(rec, null, 2));
    writeFileSync(join(fleet, folder, 'analysis.html'),
                  `<!DOCTYPE html><title>Report of ${folder}</title><p>report</p>`);
  }
  execFileSync(cli, ['--summary', '--no-browser', fleet], { stdio: ['ignore', 'ignore', 'inherit'] });

  context = await chromium.launchPersistentContext(join(workDir, 'profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  page = context.pages()[0] ?? (await context.newPage());
  await page.setViewportSize({ width: 1280, height: 900 });
  page.on('dialog', async (dialog) => {
    dialogs.push(dialog.message());
    await dialog.dismiss();
  });
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  summaryUrl = pathToFileURL(join(fleet, 'summary.html')).href;
  await page.goto(summaryUrl, { waitUntil: 'load' });
});

after(async () => {
  await context?.close();
  if (workDir) rmSync(workDir, { recursive: true, force: true });
});

// The text of one column of a table's body, row by row.
const column = (tableId, col) =>
  page.evaluate(([id, c]) => [...document.getElementById(id).tBodies[0].rows].map(
    (r) => r.cells[c].textContent.trim()), [tableId, col]);
const indicators = (tableId) =>
  page.evaluate((id) => [...document.getElementById(id).tHead.querySelectorAll('.sort-ind')]
    .map((s) => s.textContent), tableId);
const clickHeader = (tableId, text) =>
  page.locator(`#${tableId} thead th`, { hasText: text }).first().click();

const comparison = 'system-comparison-table';
const labels = ['alpha', 'Beta', hostileLabel, '12north', '3west', 'gamma'];

test('the page loads in load order with neutral indicators and no script error', async () => {
  assert.deepEqual(await column(comparison, 0), labels);
  assert.deepEqual(await indicators(comparison), Array(10).fill(' \u2195'));
  assert.deepEqual(pageErrors, []);
});

test('Errors sorts ascending by number, then descending; System then by text', async () => {
  await clickHeader(comparison, 'Errors');
  assert.deepEqual(await column(comparison, 8), ['0', '7', '50', '999', '12,345', '1,000,000']);
  const ind = await indicators(comparison);
  assert.equal(ind[8], ' \u2191');
  assert.deepEqual(ind.filter((_, i) => i !== 8), Array(9).fill(' \u21C5'));

  await clickHeader(comparison, 'Errors');
  assert.deepEqual(await column(comparison, 8), ['1,000,000', '12,345', '999', '50', '7', '0']);
  assert.equal((await indicators(comparison))[8], ' \u2193');

  // Labels that begin with digits compare by their number; the others in locale order.
  await clickHeader(comparison, 'System');
  assert.deepEqual(await column(comparison, 0),
                   [hostileLabel, '3west', '12north', 'alpha', 'Beta', 'gamma']);
  const after = await indicators(comparison);
  assert.equal(after[0], ' \u2191');
  assert.equal(after[8], ' \u21C5');
});

test('equal values keep their order, ascending and descending', async () => {
  await clickHeader(comparison, 'Errors');  // ascending: Beta, h, gamma, 12north, 3west, alpha
  await clickHeader(comparison, 'Critical');
  assert.deepEqual(await column(comparison, 0),
                   ['Beta', hostileLabel, 'gamma', '12north', 'alpha', '3west']);
  await clickHeader(comparison, 'Critical');
  assert.deepEqual(await column(comparison, 0),
                   ['3west', 'Beta', hostileLabel, 'gamma', '12north', 'alpha']);
});

test('absent reboot statistics sort last ascending and first descending', async () => {
  const stats = 'reboot-stats-table';
  assert.deepEqual(await column(stats, 3), ['\u2014', '-', '-', '30.0d', '5.0d', '0.5d']);
  await clickHeader(stats, 'MTBF');
  assert.deepEqual(await column(stats, 0), ['gamma', '3west', '12north', 'alpha', 'Beta', hostileLabel]);
  await clickHeader(stats, 'MTBF');
  assert.deepEqual(await column(stats, 0), ['alpha', 'Beta', hostileLabel, '12north', '3west', 'gamma']);
  // Sorting one table leaves the other's indicators alone.
  assert.equal((await indicators(stats))[3], ' \u2193');
  assert.equal((await indicators(comparison))[3], ' \u2193');
});

test('a report link opens that switcher\'s report, also from folders named with #, a blank or a colon', async () => {
  for (const [label, folder] of [['gamma', 'rack #2'], ['3west', 'n3'], [hostileLabel, schemeFolder]]) {
    await page.locator(`#${comparison} a`, { hasText: label }).click();
    await page.waitForURL((url) => url.href !== summaryUrl);
    assert.equal(await page.title(), `Report of ${folder}`);
    assert.equal(page.url(), pathToFileURL(join(fleet, folder, 'analysis.html')).href);
    await page.goBack({ waitUntil: 'load' });
  }
  const href = await page.locator(`#${comparison} a`, { hasText: 'gamma' }).getAttribute('href');
  assert.equal(href, 'rack %232/analysis.html');
});

test('hostile labels, titles and link targets run nothing and show as text', async () => {
  const hostile = page.locator(`#${comparison} a`, { hasText: hostileLabel });
  assert.equal(await hostile.getAttribute('href'), './javascript:alert(4)/analysis.html');
  assert.equal(await page.evaluate(() => document.querySelectorAll('img, svg image, .finding svg').length), 0);
  const titles = await page.locator('.finding-title').allTextContents();
  assert.ok(titles.includes(hostileTitle));
  assert.ok((await page.locator('.finding-detail').allTextContents()).includes(hostileDetail));
  // The shared title is a common issue naming both switchers.
  assert.ok((await page.locator('.finding-detail').allTextContents())
    .includes(`Affects 2 of 6 systems: 12north, ${hostileLabel}`));
  assert.deepEqual(dialogs, []);
  assert.deepEqual(pageErrors, []);
});
