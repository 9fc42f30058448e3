// The places list, the file-type list, what the grid lists and in which order, and what the
// open actions hand over.

import { activityOpen, renderActivity } from "./activity.js";
import { render } from "./frame.js";
import { $, byId, el, flash, onPress, quietly, run, failed, ui, viewIndex } from "./shared.js";

function inPlace(path, place) {
  if (path === place) return true;
  if (!path.startsWith(place)) return false;
  const last = place[place.length - 1];
  if (last === "/" || last === "\\") return true;
  const next = path[place.length];
  return next === "/" || next === "\\";
}

function cmpText(a, b) {
  return a < b ? -1 : a > b ? 1 : 0;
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
      if (place !== null && !inPlace(d.path, place)) continue;
      if (kind === "zip" ? !d.zipped : kind !== "" && d.kind !== kind) continue;
      if (search !== "" && !texts[i].includes(search)) continue;
      kept.push(i);
      items.push(d);
    }
  }
  lastShown = { view: ui.view, sort, format, kind, place, search, kept, items };
  return items;
}

// The list as last drawn: a redraw for a keystroke or a click leaves it alone, so that nothing
// but the grid is laid out again.
let placesShown = { places: null, place: null };

export function renderPlaces() {
  if (placesShown.places === ui.view.places && placesShown.place === ui.place) return;
  placesShown = { places: ui.view.places, place: ui.place };
  const list = $("places");
  const rows = [];
  const all = el("li", ui.place === null ? "picked" : "");
  all.title = "Show the designs of every place";
  all.append(el("span", "", "All places"));
  all.addEventListener("click", () => {
    ui.place = null;
    render();
  });
  rows.push(all);
  for (const p of ui.view.places) {
    const row = el("li", ui.place === p ? "picked" : "");
    row.title = "Show only the designs in " + p;
    row.append(el("span", "", p));
    const remove = el("button", "remove", "×");
    remove.title = "Stop looking in this place (its files stay where they are)";
    // The row is not picked by it; the scan-done that the removal sends redraws the list.
    onPress(remove, () => {
      if (ui.place === p) ui.place = null;
      run("remove_place", { path: p }, quietly);
    });
    row.append(remove);
    row.addEventListener("click", () => {
      ui.place = p;
      render();
    });
    rows.push(row);
  }
  list.replaceChildren(...rows);
}

let formatsShown = null;
export function renderFormats() {
  const list = $("format");
  const current = list.value;
  const index = viewIndex();
  if (!index.formats) {
    const set = new Set();
    const designs = ui.view.designs;
    for (let i = 0; i < designs.length; i++) set.add(designs[i].format);
    index.formats = [...set].sort(cmpText);
  }
  const formats = index.formats;
  const key = formats.join("\n");
  // Same options as last time: keep the elements, so a keystroke in the search box does not
  // rebuild the list.
  if (key !== formatsShown) {
    const options = [new Option("All types", "")];
    for (const f of formats) options.push(new Option("." + f.toLowerCase(), f));
    list.replaceChildren(...options);
    formatsShown = key;
  }
  list.value = formats.includes(current) ? current : "";
}

export function chosen() {
  if (ui.selected.size) return [...ui.selected];
  if (ui.picked !== null) return [ui.picked];
  return [];
}

export async function openInCorvane(ids, add = false) {
  const all = ids.map(byId).filter(Boolean);
  const picked = all.filter((d) => d.opens);
  if (picked.length < all.length) {
    flash("Files from other programs were left out: Corvane can’t open those.", picked.length === 0);
  }
  const paths = picked.filter((d) => !d.zipped).map((d) => d.path);
  if (picked.length > paths.length) {
    if (paths.length) flash("Designs inside a zip were left out: unzip it to open them in Corvane.");
    else flash("This is inside a zip: unzip it to open it in Corvane.", true);
  }
  if (!paths.length) return;
  const answer = await run("open_in_corvane", { paths, add });
  if (answer !== failed) {
    const address = String(answer).replace(/^https?:\/\//, "");
    flash(
      paths.length === 1
        ? `Opening the design in Corvane (${address})`
        : `Opening ${paths.length} designs in Corvane (${address})`,
    );
  }
  if (activityOpen()) renderActivity();
}
