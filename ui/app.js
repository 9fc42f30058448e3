// The page script: starts the page once the document has been read.

import { wireAbout } from "./about.js";
import { showDeveloperSwitch } from "./activity.js";
import { refresh, wire } from "./frame.js";
import { initNotes } from "./notes.js";
import { wireZoom } from "./zoom.js";

async function start() {
  wire();
  wireZoom();
  wireAbout();
  initNotes();
  await showDeveloperSwitch();
  refresh();
}

start();
