// The about box: its credits against the components the program is really built with, its
// links on the build's site, and the keys while it is open.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Key } from 'selenium-webdriver';

import * as p from './program.js';

// Each library the program file needs at run time, by the start of its name, and the credit
// row that names its component.
const libraries = [
  [/^lib(webkit2gtk|javascriptcoregtk|gtk|gdk)-/, 'WebKitGTK and GTK'],
  [/^lib(rsvg|cairo)[-.]/, 'librsvg and cairo'],
  [/^libz\./, 'zlib'],
  [/^lib[cm]\./, 'GNU C Library'],
  [/^libsimdjson\./, 'simdjson'],
  [/^libspng\./, 'libspng'],
  [/^libxml2\./, 'libxml2'],
  [/^libpango/, 'Pango'],
  [/^libharfbuzz/, 'HarfBuzz'],
  [/^libfontconfig\./, 'fontconfig'],
  [/^libcrypto\./, 'OpenSSL libcrypto'],
  [/^libgsf-/, 'libgsf'],
  [/^libjpeg\./, 'libjpeg-turbo'],
  [/^libgif\./, 'giflib'],
  [/^libwebp/, 'libwebp'],
  [/^libicu/, 'ICU'],
  [/^libbrotli/, 'Brotli'],
  [/^libfmt\./, 'fmt'],
  [/^lib(glib|gobject|gio)-/, 'GLib'],
  [/^libsoup-/, 'libsoup'],
  [/^libgdk_pixbuf-/, 'gdk-pixbuf'],
  [/^lib(stdc\+\+|gcc_s)\./, "GCC's C++ library"],
];

