// A data folder on a full disk: a place added through the page is refused with the save's
// reason, the Activity panel says it too, and after a restart the places are as the disk holds
// them. The disk is a tmpfs of 512 KiB of its own, mounted in a user and mount namespace of a
// holder process (open to any user, root or not); the program, started as every scenario
// starts it, reaches that file system through the holder's root.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import * as p from './program.js';

// Mounts the small disk on `mountPoint` inside a namespace of its own and keeps it there until
// `close()`. Answers { home, fill(), free(), close() }: `home` is the mount point as this
// process reaches it.
async function smallDisk(mountPoint) {
  const holder = spawn(
    'unshare',
    ['--user', '--map-root-user', '--mount', 'sh', '-c', 'mount -t tmpfs -o size=512k tmpfs "$0" && echo mounted && exec sleep infinity', mountPoint],
    { stdio: ['ignore', 'pipe', 'inherit'] },
  );
  await new Promise((resolve, reject) => {
    holder.stdout.on('data', (chunk) => (String(chunk).includes('mounted') ? resolve() : null));
    holder.once('exit', (code) => reject(new Error(`the small disk couldn't be mounted (${code})`)));
  });
  const home = `/proc/${holder.pid}/root${mountPoint}`;
  const filler = path.join(home, 'fill');
  return {
    home,
    // Writes until the disk refuses a byte more.
    fill() {
      const block = Buffer.alloc(4096);
      const fd = fs.openSync(filler, 'a');
      try {
        for (;;) fs.writeSync(fd, block);
      } catch (e) {
        if (e.code !== 'ENOSPC') throw e;
      } finally {
        fs.closeSync(fd);
      }
      fs.writeFileSync(path.join(home, 'probe'), '');
      assert.throws(() => fs.appendFileSync(path.join(home, 'probe'), 'x'), { code: 'ENOSPC' });
    },
    free() {
      fs.rmSync(filler, { force: true });
    },
    close() {
      holder.kill();
    },
  };
}

// The places the page lists, by the titles of their rows.
async function placesListed(driver) {
  return driver.executeScript(
    `return [...document.querySelectorAll('#places li')].map((li) => li.title).filter((t) => t.startsWith('Show only the designs in '))`,
  );
}

describe('a data folder on a full disk', () => {
  let disk;
  let session;
  const roses = p.placeOf(p.someDesigns.slice(0, 1));
  const tulips = p.placeOf(p.someDesigns.slice(1, 2));

  before(async () => {
    disk = await smallDisk(p.scratchDir('skein-disk-'));
  });
  after(async () => {
    await session?.stop();
    disk?.close();
  });

  test('a place added on a full disk is refused with the reason, and is not there after a restart', async () => {
    session = await p.startProgram({ dataHome: disk.home, desktop: { folder: roses } });
    await p.waitForScanDone(session);
    disk.fill();

    await (await p.byId(session.driver, 'add')).click();
    const refused = "Couldn't save the list of places: No space left on device (os error 28)";
    await p.waitForText(session.driver, 'flash', refused);
    assert.equal(await session.driver.executeScript('return document.getElementById("flash").className'), 'flash bad');
    await (await p.byId(session.driver, 'toggle-activity')).click();
    await p.waitFor(async () => (await p.text(session.driver, 'events')).includes(refused), 'the Activity panel to tell the failed save');
    assert.deepEqual((await p.invoke(session.driver, 'state')).value.places, []);
    await p.screenshot(session.driver, 'full-disk-add-place');

    await session.stop();
    session = await p.startProgram({ dataHome: disk.home });
    assert.deepEqual((await p.invoke(session.driver, 'state')).value.places, []);
    await p.sleep(500);
    assert.deepEqual(await placesListed(session.driver), []);
    await session.stop();
    session = undefined;
  });

  test('with room again, an added place is saved and is there after a restart', async () => {
    disk.free();
    session = await p.startProgram({ dataHome: disk.home, desktop: { folder: tulips } });
    await p.waitForScanDone(session);
    assert.deepEqual(await p.invoke(session.driver, 'add_place'), { value: tulips });
    await session.stop();
    session = await p.startProgram({ dataHome: disk.home });
    assert.deepEqual((await p.invoke(session.driver, 'state')).value.places, [tulips]);
    const listed = await p.waitFor(async () => {
      const titles = await placesListed(session.driver);
      return titles.length ? titles : null;
    }, 'the page to list the place');
    assert.deepEqual(listed, [`Show only the designs in ${tulips}`]);
  });
});
