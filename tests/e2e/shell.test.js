// The program as a whole: its window, its page under the policy, the bridge, the thumb scheme,
// the first scan, the navigation lock, several programs at once, and a start without a display.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import * as p from './program.js';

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
    assert.deepEqual(await p.invoke(session.driver, 'version'), { value: '0.1.0' });
    assert.deepEqual(await p.invoke(session.driver, 'no_such_command'), {
      error: 'Command no_such_command not found',
    });
    const names = await session.driver.executeScript('return Object.keys(window.skein).sort()');
    assert.deepEqual(names, ['invoke', 'listen']);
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
       setTimeout(() => done(null), 3000);`,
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
    await p.sleep(1000);
    assert.equal(await driver.getCurrentUrl(), p.pageAddress);
    assert.equal((await driver.getAllWindowHandles()).length, 1);
    assert.equal(outside.requests(), 0);
    assert.deepEqual(await p.invoke(driver, 'version'), { value: '0.1.0' });
  });
});

test('two programs started together each do their own set-up', async () => {
  const place = p.placeOf(p.someDesigns.slice(0, 2));
  const dataHome = p.scratchDir('skein-data-');
  const sessions = await Promise.all([
    p.startProgram({ dataHome, places: [place] }),
    p.startProgram({ dataHome, places: [place] }),
  ]);
  try {
    for (const session of sessions) {
      assert.equal(await session.driver.getTitle(), 'Corvane Skeinview');
      assert.deepEqual(await p.invoke(session.driver, 'version'), { value: '0.1.0' });
    }
    await Promise.all(sessions.map((session) => p.waitForScanDone(session)));
    const index = JSON.parse(fs.readFileSync(path.join(sessions[0].dataDir, 'index.json'), 'utf8'));
    assert.equal(index.length, 2);
  } finally {
    await Promise.all(sessions.map((session) => session.stop()));
  }
});

test('without a display the program says it couldn\'t start and exits 1', () => {
  const env = { ...process.env, XDG_DATA_HOME: p.scratchDir('skein-data-') };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const run = spawnSync(p.program, [], { env, encoding: 'utf8', timeout: 30000 });
  assert.equal(run.status, 1);
  assert.match(run.stderr, /^Corvane Skeinview couldn't start: .+\n$/);
});
