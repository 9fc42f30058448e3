// The grid of cards: one card per design that the filters let through, the clicks that pick
// and select them, the double-click that opens one, and the window of rows that the grid holds.

import { openInCorvane } from "./handoff.js";
import { $, el, pictureOf, sizeText, standInBanner } from "./shared.js";
import { changed, groupOf, ui } from "./state.js";
import { shown } from "./view.js";

function picture(d) {
  const img = document.createElement("img");
  img.loading = "lazy";
  img.decoding = "async";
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

export function card(d) {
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
  // The tags and the text, apart from the swatches.
  const lead = el("span", "lead");
  if (d.kind === "artwork") lead.append(tag("SVG", "Artwork: open it in Corvane to start a design from it"));
  let text;
  let size = true;
  if (d.kind === "listed") {
    lead.append(tag(d.format, d.program));
    size = d.stitches !== 0;
    text = size ? sizeText(d) : d.program;
  } else if (d.kind === "alphabet") {
    const n = d.letters.length;
    lead.append(tag("ALPHABET", `${d.zip_name}: an alphabet of ${n} letters`));
    text = `${n} letters`;
    size = false;
  } else if (d.pack > 1) {
    lead.append(tag("ZIP", `${d.zip_name}: ${d.pack} designs inside; unzip it to open them in Corvane`));
    text = `${d.pack} designs`;
    size = false;
  } else if (d.zipped) {
    lead.append(tag("ZIP", `Inside ${d.zip_name}: unzip it to open it in Corvane`));
    text = sizeText(d);
  } else {
    text = sizeText(d);
  }
  // Laid out from the text backwards (style.css): the text first, then the tags from the last.
  const tags = lead.children;
  for (let k = 0; k < tags.length; k++) tags[k].style.order = tags.length - k;
  lead.append(el("span", "text", text));
  meta.append(lead);
  if (size) meta.classList.add("sized");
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
  changed();
}

// The card element that `target` lies in, whose `design` is its item; none outside cards.
export function cardAt(target) {
  const node = target instanceof Element ? target.closest(".card") : null;
  return node && node.design ? node : null;
}

function openCard(d) {
  ui.selected.clear();
  ui.picked = d.id;
  changed();
  openInCorvane([d.id]);
}

// A double-click is one gesture on the card that its first click picked. That click may open the
// details pane, and the narrower grid moves every card before the second press comes: it lands
// on another card, between cards, on the pane (whose picture zooms on a click), or on a scroll
// bar, where the web view sends no double-click at all. So the second press that the web view
// counts into the gesture (a click count above 1) opens the first card itself, wherever it lands,
// and the rest of the gesture reaches nothing under it.
let gesture = null;

// A second press that lands on the main area's scroll bar moves the grid (a press on its track
// jumps to the pointer) before the page sees the press: the grid is put back where its last
// drawing left it, and held there until the gesture has ended.
let pinned = null;

function wireGesture() {
  const scroller = $("grid").parentElement;
  const putBack = () => {
    if (pinned !== null && scroller.scrollTop !== pinned) scroller.scrollTop = pinned;
  };
  const press = (e) => {
    // A press of another button is a gesture of its own (the card menu's).
    if (e.detail === 1 || e.button !== 0) gesture = pinned = null;
    if (e.detail < 2 || gesture === null) return;
    e.stopPropagation();
    if (e.type === "mousedown") e.preventDefault();
    if (pinned === null) {
      pinned = gridBox.top;
      putBack();
    }
    if (!gesture.opened) {
      gesture.opened = true;
      openCard(gesture.node.design);
    }
  };
  const rest = (e) => {
    if (e.detail < 2 || gesture === null) return;
    e.stopPropagation();
    e.preventDefault();
    putBack();
  };
  // The release ends the gesture; the web view may report the jump's scroll a frame later.
  const release = () => {
    if (pinned === null) return;
    putBack();
    const ending = pinned;
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        putBack();
        if (pinned === ending) pinned = null;
      }),
    );
  };
  window.addEventListener("pointerdown", press, true);
  window.addEventListener("mousedown", press, true);
  window.addEventListener("mouseup", release, true);
  window.addEventListener("click", rest, true);
  window.addEventListener("dblclick", rest, true);
  scroller.addEventListener("scroll", putBack, { passive: true });
  for (const name of ["wheel", "keydown", "touchstart"]) scroller.addEventListener(name, () => (pinned = null), { passive: true });
  // A double-click that began off the cards, its second press on one.
  $("grid").addEventListener("dblclick", (e) => {
    const node = cardAt(e.target);
    if (node) openCard(node.design);
  });
}

export function wireGrid() {
  const grid = $("grid");
  grid.parentElement.addEventListener("scroll", redrawWindowSoon, { passive: true });
  for (const name of ["wheel", "pointerdown", "keydown", "touchstart"])
    grid.parentElement.addEventListener(name, letGo, { passive: true });
  watchGridBox();
  measureCards();
  grid.addEventListener("click", (e) => {
    // Some pointer drivers report a right press as a click too; only the main button picks.
    if (e.button !== 0) return;
    const node = cardAt(e.target);
    if (!node) return;
    clickCard(e, node.design);
    if (e.detail === 1) gesture = { node, opened: false };
  });
  wireGesture();
}

