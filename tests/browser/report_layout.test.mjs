// The report page around its sections, in headless Chromium on a page whose sections all have
// content: the bar of sections with its counts, landmarks and names, axe-core's accessibility
// rules in both the screen and the print styles, and the page as it prints.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { closeChromium, makeWorkDir, openInChromium } from './report_page.mjs';

const tool = process.env.QUORVANE_WRITE_SECTIONS_PAGE;
if (!tool) throw new Error('QUORVANE_WRITE_SECTIONS_PAGE is not set (run through ctest)');
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

let workDir;
let context;
let page;
let pagePath;
const pageErrors = [];

before(async () => {
  workDir = makeWorkDir('quorvane-layout-');
  const logDir = join(workDir, 'dgx-logs');
  mkdirSync(logDir);
  const messages = Array.from({ length: 200 }, (_, i) => `2026-01-11T10:00:00.000 ERROR Mod: message ${i + 1}`);
  writeFileSync(join(logDir, 'messages.log'), messages.join('\n') + '\n');
  writeFileSync(join(logDir, "it's & <b>.log"), 'one\ntwo <b>\nthree\nfour');
  pagePath = join(logDir, 'analysis.html');
  execFileSync(tool, [logDir, pagePath]);
  ({ context, page } = await openInChromium(workDir, pagePath, { pageErrors }));
});

after(() => closeChromium(context, workDir));

test('the bar under the banner links every section with its counts', async () => {
  const bar = await page.evaluate(() => {
    const nav = document.querySelector('nav.report-nav');
    return {
      afterBanner: nav.previousElementSibling.classList.contains('status-banner'),
      addition: nav.hasAttribute('data-addition'),
      entries: [...nav.querySelectorAll('.report-nav-link')].map((b) => b.textContent),
    };
  });
  assert.equal(bar.afterBanner, true);
  assert.equal(bar.addition, true);
  // The fixture: one critical and one moderate finding, two sessions with an unexpected reboot
  // between them and three timeline events. The actions are counted as the page numbers them.
  const actions = await page.evaluate(() => document.querySelectorAll('.action-list .action-number').length);
  assert.deepEqual(bar.entries, [
    'Overview',
    'Power',
    'Devices',
    'Matrix',
    'Restarts 1 1 unexpected',
    'Reboot stats',
    'Timeline 3',
    'Findings 1 critical 1 moderate',
    'Errors',
    `Actions ${actions}`,
  ]);
});

test('each entry brings its heading to just below the bar, which stays in view', async () => {
  for (const [entry, heading] of [
    ['Findings', 'Findings'],
    ['Actions', 'Recommended Actions'],
    ['Matrix', 'Switch Matrix'],
    ['Overview', 'System Overview'],
  ]) {
    await page.locator('.report-nav-link', { hasText: entry }).first().click();
    await page.waitForTimeout(100);
    const where = await page.evaluate((title) => {
      const h = [...document.querySelectorAll('h2')].find((e) => e.textContent.startsWith(title));
      const nav = document.querySelector('nav.report-nav').getBoundingClientRect();
      const rect = h.getBoundingClientRect();
      return { navTop: nav.top, navBottom: nav.bottom, top: rect.top, scrollY: window.scrollY, max: document.documentElement.scrollHeight - innerHeight };
    }, heading);
    assert.ok(where.navTop >= -0.5 && where.navTop < 1, `${entry}: bar at ${where.navTop}`);
    // The heading is just below the bar, unless the page cannot scroll that far.
    if (where.scrollY < where.max - 1) {
      assert.ok(where.top >= where.navBottom - 0.5 && where.top < where.navBottom + 40, `${entry}: ${JSON.stringify(where)}`);
    } else {
      assert.ok(where.top >= where.navBottom - 0.5, `${entry}: ${JSON.stringify(where)}`);
    }
  }
  await page.click('.report-nav-top');
  assert.equal(await page.evaluate(() => window.scrollY), 0);
  // The specified headings are untouched.
  const headings = await page.evaluate(() => [...document.querySelectorAll('h2')].map((h) => h.attributes.length));
  assert.ok(headings.every((n) => n === 0));
});

test('landmarks and names: the report is the main content, the viewer a named modal dialog', async () => {
  await page.evaluate(() => openLogViewer('messages.log', 120));
  await page.waitForSelector('#line-120.highlighted');
  const names = await page.evaluate(() => {
    const modal = document.querySelector('#log-modal .modal');
    const close = document.querySelector('.modal-close');
    return {
      main: document.querySelectorAll('[role="main"], main').length,
      mainIsContainer: document.querySelector('[role="main"]').classList.contains('container'),
      role: modal.getAttribute('role'),
      modal: modal.getAttribute('aria-modal'),
      label: document.getElementById(modal.getAttribute('aria-labelledby')).textContent,
      close: close.getAttribute('aria-label'),
      closeText: close.textContent,
    };
  });
  assert.deepEqual(names, {
    main: 1,
    mainIsContainer: true,
    role: 'dialog',
    modal: 'true',
    label: 'messages.log (line 120)',
    close: 'Close the log viewer',
    closeText: '\u00d7',
  });
  await page.keyboard.press('Escape');
});

