// A zip of real designs with a document: its card, its details, opening the document through
// the opener's fake, unzipping it beside itself; the maker's links of the about box and the
// notes card through the opener's fake.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import * as p from './program.js';

const flashOf = p.lastFlash;

describe('a zip of designs on the page', () => {
  let session;
  let place;
  let opened;

  before(async () => {
    const staging = p.placeOf([p.someDesigns[0], p.someDesigns[1]]);
    fs.writeFileSync(path.join(staging, 'readme.txt'), 'Sew slowly.\n');
    place = p.scratchDir('skein-zips-');
    execFileSync('7zz', ['a', '-tzip', '-bd', '-bso0', path.join(place, 'strawberries.zip'), path.join(staging, '*')]);
    const log = p.scratchDir('skein-log-');
    opened = path.join(log, 'opened.txt');
    session = await p.startProgram({ places: [place], desktop: { opened, shown: path.join(log, 'shown.txt') } });
    await p.waitForScanDone(session);
    await p.waitForText(session.driver, 'status', /^1 shown/);
  });
  after(async () => {
    await session?.stop();
  });

  test("the zip's card, its details and its document", async () => {
    const { driver } = session;
    const facts = await driver.executeScript(`const c = document.querySelector("#grid .card");
      return [c.querySelector(".name").textContent, [...c.querySelectorAll(".tag")].map((t) => t.textContent),
        c.querySelector(".pic").classList.contains("mosaic"),
        [...c.querySelectorAll(".pic img")].map((i) => {
          const [box, cell] = [c.querySelector(".pic").getBoundingClientRect(), i.getBoundingClientRect()];
          return Math.round(box.width) === Math.round(box.height) && Math.round(cell.height) === Math.round(box.height);
        })];`);
    // Two pictures side by side, each as tall as the square.
    assert.deepEqual(facts, ['strawberries.zip', ['ZIP'], true, [true, true]]);
    await driver.executeScript('document.querySelector("#grid .card").click()');
    assert.equal(await p.shown(driver, 'd-unzip'), true);
    assert.equal(await driver.executeScript('return document.getElementById("d-open").disabled'), true);
    assert.match(await p.text(driver, 'd-notes'), /^Inside strawberries\.zip \(2 designs\): unzip it to open them in Corvane\./);
    assert.equal(await p.text(driver, 'd-others-title'), 'In this zip (2 designs)');
    assert.deepEqual(
      await driver.executeScript('return [...document.querySelectorAll("#d-docs-list a")].map((a) => a.textContent)'),
      ['readme.txt'],
    );
    await p.waitFor(
      () => driver.executeScript('return [...document.querySelectorAll("#grid .card img, #d-pic")].every((i) => i.complete && i.naturalWidth > 0)'),
      'the pictures',
    );
    await p.screenshot(driver, 'page-zip');
    await driver.executeScript('document.querySelector("#d-docs-list a").click()');
    await p.waitFor(() => p.lines(opened).length > 0, 'the document to open');
    assert.match(p.lines(opened)[0], /readme\.txt$/);
  });

  test('unzipping it: the flash names the new folder, whose designs show after the look, and the pane shows what lies there', async () => {
    const { driver } = session;
    const member = await p.onPage(driver, 'return ui.picked');
    await (await p.byId(driver, 'd-unzip')).click();
    await p.waitFor(async () => {
      const [text, cls] = await flashOf(driver);
      return text.startsWith('Unzipped into ') || cls === 'flash bad';
    }, 'the unzip flash');
    const [text, cls] = await flashOf(driver);
    assert.equal(cls, 'flash');
    const folder = /^Unzipped into (.*): its designs show there now$/.exec(text)[1];
    assert.ok(fs.statSync(folder).isDirectory());
    await p.waitFor(
      () => p.onPage(driver, 'return ui.view.designs.some((d) => !d.zipped && d.primary)'),
      'the unzipped designs',
    );
    // The zip's every design lies loose beside it now: the picked member has joined the group of
    // its loose copy, and the pane shows that group as the refreshed view gives it, its primary
    // item the loose file, which opens in Corvane.
    await p.waitFor(async () => !(await p.shown(driver, 'd-unzip')), 'the pane to leave the zip');
    const picked = await p.onPage(driver, `const member = ui.view.designs.find((d) => d.id === arguments[0]);
      const primary = ui.view.designs.find((d) => d.group === member.group && d.primary);
      const card = document.querySelector("#grid .card.picked");
      return { member: member.zipped, primary: primary.id, zipped: primary.zipped, folder: primary.folder, name: primary.name,
        picked: ui.picked, card: card && card.design.id };`, member);
    assert.deepEqual(picked, { ...picked, member: true, zipped: false, folder, picked: picked.primary, card: picked.primary });
    assert.equal(await p.text(driver, 'd-folder'), folder);
    assert.doesNotMatch(await p.text(driver, 'd-notes'), /^Inside /);
    assert.equal(await driver.executeScript('return document.getElementById("d-open").disabled'), false);
    await p.screenshot(driver, 'page-unzipped');
    const before = p.lines(opened).length;
    await (await p.byId(driver, 'd-open')).click();
    await p.waitFor(() => p.lines(opened).length > before, 'the hand-off of the unzipped design');
    assert.deepEqual(await p.handedOver(p.lines(opened).at(-1)), [picked.name]);
  });

  test("the maker's links open through the system, and nothing else", async () => {
    const { driver } = session;
    const before = p.lines(opened).length;
    await (await p.byId(driver, 'open-about')).click();
    await p.waitFor(() => p.shown(driver, 'about'), 'the about box');
    const site = await driver.executeScript('const a = document.querySelector(".about-links a"); a.click(); return a.dataset.site;');
    await p.waitFor(() => p.lines(opened).length > before, 'the site to open');
    assert.deepEqual(p.lines(opened).slice(before), [site]);
    await driver.executeScript('document.getElementById("about").hidden = true');
    // The notes card: a click on its text and one on its link open the same address, once each.
    await driver.executeScript('localStorage.setItem("csk.notes.shown", "2")');
    await p.reloadPage(driver);
    await p.waitForText(driver, 'note-link', 'About Corvane USB');
    await driver.executeScript('document.getElementById("note-text").click()');
    await driver.executeScript('document.getElementById("note-link").click()');
    await p.waitFor(() => p.lines(opened).length >= before + 3, 'the note link to open');
    const link = await driver.executeScript('return document.getElementById("note").title.replace(/^Opens (.*) in your browser$/, "$1")');
    assert.match(link, /^https:\/\/\S+\/corvane-usb\/$/);
    assert.deepEqual(p.lines(opened).slice(before + 1), [link, link]);
    assert.equal(await driver.getCurrentUrl(), p.pageAddress);
  });
});
