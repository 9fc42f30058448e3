// The page on designs the program found itself: real designs from the corpus and a few hundred
// made-up machine files, looked through at start; places added through the picker and removed;
// filters, sorting, cards, the details pane; the page in the dark colour set.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import * as p from './program.js';
import { dst, dstPlace } from './records.js';

const luminance = ([r, g, b]) => {
  const lin = (v) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4);
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
};
const contrast = (a, b) => {
  const [x, y] = [luminance(a), luminance(b)];
  return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
};

// With a design in the details and a bad flash shown: the strongest contrast between the edge of
// each swatch and thread chip and the ground beside it, and of the bad flash's red against its
// ground, as a screenshot shows them. The made-up designs' one thread is the dark stand-in.
async function edgesAndFlash(driver, shotName) {
  await p.holdFlash(driver, 'Couldn’t copy the picture: a test of the colours', true);
  const places = await driver.executeScript(`
    const at = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height].map((v) => v * devicePixelRatio); };
    return {
      swatch: at(document.querySelector("#grid .card:nth-child(2) .swatches i")),
      chip: at(document.querySelector("#d-threads li i")),
      flash: at(document.getElementById("flash")),
      colour: getComputedStyle(document.getElementById("flash")).color };`);
  const shot = p.pngPixels(fs.readFileSync(await p.screenshot(driver, shotName)));
  await p.onPage(driver, 'document.getElementById("flash").hidden = true');
  // Across the middle row of the square, from 3 px outside its left edge inwards.
  const edge = ([left, top, , height]) => {
    const y = Math.round(top + height / 2);
    const ground = shot.at(Math.floor(left) - 3, y);
    let best = 0;
    for (let x = Math.floor(left); x <= Math.floor(left) + 3; x++) best = Math.max(best, contrast(ground, shot.at(x, y)));
    return best;
  };
  const red = places.colour.match(/\d+/g).map(Number);
  const [fl, ft] = places.flash;
  return { swatch: edge(places.swatch), chip: edge(places.chip), flash: contrast(red, shot.at(Math.round(fl + 2), Math.round(ft + 1))), red };
}

// The names of the cards as scrolling through the whole grid shows them.
const gridNames = async (driver) => {
  const { cards, blank } = await p.scrollGrid(driver);
  assert.deepEqual(blank, [], 'scroll positions with a blank part of the grid');
  return cards.map((c) => c.name);
};
const gridItems = async (driver) => (await p.scrollGrid(driver)).cards.map((c) => c.design);
const setControl = (driver, id, value) =>
  driver.executeScript(
    `const e = document.getElementById(arguments[0]); e.value = arguments[1];
     e.dispatchEvent(new Event(e.tagName === "INPUT" ? "input" : "change"));`,
    id,
    value,
  );

