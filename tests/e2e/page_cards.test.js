// Cards, selection, the details pane, the card menu, the keys, the about box and the notes card,
// drawn by the real page from views made for each case.

import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Key } from 'selenium-webdriver';

import * as p from './program.js';

const item = p.viewItem;

const cardFacts = (driver) =>
  driver.executeScript(`return [...document.querySelectorAll("#grid .card")].map((c) => ({
    id: c.design.id, title: c.title, name: c.querySelector(".name").textContent,
    tags: [...c.querySelectorAll(".tag")].map((t) => [t.textContent, t.title]),
    meta: c.querySelector(".meta .text").textContent,
    swatches: c.querySelectorAll(".swatches i").length,
    pictures: [...c.querySelectorAll(".pic img")].map((i) => i.alt),
    mosaic: c.querySelector(".pic").classList.contains("mosaic"),
    banner: c.querySelector(".stand-in") ? c.querySelector(".stand-in").textContent : null,
    cls: c.className }));`);

// A page script: the menu of the first card, and a click on its entry with that label.
const menuEntry = (label) => `const card = document.querySelector("#grid .card");
  const r = card.getBoundingClientRect();
  card.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: r.left + 10, clientY: r.top + 10 }));
  [...document.querySelectorAll("#menu button")].find((b) => b.textContent === ${JSON.stringify(label)}).click();`;

const flashOf = p.lastFlash;