// ---- The window of rows -----------------------------------------------------------------

// Cards of the current view are kept and reused as long as their item is the same object:
// a redraw then costs a class update per card instead of new elements, and the element under
// the pointer survives the redraw of a first click, so a double-click lands on it.
let cardCache = { view: null, cards: new Map() };

// The grid holds the rows near the visible part of the main area only, in a box as tall as all
// the rows, so the page looks and scrolls as if every card were there. Laying out every card took
// the web view hundreds of milliseconds for a thousand cards and seconds for tens of thousands,
// far too slow for a redraw at every keystroke. Each card is placed by itself at its row and
// column, a layer of its own (the style sheet): a row that enters or leaves while the grid
// scrolls moves no other card, and the web view paints that row rather than every card in view
// again (a third less processor time a frame, measured). The columns are those of the grid's own
// style (at least 170 px, sharing the width equally, 12 px apart), and every card has the same
// height at a given column width.
const CARD_MIN = 170;
const GRID_GAP = 12;
const OVERSCAN_ROWS = 4;
let gridList = [];
// What the last drawing of the window saw: the grid's width and the scroll box's height, and
// the rows as they were laid out then.
let gridBox = { width: -1, height: -1, columns: 0, pitch: 0, top: 0 };
// How much taller than wide a card is: its picture is square, and the lines, padding and border
// around it have fixed heights (the style sheet), so at every column width a card is that width
// and this tall. Measured once, on a card that the web view lays out in its own time as the page
// starts, so that no drawing of the grid has to force a layout to learn it; null until then.
let cardExtra = null;
const PROBE_WIDTH = 200;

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

// Cards kept for items out of the grid, at most: scrolling through tens of thousands of cards
// would otherwise keep every one of them, and the script engine's collector would walk them all.
const CARDS_KEPT = 2000;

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
  const cards = cardCache.cards;
  if (cards.size > CARDS_KEPT + nodes.length) {
    for (const [d, node] of cards) if (!keep.has(node)) cards.delete(d);
  }
}

function place(node, left, top, width) {
  const at = `${left}px`;
  if (node.style.left !== at) node.style.left = at;
  const down = `${top}px`;
  if (node.style.top !== down) node.style.top = down;
  const wide = `${width}px`;
  if (node.style.width !== wide) node.style.width = wide;
}

// The card that is measured, until it has been: a card of no item, out of sight.
let cardProbe = null;

function measureCards() {
  const probe = card({ id: "", path: "", inner: null, pack: 0, stand_in: false, name: "", kind: "design", colors: [], width_mm: 0, height_mm: 0 });
  probe.style.cssText = `position: absolute; left: 0; top: 0; visibility: hidden; width: ${PROBE_WIDTH}px`;
  const observer = new ResizeObserver((entries) => {
    const height = entries[entries.length - 1].borderBoxSize[0].blockSize;
    if (height > 0) measured(height - PROBE_WIDTH);
  });
  observer.observe(probe);
  $("grid").parentElement.append(probe);
  cardProbe = { probe, observer };
}

function measured(extra) {
  cardExtra = extra;
  cardProbe.observer.disconnect();
  cardProbe.probe.remove();
}

function cardHeight(cell, list) {
  if (cardExtra === null && list.length) {
    // Drawn before the web view has laid out the page's first frame: measured now, at a cost.
    const grid = $("grid");
    const probe = cardNode(list[0]);
    if (probe.parentElement !== grid) grid.append(probe);
    probe.style.width = `${cell}px`;
    const height = probe.getBoundingClientRect().height;
    // A grid out of the layout (the page still hidden) measures nothing worth keeping.
    if (height > 0) measured(height - cell);
    return height;
  }
  return cardExtra === null ? 0 : cell + cardExtra;
}

// Where the card of `id` stood in the scroll box at the last drawing, or none when it was not
// (wholly) in view then.
function placeAtLastDrawing(list, offset, id) {
  const { columns, pitch, top, height } = gridBox;
  if (!columns || !pitch || id === null) return null;
  const i = list.findIndex((d) => d.id === id);
  if (i < 0) return null;
  const at = offset + Math.floor(i / columns) * pitch - top;
  return at >= 0 && at + pitch - GRID_GAP <= height ? at : null;
}

// The card the user's eyes are on when the width changes: the picked one, or the one picked until
// just now, since clearing the pick (Esc, the pane's ×) is what closes the pane and narrows or
// widens the grid a frame later. Scrolling elsewhere lets go of it.
let lastPicked = null;

// The last change of the grid's box, to undo exactly: the box and the scroll position before it,
// the position it left, the list and the card it kept in place. Going back to that box before
// anything else moved the grid puts the grid back where it stood, also where keeping the card in
// place reached the end of the grid.
let lastChange = null;