describe('the page on a place of real and made-up designs', () => {
  let session;
  let real;
  let made;
  let extra;
  let log;

  before(async () => {
    real = p.placeOf(p.someDesigns);
    made = dstPlace(p.scratchDir('skein-made-'), 300);
    extra = p.placeOf([p.someDesigns[0]]);
    log = p.scratchDir('skein-log-');
    session = await p.startProgram({
      places: [real, made],
      desktop: { folder: extra, opened: path.join(log, 'opened.txt'), shown: path.join(log, 'shown.txt') },
    });
    await p.waitForScanDone(session);
    await p.waitForText(session.driver, 'status', /^\d[\d,]* shown/);
  });
  after(async () => {
    await session?.stop();
  });

  test('every card of the view shows in the grid, sorted by name, with its picture', async () => {
    const { driver } = session;
    const state = (await p.invoke(driver, 'state')).value;
    const primary = state.designs.filter((d) => d.primary);
    assert.ok(primary.length >= 290, String(primary.length));
    const names = await gridNames(driver);
    assert.equal(names.length, primary.length);
    const sorted = [...names].sort((a, b) => (a.toLowerCase() < b.toLowerCase() ? -1 : a.toLowerCase() > b.toLowerCase() ? 1 : 0));
    assert.deepEqual(names, sorted);
    assert.match(await p.text(driver, 'status'), new RegExp(`^${primary.length} shown · ${primary.length} designs, 0 artwork`));
    // The pictures near the top come from the thumb scheme and load.
    await p.waitFor(
      () => driver.executeScript('const i = document.querySelector("#grid .card img"); return i.complete && i.naturalWidth > 0 && i.src;'),
      'the first card picture',
    );
    const src = await driver.executeScript('return document.querySelector("#grid .card img").src');
    assert.match(src, /^thumb:\/\/localhost\/[0-9a-f]{16}\.png$/);
    await p.screenshot(driver, 'page-designs');
  });

  test('the places list picks a place and lists only its designs', async () => {
    const { driver } = session;
    const rows = await driver.executeScript('return [...document.querySelectorAll("#places li")].map((r) => [r.firstChild.textContent, r.title, r.className])');
    assert.deepEqual(rows[0], ['All places', 'Show the designs of every place', 'picked']);
    assert.deepEqual(rows.slice(1).map((r) => r[0]).sort(), [real, made].sort());
    assert.equal(rows.find((r) => r[0] === real)[1], `Show only the designs in ${real}`);
    await driver.executeScript('[...document.querySelectorAll("#places li")].find((r) => r.firstChild.textContent === arguments[0]).click()', real);
    assert.equal((await gridNames(driver)).length, p.someDesigns.length);
    await driver.executeScript('document.querySelector("#places li").click()');
    assert.ok((await gridNames(driver)).length > 290);
  });

  test('search, kind, file type and the four sorts', async () => {
    const { driver } = session;
    // From the foot of the whole grid to a result of a hundred, as the frame after the
    // keystroke shows it.
    await p.scrollGridTo(driver, 1e9);
    const typed = 'const s = document.getElementById("search"); s.value = "set2"; s.dispatchEvent(new Event("input"))';
    assert.equal(await p.gridBlankNow(driver, typed), false);
    assert.deepEqual(await p.misplacedCards(driver), []);
    // Typed a key at a time: each text holds the one before, and the grid ends as for the text
    // given at once.
    const view = (await p.invoke(driver, 'state')).value;
    const lower = (t) => t.toLowerCase();
    const byName = (a, b) => (lower(a) < lower(b) ? -1 : lower(a) > lower(b) ? 1 : 0);
    const expected = view.designs
      .filter((d) => d.primary && (lower(d.name).includes('rose-1') || lower(d.folder).includes('rose-1')))
      .map((d) => d.name)
      .sort(byName);
    for (const typed of ['r', 'ro', 'ros', 'rose', 'rose-', 'rose-1']) await setControl(driver, 'search', typed);
    const found = await gridNames(driver);
    assert.ok(found.length > 0);
    assert.deepEqual(found, expected);
    await setControl(driver, 'search', '');
    await setControl(driver, 'search', '  ROSE-1 ');
    assert.deepEqual(await gridNames(driver), expected);
    await setControl(driver, 'search', 'rose-');
    assert.ok((await gridNames(driver)).length > expected.length);
    await setControl(driver, 'search', 'set2'); // a folder's name
    assert.equal((await gridNames(driver)).length, 100);
    await setControl(driver, 'search', '');
    await setControl(driver, 'format', 'JEF');
    assert.deepEqual(await gridNames(driver), ['exploratec-udd__janomeMC550e-udd__muestraBordadoCirculo.jef']);
    await setControl(driver, 'format', '');
    await setControl(driver, 'kind', 'artwork');
    assert.deepEqual(await gridNames(driver), []);
    await setControl(driver, 'kind', '');

    const state = (await p.invoke(driver, 'state')).value;
    await setControl(driver, 'sort', 'stitches');
    const byStitches = (await gridItems(driver)).map((d) => d.stitches);
    assert.deepEqual(byStitches, [...byStitches].sort((a, b) => b - a));
    await setControl(driver, 'sort', 'size');
    const bySize = (await gridItems(driver)).map((d) => d.width_mm * d.height_mm);
    assert.deepEqual(bySize, [...bySize].sort((a, b) => b - a));
    await setControl(driver, 'sort', 'folder');
    const folders = (await gridItems(driver)).map((d) => d.folder.toLowerCase() + '/' + d.name.toLowerCase());
    assert.deepEqual(folders, [...folders].sort());
    await setControl(driver, 'sort', 'name');
    assert.equal(state.designs.length >= folders.length, true);
  });

  test('a click picks a real design and the details pane shows it', async () => {
    const { driver } = session;
    const name = 'exploratec-udd__janomeMC550e-udd__muestraBordadoCirculo.jef';
    const before = await gridNames(driver);
    const card = await p.scrollToCard(driver, name);
    await card.click();
    // The pane that opens narrows the grid in the same frame.
    assert.deepEqual(await p.misplacedCards(driver), []);
    assert.equal(await p.shown(driver, 'details'), true);
    assert.equal(await p.text(driver, 'd-name'), name);
    assert.equal(await p.text(driver, 'd-folder'), real);
    const facts = await driver.executeScript('return [...document.querySelectorAll("#d-facts dt")].map((t) => t.textContent)');
    assert.deepEqual(facts, ['Size', 'Stitches', 'Color stops', 'Trims', 'Type', 'File']);
    const size = await driver.executeScript('return document.querySelector("#d-facts dd").textContent');
    assert.match(size, /^\d+(\.\d)? × \d+(\.\d)? mm \(\d+\.\d\d × \d+\.\d\d in\)$/);
    // The open pane narrows the grid: fewer columns, smaller cards, the same cards in the same
    // order, the picked one marked.
    const after = await p.scrollGrid(driver);
    assert.deepEqual(after.blank, []);
    assert.deepEqual(after.cards.map((c) => c.name), before);
    assert.deepEqual(after.cards.filter((c) => c.className.includes('picked')).map((c) => [c.name, c.className]), [[name, 'card picked']]);
    assert.equal(await p.text(driver, 'd-colors-title'), 'Threads');
    assert.ok((await driver.executeScript('return document.querySelectorAll("#d-threads li").length')) > 0);
    await p.screenshot(driver, 'page-details');
    const seen = await edgesAndFlash(driver, 'page-details-edges');
    assert.ok(seen.swatch >= 3 && seen.chip >= 3 && seen.flash >= 4.5, JSON.stringify(seen));

    await (await p.byId(driver, 'd-show')).click();
    await p.waitFor(() => p.lines(path.join(log, 'shown.txt')).length > 0, 'the file manager');
    assert.deepEqual(p.lines(path.join(log, 'shown.txt')), [path.join(real, name)]);

    await (await p.byId(driver, 'close-details')).click();
    assert.equal(await p.shown(driver, 'details'), false);
  });

  test('a place added through the folder picker is looked through and listed', async () => {
    const { driver } = session;
    await (await p.byId(driver, 'add')).click();
    await p.waitFor(
      () => driver.executeScript('return [...document.querySelectorAll("#places li")].some((r) => r.firstChild.textContent === arguments[0])', extra),
      'the new place in the list',
    );
    await p.waitForScanDone(session);
    // Removing it on the press of its ×: the list redraws once the back end says the place is gone.
    await driver.executeScript(`
      const row = [...document.querySelectorAll("#places li")].find((r) => r.firstChild.textContent === arguments[0]);
      row.click();
      row.querySelector(".remove").dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));`, extra);
    assert.equal(await p.onPage(driver, 'return ui.place'), null);
    await p.waitFor(
      () => driver.executeScript('return ![...document.querySelectorAll("#places li")].some((r) => r.firstChild.textContent === arguments[0])', extra),
      'the place to leave the list',
    );
    assert.equal(await driver.executeScript('return document.querySelector("#places li").className'), 'picked');
  });

  test('the activity panel lists what the program did, newest first', async () => {
    const { driver } = session;
    await (await p.byId(driver, 'toggle-activity')).click();
    assert.equal(await p.shown(driver, 'activity'), true);
    const rows = await driver.executeScript('return [...document.querySelectorAll("#events li")].map((r) => r.lastChild.textContent)');
    const expected = (await p.invoke(driver, 'activity', { developer: false })).value.slice(-500).reverse().map((e) => e.user);
    assert.deepEqual(rows, expected);
    assert.equal(await p.shown(driver, 'dev-toggle'), false);
    await p.screenshot(driver, 'page-activity');
    // The developer view (its switch shows in developer builds only): category/level and detail.
    await driver.executeScript('const b = document.getElementById("developer"); b.checked = true; b.dispatchEvent(new Event("change"));');
    const all = (await p.invoke(driver, 'activity', { developer: true })).value.slice(-500).reverse();
    await p.waitFor(
      async () => (await driver.executeScript('return document.querySelectorAll("#events .cat").length')) === all.length,
      'the developer rows',
    );
    const dev = await driver.executeScript('return [...document.querySelectorAll("#events li")].map((r) => [r.querySelector(".cat").textContent, r.lastChild.textContent, r.className])');
    assert.deepEqual(dev, all.map((e) => [`${e.category}/${e.level}`, e.detail, e.level === 'warn' || e.level === 'error' ? e.level : '']));
    await driver.executeScript('const b = document.getElementById("developer"); b.checked = false; b.dispatchEvent(new Event("change"));');
    await (await p.byId(driver, 'toggle-activity')).click();
    assert.equal(await p.shown(driver, 'activity'), false);
  });
});

