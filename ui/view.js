// What the grid lists and in which order: the view filtered by place, kind, file type and search
// text, and sorted.

import { $ } from "./shared.js";
import { CHUNK, ui, viewCache } from "./state.js";

// Whether the design's path lies in the place: the place's components are the path's first
// ones. Only "/" separates; empty and "." components don't count; every other character
// compares exactly (the back end's rule for the same path). A relative path lies in no absolute
// place, nor the other way round.
function components(path) {
  return path.split("/").filter((c) => c !== "" && c !== ".");
}

function placeTest(place) {
  const want = components(place);
  const absolute = place.startsWith("/");
  return (path) => {
    if (path.startsWith("/") !== absolute) return false;
    // The path's components one at a time, as far as the place has any.
    let at = 0;
    for (let k = 0; k < want.length; ) {
      if (at >= path.length) return false;
      let end = path.indexOf("/", at);
      if (end < 0) end = path.length;
      const part = path.slice(at, end);
      at = end + 1;
      if (part === "" || part === ".") continue;
      if (part !== want[k]) return false;
      k++;
    }
    return true;
  };
}

// Builds the lower-case texts on from where they stopped, until the clock passes `until` (a
// performance.now() time); answers whether they are whole.
export function lowerTexts(until = Infinity) {
  const cache = viewCache();
  if (cache.lower) return true;
  const designs = cache.view.designs;
  const part = cache.lowering || (cache.lowering = { names: [], folders: [], texts: [] });
  const { names, folders, texts } = part;
  let i = names.length;
  while (i < designs.length) {
    const end = Math.min(designs.length, i + CHUNK);
    for (; i < end; i++) {
      const d = designs[i];
      const name = d.name.toLowerCase();
      const folder = d.folder.toLowerCase();
      names.push(name);
      folders.push(folder);
      // One text per item for the search: a search text never holds a line break (the search
      // box takes none), so it is found in this text exactly when it is in the name or the
      // folder.
      texts.push(name + "\n" + folder);
    }
    if (performance.now() >= until) return false;
  }
  cache.lower = part;
  cache.lowering = null;
  return true;
}

export function lowered() {
  lowerTexts();
  return viewCache().lower;
}

// The sort keys of the items: a text, or a number for the orders that put the largest first.
function sortKeys(sort) {
  const designs = ui.view.designs;
  const n = designs.length;
  if (sort === "size" || sort === "stitches") {
    const keys = new Float64Array(n);
    for (let i = 0; i < n; i++) {
      const d = designs[i];
      keys[i] = sort === "size" ? -(d.width_mm * d.height_mm) : -d.stitches;
    }
    return keys;
  }
  const lower = lowered();
  if (sort !== "folder") return lower.names;
  const keys = new Array(n);
  for (let i = 0; i < n; i++) keys[i] = lower.folders[i] + "/" + lower.names[i];
  return keys;
}

// A stable sort of the positions of the view by their keys, a step at a time: first runs of a
// few items in place, then runs merged pairwise into runs twice as long. Equal keys keep the
// order of their positions, so the order is the one by key and then by position.
const RUN = 16;

class Sorting {
  constructor(keys) {
    const n = keys.length;
    this.keys = keys;
    this.from = new Int32Array(n);
    for (let i = 0; i < n; i++) this.from[i] = i;
    this.to = new Int32Array(n);
    this.width = 0;
    this.at = 0;
  }

  // Answers the order once it is whole, else null when the clock has passed `until`.
  run(until) {
    const keys = this.keys;
    const n = keys.length;
    if (this.width === 0) {
      const a = this.from;
      while (this.at < n) {
        const end = Math.min(n, this.at + RUN);
        for (let i = this.at + 1; i < end; i++) {
          const p = a[i];
          const k = keys[p];
          let j = i - 1;
          while (j >= this.at && k < keys[a[j]]) {
            a[j + 1] = a[j];
            j--;
          }
          a[j + 1] = p;
        }
        this.at = end;
        if (performance.now() >= until) return null;
      }
      this.width = RUN;
      this.at = 0;
    }
    while (this.width < n) {
      const { from, to, width } = this;
      while (this.at < n) {
        const mid = Math.min(n, this.at + width);
        const end = Math.min(n, this.at + 2 * width);
        let l = this.at;
        let r = mid;
        let o = this.at;
        while (l < mid && r < end) to[o++] = keys[from[r]] < keys[from[l]] ? from[r++] : from[l++];
        while (l < mid) to[o++] = from[l++];
        while (r < end) to[o++] = from[r++];
        this.at = end;
        if (performance.now() >= until) {
          if (this.at >= n) this.pass();
          return null;
        }
      }
      this.pass();
    }
    return this.from;
  }

  pass() {
    [this.from, this.to] = [this.to, this.from];
    this.width *= 2;
    this.at = 0;
  }
}

// Sorts the view in that order on from where it stopped, until the clock passes `until` (a
// performance.now() time); answers whether it is sorted.
export function sortView(sort, until = Infinity) {
  const cache = viewCache();
  if (cache.orders.has(sort)) return true;
  if (!cache.sorting || cache.sorting.sort !== sort) cache.sorting = { sort, sorting: new Sorting(sortKeys(sort)) };
  const order = cache.sorting.sorting.run(until);
  if (order === null) return false;
  cache.orders.set(sort, order);
  cache.sorting = null;
  return true;
}

// The view in each sort order, built once per view and order: the sort is stable and the
// filters keep the order of what they pass, so filtering the sorted list gives the same list as
// sorting the filtered one.
function sortedView(sort) {
  sortView(sort);
  return viewCache().orders.get(sort);
}

// The last answer, as positions in the view and as items: a search text that holds the last one
// (the next keystroke of a word) can only keep items that the last one kept, in the same order.
let lastShown = null;

// The loops over the whole view are counted loops: the web view's script engine runs a for…of
// loop over tens of thousands of items many times slower.
export function shown() {
  const search = $("search").value.trim().toLowerCase();
  const format = $("format").value;
  const kind = $("kind").value;
  const sort = $("sort").value;
  const place = ui.place;
  const designs = ui.view.designs;
  const texts = lowered().texts;
  const same =
    lastShown !== null &&
    lastShown.view === ui.view &&
    lastShown.sort === sort &&
    lastShown.format === format &&
    lastShown.kind === kind &&
    lastShown.place === place;
  if (same && search === lastShown.search) return lastShown.items;
  const kept = [];
  const items = [];
  const inPlace = place === null ? null : placeTest(place);
  if (same && search.includes(lastShown.search)) {
    const before = lastShown.kept;
    for (let k = 0; k < before.length; k++) {
      const i = before[k];
      if (texts[i].includes(search)) {
        kept.push(i);
        items.push(designs[i]);
      }
    }
  } else {
    const order = sortedView(sort);
    for (let k = 0; k < order.length; k++) {
      const i = order[k];
      const d = designs[i];
      if (format === "" ? !d.primary : d.format !== format) continue;
      if (inPlace !== null && !inPlace(d.path)) continue;
      if (kind === "zip" ? !d.zipped : kind !== "" && d.kind !== kind) continue;
      if (search !== "" && !texts[i].includes(search)) continue;
      kept.push(i);
      items.push(d);
    }
  }
  lastShown = { view: ui.view, sort, format, kind, place, search, kept, items };
  return items;
}
