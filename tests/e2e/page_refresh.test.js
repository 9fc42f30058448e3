// A refresh over an index of a few thousand designs in the real program: the window goes on
// while the view is built and read, the view read in slices is the one the answer holds, and
// the pictures of the first grid all come.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import * as p from './program.js';
import { dstPlace } from './records.js';

const designs = 2000;

describe(`a refresh over ${designs} designs`, () => {
  let session;

  before(async () => {
    session = await p.startProgram({ places: [dstPlace(p.scratchDir('skein-made-'), designs)] });
    await p.waitForScanDone(session);
    await p.waitForText(session.driver, 'status', /^2,000 shown(?!.*looking)/);
  });
  after(async () => {
    await session?.stop();
  });

  test('every picture of the first grid comes', async () => {
    // The first grid asks for a hundred pictures at once, which a few threads read; each is
    // answered. (The pictures in view: those further down load only when scrolled to.)
    const pictures = await p.onPageAsync(session.driver, `
      const done = arguments[arguments.length - 1];
      const box = document.querySelector("main").getBoundingClientRect();
      const images = [...document.querySelectorAll("#grid .card img")].filter((img) => {
        const r = img.getBoundingClientRect();
        return r.bottom > box.top && r.top < box.bottom;
      });
      const wait = () => (images.every((img) => img.complete) ? done(images.map((img) => img.naturalWidth > 0)) : setTimeout(wait, 50));
      wait();`);
    assert.ok(pictures.length >= 10, `${pictures.length} pictures in view`);
    assert.deepEqual(pictures.filter((ok) => !ok), []);
  });

  test('a call made while the view is built is answered before the refresh ends', async () => {
    // The view is built away from the loop that answers the page's calls, so `version`, asked
    // for after the refresh's `state`, comes back first, however fast the machine.
    for (let run = 0; run < 3; run++) {
      const order = await p.onPageAsync(session.driver, `
        const done = arguments[arguments.length - 1];
        const order = [];
        const refreshed = refresh().then(() => order.push("refresh"));
        const version = window.skein.invoke("version").then(() => order.push("version"));
        Promise.all([refreshed, version]).then(() => done(order));`);
      assert.deepEqual(order, ['version', 'refresh'], `run ${run}`);
    }
    assert.match(await p.text(session.driver, 'status'), /^2,000 shown · 2,000 designs, 0 artwork$/);
  });

  test('a refresh lets frames be painted between taking the new view and drawing it', async () => {
    // The lists over the whole view are built after the answer has been read and before the grid
    // is drawn from it, a slice of time at a time. On a machine where every look at the clock
    // finds a millisecond gone, they take many slices: frames come between them, while the grid
    // still shows the last view's cards.
    const seen = await p.onPageAsync(session.driver, `
      const done = arguments[arguments.length - 1];
      const grid = document.getElementById("grid");
      const before = ui.view;
      const now = performance.now.bind(performance);
      let gone = 0;
      performance.now = () => now() + ++gone;
      let between = 0;
      let running = true;
      const frame = () => {
        if (!running) return;
        const first = grid.firstElementChild;
        if (ui.view !== before && first && !ui.view.designs.includes(first.design)) between++;
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
      refresh().then(() => {
        running = false;
        delete performance.now;
        done([between, ui.view !== before, ui.view.designs.includes(grid.firstElementChild.design)]);
      });`);
    const [between, ...drawn] = seen;
    assert.deepEqual(drawn, [true, true], 'the new view taken and drawn');
    assert.ok(between >= 1, `${between} frames between taking the view and drawing it`);
  });

  test("a look's progress that comes while the view is built leaves it to be built in slices", async () => {
    // The status line counts what the new view shows, which needs every list built: a progress
    // event in the middle of the build waits for the refresh's drawing rather than building them
    // all at once, and that drawing shows it.
    const seen = await p.onPageAsync(session.driver, `
      const done = arguments[arguments.length - 1];
      import("./state.js").then((state) => {
        const before = ui.view;
        const now = performance.now.bind(performance);
        let gone = 0;
        performance.now = () => now() + ++gone;
        let atEvent = null;
        const frame = () => {
          if (ui.view === before) {
            requestAnimationFrame(frame);
            return;
          }
          window.__skeinEvent("scan-progress", { done: 5, total: 10 });
          atEvent = { counted: state.viewCache().counts !== null, status: document.getElementById("status").textContent };
        };
        requestAnimationFrame(frame);
        refresh().then(() => {
          delete performance.now;
          done({ atEvent, status: document.getElementById("status").textContent });
        });
      });`);
    assert.ok(seen.atEvent, 'the event came while the view was built');
    assert.deepEqual(seen.atEvent, { counted: false, status: '2,000 shown · 2,000 designs, 0 artwork' });
    assert.equal(seen.status, '2,000 shown · 2,000 designs, 0 artwork · looking… 5 / 10');
    await p.sendEvent(session.driver, 'scan-done');
    await p.waitForText(session.driver, 'status', /^2,000 shown · 2,000 designs, 0 artwork$/);
  });

  test('the lookups, texts and orders of a view built a step at a time are those built at once', async () => {
    // Each step is given a time already past, so it does its least each time and goes on from
    // there the next. Names that tie, that differ in case only or hold letters beyond ASCII, ids
    // that come twice (the first one counts), sizes and stitches that tie.
    const r = await p.onPageAsync(session.driver, `
      const done = arguments[arguments.length - 1];
      Promise.all([import("./state.js"), import("./view.js")]).then(([state, view]) => {
        const kept = ui.view;
        const names = ["Rose", "rose", "Émile", "émile", "zebra", "Zebra", "a", "B", "b", "ß", "İstanbul", "10", "9", "rosé", "Rose "];
        const designs = [];
        for (let i = 0; i < 3000; i++) {
          const d = kept.designs[i % kept.designs.length];
          designs.push({ ...d, id: "i" + (i % 2900), group: "g" + (i % 700), primary: i % 13 !== 0, name: names[i % names.length] + (i % 3 ? "" : " " + (i % 11)),
            folder: ["/A", "/a", "/b/Ä", "/b/ä"][i % 4], width_mm: i % 7, height_mm: 5, stitches: (i * 37) % 101 });
        }
        ui.view = { ...kept, designs };
        const steps = (step) => {
          let calls = 1;
          while (!step(0)) calls++;
          return calls;
        };
        const calls = [steps(state.buildIndex), steps(view.lowerTexts)];
        const sortBox = document.getElementById("sort");
        const orders = {};
        const expected = {};
        const keys = {
          name: (d) => d.name.toLowerCase(),
          folder: (d) => d.folder.toLowerCase() + "/" + d.name.toLowerCase(),
          size: (d) => -(d.width_mm * d.height_mm),
          stitches: (d) => -d.stitches,
        };
        for (const sort of Object.keys(keys)) {
          calls.push(steps((until) => view.sortView(sort, until)));
          sortBox.value = sort;
          orders[sort] = shown().map((d) => d.id + "@" + designs.indexOf(d));
          expected[sort] = designs
            .map((d, i) => ({ d, i, k: keys[sort](d) }))
            .sort((a, b) => (a.k < b.k ? -1 : a.k > b.k ? 1 : a.i - b.i))
            .filter((e) => e.d.primary)
            .map((e) => e.d.id + "@" + e.i);
        }
        const index = state.viewIndex();
        const lower = view.lowered();
        const wrong = [];
        designs.forEach((d, i) => {
          if (index.ids.get(d.id) !== designs.find((o) => o.id === d.id)) wrong.push("id " + d.id);
          if (lower.texts[i] !== d.name.toLowerCase() + "\\n" + d.folder.toLowerCase()) wrong.push("text " + i);
        });
        for (let g = 0; g < 700; g++) {
          const members = index.groups.get("g" + g) || [];
          const want = designs.filter((d) => d.group === "g" + g);
          if (members.length !== want.length || members.some((m, k) => m !== want[k])) wrong.push("group g" + g);
        }
        sortBox.value = "name";
        ui.view = kept;
        render();
        done({ calls, orders, expected, wrong });
      });`);
    assert.ok(r.calls.every((n) => n > 1), `steps taken: ${r.calls.join(', ')}`);
    assert.deepEqual(r.wrong, []);
    for (const sort of Object.keys(r.expected)) assert.deepEqual(r.orders[sort], r.expected[sort], sort);
  });

  test('an answer of several pieces arrives whole, in both forms', async () => {
    const read = await p.onPageAsync(session.driver, `
      const done = arguments[arguments.length - 1];
      Promise.all([window.skein.invoke("state"), window.skein.invokeJson("state")]).then(
        ([value, text]) => done([text.length, JSON.stringify(value) === text, new Set(value.designs.map((d) => d.id)).size]),
        (e) => done(String(e)));`);
    assert.ok(Array.isArray(read), String(read));
    const [length, same, ids] = read;
    assert.ok(length > 1 << 20, `a text of ${length} characters comes in several pieces of 256 KB`);
    assert.deepEqual([same, ids], [true, designs]);
  });

  test('a view read in slices is the value its whole text holds', async () => {
    // Enough items for many slices, with texts that hold what the slices are cut at.
    const same = await p.onPageAsync(session.driver, `
      const done = arguments[arguments.length - 1];
      window.skein.invokeJson("state").then(async (text) => {
        const view = JSON.parse(text);
        const base = view.designs;
        const odd = ['a,{"id":"b', '],"not_shown":1', '"designs":[', 'née › ünïcødé 🧵', '\\\\', '{"id":'];
        const many = [];
        for (let i = 0; many.length < 25000; i++) {
          const d = base[i % base.length];
          const name = odd[i % odd.length] + i;
          many.push({ ...d, id: d.id + "/" + name, name, folder: d.folder + odd[(i + 1) % odd.length] });
        }
        const big = JSON.stringify({ places: [...view.places, 'x",{"id":"y'], designs: many, not_shown: 7, scanning: false });
        const read = await readView(big, () => true);
        const whole = JSON.parse(big);
        done([big.length, JSON.stringify(read) === JSON.stringify(whole), read.designs.length, read.not_shown, read.places.length]);
      }, (e) => done(String(e)));`);
    assert.ok(Array.isArray(same), String(same));
    const [length, equal, count, notShown, places] = same;
    assert.ok(length > 3 * (1 << 22), `a text of ${length} characters reads in several slices`);
    assert.deepEqual([equal, count, notShown, places], [true, 25000, 7, 2]);
  });

  test('a view read in slices gives way to a later refresh', async () => {
    const read = await p.onPageAsync(session.driver, `
      const done = arguments[arguments.length - 1];
      window.skein.invokeJson("state").then(async (text) => {
        const view = JSON.parse(text);
        const many = [];
        for (let i = 0; many.length < 12000; i++) many.push({ ...view.designs[i % view.designs.length], id: "i" + i });
        const big = JSON.stringify({ ...view, designs: many });
        let slices = 0;
        done(await readView(big, () => ++slices < 2));
      });`);
    assert.equal(read, null);
  });

});
