// Large pictures of a real design: the zoom view with its fit, wheel and drag; saving through
// the save dialog's fake; copying to the clipboard from the card menu; the hand-off through the
// opener's fake.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Key } from 'selenium-webdriver';

import * as p from './program.js';

const flashOf = p.lastFlash;

describe('pictures of a real design', () => {
  let session;
  let place;
  let log;
  let id;

  before(async () => {
    place = p.placeOf([p.someDesigns[2]]);
    log = p.scratchDir('skein-log-');
    session = await p.startProgram({
      places: [place],
      desktop: { save_path: path.join(log, 'saved.png'), opened: path.join(log, 'opened.txt') },
    });
    await p.waitForScanDone(session);
    await p.waitForText(session.driver, 'status', /^1 shown/);
    id = await p.onPage(session.driver, 'return ui.view.designs[0].id');
    await p.onPage(session.driver, 'ui.picked = arguments[0]; render();', id);
  });
  after(async () => {
    await session?.stop();
  });

  test('the zoom view fits the 2400 px picture, zooms at the pointer and closes on Esc alone', async () => {
    const { driver } = session;
    // The moment the picture shows, it is drawn: no empty square while the web view decodes it.
    await driver.executeScript(`const img = document.getElementById("zoom-img");
      window.__zoomShown = new Promise((resolve) => {
        const seen = new MutationObserver(() => { if (!img.hidden) { seen.disconnect(); resolve(); } });
        seen.observe(img, { attributes: true, attributeFilter: ["hidden"] });
      });`);
    await (await p.byId(driver, 'd-pic')).click();
    await driver.executeAsyncScript('const done = arguments[arguments.length - 1]; window.__zoomShown.then(() => done());');
    const shot = p.pngPixels(fs.readFileSync(await p.screenshot(driver, 'page-zoom')));
    const [left, top, side] = await driver.executeScript('const r = document.getElementById("zoom-img").getBoundingClientRect(); return [r.left, r.top, r.width].map(Math.round);');
    let drawn = 0;
    let all = 0;
    for (let y = top + 1; y < top + side - 1; y += 3) {
      for (let x = left + 1; x < left + side - 1; x += 3) {
        const [r, g, b] = shot.at(x, y);
        all += 1;
        if (Math.abs(r - 0xf7) + Math.abs(g - 0xf3) + Math.abs(b - 0xea) > 24) drawn += 1;
      }
    }
    assert.ok(drawn / all > 0.03, `${drawn} of ${all} points drawn`);
    const fit = await p.onPage(driver, `const i = document.getElementById("zoom-img");
      return [i.naturalWidth, zoom.scale, zoom.x, zoom.y, document.getElementById("zoom-wait").hidden,
        document.getElementById("zoom-name").textContent, i.style.transform, i.src.startsWith("blob:")];`);
    assert.equal(fit[0], 2400);
    assert.ok(Math.abs(fit[1] - 0.28017) < 1e-5, String(fit[1]));
    assert.ok(Math.abs(fit[2] - 303.8) < 0.1 && Math.abs(fit[3] - 83.8) < 0.1, `${fit[2]}, ${fit[3]}`);
    assert.equal(fit[4], true);
    assert.equal(fit[5], p.someDesigns[2].split('/').pop());
    assert.match(fit[6], /^translate\(303\.8\d*px, 83\.8\d*px\) scale\(0\.2801/);
    assert.equal(fit[7], true);

    const wheel = (dy, n) =>
      p.onPage(driver, `for (let k = 0; k < arguments[1]; k++)
        document.querySelector(".zoom-bar").dispatchEvent(new WheelEvent("wheel", { deltaY: arguments[0], clientX: 640, clientY: 410, bubbles: true, cancelable: true }));
        return [zoom.scale, zoom.x, zoom.y];`, dy, n);
    let [scale] = await wheel(-100, 25);
    assert.ok(Math.abs(scale - 11.913) < 1e-3, String(scale));
    [scale] = await wheel(-100, 1);
    assert.equal(scale, 12);
    const at12 = await wheel(-100, 1);
    assert.deepEqual(at12.slice(0, 1), [12]);
    // The point under the pointer stays put.
    const under = ([scale, x, y]) => [(640 - x) / scale, (410 - y) / scale];
    const before = under(await wheel(0, 0));
    const afterWheel = under(await wheel(100, 3));
    assert.ok(Math.abs(before[0] - afterWheel[0]) < 1e-6 && Math.abs(before[1] - afterWheel[1]) < 1e-6);

    // A drag moves the picture, from a quarter of its size, which one long wheel step gives; the
    // drag ends with the release: the pointer moves the picture no further, and the view stays.
    const [large] = await wheel(0, 0);
    const [, x0, y0] = await wheel(Math.log(large / 0.25) / 0.0015, 1);
    const img = await p.byId(driver, 'zoom-img');
    await driver.actions().move({ origin: img }).press().move({ origin: img, x: 60, y: 40 }).release().move({ origin: img, x: -30, y: -20 }).perform();
    const [, x1, y1] = await wheel(0, 0);
    assert.ok(Math.abs(x1 - x0 - 60) < 2 && Math.abs(y1 - y0 - 40) < 2, [x0, y0, x1, y1].join());
    assert.equal(await p.shown(driver, 'zoom'), true);
    // A click on the bar keeps it; Esc closes the view only.
    await (await p.byId(driver, 'zoom-name')).click();
    assert.equal(await p.shown(driver, 'zoom'), true);
    await driver.actions().keyDown(Key.ESCAPE).keyUp(Key.ESCAPE).perform();
    assert.equal(await p.shown(driver, 'zoom'), false);
    assert.equal(await p.onPage(driver, 'return ui.picked'), id);
  });

  test('saving through the save dialog writes a PNG and says where', async () => {
    const { driver } = session;
    await p.rightClick(driver, await p.cardOf(driver, id));
    await driver.executeScript('[...document.querySelectorAll("#menu button")].find((b) => b.textContent === "Save picture as…").click()');
    await p.waitFor(async () => (await flashOf(driver))[0].startsWith('Saved '), 'the saved flash');
    assert.deepEqual(await flashOf(driver), [`Saved ${path.join(log, 'saved.png')}`, 'flash']);
    const bytes = fs.readFileSync(path.join(log, 'saved.png'));
    assert.deepEqual([...bytes.subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47]);
    // A new file gets the mode every program's new files get under the umask, so others can
    // open a picture saved to share.
    const umask = process.umask();
    assert.equal(fs.statSync(path.join(log, 'saved.png')).mode & 0o777, 0o666 & ~umask);
  });

  test('saving over a file the user chose writes into it, through a link, and says why it could not', async () => {
    const { driver } = session;
    const design = await p.onPage(driver, 'return ui.view.designs.find((d) => d.id === arguments[0]).path', id);
    const answerFor = async (savePath) => {
      fs.writeFileSync(path.join(session.dataDir, 'fake-desktop.json'), JSON.stringify({ save_path: savePath, opened: path.join(log, 'opened.txt') }));
      return p.invoke(driver, 'save_picture', { path: design, inner: null });
    };
    const isPng = (file) => fs.readFileSync(file).subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));

    // An existing file keeps its inode, its mode and its other name, which sees the picture.
    const kept = path.join(log, 'kept.png');
    const other = path.join(log, 'kept-too.png');
    fs.writeFileSync(kept, 'an older picture');
    fs.chmodSync(kept, 0o640);
    fs.linkSync(kept, other);
    const before = fs.statSync(kept);
    assert.deepEqual(await answerFor(kept), { value: kept });
    const afterSave = fs.statSync(kept);
    assert.equal(afterSave.ino, before.ino);
    assert.equal(afterSave.mode & 0o777, 0o640);
    assert.equal(afterSave.nlink, 2);
    assert.ok(isPng(other));

    // A link chosen in the dialog stays a link, and its file gets the picture.
    const target = path.join(log, 'target.png');
    const link = path.join(log, 'link.png');
    fs.writeFileSync(target, 'an older picture');
    fs.symlinkSync(target, link);
    assert.deepEqual(await answerFor(link), { value: link });
    assert.ok(fs.lstatSync(link).isSymbolicLink());
    assert.ok(isPng(target));

    // A device holds no file to keep: it is refused with the system's words, never written into.
    assert.deepEqual(await answerFor('/dev/full'), { error: "Couldn't save it: Operation not supported (os error 95)" });
  });

  test('copying from the card menu puts the picture on the clipboard', async () => {
    const { driver } = session;
    await p.rightClick(driver, await p.cardOf(driver, id));
    const entry = await driver.executeScript('return [...document.getElementById("menu").children].find((b) => b.textContent === "Copy picture")');
    await driver.actions().move({ origin: entry }).press().release().perform();
    await p.waitFor(async () => /^(Picture copied|Couldn’t copy)/.test((await flashOf(driver))[0]), 'the copy flash');
    assert.deepEqual(await flashOf(driver), ['Picture copied: paste it where you like', 'flash']);
  });

  test('handing the design over opens the web app through the opener', async () => {
    const { driver } = session;
    await p.onPage(driver, 'ui.selected.clear(); ui.picked = arguments[0]; render();', id);
    await (await p.byId(driver, 'd-open')).click();
    await p.waitFor(() => p.lines(path.join(log, 'opened.txt')).length > 0, 'the web app address');
    const opened = p.lines(path.join(log, 'opened.txt'))[0];
    const address = new URL(opened).host;
    await p.waitFor(async () => (await flashOf(driver))[0].startsWith('Opening'), 'the hand-off flash');
    const flashed = (await flashOf(driver))[0];
    assert.match(flashed, /^Opening the design in Corvane \(/);
    assert.ok(flashed.includes(address), `${flashed} / ${opened}`);
  });
});
