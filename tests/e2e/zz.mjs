import * as p from './program.js';
const s = await p.startProgram({ places: [p.placeOf([p.someDesigns[2]])] });
try {
  const d = s.driver;
  await p.waitForScanDone(s);
  await p.waitForText(d, 'status', /^1 shown/);
  console.log(await d.executeAsyncScript(`const done = arguments[arguments.length-1];
    const it = ui.view.designs[0];
    window.skein.invoke("picture", {path: it.path, inner: null, size: 256}).then(b => done(['ok', Object.prototype.toString.call(b), typeof b, b && b.byteLength, b && b.length, b instanceof ArrayBuffer, ArrayBuffer.isView(b), b && Object.keys(b).slice(0,5), JSON.stringify(b).slice(0,100)]), e => done(['err', String(e)]));`));
  await d.executeScript('ui.picked = ui.view.designs[0].id; render(); zoomPicture(ui.view.designs[0]);');
  await p.sleep(3000);
  console.log(await d.executeScript(`const i = document.getElementById("zoom-img"); return [i.hidden, i.src, i.complete, i.naturalWidth, document.getElementById("zoom").hidden, document.getElementById("flash").textContent]`));
  console.log(await d.executeAsyncScript(`const done = arguments[arguments.length-1];
    try { navigator.clipboard.write([new ClipboardItem({"image/png": pictureFile(ui.view.designs[0])})]).then(() => done("written"), (e) => done("rejected " + String(e)));
    } catch (e) { done("threw " + String(e)); }
    setTimeout(() => done("pending"), 5000);`));
} finally { await s.stop(); }
