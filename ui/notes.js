// The notes card at the foot of the places column: the next of seven notes at each start.

import { openSite } from "./about.js";

// The maker's addresses, on the domain the program is built for; they must be ones that
// open_site admits.
const SITE_DOMAIN = "@SKEIN_SITE_DOMAIN@";
const SITE = "https://" + SITE_DOMAIN;
const SUPPORT_MAIL = "hello@" + SITE_DOMAIN;

const NOTES = [
  {
    text: "Corvane turns your artwork into stitches for your machine, right in your browser.",
    picture: "notes/artwork.webp",
    link: SITE + "/",
    label: "Visit " + SITE_DOMAIN,
  },
  {
    text: "Type your lettering in Corvane and sew it on caps, shirts and bags.",
    picture: "notes/lettering.webp",
    link: SITE + "/",
    label: "See what it can do",
  },
  {
    text: "Corvane USB sends designs to your machine over Wi-Fi: no more carrying a USB stick back and forth.",
    picture: "notes/usb.webp",
    link: SITE + "/corvane-usb/",
    label: "About Corvane USB",
  },
  {
    text: "Tamsel makes patches: a design, a shape and a border, sewn in the right order.",
    picture: "notes/patches.webp",
    link: SITE + "/",
    label: "Visit " + SITE_DOMAIN,
  },
  {
    text: "Corvane is a free beta while we test it. We’d love to hear what you think.",
    picture: "notes/online.webp",
    link: "mailto:" + SUPPORT_MAIL,
    label: "Write to us",
  },
  {
    text: "Tip: double-click a design to open it in Corvane, or right-click to add it to the project you have open.",
  },
  {
    text: "Tip: pick several designs with Ctrl + click and open them in Corvane together, in one project.",
  },
];

export function noteStore(key, value) {
  try {
    if (value === undefined) {
      const text = window.localStorage.getItem("csk.notes." + key);
      return text === null ? undefined : text;
    }
    window.localStorage.setItem("csk.notes." + key, value);
  } catch (e) {
    // no storage: every read gives none, every write is dropped
  }
  return undefined;
}

// The card's one click action, replaced by each note drawn.
let noteAction = null;

export function renderNote(n) {
  const box = document.getElementById("note");
  if (!n) {
    box.hidden = true;
    return;
  }
  box.hidden = false;
  const pic = document.getElementById("note-pic");
  if (n.picture) {
    pic.src = n.picture;
    pic.hidden = false;
  } else {
    pic.removeAttribute("src");
    pic.hidden = true;
  }
  document.getElementById("note-text").textContent = n.text;
  const link = document.getElementById("note-link");
  if (noteAction) box.removeEventListener("click", noteAction);
  noteAction = null;
  if (n.link) {
    link.textContent = n.label || n.link;
    link.href = n.link;
    link.hidden = false;
    box.classList.add("linked");
    box.title = n.link.startsWith("mailto:")
      ? `Write to ${n.link.slice(7)} from your email app`
      : `Opens ${n.link} in your browser`;
    noteAction = (e) => {
      if (e.target.closest("#note-close")) return;
      e.preventDefault();
      openSite(n.link);
    };
    box.addEventListener("click", noteAction);
  } else {
    link.hidden = true;
    link.removeAttribute("href");
    box.classList.remove("linked");
    box.removeAttribute("title");
  }
}

export function initNotes() {
  const stored = noteStore("shown");
  // Whole digits only, of any length; anything else counts as no start yet.
  const k = stored !== undefined && /^[0-9]+$/.test(stored) ? BigInt(stored) : 0n;
  noteStore("shown", String(k + 1n));
  document.getElementById("note-close").addEventListener("click", (e) => {
    e.stopPropagation();
    renderNote(undefined);
  });
  if (NOTES.length) renderNote(NOTES[Number(k % BigInt(NOTES.length))]);
}
