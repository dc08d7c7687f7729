// WebKit: WebKitGTK's MiniBrowser, driven by selenium-webdriver through the
// installed WebKitWebDriver (nothing is downloaded), on an Xvfb display of
// its own: this WebKitGTK has no headless mode. WEBKIT_DRIVER and
// MINIBROWSER name the two programs; the defaults are Debian's.
import { spawn } from 'node:child_process';
import { writeFile } from 'node:fs/promises';
import net from 'node:net';
import { Builder, By } from 'selenium-webdriver';

export const name = 'WebKit';

const driverPath = process.env.WEBKIT_DRIVER || '/usr/bin/WebKitWebDriver';
const miniBrowser = process.env.MINIBROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

// Resolves with `promise`, or rejects after `ms`: a session whose browser
// cannot start never answers.
function within(ms, what, promise) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} took more than ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

async function until(ms, what, check) {
  const deadline = Date.now() + ms;
  for (;;) {
    try {
      if (await check()) return;
    } catch {
      // The old page may still be unloading; ask again.
    }
    if (Date.now() > deadline) throw new Error(`${what}: not within ${ms} ms`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// A process in a group of its own, so that stopping it stops its children.
function startGroup(command, args, options = {}) {
  return spawn(command, args, { detached: true, stdio: ['ignore', 'ignore', 'ignore'], ...options });
}

function stopGroup(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  const exited = new Promise((resolve) => child.once('exit', resolve));
  try {
    process.kill(-child.pid, 'SIGTERM');
  } catch {
    return Promise.resolve();
  }
  const forced = setTimeout(() => {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      // Gone already.
    }
  }, 3000);
  return exited.finally(() => clearTimeout(forced));
}

async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// Xvfb picks a free display and writes its number on the pipe it is given.
async function startDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-nolisten', 'tcp', '-screen', '0', '1280x1024x24'], {
    detached: true,
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await within(
    20000,
    'starting Xvfb',
    new Promise((resolve, reject) => {
      let text = '';
      xvfb.stdio[3].on('data', (chunk) => {
        text += chunk;
        if (text.includes('\n')) resolve(`:${text.trim()}`);
      });
      xvfb.once('exit', () => reject(new Error('Xvfb did not start')));
    }),
  );
  return { xvfb, display };
}

export async function start() {
  const { xvfb, display } = await startDisplay();
  const port = await freePort();
  const driverProcess = startGroup(driverPath, [`--port=${port}`, '--host=127.0.0.1'], {
    env: { ...process.env, DISPLAY: display },
  });
  let driver;
  try {
    await until(20000, 'WebKitWebDriver listening', async () => {
      const response = await fetch(`http://127.0.0.1:${port}/status`);
      return response.ok;
    });
    driver = await within(
      60000,
      'starting a WebKit session',
      new Builder()
        .usingServer(`http://127.0.0.1:${port}`)
        .withCapabilities({
          browserName: 'MiniBrowser',
          'webkitgtk:browserOptions': { binary: miniBrowser, args: ['--automation'] },
        })
        .build(),
    );
    await driver.manage().window().setRect({ width: 1100, height: 820 });
  } catch (error) {
    await stopGroup(driverProcess);
    await stopGroup(xvfb);
    throw error;
  }

  const loaded = () => driver.executeScript('return document.readyState').then((state) => state === 'complete');
  return {
    async open(url) {
      await driver.get(url);
      await until(20000, `loading ${url}`, loaded);
    },
    async fill(selector, text) {
      const field = await driver.findElement(By.css(selector));
      await field.clear();
      await field.sendKeys(text);
    },
    async submit() {
      // Commands sent while the old page unloads fail: wait for a new URL,
      // then for that page to load.
      const before = await driver.getCurrentUrl();
      await driver.findElement(By.css('input[type=submit]')).click();
      await until(20000, 'the next page', async () => (await driver.getCurrentUrl()) !== before && loaded());
    },
    url: () => driver.getCurrentUrl(),
    evaluate: (fn) => driver.executeScript(`return (${fn})();`),
    async screenshot(path) {
      await writeFile(path, await driver.takeScreenshot(), 'base64');
    },
    async close() {
      try {
        await within(20000, 'ending the WebKit session', driver.quit());
      } finally {
        await stopGroup(driverProcess);
        await stopGroup(xvfb);
      }
    },
  };
}
