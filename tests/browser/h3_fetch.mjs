// The host suite's HTTP/3 client: Debian's Chromium, headless, forced onto
// QUIC for one origin and trusting the one key the host was started with
// (its SPKI hash), makes the requests the suite asks for with fetch() from a
// page of that origin, and says by which protocol each answer came (the
// DevTools protocol's Network events), so that an answer over anything but
// h3 fails the check rather than passing it.
//
// The browser outlives the call: its DevTools address goes to JOB.browser
// (with its process, which the suite ends with the host), and the next call
// for the same host connects to it instead of starting another, each call
// in a page of its own. Its profile is JOB.profile.
//
// usage: node h3_fetch.mjs < JOB.json > RESULT.json
//   JOB: {origin, spki, start, browser, profile,
//         requests: [{method, path, headers, body, undeclared, timeout}],
//         burst: {path, expected, count, atOnce} | null}; bodies are base64
//   RESULT: {responses: [{status, headers, body} | {error}], burst, protocols}
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import puppeteer from 'puppeteer-core';
import { switches } from './engines/chromium.mjs';
import { installed } from './engines/puppeteer.mjs';

// Read as a stream: a job past what a pipe holds is more than one read.
const chunks = [];
for await (const chunk of process.stdin) chunks.push(chunk);
const job = JSON.parse(Buffer.concat(chunks).toString('utf8'));
const origin = new URL(job.origin);
const args = switches([
  '--enable-quic',
  `--origin-to-force-quic-on=${origin.host}`,
  `--ignore-certificate-errors-spki-list=${job.spki}`,
]);
async function browserOf() {
  if (existsSync(job.browser)) {
    try {
      return await puppeteer.connect({ browserWSEndpoint: JSON.parse(readFileSync(job.browser, 'utf8')).endpoint });
    } catch {
      // Gone: another is started.
    }
  }
  const launched = await puppeteer.launch({
    headless: true,
    executablePath: installed('CHROMIUM', 'chromium'),
    args,
    userDataDir: job.profile,
    handleSIGINT: false,
    handleSIGTERM: false,
    handleSIGHUP: false,
  });
  writeFileSync(job.browser, JSON.stringify({ endpoint: launched.wsEndpoint(), pid: launched.process().pid }), {
    mode: 0o600,
  });
  return launched;
}

const browser = await browserOf();
let page;
try {
  page = await browser.newPage();
  const devtools = await page.createCDPSession();
  const protocols = {};
  devtools.on('Network.responseReceived', ({ response }) => {
    protocols[response.protocol] = (protocols[response.protocol] || 0) + 1;
  });
  await devtools.send('Network.enable');
  // Every answer from the host, none from the cache (the start page too).
  await page.setCacheEnabled(false);
  // A page of the origin first, so that every fetch is of the same origin.
  const opened = await page.goto(new URL(job.start, origin).href);
  if (!opened || opened.status() !== 200) throw new Error(`the start page answered ${opened?.status()}`);
  const result = await page.evaluate(async ({ requests, burst }) => {
    const bytes = (base64) => Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const base64 = (buffer) => {
      let text = '';
      const view = new Uint8Array(buffer);
      for (let at = 0; at < view.length; at += 0x8000) text += String.fromCharCode(...view.subarray(at, at + 0x8000));
      return btoa(text);
    };
    const responses = [];
    for (const request of requests) {
      const options = {
        method: request.method,
        headers: request.headers,
        cache: 'no-store',
        signal: AbortSignal.timeout(request.timeout * 1000),
      };
      if (request.body !== null) {
        const body = bytes(request.body);
        if (request.undeclared) {
          // A stream: its length is not declared; in four pieces.
          const size = Math.ceil(body.length / 4);
          options.body = new ReadableStream({
            start(controller) {
              for (let at = 0; at < body.length; at += size) controller.enqueue(body.subarray(at, at + size));
              controller.close();
            },
          });
          options.duplex = 'half';
        } else {
          options.body = body;
        }
      }
      try {
        const response = await fetch(request.path, options);
        responses.push({ status: response.status, headers: [...response.headers], body: base64(await response.arrayBuffer()) });
      } catch (error) {
        responses.push({ error: String(error) });
      }
    }
    let burstResult = null;
    if (burst) {
      const errors = {};
      let next = 0;
      let slowest = 0;
      const began = performance.now();
      const worker = async () => {
        while (next < burst.count) {
          next += 1;
          const sent = performance.now();
          try {
            const response = await fetch(burst.path, { cache: 'no-store' });
            const body = base64(await response.arrayBuffer());
            const kind = response.status !== 200 ? `status ${response.status}` : body !== burst.expected ? 'another body' : null;
            if (kind) errors[kind] = (errors[kind] || 0) + 1;
          } catch (error) {
            errors[String(error)] = (errors[String(error)] || 0) + 1;
          }
          slowest = Math.max(slowest, performance.now() - sent);
        }
      };
      await Promise.all(Array.from({ length: burst.atOnce }, worker));
      burstResult = { errors, seconds: (performance.now() - began) / 1000, slowest };
    }
    return { responses, burst: burstResult };
  }, { requests: job.requests, burst: job.burst });
  process.stdout.write(JSON.stringify({ ...result, protocols }));
} finally {
  await page?.close();
  await browser.disconnect();
}
// Nothing of this process's may keep it: the browser runs on.
process.exit(0);
