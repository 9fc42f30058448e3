// Designs whose file names aren't valid UTF-8 (an old USB stick's Latin-1 names): the page sees
// them by their text, U+FFFD in place of each bad byte, and every command that takes such a
// path works on the real file.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import * as p from './program.js';

// "café" as Latin-1: the byte 0xE9 alone is no UTF-8.
const cafe = Buffer.from([0x63, 0x61, 0x66, 0xe9]);
const nameOf = (rest) => Buffer.concat([cafe, Buffer.from(rest)]);
const textOf = (rest) => `caf\uFFFD${rest}`;

describe('designs whose names are not UTF-8', () => {
  let session;
  let place;
  let log;
  let design;
  let zip;

  before(async () => {
    place = p.scratchDir('skein-names-');
    design = Buffer.concat([Buffer.from(`${place}/`), nameOf('.jef')]);
    fs.copyFileSync(path.join(p.corpus, p.someDesigns[2]), design);
    const staging = p.placeOf([p.someDesigns[0]]);
    fs.writeFileSync(path.join(staging, 'readme.txt'), 'Sew slowly.\n');
    const made = path.join(p.scratchDir('skein-zip-'), 'set.zip');
    execFileSync('7zz', ['a', '-tzip', '-bd', '-bso0', made, path.join(staging, '*')]);
    zip = Buffer.concat([Buffer.from(`${place}/`), nameOf(' set.zip')]);
    fs.copyFileSync(made, zip);
    log = p.scratchDir('skein-log-');
    session = await p.startProgram({
      places: [place],
      desktop: {
        save_path: path.join(log, 'saved.png'),
        opened: path.join(log, 'opened.txt'),
        shown: path.join(log, 'shown.txt'),
      },
    });
    await p.waitForScanDone(session);
  });
  after(async () => {
    await session?.stop();
  });

  test('the view names them by their text', async () => {
    const { value } = await p.invoke(session.driver, 'state');
    const paths = value.designs.map((d) => d.path).sort();
    assert.deepEqual([...new Set(paths)], [`${place}/${textOf(' set.zip')}`, `${place}/${textOf('.jef')}`]);
  });

  test('picture and save_picture draw the real file', async () => {
    const asked = `${place}/${textOf('.jef')}`;
    const drawn = await p.invoke(session.driver, 'picture', { path: asked, inner: null, size: 64 });
    assert.ok(drawn.value && drawn.value.bytes > 0, JSON.stringify(drawn));
    const saved = await p.invoke(session.driver, 'save_picture', { path: asked, inner: null });
    assert.deepEqual(saved, { value: path.join(log, 'saved.png') });
    const png = fs.readFileSync(path.join(log, 'saved.png'));
    assert.deepEqual([...png.subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47]);
  });

  test('show_in_folder shows the real file', async () => {
    const answer = await p.invoke(session.driver, 'show_in_folder', { path: `${place}/${textOf('.jef')}` });
    assert.deepEqual(answer, { value: null });
    const shown = fs.readFileSync(path.join(log, 'shown.txt'));
    assert.deepEqual(shown, Buffer.concat([design, Buffer.from('\n')]));
  });

  test('open_in_corvane hands the real file over', async () => {
    const before = p.lines(path.join(log, 'opened.txt')).length;
    const answer = await p.invoke(session.driver, 'open_in_corvane', {
      paths: [`${place}/${textOf('.jef')}`],
      add: false,
    });
    assert.equal(answer.error, undefined, answer.error);
    const address = p.lines(path.join(log, 'opened.txt'))[before];
    const fetched = await p.fetchHandedOver(address, 0);
    assert.equal(fetched.status, 200);
    assert.deepEqual(fetched.bytes, fs.readFileSync(design));
  });

  test('open_doc and unzip_here work on the real zip', async () => {
    const asked = `${place}/${textOf(' set.zip')}`;
    const before = p.lines(path.join(log, 'opened.txt')).length;
    assert.deepEqual(await p.invoke(session.driver, 'open_doc', { path: asked, entry: 'readme.txt' }), {
      value: null,
    });
    const opened = p.lines(path.join(log, 'opened.txt'));
    assert.equal(opened.length, before + 1);
    assert.match(opened[before], /^file:\/\/.*\/readme\.txt$/);

    const unzipped = await p.invoke(session.driver, 'unzip_here', { path: asked });
    assert.equal(unzipped.error, undefined, unzipped.error);
    assert.ok(fs.existsSync(path.join(unzipped.value, 'readme.txt')), unzipped.value);
  });
});
