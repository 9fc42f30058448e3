// The page at the smallest window, at the size it opens with and at a large one, in the light
// and the dark colour sets, with the details pane and the Activity panel open as well as
// closed: every control can be reached, the grid keeps at least one whole card, and the card
// the user picks stays in view while the grid's width changes.

import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Key } from 'selenium-webdriver';

import * as p from './program.js';
import { dstPlace } from './records.js';

const sizes = [
  [720, 480],
  [1280, 820],
  [1400, 900],
  [1920, 1080],
];

// A page function: for each element of the selectors that should be shown, why it can't be
// reached, or nothing. A control is reached when scrolling the boxes that the user can scroll
// brings it wholly inside the window and inside every box that clips it, with nothing over its
// middle. Scroll positions are put back afterwards.
const unreachable = `(selectors) => {
  const problems = [];
  const clips = (e) => { const o = getComputedStyle(e); return o.overflowX !== "visible" || o.overflowY !== "visible"; };
  const userScrolls = (e) => { const o = getComputedStyle(e); return /auto|scroll/.test(o.overflowX + o.overflowY); };
  for (const selector of selectors) {
    const found = [...document.querySelectorAll(selector)];
    if (!found.length) problems.push(selector + ": not there");
    for (const e of found) {
      const name = selector + (found.length > 1 ? "[" + found.indexOf(e) + "]" : "");
      if (e.closest("[hidden]") || !e.getClientRects().length) { problems.push(name + ": hidden"); continue; }
      const boxes = [];
      for (let a = e.parentElement; a; a = a.parentElement) boxes.push(a);
      const before = boxes.map((a) => [a.scrollLeft, a.scrollTop]);
      e.scrollIntoView({ block: "nearest", inline: "nearest" });
      const moved = boxes.filter((a, k) => !userScrolls(a) && (a.scrollLeft !== before[k][0] || a.scrollTop !== before[k][1]));
      // Wholly inside each box it fits in; a control larger than the box (the details' big
      // picture in a low window) with its middle inside.
      const r = e.getBoundingClientRect();
      const mx = r.left + r.width / 2;
      const my = r.top + r.height / 2;
      const within = (left, top, right, bottom) =>
        r.width <= right - left + 0.5 && r.height <= bottom - top + 0.5
          ? r.left >= left - 0.5 && r.top >= top - 0.5 && r.right <= right + 0.5 && r.bottom <= bottom + 0.5
          : mx >= left && mx <= right && my >= top && my <= bottom;
      let inside = within(0, 0, innerWidth, innerHeight);
      for (const a of boxes) {
        if (a === document.documentElement || !clips(a)) continue;
        const c = a.getBoundingClientRect();
        const left = c.left + a.clientLeft;
        const top = c.top + a.clientTop;
        if (!within(left, top, left + a.clientWidth, top + a.clientHeight)) inside = false;
      }
      const hit = document.elementFromPoint(mx, my);
      if (moved.length) problems.push(name + ": only a box the user can't scroll brings it into view");
      else if (!inside) problems.push(name + ": outside the window or its box");
      else if (!hit || !(e === hit || e.contains(hit))) problems.push(name + ": covered by " + (hit ? hit.tagName + "." + hit.className : "nothing"));
      boxes.forEach((a, k) => { a.scrollLeft = before[k][0]; a.scrollTop = before[k][1]; });
    }
  }
  return problems;
}`;

// A page function: how the grid stands. Whole cards are those lying wholly in the visible part
// of the main area, with nothing over them.
const gridFacts = `() => {
  const main = document.querySelector("main");
  const box = main.getBoundingClientRect();
  const view = { left: box.left + main.clientLeft, top: box.top + main.clientTop };
  view.right = view.left + main.clientWidth;
  view.bottom = view.top + main.clientHeight;
  const whole = (r) => r.left >= view.left - 0.5 && r.right <= view.right + 0.5 && r.top >= view.top - 0.5 && r.bottom <= view.bottom + 0.5;
  const cards = [...document.querySelectorAll("#grid .card")];
  const open = (c) => { const r = c.getBoundingClientRect(); const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2); return hit && c.contains(hit); };
  const picked = cards.find((c) => c.classList.contains("picked"));
  return {
    wholeCards: cards.filter((c) => whole(c.getBoundingClientRect()) && open(c)).length,
    pickedInView: picked ? whole(picked.getBoundingClientRect()) && open(picked) : null,
    gridWidth: document.getElementById("grid").clientWidth,
    cardWidth: cards.length ? cards[0].getBoundingClientRect().width : 0,
    sideways: [document.documentElement, document.body, document.querySelector("header"), main, document.querySelector("footer")]
      .filter((e) => e.scrollWidth > e.clientWidth + 1).map((e) => e.tagName.toLowerCase()),
    footerLines: Math.round(document.getElementById("status").getBoundingClientRect().height / 16),
  };
}`;

