// Blink: Debian's Chromium, headless, driven by puppeteer-core over the
// DevTools protocol. CHROMIUM names the browser, or `chromium` on PATH.
import { installed, start as startPuppeteer } from './puppeteer.mjs';

export const name = 'Chromium';

export function start() {
  const args = [
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ];
  // Chromium's sandbox cannot run as root; everyone else keeps it.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return startPuppeteer({ browser: 'chrome', executablePath: installed('CHROMIUM', 'chromium'), args });
}
