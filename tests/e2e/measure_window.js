// Measures how the window goes on while a large picture is drawn, in the real program (not a
// test: it reports figures).
//   node measure_window.js [runs]
// The program looks through one made-up DST of 300,000 stitches (rows of fill). For the zoom
// view's 2400 px and the largest 4096 px, `runs` times each, the page asks for the picture and
// 30 ms later for `version`; reported are the time `version` waited for its answer, the
// picture's own time, and the page's animation frames while the picture was drawn: how many,
// and the median and longest gap between two.

import fs from 'node:fs';
import { loadavg } from 'node:os';
import path from 'node:path';

import * as p from './program.js';
import { fillDst } from './records.js';

const runs = Number(process.argv[2] || 5);
const load = () => loadavg().map((x) => x.toFixed(1)).join(' ');
console.log(`program: ${p.program}`);
console.log(`load average at start: ${load()}`);

const place = p.scratchDir('skein-place-');
const big = path.join(place, 'fill-300000.dst');
fs.writeFileSync(big, fillDst('fill', { stitches: 300000 }));
const session = await p.startProgram({ places: [place] });
try {
  const { driver } = session;
  await p.waitForScanDone(session, 300000);
  const once = (size) =>
    driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const [path, size] = arguments;
       const frames = [];
       let sent = null;
       let finished = false;
       const frame = (t) => {
         if (finished) return;
         if (sent !== null) frames.push(t);
         requestAnimationFrame(frame);
       };
       requestAnimationFrame(frame);
       const t0 = performance.now();
       const seen = {};
       const picture = window.skein.invoke('picture', { path, inner: null, size });
       setTimeout(() => {
         sent = performance.now();
         window.skein.invoke('version').then(() => (seen.version = performance.now() - sent));
       }, 30);
       picture.then(() => {
         const end = performance.now();
         finished = true;
         seen.picture = end - t0;
         const times = [sent, ...frames, end];
         seen.frames = frames.length;
         const gaps = times.slice(1).map((t, i) => t - times[i]).sort((a, b) => a - b);
         seen.gap = gaps[gaps.length - 1];
         seen.median = gaps[Math.floor(gaps.length / 2)];
         // The version answer may come just after the picture's when the two wait in line.
         const wait = () => (seen.version === undefined ? setTimeout(wait, 5) : done(seen));
         wait();
       }, (error) => done({ error: String(error) }));`,
      big,
      size,
    );
  const fixed = (x) => x.toFixed(0);
  for (const size of [2400, 4096]) {
    const results = [];
    await once(size); // the first drawing warms the file cache
    for (let i = 0; i < runs; i++) results.push(await once(size));
    const failed = results.find((r) => r.error);
    if (failed) throw new Error(failed.error);
    const column = (key) => results.map((r) => r[key]);
    const range = (xs) => `${fixed(Math.min(...xs))} to ${fixed(Math.max(...xs))}`;
    console.log(
      `${size} px: version waited ${range(column('version'))} ms; picture ${range(column('picture'))} ms; ` +
        `frames while drawn ${column('frames').join(', ')}; median gap between frames ${range(column('median'))} ms, ` +
        `longest ${range(column('gap'))} ms`,
    );
  }
} finally {
  await session.stop();
}
console.log(`load average at end: ${load()}`);
