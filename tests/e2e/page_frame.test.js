// The page's frame in the real program: its regions and texts, the status line, the two events,
// the flash message, the notes card across restarts.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import * as p from './program.js';

const item = p.viewItem;

// A library of 12 cards: 5 designs, 2 artwork, 1 alphabet, 1 project, 3 other programs' files.
function mixedLibrary() {
  const designs = [];
  for (let i = 0; i < 5; i++) designs.push(item({ path: `/d/design${i}.pes` }));
  designs.push(item({ path: '/d/a.svg', kind: 'artwork', format: 'SVG' }), item({ path: '/d/b.svg', kind: 'artwork', format: 'SVG' }));
  designs.push(item({ path: '/d/abc.zip', id: '/d/abc.zip::alphabet', kind: 'alphabet', format: 'ZIP', zipped: true, zip_name: 'abc.zip', letters: ['A'] }));
  designs.push(item({ path: '/d/p.cvp', kind: 'listed', format: 'CVP', program: 'Corvane project', opens: true, stitches: 0 }));
  for (let i = 0; i < 3; i++) designs.push(item({ path: `/d/w${i}.emb`, kind: 'listed', format: 'EMB', program: 'Wilcom / Hatch working file', working: true, opens: false, stitches: 0 }));
  return designs;
}