const closedControls = ['#search', '#kind', '#format', '#sort', '#rescan', '#places li', '#places .remove', '#add', '#toggle-activity', '#open-about'];
const openControls = [...closedControls, '#close-details', '#d-pic', '#d-open', '#d-show'];

for (const dark of [false, true]) {
  const set = dark ? 'dark' : 'light';
  describe(`the page at every window size, ${set}`, () => {
    let session;

    before(async () => {
      session = await p.startProgram({
        places: [dstPlace(p.scratchDir('skein-made-'), 60)],
        env: dark ? { GTK_THEME: 'Adwaita:dark' } : {},
      });
      await p.waitForScanDone(session);
      await p.waitForText(session.driver, 'status', /^60 shown/);
    });
    after(async () => {
      await session?.stop();
    });

    for (const [width, height] of sizes) {
      test(`${width} × ${height}: every control in reach, whole cards, the picked card in view`, async () => {
        const { driver } = session;
        await driver.manage().window().setRect({ width, height });
        await p.waitFor(
          async () => (await driver.executeScript('return [innerWidth, innerHeight]')).join() === `${width},${height}`,
          `a window of ${width} × ${height}`,
        );
        await p.onPage(driver, 'ui.picked = null; ui.selected.clear(); render(); document.querySelector("main").scrollTop = 0;');
        if (await p.shown(driver, 'activity')) await (await p.byId(driver, 'toggle-activity')).click();
        await p.scrollGridTo(driver, 0);
        assert.equal(await driver.executeScript('return matchMedia("(prefers-color-scheme: dark)").matches'), dark);

        assert.deepEqual(await driver.executeScript(`return (${unreachable})(arguments[0])`, closedControls), []);
        let grid = await driver.executeScript(`return (${gridFacts})()`);
        assert.deepEqual(grid.sideways, []);
        assert.ok(grid.wholeCards >= 1, JSON.stringify(grid));
        assert.equal(grid.footerLines, 1);
        await p.screenshot(driver, `page-size-${width}x${height}-${set}`);

        // The last card of the first row: the pane that opens narrows the grid to fewer
        // columns, which moves that card down a row or more.
        const columns = await driver.executeScript('return getComputedStyle(document.getElementById("grid")).gridTemplateColumns.split(" ").length');
        const cardEl = await driver.executeScript('return document.querySelectorAll("#grid .card")[arguments[0]]', columns - 1);
        await cardEl.click();
        await (await p.byId(driver, 'toggle-activity')).click();
        await p.settledAfterResize(driver);
        assert.deepEqual(await driver.executeScript(`return (${unreachable})(arguments[0])`, openControls), []);
        grid = await driver.executeScript(`return (${gridFacts})()`);
        assert.deepEqual(grid.sideways, []);
        assert.ok(grid.gridWidth >= 170 && grid.cardWidth >= 170, JSON.stringify(grid));
        assert.ok(grid.wholeCards >= 1, JSON.stringify(grid));
        assert.equal(grid.pickedInView, true, JSON.stringify(grid));
        assert.deepEqual(await p.misplacedCards(driver), []);
        await p.screenshot(driver, `page-size-${width}x${height}-${set}-open`);
        await driver.actions().move({ origin: cardEl }).contextClick().perform();
        assert.equal(await p.shown(driver, 'menu'), true);
        await p.screenshot(driver, `page-size-${width}x${height}-${set}-menu`);
        await driver.actions().keyDown(Key.ESCAPE).keyUp(Key.ESCAPE).perform();
      });
    }
  });
}

