// A first look through a large place in the real program with its page, as a new user's first
// start makes it: how long the window keeps anyone waiting while the look runs and as it ends.
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" \
//     node bench/first_look.mjs [--count N] [--place DIR] [--runs R] [--window WxH]
// The place is a folder of N made-up machine files (default 50,000), or DIR (such as the designs
// that `scan_bench --count 50000 --keep` leaves). Each run starts the program on a new data
// folder, so that it looks through the place with nothing cached; from 2 s after the page has
// loaded (the web view's own first frames are not the look's) until 2 s after "Look again" is
// enabled again, the page calls `version` every 100 ms and records the gap before every animation
// frame. Reported, per run: the look's time from the start of the measure to its end, the
// processor time of the program and its web view meanwhile, the worst `version` answer and the
// longest gap between frames (over the whole stretch, and over the end alone: from the
// `scan-done` event on), and the five worst of each.
//
// SKEIN_PROGRAMS, programs joined by ":", takes the runs from each program in turn, so that they
// are compared under the same load.

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import * as p from '../tests/e2e/program.js';
import { dstPlace } from '../tests/e2e/records.js';

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

const count = Number(option('--count', 50000));
const runs = Number(option('--runs', 1));
const [width, height] = option('--window', '1280x820').split('x').map(Number);
const programs = (process.env.SKEIN_PROGRAMS || p.program).split(':');
const settle = 2000;


// The page's side: from now until `settle` ms after "Look again" is enabled again after the
// look's `scan-done`. Answers the version calls as [sent, waited] and the frames' times, from the
// start, with the times of the `scan-done` and of the end.
const record = `
  const done = arguments[arguments.length - 1];
  const settle = arguments[0];
  const button = document.getElementById("rescan");
  if (!button.disabled) {
    done({ error: "the look had ended before the measure began" });
    return;
  }
  const t0 = performance.now();
  const versions = [];
  const frames = [];
  let asked = 0;
  let finished = false;
  let doneAt = null;
  let endAt = null;
  const frame = () => {
    if (finished) return;
    frames.push(performance.now() - t0);
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const calls = setInterval(() => {
    const sent = performance.now();
    asked++;
    window.skein.invoke("version").then(() => versions.push([sent - t0, performance.now() - sent]));
  }, 100);
  window.skein.listen("scan-done", () => {
    if (doneAt === null) doneAt = performance.now() - t0;
  });
  const ended = new MutationObserver(() => {
    if (doneAt === null || button.disabled || endAt !== null) return;
    endAt = performance.now() - t0;
    ended.disconnect();
    setTimeout(() => {
      finished = true;
      clearInterval(calls);
      const answered = () => (versions.length < asked ? setTimeout(answered, 10) : done({ versions, frames, doneAt, endAt }));
      answered();
    }, settle);
  });
  ended.observe(button, { attributes: true, attributeFilter: ["disabled"] });`;

async function firstLook(program, place) {
  const dataHome = p.scratchDir('skein-first-look-');
  const session = await p.startProgram({ program, places: [place], dataHome });
  try {
    const { driver } = session;
    await driver.manage().window().setRect({ x: 0, y: 0, width, height });
    await driver.manage().setTimeouts({ script: 3600000 });
    await p.sleep(2000);
    const web = p.pageProcesses(session.pid)[0];
    const before = p.processorTime(session.pid) + p.processorTime(web);
    const seen = await driver.executeAsyncScript(record, settle);
    if (seen.error) throw new Error(`${program}: ${seen.error}`);
    seen.cpu = p.processorTime(session.pid) + p.processorTime(web) - before;
    seen.shown = await p.text(driver, 'status');
    return seen;
  } finally {
    await session.stop();
    fs.rmSync(dataHome, { recursive: true, force: true });
  }
}

const gaps = (frames, from) => {
  const out = [];
  for (let i = 1; i < frames.length; i++) if (frames[i] >= from) out.push(frames[i] - frames[i - 1]);
  return out;
};
const worst = (xs, n) => [...xs].sort((a, b) => b - a).slice(0, n);
const fixed = (xs) => xs.map((x) => x.toFixed(0)).join(', ');
const load = () => os.loadavg().map((x) => x.toFixed(2)).join(', ');
const label = (program) => path.basename(path.dirname(path.resolve(program)));

let place = option('--place', null);
let made = null;
if (place === null) {
  made = p.scratchDir('skein-first-look-place-');
  place = dstPlace(made, count);
}
place = path.resolve(place);

const cpus = os.cpus();
// The clock as the processor reports it where the system's own figure is missing (a virtual machine).
const mhz = cpus[0].speed || Number((fs.readFileSync('/proc/cpuinfo', 'utf8').match(/cpu MHz\s*:\s*([\d.]+)/) || [0, 0])[1]);
console.log(new Date().toISOString());
console.log(`Running ${path.basename(process.argv[1])}: a first look through ${place}, window ${width}x${height}`);
for (const program of programs) console.log(`  ${label(program)}: ${program}`);
console.log(`Run on (${cpus.length} X ${mhz.toFixed(0)} MHz CPU s)`);
console.log(`Load Average: ${load()}`);
const line = '-'.repeat(100);
console.log(line);
console.log(`${'Benchmark'.padEnd(36)} ${'Time'.padStart(13)} ${'CPU'.padStart(13)} ${'Iterations'.padStart(12)} UserCounters...`);
console.log(line);
const details = [];
try {
  for (let run = 0; run < runs; run++) {
    for (const program of programs) {
      const s = await firstLook(program, place);
      const waits = s.versions.map((v) => v[1]);
      const endWaits = s.versions.filter((v) => v[0] + v[1] >= s.doneAt).map((v) => v[1]);
      const all = gaps(s.frames, 0);
      const atEnd = gaps(s.frames, s.doneAt);
      const name = `BM_FirstLook/${label(program)}/run:${run + 1}`;
      console.log(
        `${name.padEnd(36)} ${`${s.endAt.toFixed(0)} ms`.padStart(13)} ${`${s.cpu.toFixed(0)} ms`.padStart(13)} ${'1'.padStart(12)} ` +
          `worst_version_ms=${Math.max(...waits).toFixed(1)} longest_gap_ms=${Math.max(...all).toFixed(1)} ` +
          `end_version_ms=${Math.max(...endWaits).toFixed(1)} end_gap_ms=${Math.max(...atEnd).toFixed(1)} ` +
          `end_ms=${(s.endAt - s.doneAt).toFixed(0)} versions=${waits.length} frames=${s.frames.length} load1=${os.loadavg()[0].toFixed(2)}`,
      );
      details.push(
        `${name}: the five worst version answers ${fixed(worst(waits, 5))} ms, the five longest frame gaps ${fixed(worst(all, 5))} ms ` +
          `(at the end: ${fixed(worst(endWaits, 5))} ms and ${fixed(worst(atEnd, 5))} ms); ${s.shown}`,
      );
    }
  }
} finally {
  if (made) fs.rmSync(made, { recursive: true, force: true });
}
console.log(line);
for (const d of details) console.log(d);
console.log(`Load Average: ${load()}`);
