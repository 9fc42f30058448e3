// Starts the real program under WebKitWebDriver and reads what it shows. Every scenario file
// builds on this module; see README.md for what the program expects from outside.

import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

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
export const program = process.env.SKEIN_PROGRAM || path.join(root, 'build', 'release', 'skeinview-automation');
export const outputDir = process.env.SKEIN_E2E_OUTPUT || path.join(root, 'build', 'e2e-output');
export const identifier = 'com.corvane.skeinview';
// The version the build gives the program: the project's own.
export const version = fs
  .readFileSync(path.join(root, 'CMakeLists.txt'), 'utf8')
  .match(/project\(skeinview VERSION ([0-9.]+)/)[1];
export const pageAddress = 'skeinview://localhost/index.html';
export const policy =
  "default-src 'self'; img-src 'self' thumb: http://thumb.localhost data: blob:; " +
  "style-src 'self' 'unsafe-inline'; script-src 'self'; connect-src ipc: http://ipc.localhost";

// The program names itself so to the automation session; the driver matches it.
const browserName = 'Corvane Skeinview';

// How long the scenarios wait, in ms, all set here. A wait is for something that comes (a look's
// end, a page, a text, a line in a fake's log) and ends as soon as it has come, so each is many
// times the longest it took on 4 cores kept busy by builds beside the tests (in the comments,
// load 11 to 24; SKEIN_E2E_WAIT_LOG names a file that each wait adds its time to). A scenario
// that tests a time asserts the time it tests, measured apart from these.
export const waits = {
  // A look through the places to end, from none to 12,000 designs (29 s).
  look: 600000,
  // One page script of the driver: scrolling a long grid takes two frames a step, which a busy
  // machine draws through the software renderer (a whole scenario of such scripts, 20 s).
  script: 600000,
  // What the program or the page does in answer to a call, a click or a key: a text, a flash, a
  // line in a fake's log, the pictures of the first cards, the window's new size (0.6 s).
  answer: 60000,
  // WebKitWebDriver to listen on its port (0.14 s), a page to load when a driver attaches
  // again (0.35 s).
  start: 60000,
  // A driver attached again to answer with a session, before another one asks (well under 1 s
  // when the session before it has ended).
  session: 5000,
  // The program to end once its window is closed, before it is killed (0.11 s); a second start
  // on the same data folder to hand over and end, before it is killed.
  end: 60000,
  // How long a scenario watches for what must not come: a reload, a navigation, a hand-off
  // (a page comes back within 1 s when it does), or for the page to be told of a look's end that
  // may have come before it listened (0.08 s when it comes). It bounds what the scenario can see,
  // not whether it passes.
  nothing: 5000,
};

// Two presses on one spot closer together than the desktop's double-click time are one gesture
// to the web view, whatever the scenario meant. The program is given a double-click time of 1 s
// (GTK's own 400 ms would be under four times what a double-click at a person's pace, 100 ms
// apart, takes on a busy machine), and clicks meant apart on one spot are kept twice that apart.
const doubleClickTime = 1000;
export const clicksApart = 2 * doubleClickTime;

// Under Xvfb the web view's only GL is Mesa's software one. With the engine's tiles drawn on its
// GPU threads through it, the page's process died in the GL driver in 3 of 10 runs of a few
// minutes of resizing and scrolling (a segfault of the compositor's or a GPU worker's thread),
// and the scenario's session with it. The tiles are drawn on the processor instead; the compositor
// alone uses GL.
const renderer = { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' };

// The desktop's settings the program reads under Xvfb, where no settings daemon runs.
let desktopSettings;
function desktopSettingsHome() {
  if (!desktopSettings) {
    desktopSettings = fs.mkdtempSync(path.join(os.tmpdir(), 'skein-settings-'));
    fs.mkdirSync(path.join(desktopSettings, 'gtk-3.0'));
    fs.writeFileSync(path.join(desktopSettings, 'gtk-3.0', 'settings.ini'), `[Settings]\ngtk-double-click-time=${doubleClickTime}\n`);
  }
  return desktopSettings;
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

const waitLog = process.env.SKEIN_E2E_WAIT_LOG;

// Polls `check` until it answers something truthy, or fails after `ms`.
export async function waitFor(check, what, ms = waits.answer) {
  const start = Date.now();
  const end = start + ms;
  for (;;) {
    const value = await check();
    if (value) {
      if (waitLog) fs.appendFileSync(waitLog, `${Date.now() - start}\t${ms}\t${what}\n`);
      return value;
    }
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

// The process ids of the running children of `parent` whose program file `runs` accepts.
function childrenOf(parent, runs) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === parent && running(Number(entry)) && runs(fs.readlinkSync(`/proc/${entry}/exe`))) found.push(Number(entry));
    } catch {
      // The process ended meanwhile.
    }
  }
  return found;
}

// The process ids of the driver's children that run `binary`.
function programsOf(driverPid, binary) {
  const real = fs.realpathSync(binary);
  return childrenOf(driverPid, (exe) => exe === real);
}

// The processor time a process has taken, all its threads, in ms.
const tick = 1000 / Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
export function processorTime(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) * tick;
}

