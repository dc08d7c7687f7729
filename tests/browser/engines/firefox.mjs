// Gecko: Firefox ESR, headless, driven by puppeteer-core over WebDriver BiDi.
// FIREFOX names the browser, or `firefox-esr` on PATH.
import { execFileSync } from 'node:child_process';
import puppeteer from 'puppeteer-core';

export const name = 'Firefox';

export async function start() {
  const executablePath =
    process.env.FIREFOX || execFileSync('sh', ['-c', 'command -v firefox-esr'], { encoding: 'utf8' }).trim();
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath,
    headless: true,
    defaultViewport: { width: 1100, height: 820 },
  });
  const page = await browser.newPage();
  return {
    open: (url) => page.goto(url),
    async fill(selector, text) {
      // Typed into the emptied field, as a user would.
      await page.$eval(selector, (input) => {
        input.value = '';
      });
      await page.type(selector, text);
    },
    submit: () => Promise.all([page.waitForNavigation(), page.click('input[type=submit]')]),
    url: () => page.url(),
    evaluate: (fn) => page.evaluate(fn),
    screenshot: (path) => page.screenshot({ path }),
    close: () => browser.close(),
  };
}
