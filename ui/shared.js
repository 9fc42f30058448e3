// What every region of the page shares: the one way commands are run, the flash message, element
// and number helpers, and the pictures of designs.

// ---- Commands ---------------------------------------------------------------------------

// A command's failure carries its error text as the message; its text form is that text alone,
// so the page shows it unchanged.
export class CommandError extends Error {
  toString() {
    return this.message;
  }
}

// `pieces`: a function handed the answer's JSON text piece by piece as it comes, for an
// answer the page reads while it comes; the call then answers nothing of its own.
async function invoke(cmd, args, pieces = null) {
  try {
    args = args === undefined ? {} : args;
    return await (pieces ? window.skein.invokeJson(cmd, args, pieces) : window.skein.invoke(cmd, args));
  } catch (e) {
    throw new CommandError(typeof e === "string" ? e : e && e.message !== undefined ? e.message : String(e));
  }
}

// The answer of `run` when the command failed (its failure has been reported by then).
export const failed = Symbol("failed");

// How a failure is reported: the back end's text as a bad flash, the usual way; or not at all,
// for the commands whose outcome the page never shows (opening a folder, a site, a removal
// that the next refresh tells).
export const showError = (e) => flash(errText(e), true);
export const quietly = () => {};

// Every command of the page goes through here, so none fails unseen or unhandled: `report`
// gets the failure, and the caller gets the answer or `failed`.
export async function run(cmd, args, report = showError, pieces = null) {
  try {
    return await invoke(cmd, args, pieces);
  } catch (e) {
    report(e);
    return failed;
  }
}

// The answer, or a rejection with the command's error, for callers that pass the failure on
// (the picture of a design, which copy, share and zoom report each in their own words).
export function ask(cmd, args) {
  return invoke(cmd, args);
}

// The handler gets the event's payload.
export function listen(name, handler) {
  window.skein.listen(name, (e) => handler(e.payload));
}

// ---- Elements ---------------------------------------------------------------------------

export function $(id) {
  return document.getElementById(id);
}

export function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// Buttons that act on the press itself, and on Enter or Space as a focused button takes them:
// the click that the keys give counts no pointer presses. A press that `stops` belongs to the
// button alone: nothing behind it (a row, a menu's page) sees it or the click that follows.
export function onPress(button, action, stops = true) {
  button.addEventListener("pointerdown", (e) => {
    if (e.button !== 0) return;
    if (stops) {
      e.stopPropagation();
      e.preventDefault();
    }
    action(e);
  });
  button.addEventListener("click", (e) => {
    if (stops) e.stopPropagation();
    if (e.detail === 0) action(e);
  });
}

export function errText(e) {
  return e && e.message !== undefined ? e.message : String(e);
}

let flashTimer = null;

export function flash(text, bad = false) {
  const box = $("flash");
  box.textContent = text;
  box.title = text;
  box.className = bad ? "flash bad" : "flash";
  box.hidden = false;
  if (flashTimer !== null) clearTimeout(flashTimer);
  flashTimer = setTimeout(() => {
    box.hidden = true;
    flashTimer = null;
  }, 6000);
}

export function thumbUrl(name) {
  return navigator.userAgent.includes("Windows") ? "http://thumb.localhost/" + name : "thumb://localhost/" + name;
}

// ---- Numbers ----------------------------------------------------------------------------

export function mm(v) {
  return v >= 100 ? v.toFixed(0) : v.toFixed(1);
}

export function inches(v) {
  return (v / 25.4).toFixed(2);
}

export function thousands(n) {
  return String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ",");
}

export function sizeText(d) {
  return `${mm(d.width_mm)} × ${mm(d.height_mm)} mm`;
}

// ---- Pictures of designs ----------------------------------------------------------------

export const STAND_IN_NOTE = "No thread color info: stand-in colors shown for representation only.";

export function standInBanner() {
  const b = el("div", "stand-in", "No thread colors in file");
  b.title = STAND_IN_NOTE;
  return b;
}

function escapeSvg(text) {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;");
}

export function programWords(program) {
  return program.replace(/ (?:working file|machine file|project)(?: \(.*\))?$/, "");
}

export function shortProgram(program) {
  return program.replace(/ (?:working file|machine file|project)/, "");
}

// The tile's lines keep inside its dashed frame: a text wider than the frame's inside is set
// smaller until it fits. The width is measured in the tile's own font.
const TILE_FONT = "Segoe UI, sans-serif";
const TILE_ROOM = 156;
let measure = null;
function fittedSize(text, size, weight) {
  if (!measure) measure = document.createElement("canvas").getContext("2d");
  measure.font = `${weight} ${size}px ${TILE_FONT}`;
  const width = measure.measureText(text).width;
  return width > TILE_ROOM ? Math.floor(((size * TILE_ROOM) / width) * 10) / 10 : size;
}

export function listedPicture(d) {
  const font = `font-family="${TILE_FONT}"`;
  const ext = "." + d.format.toLowerCase();
  const program = programWords(d.program);
  const words = d.opens ? "Corvane project" : d.working ? "working file" : "machine file";
  const svg =
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 200">' +
    '<rect x="14" y="14" width="172" height="172" rx="18" fill="none" stroke="#9c94b5" stroke-width="3" stroke-dasharray="10 7"/>' +
    `<text x="100" y="104" text-anchor="middle" ${font} font-size="${fittedSize(ext, 44, 700)}" font-weight="700" fill="#6b6480">${escapeSvg(ext)}</text>` +
    `<text x="100" y="136" text-anchor="middle" ${font} font-size="${fittedSize(program, 15, 400)}" fill="#6b6480">${escapeSvg(program)}</text>` +
    `<text x="100" y="156" text-anchor="middle" ${font} font-size="13" fill="#9c94b5">${words}</text>` +
    "</svg>";
  return "data:image/svg+xml," + encodeURIComponent(svg);
}

export function pictureOf(d) {
  if (d.thumb) return thumbUrl(d.thumb);
  if (d.kind === "listed") return listedPicture(d);
  return "";
}
