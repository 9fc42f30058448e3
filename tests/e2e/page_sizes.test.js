// The page at the smallest window, at the size it opens with and at a large one, in the light
// and the dark colour sets, with the details pane and the Activity panel open as well as
// closed: every control can be reached, the grid keeps at least one whole card, and the card
// the user picks stays in view while the grid's width changes.

import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import * as p from './program.js';
import { dstPlace } from './records.js';

const sizes = [
  [720, 480],
  [1280, 820],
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
      await p.waitForScanDone(session, 120000);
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
          5000,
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
      });
    }
  });
}

describe('the picked card while the grid changes width', () => {
  let session;

  before(async () => {
    session = await p.startProgram({ places: [dstPlace(p.scratchDir('skein-made-'), 120)] });
    await p.waitForScanDone(session, 120000);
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
      await p.waitFor(async () => (await driver.executeScript('return innerWidth')) === width, `a width of ${width}`, 5000);
      await p.settledAfterResize(driver);
      assert.equal(await pickedInView(driver), true, `${width} × ${height}`);
      assert.deepEqual(await p.misplacedCards(driver), []);
    }
    await p.screenshot(driver, 'page-picked-in-view-resized');
  });
});

describe('a double-click and a right-click on every card of the first row, at every window size', () => {
  let session;
  let opened;
  let shownLog;

  before(async () => {
    const log = p.scratchDir('skein-log-');
    opened = path.join(log, 'opened.txt');
    shownLog = path.join(log, 'shown.txt');
    session = await p.startProgram({ places: [dstPlace(p.scratchDir('skein-made-'), 60)], desktop: { opened, shown: shownLog } });
    await p.waitForScanDone(session, 120000);
    await p.waitForText(session.driver, 'status', /^60 shown/);
  });
  after(async () => {
    await session?.stop();
  });

  // The first row's cards as they stand now, [design id, name, path] each.
  const firstRow = (driver) =>
    driver.executeScript(`const cards = [...document.querySelectorAll("#grid .card")];
      const top = Math.min(...cards.map((c) => c.getBoundingClientRect().top));
      return cards.filter((c) => Math.abs(c.getBoundingClientRect().top - top) < 1)
        .sort((a, b) => a.getBoundingClientRect().left - b.getBoundingClientRect().left)
        .map((c) => [c.design.id, c.design.name, c.design.path]);`);
  // The grid at its top with the details pane closed, or open on the first card, once drawn.
  const settle = async (driver, open) => {
    await p.onPage(driver, 'ui.selected.clear(); ui.picked = arguments[0] ? shown()[0].id : null; render();', open);
    await p.scrollGridTo(driver, 0);
    assert.equal(await p.shown(driver, 'details'), open);
  };
  // Whether the card is wholly in view, and the menu over it.
  const menuAndCard = (driver, id) =>
    driver.executeScript(`const card = [...document.querySelectorAll("#grid .card")].find((c) => c.design.id === arguments[0]);
      if (!card) return null;
      const r = card.getBoundingClientRect();
      const main = document.querySelector("main").getBoundingClientRect();
      const m = document.getElementById("menu").getBoundingClientRect();
      return { inView: r.top >= main.top - 0.5 && r.bottom <= main.bottom + 0.5 && r.left >= main.left - 0.5 && r.right <= main.right + 0.5,
        menuOnIt: m.left < r.right && m.right > r.left && m.top < r.bottom && m.bottom > r.top };`, id);

  for (const [width, height] of sizes) {
    test(`${width} × ${height}: a double-click opens the card it is on in Corvane, the pane closed or open`, async () => {
      const { driver } = session;
      // At the screen's corner, so that the whole window is on the screen.
      await driver.manage().window().setRect({ x: 0, y: 0, width, height });
      await p.waitFor(async () => (await driver.executeScript('return innerWidth')) === width, `a width of ${width}`, 5000);
      for (const open of [false, true]) {
        await settle(driver, open);
        const row = await firstRow(driver);
        assert.ok(row.length >= (open ? 1 : 2), JSON.stringify(row));
        for (const [id, name] of row) {
          const what = `column ${row.findIndex((c) => c[0] === id) + 1} of ${row.length}, the pane ${open ? 'open' : 'closed'}`;
          await settle(driver, open);
          const before = p.lines(opened).length;
          await driver.actions().doubleClick(await p.cardOf(driver, id)).perform().catch((e) => {
            throw new Error(`${what}: ${e.name} ${e.message}`);
          });
          await p.waitFor(() => p.lines(opened).length > before, `the hand-off of ${what}`);
          assert.deepEqual(await p.handedOver(p.lines(opened).at(-1)), [name], what);
          assert.equal(await p.shown(driver, 'zoom'), false, what);
          assert.deepEqual(await p.onPage(driver, 'return [ui.picked, ui.selected.size]'), [id, 0], what);
        }
      }
      await settle(driver, false);
      await p.screenshot(driver, `page-double-click-${width}x${height}`);
    });

    test(`${width} × ${height}: a right-click's menu stands on the card it acts on`, async () => {
      const { driver } = session;
      // At the screen's corner, so that the whole window is on the screen.
      await driver.manage().window().setRect({ x: 0, y: 0, width, height });
      await p.waitFor(async () => (await driver.executeScript('return innerWidth')) === width, `a width of ${width}`, 5000);
      await settle(driver, false);
      const row = await firstRow(driver);
      for (const [k, [id, , file]] of row.entries()) {
        const what = `column ${k + 1} of ${row.length}`;
        await settle(driver, false);
        await p.rightClick(driver, await p.cardOf(driver, id));
        assert.deepEqual(await menuAndCard(driver, id), { inView: true, menuOnIt: true }, what);
        if (k === row.length - 1) await p.screenshot(driver, `page-menu-${width}x${height}`);
        const before = p.lines(shownLog).length;
        await driver.executeScript('[...document.querySelectorAll("#menu button")].find((b) => b.textContent === "Show in folder").click()');
        await p.waitFor(() => p.lines(shownLog).length > before, `the folder of ${what}`);
        assert.equal(p.lines(shownLog).at(-1), file, what);
        assert.equal(await p.shown(driver, 'menu'), false, what);
      }
    });
  }
});
