// The about box: the keys while it is open.

import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Key } from 'selenium-webdriver';

import * as p from './program.js';

describe('the about box', () => {
  let session;
  let log;

  before(async () => {
    log = p.scratchDir('skein-log-');
    session = await p.startProgram({ desktop: { opened: path.join(log, 'opened.txt') } });
    await p.waitForScanDone(session);
  });
  after(async () => {
    await session?.stop();
  });

  const open = async (driver) => {
    await (await p.byId(driver, 'open-about')).click();
    await p.waitFor(() => p.shown(driver, 'about'), 'the about box');
  };

  test('Enter does nothing behind the open box; Escape closes it', async () => {
    const { driver } = session;
    await p.showView(driver, { designs: [p.viewItem({ path: '/d/a.pes' })] });
    await driver.executeScript('ui.picked = "/d/a.pes"; render(); flash("-");');
    await open(driver);
    // The focus on no control of its own: the About button would take Enter itself.
    await driver.executeScript('document.activeElement.blur()');
    const before = p.lines(path.join(log, 'opened.txt')).length;
    await driver.actions().keyDown(Key.ENTER).keyUp(Key.ENTER).perform();
    await p.sleep(1000);
    assert.deepEqual(await driver.executeScript('const f = document.getElementById("flash"); return [f.textContent, f.hidden]'), ['-', false]);
    assert.equal(p.lines(path.join(log, 'opened.txt')).length, before);
    assert.equal(await p.shown(driver, 'about'), true);
    await p.screenshot(driver, 'page-about-enter');
    await driver.actions().keyDown(Key.ESCAPE).keyUp(Key.ESCAPE).perform();
    assert.equal(await p.shown(driver, 'about'), false);
  });
});