// True while the process runs: an ended one that no one has reaped yet counts as ended.
export function running(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !['Z', 'X'].includes(stat[stat.lastIndexOf(')') + 2]);
  } catch {
    return false;
  }
}

// Starts the program (`program`, or the one under test) on a scratch data home (or the one
// given), with `--place` for each of `places`, after writing `placesJson` / `indexJson` (texts) into its data folder. Answers
// { driver, dataHome, dataDir, pid, stop() }; `pid` is the program's process. `stop()` returns
// once the program has ended, so that a next start on the same data folder owns it.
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
  const env = { ...process.env, ...renderer, NO_AT_BRIDGE: '1', XDG_CONFIG_HOME: desktopSettingsHome(), XDG_DATA_HOME: dataHome, ...(options.env || {}) };
  const log = fs.openSync(path.join(dataHome, 'driver.log'), 'a');
  const child = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', log, log] });
  fs.closeSync(log);
  await waitFor(() => driverReady(port), 'WebKitWebDriver to listen', waits.start);

  let driver;
  try {
    driver = await new Builder()
      .forBrowser(browserName)
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        browserName,
        'webkitgtk:browserOptions': { binary: options.program || program, args },
      })
      .build();
  } catch (e) {
    child.kill();
    throw e;
  }

  const [pid] = programsOf(child.pid, options.program || program);
  // The driver's default of 30 s for a script is too short for a long grid on a busy machine.
  await driver.manage().setTimeouts({ script: waits.script });
  await exposePage(driver);

  const drivers = [child];
  const session = { driver, dataHome, dataDir, pid, stop, attachAgain };

  // The driver ends its session when the page's web process ends. A new driver reaches the
  // running program through the web view's inspector server, whose address the first driver
  // started the program with, and becomes `session.driver` once the page's hook is there.
  async function attachAgain(ms = waits.start) {
    const target = fs
      .readFileSync(`/proc/${pid}/environ`, 'utf8')
      .split('\0')
      .find((v) => v.startsWith('WEBKIT_INSPECTOR_SERVER='))
      .slice('WEBKIT_INSPECTOR_SERVER='.length);
    const until = Date.now() + ms;
    // The program takes one automation session at a time, and on a busy machine the driver that
    // had the page before may not have ended its session yet: the program then never answers the
    // new one. Such a driver is given up and a new one asks again, until the page's time is out.
    for (;;) {
      const again = await freePort();
      const log = fs.openSync(path.join(dataHome, 'driver.log'), 'a');
      const driverProcess = spawn('WebKitWebDriver', [`--port=${again}`, `--target=${target}`], { env, stdio: ['ignore', log, log] });
      drivers.push(driverProcess);
      fs.closeSync(log);
      await waitFor(() => driverReady(again), 'WebKitWebDriver to listen', waits.start);
      const built = new Builder()
        .forBrowser(browserName)
        .usingServer(`http://127.0.0.1:${again}`)
        .withCapabilities({ browserName, 'webkitgtk:browserOptions': { binary: options.program || program, args } })
        .build();
      built.catch(() => {});
      const answered = await Promise.race([built.then(() => true, () => false), sleep(waits.session).then(() => false)]);
      if (answered) {
        session.driver = await built;
        break;
      }
      driverProcess.kill();
      await new Promise((resolve) => (driverProcess.exitCode !== null ? resolve() : driverProcess.once('exit', resolve)));
      drivers.splice(drivers.indexOf(driverProcess), 1);
      if (Date.now() >= until) throw new Error(`no automation session on the program within ${ms} ms`);
    }
    await session.driver.manage().setTimeouts({ script: waits.script });
    await waitFor(
      () => session.driver.executeScript('return document.readyState === "complete"').catch(() => false),
      'the page to load',
      ms,
    );
    await exposePage(session.driver);
    return session.driver;
  }

  async function stop() {
    // A window whose page is gone for good (its process ended and not started again) doesn't
    // close at the session's end.
    let closed = pid === undefined || pageProcesses(pid).length > 0;
    try {
      await session.driver.quit();
    } catch {
      // The program may have ended already, or its page and with it the session.
      closed = false;
    }
    for (const d of drivers) {
      d.kill();
      await new Promise((resolve) => (d.exitCode !== null ? resolve() : d.once('exit', resolve)));
    }
    if (pid === undefined) return;
    // A program whose window was closed ends by itself; one whose window couldn't be is killed.
    if (!closed && running(pid)) process.kill(pid, 'SIGKILL');
    await waitFor(() => !running(pid), 'the program to end', waits.end).catch(() => process.kill(pid, 'SIGKILL'));
    await waitFor(() => !running(pid), 'the program to end after SIGKILL', waits.end);
  }
  return session;
}

