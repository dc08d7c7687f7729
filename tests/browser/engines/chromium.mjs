// Blink: Debian's Chromium, headless, driven by puppeteer-core over the
// DevTools protocol. CHROMIUM names the browser, or `chromium` on PATH.
import { installed, start as startPuppeteer } from './puppeteer.mjs';

export const name = 'Chromium';

// Its switches for a quiet headless run, EXTRA added: no network of its own
// besides the pages', and no sandbox as root, where it cannot run one.
export function switches(extra = []) {
  const args = [
    '--disable-gpu',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    ...extra,
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return args;
}

export function start() {
  const args = switches(['--disable-quic']);
  return startPuppeteer({ browser: 'chrome', executablePath: installed('CHROMIUM', 'chromium'), args });
}
