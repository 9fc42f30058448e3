// A place removed while the program looks through it: the look goes no further there, and its
// last word counts what the view then holds.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import * as p from './program.js';
import { dstPlace } from './records.js';

const designs = 8000;

describe(`a place of ${designs} designs removed while it is looked through`, () => {
  let session;
  let place;

  before(async () => {
    place = dstPlace(p.scratchDir('skein-made-'), designs);
    // No place at the start: the look begins when the test adds it.
    session = await p.startProgram({ desktop: { folder: place } });
    await p.waitForScanDone(session);
  });
  after(async () => {
    await session?.stop();
  });

  test('the look stops there and its last word counts what is left', async (t) => {
    const { driver } = session;
    await (await p.byId(driver, 'add')).click();
    await p.waitForText(driver, 'status', /looking… \d/);
    const remove = await driver.executeScript(
      'return [...document.querySelectorAll("#places li")].find((r) => r.firstChild.textContent === arguments[0]).querySelector(".remove")',
      place,
    );
    await driver.actions({ async: true }).move({ origin: remove }).press().release().perform();
    await p.waitFor(
      () => driver.executeScript('return ![...document.querySelectorAll("#places li")].some((r) => r.firstChild.textContent === arguments[0])', place),
      'the place to leave the list',
    );
    await p.waitForScanDone(session);

    const { value: view } = await p.invoke(driver, 'state');
    assert.deepEqual(view.places, []);
    assert.equal(view.designs.length, 0);
    const ready = (await p.invoke(driver, 'activity', { developer: false })).value.map((e) => e.user).filter((u) => u.endsWith(' designs ready'));
    assert.equal(ready.at(-1), '0 designs ready');
    // The pictures drawn are those of the files looked at before the removal: far from all.
    const pictures = fs.readdirSync(path.join(session.dataDir, 'thumbs')).length;
    t.diagnostic(`${pictures} pictures drawn of ${designs} designs`);
    assert.ok(pictures < designs / 2, `${pictures} pictures drawn of ${designs} designs`);
    await p.waitForText(driver, 'status', /^0 shown(?!.*looking)/);
  });
});
