// The page in real browsers: the form calls the program again with every
// parameter plus the new field, and the totals follow. The same scenarios
// run in each engine (Blink, Gecko, WebKit) through a small adapter of its
// own in engines/.
//
// Needs BASE_URL (where Quillorand.exe is served). ENGINES, if set, is a
// comma-separated choice of chromium, firefox and webkit (default: all).
// SCREENSHOT, if set, is where to save a picture of the page in Chromium.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import * as chromium from './engines/chromium.mjs';
import * as firefox from './engines/firefox.mjs';
import * as webkit from './engines/webkit.mjs';

const baseUrl = process.env.BASE_URL;
const allEngines = { chromium, firefox, webkit };
const chosen = (process.env.ENGINES || 'chromium,firefox,webkit').split(',');
// A browser's start and each scenario are bounded here, not by the runner's
// --test-timeout, which Debian 12's Node.js (18) does not have.
const bounded = { timeout: 120000 };

// What the page shows: each field of the form, the subtotals, the totals, and
// how many elements typed markup would have made. Runs inside the page.
function readPage() {
  const fields = [...document.querySelectorAll('form input[type=text]')].map((input) => [
    input.name,
    input.value,
  ]);
  const subtotals = [...document.querySelectorAll('form td > i')].map((cell) => Number(cell.textContent));
  const [, total, average] = document.body.textContent.match(/Total = (\S+) \(Average = ([^)]*)\)/);
  const markup = document.querySelectorAll('form b, form script').length;
  return { fields, subtotals, total: Number(total), average, markup };
}

for (const key of chosen) {
  const engine = allEngines[key];
  describe(engine ? engine.name : key, () => {
    let browser;

    before(async () => {
      assert.ok(engine, `no such engine: ${key}`);
      assert.ok(baseUrl, 'BASE_URL must name the served program');
      browser = await engine.start();
    }, bounded);

    after(async () => {
      await browser?.close();
    }, bounded);

    const shown = () => browser.evaluate(readPage);
    const search = async () => new URL(await browser.url()).search;
    const open = (query) => browser.open(`${baseUrl}?${query}`);

    test('adding a parameter carries the earlier ones and updates the totals', bounded, async () => {
      await open('x=1&y=2');
      await browser.fill("input[name='num3']", '5');
      await browser.submit();
      assert.equal(await search(), '?x=1&y=2&num3=5');
      assert.deepEqual(await shown(), {
        fields: [['x', '1'], ['y', '2'], ['num3', '5'], ['num4', '']],
        subtotals: [1, 3, 8],
        total: 8,
        average: '2.66667',
        markup: 0,
      });
      if (process.env.SCREENSHOT && key === 'chromium') await browser.screenshot(process.env.SCREENSHOT);

      // Submitted empty, the new field is listed without a subtotal and
      // counts in the average's divisor.
      await browser.submit();
      assert.equal(await search(), '?x=1&y=2&num3=5&num4=');
      assert.deepEqual(await shown(), {
        fields: [['x', '1'], ['y', '2'], ['num3', '5'], ['num4', ''], ['num5', '']],
        subtotals: [1, 3, 8],
        total: 8,
        average: '2',
        markup: 0,
      });
    });

    test('editing a value in its field changes the totals', bounded, async () => {
      await open('x=1&y=2');
      await browser.fill("input[name='x']", '10');
      await browser.submit();
      // The new field went along empty: listed, and counted in the divisor.
      assert.deepEqual(await shown(), {
        fields: [['x', '10'], ['y', '2'], ['num3', ''], ['num4', '']],
        subtotals: [10, 12],
        total: 12,
        average: '4',
        markup: 0,
      });
    });

    test('markup typed into a field is shown as text, and the query as received', bounded, async () => {
      const typed = "it's <b>&+ x";
      await open('x=1');
      await browser.fill("input[name='num2']", typed);
      await browser.submit();
      // The browser sends the field percent-encoded; the program shows the
      // query's bytes as received, with "+" as a space and no decoding.
      const received = 'it%27s+%3Cb%3E%26%2B+x';
      assert.equal(await search(), `?x=1&num2=${received}`);
      const once = received.replaceAll('+', ' ');
      let page = await shown();
      assert.deepEqual(page.fields, [['x', '1'], ['num2', once], ['num3', '']]);
      assert.equal(page.markup, 0, 'typed markup became elements');

      // Sent back, the field's text is encoded again, "%" and all.
      await browser.submit();
      const twice = encodeURIComponent(once).replaceAll('%20', ' ').replaceAll("'", '%27');
      page = await shown();
      assert.deepEqual(page.fields, [['x', '1'], ['num2', twice], ['num3', ''], ['num4', '']]);
      assert.equal(page.markup, 0, 'typed markup became elements');
    });
  });
}
