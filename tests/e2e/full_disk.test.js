// A data folder on a full disk: a place added through the page is refused with the save's
// reason, the Activity panel says it too, and after a restart the places are as the disk holds
// them. The disk is a tmpfs of 512 KiB of its own, mounted in a user and mount namespace of a
// holder process (open to any user, root or not); the program, started as every scenario
// starts it, reaches that file system through the holder's root.

import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import * as p from './program.js';

// Mounts the small disk on `mountPoint` inside a namespace of its own and keeps it there until
// `close()`. Answers { home, fill(), free(), readOnly(), writable(), close() }: `home` is the
// mount point as this process reaches it.
async function smallDisk(mountPoint) {
  // The holder mounts the disk, then remounts it as each line it reads asks ("ro" or "rw").
  const script = 'mount -t tmpfs -o size=512k tmpfs "$0" && echo mounted && while read how; do mount -o remount,$how "$0" && echo remounted; done';
  const holder = spawn('unshare', ['--user', '--map-root-user', '--mount', 'sh', '-c', script, mountPoint], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  let said = '';
  holder.stdout.on('data', (chunk) => (said += String(chunk)));
  const told = (word) =>
    new Promise((resolve, reject) => {
      const check = () => {
        const at = said.indexOf(word);
        if (at < 0) return;
        said = said.slice(at + word.length);
        holder.stdout.off('data', check);
        resolve();
      };
      holder.stdout.on('data', check);
      holder.once('exit', (code) => reject(new Error(`the small disk's holder ended (${code})`)));
      check();
    });
  await told('mounted');
  const remount = async (how) => {
    holder.stdin.write(`${how}\n`);
    await told('remounted');
  };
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
    readOnly: () => remount('ro'),
    writable: () => remount('rw'),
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
    await p.waitForScanDone(session);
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

// Every file and folder under `root`, each file with its bytes, so that two readings compare
// byte for byte.
function contents(root) {
  const out = {};
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      const rel = path.relative(root, full);
      if (entry.isDirectory()) {
        out[`${rel}/`] = '';
        walk(full);
      } else {
        out[rel] = fs.readFileSync(full).toString('base64');
      }
    }
  };
  walk(root);
  return out;
}

describe("the user's files on a full or read-only disk", () => {
  let disk;
  let session;

  before(async () => {
    disk = await smallDisk(p.scratchDir('skein-disk-'));
  });
  after(async () => {
    await session?.stop();
    disk?.close();
  });

  test('saving a picture over a file or under a new name, and unzipping, each fail and leave every file as it was', async () => {
    const place = path.join(disk.home, 'designs');
    fs.mkdirSync(place);
    const design = path.join(place, 'rose.pes');
    fs.copyFileSync(path.join(p.corpus, p.someDesigns[0]), design);
    const staging = p.scratchDir('skein-staging-');
    fs.copyFileSync(path.join(p.corpus, p.someDesigns[1]), path.join(staging, 'a.pes'));
    const zip = path.join(place, 'z.zip');
    execFileSync('7zz', ['a', '-tzip', '-bd', '-bso0', zip, path.join(staging, '*')]);
    const pictures = path.join(disk.home, 'pictures');
    fs.mkdirSync(pictures);
    const old = path.join(pictures, 'rose.png');
    fs.writeFileSync(old, 'an older picture');
    fs.linkSync(old, path.join(pictures, 'rose too.png'));
    const fresh = path.join(pictures, 'new.png');

    session = await p.startProgram({ places: [place] });
    await p.waitForScanDone(session);
    const chooses = (file) => fs.writeFileSync(path.join(session.dataDir, 'fake-desktop.json'), JSON.stringify({ save_path: file }));
    const cases = [
      ['full', () => disk.fill(), 'No space left on device (os error 28)', `${place}/z/a.pes: No space left on device (os error 28)`],
      ['read-only', () => disk.readOnly(), 'Read-only file system (os error 30)', "couldn't make the folder: Read-only file system (os error 30)"],
    ];
    for (const [state, make, why, unzipped] of cases) {
      await make();
      const before = contents(disk.home);
      for (const file of [old, fresh]) {
        chooses(file);
        assert.deepEqual(await p.invoke(session.driver, 'save_picture', { path: design, inner: null }), { error: `Couldn't save it: ${why}` }, `${state}: ${file}`);
      }
      assert.deepEqual(await p.invoke(session.driver, 'unzip_here', { path: zip }), { error: unzipped }, state);
      assert.deepEqual(contents(disk.home), before, state);
      assert.equal(fs.readFileSync(old, 'utf8'), 'an older picture');
    }
    const told = (await p.invoke(session.driver, 'activity')).value.map((e) => e.user);
    assert.deepEqual(told.filter((t) => /^(Saved|Unzipped)/.test(t)), []);
  });
});