// The process ids of the program's children that run the web view's page (WebKitWebProcess).
export function pageProcesses(pid) {
  return childrenOf(pid, (exe) => path.basename(exe) === 'WebKitWebProcess');
}

// Under an automation session the page lends the scenarios one object, `skeinPage`: the page
// state `ui`, `render`, `shown` (the list the grid shows), `flash` and the zoom view's state
// `zoom`. Everything else a scenario does through the page's own controls and events.
const hookMembers = ['ui', 'render', 'shown', 'flash', 'zoom', 'refresh', 'readView'];

// Waits for the page's hook. A page built before it (an older build, for a comparison in
// measure.js) gets the same object made from its modules' exports, or from its globals when its
// scripts were classic ones.
export async function exposePage(driver) {
  const failed = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const [modules, members] = arguments;
     const lend = (from) => { window.skeinPage = Object.fromEntries(members.map((m) => [m, from[m]])); done(null); };
     // The ends of looks the page is told from now on, for waitForScanDone.
     if (!window.__kitLooks) {
       window.__kitLooks = { ended: 0, waited: false };
       window.skein.listen("scan-done", () => window.__kitLooks.ended++);
     }
     // The page's modules have run once the document is complete.
     const wait = () => {
       if (document.readyState !== "complete") setTimeout(wait, 20);
       else if (window.skeinPage) done(null);
       else if (typeof ui === "object") lend(window);
       else load();
     };
     // The modules of this tree that the older page has too.
     const load = () => Promise.allSettled(modules.map((name) => import("./" + name))).then((all) => {
       const found = all.filter((m) => m.status === "fulfilled").map((m) => m.value);
       if (found.length) lend(Object.assign({}, ...found));
       else done(String(all[0].reason));
     });
     wait();`,
    fs.readdirSync(path.join(root, 'ui')).filter((name) => name.endsWith('.js')),
    hookMembers,
  );
  if (failed) throw new Error(`the page's modules didn't load: ${failed}`);
}

// Runs `script` in the page with the hook's members as local names (`ui`, `render`, …); answers
// what the script returns.
export async function onPage(driver, script, ...args) {
  return driver.executeScript(`const { ${hookMembers.join(', ')} } = window.skeinPage;\n${script}`, ...args);
}

// The same for a script that ends by calling its last argument with the answer.
export async function onPageAsync(driver, script, ...args) {
  return driver.executeAsyncScript(`const { ${hookMembers.join(', ')} } = window.skeinPage;\n${script}`, ...args);
}

// Reloads the page and waits for its hook again.
export async function reloadPage(driver) {
  await driver.navigate().refresh();
  await exposePage(driver);
}

// A page function: why the whole text of the element with that id can't be read where it stands,
// or nothing. Each of its lines must lie inside the element's box, inside the window and every
// box around it that clips, with the element itself (nothing over it) at the line's middle.
const unreadable = `(id) => {
  const e = document.getElementById(id);
  if (e.hidden || !e.getClientRects().length) return [id + ": not shown"];
  const box = e.getBoundingClientRect();
  const range = document.createRange();
  range.selectNodeContents(e);
  const lines = [...range.getClientRects()].filter((r) => r.width > 0);
  const problems = lines.length ? [] : [id + ": no text to see"];
  const clips = [{ left: 0, top: 0, right: innerWidth, bottom: innerHeight }];
  for (let a = e.parentElement; a; a = a.parentElement) {
    const o = getComputedStyle(a);
    if (o.overflowX !== "visible" || o.overflowY !== "visible") clips.push(a.getBoundingClientRect());
  }
  const within = (r, c) => r.left >= c.left - 0.5 && r.right <= c.right + 0.5 && r.top >= c.top - 0.5 && r.bottom <= c.bottom + 0.5;
  for (const r of lines) {
    const line = id + ": the line at " + Math.round(r.left) + ", " + Math.round(r.top) + ", " + Math.round(r.width) + " px wide,";
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    if (!within(r, box)) problems.push(line + " is outside its box");
    else if (clips.some((c) => !within(r, c))) problems.push(line + " is cut off");
    else if (!hit || !(hit === e || e.contains(hit))) problems.push(line + " is covered");
  }
  return problems;
}`;

// Why the whole text of the element with that id can't be read, or nothing.
export async function unreadableText(driver, id) {
  return driver.executeScript(`return (${unreadable})(arguments[0])`, id);
}

// Whether the footer's shown items stand in one row.
export async function footerInOneRow(driver) {
  return driver.executeScript(`const items = [...document.querySelector("footer").children].filter((e) => !e.hidden);
    const rects = items.map((e) => e.getBoundingClientRect());
    return Math.max(...rects.map((r) => r.top)) < Math.min(...rects.map((r) => r.bottom));`);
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

// Waits until the look that runs (the one the program started with, at first) has ended and the
// page has drawn what it left. The program installs a look's result, which `state` tells, then
// saves the index and tidies the picture cache, and only then tells the page, whose refresh
// comes later still: a view a scenario drew before that refresh would be replaced under it. So
// this waits for the page to be told of a look's end too, unless that came before the page
// listened (a look that ended while the page loaded: then the page's first view holds it), and
// then has the page refresh once more: the page's own refresh gives way to that one. (A build
// before the command table answered `state` writes index.json at the look's end.)
export async function waitForScanDone(session, ms = waits.look) {
  const index = path.join(session.dataDir, 'index.json');
  await waitFor(async () => {
    const answer = await invoke(session.driver, 'state');
    if (answer.error !== undefined) return fs.existsSync(index);
    return answer.value && answer.value.scanning === false;
  }, 'the look to end', ms);
  // Once the page has been told of one end, a later call (for the same look, or for one whose
  // end has come) needn't wait: only the first look can end before the page listens.
  const told = () => session.driver.executeScript('return window.__kitLooks.ended > 0 || window.__kitLooks.waited');
  await waitFor(told, 'the page to be told the look ended', waits.nothing).catch(() => {});
  await session.driver.executeScript('window.__kitLooks.waited = true');
  await onPageAsync(session.driver, `const done = arguments[arguments.length - 1];
    if (typeof refresh === "function") refresh().then(() => done(), () => done());
    else done();`);
}

// The cards in the grid as the page shows them: each card's text.
export async function readGrid(driver) {
  return driver.executeScript(
    `const grid = document.getElementById('grid');
     return grid ? [...grid.children].map((card) => card.innerText) : [];`,
  );
}

// A page function: true when part of the grid within the visible part of the main area holds
// no card.
const gridBlank = `() => {
  const grid = document.getElementById("grid");
  if (!grid.firstElementChild) return false;
  const view = grid.parentElement.getBoundingClientRect();
  const all = grid.getBoundingClientRect();
  const top = grid.firstElementChild.getBoundingClientRect().top;
  const bottom = grid.lastElementChild.getBoundingClientRect().bottom;
  return top > Math.max(view.top, all.top) + 1 || bottom < Math.min(view.bottom, all.bottom) - 1;
}`;

// True when part of the visible grid holds no card, as the page stands right after the page
// script `first` ran (within the same task, before the web view draws a frame).
export async function gridBlankNow(driver, first = '') {
  return driver.executeScript(`${first};\nreturn (${gridBlank})();`);
}

// The names of the cards in the grid that are not where a grid of every shown card would put
// them (row and column from their place in the page's `shown()` list), in the next frame drawn.
export async function misplacedCards(driver) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const { shown } = window.skeinPage;
    requestAnimationFrame(() => setTimeout(() => done(misplaced()), 0));
    const misplaced = () => {
      const grid = document.getElementById("grid");
      const cards = [...grid.children];
      if (!cards.length) return [];
      const list = shown();
      const style = getComputedStyle(grid);
      const columns = style.gridTemplateColumns.split(" ").length;
      const box = grid.getBoundingClientRect();
      const rects = cards.map((c) => c.getBoundingClientRect());
      const down = rects[0].height + parseFloat(style.rowGap);
      const across = rects[0].width + parseFloat(style.columnGap);
      return cards
        .filter((c, k) => {
          const i = list.indexOf(c.design);
          const top = box.top + Math.floor(i / columns) * down;
          const left = box.left + (i % columns) * across;
          return i < 0 || Math.abs(rects[k].top - top) > 1 || Math.abs(rects[k].left - left) > 1;
        })
        .map((c) => c.design.name);
    };`);
}