describe('the picked card while the grid changes width', () => {
  let session;

  before(async () => {
    session = await p.startProgram({ places: [dstPlace(p.scratchDir('skein-made-'), 120)] });
    await p.waitForScanDone(session);
    await p.waitForText(session.driver, 'status', /^120 shown/);
  });
  after(async () => {
    await session?.stop();
  });

  const pickedInView = (driver) => driver.executeScript(`return (${gridFacts})().pickedInView`);

  test('a card of the second row, picked, stays in view as the pane opens, and as the window narrows', async () => {
    const { driver } = session;
    await driver.manage().window().setRect({ width: 1280, height: 820 });
    await p.scrollGridTo(driver, 0);
    // Five columns at this size; the pane leaves three, so this card goes to the fourth row.
    const columns = await driver.executeScript('return getComputedStyle(document.getElementById("grid")).gridTemplateColumns.split(" ").length');
    assert.equal(columns, 5);
    const card = await driver.executeScript('return document.querySelectorAll("#grid .card")[9]');
    await card.click();
    assert.equal(await p.shown(driver, 'details'), true);
    assert.deepEqual(await p.misplacedCards(driver), []);
    assert.equal(await pickedInView(driver), true);
    assert.equal(await p.gridBlankNow(driver), false);
    await p.screenshot(driver, 'page-picked-in-view');

    // Scrolled part way down, then the window made as small as it goes and large again.
    const name = await p.onPage(driver, 'return ui.view.designs.find((d) => d.id === ui.picked).name');
    await driver.executeScript('document.querySelector("main").scrollTop = 0');
    await (await p.scrollToCard(driver, name)).click();
    for (const [width, height] of [[720, 480], [1920, 1080], [1280, 820]]) {
      await driver.manage().window().setRect({ width, height });
      await p.waitFor(async () => (await driver.executeScript('return innerWidth')) === width, `a width of ${width}`);
      await p.settledAfterResize(driver);
      assert.equal(await pickedInView(driver), true, `${width} × ${height}`);
      assert.deepEqual(await p.misplacedCards(driver), []);
    }
    await p.screenshot(driver, 'page-picked-in-view-resized');
  });
});

// The sizes the gestures on the first row are tried at: the smallest window, the one the program
// opens with, and one a little larger.
const gestureSizes = [
  [720, 480],
  [1280, 820],
  [1400, 900],
];

// A page function: the rectangle of the card of the item with that id, or null.
const cardRect = `(id) => {
  const card = [...document.querySelectorAll("#grid .card")].find((c) => c.design.id === id);
  if (!card) return null;
  const r = card.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height, picked: card.classList.contains("picked") };
}`;

// A page function: the tags and size texts of the cards in the grid that are cut, or tags left
// out with room for them, with the widths. A size text must be in sight, as wide as laid out
// alone and wholly inside every box around it in the card that clips; a tag may be out of sight
// only beside a size and when it doesn't fit beside what is shown, and one in sight must be as
// whole as a size text.
const cutTexts = `() => [...document.querySelectorAll("#grid .card .meta")].flatMap((meta) => {
  const card = meta.closest(".card");
  const sized = / mm$/.test(meta.querySelector(".text").textContent);
  const items = [...meta.querySelectorAll(".tag, .text")].map((e) => {
    const alone = e.cloneNode(true);
    alone.style.cssText = "position: absolute; visibility: hidden; flex: none; width: auto; margin: 0; overflow: visible";
    e.parentElement.append(alone);
    const whole = alone.getBoundingClientRect().width;
    alone.remove();
    const r = e.getBoundingClientRect();
    const clips = [];
    for (let a = e.parentElement; ; a = a.parentElement) {
      const o = getComputedStyle(a);
      if (o.overflowX !== "visible" || o.overflowY !== "visible") clips.push(a.getBoundingClientRect());
      if (a === card) break;
    }
    const meets = (c) => r.right > c.left + 0.5 && r.left < c.right - 0.5 && r.bottom > c.top + 0.5 && r.top < c.bottom - 0.5;
    const inside = (c) => r.left >= c.left - 0.5 && r.right <= c.right + 0.5 && r.top >= c.top - 0.5 && r.bottom <= c.bottom + 0.5;
    return { e, whole, r, tag: e.classList.contains("tag"), inSight: clips.every(meets), inside: clips.every(inside) };
  });
  const shown = items.filter((i) => i.inSight).reduce((sum, i) => sum + i.whole + 6, 0);
  return items.flatMap((i) => {
    const name = card.design.name + ", " + i.e.textContent;
    if (!i.tag && !sized) return [];
    if (!i.inSight) {
      if (!i.tag) return [name + ": out of sight"];
      if (!sized || shown + i.whole <= meta.clientWidth - 0.5) return [name + ": left out beside " + shown + " px of " + meta.clientWidth];
      return [];
    }
    if (i.r.width < i.whole - 0.001) return [name + ": " + i.r.width + " of " + i.whole + " px"];
    if (!i.inside) return [name + ": cut off at " + [i.r.left, i.r.right] + " px"];
    return [];
  });
})`;

