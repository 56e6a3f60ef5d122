// Takes a full-page screenshot of a generated page in headless Chromium:
//   node tools/screenshot_report.mjs PAGE.html OUT.png [WIDTH]
// Uses the playwright-core that scripts/install-deps puts under tests/browser/.
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from '../tests/browser/node_modules/playwright-core/index.mjs';

const [pagePath, outPath, width = '1280'] = process.argv.slice(2);
if (!pagePath || !outPath) {
  console.error('usage: node tools/screenshot_report.mjs PAGE.html OUT.png [WIDTH]');
  process.exit(2);
}
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu'],
});
try {
  const page = await browser.newPage({ viewport: { width: Number(width), height: 900 } });
  await page.goto(pathToFileURL(resolve(pagePath)).href, { waitUntil: 'load' });
  await page.screenshot({ path: outPath, fullPage: true });
} finally {
  await browser.close();
}
