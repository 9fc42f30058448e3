// Starts the real program under WebKitWebDriver and reads what it shows. Every scenario file
// builds on this module; see README.md for what the program expects from outside.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Builder } from 'selenium-webdriver';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../..');
// Real designs lie beside the project (or beside the folder of its work trees).
export const corpus =
  process.env.SKEIN_CORPUS_DIR ||
  [path.resolve(root, '..', 'shared', 'corpus'), path.resolve(root, '..', '..', 'shared', 'corpus')].find(
    (dir) => fs.existsSync(dir),
  ) ||
  path.resolve(root, '..', 'shared', 'corpus');
export const program = process.env.SKEIN_PROGRAM || path.join(root, 'build', 'e2e', 'skeinview');
export const outputDir = process.env.SKEIN_E2E_OUTPUT || path.join(root, 'build', 'e2e-output');
export const identifier = 'com.corvane.skeinview';
export const pageAddress = 'skeinview://localhost/index.html';
export const policy =
  "default-src 'self'; img-src 'self' thumb: http://thumb.localhost data: blob:; " +
  "style-src 'self' 'unsafe-inline'; script-src 'self'; connect-src ipc: http://ipc.localhost";

// The program names itself so to the automation session; the driver matches it.
const browserName = 'Corvane Skeinview';

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Polls `check` until it answers something truthy, or fails after `ms`.
export async function waitFor(check, what, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

export function scratchDir(prefix = 'skein-e2e-') {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// A folder of a few real designs from the shared corpus; `names` are paths inside the corpus.
export function placeOf(names) {
  const dir = scratchDir('skein-place-');
  for (const name of names) fs.copyFileSync(path.join(corpus, name), path.join(dir, path.basename(name)));
  return dir;
}

export const someDesigns = [
  'pes/pinkstrawberries__Woven-Weather-Coding-for-Machine-Embroidery__Alignment_Dots.pes',
  'pes/pinkstrawberries__Woven-Weather-Coding-for-Machine-Embroidery__single_hexagon_test.pes',
  'jef/exploratec-udd__janomeMC550e-udd__muestraBordadoCirculo.jef',
  'dst/Faisal-R2__Programmable-Embroidered-Biopotential-Electrodes__50%-Filling-stitches.dst',
];

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function driverReady(port) {
  return new Promise((resolve) => {
    const request = http.get({ host: '127.0.0.1', port, path: '/status', timeout: 1000 }, (res) => {
      res.resume();
      resolve(res.statusCode === 200);
    });
    request.on('error', () => resolve(false));
    request.on('timeout', () => {
      request.destroy();
      resolve(false);
    });
  });
}

// Starts the program on a scratch data home (or the one given), with `--place` for each of
// `places`, after writing `placesJson` / `indexJson` (texts) into its data folder. Answers
// { driver, dataHome, dataDir, stop() }.
export async function startProgram(options = {}) {
  const dataHome = options.dataHome || scratchDir('skein-data-');
  const dataDir = path.join(dataHome, identifier);
  fs.mkdirSync(dataDir, { recursive: true });
  if (options.placesJson !== undefined) fs.writeFileSync(path.join(dataDir, 'places.json'), options.placesJson);
  if (options.indexJson !== undefined) fs.writeFileSync(path.join(dataDir, 'index.json'), options.indexJson);
  if (options.desktop) fs.writeFileSync(path.join(dataDir, 'fake-desktop.json'), JSON.stringify(options.desktop));

  const args = ['--automation'];
  for (const place of options.places || []) args.push('--place', place);
  args.push(...(options.args || []));

  const port = await freePort();
  const env = { ...process.env, NO_AT_BRIDGE: '1', XDG_DATA_HOME: dataHome, ...(options.env || {}) };
  const log = fs.openSync(path.join(dataHome, 'driver.log'), 'a');
  const child = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', log, log] });
  fs.closeSync(log);
  await waitFor(() => driverReady(port), 'WebKitWebDriver to listen', 15000);

  let driver;
  try {
    driver = await new Builder()
      .forBrowser(browserName)
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        browserName,
        'webkitgtk:browserOptions': { binary: program, args },
      })
      .build();
  } catch (e) {
    child.kill();
    throw e;
  }

  async function stop() {
    try {
      await driver.quit();
    } catch {
      // The program may have ended already.
    }
    child.kill();
    await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once('exit', resolve)));
  }
  return { driver, dataHome, dataDir, stop };
}

// Calls a command through the page's bridge: { value } or { error } with the error text.
export async function invoke(driver, cmd, args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.skein.invoke(arguments[0], arguments[1] === null ? undefined : arguments[1]).then(
       (value) => done({ value: value instanceof ArrayBuffer ? { bytes: value.byteLength } : value }),
       (error) => done({ error }));`,
    cmd,
    args === undefined ? null : args,
  );
}

// Waits until the scan started with the program has installed its result: index.json is
// written at its end, and once the command table answers `state`, its flag says so too.
export async function waitForScanDone(session, ms = 60000) {
  const index = path.join(session.dataDir, 'index.json');
  await waitFor(async () => {
    const answer = await invoke(session.driver, 'state');
    if (answer.error !== undefined) return fs.existsSync(index);
    return answer.value && answer.value.scanning === false;
  }, 'the first scan to end', ms);
}

// The cards in the grid as the page shows them: each card's text.
export async function readGrid(driver) {
  return driver.executeScript(
    `const grid = document.getElementById('grid');
     return grid ? [...grid.children].map((card) => card.innerText) : [];`,
  );
}

// Saves a screenshot into the test output folder under `name`.png and answers its path.
export async function screenshot(driver, name) {
  fs.mkdirSync(outputDir, { recursive: true });
  const file = path.join(outputDir, `${name}.png`);
  fs.writeFileSync(file, Buffer.from(await driver.takeScreenshot(), 'base64'));
  return file;
}

// A web server on 127.0.0.1 that answers every request with a small PNG and counts them, to
// show that the page reaches nothing outside the program.
export async function outsideServer() {
  const png = Buffer.from(
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
    'base64',
  );
  let requests = 0;
  const server = http.createServer((req, res) => {
    requests += 1;
    res.writeHead(200, { 'Content-Type': 'image/png', 'Access-Control-Allow-Origin': '*' });
    res.end(png);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    requests: () => requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
