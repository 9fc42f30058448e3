// Large pictures of a design: saved, copied, shared, or looked at in the zoom view.

import { $, ask, errText, failed, flash, run } from "./shared.js";
import { pickedDesign } from "./state.js";

// `asked` counts the pictures asked for: the window takes input while one is drawn, so an answer
// for a zoom since closed or opened on another design is dropped.
export const zoom = { scale: 1, x: 0, y: 0, url: null, drag: null, asked: 0 };

export async function pictureFile(d, size = 1600) {
  let bytes = await ask("picture", { path: d.path, inner: d.inner === undefined ? null : d.inner, size });
  if (!(bytes instanceof ArrayBuffer) && !ArrayBuffer.isView(bytes)) bytes = new Uint8Array(bytes);
  const dot = d.name.lastIndexOf(".");
  const stem = dot >= 0 ? d.name.slice(0, dot) : d.name;
  return new File([bytes], stem + ".png", { type: "image/png" });
}

export async function savePicture(d) {
  const path = await run("save_picture", { path: d.path, inner: d.inner === undefined ? null : d.inner });
  if (path !== failed && path) flash(`Saved ${path}`);
}

// The clipboard item is handed over before anything is awaited, with the picture still on its
// way: a clipboard write that starts after an await has left the user's click behind. When the
// drawing fails, the web view rejects the write with a permission error of its own; the
// drawing's failure is the one the user is told.
export function copyPicture(d) {
  const fail = (e) => flash(`Couldn’t copy the picture: ${String(e)}`, true);
  const file = pictureFile(d, 1600);
  const drawn = file.then(
    () => null,
    (e) => e,
  );
  try {
    const item = new ClipboardItem({ "image/png": file });
    navigator.clipboard.write([item]).then(
      () => flash("Picture copied: paste it where you like"),
      async (e) => fail((await drawn) || e),
    );
  } catch (e) {
    drawn.then((drawError) => fail(drawError || e));
  }
}

export async function sharePicture(d) {
  try {
    const file = await pictureFile(d, 1600);
    if (!navigator.canShare({ files: [file] })) throw new Error("this computer can’t share pictures");
    await navigator.share({ files: [file], title: d.name });
  } catch (e) {
    if (e && e.name === "AbortError") return;
    flash(`Couldn’t share it: ${e && e.message ? e.message : String(e)}`, true);
  }
}

export function placeZoom() {
  $("zoom-img").style.transform = `translate(${zoom.x}px, ${zoom.y}px) scale(${zoom.scale})`;
}

export function closeZoom() {
  zoom.asked += 1;
  $("zoom").hidden = true;
  zoom.drag = null;
}

export function zoomOpen() {
  return !$("zoom").hidden;
}

// The picture shows once it is decoded, not merely loaded: a large picture shown at its load
// is painted as an empty square until the web view has decoded it. Of two zooms in flight, only
// the one asked for last is shown, whichever picture arrives first.
export async function zoomPicture(d) {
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
  const url = URL.createObjectURL(file);
  zoom.url = url;
  img.src = url;
  try {
    await img.decode();
  } catch (e) {
    if (asked !== zoom.asked) return;
    closeZoom();
    flash(`Couldn’t draw it: ${errText(e)}`, true);
    return;
  }
  if (asked === zoom.asked) fitZoom();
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

export function wireZoom() {
  const view = $("zoom");
  const img = $("zoom-img");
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
    const d = pickedDesign();
    if (d) zoomPicture(d);
  });
}
