// A design swapped for something else after the look: open_in_corvane refuses it as a file
// that is gone, and nothing reaches the web app; the design as the look found it is handed over.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import * as p from './program.js';

describe('a design swapped after the look', () => {
  let session;
  let place;
  let log;
  let rose;
  let kept;

  before(async () => {
    place = p.placeOf([p.someDesigns[0]]);
    rose = path.join(place, 'rose.pes');
    fs.renameSync(path.join(place, path.basename(p.someDesigns[0])), rose);
    kept = fs.readFileSync(rose);
    log = p.scratchDir('skein-log-');
    session = await p.startProgram({ places: [place], desktop: { opened: path.join(log, 'opened.txt') } });
    await p.waitForScanDone(session);
  });
  after(async () => {
    await session?.stop();
  });

  test('a link to a private file, or a file of another size, is refused and nothing is opened', async () => {
    const elsewhere = path.join(p.scratchDir('skein-private-'), 'secret');
    fs.writeFileSync(elsewhere, kept, { mode: 0o600 });
    const swaps = {
      'a link to a private file': () => {
        fs.rmSync(rose);
        fs.symlinkSync(elsewhere, rose);
      },
      'a file of another size': () => {
        fs.rmSync(rose);
        fs.writeFileSync(rose, Buffer.concat([kept, Buffer.from('more')]));
      },
    };
    for (const [what, swap] of Object.entries(swaps)) {
      swap();
      const answer = await p.invoke(session.driver, 'open_in_corvane', { paths: [rose], add: false });
      assert.deepEqual(answer, { error: "Couldn't read rose.pes: No such file or directory (os error 2)" }, what);
      assert.deepEqual(p.lines(path.join(log, 'opened.txt')), [], what);
    }
    const activity = (await p.invoke(session.driver, 'activity')).value.map((e) => e.user);
    assert.equal(activity.filter((text) => text === "Couldn't read rose.pes").length, 2);
  });

  test('the design as the look found it is handed over', async () => {
    fs.rmSync(rose);
    fs.writeFileSync(rose, kept);
    const answer = await p.invoke(session.driver, 'open_in_corvane', { paths: [rose], add: false });
    assert.equal(answer.error, undefined, answer.error);
    const fetched = await p.askHandoff(p.lines(path.join(log, 'opened.txt'))[0], 'file', 0);
    assert.equal(fetched.status, 200);
    assert.deepEqual(fetched.bytes, kept);
  });
});
