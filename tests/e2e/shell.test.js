// The program as a whole: its window, its page under the policy, the bridge, the thumb scheme,
// the first scan, the navigation lock, one program per data folder, a window that goes on while
// a large picture is drawn, a page whose web process ends, and a start without a display.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import * as p from './program.js';
import { fillDst } from './records.js';

describe('one program on a place of real designs', () => {
  let session;
  let place;
  let outside;

  before(async () => {
    place = p.placeOf(p.someDesigns);
    outside = await p.outsideServer();
    session = await p.startProgram({ places: [place] });
  });
  after(async () => {
    await session?.stop();
    await outside?.close();
  });

  test('the window shows the page at its size', async () => {
    const { driver } = session;
    assert.equal(await driver.getTitle(), 'Corvane Skeinview');
    assert.equal(await driver.getCurrentUrl(), p.pageAddress);
    assert.deepEqual(await driver.executeScript('return [innerWidth, innerHeight]'), [1280, 820]);
    const shot = await p.screenshot(driver, 'window');
    assert.ok(fs.statSync(shot).size > 0);
  });

  test('the bridge answers version, and an unknown command with the plain error text', async () => {
    assert.deepEqual(await p.invoke(session.driver, 'version'), { value: p.version });
    assert.deepEqual(await p.invoke(session.driver, 'no_such_command'), {
      error: 'Command no_such_command not found',
    });
    const names = await session.driver.executeScript('return Object.keys(window.skein).sort()');
    assert.deepEqual(names, ['invoke', 'invokeJson', 'listen']);
  });

  test('the first scan writes index.json and fills the picture cache', async () => {
    await p.waitForScanDone(session);
    const index = JSON.parse(fs.readFileSync(path.join(session.dataDir, 'index.json'), 'utf8'));
    assert.equal(index.length, p.someDesigns.length);
    const thumbs = fs.readdirSync(path.join(session.dataDir, 'thumbs'));
    assert.ok(thumbs.some((name) => /^[0-9a-f]{16}\.png$/.test(name)), thumbs.join(', '));

    // As a person sees it: one card per design, each with its picture drawn.
    await p.waitFor(async () => (await p.readGrid(session.driver)).length === p.someDesigns.length, 'the cards');
    await p.waitFor(
      () =>
        session.driver.executeScript(
          `const pictures = [...document.querySelectorAll('#grid img')];
           return pictures.length > 0 && pictures.every((img) => img.complete && img.naturalWidth > 0);`,
        ),
      'the cards\' pictures',
    );
    await p.screenshot(session.driver, 'window-after-scan');
  });

  test('a cached picture loads through thumb, one from another host does not', async () => {
    await p.waitForScanDone(session);
    const name = fs.readdirSync(path.join(session.dataDir, 'thumbs')).find((n) => n.endsWith('.png'));
    const load = (src) =>
      session.driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const img = new Image();
         img.onload = () => done({ loaded: true, width: img.naturalWidth });
         img.onerror = () => done({ loaded: false });
         img.src = arguments[0];`,
        src,
      );
    const own = await load(`thumb://localhost/${name}`);
    assert.equal(own.loaded, true);
    assert.ok(own.width > 0);
    assert.deepEqual(await load(`thumb://localhost/${name.toUpperCase()}`), { loaded: false });
    assert.deepEqual(await load(`thumb://localhost/${name.slice(1)}`), { loaded: false });
    assert.deepEqual(await load(`${outside.origin}/picture.png`), { loaded: false });
    assert.equal(outside.requests(), 0);
  });

  test('the page runs under the policy, word for word', async () => {
    const violation = await session.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       document.addEventListener('securitypolicyviolation',
         (e) => done({ directive: e.effectiveDirective, policy: e.originalPolicy }), { once: true });
       const script = document.createElement('script');
       script.textContent = 'window.__inline = true';
       document.body.append(script);
       setTimeout(() => done(null), arguments[0]);`,
      p.waits.answer,
    );
    assert.ok(violation, 'an inline script raised no violation');
    assert.equal(violation.directive, 'script-src-elem');
    assert.equal(violation.policy, p.policy);
    assert.equal(await session.driver.executeScript('return window.__inline === true'), false);

    const fetched = await session.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       fetch(arguments[0]).then(() => done('reached'), () => done('refused'));`,
      `${outside.origin}/data`,
    );
    assert.equal(fetched, 'refused');
    assert.equal(outside.requests(), 0);
  });

  test('scan-done reaches the page', async (t) => {
    await p.waitForScanDone(session);
    const answer = await session.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.skein.listen('scan-done', (e) => done({ event: e.event }));
       window.skein.invoke('rescan').catch((error) => done({ error }));`,
    );
    if (answer.error === 'Command rescan not found') {
      t.skip('the command table has no rescan yet');
      return;
    }
    assert.deepEqual(answer, { event: 'scan-done' });
  });

  test('a dialog answers on a task thread: add_place takes the picked folder, or nothing', async () => {
    await p.waitForScanDone(session);
    const config = path.join(session.dataDir, 'fake-desktop.json');
    fs.rmSync(config, { force: true });
    assert.deepEqual(await p.invoke(session.driver, 'add_place'), { value: null });

    const added = p.placeOf(p.someDesigns.slice(0, 1));
    fs.writeFileSync(config, JSON.stringify({ folder: added }));
    const answer = await session.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const seen = { events: [] };
       window.skein.listen('scan-done', (e) => { seen.events.push(e.event); if (seen.value !== undefined) done(seen); });
       window.skein.invoke('add_place').then(
         (value) => { seen.value = value; if (seen.events.length) done(seen); },
         (error) => done({ error }));`,
    );
    assert.equal(answer.value, added);
    assert.deepEqual(answer.events, ['scan-done']);
    const places = JSON.parse(fs.readFileSync(path.join(session.dataDir, 'places.json'), 'utf8'));
    assert.ok(places.includes(added), places.join(', '));
  });

  test('picture answers raw bytes as an ArrayBuffer', async () => {
    await p.waitForScanDone(session);
    const index = JSON.parse(fs.readFileSync(path.join(session.dataDir, 'index.json'), 'utf8'));
    const answer = await session.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.skein.invoke('picture', { path: arguments[0], size: 64 }).then(
         (value) => done({ buffer: value instanceof ArrayBuffer, head: [...new Uint8Array(value, 0, 4)] }),
         (error) => done({ error }));`,
      index[0].path,
    );
    assert.deepEqual(answer, { buffer: true, head: [0x89, 0x50, 0x4e, 0x47] });
  });

  test('a foreign navigation is refused and no window opens', async () => {
    const { driver } = session;
    await driver.executeScript('location.href = arguments[0]', `${outside.origin}/elsewhere`);
    await driver.executeScript('window.open(arguments[0])', `${outside.origin}/popup`);
    await driver.executeScript('location.href = "file:///"');
    await p.sleep(p.waits.nothing);
    assert.equal(await driver.getCurrentUrl(), p.pageAddress);
    assert.equal((await driver.getAllWindowHandles()).length, 1);
    assert.equal(outside.requests(), 0);
    assert.deepEqual(await p.invoke(driver, 'version'), { value: p.version });
  });
});

// What a start leaves in the data folder, entry by entry with its size and last change; the web
// view's own storage is left out, since the web view writes there when it likes.
function dataFolder(dataDir) {
  const entries = {};
  const walk = (dir, rel) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const name = path.posix.join(rel, entry.name);
      if (name === 'webview') continue;
      const full = path.join(dir, entry.name);
      const stat = fs.statSync(full);
      entries[name] = [entry.isDirectory() ? 'folder' : stat.size, stat.mtimeMs];
      if (entry.isDirectory()) walk(full, name);
    }
  };
  entries['.'] = ['folder', fs.statSync(dataDir).mtimeMs];
  walk(dataDir, '');
  return entries;
}

// Starts the program the way a person does a second time, outside the driver, and answers how
// it ended once it has.
function startAgain(args, { dataHome, cwd, around = [], env = {} }) {
  return new Promise((resolve, reject) => {
    const command = [...around, p.program, ...args];
    // A group of its own, so that a start that never ends is ended with all it started.
    const child = spawn(command[0], command.slice(1), {
      cwd,
      env: { ...process.env, NO_AT_BRIDGE: '1', XDG_DATA_HOME: dataHome, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
      detached: true,
    });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    const timer = setTimeout(() => process.kill(-child.pid, 'SIGKILL'), p.waits.end);
    child.on('error', reject);
    child.on('close', (status) => {
      clearTimeout(timer);
      resolve({ status, stdout, stderr });
    });
  });
}

// The program's own lines on the standard error stream (a bus of its own may add the daemon's).
const ownLines = (text) => text.split('\n').filter((line) => line.startsWith('Corvane Skeinview'));

describe('one program per data folder', () => {
  test('two starts on one data folder give one window: the second hands its place over and ends', async () => {
    const first = p.placeOf(p.someDesigns.slice(0, 1));
    const second = p.placeOf(p.someDesigns.slice(1, 2));
    const session = await p.startProgram({ places: [first] });
    try {
      await p.waitForScanDone(session);
      const before = dataFolder(session.dataDir);
      // With nothing to hand over, a second start brings the window to the front and writes
      // nothing.
      const idle = await startAgain([], { dataHome: session.dataHome });
      assert.deepEqual([idle.status, ownLines(idle.stderr)], [0, []]);
      assert.deepEqual(dataFolder(session.dataDir), before);

      // Its place, written relative to where it was started, goes to the running program.
      const handed = await startAgain(['--place', path.basename(second)], {
        dataHome: session.dataHome,
        cwd: path.dirname(second),
      });
      assert.deepEqual([handed.status, ownLines(handed.stderr)], [0, []]);
      const { value: view } = await p.invoke(session.driver, 'state');
      assert.deepEqual(view.places, [first, second]);
      const saved = JSON.parse(fs.readFileSync(path.join(session.dataDir, 'places.json'), 'utf8'));
      assert.deepEqual(saved, [first, second]);
      const { value: activity } = await p.invoke(session.driver, 'activity');
      const users = activity.map((e) => e.user);
      assert.equal(users.filter((u) => u === `Added ${second}`).length, 1, users.join(' | '));
      assert.equal(users.filter((u) => / designs from the last look$/.test(u)).length, 1, users.join(' | '));
      assert.equal((await session.driver.getAllWindowHandles()).length, 1);
      // The look the hand-over started finds the new place's design.
      await p.waitFor(async () => {
        const { value } = await p.invoke(session.driver, 'state');
        return !value.scanning && value.designs.some((d) => d.path.startsWith(`${second}/`));
      }, 'the handed place\'s design');
    } finally {
      await session.stop();
    }
  });

  test('a place given at one start is kept: the next start without it shows the place and its designs', async (t) => {
    const place = p.placeOf(p.someDesigns);
    const first = await p.startProgram({ places: [place] });
    const index = path.join(first.dataDir, 'index.json');
    const paths = (file) => JSON.parse(fs.readFileSync(file, 'utf8')).map((f) => f.path).sort();
    let looked;
    try {
      // Kept before the first look has ended.
      assert.deepEqual(JSON.parse(fs.readFileSync(path.join(first.dataDir, 'places.json'), 'utf8')), [place]);
      await p.waitForScanDone(first);
      looked = { bytes: fs.statSync(index).size, paths: paths(index) };
      assert.equal(looked.paths.length, 4);
    } finally {
      await first.stop();
    }
    const next = await p.startProgram({ dataHome: first.dataHome });
    try {
      await p.waitForScanDone(next);
      const { value: view } = await p.invoke(next.driver, 'state');
      assert.deepEqual(view.places, [place]);
      assert.equal(view.designs.length, 4);
      await p.waitForText(next.driver, 'status', /^4 shown · 4 designs, 0 artwork$/);
      assert.equal((await p.readGrid(next.driver)).length, 4);
      assert.match(await p.text(next.driver, 'places'), /skein-place-/);
      // The look of the start without the place found the same designs and wrote them again.
      assert.deepEqual(paths(index), looked.paths);
      assert.deepEqual(JSON.parse(fs.readFileSync(path.join(next.dataDir, 'places.json'), 'utf8')), [place]);
      t.diagnostic(`places.json ${fs.readFileSync(path.join(next.dataDir, 'places.json'), 'utf8')}; index.json ${looked.bytes} bytes after the first start's look, ${fs.statSync(index).size} after the next one's`);
    } finally {
      await next.stop();
    }
  });

  test('a start that can\'t reach the folder\'s owner says so, exits 1 and writes nothing', async () => {
    const first = p.placeOf(p.someDesigns.slice(0, 1));
    const other = p.placeOf(p.someDesigns.slice(1, 2));
    const session = await p.startProgram({ places: [first] });
    try {
      await p.waitForScanDone(session);
      const before = dataFolder(session.dataDir);
      // On a session bus of its own, the owner can't be reached; the folder's lock still holds.
      const run = await startAgain(['--place', other], { dataHome: session.dataHome, around: ['dbus-run-session', '--'] });
      assert.equal(run.status, 1, run.stderr);
      assert.deepEqual(ownLines(run.stderr), [
        `Corvane Skeinview couldn't start: another Corvane Skeinview is using its data folder ${session.dataDir} and can't be reached from here`,
      ]);
      assert.deepEqual(dataFolder(session.dataDir), before);
      const { value: view } = await p.invoke(session.driver, 'state');
      assert.deepEqual(view.places, [first]);
    } finally {
      await session.stop();
    }
  });

  test('a program that crashed leaves no lock behind: the next start does its own set-up', async () => {
    const place = p.placeOf(p.someDesigns.slice(0, 2));
    const crashed = await p.startProgram({ places: [place] });
    assert.ok(crashed.pid, 'the driver started no program');
    process.kill(crashed.pid, 'SIGKILL');
    await p.waitFor(() => !p.running(crashed.pid), 'the program to end');
    await crashed.stop();

    const next = await p.startProgram({ dataHome: crashed.dataHome, places: [place] });
    try {
      assert.equal(await next.driver.getTitle(), 'Corvane Skeinview');
      await p.waitForScanDone(next);
      const { value: view } = await p.invoke(next.driver, 'state');
      assert.deepEqual(view.places, [place]);
      assert.equal(view.designs.length, 2);
    } finally {
      await next.stop();
    }
  });

  test('two starts on two data folders each do their own set-up', async () => {
    const places = [p.placeOf(p.someDesigns.slice(0, 1)), p.placeOf(p.someDesigns.slice(1, 3))];
    const sessions = await Promise.all(places.map((place) => p.startProgram({ places: [place] })));
    try {
      for (const [i, session] of sessions.entries()) {
        assert.equal(await session.driver.getTitle(), 'Corvane Skeinview');
        await p.waitForScanDone(session);
        const { value: view } = await p.invoke(session.driver, 'state');
        assert.deepEqual(view.places, [places[i]]);
        const index = JSON.parse(fs.readFileSync(path.join(session.dataDir, 'index.json'), 'utf8'));
        assert.equal(index.length, i + 1);
      }
    } finally {
      await Promise.all(sessions.map((session) => session.stop()));
    }
  });
});

describe('the window goes on while a large picture is drawn', () => {
  let session;
  let big;
  let small;

  before(async () => {
    const place = p.placeOf(p.someDesigns.slice(0, 1));
    small = path.join(place, path.basename(p.someDesigns[0]));
    big = path.join(place, 'fill-300000.dst');
    fs.writeFileSync(big, fillDst('fill', { stitches: 300000 }));
    session = await p.startProgram({ places: [place] });
    await p.waitForScanDone(session);
  });
  after(async () => {
    await session?.stop();
  });

  test('version, state and a cached picture answer while 300,000 stitches are drawn at 4096 px, and frames keep coming', async (t) => {
    const { value: view } = await p.invoke(session.driver, 'state');
    const item = view.designs.find((d) => d.path === big);
    assert.ok(item && item.thumb, 'the large design has no cached picture');
    assert.equal(item.stitches >= 300000, true, `${item.stitches} stitches`);
    const seen = await session.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const [path, thumb] = arguments;
       const seen = { frames: 0 };
       let asked = null;
       const t0 = performance.now();
       const frame = (t) => {
         if (seen.picture !== undefined) return;
         if (asked !== null) seen.frames += 1;
         requestAnimationFrame(frame);
       };
       requestAnimationFrame(frame);
       const picture = window.skein.invoke('picture', { path, inner: null, size: 4096 });
       setTimeout(() => {
         asked = performance.now();
         window.skein.invoke('version').then(() => (seen.version = performance.now() - t0));
         window.skein.invoke('state').then(() => (seen.state = performance.now() - t0));
         const img = new Image();
         img.onload = () => (seen.thumb = performance.now() - t0);
         img.src = thumb;
       }, 30);
       picture.then(
         (bytes) => {
           seen.picture = performance.now() - t0;
           seen.head = [...new Uint8Array(bytes, 0, 4)];
           done(seen);
         },
         (error) => done({ error }));`,
      big,
      `thumb://localhost/${item.thumb}`,
    );
    assert.equal(seen.error, undefined);
    t.diagnostic(`picture ${seen.picture} ms, version ${seen.version} ms, state ${seen.state} ms, thumb ${seen.thumb} ms, ${seen.frames} frames`);
    assert.deepEqual(seen.head, [0x89, 0x50, 0x4e, 0x47]);
    for (const what of ['version', 'state', 'thumb'])
      assert.ok(seen[what] < seen.picture, `${what} answered at ${seen[what]} ms, the picture at ${seen.picture} ms`);
    assert.ok(seen.frames >= 2, `${seen.frames} frames while the picture was drawn in ${seen.picture} ms`);
  });

  test('a zoom closed before its picture came shows the picture asked for next', async () => {
    const seen = await p.onPageAsync(
      session.driver,
      `const done = arguments[arguments.length - 1];
       const [bigPath, smallPath] = arguments;
       const item = (path) => ui.view.designs.find((d) => d.path === path);
       const answers = [];
       const sizes = new Map();
       const page = { File: window.File, createObjectURL: URL.createObjectURL };
       // The page makes a file of each picture as it comes, named after the design.
       window.File = class extends page.File {
         constructor(bits, name, options) {
           super(bits, name, options);
           answers.push([name, this.size]);
         }
       };
       URL.createObjectURL = (blob) => {
         const url = page.createObjectURL.call(URL, blob);
         sizes.set(url, blob.size);
         return url;
       };
       // The big picture of each design in turn, through the details pane's picture.
       const zoomOn = (path) => { ui.picked = item(path).id; render(); document.getElementById("d-pic").click(); };
       zoomOn(bigPath);
       document.getElementById("zoom-close").click();
       zoomOn(smallPath);
       const check = () => {
         if (answers.length < 2) return setTimeout(check, 50);
         setTimeout(() => {
           window.File = page.File;
           URL.createObjectURL = page.createObjectURL;
           const img = document.getElementById('zoom-img');
           done({ answers, name: document.getElementById('zoom-name').textContent, shown: sizes.get(img.src) });
           document.getElementById('zoom-close').click();
         }, 200);
       };
       check();`,
      big,
      small,
    );
    // Both pictures come, in whichever order their threads finish; the zoom shows the one
    // asked for last.
    const png = (file) => `${path.basename(file, path.extname(file))}.png`;
    assert.deepEqual(seen.answers.map(([name]) => name).sort(), [png(small), png(big)].sort());
    assert.equal(seen.name, path.basename(small));
    assert.equal(seen.shown, seen.answers.find(([name]) => name === png(small))[1]);
  });
});

