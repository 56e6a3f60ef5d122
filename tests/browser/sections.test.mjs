// The report's sections in headless Chromium: a page written by the generator from a fixture
// with every section filled, source links clicked, timeline groups opened, the switch matrix
// measured and hovered, and hostile texts checked to show as text and run nothing.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const tool = process.env.QUORVANE_WRITE_SECTIONS_PAGE;
if (!tool) throw new Error('QUORVANE_WRITE_SECTIONS_PAGE is not set (run through ctest)');

const messages = Array.from({ length: 200 }, (_, i) => `2026-01-11T10:00:00.000 ERROR Mod: message ${i + 1}`);
const oddName = "it's & <b>.log";
const oddLines = ['one', 'two <b>', "three 'x'", 'four'];

let workDir;
let context;
let page;
const dialogs = [];
const pageErrors = [];

before(async () => {
  workDir = mkdtempSync(join(tmpdir(), 'quorvane-sections-'));
  const logDir = join(workDir, 'dgx-logs');
  mkdirSync(logDir);
  writeFileSync(join(logDir, 'messages.log'), messages.join('\n') + '\n');
  writeFileSync(join(logDir, oddName), oddLines.join('\n'));
  const pagePath = join(logDir, 'analysis.html');
  execFileSync(tool, [logDir, pagePath]);

  context = await chromium.launchPersistentContext(join(workDir, 'profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  page = context.pages()[0] ?? (await context.newPage());
  await page.setViewportSize({ width: 1280, height: 800 });
  page.on('dialog', async (dialog) => {
    dialogs.push(dialog.message());
    await dialog.dismiss();
  });
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  await page.goto(pathToFileURL(pagePath).href, { waitUntil: 'load' });
});

after(async () => {
  await context?.close();
  if (workDir) rmSync(workDir, { recursive: true, force: true });
});

// Clicks a link and reports what the viewer shows once the file is in it.
async function clickAndRead(locator) {
  await page.evaluate(() => document.getElementById('modal-content').replaceChildren());
  await locator.click();
  await page.waitForFunction(() => document.querySelector('#modal-content .log-viewer'), null, {
    timeout: 5000,
  });
  const shown = await page.evaluate(() => {
    const rows = [...document.querySelectorAll('.log-content .log-line')];
    return {
      active: document.getElementById('log-modal').classList.contains('active'),
      title: document.getElementById('modal-title').textContent,
      highlighted: rows.filter((r) => r.classList.contains('highlighted')).map((r) => [r.id, r.textContent]),
    };
  });
  await page.keyboard.press('Escape');
  return shown;
}

test('a finding\'s source links open the viewer at the cited line of the cited file', async () => {
  const finding = page.locator('.finding.critical');
  const links = finding.locator('.finding-sources a.source-link');
  assert.equal(await links.first().isVisible(), false, 'the source list starts closed');
  await finding.locator('.finding-sources summary').click();
  assert.deepEqual(await clickAndRead(links.nth(0)), {
    active: true,
    title: 'messages.log (line 120)',
    highlighted: [['line-120', messages[119]]],
  });
  assert.deepEqual(await clickAndRead(links.nth(1)), {
    active: true,
    title: `${oddName} (line 3)`,
    highlighted: [['line-3', oddLines[2]]],
  });
});

test('timeline groups: open with a critical entry, closed with only moderate, open on a click', async () => {
  const groups = page.locator('details.timeline-session');
  assert.equal(await groups.count(), 2);
  assert.equal(await groups.nth(0).evaluate((d) => d.open), true);
  assert.equal(await groups.nth(1).evaluate((d) => d.open), false);
  assert.equal(await groups.nth(1).locator('.timeline-event').first().isVisible(), false);
  await groups.nth(1).locator('summary').click();
  assert.equal(await groups.nth(1).evaluate((d) => d.open), true);
  assert.equal(await groups.nth(1).locator('.timeline-event').first().isVisible(), true);
});

test('timeline source links open the viewer at their line', async () => {
  await page.evaluate(() => document.querySelectorAll('details.timeline-session').forEach((d) => (d.open = true)));
  assert.deepEqual(await clickAndRead(page.locator('.timeline-session').nth(0).locator('a.timeline-source')), {
    active: true,
    title: 'messages.log (line 42)',
    highlighted: [['line-42', messages[41]]],
  });
  assert.deepEqual(await clickAndRead(page.locator('.timeline-session').nth(1).locator('a.timeline-source')), {
    active: true,
    title: `${oddName} (line 2)`,
    highlighted: [['line-2', oddLines[1]]],
  });
  // The estimated entry's tooltip shows its original time as written.
  assert.equal(
    await page.locator('.timeline-estimated .timeline-time').getAttribute('title'),
    'Estimated from pre-sync timestamp 2071-01-01T00:00:00 <i>"x"</i>',
  );
});

test('a 16 by 16 switch matrix draws group rules after 4, 8 and 12 and not after 16', async () => {
  const widths = await page.evaluate(() => {
    const rows = [...document.querySelectorAll('table.switch-matrix tbody tr')];
    const px = (v) => Math.round(parseFloat(v));
    return {
      rows: rows.length,
      right: [...rows[0].querySelectorAll('td')].map((td) => px(getComputedStyle(td).borderRightWidth)),
      bottom: rows.map((tr) => px(getComputedStyle(tr.querySelector('td')).borderBottomWidth)),
    };
  });
  const rule = Array.from({ length: 16 }, (_, i) => ([4, 8, 12].includes(i + 1) ? 2 : 1));
  assert.equal(widths.rows, 16);
  assert.deepEqual(widths.right, rule);
  assert.deepEqual(widths.bottom, rule);
});

test('hovering a routed cell shows its tooltip with both labels', async () => {
  const cases = [
    [1, 2, 'sm-both', `IN 1 <script>window.__pwned = 'in'</script> \u2192 OUT 2 "><img src=x onerror="window.__pwned = 'out'">`],
    [3, 4, 'sm-both-overlap', 'IN 3 Studio A & B \u2192 OUT 4 Amp &amp; rack'],
    [6, 7, 'sm-video', 'IN 6 \u2192 OUT 7'],
    [16, 16, 'sm-audio', 'IN 16 \u2192 OUT 16'],
  ];
  for (const [input, output, cls, title] of cases) {
    await page.locator(`table.switch-matrix tbody tr:nth-child(${input}) td:nth-of-type(${output})`).hover();
    const hovered = await page.evaluate(() => {
      const cell = [...document.querySelectorAll(':hover')].pop();
      return { tag: cell.tagName, cls: cell.classList[0], title: cell.title };
    });
    assert.deepEqual(hovered, { tag: 'TD', cls, title }, `cell ${input}, ${output}`);
  }
});

test('hostile labels, models and log texts show literally and run nothing', async () => {
  const texts = await page.evaluate(() => ({
    title: document.title,
    rowLabel: document.querySelector('table.switch-matrix tbody tr th').textContent,
    colLabel: document.querySelectorAll('table.switch-matrix .sm-col-label')[0].textContent,
    model: [...document.querySelectorAll('td')].find((td) => td.textContent.includes("'model'"))?.textContent,
    psu: [...document.querySelectorAll('td')].find((td) => td.textContent.includes("'psu'"))?.textContent,
    finding: document.querySelector('.finding.critical .finding-title').textContent,
    detail: document.querySelector('.finding.critical .finding-detail').textContent,
    timeline: document.querySelector('.timeline-label.sev-critical').textContent,
    images: document.querySelectorAll('img').length,
    scripts: document.querySelectorAll('script').length,
    pwned: window.__pwned,
  }));
  assert.deepEqual(texts, {
    title: "DGX Log Analysis - <script>window.__pwned = 'device'</script>",
    rowLabel: "1<script>window.__pwned = 'in'</script>",
    colLabel: `"><img src=x onerror="window.__pwned = 'out'">`,
    model: "<script>window.__pwned = 'model'</script>",
    psu: `"><img src=x onerror="window.__pwned = 'psu'">`,
    finding: "BCPU3 fault/recovery loop <script>window.__pwned = 'title'</script>",
    detail: 'Detail with &amp; and <b>tags</b>.',
    timeline: `Board fault <img src=x onerror="window.__pwned = 'label'">`,
    images: 0,
    scripts: 1,
    pwned: undefined,
  });
  assert.deepEqual(dialogs, []);
  assert.deepEqual(pageErrors, []);
});
