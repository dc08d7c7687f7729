// Blink: Chromium driven by playwright-core. CHROMIUM names the browser, or
// `chromium` on PATH.
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';

export const name = 'Chromium';

export async function start() {
  const executablePath =
    process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  const browser = await chromium.launch({
    executablePath,
    // Chromium's sandbox cannot run as root; everyone else keeps it.
    chromiumSandbox: process.getuid?.() !== 0,
    args: [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  const page = await browser.newPage({ viewport: { width: 1100, height: 820 } });
  return {
    open: (url) => page.goto(url),
    fill: (selector, text) => page.fill(selector, text),
    submit: () => Promise.all([page.waitForNavigation(), page.click('input[type=submit]')]),
    url: () => page.url(),
    evaluate: (fn) => page.evaluate(fn),
    screenshot: (path) => page.screenshot({ path }),
    close: () => browser.close(),
  };
}
