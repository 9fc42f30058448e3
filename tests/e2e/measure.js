// Measures the page with 30,000 cards in the real program (not a test: it reports figures).
//   node measure.js [cards]
// The program looks through 1,000 made-up machine files; their view items, as the state
// command answers them, are repeated under new names and paths up to the number of cards, and
// the page draws that view. Reported: the first render; from a keystroke in the search box to
// the finished render (script and layout) and to the next frame; the same for a change of the
// kind filter and of the sort; and frame times while the grid scrolls.

import * as p from './program.js';
import { dstPlace } from './records.js';

const cards = Number(process.argv[2] || 30000);
console.log(`load average at start: ${(await import('node:os')).loadavg().map((x) => x.toFixed(1)).join(' ')}`);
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

  const scroll = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const main = document.querySelector("main");
    main.scrollTop = 0;
    const times = [];
    let last = performance.now();
    let frames = 0;
    const step = () => {
      const now = performance.now();
      times.push(now - last);
      last = now;
      main.scrollTop += 240;
      if (++frames < 120) requestAnimationFrame(step);
      else done([times.slice(1).reduce((a, b) => a + b, 0) / (times.length - 1), Math.max(...times.slice(1)), main.scrollTop]);
    };
    requestAnimationFrame(step);`);
  console.log(`scrolling 240 px a frame for 120 frames: mean frame ${scroll[0].toFixed(1)} ms, longest ${scroll[1].toFixed(1)} ms`);
  await p.screenshot(driver, `page-${cards}-cards`);
} finally {
  await session.stop();
}
