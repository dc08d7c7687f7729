// A soak of mixed requests against a served program, for a bounded time:
// short and long GETs, HEADs, POSTs up to 1 MiB, long pages read whole or
// dropped halfway, slow readers, slow bodies, slowly sent headers, and
// bodies shorter than their Content-Length from clients that then leave.
//
// Each kind of request is first sent once, alone, and its answer is the
// reference: under the soak every answer of that kind with the same status
// must be the same bytes (a page cut short or mixed with another fails).
// Other statuses (a host's 408 or 503) and lost connections are the host's
// and are counted, not failed. What the soak leaves behind (programs still
// running, descriptors, memory) is for the caller to count. It ends after
// SECONDS or, short of them, after MOST requests (0: no such bound), when
// the requests in flight have ended.
//
// usage: node soak.mjs URL LONG_QUERY_BYTES SECONDS CONNECTIONS [MOST]
import net from 'node:net';
import http from 'node:http';

const [url, longBytes, seconds, connections, most = '0'] = process.argv.slice(2);
const target = new URL(url);
const port = Number(target.port);
const agent = new http.Agent({ keepAlive: true, maxSockets: Number(connections) });
const timeoutMs = 20_000;

const shortPath = `${target.pathname}?x=1&y=2`;
const longPath = `${target.pathname}?${'a=1&'.repeat(Math.max(1, Math.floor(Number(longBytes) / 4)))}`.slice(
  0,
  target.pathname.length + 1 + Number(longBytes),
);
const body = (size) => Buffer.alloc(size, 'p');
const postSizes = [0, 1024, 65536, 1048576];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// One request through Node's client: resolves to { status, body } or { lost }.
function viaClient(method, path, { payload, slowBody, slowRead, drop } = {}) {
  return new Promise((resolve) => {
    const headers = payload ? { 'Content-Type': 'application/octet-stream', 'Content-Length': payload.length } : {};
    const request = http.request(
      { host: '127.0.0.1', port, method, path, headers, agent, insecureHTTPParser: true },
      (response) => {
        const chunks = [];
        response.on('data', (chunk) => {
          chunks.push(chunk);
          if (drop) {
            request.destroy();
            resolve({ dropped: true });
          } else if (slowRead && chunks.length === 1) {
            response.pause();
            setTimeout(() => response.resume(), 1000);
          }
        });
        response.on('end', () => resolve({ status: response.statusCode, body: Buffer.concat(chunks) }));
        response.on('error', (error) => resolve({ lost: error.code ?? error.message }));
      },
    );
    request.setTimeout(timeoutMs, () => request.destroy(new Error('timeout')));
    request.on('error', (error) => resolve({ lost: error.code ?? error.message }));
    if (!payload) {
      request.end();
    } else if (!slowBody) {
      request.end(payload);
    } else {
      // Eight pieces, 150 ms apart.
      (async () => {
        const piece = Math.ceil(payload.length / 8);
        for (let at = 0; at < payload.length; at += piece) {
          if (request.destroyed) return;
          request.write(payload.subarray(at, at + piece));
          await sleep(150);
        }
        request.end();
      })();
    }
  });
}

// One HTTP/1.0 request on a raw socket, its parts written `gapMs` apart;
// with `leaveAfterMs`, the client leaves that long after the last part,
// answered or not. Resolves to { status, body }, { lost } or { left }.
function viaSocket(parts, { gapMs = 0, leaveAfterMs } = {}) {
  return new Promise((resolve) => {
    const chunks = [];
    let settled = false;
    const settle = (outcome) => {
      if (!settled) {
        settled = true;
        socket.destroy();
        resolve(outcome);
      }
    };
    const socket = net.connect(port, '127.0.0.1', async () => {
      for (const [index, part] of parts.entries()) {
        if (index > 0 && gapMs) await sleep(gapMs);
        if (settled) return;
        socket.write(part);
      }
      if (leaveAfterMs !== undefined) setTimeout(() => settle({ left: true }), leaveAfterMs);
    });
    socket.setTimeout(timeoutMs, () => settle({ lost: 'timeout' }));
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', (error) => settle({ lost: error.code ?? error.message }));
    socket.on('end', () => {
      const response = Buffer.concat(chunks);
      const text = response.toString('latin1');
      const match = /\r?\n\r?\n/.exec(text);
      if (!match) {
        settle(response.length ? { lost: 'no header block' } : leaveAfterMs !== undefined ? { left: true } : { lost: 'no answer' });
        return;
      }
      settle({ status: Number(text.split(' ')[1]), body: response.subarray(match.index + match[0].length) });
    });
  });
}

