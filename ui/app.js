"use strict";

// ---- Page state -------------------------------------------------------------------------

const ui = {
  view: { places: [], designs: [], not_shown: 0, scanning: false },
  place: null,
  picked: null,
  selected: new Set(),
  progress: null,
  developer: false,
};
let flashTimer = null;

// ---- Shared functions -------------------------------------------------------------------

// A command's failure carries its error text as the message; its text form is that text alone,
// so the page shows it unchanged.
class CommandError extends Error {
  toString() {
    return this.message;
  }
}

function bridge() {
  return window.skein;
}

async function invoke(cmd, args) {
  try {
    return await bridge().invoke(cmd, args === undefined ? {} : args);
  } catch (e) {
    throw new CommandError(typeof e === "string" ? e : e && e.message !== undefined ? e.message : String(e));
  }
}

// The handler gets the event's payload.
function listen(name, handler) {
  bridge().listen(name, (e) => handler(e.payload));
}

function $(id) {
  return document.getElementById(id);
}

// Lookups by id and by group are asked for on every card and every click; they are built once
// per view and thrown away with it.
let indexed = null;
function viewIndex() {
  if (indexed && indexed.view === ui.view) return indexed;
  const ids = new Map();
  const groups = new Map();
  for (const d of ui.view.designs) {
    if (!ids.has(d.id)) ids.set(d.id, d);
    let g = groups.get(d.group);
    if (!g) groups.set(d.group, (g = []));
    g.push(d);
  }
  indexed = { view: ui.view, ids, groups, sorted: new Map(), orders: new Map(), lower: null, formats: null, counts: null };
  return indexed;
}

function byId(id) {
  return viewIndex().ids.get(id);
}

function thumbUrl(name) {
  return navigator.userAgent.includes("Windows") ? "http://thumb.localhost/" + name : "thumb://localhost/" + name;
}

function flash(text, bad = false) {
  const el = $("flash");
  el.textContent = text;
  el.className = bad ? "flash bad" : "flash";
  el.hidden = false;
  if (flashTimer !== null) clearTimeout(flashTimer);
  flashTimer = setTimeout(() => {
    el.hidden = true;
    flashTimer = null;
  }, 6000);
}

function errText(e) {
  return e && e.message !== undefined ? e.message : String(e);
}

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// ---- Numbers ----------------------------------------------------------------------------

function mm(v) {
  return v >= 100 ? v.toFixed(0) : v.toFixed(1);
}

function inches(v) {
  return (v / 25.4).toFixed(2);
}

function thousands(n) {
  return String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ",");
}

function sizeText(d) {
  return `${mm(d.width_mm)} × ${mm(d.height_mm)} mm`;
}

// ---- Filters and sorting ----------------------------------------------------------------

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

// The view in each sort order, built once per view and order: the sort is stable and the
// filters keep the order of what they pass, so filtering the sorted list gives the same list as
// sorting the filtered one.
function sortedView(sort) {
  const index = viewIndex();
  let order = index.orders.get(sort);
  if (order) return order;
  const designs = ui.view.designs;
  const lower = lowered();
  let key;
  if (sort === "folder") key = (d, i) => lower.folders[i] + "/" + lower.names[i];
  else if (sort === "size") key = (d) => -(d.width_mm * d.height_mm);
  else if (sort === "stitches") key = (d) => -d.stitches;
  else key = (d, i) => lower.names[i];
  const keyed = designs.map((d, i) => ({ i, k: key(d, i) }));
  keyed.sort((a, b) => (a.k < b.k ? -1 : a.k > b.k ? 1 : a.i - b.i));
  order = keyed.map((e) => e.i);
  index.orders.set(sort, order);
  return order;
}

