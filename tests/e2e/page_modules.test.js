// The page's script modules import one another without a circle: each region reaches the state
// and the shared helpers, and the frame reaches the regions, never the other way round.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { root } from './program.js';

// The modules each module imports ("import … from" and "export … from", static or dynamic),
// by file name.
function importsOf(source) {
  const found = new Set();
  for (const m of source.matchAll(/(?:^|[;\s])(?:import|export)\s[^;]*?\bfrom\s*["']\.\/([^"']+)["']|\bimport\s*(?:\(\s*)?["']\.\/([^"']+)["']/g))
    found.add(m[1] || m[2]);
  return [...found].sort();
}

// The first circle found in the graph, as the modules along it with the first one again at its
// end; none when there is none.
function circleIn(graph) {
  const state = new Map();
  const trail = [];
  const visit = (name) => {
    state.set(name, 'open');
    trail.push(name);
    for (const next of graph[name] || []) {
      if (state.get(next) === 'open') return [...trail.slice(trail.indexOf(next)), next];
      if (!state.has(next)) {
        const found = visit(next);
        if (found) return found;
      }
    }
    trail.pop();
    state.set(name, 'done');
    return null;
  };
  for (const name of Object.keys(graph).sort()) {
    if (state.has(name)) continue;
    const found = visit(name);
    if (found) return found;
  }
  return null;
}

const ui = path.join(root, 'ui');
const modules = fs.readdirSync(ui).filter((name) => name.endsWith('.js')).sort();
const graph = Object.fromEntries(modules.map((name) => [name, importsOf(fs.readFileSync(path.join(ui, name), 'utf8'))]));

test('the reading of imports and the search for a circle', () => {
  assert.deepEqual(
    importsOf('import { a, b } from "./a.js";\nimport {\n  c,\n} from "./c.js";\nexport { d } from \'./d.js\';\nimport "./e.js";\nconst f = import("./f.js");\n// from "./g.js"'),
    ['a.js', 'c.js', 'd.js', 'e.js', 'f.js'],
  );
  const cases = [
    [{ 'a.js': ['b.js'], 'b.js': ['c.js'], 'c.js': [] }, null],
    [{ 'a.js': ['b.js', 'c.js'], 'b.js': ['c.js'], 'c.js': [] }, null],
    [{ 'a.js': ['b.js'], 'b.js': ['a.js'] }, ['a.js', 'b.js', 'a.js']],
    [{ 'a.js': ['b.js'], 'b.js': ['c.js'], 'c.js': ['b.js'] }, ['b.js', 'c.js', 'b.js']],
    [{ 'a.js': ['a.js'] }, ['a.js', 'a.js']],
  ];
  for (const [g, circle] of cases) assert.deepEqual(circleIn(g), circle, JSON.stringify(g));
});

test("the page's modules import only modules that are there, and none in a circle", () => {
  assert.ok(modules.includes('app.js') && modules.length > 5, modules.join());
  for (const [name, imports] of Object.entries(graph))
    for (const other of imports) assert.ok(modules.includes(other), `${name} imports ${other}, which is not there`);
  assert.equal(circleIn(graph), null);
});
