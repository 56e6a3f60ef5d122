// Shared set-up of the browser tests: a report page written by the generator from log files
// made by the test, and headless Chromium to load it.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const tool = process.env.QUORVANE_WRITE_REPORT_PAGE;
if (!tool) throw new Error('QUORVANE_WRITE_REPORT_PAGE is not set (run through ctest)');

// A fresh folder for one test file's pages and browser profile, removed by closeChromium.
export function makeWorkDir(prefix) {
  return mkdtempSync(join(tmpdir(), prefix));
}

// Writes the files ([name, bytes] pairs) into workDir/dgx-logs and the report page of that
// folder beside them. Each link ([name, line]) is returned as the markup the generator writes.
export function writeReportPage(workDir, files, links = []) {
  const logDir = join(workDir, 'dgx-logs');
  mkdirSync(logDir);
  for (const [name, bytes] of files) writeFileSync(join(logDir, name), bytes);
  const pagePath = join(logDir, 'analysis.html');
  const args = links.flatMap(([name, line]) => [String(line), name]);
  const out = execFileSync(tool, [logDir, pagePath, ...files.map(([name]) => name), '--links', ...args], {
    encoding: 'utf8',
    maxBuffer: 1 << 26,
  });
  return { pagePath, linkMarkups: out.split('\0').slice(0, -1) };
}

export async function launchChromium(workDir) {
  const context = await chromium.launchPersistentContext(join(workDir, 'profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  const page = context.pages()[0] ?? (await context.newPage());
  await page.setViewportSize({ width: 1280, height: 800 });
  return { context, page };
}

// Chromium with the page at pagePath loaded. The page's uncaught errors go into pageErrors;
// where dialogs is given, each dialog the page opens is dismissed and its message kept there.
export async function openInChromium(workDir, pagePath, { pageErrors, dialogs }) {
  const { context, page } = await launchChromium(workDir);
  if (dialogs) {
    page.on('dialog', async (dialog) => {
      dialogs.push(dialog.message());
      await dialog.dismiss();
    });
  }
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  await page.goto(pathToFileURL(pagePath).href, { waitUntil: 'load' });
  return { context, page };
}

// Closes the browser and removes the work folder, either of which may not have been made.
export async function closeChromium(context, workDir) {
  await context?.close();
  if (workDir) rmSync(workDir, { recursive: true, force: true });
}
