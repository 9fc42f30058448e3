// What the grid lists and in which order: the view filtered by place, kind, file type and search
// text, and sorted.

import { $ } from "./shared.js";
import { ui, viewIndex } from "./state.js";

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

export function lowered() {
  const index = viewIndex();
  if (!index.lower) {
    const designs = ui.view.designs;
    const names = designs.map((d) => d.name.toLowerCase());
    const folders = designs.map((d) => d.folder.toLowerCase());
    // One text per item for the search: a search text never holds a line break (the search box
    // takes none), so it is found in this text exactly when it is in the name or the folder.
    const texts = names.map((n, i) => n + "\n" + folders[i]);
    index.lower = { names, folders, texts };
  }
  return index.lower;
}

// The view in each sort order, built once per view and order: the sort is stable and the
// filters keep the order of what they pass, so filtering the sorted list gives the same list as
// sorting the filtered one.
function sortedView(sort) {
  const index = viewIndex();
  let order = index.orders.get(sort);
  if (order) return order;
  const designs = ui.view.designs;
  const n = designs.length;
  const keyed = new Array(n);
  if (sort === "size" || sort === "stitches") {
    for (let i = 0; i < n; i++) {
      const d = designs[i];
      keyed[i] = { i, k: sort === "size" ? -(d.width_mm * d.height_mm) : -d.stitches };
    }
  } else {
    const lower = lowered();
    for (let i = 0; i < n; i++) keyed[i] = { i, k: sort === "folder" ? lower.folders[i] + "/" + lower.names[i] : lower.names[i] };
  }
  keyed.sort((a, b) => (a.k < b.k ? -1 : a.k > b.k ? 1 : a.i - b.i));
  order = new Array(n);
  for (let i = 0; i < n; i++) order[i] = keyed[i].i;
  index.orders.set(sort, order);
  return order;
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
