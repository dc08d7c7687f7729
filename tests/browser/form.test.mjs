// The page in a real browser: the form calls the program again with every
// parameter plus the new field, and the totals follow.
//
// Needs BASE_URL (where Quillorand.exe is served) and Chromium: CHROMIUM, or
// `chromium` on PATH. SCREENSHOT, if set, is where to save a picture of the page.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';

const baseUrl = process.env.BASE_URL;
const executablePath =
  process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
const isRoot = process.getuid?.() === 0;

let browser;
let page;

before(async () => {
  assert.ok(baseUrl, 'BASE_URL must name the served program');
  browser = await chromium.launch({
    executablePath,
    // Chromium's sandbox cannot run as root; everyone else keeps it.
    chromiumSandbox: !isRoot,
    args: [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  page = await browser.newPage({ viewport: { width: 1100, height: 820 } });
});

after(async () => {
  await browser?.close();
});

// What the page shows: each field of the form, the subtotals, the totals.
async function shown() {
  const fields = await page.$$eval('form input[type=text]', (inputs) =>
    inputs.map((input) => [input.name, input.value]),
  );
  const subtotals = await page.$$eval('form td > i', (cells) => cells.map((cell) => Number(cell.textContent)));
  const text = await page.innerText('body');
  const [, total, average] = text.match(/Total = (\S+) \(Average = ([^)]*)\)/);
  return { fields, subtotals, total: Number(total), average };
}

async function submit() {
  await Promise.all([page.waitForNavigation(), page.click('input[type=submit]')]);
}

async function open(query) {
  await page.goto(`${baseUrl}?${query}`);
}

test('adding a parameter carries the earlier ones and updates the totals', async () => {
  await open('x=1&y=2');
  await page.fill("input[name='num3']", '5');
  await submit();
  assert.equal(new URL(page.url()).search, '?x=1&y=2&num3=5');
  assert.deepEqual(await shown(), {
    fields: [['x', '1'], ['y', '2'], ['num3', '5'], ['num4', '']],
    subtotals: [1, 3, 8],
    total: 8,
    average: '2.66667',
  });
  if (process.env.SCREENSHOT) await page.screenshot({ path: process.env.SCREENSHOT });

  // Submitted empty, the new field is listed without a subtotal and counts
  // in the average's divisor.
  await submit();
  assert.equal(new URL(page.url()).search, '?x=1&y=2&num3=5&num4=');
  assert.deepEqual(await shown(), {
    fields: [['x', '1'], ['y', '2'], ['num3', '5'], ['num4', ''], ['num5', '']],
    subtotals: [1, 3, 8],
    total: 8,
    average: '2',
  });
});

test('editing a value in its field changes the totals', async () => {
  await open('x=1&y=2');
  await page.fill("input[name='x']", '10');
  await submit();
  // The new field went along empty: listed, and counted in the divisor.
  assert.deepEqual(await shown(), {
    fields: [['x', '10'], ['y', '2'], ['num3', ''], ['num4', '']],
    subtotals: [10, 12],
    total: 12,
    average: '4',
  });
});

test('markup typed into a field is shown as text, and the query as received', async () => {
  const typed = "it's <b>&+ x";
  await open('x=1');
  await page.fill("input[name='num2']", typed);
  await submit();
  // The browser sends the field percent-encoded; the program shows the
  // query's bytes as received, with "+" as a space and no decoding.
  const received = 'it%27s+%3Cb%3E%26%2B+x';
  assert.equal(new URL(page.url()).search, `?x=1&num2=${received}`);
  const once = received.replaceAll('+', ' ');
  assert.deepEqual((await shown()).fields, [['x', '1'], ['num2', once], ['num3', '']]);
  assert.equal(await page.locator('form b, form script').count(), 0, 'typed markup became elements');

  // Sent back, the field's text is encoded again, "%" and all.
  await submit();
  const twice = encodeURIComponent(once).replaceAll('%20', ' ').replaceAll("'", '%27');
  assert.deepEqual((await shown()).fields, [['x', '1'], ['num2', twice], ['num3', ''], ['num4', '']]);
  assert.equal(await page.locator('form b, form script').count(), 0, 'typed markup became elements');
});
