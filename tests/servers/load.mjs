// A bounded burst of concurrent requests against a served page: every
// response must be complete and identical to the expected page.
//
// Two things every browser does, this client does too. It reads header
// blocks with bare LF line ends, which busybox httpd, mini_httpd and Python
// pass on from the program as they are. And when a kept-alive connection it
// reuses is reset before any answer came (a server may close an idle
// connection just as the next request goes out, as Apache's event MPM does
// when its threads are busy), it sends that GET again on a new connection,
// once; such retries are counted and reported, and any other failure fails.
//
// usage: node load.mjs URL EXPECTED_BODY_FILE [REQUESTS] [CONCURRENCY]
import { readFileSync } from 'node:fs';
import http from 'node:http';

const [url, expectedFile, total = '1000', concurrency = '32'] = process.argv.slice(2);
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
let retries = 0;
let slowest = 0;
const errors = new Map();

function failed(why) {
  failures += 1;
  errors.set(why, (errors.get(why) ?? 0) + 1);
}

function one(retried = false) {
  return new Promise((resolve) => {
    const begin = process.hrtime.bigint();
    const request = http.get(url, { agent, insecureHTTPParser: true }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => {
        const body = Buffer.concat(chunks);
        if (response.statusCode !== 200) failed(`status ${response.statusCode}`);
        else if (!body.equals(expected)) failed('another body');
        slowest = Math.max(slowest, Number(process.hrtime.bigint() - begin) / 1e6);
        resolve();
      });
      response.on('error', (error) => {
        failed(error.code ?? error.message);
        resolve();
      });
    });
    request.on('error', (error) => {
      if (request.reusedSocket && error.code === 'ECONNRESET' && !retried) {
        retries += 1;
        resolve(one(true));
      } else {
        failed(error.code ?? error.message);
        resolve();
      }
    });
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
const why = [...errors].map(([error, count]) => `${count} ${error}`).join(', ');
console.log(
  `load: ${requests} requests, ${concurrency} at a time: ${failures} failed${why ? ` (${why})` : ''}, ` +
    `${retries} sent again after a reset of a kept-alive connection, ` +
    `${(requests / seconds).toFixed(0)} requests/s, slowest ${slowest.toFixed(1)} ms`,
);
process.exit(failures === 0 ? 0 : 1);
