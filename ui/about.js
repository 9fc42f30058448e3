// The about box: the version, what the program is, the maker's links and the credits.

import { $, failed, quietly, run } from "./shared.js";

export function aboutOpen() {
  return !$("about").hidden;
}

export function closeAbout() {
  $("about").hidden = true;
}

function siteTip(address) {
  return address.startsWith("mailto:")
    ? `Write to ${address.slice(7)} from your email app`
    : `Opens ${address} in your browser`;
}

export function openSite(url) {
  run("open_site", { url }, quietly);
}

export function wireAbout() {
  const back = $("about");
  $("open-about").addEventListener("click", async () => {
    const version = await run("version", undefined, quietly);
    if (version === failed) return;
    $("about-version").textContent = version;
    back.hidden = false;
  });
  $("about-close").addEventListener("click", closeAbout);
  back.addEventListener("click", (e) => {
    if (e.target === back) closeAbout();
  });
  for (const a of back.querySelectorAll("a[data-site]")) {
    a.title = siteTip(a.dataset.site);
    a.addEventListener("click", (e) => {
      e.preventDefault();
      openSite(a.dataset.site);
    });
  }
  document.addEventListener("keydown", (e) => {
    if (e.key === "Escape") closeAbout();
  });
}