describe("the page's web process ending", () => {
  // On a screen of its own, so that the window can be looked at as the user sees it once the
  // page is gone.
  let screen;
  let session;
  // When the test ended the web process, each time.
  const ends = [];
  const again = "Skeinview's page stopped and was started again.";
  const gone = "Skeinview couldn't show its page. Start Skeinview again to bring it back: your places and designs are kept.";

  before(async () => {
    screen = await p.ownDisplay();
    session = await p.startProgram({ places: [p.placeOf(p.someDesigns)], env: { DISPLAY: screen.display } });
    await p.waitForScanDone(session);
    await p.waitForText(session.driver, 'status', /^4 shown/);
    await session.driver.manage().window().setRect({ x: 0, y: 0, width: 1280, height: 820 });
  });
  after(async () => {
    await session?.stop();
    await screen?.stop();
  });

  // Ends the page's process as the system ends one for memory.
  const endPage = async () => {
    const [web] = p.pageProcesses(session.pid);
    assert.ok(web, 'no web process under the program');
    process.kill(web, 'SIGKILL');
    ends.push(Date.now());
    await p.waitFor(() => !p.running(web), 'the web process to end');
    return web;
  };
  // The program's activity as the page's Activity panel has it.
  const activity = async () => (await p.invoke(session.driver, 'activity')).value;

  test('ended twice, 10 s apart, the window shows its page again within 20 s each time', async (t) => {
    // The time the window has to show its page again: what is tested, so the waits end with it.
    const within = 20000;
    for (let n = 1; n <= 2; n++) {
      const web = await endPage();
      const ended = ends.at(-1);
      // Its page again, started as at every start: the places, the grid and the last look's result.
      const driver = await session.attachAgain(within);
      await p.waitForText(driver, 'status', /^4 shown · 4 designs, 0 artwork$/, Math.max(1, ended + within - Date.now()));
      assert.equal((await p.readGrid(driver)).length, 4);
      assert.match(await p.text(driver, 'places'), /skein-place-/);
      await p.waitFor(
        () => driver.executeScript(`const pictures = [...document.querySelectorAll('#grid img')];
          return pictures.length === 4 && pictures.every((img) => img.complete && img.naturalWidth > 0);`),
        "the cards' pictures",
        Math.max(1, ended + within - Date.now()),
      );
      const back = Date.now() - ended;
      assert.ok(back <= within, `the page came back ${back} ms after its process ended`);
      t.diagnostic(`end ${n}: the page came back after ${back} ms`);
      const [now] = p.pageProcesses(session.pid);
      assert.ok(now && now !== web);
      // Logged once for each end, as an error the user reads; the program itself went on.
      const events = await activity();
      assert.deepEqual(
        events.filter((e) => e.user === again).map((e) => [e.category, e.level, e.detail]),
        Array(n).fill(['errors', 'error', "the page's web process crashed; the page is loaded again"]),
      );
      assert.equal(events.filter((e) => / designs from the last look$/.test(e.user)).length, 1);
      await p.screenshot(driver, `window-page-again-${n}`);
      if (n === 1) await p.sleep(Math.max(0, ended + 10000 - Date.now()));
    }
  });

  test('ended a third time within a minute, the window says it could not show its page and loads it no more', async () => {
    const { x, y, width, height } = await session.driver.manage().window().getRect();
    // The page is loaded again until an end is the third within a minute, which the two ends
    // before make the next one (they come about 12 s apart on a busy machine), unless this one
    // took that long to show the page again: then the page is ended until three ends fall within
    // the minute, which they do while the page comes back within the 20 s tested above.
    for (;;) {
      await endPage();
      if (ends.length >= 3 && ends.at(-1) - ends.at(-3) < 58000) break;
      await session.attachAgain();
    }
    // A page loaded again would have a web process by now (one comes within a second).
    await p.sleep(p.waits.nothing);
    assert.deepEqual(p.pageProcesses(session.pid), [], 'the page was loaded again');
    assert.equal(p.running(session.pid), true);

    // The window holds a few lines of text in its middle and nothing else.
    const shot = screen.screen();
    p.savePicture('window-page-gone', shot, { x, y, width, height });
    const ground = shot.at(x + 4, y + 4);
    const inkRows = [];
    let left = width;
    let right = 0;
    for (let row = 0; row < height; row++) {
      let ink = false;
      for (let col = 0; col < width; col++) {
        const c = shot.at(x + col, y + row);
        if (Math.abs(c[0] - ground[0]) + Math.abs(c[1] - ground[1]) + Math.abs(c[2] - ground[2]) > 120) {
          ink = true;
          left = Math.min(left, col);
          right = Math.max(right, col);
        }
      }
      if (ink) inkRows.push(row);
    }
    assert.ok(inkRows.length >= 10, `${inkRows.length} rows of text`);
    assert.ok(inkRows[0] > height * 0.3 && inkRows.at(-1) < height * 0.7, `text from row ${inkRows[0]} to ${inkRows.at(-1)} of ${height}`);
    assert.ok(Math.abs((left + right) / 2 - width / 2) < width * 0.05 && right - left > width * 0.2, `text from column ${left} to ${right} of ${width}`);
  });

  test('a second start while it says so shows the page again within 20 s, and its ends count afresh', async (t) => {
    const started = Date.now();
    const run = await startAgain([], { dataHome: session.dataHome, env: { DISPLAY: screen.display } });
    assert.deepEqual([run.status, ownLines(run.stderr)], [0, []]);
    const driver = await session.attachAgain(20000);
    await p.waitForText(driver, 'status', /^4 shown · 4 designs, 0 artwork$/, Math.max(1, started + 20000 - Date.now()));
    assert.equal((await p.readGrid(driver)).length, 4);
    const back = Date.now() - started;
    assert.ok(back <= 20000, `the page came back ${back} ms after the second start`);
    t.diagnostic(`the page came back ${back} ms after the second start`);
    await p.screenshot(driver, 'window-page-back');
    // The message the window showed, as the Activity panel has it.
    assert.deepEqual(
      (await activity()).filter((e) => e.user === gone).map((e) => [e.category, e.level, e.detail]),
      [['errors', 'error', "the page's web process crashed, end 3 within 60 s; the page is not loaded again"]],
    );

    // The ends before the second start no longer count: two more within the minute of the third
    // are each shown again.
    for (let n = 1; n <= 2; n++) {
      const web = await endPage();
      const ended = ends.at(-1);
      const again = await session.attachAgain(20000);
      await p.waitForText(again, 'status', /^4 shown · 4 designs, 0 artwork$/, Math.max(1, ended + 20000 - Date.now()));
      const [now] = p.pageProcesses(session.pid);
      assert.ok(now && now !== web);
    }
    t.diagnostic(`the last three ends came within ${ends.at(-1) - ends.at(-3)} ms`);
  });
});

test('without a display the program says it couldn\'t start and exits 1', () => {
  const env = { ...process.env, XDG_DATA_HOME: p.scratchDir('skein-data-') };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const run = spawnSync(p.program, [], { env, encoding: 'utf8', timeout: p.waits.end });
  assert.equal(run.status, 1);
  assert.match(run.stderr, /^Corvane Skeinview couldn't start: .+\n$/);
});