// axe-core's rules over the page; the violations of serious or critical impact.
async function axeViolations(target) {
  await target.evaluate(axeSource);
  return target.evaluate(async () => {
    const result = await axe.run(document, { resultTypes: ['violations'] });
    return result.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => ({ id: v.id, nodes: v.nodes.slice(0, 5).map((n) => n.target.join(' ') + ': ' + n.failureSummary) }));
  });
}

test('axe-core finds no serious or critical violation, on the page and in the open viewer', async () => {
  await page.evaluate(() => document.querySelectorAll('details').forEach((d) => (d.open = true)));
  try {
    assert.deepEqual(await axeViolations(page), []);
    // The cited line is an error line: its colour on the highlight is checked too.
    await page.evaluate(() => openLogViewer('messages.log', 120));
    await page.waitForSelector('#line-120.highlighted');
    await page.fill('#log-search', 'message 12');
    await page.press('#log-search', 'Enter');
    await page.waitForFunction(() => document.querySelectorAll('#modal-content mark.current').length === 1);
    assert.deepEqual(await axeViolations(page), []);
  } finally {
    // The tests after this one start from the page as loaded: viewer closed, groups closed.
    await page.evaluate(() => closeModal());
    await page.evaluate(() => document.querySelectorAll('details').forEach((d) => (d.open = false)));
  }
});

test('printed: light page, matrix cells coloured, every timeline group open, no bar or viewer', async () => {
  await page.evaluate(() => openLogViewer('messages.log', 3));
  await page.keyboard.press('Escape');
  await page.emulateMedia({ media: 'print' });
  try {
    const printed = await page.evaluate(() => {
      const style = (e) => getComputedStyle(e);
      const cells = [...document.querySelectorAll('.switch-matrix td[class]')].filter((td) => /sm-(video|audio|both)/.test(td.className));
      const groups = [...document.querySelectorAll('details.timeline-session')];
      return {
        body: style(document.body).backgroundColor,
        text: style(document.body).color,
        bar: style(document.querySelector('.report-nav')).display,
        viewer: style(document.getElementById('log-modal')).display,
        cells: cells.length,
        cellsPainted: cells.every((td) => style(td).backgroundImage !== 'none' || style(td).backgroundColor !== 'rgba(0, 0, 0, 0)'),
        cellsAdjust: style(cells[0]).printColorAdjust,
        closedGroups: groups.filter((d) => !d.open).length,
        eventsShown: [...document.querySelectorAll('.timeline-event')].filter((e) => e.checkVisibility()).length,
        events: document.querySelectorAll('.timeline-event').length,
        problemRowBorder: style(document.querySelector('.problem-row td')).borderLeftWidth,
      };
    });
    assert.equal(printed.body, 'rgb(255, 255, 255)');
    assert.equal(printed.text, 'rgb(0, 0, 0)');
    assert.equal(printed.bar, 'none');
    assert.equal(printed.viewer, 'none');
    assert.equal(printed.cells, 5);
    assert.equal(printed.cellsPainted, true);
    assert.equal(printed.cellsAdjust, 'exact');
    assert.ok(printed.closedGroups > 0, 'the fixture has a closed group');
    assert.equal(printed.eventsShown, printed.events);
    assert.equal(printed.problemRowBorder, '4px');
    // Contrast in the print colours too.
    assert.deepEqual(await axeViolations(page), []);
  } finally {
    await page.emulateMedia({ media: null });
  }
  // Back on screen the closed groups are closed again.
  const hidden = await page.evaluate(
    () => [...document.querySelectorAll('.timeline-event')].filter((e) => !e.checkVisibility()).length,
  );
  assert.ok(hidden > 0);
});

test('the PDF holds the entries of closed timeline groups; the groups close again after', async () => {
  const closedLabels = await page.evaluate(() =>
    [...document.querySelectorAll('details.timeline-session:not([open]) .timeline-label')].map((e) => e.textContent),
  );
  assert.ok(closedLabels.length > 0, 'the fixture has a closed group with entries');
  const pdfPath = join(workDir, 'report.pdf');
  writeFileSync(pdfPath, await page.pdf({ format: 'A4', printBackground: true }));
  // The text in reading order, each run of white space (line breaks included) one blank.
  const flat = (t) => t.replace(/\s+/g, ' ');
  const text = flat(execFileSync('pdftotext', [pdfPath, '-'], { encoding: 'utf8' }));
  // A label's start: a long one wraps beside the source link column, which pdftotext interleaves.
  for (const label of closedLabels) assert.ok(text.includes(label.slice(0, 11)), `"${label}" printed in:\n${text}`);
  assert.ok(!text.includes('Reboot stats'), `no bar printed:\n${text}`);
  assert.ok(!text.includes('Errors only'), 'no viewer controls printed');
  const closed = await page.evaluate(() =>
    [...document.querySelectorAll('details.timeline-session:not([open]) .timeline-label')].length,
  );
  assert.equal(closed, closedLabels.length);
  assert.deepEqual(pageErrors, []);
});
