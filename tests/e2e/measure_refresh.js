// Measures a refresh of the page over a large index in the real program (not a test: it reports
// figures).
//   node measure_refresh.js COLLECTION [runs]
// COLLECTION is a folder that `scan_bench --count 50000 --dir COLLECTION --keep` left: its
// `designs` are the place, and its `data` (index.json and the picture cache) start each program's
// data folder, so that the program's own first look finds every picture cached. Once that look
// has ended, the page refreshes `runs` times; each time are reported: how long the `state` call
// took to answer, how long a `version` call sent 20 ms after it waited, the whole refresh (from
// the call to the first frame painted after the grid is drawn), the number of frames and the
// longest gap between two painted frames during it, how long a `version` call sent 20 ms into
// it waited, how late a click on a card made 150 ms into the refresh was handled (from then to
// the end of its render), the same for a click made through the window, and the page's parts
// apart. With the load average.
//
// SKEIN_PROGRAMS, programs joined by ":", starts each of them side by side and takes every
// refresh from each in turn, so that they are compared under the same load.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { loadavg } from 'node:os';
import path from 'node:path';

import * as p from './program.js';

const collection = process.argv[2];
if (!collection || !fs.existsSync(path.join(collection, 'data', 'index.json')))
  throw new Error('usage: node measure_refresh.js COLLECTION [runs] (a folder scan_bench --keep left)');
const runs = Number(process.argv[3] || 5);
const programs = (process.env.SKEIN_PROGRAMS || p.program).split(':');
const load = () => loadavg().map((x) => x.toFixed(1)).join(' ');
const place = path.resolve(collection, 'designs');

// Each program gets a data folder of its own, made from the collection's: the index copied, the
// pictures linked (a picture is replaced by a new file, never written in place).
function dataHome() {
  const home = p.scratchDir('skein-refresh-');
  const dir = path.join(home, p.identifier);
  fs.mkdirSync(dir, { recursive: true });
  fs.copyFileSync(path.join(collection, 'data', 'index.json'), path.join(dir, 'index.json'));
  execFileSync('cp', ['-al', path.join(collection, 'data', 'thumbs'), path.join(dir, 'thumbs')]);
  fs.writeFileSync(path.join(dir, 'places.json'), JSON.stringify([place]));
  return home;
}

async function open(program, k) {
  const session = await p.startProgram({ program, dataHome: dataHome() });
  const { driver } = session;
  await driver.manage().window().setRect({ x: k * 1300, y: 0, width: 1280, height: 820 });
  await driver.manage().setTimeouts({ script: 600000 });
  // The first look's end, as the page shows it: asking for the state to learn it would move
  // tens of megabytes through the driver each time.
  await p.waitForText(driver, 'status', /^[1-9][\d,]* shown(?!.*looking)/, 1800000);
  return { program, session, driver };
}

// One refresh as the page makes it after a look, with a version call and a click in its course.
const once = (driver) =>
  p.onPageAsync(driver, `
    const done = arguments[arguments.length - 1];
    const frames = [];
    let running = true;
    const frame = () => {
      if (!running) return;
      frames.push(performance.now());
      requestAnimationFrame(frame);
    };
    const seen = {};
    const grid = document.getElementById("grid");
    const start = () => {
      const t0 = performance.now();
      frames.push(t0);
      requestAnimationFrame(frame);
      const refreshed = refresh();
      setTimeout(() => {
        const sent = performance.now();
        window.skein.invoke("version").then(() => (seen.version = performance.now() - sent));
      }, 20);
      setTimeout(() => {
        const at = performance.now();
        const card = grid.querySelector(".card");
        if (!card) return;
        card.click();
        seen.click = performance.now() - (t0 + 150);
        seen.clickLate = at - (t0 + 150);
      }, 150);
      refreshed.then(() => {
        const drawn = performance.now();
        requestAnimationFrame(() => {
          const painted = performance.now();
          running = false;
          frames.push(painted);
          seen.refresh = painted - t0;
          seen.drawn = drawn - t0;
          const gaps = frames.slice(1).map((t, i) => t - frames[i]);
          seen.frames = frames.length;
          seen.gap = Math.max(...gaps);
          const wait = () => (seen.version === undefined ? setTimeout(wait, 5) : done(seen));
          wait();
        });
      });
    };
    // From a quiet page: two frames first.
    requestAnimationFrame(() => requestAnimationFrame(start));`);

// The state call alone, with a version call sent 20 ms after it: [state, version] in ms.
const bare = (driver) =>
  p.onPageAsync(driver, `
    const done = arguments[arguments.length - 1];
    const seen = {};
    const t0 = performance.now();
    const state = window.skein.invoke("state").then(() => (seen.state = performance.now() - t0));
    setTimeout(() => {
      const sent = performance.now();
      const version = window.skein.invoke("version").then(() => (seen.alone = performance.now() - sent));
      Promise.all([state, version]).then(() => done(seen));
    }, 20);`);

