// The way between the pages of one run, in headless Chromium: a run over two log folders
// writes a fleet summary, and each report links back to it; a run over one folder writes no
// summary and its report has no such link.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchChromium } from './report_page.mjs';

const cli = process.env.QUORVANE_CLI;
if (!cli) throw new Error('QUORVANE_CLI is not set (run through ctest)');

const BOOT = '2024-05-01T08:00:00.000 INFO SysMgr: MCPU 1.2.3 starting up\n' +
             '2024-05-01T09:00:00.000 ERROR VidSw: Route request rejected: VM1 output 2 locked\n';

let workDir;
let context;
let page;

function logFolder(parent, name) {
  const dir = join(parent, name);
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, '2024-05-01.log'), BOOT);
  return dir;
}

before(async () => {
  workDir = mkdtempSync(join(tmpdir(), 'quorvane-summary-link-'));
  ({ context, page } = await launchChromium(workDir));
});

after(async () => {
  await context?.close();
  rmSync(workDir, { recursive: true, force: true });
});

test('each report of a fleet run links back to the summary written beside it', async () => {
  const fleet = join(workDir, 'fleet room');
  logFolder(fleet, 'rack a');
  logFolder(fleet, 'rack b');
  execFileSync(cli, ['--no-browser', fleet], { stdio: 'pipe' });
  assert.ok(existsSync(join(fleet, 'summary.html')));

  for (const folder of ['rack a', 'rack b']) {
    await page.goto(pathToFileURL(join(fleet, folder, 'analysis.html')).href);
    const link = page.locator('[data-addition].fleet-summary-link a');
    assert.equal(await link.count(), 1);
    assert.match(await link.textContent(), /Fleet summary/);
    await link.click();
    await page.waitForURL(/summary\.html$/);
    assert.equal(await page.locator('h1').first().textContent(), 'DGX Fleet Summary Report');
  }
});

test('a run over one folder writes no summary and its report has no link to one', async () => {
  const single = logFolder(workDir, 'alone');
  execFileSync(cli, ['--no-browser', single], { stdio: 'pipe' });
  assert.ok(!existsSync(join(workDir, 'summary.html')));
  await page.goto(pathToFileURL(join(single, 'analysis.html')).href);
  assert.equal(await page.locator('.fleet-summary-link').count(), 0);
  assert.equal(await page.locator('a[href$="summary.html"]').count(), 0);
});