describe('the page frame on a fresh data folder', () => {
  let session;
  let dataHome;

  before(async () => {
    session = await p.startProgram({});
    dataHome = session.dataHome;
    await p.waitForScanDone(session);
  });
  after(async () => {
    await session?.stop();
  });

  test('every region holds its texts and tool tips', async () => {
    const { driver } = session;
    const read = await driver.executeScript(`
      const pick = (id) => { const e = document.getElementById(id);
        return [e.tagName.toLowerCase(), e.className, e.textContent.trim(), e.title, e.hidden]; };
      return Object.fromEntries(arguments[0].map((id) => [id, pick(id)]));`,
    ['rescan', 'add', 'close-details', 'd-open', 'd-unzip', 'd-show', 'open-picked', 'toggle-activity', 'open-about', 'zoom-close', 'zoom-wait', 'note-close', 'details', 'menu', 'about', 'zoom', 'activity', 'flash']);
    assert.deepEqual(read.rescan, ['button', '', 'Look again', 'Look through every place again for new or changed designs', false]);
    assert.deepEqual(read.add, ['button', 'primary', 'Add a place…', 'Add a folder, drive, USB stick or network drive to look through', false]);
    assert.deepEqual(read['close-details'], ['button', 'close', '×', 'Close the details', false]);
    assert.deepEqual(read['d-unzip'].slice(2), ['Unzip here', 'Unpack the zip into a new folder beside it (nothing is overwritten); then its designs open in Corvane', true]);
    assert.deepEqual(read['d-show'].slice(2, 4), ['Show in folder', 'Open the folder this design is in, with the file selected']);
    assert.deepEqual(read['open-picked'].slice(1), ['primary', '', 'Open the designs you picked (Ctrl / Shift + click) in Corvane, together in one project', true]);
    assert.deepEqual(read['toggle-activity'].slice(1, 4), ['link', 'Activity', 'What Skeinview has been doing']);
    assert.deepEqual(read['open-about'].slice(1, 4), ['link', 'About', 'About Corvane Skeinview: version, license, contact']);
    assert.deepEqual(read['zoom-close'].slice(2, 4), ['×', 'Close the big picture (Esc)']);
    assert.deepEqual(read['zoom-wait'].slice(1, 3), ['zoom-wait', 'Drawing it…']);
    assert.equal(read['note-close'][3], 'Close this note (another one shows next time Skeinview opens)');
    for (const id of ['details', 'menu', 'about', 'zoom', 'activity', 'flash']) assert.equal(read[id][4], true, id);

    const header = await driver.executeScript(`
      const s = document.getElementById('search');
      const opts = (id) => [...document.getElementById(id).options].map((o) => [o.value, o.text]);
      return { brand: document.querySelector('header.top .brand').textContent,
        accent: document.querySelector('.brand-name').textContent,
        search: [s.type, s.placeholder, s.title], kind: opts('kind'), format: opts('format'),
        sort: opts('sort'), sortValue: document.getElementById('sort').value,
        lang: document.documentElement.lang,
        empty: document.getElementById('empty').innerText.trim(),
        note: document.querySelector('p.note').textContent,
        places: document.querySelector('aside.places h2').textContent };`);
    assert.equal(header.brand, 'Corvane Skeinview');
    assert.equal(header.accent, 'Corvane');
    assert.deepEqual(header.search, ['search', 'Search designs by name or folder', "Type part of a design's name or folder"]);
    assert.deepEqual(header.kind, [
      ['', 'Everything'], ['design', 'Designs'], ['artwork', 'Artwork (SVG)'], ['alphabet', 'Alphabets'],
      ['zip', 'In zips'], ['listed', "Projects and other programs' files"],
    ]);
    assert.deepEqual(header.format, [['', 'All types']]);
    assert.deepEqual(header.sort, [['name', 'Name'], ['folder', 'Folder'], ['size', 'Size'], ['stitches', 'Stitches']]);
    assert.equal(header.sortValue, 'name');
    assert.equal(header.lang, 'en');
    assert.equal(header.empty, 'No designs yet\nAdd a place to look through: a folder, a drive, a USB stick or a network drive.');
    assert.equal(header.note, 'Skeinview only reads the places you add. It sends nothing anywhere.');
    assert.equal(header.places, 'Places');
  });

  test('an empty view with no look running shows the empty notice and counts nothing', async () => {
    const { driver } = session;
    await p.waitForText(driver, 'status', '0 shown · 0 designs, 0 artwork');
    assert.equal(await p.shown(driver, 'empty'), true);
    assert.equal(await driver.executeScript('return document.getElementById("rescan").disabled'), false);
    await p.screenshot(driver, 'page-empty');
  });

  test('a progress event over an empty view moves the status line only', async () => {
    const { driver } = session;
    await p.sendEvent(driver, 'scan-progress', { done: 25, total: 300 });
    assert.equal(await p.text(driver, 'status'), '0 shown · 0 designs, 0 artwork · looking… 25 / 300');
    assert.equal(await driver.executeScript('return document.getElementById("rescan").disabled'), true);
    await p.screenshot(driver, 'page-scanning');
    // The end of the look brings the view again; "Look again" comes back with it.
    await p.sendEvent(driver, 'scan-done');
    await p.waitForText(driver, 'status', '0 shown · 0 designs, 0 artwork');
    assert.deepEqual(await p.onPage(driver, 'return [ui.progress, document.getElementById("rescan").disabled]'), [null, false]);
    assert.equal(await p.shown(driver, 'empty'), true);
  });

  test('the status line counts every card of the view, whatever the filters list', async () => {
    const { driver } = session;
    const designs = mixedLibrary();
    // A second format of the first design is no card of its own.
    designs.push(item({ path: '/d/design0.dst', format: 'DST', primary: false, group: '/d/design0.pes' }));
    await p.showView(driver, { designs, not_shown: 2, places: ['/d'] });
    await p.sendEvent(driver, 'scan-progress', { done: 1050, total: 12000 });
    await driver.executeScript('const k = document.getElementById("kind"); k.value = "design"; k.dispatchEvent(new Event("change"));');
    assert.equal(
      await p.text(driver, 'status'),
      "5 shown · 5 designs, 2 artwork, 1 alphabet, 1 Corvane project, 3 other programs’ files · 2 files couldn't be shown · looking… 1,050 / 12,000",
    );
    assert.equal(await driver.executeScript('return document.getElementById("grid").children.length'), 5);

    // Filters that leave nothing: an empty grid, no notice.
    await driver.executeScript('const s = document.getElementById("search"); s.value = "nothing like it"; s.dispatchEvent(new Event("input"));');
    assert.match(await p.text(driver, 'status'), /^0 shown · 5 designs, 2 artwork/);
    assert.equal(await driver.executeScript('return document.getElementById("grid").children.length'), 0);
    assert.equal(await p.shown(driver, 'empty'), false);

    // One design alone: the singular.
    await driver.executeScript(`for (const [id, v, ev] of [["search", "", "input"], ["kind", "", "change"]]) {
      const e = document.getElementById(id); e.value = v; e.dispatchEvent(new Event(ev)); }`);
    await p.showView(driver, { designs: [item({ path: '/d/one.pes' })] });
    assert.equal(await p.text(driver, 'status'), '1 shown · 1 design, 0 artwork');
  });

  test('the open-picked button shows from two selected designs on', async () => {
    const { driver } = session;
    const designs = ['a', 'b', 'c'].map((n) => item({ path: `/d/${n}.pes` }));
    await p.showView(driver, { designs });
    await p.onPage(driver, 'ui.selected = new Set(["/d/a.pes"]); render();');
    assert.equal(await p.shown(driver, 'open-picked'), false);
    await p.onPage(driver, 'ui.selected.add("/d/c.pes"); render();');
    assert.equal(await p.shown(driver, 'open-picked'), true);
    assert.equal(await p.text(driver, 'open-picked'), 'Open 2 in Corvane');
    await p.onPage(driver, 'ui.selected.clear(); render();');
  });

  test('a file type that leaves the view falls back to all types before the grid is drawn', async () => {
    const { driver } = session;
    const designs = [item({ path: '/d/a.pes' }), item({ path: '/d/a.dst', format: 'DST', primary: false, group: '/d/a.pes' }), item({ path: '/d/b.jef', format: 'JEF' })];
    await p.showView(driver, { designs });
    const options = await driver.executeScript('return [...document.getElementById("format").options].map((o) => [o.value, o.text])');
    assert.deepEqual(options, [['', 'All types'], ['DST', '.dst'], ['JEF', '.jef'], ['PES', '.pes']]);
    await driver.executeScript('const f = document.getElementById("format"); f.value = "DST"; f.dispatchEvent(new Event("change"));');
    assert.deepEqual(await p.readGrid(driver).then((cards) => cards.length), 1);
    await p.showView(driver, { designs: designs.filter((d) => d.format !== 'DST') });
    assert.equal(await driver.executeScript('return document.getElementById("format").value'), '');
    assert.equal((await p.readGrid(driver)).length, 2);
  });

  test('a second flash replaces the first and keeps its own six seconds', async () => {
    // Both flashes, two seconds apart, and every hiding of the flash, on the page's own clock:
    // however long the driver's calls take, they don't move what is measured. The page's timers
    // run in the order they are due, so the second comes before the first one's six seconds end.
    const seen = await p.onPageAsync(
      session.driver,
      `const done = arguments[arguments.length - 1];
       const box = document.getElementById("flash");
       const seen = { hidden: [] };
       new MutationObserver(() => {
         if (box.hidden) seen.hidden.push([performance.now() - seen.second, box.textContent]);
       }).observe(box, { attributes: true, attributeFilter: ["hidden"] });
       flash("first");
       const first = performance.now();
       setTimeout(() => {
         flash("second", true);
         seen.second = performance.now();
         seen.apart = seen.second - first;
         seen.then = [box.textContent, box.className, box.hidden];
         const wait = () => (box.hidden && performance.now() - seen.second >= 6000 ? done(seen) : setTimeout(wait, 50));
         wait();
       }, 2000);`,
    );
    assert.ok(seen.apart >= 2000, `${seen.apart} ms apart`);
    assert.deepEqual(seen.then, ['second', 'flash bad', false]);
    // Hidden once, six seconds after the second was shown (to the clock's millisecond), not four.
    assert.equal(seen.hidden.length, 1, JSON.stringify(seen.hidden));
    assert.equal(seen.hidden[0][1], 'second');
    assert.ok(seen.hidden[0][0] >= 5999, `hidden ${seen.hidden[0][0]} ms after the second`);
  });

  test('a place lists the designs whose path lies in it, component by component', async () => {
    const { driver } = session;
    const places = ['/data/a', '/data/a\\b', '/data//a/./', 'data/a', '/Data/a'];
    const paths = ['/data/a/y.pes', '/data/a\\b/x.pes', '/data//a/./sub/z.pes', '/data/ab/w.pes', '/data/a.pes', 'data/a/rel.pes', '/Data/a/upper.pes'];
    await p.showView(driver, { places, designs: paths.map((path) => item({ path })) });
    // Only "/" separates; repeated and trailing "/" and "." components don't count; a relative
    // path lies in no absolute place; every other character compares exactly.
    const cases = [
      ['/data/a', ['y.pes', 'z.pes']],
      ['/data/a\\b', ['x.pes']],
      ['/data//a/./', ['y.pes', 'z.pes']],
      ['data/a', ['rel.pes']],
      ['/Data/a', ['upper.pes']],
    ];
    const rowOf = (text) =>
      driver.executeScript('return [...document.querySelectorAll("#places li")].find((r) => r.firstChild.textContent === arguments[0])', text);
    for (const [place, names] of cases) {
      await (await rowOf(place)).click();
      const listed = await driver.executeScript('return [...document.querySelectorAll("#grid .card .name")].map((n) => n.textContent)');
      assert.deepEqual(listed, names, place);
    }
    await (await rowOf('All places')).click();
    assert.equal((await p.readGrid(driver)).length, paths.length);
  });

  test('the status line, its progress and every message read whole at 720 × 480 and 1280 × 820', async () => {
    const { driver } = session;
    const window = await driver.manage().window().getRect();
    const unzipError = (await p.invoke(driver, 'unzip_here', { path: '/nowhere/Garden pack.zip' })).error;
    assert.ok(unzipError);
    const messages = [
      'This is inside a zip: unzip it to open it in Corvane.',
      `Couldn’t unzip it: ${unzipError}`,
      'Saved /home/someone/Pictures/Embroidery/rose.png',
      'Unzipped into /home/someone/Embroidery/Garden pack: its designs show there now',
    ];
    // A first look at an empty view, and a library of every kind of card.
    const mixed = mixedLibrary();
    const views = [
      ['a first look', { designs: [], scanning: true }, '0 shown · 0 designs, 0 artwork · looking… 1,050 / 12,000'],
      ['a mixed library', { designs: mixed, not_shown: 2, scanning: true },
        "12 shown · 5 designs, 2 artwork, 1 alphabet, 1 Corvane project, 3 other programs’ files · 2 files couldn't be shown · looking… 1,050 / 12,000"],
    ];
    try {
      for (const [width, height] of [[720, 480], [1280, 820]]) {
        await driver.manage().window().setRect({ width, height });
        await p.waitFor(async () => (await driver.executeScript('return innerWidth')) === width, `a width of ${width}`);
        for (const [what, view, status] of views) {
          const at = `${what} at ${width} × ${height}`;
          await p.showView(driver, view);
          await p.sendEvent(driver, 'scan-progress', { done: 1050, total: 12000 });
          assert.equal(await p.text(driver, 'status'), status, at);
          await p.onPage(driver, 'document.getElementById("flash").hidden = true');
          assert.deepEqual(await p.unreadableText(driver, 'status'), [], at);
          for (const message of messages) {
            await p.holdFlash(driver, message, message.startsWith('Couldn’t'));
            assert.deepEqual([...(await p.unreadableText(driver, 'flash')), ...(await p.unreadableText(driver, 'status'))], [], `${at}: ${message}`);
            assert.equal(await p.footerInOneRow(driver), true, `${at}: ${message}`);
          }
          if (width === 720 && what === 'a mixed library') await p.screenshot(driver, 'page-footer-720x480');
        }
      }
    } finally {
      await driver.manage().window().setRect({ width: window.width, height: window.height });
      await p.sendEvent(driver, 'scan-done');
    }
  });

  test('the notes card shows the next note at each start, counted in local storage', async () => {
    const { driver } = session;
    assert.equal(await p.text(driver, 'note-text'), 'Corvane turns your artwork into stitches for your machine, right in your browser.');
    assert.equal(await driver.executeScript('return localStorage.getItem("csk.notes.shown")'), '1');
    await session.stop();
    session = await p.startProgram({ dataHome });
    await p.waitForText(session.driver, 'note-text', 'Type your lettering in Corvane and sew it on caps, shirts and bags.');
    assert.equal(await session.driver.executeScript('return localStorage.getItem("csk.notes.shown")'), '2');
  });
});
