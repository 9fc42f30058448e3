// The Activity panel: what the program has been doing, in the user's words or, in a developer
// build, with each event's category, level and detail.

import { $, el, failed, quietly, run } from "./shared.js";
import { ui } from "./state.js";

export function activityOpen() {
  return !$("activity").hidden;
}

export async function renderActivity() {
  const events = await run("activity", { developer: ui.developer }, quietly);
  if (events === failed) return;
  const rows = events
    .slice(-500)
    .reverse()
    .map((ev) => {
      const row = el("li");
      const time = el("time", "", new Date(ev.time * 1000).toLocaleTimeString());
      row.append(time);
      if (ui.developer) {
        row.append(el("span", "cat", `${ev.category}/${ev.level}`));
        if (ev.level === "warn") row.className = "warn";
        else if (ev.level === "error") row.className = "error";
      }
      row.append(el("span", "", ui.developer ? ev.detail : ev.user));
      return row;
    });
  $("events").replaceChildren(...rows);
}

export function wireActivity() {
  $("toggle-activity").addEventListener("click", () => {
    const panel = $("activity");
    panel.hidden = !panel.hidden;
    if (!panel.hidden) renderActivity();
  });
  $("developer").addEventListener("change", (e) => {
    ui.developer = e.target.checked;
    renderActivity();
  });
}

// The developer switch shows only in a developer build; a failed answer leaves it hidden.
export async function showDeveloperSwitch() {
  if ((await run("is_developer_build", undefined, quietly)) === true) $("dev-toggle").hidden = false;
}