const raw = (lines) => lines.map((line) => `${line}\r\n`);
const hostLine = `Host: 127.0.0.1:${port}`;
const slowHeaderLines = raw([`GET ${shortPath} HTTP/1.0`, hostLine, 'X-Slow: 1', 'X-Slow: 2', '']);
const kinds = {
  get: () => viaClient('GET', shortPath),
  long_get: () => viaClient('GET', longPath),
  dropped_page: () => viaClient('GET', longPath, { drop: true }),
  head: () => viaClient('HEAD', shortPath),
  ...Object.fromEntries(postSizes.map((size) => [`post_${size}`, () => viaClient('POST', shortPath, { payload: body(size) })])),
  slow_reader: () => viaClient('GET', longPath, { slowRead: true }),
  slow_body: () => viaClient('POST', shortPath, { payload: body(65536), slowBody: true }),
  slow_headers: () => viaSocket(slowHeaderLines, { gapMs: 400 }),
  short_body: () =>
    viaSocket([...raw([`POST ${shortPath} HTTP/1.0`, hostLine, 'Content-Length: 100000', '']), 'only these'], {
      leaveAfterMs: 2000,
    }),
};
// The same request sent at once, for the references of the slow ones.
const referenceOf = {
  slow_reader: 'long_get',
  slow_body: 'post_65536',
};
const unhurried = {
  slow_headers: () => viaSocket(slowHeaderLines),
};
// How often each kind comes up in the mix.
const mix = [
  ...Array(4).fill('get'),
  'long_get',
  'dropped_page',
  'head',
  ...postSizes.map((size) => `post_${size}`),
  'slow_reader',
  'slow_body',
  'slow_headers',
  'short_body',
];

const deadline = setTimeout(
  () => {
    let sofar = 'its references unanswered';
    try {
      sofar = summary();
    } catch {
      // Timed out before the soak began.
    }
    console.log(`soak timed out, requests still unanswered; ${sofar}`);
    process.exit(1);
  },
  (Number(seconds) + 60) * 1000,
);

// The references, one request at a time; a kind whose reference request is
// lost three times is left out of the soak and said so.
const reference = {};
const leftOut = [];
for (const kind of Object.keys(kinds)) {
  if (referenceOf[kind] || kind === 'dropped_page' || kind === 'short_body') continue;
  for (let attempt = 0; attempt < 3 && !reference[kind]; attempt += 1) {
    const outcome = await (unhurried[kind] ?? kinds[kind])();
    if (outcome.status !== undefined) reference[kind] = outcome;
  }
  if (!reference[kind]) leftOut.push(kind);
}
for (const [kind, of] of Object.entries(referenceOf)) {
  if (reference[of]) reference[kind] = reference[of];
  else leftOut.push(kind);
}
const soaked = mix.filter((kind) => !leftOut.includes(kind));

const counts = new Map();
const count = (what) => counts.set(what, (counts.get(what) ?? 0) + 1);
let requests = 0;
let different = 0;
let next = 0;
const endAt = Date.now() + Number(seconds) * 1000;

async function worker() {
  while (Date.now() < endAt && (Number(most) === 0 || requests < Number(most))) {
    const kind = soaked[next % soaked.length];
    next += 1;
    requests += 1;
    const outcome = await kinds[kind]();
    if (outcome.lost) count(`lost (${outcome.lost})`);
    else if (outcome.dropped) count('dropped by the client');
    else if (outcome.left) count('left by the client');
    else if (outcome.status !== reference[kind]?.status) count(`status ${outcome.status}`);
    else if (reference[kind].body.equals(outcome.body)) count('the same');
    else {
      different += 1;
      count(`DIFFERENT (${kind}: ${outcome.body.length} bytes, not ${reference[kind].body.length})`);
    }
  }
}

function summary() {
  const tally = [...counts]
    .sort((a, b) => b[1] - a[1])
    .map(([what, n]) => `${n} ${what}`)
    .join(', ');
  return (
    `soak: ${requests} requests in ${((Date.now() - begin) / 1000).toFixed(1)} s, ${connections} at a time: ${tally}` +
    (leftOut.length ? `; left out, their reference lost: ${leftOut.join(' ')}` : '')
  );
}

const begin = Date.now();
await Promise.all(Array.from({ length: Number(connections) }, worker));
clearTimeout(deadline);
agent.destroy();
console.log(summary());
process.exit(different === 0 ? 0 : 1);