function lowered() {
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

// The last answer, as positions in the view: a search text that holds the last one (the next
// keystroke of a word) can only keep items that the last one kept, in the same order.
let lastShown = null;

function shown() {
  const search = $("search").value.trim().toLowerCase();
  const format = $("format").value;
  const kind = $("kind").value;
  const sort = $("sort").value;
  const place = ui.place;
  const designs = ui.view.designs;
  const texts = lowered().texts;
  const filters = JSON.stringify([sort, format, kind, place]);
  let kept;
  if (lastShown && lastShown.view === ui.view && lastShown.filters === filters && search.includes(lastShown.search)) {
    kept = search === lastShown.search ? lastShown.kept : lastShown.kept.filter((i) => texts[i].includes(search));
  } else {
    kept = [];
    for (const i of sortedView(sort)) {
      const d = designs[i];
      if (format === "" ? !d.primary : d.format !== format) continue;
      if (place !== null && !inPlace(d.path, place)) continue;
      if (kind === "zip" ? !d.zipped : kind !== "" && d.kind !== kind) continue;
      if (search !== "" && !texts[i].includes(search)) continue;
      kept.push(i);
    }
  }
  lastShown = { view: ui.view, filters, search, kept };
  return kept.map((i) => designs[i]);
}

function renderPlaces() {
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
    // The press and the click that follows belong to the button alone.
    remove.addEventListener("pointerdown", (e) => {
      e.stopPropagation();
      e.preventDefault();
      if (ui.place === p) ui.place = null;
      invoke("remove_place", { path: p });
    });
    remove.addEventListener("click", (e) => e.stopPropagation());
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
function renderFormats() {
  const list = $("format");
  const current = list.value;
  const index = viewIndex();
  if (!index.formats) {
    const set = new Set();
    for (const d of ui.view.designs) set.add(d.format);
    index.formats = [...set].sort(cmpText);
  }
  const formats = index.formats;
  const set = new Set(formats);
  const key = formats.join("\n");
  // Same options as last time: keep the elements, so a keystroke in the search box does not
  // rebuild the list.
  if (key !== formatsShown) {
    const options = [new Option("All types", "")];
    for (const f of formats) options.push(new Option("." + f.toLowerCase(), f));
    list.replaceChildren(...options);
    formatsShown = key;
  }
  list.value = set.has(current) ? current : "";
}

function chosen() {
  if (ui.selected.size) return [...ui.selected];
  if (ui.picked !== null) return [ui.picked];
  return [];
}

async function openInCorvane(ids, add = false) {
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
  try {
    const address = String(await invoke("open_in_corvane", { paths, add })).replace(/^https?:\/\//, "");
    flash(
      paths.length === 1
        ? `Opening the design in Corvane (${address})`
        : `Opening ${paths.length} designs in Corvane (${address})`,
    );
  } catch (e) {
    flash(errText(e), true);
  }
  if (!$("activity").hidden) renderActivity();
}

// ---- Cards ------------------------------------------------------------------------------

const STAND_IN_NOTE = "No thread color info: stand-in colors shown for representation only.";

function standInBanner() {
  const b = el("div", "stand-in", "No thread colors in file");
  b.title = STAND_IN_NOTE;
  return b;
}

function groupOf(d) {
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

function escapeSvg(text) {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;");
}

function programWords(program) {
  return program.replace(/ (?:working file|machine file|project)(?: \(.*\))?$/, "");
}

function shortProgram(program) {
  return program.replace(/ (?:working file|machine file|project)/, "");
}

function listedPicture(d) {
  const font = 'font-family="Segoe UI, sans-serif"';
  const words = d.opens ? "Corvane project" : d.working ? "working file" : "machine file";
  const svg =
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 200">' +
    '<rect x="14" y="14" width="172" height="172" rx="18" fill="none" stroke="#9c94b5" stroke-width="3" stroke-dasharray="10 7"/>' +
    `<text x="100" y="104" text-anchor="middle" ${font} font-size="44" font-weight="700" fill="#6b6480">${escapeSvg("." + d.format.toLowerCase())}</text>` +
    `<text x="100" y="136" text-anchor="middle" ${font} font-size="15" fill="#6b6480">${escapeSvg(programWords(d.program))}</text>` +
    `<text x="100" y="156" text-anchor="middle" ${font} font-size="13" fill="#9c94b5">${words}</text>` +
    "</svg>";
  return "data:image/svg+xml," + encodeURIComponent(svg);
}

function pictureOf(d) {
  if (d.thumb) return thumbUrl(d.thumb);
  if (d.kind === "listed") return listedPicture(d);
  return "";
}

function picture(d) {
  const img = document.createElement("img");
  img.loading = "lazy";
  img.alt = d.name;
  img.src = pictureOf(d);
  return img;
}

function tag(text, tip) {
  const t = el("span", "tag", text);
  t.title = tip;
  return t;
}

function cardClass(d) {
  let c = "card";
  if (d.id === ui.picked) c += " picked";
  if (ui.selected.has(d.id)) c += " selected";
  return c;
}

function card(d) {
  const node = el("div", cardClass(d));
  node.title = d.inner ? `${d.path} › ${d.inner}` : d.path;
  const pic = el("div", "pic");
  if (d.pack > 1) {
    pic.classList.add("mosaic");
    for (const m of groupOf(d).slice(0, 4)) pic.append(picture(m));
  } else {
    pic.append(picture(d));
    if (d.stand_in) pic.append(standInBanner());
  }
  node.append(pic, el("div", "name", d.pack > 1 ? d.zip_name : d.name));
  const meta = el("div", "meta");
  if (d.kind === "artwork") meta.append(tag("SVG", "Artwork: open it in Corvane to start a design from it"));
  let text;
  if (d.kind === "listed") {
    meta.append(tag(d.format, d.program));
    text = d.stitches !== 0 ? sizeText(d) : d.program;
  } else if (d.kind === "alphabet") {
    const n = d.letters.length;
    meta.append(tag("ALPHABET", `${d.zip_name}: an alphabet of ${n} letters`));
    text = `${n} letters`;
  } else if (d.pack > 1) {
    meta.append(tag("ZIP", `${d.zip_name}: ${d.pack} designs inside; unzip it to open them in Corvane`));
    text = `${d.pack} designs`;
  } else if (d.zipped) {
    meta.append(tag("ZIP", `Inside ${d.zip_name}: unzip it to open it in Corvane`));
    text = sizeText(d);
  } else {
    text = sizeText(d);
  }
  meta.append(el("span", "", text));
  const swatches = el("span", "swatches");
  for (const c of d.colors.slice(0, 8)) {
    const i = document.createElement("i");
    i.style.background = c;
    swatches.append(i);
  }
  meta.append(swatches);
  node.append(meta);
  node.design = d;
  return node;
}

function clickCard(e, d) {
  if (e.ctrlKey || e.metaKey) {
    if (ui.selected.size === 0 && ui.picked !== null && ui.picked !== d.id) ui.selected.add(ui.picked);
    if (ui.selected.has(d.id)) ui.selected.delete(d.id);
    else ui.selected.add(d.id);
  } else if (e.shiftKey && ui.picked !== null) {
    const list = shown();
    const a = list.findIndex((x) => x.id === ui.picked);
    const b = list.findIndex((x) => x.id === d.id);
    if (a >= 0 && b >= 0) {
      for (let i = Math.min(a, b); i <= Math.max(a, b); i++) ui.selected.add(list[i].id);
    }
  } else {
    ui.selected.clear();
  }
  ui.picked = d.id;
  render();
}

function wireGrid() {
  const grid = $("grid");
  grid.parentElement.addEventListener("scroll", redrawWindowSoon, { passive: true });
  watchGridBox();
  const target = (e) => {
    const node = e.target.closest(".card");
    return node && node.design;
  };
  grid.addEventListener("click", (e) => {
    // Some pointer drivers report a right press as a click too; only the main button picks.
    if (e.button !== 0) return;
    const d = target(e);
    if (d) clickCard(e, d);
  });
  grid.addEventListener("dblclick", (e) => {
    const d = target(e);
    if (!d) return;
    ui.selected.clear();
    ui.picked = d.id;
    render();
    openInCorvane([d.id]);
  });
  grid.addEventListener("contextmenu", (e) => {
    const d = target(e);
    if (d && !e.shiftKey) cardMenu(e, d);
  });
}

// ---- Redraw -----------------------------------------------------------------------------

// Cards of the current view are kept and reused as long as their item is the same object:
// a redraw then costs a class update per card instead of new elements, and the element under
// the pointer survives the redraw of a first click, so a double-click lands on it.
let cardCache = { view: null, cards: new Map() };

// The grid holds the rows near the visible part of the main area only, the rest of its height
// kept as padding, so the page looks and scrolls as if every card were there. Laying out every
// card took the web view hundreds of milliseconds for a thousand cards and seconds for tens of
// thousands, far too slow for a redraw at every keystroke. Every card has the same height at a
// given column width, so the first card in the grid gives the height of every row.
const CARD_MIN = 170;
const GRID_GAP = 12;
const OVERSCAN_ROWS = 4;
let gridList = [];
let gridBox = { width: -1, height: -1 };

function cardNode(d) {
  const cards = cardCache.cards;
  let node = cards.get(d);
  if (!node) {
    node = card(d);
    cards.set(d, node);
  } else {
    const c = cardClass(d);
    if (node.className !== c) node.className = c;
  }
  return node;
}

// Cards that stay in the grid are left where they are: a scroll by a row takes out one row and
// adds one, and the web view lays out and paints only those.
function fillGrid(nodes) {
  const grid = $("grid");
  const keep = new Set(nodes);
  for (const child of [...grid.children]) if (!keep.has(child)) child.remove();
  const children = grid.children;
  for (let i = 0; i < nodes.length; i++) {
    if (children[i] !== nodes[i]) grid.insertBefore(nodes[i], children[i] || null);
  }
}

function drawWindow() {
  const grid = $("grid");
  const scroller = grid.parentElement;
  const list = gridList;
  const width = grid.clientWidth;
  gridBox = { width, height: scroller.clientHeight };
  const columns = Math.max(1, Math.floor((width + GRID_GAP) / (CARD_MIN + GRID_GAP)));
  const rows = Math.ceil(list.length / columns);
  if (!grid.firstElementChild) fillGrid(list.slice(0, columns).map(cardNode));
  const pitch = (grid.firstElementChild ? grid.firstElementChild.getBoundingClientRect().height : 0) + GRID_GAP;
  // The grid's offset in the main area, which has the same padding at its foot: a shorter list
  // than the last one lowers the furthest scroll position before the web view has laid it out.
  const offset = grid.offsetTop - scroller.offsetTop;
  const height = Math.max(0, rows * pitch - GRID_GAP);
  const top = Math.min(scroller.scrollTop, Math.max(0, offset + height + offset - scroller.clientHeight)) - offset;
  const first = Math.max(0, Math.min(rows - 1, Math.floor(top / pitch) - OVERSCAN_ROWS));
  const last = Math.min(rows - 1, Math.ceil((top + scroller.clientHeight) / pitch) + OVERSCAN_ROWS);
  grid.style.paddingTop = first * pitch + "px";
  grid.style.paddingBottom = Math.max(0, rows - 1 - last) * pitch + "px";
  fillGrid(list.slice(first * columns, (last + 1) * columns).map(cardNode));
}

let windowFrame = 0;
function redrawWindowSoon() {
  if (windowFrame) return;
  windowFrame = requestAnimationFrame(() => {
    windowFrame = 0;
    drawWindow();
  });
}

// A new width changes the columns and the height of every card (the details pane opening, the
// window resized), a new height the rows needed (the Activity panel): the window is drawn again
// before that frame is painted.
function watchGridBox() {
  const grid = $("grid");
  const observer = new ResizeObserver(() => {
    if (grid.clientWidth !== gridBox.width || grid.parentElement.clientHeight !== gridBox.height) drawWindow();
  });
  observer.observe(grid);
  observer.observe(grid.parentElement);
}

function renderGrid() {
  const list = shown();
  if (cardCache.view !== ui.view) cardCache = { view: ui.view, cards: new Map() };
  gridList = list;
  drawWindow();
  $("empty").hidden = ui.view.designs.length > 0 || ui.view.scanning;
  return list.length;
}

// The counts of the status line cover the whole view, so they are counted once per view.
function cardCounts() {
  const index = viewIndex();
  if (!index.counts) {
    const c = { designs: 0, artwork: 0, alphabets: 0, projects: 0, others: 0 };
    for (const d of ui.view.designs) {
      if (!d.primary) continue;
      if (d.kind === "artwork") c.artwork++;
      else if (d.kind === "alphabet") c.alphabets++;
      else if (d.kind === "listed") {
        if (d.opens) c.projects++;
        else c.others++;
      } else c.designs++;
    }
    index.counts = c;
  }
  return index.counts;
}

function renderStatus(count) {
  const { designs, artwork, alphabets, projects, others } = cardCounts();
  const t = thousands;
  let text = `${t(count)} shown · ${t(designs)} ${designs === 1 ? "design" : "designs"}, ${t(artwork)} artwork`;
  if (alphabets) text += `, ${t(alphabets)} ${alphabets === 1 ? "alphabet" : "alphabets"}`;
  if (projects) text += `, ${t(projects)} Corvane ${projects === 1 ? "project" : "projects"}`;
  if (others) text += `, ${t(others)} other programs’ ${others === 1 ? "file" : "files"}`;
  const ns = ui.view.not_shown;
  if (ns) text += ` · ${t(ns)} ${ns === 1 ? "file couldn't be shown" : "files couldn't be shown"}`;
  if (ui.view.scanning) {
    text += ui.progress ? ` · looking… ${t(ui.progress.done)} / ${t(ui.progress.total)}` : " · looking…";
  }
  $("status").textContent = text;
  $("rescan").disabled = ui.view.scanning;
  const open = $("open-picked");
  if (ui.selected.size < 2) {
    open.hidden = true;
  } else {
    open.textContent = `Open ${ui.selected.size} in Corvane`;
    open.hidden = false;
  }
}

function render() {
  renderPlaces();
  renderFormats();
  const count = renderGrid();
  renderDetails();
  renderStatus(count);
}

async function refresh() {
  ui.view = await invoke("state");
  render();
  if (!$("activity").hidden) renderActivity();
}

// ---- Details ----------------------------------------------------------------------------

function otherFormats(d) {
  if (d.pack > 1) return [];
  const order = d.formats.map((f) => f.toUpperCase());
  const rest = (viewIndex().groups.get(d.group) || []).filter((o) => o !== d);
  const keyed = rest.map((o, i) => ({ o, i, pos: order.indexOf(o.format.toUpperCase()) }));
  keyed.sort((a, b) => a.pos - b.pos || (a.o.zipped === b.o.zipped ? 0 : a.o.zipped ? 1 : -1) || a.i - b.i);
  const seen = new Set([d.format]);
  const out = [];
  for (const { o } of keyed) {
    if (seen.has(o.format)) continue;
    seen.add(o.format);
    out.push(o);
  }
  return out;
}

function unzipHere(d) {
  return invoke("unzip_here", { path: d.path }).then(
    (folder) => flash(`Unzipped into ${folder}: its designs show there now`),
    (e) => flash(`Couldn’t unzip it: ${errText(e)}`, true),
  );
}

function fileRows(d) {
  const rows = [];
  const mates = d.kind === "listed" ? [] : groupOf(d).filter((m) => m.kind === "listed");
  const mateFormats = new Set(mates.map((m) => m.format.toLowerCase()));
  const drawn = d.formats.filter((f) => !mateFormats.has(f));
  rows.push([
    drawn.length >= 2 ? "Formats" : "Type",
    drawn.length ? drawn.map((f) => "." + f).join(", ") : "." + d.format.toLowerCase(),
  ]);
  const matesText = (working) => {
    const seen = new Set();
    const parts = [];
    for (const m of mates) {
      if (m.working !== working || seen.has(m.format)) continue;
      seen.add(m.format);
      parts.push(`.${m.format.toLowerCase()} (${shortProgram(m.program)})`);
    }
    return parts.join(", ");
  };
  const working = matesText(true);
  if (working) rows.push(["Working files", working]);
  const machine = matesText(false);
  if (machine) rows.push(["Other machine files", machine]);
  rows.push([d.zipped ? "Zip" : "File", (d.bytes / 1024).toFixed(0) + " KB"]);
  return rows;
}

function factRows(d) {
  const size = () => [
    "Size",
    `${mm(d.width_mm)} × ${mm(d.height_mm)} mm (${inches(d.width_mm)} × ${inches(d.height_mm)} in)`,
  ];
  const sewing = () => [
    size(),
    ["Stitches", thousands(d.stitches)],
    ["Color stops", String(d.color_stops)],
    ["Trims", String(d.trims)],
  ];
  let rows;
  if (d.kind === "artwork") {
    rows = [size(), ["Shapes", thousands(d.shapes)], ["Colors", String(d.colors.length)]];
  } else if (d.kind === "alphabet") {
    rows = [["Letters", `${d.letters.length}: ${d.letters.join(" ")}`]];
    if (d.styles.length) rows.push(["Styles", d.styles.join(", ")]);
  } else if (d.kind === "listed") {
    rows = [["What it is", d.program]];
    if (d.stitches !== 0) rows.push(...sewing());
  } else {
    rows = sewing();
  }
  return rows.concat(fileRows(d));
}

function noteSentences(d) {
  const notes = [];
  if (d.zipped) {
    const what = d.kind === "alphabet" ? "its letters" : d.pack > 1 ? "them" : "it";
    notes.push(
      d.pack > 1
        ? `Inside ${d.zip_name} (${d.pack} designs): unzip it to open ${what} in Corvane.`
        : `Inside ${d.zip_name}: unzip it to open ${what} in Corvane.`,
    );
  }
  if (d.kind === "listed") {
    if (d.opens) notes.push("A Corvane project: Open in Corvane opens it.");
    else if (d.working)
      notes.push(
        `Made in another program: shown here so you can see what you have. Corvane can’t open ${d.program.replace(/ working file$/, "")} files.`,
      );
    else notes.push("A machine file Corvane can’t read yet: shown here so you can see what you have.");
  }
  if (d.also_at.length) notes.push(`Also at: ${d.also_at.join("; ")}.`);
  if (d.stand_in) notes.push(STAND_IN_NOTE);
  if (d.kind === "artwork" && d.gradients)
    notes.push("Has gradients: Corvane reads those shapes as plain black for now, so give them a solid color first.");
  if (d.kind === "artwork" && d.text)
    notes.push(
      "Has text that isn’t turned into shapes: convert it to paths first (in Inkscape: Path › Object to Path), or type it in Corvane.",
    );
  return notes;
}

function renderDetails() {
  const d = ui.picked === null ? undefined : byId(ui.picked);
  const pane = $("details");
  if (!d) {
    pane.hidden = true;
    return;
  }
  pane.hidden = false;
  const pic = $("d-pic");
  const src = pictureOf(d);
  if (pic.getAttribute("src") !== src) pic.setAttribute("src", src);
  pic.alt = d.name;
  $("d-pic-banner").replaceChildren(...(d.stand_in ? [standInBanner()] : []));
  $("d-name").textContent = d.name;
  $("d-folder").textContent = d.folder;

  const facts = [];
  for (const [term, value] of factRows(d)) facts.push(el("dt", "", term), el("dd", "", value));
  $("d-facts").replaceChildren(...facts);

  const notes = noteSentences(d);
  $("d-notes").textContent = notes.join(" ");
  $("d-notes").hidden = notes.length === 0;

  const title = $("d-colors-title");
  title.textContent = d.kind === "artwork" ? "Colors" : "Threads";
  title.hidden = d.kind === "alphabet" || (d.kind === "listed" && d.colors.length === 0);
  const threads = d.colors.map((c, k) => {
    const row = el("li");
    const chip = document.createElement("i");
    chip.style.background = c;
    const name = d.threads[k] ? d.threads[k] : c;
    row.append(chip, document.createTextNode(`${k + 1}. ${name}${d.stand_ins[k] ? " (stand-in)" : ""}`));
    return row;
  });
  $("d-threads").replaceChildren(...(d.kind === "alphabet" ? [] : threads));

  const docs = d.docs.slice(0, 6).map((entry) => {
    const li = el("li");
    const a = el("a", "", entry.slice(entry.lastIndexOf("/") + 1));
    a.href = "#";
    a.title = `Open ${entry} from the zip in your usual viewer`;
    a.addEventListener("click", (e) => {
      e.preventDefault();
      invoke("open_doc", { path: d.path, entry }).catch((err) => flash(errText(err), true));
    });
    li.append(a);
    return li;
  });
  if (d.docs.length > 6) docs.push(el("li", "more", `and ${d.docs.length - 6} more`));
  $("d-docs-list").replaceChildren(...docs);
  $("d-docs").hidden = d.docs.length === 0;

  const pack = d.pack > 1;
  const others = pack ? groupOf(d) : otherFormats(d);
  $("d-others-title").textContent = pack ? `In this zip (${d.pack} designs)` : "Same design in other formats";
  $("d-others-list").replaceChildren(
    ...others.map((o) => {
      const b = el("button", (pack ? "named" : "") + (o.id === d.id ? " current" : ""));
      b.title = `${o.name}: show its details`;
      const img = document.createElement("img");
      img.alt = o.name;
      img.src = pictureOf(o);
      const dot = o.name.lastIndexOf(".");
      b.append(img, el("span", "", pack ? (dot >= 0 ? o.name.slice(0, dot) : o.name) : "." + o.format.toLowerCase()));
      b.addEventListener("pointerdown", () => {
        ui.picked = o.id;
        render();
      });
      return b;
    }),
  );
  $("d-others").hidden = others.length === 0;

  const open = $("d-open");
  open.hidden = d.kind === "listed" && !d.opens;
  open.disabled = d.zipped || !d.opens;
  open.title = d.zipped
    ? "Unzip it first: then its designs open in Corvane"
    : "Open it in Corvane as a new project (double-click a design or press Enter does the same; right-click: add it to the open project)";
  $("d-unzip").hidden = !d.zipped;
}

// ---- Picture actions and zoom -----------------------------------------------------------

// `asked` counts the pictures asked for: the window takes input while one is drawn, so an answer
// for a zoom since closed or opened on another design is dropped.
const zoom = { scale: 1, x: 0, y: 0, url: null, drag: null, asked: 0 };

async function pictureFile(d, size = 1600) {
  let bytes = await invoke("picture", { path: d.path, inner: d.inner === undefined ? null : d.inner, size });
  if (!(bytes instanceof ArrayBuffer) && !ArrayBuffer.isView(bytes)) bytes = new Uint8Array(bytes);
  const dot = d.name.lastIndexOf(".");
  const stem = dot >= 0 ? d.name.slice(0, dot) : d.name;
  return new File([bytes], stem + ".png", { type: "image/png" });
}

async function savePicture(d) {
  try {
    const path = await invoke("save_picture", { path: d.path, inner: d.inner === undefined ? null : d.inner });
    if (path) flash(`Saved ${path}`);
  } catch (e) {
    flash(errText(e), true);
  }
}

// The clipboard item is handed over before anything is awaited, with the picture still on
// its way: a clipboard write that starts after an await has left the user's click behind.
function copyPicture(d) {
  const fail = (e) => flash(`Couldn’t copy the picture: ${String(e)}`, true);
  try {
    const item = new ClipboardItem({ "image/png": pictureFile(d, 1600) });
    navigator.clipboard.write([item]).then(() => flash("Picture copied: paste it where you like"), fail);
  } catch (e) {
    fail(e);
  }
}

async function sharePicture(d) {
  try {
    const file = await pictureFile(d, 1600);
    if (!navigator.canShare({ files: [file] })) throw new Error("this computer can’t share pictures");
    await navigator.share({ files: [file], title: d.name });
  } catch (e) {
    if (e && e.name === "AbortError") return;
    flash(`Couldn’t share it: ${e && e.message ? e.message : String(e)}`, true);
  }
}

function placeZoom() {
  $("zoom-img").style.transform = `translate(${zoom.x}px, ${zoom.y}px) scale(${zoom.scale})`;
}

function closeZoom() {
  zoom.asked += 1;
  $("zoom").hidden = true;
  zoom.drag = null;
}

async function zoomPicture(d) {
  const asked = ++zoom.asked;
  $("zoom-name").textContent = d.name;
  $("zoom").hidden = false;
  const img = $("zoom-img");
  img.hidden = true;
  $("zoom-wait").hidden = false;
  let file;
  try {
    file = await pictureFile(d, 2400);
  } catch (e) {
    if (asked !== zoom.asked) return;
    closeZoom();
    flash(`Couldn’t draw it: ${errText(e)}`, true);
    return;
  }
  if (asked !== zoom.asked) return;
  if (zoom.url) URL.revokeObjectURL(zoom.url);
  zoom.url = URL.createObjectURL(file);
  img.src = zoom.url;
}

function fitZoom() {
  const img = $("zoom-img");
  $("zoom-wait").hidden = true;
  img.hidden = false;
  const w = img.naturalWidth;
  const h = img.naturalHeight;
  zoom.scale = Math.min((0.9 * window.innerWidth) / w, (0.82 * window.innerHeight) / h);
  zoom.x = (window.innerWidth - w * zoom.scale) / 2;
  zoom.y = (window.innerHeight - h * zoom.scale) / 2 + 10;
  placeZoom();
}

function wireZoom() {
  const view = $("zoom");
  const img = $("zoom-img");
  img.addEventListener("load", fitZoom);
  view.addEventListener(
    "wheel",
    (e) => {
      e.preventDefault();
      const k = Math.exp(-0.0015 * e.deltaY);
      const next = Math.min(12, Math.max(0.05, zoom.scale * k));
      zoom.x = e.clientX - ((e.clientX - zoom.x) * next) / zoom.scale;
      zoom.y = e.clientY - ((e.clientY - zoom.y) * next) / zoom.scale;
      zoom.scale = next;
      placeZoom();
    },
    { passive: false },
  );
  img.addEventListener("pointerdown", (e) => {
    e.preventDefault();
    zoom.drag = { x: e.clientX - zoom.x, y: e.clientY - zoom.y };
    img.setPointerCapture(e.pointerId);
  });
  img.addEventListener("pointermove", (e) => {
    if (!zoom.drag) return;
    zoom.x = e.clientX - zoom.drag.x;
    zoom.y = e.clientY - zoom.drag.y;
    placeZoom();
  });
  const endDrag = () => {
    zoom.drag = null;
  };
  img.addEventListener("pointerup", endDrag);
  img.addEventListener("pointercancel", endDrag);
  // A drag that ends over the backdrop gives a click there too; only a press that began on the
  // backdrop closes the view.
  let pressedOn = null;
  view.addEventListener("pointerdown", (e) => {
    pressedOn = e.target;
  });
  view.addEventListener("click", (e) => {
    if (e.target === view && pressedOn === view) closeZoom();
  });
  $("zoom-close").addEventListener("click", closeZoom);
  $("d-pic").addEventListener("click", () => {
    const d = ui.picked === null ? undefined : byId(ui.picked);
    if (d) zoomPicture(d);
  });
}

function cardMenu(e, d) {
  e.preventDefault();
  if (!ui.selected.has(d.id)) {
    ui.selected.clear();
    ui.picked = d.id;
    render();
  }
  const ids = chosen();
  const many = ids.length > 1;
  const n = `${ids.length} designs`;
  const entries = [];
  const add = (label, tip, action) => entries.push({ label, tip, action });
  const openTip = "A new project in Corvane; the project open there is kept in Recent projects";
  if (d.kind === "listed" && ids.length === 1 && ids[0] === d.id) {
    if (d.opens) add("Open in Corvane", openTip, () => openInCorvane(ids));
    add("Show in folder", "Open the folder this file is in, with the file selected", () =>
      invoke("show_in_folder", { path: d.path }),
    );
  } else {
    if (d.zipped && ids.length === 1 && ids[0] === d.id)
      add("Unzip here", "Unpack the zip into a new folder beside it; then its designs open in Corvane", () =>
        unzipHere(d),
      );
    add(many ? `Open ${n} in Corvane` : "Open in Corvane", openTip, () => openInCorvane(ids));
    add(many ? `Add ${n} to the open project` : "Add to the project open in Corvane", "Into the project Corvane has open now", () =>
      openInCorvane(ids, true),
    );
    add("Show in folder", "Open the folder this design is in, with the file selected", () =>
      invoke("show_in_folder", { path: d.path }),
    );
    add("Zoom in on the picture", "A big picture of it: the wheel zooms in, drag to look around, Esc closes", () =>
      zoomPicture(d),
    );
    add("Save picture as…", "Save a large picture of it as a PNG file", () => savePicture(d));
    add("Copy picture", "Copy a large picture of it, to paste into a message or a document", () => copyPicture(d));
    if (typeof navigator.canShare === "function")
      add("Share picture…", "Share a picture of it through Windows (mail, nearby devices, apps)", () =>
        sharePicture(d),
      );
  }
  const menu = $("menu");
  menu.replaceChildren(
    ...entries.map(({ label, tip, action }) => {
      const b = el("button", "", label);
      b.title = tip;
      b.addEventListener("pointerdown", (ev) => {
        ev.stopPropagation();
        ev.preventDefault();
        menu.hidden = true;
        action();
      });
      return b;
    }),
  );
  menu.hidden = false;
  const w = menu.offsetWidth;
  const h = menu.offsetHeight;
  menu.style.left = Math.min(e.clientX, window.innerWidth - w - 8) + "px";
  menu.style.top = Math.min(e.clientY, window.innerHeight - h - 8) + "px";
}

// ---- Activity, about box and keys -------------------------------------------------------

async function renderActivity() {
  const events = await invoke("activity", { developer: ui.developer });
  const rows = events
    .slice(-500)
    .reverse()
    .map((ev) => {
      const row = el("li");
      const time = el("time", "", new Date(ev.time * 1000).toLocaleTimeString());
      row.append(time);
      if (ui.developer) {
        row.append(el("span", "cat", `${ev.category}/${ev.level}`));
        if (ev.level === "warn") row.className = "warn";
        else if (ev.level === "error") row.className = "error";
      }
      row.append(el("span", "", ui.developer ? ev.detail : ev.user));
      return row;
    });
  $("events").replaceChildren(...rows);
}

function siteTip(address) {
  return address.startsWith("mailto:")
    ? `Write to ${address.slice(7)} from your email app`
    : `Opens ${address} in your browser`;
}

function wireAbout() {
  const back = $("about");
  $("open-about").addEventListener("click", async () => {
    $("about-version").textContent = await invoke("version");
    back.hidden = false;
  });
  $("about-close").addEventListener("click", () => {
    back.hidden = true;
  });
  back.addEventListener("click", (e) => {
    if (e.target === back) back.hidden = true;
  });
  for (const a of back.querySelectorAll("a[data-site]")) {
    a.title = siteTip(a.dataset.site);
    a.addEventListener("click", (e) => {
      e.preventDefault();
      invoke("open_site", { url: a.dataset.site }).catch(() => {});
    });
  }
  document.addEventListener("keydown", (e) => {
    if (e.key === "Escape") back.hidden = true;
  });
}

function wire() {
  $("add").addEventListener("click", async () => {
    await invoke("add_place");
    refresh();
  });
  $("rescan").addEventListener("click", async () => {
    await invoke("rescan");
    refresh();
  });
  $("search").addEventListener("input", render);
  for (const id of ["kind", "format", "sort"]) $(id).addEventListener("change", render);
  $("close-details").addEventListener("click", () => {
    ui.picked = null;
    render();
  });
  $("d-show").addEventListener("click", () => {
    const d = ui.picked === null ? undefined : byId(ui.picked);
    if (d) invoke("show_in_folder", { path: d.path }).catch(() => {});
  });
  $("d-unzip").addEventListener("click", () => {
    const d = ui.picked === null ? undefined : byId(ui.picked);
    if (d) unzipHere(d);
  });
  $("d-open").addEventListener("click", () => openInCorvane(chosen()));
  $("open-picked").addEventListener("click", () => openInCorvane(chosen()));
  wireGrid();

  $("toggle-activity").addEventListener("click", () => {
    const panel = $("activity");
    panel.hidden = !panel.hidden;
    if (!panel.hidden) renderActivity();
  });
  $("developer").addEventListener("change", (e) => {
    ui.developer = e.target.checked;
    renderActivity();
  });

  document.addEventListener("keydown", (e) => {
    if (e.key === "Escape") {
      if (!$("zoom").hidden) {
        closeZoom();
        return;
      }
      ui.picked = null;
      ui.selected.clear();
      $("menu").hidden = true;
      render();
    } else if (e.key === "Enter") {
      const focus = document.activeElement;
      if (focus && focus.closest("input, select")) return;
      const ids = chosen();
      if (ids.length) openInCorvane(ids);
    }
  });
  document.addEventListener("pointerdown", (e) => {
    if (!$("menu").contains(e.target)) $("menu").hidden = true;
  });

  listen("scan-progress", (payload) => {
    ui.progress = payload;
    ui.view.scanning = true;
    renderStatus(shown().length);
  });
  listen("scan-done", () => {
    ui.progress = null;
    refresh();
  });
}

async function start() {
  wire();
  wireZoom();
  wireAbout();
  initNotes();
  // A failed answer only leaves the developer switch hidden: the first view must not wait for
  // the next end of a look.
  try {
    if ((await invoke("is_developer_build")) === true) $("dev-toggle").hidden = false;
  } catch (e) {
    // nothing to show
  }
  refresh();
}

start();