// Waits for `n` frames of the page.
export async function frames(driver, n) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    let left = arguments[0];
    const frame = () => (--left > 0 ? requestAnimationFrame(frame) : done());
    requestAnimationFrame(frame);`, n);
}

// The frames for which the page holds the scroll position it set when the grid's width changed,
// against the web view putting the old one back (ui/grid.js), and one more.
const heldFrames = 3;

// Scrolls the grid's main area to `top` (clamped by the web view) and waits for two frames. A
// position the page still holds after a change of width (a click that opened the details pane)
// would be set again over this one: the scroll waits for that to end first.
export async function scrollGridTo(driver, top) {
  await frames(driver, heldFrames);
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    document.querySelector("main").scrollTop = arguments[0];
    requestAnimationFrame(() => requestAnimationFrame(() => done()));`, top);
}

// Waits until the page has drawn the grid for a new window size and let go of the scroll
// position it holds meanwhile.
export async function settledAfterResize(driver) {
  await frames(driver, heldFrames + 1);
}

// The grid holds only the rows near its visible part. Scrolling it from the top to the foot
// half a screen at a time, two frames per step, answers every card in grid order as
// { name, className, design } (its name line, its classes and its item), and the steps at which some visible part of the
// grid held no card (`blank`); the grid is back at its top afterwards.
export async function scrollGrid(driver) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const main = document.querySelector("main");
    const grid = document.getElementById("grid");
    const seen = new Set();
    const cards = [];
    const blank = [];
    const frames = (then) => requestAnimationFrame(() => requestAnimationFrame(then));
    const step = () => {
      for (const c of grid.children) {
        if (seen.has(c)) continue;
        seen.add(c);
        cards.push({ name: c.querySelector(".name").textContent, className: c.className, design: c.design });
      }
      if ((${gridBlank})()) blank.push(main.scrollTop);
      if (main.scrollTop + main.clientHeight >= main.scrollHeight - 1) {
        main.scrollTop = 0;
        frames(() => done({ cards, blank }));
        return;
      }
      main.scrollTop += Math.max(1, Math.floor(main.clientHeight / 2));
      frames(step);
    };
    main.scrollTop = 0;
    frames(step);`);
}

// Scrolls the grid until the card whose item has that name is in it, brings it into view and
// answers it.
export async function scrollToCard(driver, name) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const main = document.querySelector("main");
    const frames = (then) => requestAnimationFrame(() => requestAnimationFrame(then));
    const find = () => [...document.querySelectorAll("#grid .card")].find((c) => c.design.name === arguments[0]);
    const step = () => {
      const card = find();
      if (card) {
        card.scrollIntoView({ block: "center" });
        frames(() => done(find() || null));
      } else if (main.scrollTop + main.clientHeight >= main.scrollHeight - 1) {
        done(null);
      } else {
        main.scrollTop += Math.max(1, Math.floor(main.clientHeight / 2));
        frames(step);
      }
    };
    main.scrollTop = 0;
    frames(step);`, name);
}

