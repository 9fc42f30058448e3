// Measures the page with 30,000 cards in the real program (not a test: it reports figures).
//   node measure.js [cards]
// The program looks through 1,000 made-up machine files; their view items, as the state
// command answers them, are repeated under new names and paths up to the number of cards, and
// the page draws that view. Reported: the first render; from a keystroke in the search box to
// the finished render (script and layout) and to the next frame; the same for a change of the
// kind filter and of the sort; the same for search results of about 100, 300, 1,000 and 2,000
// cards; and frame times while the grid scrolls, with the frames that left part of the visible
// grid blank, and a screenshot taken while it scrolls.

import { loadavg } from 'node:os';

import * as p from './program.js';
import { dstPlace } from './records.js';

const cards = Number(process.argv[2] || 30000);
console.log(`load average at start: ${loadavg().map((x) => x.toFixed(1)).join(' ')}`);
const session = await p.startProgram({ places: [dstPlace(p.scratchDir('skein-made-'), 1000)] });
try {
  const { driver } = session;
  await p.waitForScanDone(session, 600000);
  await p.waitForText(driver, 'status', /^\d[\d,]* shown/);
  const first = await driver.executeScript(`
    const base = ui.view.designs;
    const designs = [];
    for (let i = 0; designs.length < arguments[0]; i++) {
      const d = base[i % base.length];
      const copy = Math.floor(i / base.length);
      const path = d.path.replace(/([^/]*)$/, "c" + copy + "-$1");
      designs.push({ ...d, id: path, path, group: path, name: "c" + copy + "-" + d.name, folder: d.folder + "/c" + copy });
    }
    const t0 = performance.now();
    ui.view = { ...ui.view, designs };
    render();
    document.body.offsetHeight;
    return [performance.now() - t0, document.getElementById("grid").children.length];`, cards);
  console.log(`first render of ${first[1]} cards: ${first[0].toFixed(1)} ms`);

  const timed = (change) =>
    driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const t0 = performance.now();
      (${change})();
      const ts = performance.now();
      document.body.offsetHeight;
      const t1 = performance.now();
      requestAnimationFrame(() => setTimeout(() => done([t1 - t0, performance.now() - t0, document.getElementById("grid").children.length, ts - t0]), 0));`);
  const report = async (what, change, runs = 5) => {
    const results = [];
    for (let i = 0; i < runs; i++) results.push(await timed(change(i)));
    const script = results.map((r) => r[0]);
    const frame = results.map((r) => r[1]);
    const js = results.map((r) => r[3]);
    const max = (xs) => Math.max(...xs).toFixed(1);
    const mean = (xs) => (xs.reduce((a, b) => a + b, 0) / xs.length).toFixed(1);
    console.log(`${what}: script mean ${mean(js)} ms, max ${max(js)} ms; render+layout mean ${mean(script)} ms, max ${max(script)} ms; to next frame mean ${mean(frame)} ms, max ${max(frame)} ms (${results.map((r) => r[2]).join(', ')} cards in the grid)`);
  };
  const key = (text) => `() => { const s = document.getElementById("search"); s.value = ${JSON.stringify(text)}; s.dispatchEvent(new InputEvent("input", { bubbles: true })); }`;
  const words = ['r', 'ro', 'ros', 'rose', 'rose-1'];
  await report('search keystroke (typing "rose-1")', (i) => key(words[i]));
  await report('search keystroke (clearing back to all cards)', (i) => key(i % 2 ? '' : 'o'), 4);
  const select = (id, value) => `() => { const e = document.getElementById("${id}"); e.value = "${value}"; e.dispatchEvent(new Event("change")); }`;
  await report('kind filter change', (i) => select('kind', ['design', '', 'zip', ''][i]), 4);
  await report('sort change', (i) => select('sort', ['stitches', 'size', 'folder', 'name'][i]), 4);
  await report('pick a card (click)', (i) => `() => document.querySelectorAll("#grid .card")[${i}].click()`);

  // By the size of the result: a search text is found whose result is nearest each size, and
  // the search box goes from empty to that text and back, as a paste or a fast typist does.
  // The first run meets cards not drawn before; the later runs find them drawn once already.
  const texts = await driver.executeScript(`
    const lower = lowered();
    const designs = ui.view.designs;
    const candidates = new Set();
    for (let k = 0; k < 30; k++) {
      candidates.add("c" + k + "-");
      for (const w of ["rose", "tulip", "owl", "star", "leaf"]) candidates.add("c" + k + "-" + w);
      for (let j = 0; j < 10; j++) candidates.add("set" + j + "/c" + k);
    }
    for (let i = 0; i < 2000; i += 37)
      for (let a = 0; a < lower.names[i].length; a++)
        for (let b = a + 1; b <= Math.min(a + 6, lower.names[i].length); b++) candidates.add(lower.names[i].slice(a, b));
    const counts = [];
    for (const c of candidates) {
      let n = 0;
      for (let i = 0; i < designs.length; i++)
        if (designs[i].primary && (lower.names[i].includes(c) || lower.folders[i].includes(c))) n++;
      counts.push([c, n]);
    }
    return arguments[0].map((target) => counts.reduce((a, b) => (Math.abs(b[1] - target) < Math.abs(a[1] - target) ? b : a)));`,
    [100, 300, 1000, 1999]);
  for (const [text, count] of texts) {
    const runs = [];
    for (let i = 0; i < 5; i++) {
      await timed(key(''));
      runs.push(await timed(key(text)));
    }
    const f = (r) => `${r[1].toFixed(0)} (script ${r[3].toFixed(0)}, ${r[2]} in grid)`;
    console.log(`search "" to "${text}", ${count} shown: first ${f(runs[0])}; then ${runs.slice(1).map(f).join(', ')} ms to next frame; load ${loadavg()[0].toFixed(1)}`);
  }

  await driver.executeScript(`(${key('')})()`);
  // Each frame first checks that the cards painted last frame cover the visible part of the grid.
  const scroll = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const main = document.querySelector("main");
    const grid = document.getElementById("grid");
    main.scrollTop = 0;
    const times = [];
    let last = performance.now();
    let frames = 0;
    let blank = 0;
    const step = () => {
      const now = performance.now();
      times.push(now - last);
      last = now;
      const view = main.getBoundingClientRect();
      const all = grid.getBoundingClientRect();
      const top = grid.firstElementChild.getBoundingClientRect().top;
      const bottom = grid.lastElementChild.getBoundingClientRect().bottom;
      if (top > Math.max(view.top, all.top) + 1 || bottom < Math.min(view.bottom, all.bottom) - 1) blank++;
      main.scrollTop += 240;
      if (++frames < 120) requestAnimationFrame(step);
      else done([times.slice(1).reduce((a, b) => a + b, 0) / (times.length - 1), Math.max(...times.slice(1)), main.scrollTop, blank]);
    };
    requestAnimationFrame(step);`);
  console.log(`scrolling 240 px a frame for 120 frames: mean frame ${scroll[0].toFixed(1)} ms, longest ${scroll[1].toFixed(1)} ms, ${scroll[3]} frames with a blank part; load ${loadavg()[0].toFixed(1)}`);
  // A screenshot while the grid scrolls on its own, 240 px a frame.
  await driver.executeScript(`
    const main = document.querySelector("main");
    let frames = 0;
    const step = () => { main.scrollTop += 240; if (++frames < 600) requestAnimationFrame(step); };
    requestAnimationFrame(step);`);
  await p.sleep(1500);
  await p.screenshot(driver, `page-${cards}-cards-scrolling`);
  await p.screenshot(driver, `page-${cards}-cards`);
} finally {
  await session.stop();
}
