// Measures the page with 30,000 cards in the real program (not a test: it reports figures).
//   node measure.js [cards]
// The program looks through 1,000 made-up machine files; their view items, as the state
// command answers them, are repeated under new names and paths up to the number of cards, and
// the page draws that view. Reported: the first render; from a keystroke in the search box to
// the finished render (script and layout) and to the next frame; the same for a change of the
// kind filter and of the sort and for a click on a card; the same for search results of about
// 100, 300, 1,000 and 2,000 cards; and frame times while the grid scrolls, with the frames that
// left part of the visible grid blank, and a screenshot taken while it scrolls. Beside each
// time, the processor time that the web view's process and the program spent on it, which the
// load of the machine changes far less than the time itself.
//
// SKEIN_PROGRAMS, programs joined by ":", starts each of them side by side (on a screen wide
// enough, `-screen 0 2600x1100x24`, their windows don't overlap) and takes every measurement
// from each in turn, one run at a time, so that they are compared under the same load.

import { loadavg } from 'node:os';

import * as p from './program.js';
import { dstPlace } from './records.js';

const cards = Number(process.argv[2] || 30000);
const programs = (process.env.SKEIN_PROGRAMS || p.program).split(':');
const load = () => loadavg().map((x) => x.toFixed(1)).join(' ');


const mean = (xs) => (xs.reduce((a, b) => a + b, 0) / xs.length).toFixed(1);
const max = (xs) => Math.max(...xs).toFixed(1);

async function open(program, k, place) {
  const session = await p.startProgram({ program, places: [place] }).catch((e) => {
    throw new Error(`${program}: ${e.message}`);
  });
  const { driver } = session;
  await driver.manage().window().setRect({ x: k * 1300, y: 0, width: 1280, height: 820 });
  // A loaded machine draws a frame in far more than the usual 30 s for a whole stretch.
  await driver.manage().setTimeouts({ script: 600000 });
  await p.waitForScanDone(session, 600000);
  await p.waitForText(driver, 'status', /^\d[\d,]* shown/);
  const own = session.pid;
  const web = p.pageProcesses(own)[0];
  const first = await p.onPage(driver, `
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
  return { program, session, driver, own, web, first };
}

// One change, timed to the finished render and to the next frame, with the processor time spent
// until then: [render+layout, to next frame, cards in the grid, script, web view, program].
async function timed(m, change) {
  const before = [p.processorTime(m.web), p.processorTime(m.own)];
  const r = await m.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const t0 = performance.now();
    (${change})();
    const ts = performance.now();
    document.body.offsetHeight;
    const t1 = performance.now();
    requestAnimationFrame(() => setTimeout(() => done([t1 - t0, performance.now() - t0, document.getElementById("grid").children.length, ts - t0]), 0));`);
  return [...r, p.processorTime(m.web) - before[0], p.processorTime(m.own) - before[1]];
}

