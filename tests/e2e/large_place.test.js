// A look through more files than the activity log holds: each file gives the log an event only
// developers see, and they must not push out what the user was told before it.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, describe, test } from 'node:test';

import * as p from './program.js';
import { dstPlace } from './records.js';

describe('a place of 12,000 designs', () => {
  let session;
  after(async () => {
    await session?.stop();
  });

  test('after the look the Activity panel still tells the start and an error from before it', async () => {
    const place = dstPlace(p.scratchDir('skein-large-'), 12000);
    // A folder where the list of places goes makes its save fail, as a broken disk would.
    const dataHome = p.scratchDir('skein-data-');
    const placesJson = path.join(dataHome, p.identifier, 'places.json');
    fs.mkdirSync(placesJson, { recursive: true });
    session = await p.startProgram({ dataHome, desktop: { folder: place } });
    await p.waitForScanDone(session);
    const { driver } = session;

    await (await p.byId(driver, 'add')).click();
    const refused = "Couldn't save the list of places: Is a directory (os error 21)";
    await p.waitForText(driver, 'flash', refused);
    fs.rmdirSync(placesJson);
    await (await p.byId(driver, 'add')).click();
    const told = await p.waitFor(
      async () => {
        const users = (await p.invoke(driver, 'activity')).value.map((e) => e.user);
        return users.includes('12000 designs ready') ? users : null;
      },
      'the look through the place to end',
      p.waits.look,
    );
    assert.ok(told.includes('0 designs from the last look'), told.join('\n'));
    assert.ok(told.includes(refused), told.join('\n'));
    await (await p.byId(driver, 'toggle-activity')).click();
    await p.waitFor(async () => (await p.text(driver, 'events')).includes('12000 designs ready'), 'the Activity panel to show the look');
    const shown = await p.text(driver, 'events');
    for (const line of ['0 designs from the last look', refused]) assert.ok(shown.includes(line), shown);
    await p.screenshot(driver, 'large-place-activity');
  });
});
