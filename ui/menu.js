// The right-click menu of a card: its entries, and where it stands.

import { unzipHere, showInFolder } from "./details.js";
import { cardAt } from "./grid.js";
import { chosen, openInCorvane } from "./handoff.js";
import { $, el, onPress } from "./shared.js";
import { changed, ui } from "./state.js";
import { copyPicture, savePicture, sharePicture, zoomPicture } from "./zoom.js";

export function hideMenu() {
  $("menu").hidden = true;
}

export function menuOpen() {
  return !$("menu").hidden;
}

// The menu of the card `node` for the right-click `e`, at the pointer. Picking the card may open
// the details pane; the grid then keeps the card at its height.
function cardMenu(e, node) {
  e.preventDefault();
  const d = node.design;
  if (!ui.selected.has(d.id)) {
    ui.selected.clear();
    ui.picked = d.id;
    changed();
  }
  const x = e.clientX;
  const y = e.clientY;
  const ids = chosen();
  const many = ids.length > 1;
  const n = `${ids.length} designs`;
  const entries = [];
  const add = (label, tip, action) => entries.push({ label, tip, action });
  const openTip = "A new project in Corvane; the project open there is kept in Recent projects";
  const alone = ids.length === 1 && ids[0] === d.id;
  if (d.kind === "listed" && alone) {
    if (d.opens) add("Open in Corvane", openTip, () => openInCorvane(ids));
    add("Show in folder", "Open the folder this file is in, with the file selected", () => showInFolder(d));
  } else {
    if (d.zipped && alone)
      add("Unzip here", "Unpack the zip into a new folder beside it; then its designs open in Corvane", () =>
        unzipHere(d),
      );
    add(many ? `Open ${n} in Corvane` : "Open in Corvane", openTip, () => openInCorvane(ids));
    add(many ? `Add ${n} to the open project` : "Add to the project open in Corvane", "Into the project Corvane has open now", () =>
      openInCorvane(ids, true),
    );
    add("Show in folder", "Open the folder this design is in, with the file selected", () => showInFolder(d));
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
      onPress(b, () => {
        hideMenu();
        action();
      });
      return b;
    }),
  );
  menu.hidden = false;
  const w = menu.offsetWidth;
  const h = menu.offsetHeight;
  menu.style.left = Math.min(x, window.innerWidth - w - 8) + "px";
  menu.style.top = Math.min(y, window.innerHeight - h - 8) + "px";
}

export function wireMenu() {
  $("grid").addEventListener("contextmenu", (e) => {
    const node = cardAt(e.target);
    if (node && !e.shiftKey) cardMenu(e, node);
  });
}
