// The page's frame: the redraw cycle, the status line, the header's controls, the keys and the
// back end's events.

import { aboutOpen } from "./about.js";
import { activityOpen, renderActivity, wireActivity } from "./activity.js";
import { renderDetails, wireDetails } from "./details.js";
import { renderGrid, wireGrid } from "./grid.js";
import { chosen, openInCorvane } from "./handoff.js";
import { hideMenu, menuOpen, wireMenu } from "./menu.js";
import { renderFormats, renderPlaces } from "./places.js";
import { $, failed, listen, run, thousands } from "./shared.js";
import { onChange, takeView, ui, viewIndex } from "./state.js";
import { shown } from "./view.js";
import { closeZoom, zoomOpen } from "./zoom.js";

// The counts of the status line cover the whole view, so they are counted once per view.
function cardCounts() {
  const index = viewIndex();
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

export async function refresh() {
  const view = await run("state");
  if (view === failed) return;
  takeView(view);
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
    renderStatus(shown().length);
  });
  listen("scan-done", () => {
    ui.progress = null;
    refresh();
  });
}

