// What the open actions hand over, and the page side of handing designs to Corvane.

import { activityOpen, renderActivity } from "./activity.js";
import { failed, flash, run } from "./shared.js";
import { byId, ui } from "./state.js";

export function chosen() {
  if (ui.selected.size) return [...ui.selected];
  if (ui.picked !== null) return [ui.picked];
  return [];
}

export async function openInCorvane(ids, add = false) {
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
  const answer = await run("open_in_corvane", { paths, add });
  if (answer !== failed) {
    const address = String(answer).replace(/^https?:\/\//, "");
    flash(
      paths.length === 1
        ? `Opening the design in Corvane (${address})`
        : `Opening ${paths.length} designs in Corvane (${address})`,
    );
  }
  if (activityOpen()) renderActivity();
}
