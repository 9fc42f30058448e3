// The details pane: everything about the picked design, and its actions.

import { chosen, openInCorvane } from "./handoff.js";
import {
  $,
  STAND_IN_NOTE,
  el,
  failed,
  flash,
  inches,
  mm,
  onPress,
  pictureOf,
  quietly,
  run,
  shortProgram,
  showError,
  standInBanner,
  thousands,
} from "./shared.js";
import { changed, groupOf, pickedDesign, ui, viewIndex } from "./state.js";

export function otherFormats(d) {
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

export async function unzipHere(d) {
  const folder = await run("unzip_here", { path: d.path }, (e) => flash(`Couldn’t unzip it: ${e}`, true));
  if (folder !== failed) flash(`Unzipped into ${folder}: its designs show there now`);
}

export function showInFolder(d) {
  run("show_in_folder", { path: d.path }, quietly);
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

// The design the pane was last filled from, in its view: a redraw for a keystroke or a
// selection leaves the pane as it is, its pictures included.
let detailsShown = null;

export function renderDetails() {
  const d = pickedDesign();
  const pane = $("details");
  if (!d) {
    pane.hidden = true;
    detailsShown = null;
    return;
  }
  pane.hidden = false;
  if (detailsShown === d) return;
  detailsShown = d;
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
      run("open_doc", { path: d.path, entry }, showError);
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
      onPress(
        b,
        () => {
          ui.picked = o.id;
          changed();
        },
        false,
      );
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

export function wireDetails() {
  $("close-details").addEventListener("click", () => {
    ui.picked = null;
    changed();
  });
  $("d-show").addEventListener("click", () => {
    const d = pickedDesign();
    if (d) showInFolder(d);
  });
  $("d-unzip").addEventListener("click", () => {
    const d = pickedDesign();
    if (d) unzipHere(d);
  });
  $("d-open").addEventListener("click", () => openInCorvane(chosen()));
}