describe('cards and the details pane', () => {
  let session;

  before(async () => {
    session = await p.startProgram({});
    await p.waitForScanDone(session);
  });
  after(async () => {
    await session?.stop();
  });

  test('each kind of card: tags, meta text, swatches, pictures and tool tip', async () => {
    const { driver } = session;
    const zip = '/d/pack.zip';
    const pack = ['e.pes', 'a.svg', 'd.pes', 'c.pes', 'b.pes'].map((inner) =>
      item({ path: zip, inner, zipped: true, zip_name: 'pack.zip', pack: 5, group: zip, primary: inner === 'a.svg',
        kind: inner.endsWith('.svg') ? 'artwork' : 'design', format: inner.endsWith('.svg') ? 'SVG' : 'PES' }));
    const designs = [
      item({ path: '/d/rose.pes', width_mm: 99.96, height_mm: 12.25, colors: ['#000000', '#111111', '#222222', '#333333', '#444444', '#555555', '#666666', '#777777', '#888888', '#999999'], stand_in: true }),
      item({ path: '/d/wide.pes', width_mm: 100.04, height_mm: 0 }),
      ...pack,
      item({ path: '/d/one.zip', inner: 'in/solo.pes', name: 'solo.pes', zipped: true, zip_name: 'one.zip', pack: 1 }),
      item({ path: '/d/abc.zip', id: '/d/abc.zip::alphabet', kind: 'alphabet', format: 'ZIP', zipped: true, zip_name: 'abc.zip', name: 'abc.zip', letters: ['A', 'B', 'C'], width_mm: 0, height_mm: 0 }),
      item({ path: '/d/w.emb', kind: 'listed', format: 'EMB', program: 'Wilcom / Hatch working file', working: true, opens: false, stitches: 0, width_mm: 0, height_mm: 0 }),
    ];
    await p.showView(driver, { designs });
    const cards = await cardFacts(driver);
    const by = (id) => cards.find((c) => c.id === id);
    // The pack's card sorts by its primary member's name (a.svg) but shows the zip's name.
    assert.deepEqual(cards.map((c) => c.name), ['pack.zip', 'abc.zip', 'rose.pes', 'solo.pes', 'w.emb', 'wide.pes']);

    const rose = by('/d/rose.pes');
    assert.equal(rose.meta, '100.0 × 12.3 mm');
    assert.ok(rose.swatches === 8, String(rose.swatches));
    assert.equal(rose.banner, 'No thread colors in file');
    assert.deepEqual(rose.tags, []);
    assert.equal(rose.title, '/d/rose.pes');
    assert.equal(by('/d/wide.pes').meta, '100 × 0.0 mm');

    const art = by(`${zip}::a.svg`);
    assert.deepEqual(art.tags, [
      ['SVG', 'Artwork: open it in Corvane to start a design from it'],
      ['ZIP', 'pack.zip: 5 designs inside; unzip it to open them in Corvane'],
    ]);
    assert.equal(art.meta, '5 designs');
    assert.equal(art.mosaic, true);
    assert.deepEqual(art.pictures, ['a.svg', 'b.pes', 'c.pes', 'd.pes']);
    assert.equal(art.banner, null);
    assert.equal(art.title, `${zip} › a.svg`);

    const solo = by('/d/one.zip::in/solo.pes');
    assert.deepEqual(solo.tags, [['ZIP', 'Inside one.zip: unzip it to open it in Corvane']]);
    assert.equal(solo.meta, '50.0 × 40.0 mm');

    const abc = by('/d/abc.zip::alphabet');
    assert.deepEqual(abc.tags, [['ALPHABET', 'abc.zip: an alphabet of 3 letters']]);
    assert.equal(abc.meta, '3 letters');
    assert.equal(abc.title, '/d/abc.zip');

    const emb = by('/d/w.emb');
    assert.deepEqual(emb.tags, [['EMB', 'Wilcom / Hatch working file']]);
    assert.equal(emb.meta, 'Wilcom / Hatch working file');
    await p.screenshot(driver, 'page-cards');
  });

  test("another program's file gets a drawn tile, its texts escaped", async () => {
    const { driver } = session;
    await p.showView(driver, {
      designs: [item({ path: '/d/x.t01', kind: 'listed', format: 'T01', program: 'A & B <x> machine file (Tajima)', opens: false, stitches: 0 })],
    });
    const tile = await driver.executeScript(`const i = document.querySelector("#grid .card img");
      return [decodeURIComponent(i.src.slice("data:image/svg+xml,".length)), i.complete && i.naturalWidth > 0];`);
    assert.match(tile[0], /<text [^>]*font-size="44"[^>]*>\.t01<\/text>/);
    assert.match(tile[0], />A &amp; B &lt;x><\/text>/);
    assert.match(tile[0], />machine file<\/text>/);
    assert.match(tile[0], /stroke-dasharray="10 7"/);
    await p.waitFor(() => driver.executeScript('const i = document.querySelector("#grid .card img"); return i.complete && i.naturalWidth > 0;'), 'the tile to load');
  });

  test('clicks pick, Ctrl adds and takes out, Shift adds a range, a plain click starts over', async () => {
    const { driver } = session;
    const designs = 'abcdefghij'.split('').map((n) => item({ path: `/d/${n}.pes` }));
    await p.showView(driver, { designs });
    const card = (n) => p.cardOf(driver, `/d/${n}.pes`);
    const state = () => p.onPage(driver, 'return [ui.picked, [...ui.selected]]');
    const ctrl = async (n) => driver.actions().keyDown(Key.CONTROL).click(await card(n)).keyUp(Key.CONTROL).perform();
    const shift = async (n) => driver.actions().keyDown(Key.SHIFT).click(await card(n)).keyUp(Key.SHIFT).perform();
    // A double-click would open the design, which fails here and says so.
    await p.holdFlash(driver, '-');

    await (await card('b')).click();
    assert.deepEqual(await state(), ['/d/b.pes', []]);
    await p.sleep(p.clicksApart);
    await ctrl('b');
    assert.deepEqual(await state(), ['/d/b.pes', ['/d/b.pes']]);
    await ctrl('d');
    assert.deepEqual(await state(), ['/d/d.pes', ['/d/b.pes', '/d/d.pes']]);
    assert.equal(await p.text(driver, 'open-picked'), 'Open 2 in Corvane');
    await (await card('i')).click();
    assert.deepEqual(await state(), ['/d/i.pes', []]);
    await shift('c');
    assert.deepEqual(await state(), ['/d/c.pes', ['/d/c.pes', '/d/d.pes', '/d/e.pes', '/d/f.pes', '/d/g.pes', '/d/h.pes', '/d/i.pes']]);
    await shift('a');
    assert.deepEqual((await state())[1], ['/d/c.pes', '/d/d.pes', '/d/e.pes', '/d/f.pes', '/d/g.pes', '/d/h.pes', '/d/i.pes', '/d/a.pes', '/d/b.pes']);
    const classes = await driver.executeScript('return [...document.querySelectorAll("#grid .card")].map((c) => c.className)');
    assert.equal(classes[0], 'card picked selected');
    assert.equal(classes[9], 'card');
    await p.screenshot(driver, 'page-selection');

    // Taking the last one out leaves the clicked design picked.
    await (await card('e')).click();
    await p.sleep(p.clicksApart);
    await ctrl('e');
    assert.deepEqual(await state(), ['/d/e.pes', ['/d/e.pes']]);
    await p.sleep(p.clicksApart);
    await ctrl('e');
    assert.deepEqual(await state(), ['/d/e.pes', []]);
    assert.deepEqual(await p.lastFlash(driver), ['-', 'flash'], 'clicks taken for a double-click');
    // Shift with nothing picked is a plain click.
    // The pane closes with the picked design and the grid widens: click once it has settled.
    await p.onPage(driver, 'ui.picked = null; render();');
    await p.settledAfterResize(driver);
    await shift('f');
    assert.deepEqual(await state(), ['/d/f.pes', []]);
    // Escape clears both.
    await driver.actions().keyDown(Key.ESCAPE).keyUp(Key.ESCAPE).perform();
    assert.deepEqual(await state(), [null, []]);
  });

  test('opening: what is left out, and the hand-off itself', async () => {
    const { driver } = session;
    const designs = [
      item({ path: '/d/a.pes' }),
      item({ path: '/d/w.emb', kind: 'listed', format: 'EMB', program: 'Wilcom / Hatch working file', working: true, opens: false, stitches: 0 }),
      ...['x.pes', 'y.pes', 'z.pes'].map((inner) => item({ path: '/d/z.zip', inner, zipped: true, zip_name: 'z.zip', pack: 3, group: '/d/z.zip', primary: inner === 'x.pes' })),
    ];
    await p.showView(driver, { designs });
    await p.onPage(driver, `ui.selected = new Set(["/d/z.zip::x.pes", "/d/z.zip::y.pes", "/d/z.zip::z.pes"]); ui.picked = null; render();
      document.getElementById("open-picked").click();`);
    assert.deepEqual(await flashOf(driver), ['This is inside a zip: unzip it to open it in Corvane.', 'flash bad']);
    await p.onPage(driver, 'ui.selected.clear(); ui.picked = "/d/w.emb"; render(); document.activeElement.blur();');
    await driver.actions().keyDown(Key.ENTER).keyUp(Key.ENTER).perform();
    assert.deepEqual(await flashOf(driver), ['Files from other programs were left out: Corvane can’t open those.', 'flash bad']);

    // A double-click leaves exactly this design chosen and hands it over; the answer is flashed.
    await driver.actions().keyDown(Key.CONTROL).click(await p.cardOf(driver, '/d/z.zip::x.pes')).keyUp(Key.CONTROL).perform();
    await driver.actions().doubleClick(await p.cardOf(driver, '/d/a.pes')).perform();
    assert.deepEqual(await p.onPage(driver, 'return [ui.picked, [...ui.selected]]'), ['/d/a.pes', []]);
    const answer = await p.invoke(driver, 'open_in_corvane', { paths: ['/d/a.pes'], add: false });
    await p.waitFor(async () => (await flashOf(driver))[0] !== 'Files from other programs were left out: Corvane can’t open those.', 'the hand-off flash');
    const flashed = await flashOf(driver);
    if (answer.error !== undefined) assert.deepEqual(flashed, [answer.error, 'flash bad']);
    else assert.match(flashed[0], /^Opening the design in Corvane \((?!https?:\/\/)/);

    // Enter in the search box does nothing; elsewhere it opens the chosen design.
    await p.onPage(driver, 'flash("-")');
    await (await p.byId(driver, 'search')).sendKeys(Key.ENTER);
    assert.deepEqual(await flashOf(driver), ['-', 'flash']);
    await driver.executeScript('document.activeElement.blur()');
    await driver.actions().keyDown(Key.ENTER).keyUp(Key.ENTER).perform();
    await p.waitFor(async () => (await flashOf(driver))[0] !== '-', 'the hand-off flash after Enter');
  });

  test('the card menu: its entries for several chosen, for a lone listed file, and where it opens', async () => {
    const { driver } = session;
    const designs = [
      ...['a', 'b', 'c'].map((n) => item({ path: `/d/${n}.pes` })),
      item({ path: '/d/z.zip', inner: 'q.pes', zipped: true, zip_name: 'z.zip', pack: 1 }),
      item({ path: '/d/w.emb', kind: 'listed', format: 'EMB', program: 'Wilcom / Hatch working file', working: true, opens: false, stitches: 0 }),
    ];
    await p.showView(driver, { designs });
    const entries = () => driver.executeScript('const m = document.getElementById("menu"); return m.hidden ? null : [...m.children].map((b) => b.textContent);');
    await p.onPage(driver, 'ui.selected = new Set(["/d/a.pes", "/d/b.pes", "/d/c.pes"]); ui.picked = "/d/c.pes"; render();');
    await p.rightClick(driver, await p.cardOf(driver, '/d/b.pes'));
    assert.deepEqual(await entries(), [
      'Open 3 designs in Corvane', 'Add 3 designs to the open project', 'Show in folder', 'Zoom in on the picture',
      'Save picture as…', 'Copy picture',
    ]);
    assert.equal(await p.onPage(driver, 'return ui.selected.size'), 3);
    await p.screenshot(driver, 'page-menu');
    // A press anywhere else closes it; a right-click outside the selection starts over.
    await (await p.byId(driver, 'status')).click();
    assert.equal(await entries(), null);
    await p.rightClick(driver, await p.cardOf(driver, '/d/z.zip::q.pes'));
    assert.deepEqual(await p.onPage(driver, 'return [ui.picked, ui.selected.size]'), ['/d/z.zip::q.pes', 0]);
    assert.deepEqual((await entries()).slice(0, 3), ['Unzip here', 'Open in Corvane', 'Add to the project open in Corvane']);
    await p.rightClick(driver, await p.cardOf(driver, '/d/w.emb'));
    assert.deepEqual(await entries(), ['Show in folder']);

    // Near the window's corner the menu's far edges stay 8 px inside.
    const [width, height] = await driver.executeScript('return [innerWidth, innerHeight]');
    await p.rightClick(driver, await p.cardOf(driver, '/d/a.pes'), [width - 5, height - 5]);
    const placed = await driver.executeScript(`const r = document.getElementById("menu").getBoundingClientRect();
      return [innerWidth - r.right, innerHeight - r.bottom];`);
    assert.deepEqual(placed.map(Math.round), [8, 8]);
    await driver.actions().keyDown(Key.ESCAPE).keyUp(Key.ESCAPE).perform();
    assert.equal(await entries(), null);
  });

  test('the details pane of a zipped design, of a group in several formats, of an alphabet', async () => {
    const { driver } = session;
    const docs = ['read me.txt', 'doc/a.pdf', 'doc/b.pdf', 'c.txt', 'd.txt', 'e.txt', 'f.txt', 'g.txt', 'h.txt'];
    const designs = [
      item({ path: '/d/one.zip', inner: 'solo.pes', zipped: true, zip_name: 'one.zip', pack: 1, bytes: 1536, docs }),
      item({ path: '/d/rose.pes', formats: ['pes', 'dst', 'emb'], group: 'g', bytes: 500, also_at: ['/e', '/f'], stitches: 1234567, color_stops: 3, trims: 2, colors: ['#ff0000', '#00ff00'], threads: ['Red', ''], stand_ins: [false, true], stand_in: true }),
      item({ path: '/d/rose.dst', format: 'DST', group: 'g', primary: false }),
      item({ path: '/d/rose.emb', format: 'EMB', group: 'g', primary: false, kind: 'listed', program: 'Wilcom / Hatch working file', working: true, opens: false, stitches: 0 }),
      item({ path: '/d/abc.zip', id: '/d/abc.zip::alphabet', kind: 'alphabet', format: 'ZIP', zipped: true, zip_name: 'abc.zip', name: 'abc.zip', letters: ['A', 'B'], styles: [] }),
    ];
    await p.showView(driver, { designs });
    const pane = () => driver.executeScript(`
      const $ = (id) => document.getElementById(id);
      const dts = [...document.querySelectorAll("#d-facts dt")].map((t) => t.textContent);
      const dds = [...document.querySelectorAll("#d-facts dd")].map((t) => t.textContent);
      return { facts: dts.map((t, i) => [t, dds[i]]), notes: $("d-notes").hidden ? null : $("d-notes").textContent,
        threadsTitle: $("d-colors-title").hidden ? null : $("d-colors-title").textContent,
        threads: [...document.querySelectorAll("#d-threads li")].map((l) => l.textContent),
        docs: $("d-docs").hidden ? null : [...document.querySelectorAll("#d-docs-list li")].map((l) => [l.textContent, l.firstChild.title || ""]),
        others: $("d-others").hidden ? null : [$("d-others-title").textContent, ...[...document.querySelectorAll("#d-others-list button")].map((b) => [b.textContent, b.className.trim()])],
        open: [$("d-open").hidden, $("d-open").disabled, $("d-open").title], unzip: $("d-unzip").hidden,
        banner: $("d-pic-banner").textContent };`);

    await p.onPage(driver, 'ui.picked = "/d/one.zip::solo.pes"; render();');
    let d = await pane();
    assert.deepEqual(d.facts, [['Size', '50.0 × 40.0 mm (1.97 × 1.57 in)'], ['Stitches', '1,000'], ['Color stops', '1'], ['Trims', '0'], ['Type', '.pes'], ['Zip', '2 KB']]);
    assert.equal(d.notes, 'Inside one.zip: unzip it to open it in Corvane.');
    assert.deepEqual(d.open, [false, true, 'Unzip it first: then its designs open in Corvane']);
    assert.equal(d.unzip, false);
    assert.equal(d.docs.length, 7);
    assert.deepEqual(d.docs[1], ['a.pdf', 'Open doc/a.pdf from the zip in your usual viewer']);
    assert.deepEqual(d.docs[6], ['and 3 more', '']);

    await p.onPage(driver, 'ui.picked = "/d/rose.pes"; render();');
    d = await pane();
    assert.deepEqual(d.facts.slice(1, 2), [['Stitches', '1,234,567']]);
    assert.deepEqual(d.facts.slice(4), [['Formats', '.pes, .dst'], ['Working files', '.emb (Wilcom / Hatch)'], ['File', '0 KB']]);
    assert.equal(d.notes, 'Also at: /e; /f. No thread color info: stand-in colors shown for representation only.');
    assert.deepEqual(d.threads, ['1. Red', '2. #00ff00 (stand-in)']);
    assert.deepEqual(d.others, ['Same design in other formats', ['.dst', ''], ['.emb', '']]);
    assert.equal(d.banner, 'No thread colors in file');
    assert.deepEqual(d.open.slice(0, 2), [false, false]);
    await p.screenshot(driver, 'page-details-formats');

    // A press on another format shows that one.
    await driver.executeScript('document.querySelector("#d-others-list button").dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }))');
    assert.equal(await p.onPage(driver, 'return ui.picked'), '/d/rose.dst');

    await p.onPage(driver, 'ui.picked = "/d/abc.zip::alphabet"; render();');
    d = await pane();
    assert.deepEqual(d.facts, [['Letters', '2: A B'], ['Type', '.zip'], ['Zip', '2 KB']]);
    assert.equal(d.threadsTitle, null);
    assert.equal(d.notes, 'Inside abc.zip: unzip it to open its letters in Corvane.');

    await p.onPage(driver, 'ui.picked = "/d/rose.emb"; render();');
    d = await pane();
    assert.deepEqual(d.facts, [['What it is', 'Wilcom / Hatch working file'], ['Type', '.emb'], ['File', '2 KB']]);
    assert.equal(d.open[0], true);
    assert.equal(d.threadsTitle, null);
    assert.equal(d.notes, 'Made in another program: shown here so you can see what you have. Corvane can’t open Wilcom / Hatch files.');
  });

  test('the about box: version, links, closing', async () => {
    const { driver } = session;
    await p.onPage(driver, 'ui.picked = ui.view.designs[0].id; render();');
    await (await p.byId(driver, 'open-about')).click();
    await p.waitFor(() => p.shown(driver, 'about'), 'the about box');
    assert.equal(await p.text(driver, 'about-version'), p.version);
    assert.equal(await driver.executeScript('return document.querySelector(".about-version").textContent'), `Version ${p.version}`);
    const links = await driver.executeScript('return [...document.querySelectorAll(".about-links a")].map((a) => [a.textContent, a.title])');
    assert.equal(links.length, 4);
    assert.deepEqual(links[1][1].startsWith('Write to ') && links[1][1].endsWith(' from your email app'), true);
    assert.deepEqual(links.slice(2).map((l) => l[0]), ['Privacy', 'Terms']);
    assert.match(links[0][1], /^Opens https:\/\/\S+\/ in your browser$/);
    await driver.executeScript('document.querySelector(".about-credits summary").click()');
    assert.equal(await p.shown(driver, 'about'), true);
    await p.screenshot(driver, 'page-about');
    // Escape closes it and, as everywhere, the details too.
    await driver.actions().keyDown(Key.ESCAPE).keyUp(Key.ESCAPE).perform();
    assert.equal(await p.shown(driver, 'about'), false);
    assert.equal(await p.shown(driver, 'details'), false);
    await (await p.byId(driver, 'open-about')).click();
    await p.waitFor(() => p.shown(driver, 'about'), 'the about box again');
    await driver.executeScript('document.getElementById("about").dispatchEvent(new MouseEvent("click", { bubbles: true }))');
    assert.equal(await p.shown(driver, 'about'), false);
  });

  test('the zoom view: a picture that cannot be drawn closes it with the reason', async () => {
    const { driver } = session;
    await p.showView(driver, { designs: [item({ path: '/nowhere/x.pes' })] });
    await p.onPage(driver, 'ui.picked = "/nowhere/x.pes"; render(); document.getElementById("d-pic").click();');
    await p.waitFor(async () => (await flashOf(driver))[0].startsWith('Couldn’t draw it: '), 'the failure');
    assert.equal(await p.shown(driver, 'zoom'), false);
    assert.equal((await flashOf(driver))[1], 'flash bad');
    // Share is offered only where the web view has the share check.
    const canShare = await driver.executeScript('return typeof navigator.canShare === "function"');
    await p.rightClick(driver, await p.cardOf(driver, '/nowhere/x.pes'));
    const entries = await driver.executeScript('return [...document.getElementById("menu").children].map((b) => b.textContent)');
    assert.equal(entries.includes('Share picture…'), canShare);
  });

  test('Enter and Space on a focused button press it, and hand nothing over', async () => {
    const { driver } = session;
    const designs = [
      item({ path: '/d/rose.pes', formats: ['pes', 'dst'], group: 'g' }),
      item({ path: '/d/rose.dst', format: 'DST', group: 'g', primary: false }),
    ];
    await p.showView(driver, { designs });
    const shownLog = path.join(session.dataDir, 'shown.txt');
    for (const key of [Key.ENTER, Key.SPACE]) {
      await p.onPage(driver, 'ui.selected.clear(); ui.picked = "/d/rose.pes"; render(); flash("-"); document.querySelector("#d-others-list button").focus();');
      await driver.actions().keyDown(key).keyUp(key).perform();
      await p.waitFor(async () => (await p.onPage(driver, 'return ui.picked')) === '/d/rose.dst', 'the other format picked');
      await p.sleep(p.waits.nothing);
      assert.deepEqual(await flashOf(driver), ['-', 'flash'], `no hand-off on ${key === Key.ENTER ? 'Enter' : 'Space'}`);
    }
    await p.screenshot(driver, 'page-enter-on-button');

    // A menu entry with the focus takes Enter as its press; the open menu takes nothing else.
    await p.rightClick(driver, await p.cardOf(driver, '/d/rose.pes'));
    await driver.executeScript('document.activeElement.blur()');
    await driver.actions().keyDown(Key.ENTER).keyUp(Key.ENTER).perform();
    await p.sleep(p.waits.nothing);
    assert.deepEqual(await flashOf(driver), ['-', 'flash']);
    assert.equal(await p.shown(driver, 'menu'), true);
    await driver.executeScript('[...document.querySelectorAll("#menu button")].find((b) => b.textContent === "Show in folder").focus()');
    await driver.actions().keyDown(Key.ENTER).keyUp(Key.ENTER).perform();
    await p.waitFor(() => p.lines(shownLog).includes('/d/rose.pes'), 'the folder to be shown');
    assert.equal(await p.shown(driver, 'menu'), false);
    assert.deepEqual(await flashOf(driver), ['-', 'flash']);
  });

  test("copying the picture of a design that can't be drawn tells why", async () => {
    const { driver } = session;
    await p.showView(driver, { designs: [item({ path: '/nowhere/y.pes' })] });
    const reason = (await p.invoke(driver, 'picture', { path: '/nowhere/y.pes', inner: null, size: 1600 })).error;
    assert.ok(reason);
    await p.rightClick(driver, await p.cardOf(driver, '/nowhere/y.pes'));
    const entry = await driver.executeScript('return [...document.getElementById("menu").children].find((b) => b.textContent === "Copy picture")');
    await driver.actions().move({ origin: entry }).press().release().perform();
    await p.waitFor(async () => (await flashOf(driver))[0].startsWith('Couldn’t copy'), 'the copy flash');
    assert.deepEqual(await flashOf(driver), [`Couldn’t copy the picture: ${reason}`, 'flash bad']);
    await p.screenshot(driver, 'page-copy-failed');
  });

  test('a double-click selects no text on a card, a mosaic or the big picture', async () => {
    const { driver } = session;
    const zip = '/d/four.zip';
    const designs = [
      item({ path: '/d/a rather long name to select.pes' }),
      ...['w.pes', 'x.pes', 'y.pes', 'z.pes'].map((inner) =>
        item({ path: zip, inner, zipped: true, zip_name: 'four.zip', pack: 4, group: zip, primary: inner === 'w.pes' })),
    ];
    await p.showView(driver, { designs });
    const selected = () => driver.executeScript('const s = getSelection(); return s.type === "Range" ? s.toString() || "(a range)" : "";');
    for (const [what, selector] of [['name', '.name'], ['meta', '.meta'], ['picture', '.pic']]) {
      for (const id of ['/d/a rather long name to select.pes', `${zip}::w.pes`]) {
        await driver.executeScript('getSelection().removeAllRanges()');
        const target = await driver.executeScript('return [...document.querySelectorAll("#grid .card")].find((c) => c.design.id === arguments[0]).querySelector(arguments[1])', id, selector);
        await driver.actions().doubleClick(target).perform();
        assert.equal(await selected(), '', `${what} of ${id}`);
      }
    }
    const styles = await driver.executeScript(`return [".card", ".card .pic.mosaic", ".details .pic"].map((s) => getComputedStyle(document.querySelector(s)).webkitUserSelect)`);
    assert.deepEqual(styles, ['none', 'none', 'none']);
    await p.screenshot(driver, 'page-double-click');
  });

  test('a failed command is told in the words its place gives, and none goes unhandled', async () => {
    const { driver } = session;
    await driver.executeScript('window.__rejections = []; addEventListener("unhandledrejection", (e) => __rejections.push(String(e.reason)));');
    const zip = '/nowhere/gone.zip';
    await p.showView(driver, { places: ['/nowhere'], designs: [item({ path: zip, inner: 'a.pes', zipped: true, zip_name: 'gone.zip', pack: 1, docs: ['read.txt'] })] });
    await p.onPage(driver, 'ui.picked = arguments[0]; render();', `${zip}::a.pes`);
    const reason = async (cmd, args) => (await p.invoke(driver, cmd, args)).error;
    const cases = [
      ['the document link', 'document.querySelector("#d-docs-list a").click()', await reason('open_doc', { path: zip, entry: 'read.txt' }), ''],
      ['Unzip here', 'document.getElementById("d-unzip").click()', await reason('unzip_here', { path: zip }), 'Couldn’t unzip it: '],
      ['saving the picture', menuEntry('Save picture as…'), await reason('save_picture', { path: zip, inner: 'a.pes' }), ''],
      ['the zoom view', 'document.getElementById("d-pic").click()', await reason('picture', { path: zip, inner: 'a.pes', size: 2400 }), 'Couldn’t draw it: '],
    ];
    for (const [what, script, error, words] of cases) {
      assert.ok(error, what);
      await p.onPage(driver, 'flash("-")');
      await driver.executeScript(script);
      await p.waitFor(async () => (await flashOf(driver))[0] !== '-', what);
      assert.deepEqual(await flashOf(driver), [words + error, 'flash bad'], what);
    }
    // Those whose outcome the page never shows: the folder, a place's removal.
    await p.onPage(driver, `flash("-"); document.getElementById("d-show").click();
      document.querySelector("#places .remove").dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));`);
    await p.sleep(p.waits.nothing);
    assert.deepEqual(await flashOf(driver), ['-', 'flash']);
    assert.deepEqual(await driver.executeScript('return __rejections'), []);
  });

  test('long texts stay inside their boxes', async () => {
    const { driver } = session;
    const program = 'Pfaff / Husqvarna Viking machine file';
    const designs = [
      item({ path: '/d/x.vp4', kind: 'listed', format: 'VP4', program, working: false, opens: false, stitches: 0, colors: ['#123456'] }),
      item({ path: '/d/' + 'a very long design name that goes on and on '.repeat(3) + '.pes', colors: ['#111111', '#222222', '#333333'] }),
    ];
    await p.showView(driver, { designs });
    const box = () => driver.executeScript(`const r = (s) => document.querySelector(s).getBoundingClientRect();
      return { grid: r("#grid").top, window: innerWidth, wide: document.documentElement.scrollWidth };`);
    const before = await box();
    // A message longer than the footer wraps in it: the footer's items stay in one row, nothing
    // moves sideways, and the whole text is there to read (and in the tool tip).
    const long = 'Opening 40 designs in Corvane, which takes a while because ' + 'each one is read and handed over in turn, '.repeat(6);
    await p.holdFlash(driver, long, true);
    assert.deepEqual(await box(), before);
    assert.equal(await p.footerInOneRow(driver), true);
    assert.deepEqual(await p.unreadableText(driver, 'flash'), []);
    assert.deepEqual(await p.unreadableText(driver, 'status'), []);
    assert.equal(await driver.executeScript('return document.getElementById("flash").title'), long);

    // The tile's program words inside its dashed frame, the meta line cut with an ellipsis.
    const tile = await driver.executeScript(`
      const img = [...document.querySelectorAll("#grid .card")].find((c) => c.design.id === "/d/x.vp4").querySelector("img");
      const svg = decodeURIComponent(img.src.slice("data:image/svg+xml,".length));
      const holder = document.createElement("div");
      holder.style.cssText = "position: fixed; left: 0; top: 0; width: 200px; height: 200px; visibility: hidden";
      holder.innerHTML = svg;
      document.body.append(holder);
      const boxes = [...holder.querySelectorAll("text")].map((t) => { const b = t.getBBox(); return [t.textContent, b.x, b.x + b.width]; });
      holder.remove();
      return boxes;`);
    assert.deepEqual(tile.map((t) => t[0]), ['.vp4', 'Pfaff / Husqvarna Viking', 'machine file']);
    for (const [text, left, right] of tile) assert.ok(left >= 17 && right <= 183, `${text}: ${left} to ${right}`);
    const meta = await driver.executeScript(`
      const card = [...document.querySelectorAll("#grid .card")].find((c) => c.design.id === "/d/x.vp4");
      const text = card.querySelector(".meta .text");
      return [text.textContent, getComputedStyle(text).textOverflow, text.scrollWidth > text.clientWidth,
        text.getBoundingClientRect().right <= card.querySelector(".meta").getBoundingClientRect().right + 0.5];`);
    assert.deepEqual(meta, [program, 'ellipsis', true, true]);
    await p.screenshot(driver, 'page-long-texts');
  });
});

describe('the notes card, page start after page start', () => {
  let session;

  before(async () => {
    session = await p.startProgram({});
    await p.waitForScanDone(session);
  });
  after(async () => {
    await session?.stop();
  });

  const reload = async (driver, stored) => {
    if (stored === null) await driver.executeScript('localStorage.removeItem("csk.notes.shown")');
    else await driver.executeScript('localStorage.setItem("csk.notes.shown", arguments[0])', stored);
    await p.reloadPage(driver);
    return driver.executeScript(`const $ = (id) => document.getElementById(id);
      return { text: $("note-text").textContent, stored: localStorage.getItem("csk.notes.shown"),
        pic: $("note-pic").hidden ? null : $("note-pic").getAttribute("src"),
        link: $("note-link").hidden ? null : $("note-link").textContent,
        title: $("note").title, linked: $("note").classList.contains("linked"), hidden: $("note").hidden };`);
  };

  test('which note shows: the count modulo seven; anything but digits starts again', async () => {
    const { driver } = session;
    let n = await reload(driver, null);
    assert.equal(n.text, 'Corvane turns your artwork into stitches for your machine, right in your browser.');
    assert.equal(n.stored, '1');
    assert.equal(n.pic, 'notes/artwork.webp');
    assert.match(n.link, /^Visit \S+$/);
    n = await reload(driver, '7');
    assert.equal(n.stored, '8');
    assert.equal(n.pic, 'notes/artwork.webp');
    for (const bad of ['', 'x', '-1', '3.5', ' 2']) {
      n = await reload(driver, bad);
      assert.deepEqual([n.stored, n.pic], ['1', 'notes/artwork.webp'], JSON.stringify(bad));
    }
    n = await reload(driver, '4');
    assert.equal(n.text, 'Corvane is a free beta while we test it. We’d love to hear what you think.');
    assert.equal(n.link, 'Write to us');
    assert.match(n.title, /^Write to [^:\s]+@\S+ from your email app$/);
    n = await reload(driver, '5');
    assert.deepEqual([n.pic, n.link, n.title, n.linked], [null, null, '', false]);
    assert.equal(n.text, 'Tip: double-click a design to open it in Corvane, or right-click to add it to the project you have open.');
    await p.screenshot(driver, 'page-note-tip');
  });

  test('the pictures are page files of the sizes given', async () => {
    const { driver } = session;
    const sizes = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      const names = ["artwork.webp", "lettering.webp", "usb.webp", "patches.webp", "online.webp", "brand.png"];
      Promise.all(names.map((n) => new Promise((ok) => { const i = new Image(); i.onload = () => ok([n, i.naturalWidth, i.naturalHeight]);
        i.onerror = () => ok([n, 0, 0]); i.src = "notes/" + n; }))).then(done);`);
    assert.deepEqual(sizes, [
      ['artwork.webp', 339, 226], ['lettering.webp', 427, 320], ['usb.webp', 480, 258],
      ['patches.webp', 448, 320], ['online.webp', 320, 320], ['brand.png', 512, 512],
    ]);
  });

  test('the × hides the card and opens nothing', async () => {
    const { driver } = session;
    const n = await reload(driver, '0');
    assert.equal(n.linked, true);
    await (await p.byId(driver, 'note-close')).click();
    assert.equal(await p.shown(driver, 'note'), false);
  });
});