// A page function: the swatches in sight that are not whole squares, or that stand closer than
// the row's gap to the text before them.
const brokenSwatches = `() => [...document.querySelectorAll("#grid .card .meta")].flatMap((meta) => {
  const box = meta.querySelector(".swatches").getBoundingClientRect();
  const text = meta.querySelector(".text").getBoundingClientRect();
  return [...meta.querySelectorAll(".swatches i")].flatMap((i, k) => {
    const r = i.getBoundingClientRect();
    const inSight = r.right > box.left && r.left < box.right && r.bottom > box.top && r.top < box.bottom;
    if (!inSight) return [];
    const whole = r.width === 10 && r.left >= box.left && r.right <= box.right && r.top >= box.top && r.bottom <= box.bottom;
    return whole && r.left - text.right >= 6 - 0.01 ? [] : [meta.parentElement.design.name + ": swatch " + k + " at " + [r.left, r.width] + " beside text to " + text.right];
  });
})`;

describe('pointer gestures on every card of the first row, at every window size', () => {
  let session;
  let opened;
  let shownLog;

  before(async () => {
    const log = p.scratchDir('skein-log-');
    opened = path.join(log, 'opened.txt');
    shownLog = path.join(log, 'shown.txt');
    session = await p.startProgram({ places: [dstPlace(p.scratchDir('skein-made-'), 60)], desktop: { opened, shown: shownLog } });
    await p.waitForScanDone(session);
    await p.waitForText(session.driver, 'status', /^60 shown/);
    // Where the page saw the last right-click.
    await session.driver.executeScript(`window.addEventListener("contextmenu", (e) => { window.lastContextMenu = [e.clientX, e.clientY]; }, true);`);
  });
  after(async () => {
    await session?.stop();
  });

  // The first row's cards as they stand now, [design id, name, path] each, left to right.
  const firstRow = (driver) =>
    driver.executeScript(`const cards = [...document.querySelectorAll("#grid .card")];
      const top = Math.min(...cards.map((c) => c.getBoundingClientRect().top));
      return cards.filter((c) => Math.abs(c.getBoundingClientRect().top - top) < 1)
        .sort((a, b) => a.getBoundingClientRect().left - b.getBoundingClientRect().left)
        .map((c) => [c.design.id, c.design.name, c.design.path]);`);
  const rectOf = (driver, id) => driver.executeScript(`return (${cardRect})(arguments[0])`, id);
  const scrolled = (driver) => driver.executeScript('return document.querySelector("main").scrollTop');
  const escape = (driver) => driver.actions().keyDown(Key.ESCAPE).keyUp(Key.ESCAPE).perform();
  // Closes the pane as a user does, with Esc or its ×, and waits for the grid to settle.
  const closePane = async (driver, how) => {
    if (how === 'Esc') await escape(driver);
    else await driver.actions().move({ origin: await p.byId(driver, 'close-details') }).click().perform();
    await p.settledAfterResize(driver);
    assert.equal(await p.shown(driver, 'details'), false, `the pane closed by ${how}`);
  };

  for (const [width, height] of gestureSizes) {
    test(`${width} × ${height}: the picked card stays at its height, the grid comes back, a double-click opens, the menu stands at the pointer`, async () => {
      const { driver } = session;
      // At the screen's corner, so that the whole window is on the screen.
      await driver.manage().window().setRect({ x: 0, y: 0, width, height });
      await p.waitFor(async () => (await driver.executeScript('return innerWidth')) === width, `a width of ${width}`);
      await p.onPage(driver, 'ui.selected.clear(); ui.picked = null; render();');
      await p.scrollGridTo(driver, 0);
      await p.settledAfterResize(driver);
      const row = await firstRow(driver);
      assert.ok(row.length >= 2, JSON.stringify(row));
      const home = {};
      for (const [id] of row) home[id] = await rectOf(driver, id);
      const homeRow = async (what) => {
        assert.equal(await scrolled(driver), 0, what);
        for (const [id] of row) {
          const r = await rectOf(driver, id);
          assert.ok(r && Math.abs(r.top - home[id].top) <= 1 && Math.abs(r.left - home[id].left) <= 1, `${what}: ${JSON.stringify([r, home[id]])}`);
        }
      };

      // Every column in turn, each after the pane was opened and closed on the columns before.
      for (const [k, [id, name, file]] of row.entries()) {
        const what = `column ${k + 1} of ${row.length}`;
        const how = k % 2 === 0 ? 'Esc' : '×';

        // A click opens the pane; the grid narrows, and the card keeps its height.
        await driver.actions().move({ origin: await p.cardOf(driver, id) }).click().perform();
        await p.settledAfterResize(driver);
        assert.equal(await p.shown(driver, 'details'), true, what);
        const picked = await rectOf(driver, id);
        assert.ok(picked && picked.picked, `${what}: ${JSON.stringify(picked)}`);
        assert.ok(Math.abs(picked.top - home[id].top) <= 2, `${what}: the card went from ${home[id].top} to ${picked.top}`);
        if (k === row.length - 1) await p.screenshot(driver, `page-picked-${width}x${height}`);
        await closePane(driver, how);
        await homeRow(`${what}, the pane closed by ${how}`);

        // A double-click at a person's pace opens that card's design: its first click has opened
        // the pane before the second press comes, which may land on the grid's scroll bar.
        const before = p.lines(opened).length;
        await driver.actions().move({ origin: await p.cardOf(driver, id) }).press().release().pause(100).press().release().perform();
        await p.waitFor(() => p.lines(opened).length > before, `the hand-off of ${what}`);
        assert.deepEqual(await p.handedOver(p.lines(opened).at(-1)), [name], what);
        assert.equal(await p.shown(driver, 'zoom'), false, what);
        assert.deepEqual(await p.onPage(driver, 'return [ui.picked, ui.selected.size]'), [id, 0], what);
        await p.settledAfterResize(driver);
        const opening = await rectOf(driver, id);
        assert.ok(opening && Math.abs(opening.top - home[id].top) <= 2, `${what}: the double-click moved the card from ${home[id].top} to ${JSON.stringify(opening)}`);
        await closePane(driver, how);
        await homeRow(`${what}, after the double-click and ${how}`);

        // A right-click: the card is picked, and the menu stands at the pointer, inside the window.
        await driver.actions().move({ origin: await p.cardOf(driver, id), x: 20, y: 30 }).contextClick().perform();
        await p.settledAfterResize(driver);
        assert.equal(await p.shown(driver, 'menu'), true, what);
        const placed = await driver.executeScript(`const m = document.getElementById("menu").getBoundingClientRect();
          return { menu: [m.left, m.top, m.width, m.height], window: [innerWidth, innerHeight], pointer: window.lastContextMenu };`);
        const [x, y] = placed.pointer;
        const pointerWanted = [home[id].left + home[id].width / 2 + 20, home[id].top + home[id].height / 2 + 30];
        assert.ok(Math.abs(x - pointerWanted[0]) <= 1.5 && Math.abs(y - pointerWanted[1]) <= 1.5, `${what}: the pointer at ${[x, y]}, sent to ${pointerWanted}`);
        const [left, top, w, h] = placed.menu;
        const wanted = [Math.min(x, placed.window[0] - w - 8), Math.min(y, placed.window[1] - h - 8)];
        assert.ok(Math.abs(left - wanted[0]) <= 2 && Math.abs(top - wanted[1]) <= 2, `${what}: the menu at ${[left, top]}, by the pointer ${wanted}`);
        const card = await rectOf(driver, id);
        assert.ok(card && card.picked && Math.abs(card.top - home[id].top) <= 2, `${what}: ${JSON.stringify(card)}`);
        assert.equal(await p.onPage(driver, 'return ui.picked'), id, what);
        if (k === row.length - 1) await p.screenshot(driver, `page-menu-${width}x${height}`);
        const folders = p.lines(shownLog).length;
        // (After the driver's right-click the web view sends no pointer press for the next press
        // of the main button, which the entries act on: the entry is clicked as a key would.)
        await driver.executeScript('[...document.querySelectorAll("#menu button")].find((b) => b.textContent === "Show in folder").click()');
        await p.waitFor(() => p.lines(shownLog).length > folders, `the folder of ${what}`);
        assert.equal(p.lines(shownLog).at(-1), file, what);
        assert.equal(await p.shown(driver, 'menu'), false, what);
        await closePane(driver, how);
        await homeRow(`${what}, after the menu and ${how}`);
      }
      await p.screenshot(driver, `page-double-click-${width}x${height}`);
    });
  }
});

