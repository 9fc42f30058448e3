// The page script: starts the page once the document has been read.

import { wireAbout } from "./about.js";
import { showDeveloperSwitch } from "./activity.js";
import { readView, refresh, render, wire } from "./frame.js";
import { initNotes } from "./notes.js";
import { flash } from "./shared.js";
import { ui } from "./state.js";
import { shown } from "./view.js";
import { wireZoom, zoom } from "./zoom.js";

async function start() {
  // Under an automation session only (the end-to-end tests), the page lends it one object: the
  // page state, the redraw, the list the grid shows, the flash message, the zoom view's state,
  // the refresh and the reading of a view's text, so that a scenario can set up a case and check
  // it; everything else it does through the page itself.
  if (navigator.webdriver)
    window.skeinPage = Object.freeze({ ui, render, shown, flash, zoom, refresh, readView });
  wire();
  wireZoom();
  wireAbout();
  initNotes();
  await showDeveloperSwitch();
  refresh();
}

start();
