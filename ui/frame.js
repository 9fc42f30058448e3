// The page's frame: the redraw cycle, the status line, the header's controls, the keys and the
// back end's events.

import { aboutOpen } from "./about.js";
import { activityOpen, renderActivity, wireActivity } from "./activity.js";
import { renderDetails, wireDetails } from "./details.js";
import { renderGrid, wireGrid } from "./grid.js";
import { chosen, openInCorvane } from "./handoff.js";
import { hideMenu, menuOpen, wireMenu } from "./menu.js";
import { renderFormats, renderPlaces, viewFormats } from "./places.js";
import { $, failed, listen, run, showError, thousands } from "./shared.js";
import { buildIndex, onChange, takeView, ui, viewCache } from "./state.js";
import { lowerTexts, shown, sortView } from "./view.js";
import { closeZoom, zoomOpen } from "./zoom.js";

// The counts of the status line cover the whole view, so they are counted once per view.
function cardCounts() {
  const index = viewCache();
  if (!index.counts) {
    const c = { designs: 0, artwork: 0, alphabets: 0, projects: 0, others: 0 };
    const designs = ui.view.designs;
    for (let i = 0; i < designs.length; i++) {
      const d = designs[i];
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

export function renderStatus(count) {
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
  const status = $("status");
  if (status.textContent !== text) {
    status.textContent = text;
    status.title = text;
  }
  $("rescan").disabled = ui.view.scanning;
  const open = $("open-picked");
  if (ui.selected.size < 2) {
    open.hidden = true;
  } else {
    open.textContent = `Open ${ui.selected.size} in Corvane`;
    open.hidden = false;
  }
}

export function render() {
  renderPlaces();
  renderFormats();
  const count = renderGrid();
  renderDetails();
  renderStatus(count);
}

// A view of tens of thousands of items is tens of megabytes of JSON, which the script engine
// reads in one go in far longer than a frame. It comes a piece at a time, and the items whole
// so far are read as each piece comes, while the next is on its way. Every item's text starts
// with its "id" key, and the quotes inside a text are escaped, so `,{"id":` outside an item's
// first key is never inside a text: it always ends one item and starts the next.
const ITEMS = '"designs":[';
const ITEMS_END = '],"not_shown":';
const NEXT_ITEM = ',{"id":';

class ViewReader {
  // Reading stops, and the pieces are let go, once `wanted` turns false.
  constructor(wanted) {
    this.wanted = wanted;
    this.head = null;
    this.rest = "";
    this.designs = [];
  }

  take(piece) {
    if (!this.wanted()) return;
    let text = this.rest + piece;
    if (this.head === null) {
      const at = text.indexOf(ITEMS);
      if (at < 0) {
        this.rest = text;
        return;
      }
      this.head = text.slice(0, at + ITEMS.length);
      text = text.slice(at + ITEMS.length);
    }
    // The items before the last start of one are whole.
    const cut = text.lastIndexOf(NEXT_ITEM);
    if (cut < 0) {
      this.rest = text;
      return;
    }
    this.items(text.slice(0, cut));
    this.rest = text.slice(cut + 1);
  }

  items(list) {
    const items = JSON.parse("[" + list + "]");
    for (let i = 0; i < items.length; i++) this.designs.push(items[i]);
  }

  // The view, or null when it is no longer wanted.
  finish() {
    if (!this.wanted()) return null;
    if (this.head === null) return JSON.parse(this.rest);
    const end = this.rest.lastIndexOf(ITEMS_END);
    if (end > 0) this.items(this.rest.slice(0, end));
    const view = JSON.parse(this.head + this.rest.slice(end));
    view.designs = this.designs;
    return view;
  }
}

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

// A frame painted, then a task: what comes next runs once the web view has drawn what the page
// held. A page out of sight draws no frames; it goes on after a while all the same.
const FRAME_WAIT_MS = 100;
function afterFrame() {
  return new Promise((resolve) => {
    let waiting = true;
    const go = () => {
      if (!waiting) return;
      waiting = false;
      setTimeout(resolve, 0);
    };
    requestAnimationFrame(go);
    setTimeout(go, FRAME_WAIT_MS);
  });
}

// The lists a render of a new view builds over all its items are built beforehand, in slices of
// this long with a frame painted between two, so that neither the window nor a call waits long
// for any of them. Each step goes on from where it stopped until the clock passes `until` and
// answers whether it is done; one that can't stop midway starts only in the first half of a
// slice. A render in between builds what it needs itself.
const SLICE_MS = 10;
const whole = (work) => (until) => {
  if (performance.now() > until - SLICE_MS / 2) return false;
  work();
  return true;
};
const BUILDS = [
  buildIndex,
  lowerTexts,
  (until) => sortView($("sort").value, until),
  whole(shown),
  whole(viewFormats),
  whole(cardCounts),
];

// The first slice goes on from the reading of the answer's last piece; the grid is drawn in a
// task of its own after a frame, unless all was built within that slice (a view of a few hundred
// items is drawn at once). Answers false when the view is no longer wanted.
async function buildInSlices(wanted) {
  let until = performance.now() + SLICE_MS;
  let waited = false;
  for (const step of BUILDS) {
    while (!(performance.now() < until && step(until))) {
      await afterFrame();
      if (!wanted()) return false;
      waited = true;
      until = performance.now() + SLICE_MS;
    }
  }
  if (!waited) return true;
  await afterFrame();
  return wanted();
}

// The view a whole text holds, read as if it came in pieces of 256 KB as the shell sends them;
// null when `wanted` turns false before the end.
export async function readView(text, wanted) {
  const reader = new ViewReader(wanted);
  for (let at = 0; at < text.length; at += 1 << 18) {
    reader.take(text.slice(at, at + (1 << 18)));
    await nextTask();
  }
  return reader.finish();
}

// Refreshes may overlap (a scan's end during an added place's). The one asked for last shows:
// an earlier one whose answer comes later, or is still being read, gives way to it.
let refreshes = 0;
// The refresh whose lists are being built in slices, if any: the status line waits for its
// drawing, since counting what the new view shows would build them all at once.
let building = 0;

export async function refresh() {
  const asked = ++refreshes;
  const wanted = () => asked === refreshes;
  const reader = new ViewReader(wanted);
  const answer = await run("state", undefined, undefined, (piece) => reader.take(piece));
  if (answer === failed) return;
  let view;
  try {
    view = reader.finish();
  } catch (e) {
    showError(e);
    return;
  }
  if (view === null) return;
  takeView(view);
  building = asked;
  let built;
  try {
    built = await buildInSlices(wanted);
  } finally {
    if (building === asked) building = 0;
  }
  if (!built) return;
  render();
  if (activityOpen()) renderActivity();
}

// Enter opens the chosen designs, but not over a box (the about box, the zoom view, the card
// menu), and not where the focus is on a control that takes Enter itself.
const TAKES_ENTER = "input, select, textarea, button, a[href], summary, [contenteditable]";

function onKey(e) {
  if (e.key === "Escape") {
    if (zoomOpen()) {
      closeZoom();
      return;
    }
    ui.picked = null;
    ui.selected.clear();
    hideMenu();
    render();
  } else if (e.key === "Enter") {
    if (aboutOpen() || zoomOpen() || menuOpen()) return;
    const focus = document.activeElement;
    if (focus && focus.closest(TAKES_ENTER)) return;
    const ids = chosen();
    if (ids.length) openInCorvane(ids);
  }
}

export function wire() {
  onChange(render);
  // A failed add or look is shown; the view is asked for again either way, since a place may
  // have been added before the failure.
  $("add").addEventListener("click", async () => {
    await run("add_place");
    refresh();
  });
  $("rescan").addEventListener("click", async () => {
    await run("rescan");
    refresh();
  });
  $("search").addEventListener("input", render);
  for (const id of ["kind", "format", "sort"]) $(id).addEventListener("change", render);
  $("open-picked").addEventListener("click", () => openInCorvane(chosen()));
  wireDetails();
  wireGrid();
  wireMenu();
  wireActivity();

  document.addEventListener("keydown", onKey);
  document.addEventListener("pointerdown", (e) => {
    if (!$("menu").contains(e.target)) hideMenu();
  });

  listen("scan-progress", (payload) => {
    ui.progress = payload;
    ui.view.scanning = true;
    if (!building) renderStatus(shown().length);
  });
  listen("scan-done", () => {
    ui.progress = null;
    refresh();
  });
}