// The window widths the cards' texts are tried at: every 60 px from the smallest window to the
// screen's width, and the sizes the gestures are tried at, so that the grid's column goes
// through its narrowest (170 px) again and again.
const textSizes = [...gestureSizes];
for (let width = 720; width <= 1920; width += 60)
  if (!textSizes.some(([w]) => w === width)) textSizes.push([width, width === 1920 ? 1080 : 820]);
textSizes.sort(([a], [b]) => a - b);

describe('the tags and size text of a card, never cut', () => {
  let session;

  before(async () => {
    session = await p.startProgram({});
    await p.waitForScanDone(session);
  });
  after(async () => {
    await session?.stop();
  });

  for (const [width, height] of textSizes) {
    test(`${width} × ${height}: eight swatches give way to every size text and tags are whole or not shown, the pane closed and open`, async (t) => {
      const { driver } = session;
      const colors = ['#112233', '#445566', '#778899', '#aabbcc', '#ddeeff', '#123456', '#654321', '#abcdef'];
      // Sizes of every width of text, loose and in a zip (whose tag takes room too).
      const designs = [];
      for (let i = 0; i < 40; i++)
        designs.push(p.viewItem({ path: `/d/n${i}.pes`, width_mm: 9.96 + i * 11.37, height_mm: 99.96 + i * 3.3, colors, ...(i % 3 === 0 ? { zipped: true, zip_name: 'z.zip', path: `/d/z${i}.zip`, inner: `n${i}.pes` } : {}) }));
      // Artwork of every width of size text, loose ("SVG") and in a zip ("SVG" and "ZIP").
      for (let i = 0; i < 20; i++) {
        const size = { width_mm: 9.96 + i * 52.7, height_mm: 9.96 + i * 52.7, colors };
        designs.push(p.viewItem({ path: `/d/art${i}.svg`, kind: 'artwork', format: 'SVG', ...size }));
        designs.push(p.viewItem({ path: `/d/art${i}.zip`, inner: `art${i}.svg`, kind: 'artwork', format: 'SVG', zipped: true, zip_name: `art${i}.zip`, ...size }));
      }
      // The widest size text beside the two tags of an artwork in a zip, the tags beside other
      // texts, and other programs' files with and without a size.
      designs.push(p.viewItem({ path: '/d/art.zip', inner: 'art.svg', kind: 'artwork', format: 'SVG', zipped: true, zip_name: 'art.zip', width_mm: 999.9, height_mm: 999.9 }));
      designs.push(p.viewItem({ path: '/d/art-zip.zip', inner: 'a.svg', kind: 'artwork', format: 'SVG', zipped: true, zip_name: 'art-zip.zip', group: 'pack', pack: 5, colors }));
      designs.push(p.viewItem({ path: '/d/abc.zip', kind: 'alphabet', zip_name: 'abc.zip', letters: ['A', 'B', 'C'], colors }));
      designs.push(p.viewItem({ path: '/d/w.emb', kind: 'listed', format: 'EMB', program: 'Wilcom / Hatch working file', width_mm: 99.9, height_mm: 99.9, colors }));
      designs.push(p.viewItem({ path: '/d/w0.emb', kind: 'listed', format: 'EMB', program: 'Wilcom / Hatch working file', stitches: 0, colors }));
      await driver.manage().window().setRect({ width, height });
      await p.waitFor(async () => (await driver.executeScript('return innerWidth')) === width, `a width of ${width}`);
      await p.showView(driver, { designs });
      const columns = new Set();
      for (const open of [false, true]) {
        await p.onPage(driver, 'ui.picked = arguments[0] ? shown()[1].id : null; render();', open);
        await p.settledAfterResize(driver);
        columns.add(await driver.executeScript('return document.querySelector("#grid .card").getBoundingClientRect().width'));
        // The grid holds the rows near its visible part: every card is looked at on the way down.
        const seen = new Set();
        for (let top = 0; ; ) {
          await p.scrollGridTo(driver, top);
          const names = await driver.executeScript('return [...document.querySelectorAll("#grid .card")].map((c) => c.design.id)');
          for (const n of names) seen.add(n);
          assert.deepEqual(await driver.executeScript(`return (${cutTexts})()`), [], `the pane ${open ? 'open' : 'closed'}, at ${top} px`);
          const [now, room, end] = await driver.executeScript('const m = document.querySelector("main"); return [m.scrollTop, m.clientHeight, m.scrollHeight];');
          if (now + room >= end - 1) break;
          top = now + room;
        }
        assert.equal(seen.size, designs.length);
        assert.deepEqual(await driver.executeScript(`return (${brokenSwatches})()`), [], `the pane ${open ? 'open' : 'closed'}`);
      }
      t.diagnostic(`cards ${[...columns].map((w) => w.toFixed(1)).join(' and ')} px wide`);
      await p.screenshot(driver, `page-size-texts-${width}x${height}`);
    });
  }
});