// Saves a screenshot into the test output folder under `name`.png and answers its path.
export async function screenshot(driver, name) {
  fs.mkdirSync(outputDir, { recursive: true });
  // The web view's picture is its last painted frame: let the page paint what it holds now.
  await frames(driver, 2);
  const file = path.join(outputDir, `${name}.png`);
  fs.writeFileSync(file, Buffer.from(await driver.takeScreenshot(), 'base64'));
  return file;
}

// An X display of the test's own, whose screen can be read from outside as the user sees it,
// windows and all (WebDriver's screenshots show the page alone). Answers { display, screen(),
// stop() }; `screen()` reads the screen now, as `pngPixels` answers.
export async function ownDisplay(width = 1400, height = 900) {
  const dir = scratchDir('skein-screen-');
  const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-fbdir', dir, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const number = await new Promise((resolve, reject) => {
    let text = '';
    server.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    server.once('exit', () => reject(new Error('Xvfb ended before it told its display')));
  });
  return {
    display: `:${number}`,
    screen: () => xwdPixels(fs.readFileSync(path.join(dir, 'Xvfb_screen0'))),
    stop: async () => {
      server.kill();
      await new Promise((resolve) => (server.exitCode !== null ? resolve() : server.once('exit', resolve)));
    },
  };
}

