// A bounded burst of concurrent requests against a served page: every
// response must be complete and identical to the expected page.
//
// usage: node load.mjs URL EXPECTED_BODY_FILE [REQUESTS] [CONCURRENCY]
import { readFileSync } from 'node:fs';
import http from 'node:http';

const [url, expectedFile, total = '4000', concurrency = '32'] = process.argv.slice(2);
const expected = readFileSync(expectedFile);
const requests = Number(total);
const agent = new http.Agent({ keepAlive: true, maxSockets: Number(concurrency) });

// Never run unbounded: give up after a minute whatever happens.
const deadline = setTimeout(() => {
  console.log('load check timed out');
  process.exit(1);
}, 60_000);

let started = 0;
let failures = 0;
let slowest = 0;

function one() {
  return new Promise((resolve) => {
    const begin = process.hrtime.bigint();
    http
      .get(url, { agent }, (response) => {
        const chunks = [];
        response.on('data', (chunk) => chunks.push(chunk));
        response.on('end', () => {
          const body = Buffer.concat(chunks);
          if (response.statusCode !== 200 || !body.equals(expected)) failures += 1;
          slowest = Math.max(slowest, Number(process.hrtime.bigint() - begin) / 1e6);
          resolve();
        });
        response.on('error', () => { failures += 1; resolve(); });
      })
      .on('error', () => { failures += 1; resolve(); });
  });
}

async function worker() {
  while (started < requests) {
    started += 1;
    await one();
  }
}

const begin = process.hrtime.bigint();
await Promise.all(Array.from({ length: Number(concurrency) }, worker));
const seconds = Number(process.hrtime.bigint() - begin) / 1e9;
clearTimeout(deadline);
agent.destroy();
console.log(
  `load: ${requests} requests, ${concurrency} at a time: ${failures} failed, ` +
    `${(requests / seconds).toFixed(0)} requests/s, slowest ${slowest.toFixed(1)} ms`,
);
process.exit(failures === 0 ? 0 : 1);
