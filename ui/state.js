// The page state, the one way a change of it reaches the screen, and the lookups over the
// current view. Every region reads and changes the state here and says so with `changed`; the
// frame subscribes its redraw, so no region needs the frame, and the modules form no circle.

export const ui = {
  view: { places: [], designs: [], not_shown: 0, scanning: false },
  place: null,
  picked: null,
  selected: new Set(),
  progress: null,
  developer: false,
};

let redraw = () => {};

export function onChange(fn) {
  redraw = fn;
}

// The redraw runs at once, within the event that changed the state: a click's redraw is on
// screen before the next press, and a script that changes the state finds the page drawn.
export function changed() {
  redraw();
}

// Lookups by id and by group are asked for on every card and every click; they are built once
// per view and thrown away with it. Other regions keep their own per-view results here too
// (`viewCache`). (Loops over the whole view are counted loops: the web view runs for…of many
// times slower.)
let indexed = null;

// What is kept for the current view, its lookups built as far as they have got.
export function viewCache() {
  if (indexed && indexed.view === ui.view) return indexed;
  indexed = {
    view: ui.view,
    ids: new Map(),
    groups: new Map(),
    built: 0,
    sorted: new Map(),
    orders: new Map(),
    sorting: null,
    lowering: null,
    lower: null,
    formats: null,
    counts: null,
  };
  return indexed;
}

// Items between two looks at the clock, for the work over the whole view that is done in slices.
export const CHUNK = 500;

// Builds the lookups on from where they stopped, until the clock passes `until` (a
// performance.now() time); answers whether they are whole.
export function buildIndex(until = Infinity) {
  const index = viewCache();
  const { ids, groups } = index;
  const designs = index.view.designs;
  let i = index.built;
  while (i < designs.length) {
    const end = Math.min(designs.length, i + CHUNK);
    for (; i < end; i++) {
      const d = designs[i];
      if (!ids.has(d.id)) ids.set(d.id, d);
      let g = groups.get(d.group);
      if (!g) groups.set(d.group, (g = []));
      g.push(d);
    }
    if (performance.now() >= until) break;
  }
  index.built = i;
  return i === designs.length;
}

export function viewIndex() {
  const index = viewCache();
  if (index.built < index.view.designs.length) buildIndex();
  return index;
}

export function byId(id) {
  return viewIndex().ids.get(id);
}

// The design in the details pane, when it is still in the view.
export function pickedDesign() {
  return ui.picked === null ? undefined : byId(ui.picked);
}

export function groupOf(d) {
  const index = viewIndex();
  let list = index.sorted.get(d.group);
  if (!list) {
    const members = index.groups.get(d.group) || [d];
    list = members
      .map((m, i) => ({ m, i, k: m.name.toLowerCase() }))
      .sort((a, b) => (a.k < b.k ? -1 : a.k > b.k ? 1 : a.i - b.i))
      .map((e) => e.m);
    index.sorted.set(d.group, list);
  }
  return list;
}

// A refresh replaces the view; the pick and the selection hold ids and outlive it. A zip member
// that was picked before a look that found its design loose beside the zip (the zip unzipped
// there) now belongs to that design's group, whose primary item is what the grid and the
// refreshed view show of it: the pick moves to that item, so the details pane and "Open in
// Corvane" act on the loose file.
export function takeView(view) {
  ui.view = view;
  const d = pickedDesign();
  if (!d || !d.zipped) return;
  const group = viewIndex().groups.get(d.group);
  const primary = group.find((m) => m.primary);
  if (primary && !primary.zipped) ui.picked = primary.id;
}