describe('the page in the dark colour set', () => {
  let session;

  before(async () => {
    const place = dstPlace(p.scratchDir('skein-made-'), 200);
    // A zip of two, named to come first, so that its mosaic is among the first cards.
    const staging = p.scratchDir('skein-pair-');
    fs.writeFileSync(path.join(staging, 'aa-1.dst'), dst('aa1', { w: 12, h: 5 }));
    fs.writeFileSync(path.join(staging, 'aa-2.dst'), dst('aa2', { w: 5, h: 12 }));
    execFileSync('7zz', ['a', '-tzip', '-bd', '-bso0', path.join(place, 'aa-pair.zip'), path.join(staging, '*')]);
    session = await p.startProgram({ places: [place], env: { GTK_THEME: 'Adwaita:dark' } });
    await p.waitForScanDone(session);
    await p.waitForText(session.driver, 'status', /^201 shown/);
  });
  after(async () => {
    await session?.stop();
  });

  test('follows the desktop preference, with the pictures on a ground that shows the dark stand-in colour', async () => {
    const { driver } = session;
    const colours = await driver.executeScript(`
      const s = getComputedStyle(document.body);
      return [matchMedia("(prefers-color-scheme: dark)").matches, s.backgroundColor, s.color];`);
    assert.deepEqual(colours, [true, 'rgb(21, 18, 31)', 'rgb(236, 232, 246)']);
    await driver.executeScript('document.querySelector("#grid .card").click()');

    // The made-up designs are rectangle outlines in the first stand-in colour: the middle of each
    // picture is the ground it lies on, as the user sees it.
    const pictures = [
      '#grid .card:nth-child(1) .pic.mosaic img',
      '#grid .card:nth-child(2) .pic img',
      '#d-pic',
      '#d-others-list img',
    ];
    await p.waitFor(
      () =>
        driver.executeScript(
          'return arguments[0].every((s) => { const i = document.querySelector(s); return i?.complete && i.naturalWidth > 0; })',
          pictures,
        ),
      'the pictures',
    );
    const middles = await driver.executeScript(
      `return arguments[0].map((s) => {
         const r = document.querySelector(s).getBoundingClientRect();
         return [Math.round((r.left + r.width / 2) * devicePixelRatio), Math.round((r.top + r.height / 2) * devicePixelRatio)];
       });`,
      pictures,
    );
    const shot = p.pngPixels(fs.readFileSync(await p.screenshot(driver, 'page-designs-dark')));
    const standIn = [0x1d, 0x2b, 0x36];
    const contrasts = middles.map(([x, y], k) => {
      const ratio = contrast(shot.at(x, y), standIn);
      return `${pictures[k]}: ${ratio >= 4.5 ? 'plain' : `faint (${shot.at(x, y)}, ${ratio.toFixed(2)} : 1)`}`;
    });
    assert.deepEqual(contrasts, pictures.map((s) => `${s}: plain`));
  });

  test('the stand-in swatch and chip have an edge of 3 : 1, the bad flash reads at 4.5 : 1', async () => {
    const { driver } = session;
    const seen = await edgesAndFlash(driver, 'page-designs-dark-edges');
    assert.deepEqual(seen.red, [0xc9, 0x2a, 0x2a]);
    assert.ok(seen.swatch >= 3 && seen.chip >= 3 && seen.flash >= 4.5, JSON.stringify(seen));
  });
});