// The pixels of the X window dump Xvfb keeps of its screen (24-bit colour in 32-bit pixels).
function xwdPixels(bytes) {
  const field = (i) => bytes.readUInt32BE(i * 4);
  const [headerSize, width, height, byteOrder, bitsPerPixel, bytesPerLine, colors] = [0, 4, 5, 7, 11, 12, 19].map(field);
  if (bitsPerPixel !== 32) throw new Error(`a screen of ${bitsPerPixel} bits a pixel`);
  const start = headerSize + colors * 12;
  const read = (at) => (byteOrder === 0 ? bytes.readUInt32LE(at) : bytes.readUInt32BE(at));
  return {
    width,
    height,
    at: (x, y) => {
      const v = read(start + y * bytesPerLine + x * 4);
      return [(v >> 16) & 255, (v >> 8) & 255, v & 255];
    },
  };
}

// Writes the part { x, y, width, height } of `pixels` (as `pngPixels` answers) into the test output
// folder as `name`.png, and answers its path.
export function savePicture(name, pixels, part) {
  const { x, y, width, height } = part;
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let row = 0; row < height; row++)
    for (let col = 0; col < width; col++) Buffer.from(pixels.at(x + col, y + row)).copy(raw, row * (width * 3 + 1) + 1 + col * 3);
  const chunk = (type, body) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(body.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(Buffer.concat([Buffer.from(type, 'latin1'), body])));
    return Buffer.concat([length, Buffer.from(type, 'latin1'), body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  fs.mkdirSync(outputDir, { recursive: true });
  const file = path.join(outputDir, `${name}.png`);
  fs.writeFileSync(
    file,
    Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]),
  );
  return file;
}

// The pixels of a PNG file of 8-bit RGB or RGBA as WebDriver's screenshots are: `at(x, y)` gives
// [r, g, b] of the pixel in column x, row y.
export function pngPixels(bytes) {
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || (body[9] !== 2 && body[9] !== 6) || body[12] !== 0) throw new Error('not an 8-bit RGB(A) PNG');
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = y * stride;
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? pixels[row + i - channels] : 0;
      const b = y > 0 ? pixels[row - stride + i] : 0;
      const c = y > 0 && i >= channels ? pixels[row - stride + i - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = a;
      else if (filter === 2) predicted = b;
      else if (filter === 3) predicted = (a + b) >> 1;
      else if (filter === 4) {
        const pa = Math.abs(b - c);
        const pb = Math.abs(a - c);
        const pc = Math.abs(a + b - 2 * c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[row + i] = (line[i] + predicted) & 255;
    }
  }
  return {
    width,
    height,
    at: (x, y) => [...pixels.subarray(y * stride + x * channels, y * stride + x * channels + 3)],
  };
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

// A GET to the hand-off server as the web app makes it, from the origin it was opened at, for the
// address the program opened: `what` "batch" asks for the batch's list, "file" with `n` for its
// n-th file. Answers { status, bytes }.
export function askHandoff(address, what, n) {
  const url = new URL(address);
  const [port, code] = url.searchParams.get('open').split('-');
  const target = what === 'batch' ? `/batch/${code}` : `/file/${code}/${n}`;
  return new Promise((resolve, reject) => {
    const request = http.get({ host: '127.0.0.1', port, path: target, headers: { Origin: url.origin } }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, bytes: Buffer.concat(chunks) }));
    });
    request.on('error', reject);
  });
}

// The names of the files in the batch that the program opened the web app for.
export async function handedOver(address) {
  const { status, bytes } = await askHandoff(address, 'batch');
  return status === 200 ? JSON.parse(bytes.toString('utf8')).files.map((f) => f.name) : `${status} ${bytes}`;
}