// Where the page's time goes, apart: reading the answer's text in one go and, where the page
// reads it piece by piece as it comes, in pieces of 256 KB (with the longest task between two
// pieces); then a render of a new view of the same items (its lists built and the grid drawn
// first) and its layout.
const parts = (driver) =>
  p.onPageAsync(driver, `
    const done = arguments[arguments.length - 1];
    const seen = {};
    const sliced = typeof window.skein.invokeJson === "function" && typeof readView === "function";
    const text = sliced ? window.skein.invokeJson("state") : Promise.resolve(null);
    text.then(async (text) => {
      if (text !== null) {
        let t = performance.now();
        JSON.parse(text);
        seen.parse = performance.now() - t;
        let longest = 0;
        let last = performance.now();
        t = last;
        await readView(text, () => {
          const now = performance.now();
          longest = Math.max(longest, now - last);
          last = now;
          return true;
        });
        seen.slices = performance.now() - t;
        seen.slice = longest;
      }
      const t = performance.now();
      ui.view = { ...ui.view, designs: ui.view.designs.map((d) => ({ ...d })) };
      const copied = performance.now();
      render();
      const rendered = performance.now();
      document.body.offsetHeight;
      seen.render = rendered - copied;
      seen.layout = performance.now() - rendered;
      done(seen);
    });`);

// A click as the desktop makes it, through the program's window, 150 ms into a refresh: the
// time from the refresh's start until the page saw it (it waits while the window does).
async function windowClick(driver) {
  const [x, y] = await p.onPage(driver, `
    const r = document.querySelector("#grid .card").getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`);
  await p.onPage(driver, `
    window.__clicked = null;
    document.getElementById("grid").addEventListener("click", () => (window.__clicked = performance.now()), { capture: true, once: true });
    window.__started = performance.now();
    window.__refreshed = null;
    refresh().then(() => (window.__refreshed = performance.now()));`);
  const sent = Date.now();
  await p.sleep(150);
  await driver.actions({ async: true }).move({ x, y, origin: 'viewport' }).click().perform();
  const waited = Date.now() - sent;
  await p.waitFor(() => driver.executeScript('return window.__refreshed !== null && window.__clicked !== null'), 'the refresh and the click', 600000);
  const [clicked, refreshed] = await driver.executeScript('return [window.__clicked - window.__started, window.__refreshed - window.__started]');
  return { windowClick: clicked, windowClickSent: waited, windowRefresh: refreshed };
}

const ms = [];
try {
  for (const [k, program] of programs.entries()) ms.push(await open(program, k));
  const counts = await Promise.all(ms.map((m) => p.onPage(m.driver, 'return ui.view.designs.length')));
  console.log(`load average at start: ${load()}; ${counts.join(', ')} view items`);
  await p.sleep(2000);
  const results = ms.map(() => []);
  for (let i = 0; i < runs; i++)
    for (const [k, m] of ms.entries()) {
      results[k].push({ ...(await bare(m.driver)), ...(await once(m.driver)), ...(await parts(m.driver)) });
      await p.onPage(m.driver, 'ui.picked = null; ui.selected.clear(); render();');
      await p.sleep(500);
      Object.assign(results[k][i], await windowClick(m.driver));
      await p.onPage(m.driver, 'ui.picked = null; ui.selected.clear(); render();');
      await p.sleep(500);
    }
  console.log(`${runs} refreshes each; load average at end: ${load()}`);
  const fixed = (x) => (x === undefined ? '-' : x.toFixed(0));
  for (const [k, m] of ms.entries()) {
    const r = results[k];
    const col = (key) => r.map((x) => fixed(x[key])).join(', ');
    console.log(`${m.program}:`);
    console.log(`  state alone answered in ${col('state')} ms; version sent 20 ms after it waited ${col('alone')} ms`);
    console.log(`  during a refresh: version sent 20 ms after its start waited ${col('version')} ms`);
    console.log(`  refresh (call to painted grid) ${col('refresh')} ms (render done at ${col('drawn')} ms)`);
    console.log(`  frames during it ${col('frames')}; longest gap between frames ${col('gap')} ms`);
    console.log(`  the page's parts: the text read in one go ${col('parse')} ms, in pieces ${col('slices')} ms (longest piece ${col('slice')} ms); render of a new view ${col('render')} ms, its layout ${col('layout')} ms`);
    console.log(`  a click through the window 150 ms into a refresh: seen by the page ${col('windowClick')} ms after the refresh began (the driver's call returned after ${col('windowClickSent')} ms), the refresh ended at ${col('windowRefresh')} ms`);
    console.log(`  click made 150 ms in: handled ${col('click')} ms later (its timer ran ${col('clickLate')} ms late)`);
  }
} finally {
  for (const m of ms) await m.session.stop();
}
