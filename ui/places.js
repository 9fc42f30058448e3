// The places list and the file-type list.

import { $, el, onPress, quietly, run } from "./shared.js";
import { changed, ui, viewCache } from "./state.js";

function cmpText(a, b) {
  return a < b ? -1 : a > b ? 1 : 0;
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
    changed();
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
      changed();
    });
    rows.push(row);
  }
  list.replaceChildren(...rows);
}

// The file types of the view, in order, found once per view.
export function viewFormats() {
  const index = viewCache();
  if (!index.formats) {
    const set = new Set();
    const designs = ui.view.designs;
    for (let i = 0; i < designs.length; i++) set.add(designs[i].format);
    index.formats = [...set].sort(cmpText);
  }
  return index.formats;
}

let formatsShown = null;
export function renderFormats() {
  const list = $("format");
  const current = list.value;
  const formats = viewFormats();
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