const place = dstPlace(p.scratchDir('skein-made-'), 1000);
const ms = [];
try {
  for (const [k, program] of programs.entries()) ms.push(await open(program, k, place));
  console.log(`load average at start: ${load()}`);
  for (const m of ms) console.log(`${m.program}: first render of ${m.first[1]} cards: ${m.first[0].toFixed(1)} ms`);
  await p.sleep(2000);

  const report = async (what, change, runs = 5) => {
    const results = ms.map(() => []);
    for (let i = 0; i < runs; i++) for (const [k, m] of ms.entries()) results[k].push(await timed(m, change(i)));
    console.log(`${what}; load ${load()}`);
    for (const [k, m] of ms.entries()) {
      const r = results[k];
      const col = (j) => r.map((x) => x[j]);
      console.log(
        `  ${m.program}: script mean ${mean(col(3))} ms, max ${max(col(3))} ms; render+layout mean ${mean(col(0))} ms, max ${max(col(0))} ms; ` +
          `to next frame mean ${mean(col(1))} ms, max ${max(col(1))} ms; processor ${mean(col(4))} ms (web view), ${mean(col(5))} ms (program) each ` +
          `(${col(2).join(', ')} cards in the grid)`,
      );
    }
  };
  const key = (text) => `() => { const s = document.getElementById("search"); s.value = ${JSON.stringify(text)}; s.dispatchEvent(new InputEvent("input", { bubbles: true })); }`;
  const words = ['r', 'ro', 'ros', 'rose', 'rose-1'];
  await report('search keystroke (typing "rose-1")', (i) => key(words[i % words.length]), 10);
  await report('search keystroke (clearing back to all cards)', (i) => key(i % 2 ? '' : 'o'), 8);
  const select = (id, value) => `() => { const e = document.getElementById("${id}"); e.value = "${value}"; e.dispatchEvent(new Event("change")); }`;
  await report('kind filter change', (i) => select('kind', ['design', '', 'zip', ''][i % 4]), 8);
  await report('sort change (each order the first time)', (i) => select('sort', ['stitches', 'size', 'folder', 'name'][i]), 4);
  await report('sort change (again)', (i) => select('sort', ['stitches', 'size', 'folder', 'name'][i % 4]), 8);
  await report('pick a card (click)', (i) => `() => document.querySelectorAll("#grid .card")[${i % 8}].click()`, 10);
  for (const m of ms) await p.onPage(m.driver, 'ui.picked = null; render();');

  // By the size of the result: a search text is found whose result is nearest each size, and
  // the search box goes from empty to that text and back, as a paste or a fast typist does.
  // The first run meets cards not drawn before; the later runs find them drawn once already.
  const texts = await p.onPage(ms[0].driver, `
    const designs = ui.view.designs;
    const lower = { names: designs.map((d) => d.name.toLowerCase()), folders: designs.map((d) => d.folder.toLowerCase()) };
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
    const runs = ms.map(() => []);
    for (let i = 0; i < 5; i++) {
      for (const [k, m] of ms.entries()) {
        await timed(m, key(''));
        runs[k].push(await timed(m, key(text)));
      }
    }
    const f = (r) => `${r[1].toFixed(0)} (script ${r[3].toFixed(0)}, ${r[2]} in grid)`;
    console.log(`search "" to "${text}", ${count} shown; load ${load()}`);
    for (const [k, m] of ms.entries()) {
      console.log(`  ${m.program}: first ${f(runs[k][0])}; then ${runs[k].slice(1).map(f).join(', ')} ms to next frame; mean ${mean(runs[k].map((r) => r[1]))} ms`);
    }
  }

  // Each frame first checks that the cards painted last frame cover the visible part of the
  // grid. Two stretches of 60 frames from each program in turn. The first frame of a stretch is
  // not checked: the jump to its start comes before it, and the page's redraw for the jump runs
  // after this callback in that same frame, so the cards it would see were never painted there.
  const scrolls = ms.map(() => []);
  for (let round = 0; round < 2; round++) {
    for (const [k, m] of ms.entries()) {
      await m.driver.executeScript(`(${key('')})()`);
      const before = [p.processorTime(m.web), p.processorTime(m.own)];
      const r = await m.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const main = document.querySelector("main");
        const grid = document.getElementById("grid");
        main.scrollTop = arguments[0];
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
          if (frames > 0 && (top > Math.max(view.top, all.top) + 1 || bottom < Math.min(view.bottom, all.bottom) - 1)) blank++;
          main.scrollTop += 240;
          if (++frames < 61) requestAnimationFrame(step);
          else done([times.slice(1), blank]);
        };
        requestAnimationFrame(step);`, round * 100000);
      scrolls[k].push({ times: r[0], blank: r[1], web: p.processorTime(m.web) - before[0], own: p.processorTime(m.own) - before[1] });
    }
  }
  console.log(`scrolling 240 px a frame, 120 frames; load ${load()}`);
  for (const [k, m] of ms.entries()) {
    const times = scrolls[k].flatMap((s) => s.times);
    const frames = times.length;
    const blank = scrolls[k].reduce((a, s) => a + s.blank, 0);
    const web = scrolls[k].reduce((a, s) => a + s.web, 0) / frames;
    const own = scrolls[k].reduce((a, s) => a + s.own, 0) / frames;
    console.log(`  ${m.program}: mean frame ${mean(times)} ms, longest ${max(times)} ms, ${blank} frames with a blank part; processor ${web.toFixed(0)} ms (web view), ${own.toFixed(0)} ms (program) a frame`);
  }

  // A screenshot while the grid scrolls on its own, 240 px a frame.
  const { driver } = ms[ms.length - 1];
  await driver.executeScript(`
    const main = document.querySelector("main");
    let frames = 0;
    const step = () => { main.scrollTop += 240; if (++frames < 600) requestAnimationFrame(step); };
    requestAnimationFrame(step);`);
  await p.sleep(1500);
  await p.screenshot(driver, `page-${cards}-cards-scrolling`);
  await p.screenshot(driver, `page-${cards}-cards`);
} finally {
  for (const m of ms) await m.session.stop();
}