// ---- The page: helpers shared by the page's scenarios ----

// One view item as the state command answers it (the 35 keys), with the given fields.
export function viewItem(fields) {
  return {
    id: fields.path + (fields.inner ? `::${fields.inner}` : ''),
    path: '/d/x.pes',
    inner: null,
    zipped: false,
    zip_name: '',
    formats: [],
    letters: [],
    styles: [],
    docs: [],
    kind: 'design',
    program: '',
    working: false,
    opens: true,
    group: fields.id || fields.path + (fields.inner ? `::${fields.inner}` : ''),
    primary: true,
    pack: 0,
    fingerprint: '',
    also_at: [],
    name: (fields.inner || fields.path || 'x.pes').split('/').pop(),
    folder: (fields.path || '/d/x.pes').split('/').slice(0, -1).join('/'),
    format: 'PES',
    bytes: 2048,
    thumb: null,
    width_mm: 50,
    height_mm: 40,
    colors: [],
    threads: [],
    stitches: 1000,
    color_stops: 1,
    trims: 0,
    stand_in: false,
    stand_ins: [],
    shapes: 0,
    gradients: false,
    text: false,
    ...fields,
  };
}

// Has the page draw `view` (a StateView) as it draws an answer of `state`.
export async function showView(driver, view) {
  await onPage(
    driver,
    'ui.view = arguments[0]; render();',
    { places: [], designs: [], not_shown: 0, scanning: false, ...view },
  );
}

// Delivers an event to the page the way the shell does.
export async function sendEvent(driver, name, payload) {
  await driver.executeScript('window.__skeinEvent(arguments[0], arguments[1]);', name, payload ?? null);
}

export async function text(driver, id) {
  return driver.executeScript('return document.getElementById(arguments[0]).textContent', id);
}

export async function shown(driver, id) {
  return driver.executeScript(
    'const e = document.getElementById(arguments[0]); return !e.hidden && e.getClientRects().length > 0;',
    id,
  );
}

export async function waitForText(driver, id, expected, ms = waits.answer) {
  let last;
  await waitFor(async () => {
    last = await text(driver, id);
    return expected instanceof RegExp ? expected.test(last) : last === expected;
  }, `#${id} to read ${expected} (it reads ${JSON.stringify(last)})`, ms).catch((e) => {
    throw new Error(`${e.message}; last: ${JSON.stringify(last)}`);
  });
}

// The last message flashed, as [text, className], whether it shows still or its six seconds are
// over: a scenario that asks what was flashed doesn't race the page's hiding it.
export async function lastFlash(driver) {
  return driver.executeScript('const f = document.getElementById("flash"); return [f.textContent, f.className];');
}

// Flashes `text` as the page does, but held until the next flash or until the scenario hides
// it: a scenario that looks at the flash itself (its pixels, its lines, that it still shows)
// for longer than its six seconds sets the time it doesn't test.
export async function holdFlash(driver, text, bad = false) {
  const timers = await onPage(
    driver,
    `const later = window.setTimeout;
     let timers = 0;
     window.setTimeout = () => { timers += 1; return 0; };
     try { flash(arguments[0], arguments[1]); } finally { window.setTimeout = later; }
     return timers;`,
    text,
    bad,
  );
  if (timers !== 1) throw new Error(`the flash set ${timers} timers, not the one that hides it: it can't be held`);
}

// The element with that id, for clicks and keys.
export async function byId(driver, id) {
  const { By } = await import('selenium-webdriver');
  return driver.findElement(By.id(id));
}

// The card of the item with that id.
export async function cardOf(driver, itemId) {
  return driver.executeScript(
    'return [...document.querySelectorAll("#grid .card")].find((c) => c.design.id === arguments[0]);',
    itemId,
  );
}

// Lines written by the fake desktop into `file` (opened or shown), none when it's not there.
export function lines(file) {
  return fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
}

// A right-click as the page receives it. (The driver's own context click ends with a release
// of the main button, which the page would take for a click as well.)
export async function rightClick(driver, element, at) {
  await driver.executeScript(
    `const r = arguments[0].getBoundingClientRect();
     const [x, y] = arguments[1] || [r.left + r.width / 2, r.top + r.height / 2];
     arguments[0].dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: x, clientY: y }));`,
    element,
    at ?? null,
  );
}