// Each header the program's sources include, by its start, and the credit row of its component
// (null: the compiler's own). A library used through its headers alone shows only here.
const headers = [
  [/^[a-z_]+$/, "GCC's C++ library"],
  [/^[a-z]*intrin\.h$/, null],
  [/^(sys|netinet|arpa)\/|^(dirent|fcntl|unistd|poll|locale|stdlib|stdio|errno|string|time|signal|pthread|spawn|malloc)\.h$/, 'GNU C Library'],
  [/^(gtk|gdk|webkit2|jsc)\//, 'WebKitGTK and GTK'],
  [/^(librsvg\/|cairo)/, 'librsvg and cairo'],
  [/^zlib\.h$/, 'zlib'],
  [/^simdjson\.h$/, 'simdjson'],
  [/^nlohmann\//, 'nlohmann-json'],
  [/^spng\.h$/, 'libspng'],
  [/^libxml\//, 'libxml2'],
  [/^pango\//, 'Pango'],
  [/^hb[-.]|^harfbuzz\//, 'HarfBuzz'],
  [/^fontconfig\//, 'fontconfig'],
  [/^openssl\//, 'OpenSSL libcrypto'],
  [/^gsf\//, 'libgsf'],
  [/^jpeglib\.h$/, 'libjpeg-turbo'],
  [/^gif_lib\.h$/, 'giflib'],
  [/^webp\//, 'libwebp'],
  [/^unicode\//, 'ICU'],
  [/^brotli\//, 'Brotli'],
  [/^fmt\//, 'fmt'],
  [/^(glib|gio|gobject)[/.-]/, 'GLib'],
  [/^libsoup\//, 'libsoup'],
  [/^gdk-pixbuf\//, 'gdk-pixbuf'],
];

// Components whose work the program's text layout takes through another one it links: Pango
// shapes every line of an artwork's text with HarfBuzz.
const through = [['Pango', /^libharfbuzz/, 'HarfBuzz']];

const needed = (file) =>
  [...execFileSync('readelf', ['-d', file], { encoding: 'utf8' }).matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map((m) => m[1]);

function sources(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const full = path.join(dir, e.name);
    if (e.isDirectory()) return sources(full);
    return /\.(cpp|h)$/.test(e.name) ? [full] : [];
  });
}

// The components the program is built with, and what could not be told.
function builtWith() {
  const found = new Set();
  const unknown = [];
  const name = (table, key, what) => {
    const row = table.find(([pattern]) => pattern.test(key));
    if (!row) unknown.push(`${what} ${key}`);
    else if (row[1]) found.add(row[1]);
  };
  const sonames = needed(p.program);
  for (const soname of sonames) name(libraries, soname, 'the library');
  for (const file of ['lib', 'app'].flatMap((d) => sources(path.join(p.root, d)))) {
    for (const m of fs.readFileSync(file, 'utf8').matchAll(/^\s*#\s*include\s*<([^>]+)>/gm)) name(headers, m[1], `the header`);
  }
  const paths = Object.fromEntries(
    [...execFileSync('ldd', [p.program], { encoding: 'utf8' }).matchAll(/^\s*(\S+) => (\S+)/gm)].map((m) => [m[1], m[2]]),
  );
  for (const [via, library, component] of through) {
    const soname = sonames.find((s) => libraries.find(([pattern]) => pattern.test(s))?.[1] === via);
    if (soname && needed(paths[soname]).some((s) => library.test(s))) found.add(component);
  }
  return { found, unknown };
}

describe('the about box', () => {
  let session;
  let log;

  before(async () => {
    log = p.scratchDir('skein-log-');
    session = await p.startProgram({ desktop: { opened: path.join(log, 'opened.txt') } });
    await p.waitForScanDone(session);
  });
  after(async () => {
    await session?.stop();
  });

  const open = async (driver) => {
    await (await p.byId(driver, 'open-about')).click();
    await p.waitFor(() => p.shown(driver, 'about'), 'the about box');
  };

  test('credits one row for each component the program is built with, with its licence', async () => {
    const { driver } = session;
    const { found, unknown } = builtWith();
    assert.deepEqual(unknown, [], 'credit these (a row in the about box, and a line in this test)');
    const rows = await driver.executeScript(
      'return [...document.querySelectorAll(".about-credits li")].map((li) => [li.querySelector("b").textContent, li.textContent])',
    );
    assert.deepEqual(rows.map((r) => r[0]).sort(), [...found].sort());
    for (const [name, row] of rows) assert.match(row, new RegExp(`^${name.replace(/[+.]/g, '\\$&')}: [^()]+ \\([^()]+\\)$`));
    // The five of the first rows, in their order.
    assert.deepEqual(rows.slice(0, 5).map((r) => r[1]), [
      "WebKitGTK and GTK: the app's window (LGPL-2.1-or-later, BSD-2-Clause)",
      'librsvg and cairo: drawing the pictures (LGPL-2.1-or-later; LGPL-2.1 or MPL-1.1)',
      'zlib: reading zips (Zlib)',
      'GNU C Library: looking through folders (LGPL-2.1-or-later)',
      'simdjson: reading the list of designs (Apache-2.0 or MIT)',
    ]);
    await open(driver);
    await driver.executeScript('document.querySelector(".about-credits summary").click()');
    await p.screenshot(driver, 'page-about-credits');
    await driver.executeScript('document.getElementById("about").hidden = true');
  });

  test("its links are the build's site, and each opens", async () => {
    const { driver } = session;
    const sites = await driver.executeScript('return [...document.querySelectorAll(".about-links a")].map((a) => a.dataset.site)');
    assert.equal(sites.length, 4);
    for (const url of sites) assert.deepEqual(await p.invoke(driver, 'open_site', { url }), { value: null }, url);
    assert.deepEqual(p.lines(path.join(log, 'opened.txt')).slice(-4), sites);
  });

  test('Enter does nothing behind the open box; Escape closes it', async () => {
    const { driver } = session;
    await p.showView(driver, { designs: [p.viewItem({ path: '/d/a.pes' })] });
    await p.onPage(driver, 'ui.picked = "/d/a.pes"; render();');
    await p.holdFlash(driver, '-');
    await open(driver);
    // The focus on no control of its own: the About button would take Enter itself.
    await driver.executeScript('document.activeElement.blur()');
    const before = p.lines(path.join(log, 'opened.txt')).length;
    await driver.actions().keyDown(Key.ENTER).keyUp(Key.ENTER).perform();
    await p.sleep(p.waits.nothing);
    assert.deepEqual(await driver.executeScript('const f = document.getElementById("flash"); return [f.textContent, f.hidden]'), ['-', false]);
    assert.equal(p.lines(path.join(log, 'opened.txt')).length, before);
    assert.equal(await p.shown(driver, 'about'), true);
    await p.screenshot(driver, 'page-about-enter');
    await driver.actions().keyDown(Key.ESCAPE).keyUp(Key.ESCAPE).perform();
    assert.equal(await p.shown(driver, 'about'), false);
  });
});
