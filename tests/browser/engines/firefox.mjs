// Gecko: Firefox ESR, headless, driven by puppeteer-core over WebDriver BiDi.
// FIREFOX names the browser, or `firefox-esr` on PATH.
import { installed, start as startPuppeteer } from './puppeteer.mjs';

export const name = 'Firefox';

export function start() {
  return startPuppeteer({ browser: 'firefox', executablePath: installed('FIREFOX', 'firefox-esr') });
}
