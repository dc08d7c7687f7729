// The one adapter for the engines puppeteer-core drives, Chromium over the
// DevTools protocol and Firefox over WebDriver BiDi: the same page
// operations on both, typed as a user types.
import { execFileSync } from 'node:child_process';
import puppeteer from 'puppeteer-core';

// The browser named by the variable, or the command on PATH.
export function installed(variable, command) {
  return process.env[variable] || execFileSync('sh', ['-c', `command -v ${command}`], { encoding: 'utf8' }).trim();
}

export async function start(options) {
  const browser = await puppeteer.launch({
    headless: true,
    defaultViewport: { width: 1100, height: 820 },
    ...options,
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