function drawWindow() {
  const grid = $("grid");
  const scroller = grid.parentElement;
  const list = gridList;
  const width = grid.clientWidth;
  // Read before the cards change the page: read after, it would have the page laid out at once.
  const boxHeight = scroller.clientHeight;
  const offset = grid.offsetTop - scroller.offsetTop;
  // A new width moves every card and a new height the part in view: the card the user's eyes are
  // on, if it was in view, stays where it stood, or as near as the new box lets it.
  const resized = gridBox.width > 0 && (width !== gridBox.width || boxHeight !== gridBox.height);
  const kept = ui.picked !== null ? ui.picked : resized ? lastPicked : null;
  if (ui.picked !== null || resized) lastPicked = ui.picked;
  const anchor = resized ? placeAtLastDrawing(list, offset, kept) : null;
  const undo =
    resized &&
    lastChange !== null &&
    lastChange.width === width &&
    lastChange.height === boxHeight &&
    lastChange.list === list &&
    lastChange.kept === kept &&
    lastChange.after === scroller.scrollTop;
  const columns = Math.max(1, Math.floor((width + GRID_GAP) / (CARD_MIN + GRID_GAP)));
  // In the web view's units of layout (1/64 px), so that a card laid out at that width is as tall
  // as `cardHeight` says.
  const cell = Math.floor(Math.max(CARD_MIN, (width - GRID_GAP * (columns - 1)) / columns) * 64) / 64;
  const rows = Math.ceil(list.length / columns);
  const pitch = cardHeight(cell, list) + GRID_GAP;
  // The grid's offset in the main area, which has the same padding at its foot: a shorter list
  // than the last one lowers the furthest scroll position before the web view has laid it out.
  const height = Math.max(0, rows * pitch - GRID_GAP);
  const furthest = Math.max(0, offset + height + offset - boxHeight);
  const before = scroller.scrollTop;
  let scrollTop = Math.min(before, furthest);
  if (undo) {
    scrollTop = Math.min(lastChange.before, furthest);
  } else if (anchor !== null) {
    const i = list.findIndex((d) => d.id === kept);
    const row = offset + Math.floor(i / columns) * pitch;
    // At the same height in view where that fits, else just in view.
    const room = Math.max(0, boxHeight - (pitch - GRID_GAP));
    scrollTop = Math.max(0, Math.min(furthest, Math.round(row - Math.min(anchor, room))));
  }
  const top = scrollTop - offset;
  const first = Math.max(0, Math.min(rows - 1, Math.floor(top / pitch) - OVERSCAN_ROWS));
  const last = Math.min(rows - 1, Math.ceil((top + boxHeight) / pitch) + OVERSCAN_ROWS);
  grid.style.height = `${height}px`;
  const nodes = [];
  for (let i = first * columns; i < Math.min(list.length, (last + 1) * columns); i++) {
    const node = cardNode(list[i]);
    place(node, (i % columns) * (cell + GRID_GAP), Math.floor(i / columns) * pitch, cell);
    nodes.push(node);
  }
  fillGrid(nodes);
  if (undo || anchor !== null) holdScroll(scroller, scrollTop);
  if (resized) {
    // The web view keeps whole pixels: the position it took is the one to find again.
    lastChange = undo
      ? null
      : { width: gridBox.width, height: gridBox.height, before, after: scroller.scrollTop, list, kept };
  }
  gridBox = { width, height: boxHeight, columns, pitch, top: scrollTop };
}

// A scroll position set while the window is resized is now and then put back by the web view a
// frame later, to where it was before: for a few frames it is set again if so, unless the user
// or the page has scrolled elsewhere meanwhile.
let held = null;
function holdScroll(scroller, top) {
  // The grid's own move, within a double-click, is the place to hold.
  if (pinned !== null) pinned = top;
  const hold = { top, from: scroller.scrollTop, frames: 2 };
  if (hold.from !== top) scroller.scrollTop = top;
  held = hold;
  const check = () => {
    if (held !== hold) return;
    if (scroller.scrollTop === hold.from && hold.from !== hold.top) scroller.scrollTop = hold.top;
    else if (scroller.scrollTop !== hold.top) hold.frames = 0;
    if (--hold.frames > 0) requestAnimationFrame(check);
    else held = null;
  };
  requestAnimationFrame(check);
}

function letGo() {
  held = null;
  lastPicked = null;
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
  const observer = new ResizeObserver(settleGrid);
  observer.observe(grid);
  observer.observe(grid.parentElement);
}

// The window drawn again when the grid's box has changed since its last drawing, before the next
// frame.
function settleGrid() {
  const grid = $("grid");
  if (grid.clientWidth !== gridBox.width || grid.parentElement.clientHeight !== gridBox.height) drawWindow();
}

export function renderGrid() {
  const list = shown();
  if (cardCache.view !== ui.view) cardCache = { view: ui.view, cards: new Map() };
  gridList = list;
  drawWindow();
  $("empty").hidden = ui.view.designs.length > 0 || ui.view.scanning;
  return list.length;
}
