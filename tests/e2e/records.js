// Index records in the form the program stores them (index.json), made up in numbers, so the
// page can show thousands of cards without a look through real folders; and small PNG files
// for the picture cache.

import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";

export function record(fields) {
  return {
    path: "",
    kind: "design",
    format: "pes",
    bytes: 2048,
    modified: 1700000000,
    read_ms: 1,
    thumb_ms: 1,
    thumb: null,
    summary: null,
    art: null,
    inner: null,
    name: null,
    zip_folder: "",
    formats: [],
    alphabet: null,
    docs: [],
    fingerprint: 0,
    error: null,
    error_key: null,
    error_detail: null,
    ...fields,
  };
}

export function summary({ w = 100, h = 80, stitches = 12000, colors = [0xc92a2a, 0x2b8a3e], names, standIn = false } = {}) {
  return {
    width_mm: w,
    height_mm: h,
    stitches,
    threads: colors.map((color, i) => ({
      color,
      name: names ? names[i] || "" : `Thread ${i + 1}`,
      stitches: Math.floor(stitches / colors.length),
      stand_in: standIn,
    })),
    color_stops: colors.length,
    trims: Math.max(0, colors.length - 1),
    jumps: 3,
  };
}

// A solid square PNG of one colour with a darker frame, small enough to write by the thousand.
export function png(size, rgb) {
  const crcTable = [];
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crcTable[n] = c >>> 0;
  }
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const td = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const c = Buffer.alloc(4);
    c.writeUInt32BE(crc(td));
    return Buffer.concat([len, td, c]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  const raw = Buffer.alloc((size * 3 + 1) * size);
  const [r, g, b] = [(rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255];
  for (let y = 0; y < size; y++) {
    const row = y * (size * 3 + 1);
    for (let x = 0; x < size; x++) {
      const edge = x < 4 || y < 4 || x >= size - 4 || y >= size - 4;
      const inner = Math.abs(x - size / 2) + Math.abs(y - size / 2) < size / 3;
      const f = edge ? 0.5 : inner ? 1 : 0.8;
      raw[row + 1 + x * 3] = r * f;
      raw[row + 2 + x * 3] = g * f;
      raw[row + 3 + x * 3] = b * f;
    }
  }
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk("IHDR", ihdr),
    chunk("IDAT", zlib.deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

const PALETTE = [0xc92a2a, 0x2b8a3e, 0x1971c2, 0xf08c00, 0x862e9c, 0x0c8599, 0xe64980, 0x5c940d, 0x364fc7, 0xd9480f];
const WORDS = ["rose", "tulip", "anchor", "owl", "star", "leaf", "heart", "fox", "daisy", "whale", "crown", "bee"];

// n made-up records under `root`: loose designs in three formats, artwork, zips of several
// designs, alphabets and other programs' files; one in every `thumbEvery` gets a cached picture
// written to `thumbsDir` (when given).
export function generate(n, { root = "/designs", thumbsDir = null, thumbEvery = 1 } = {}) {
  const records = [];
  let t = 0;
  const thumb = (i, color) => {
    if (!thumbsDir || i % thumbEvery) return null;
    const name = (0x1000000000000000n + BigInt(i)).toString(16).padStart(16, "0") + ".png";
    const file = path.join(thumbsDir, name);
    fs.writeFileSync(file, png(64, color));
    t++;
    return file;
  };
  for (let i = 0; records.length < n; i++) {
    const word = WORDS[i % WORDS.length];
    const folder = `${root}/set${Math.floor(i / 40)}`;
    const color = PALETTE[i % PALETTE.length];
    const colors = PALETTE.slice(0, 1 + (i % 10));
    const kind = i % 20;
    if (kind < 12) {
      const format = ["pes", "dst", "jef"][i % 3];
      records.push(
        record({
          path: `${folder}/${word}-${i}.${format}`,
          format,
          bytes: 1000 + i * 37,
          thumb: thumb(i, color),
          summary: summary({ w: 20 + (i % 180), h: 15 + (i % 150), stitches: 500 + i * 13, colors, standIn: i % 7 === 0 }),
          fingerprint: 1000 + i,
        }),
      );
    } else if (kind < 15) {
      records.push(
        record({
          path: `${folder}/${word}-art-${i}.svg`,
          kind: "artwork",
          format: "svg",
          thumb: thumb(i, color),
          art: { width_mm: 50 + (i % 60), height_mm: 40 + (i % 50), shapes: 10 + i, colors: colors.slice(0, 3), gradients: i % 2 === 0, text: i % 3 === 0 },
          fingerprint: 1000 + i,
        }),
      );
    } else if (kind < 18) {
      const zip = `${folder}/${word}-pack-${i}.zip`;
      for (let m = 0; m < 3 && records.length < n; m++) {
        records.push(
          record({
            path: zip,
            format: "pes",
            bytes: 50000 + i,
            inner: `${word}-${m}.pes`,
            thumb: thumb(i * 10 + m + 7, PALETTE[(i + m) % 10]),
            summary: summary({ w: 60, h: 60, stitches: 4000 + m, colors: colors.slice(0, 4) }),
            docs: m === 0 ? ["readme.txt", "license/terms.pdf"] : [],
            fingerprint: 500000 + i * 10 + m,
          }),
        );
      }
    } else if (kind === 18) {
      records.push(
        record({
          path: `${folder}/${word}-letters-${i}.zip`,
          kind: "alphabet",
          format: "zip",
          bytes: 90000,
          alphabet: { chars: ["A", "B", "C", "D"], entries: ["A.pes", "B.pes", "C.pes", "D.pes"], formats: ["pes"], styles: i % 2 ? ["Script"] : [] },
        }),
      );
    } else {
      const listed = [
        ["emb", "Wilcom / Hatch working file"],
        ["t01", "Wilcom machine file (Tajima)"],
        ["cvp", "Corvane project"],
      ][i % 3];
      records.push(record({ path: `${folder}/${word}-${i}.${listed[0]}`, kind: "listed", format: listed[0], bytes: 8000 }));
    }
  }
  return records.slice(0, n);
}

// A small machine file of our own making (DST): a rectangle outline of w × h steps of 2.7 mm,
// with a colour change halfway when `colors` is 2.
export function dst(name, { w = 4, h = 3, colors = 1 } = {}) {
  const stitches = [];
  const step = (b1) => stitches.push(0x00, b1, 0x03);
  for (let i = 0; i < w; i++) step(0x04); // x + 27
  for (let i = 0; i < h; i++) step(0x20); // y + 27
  if (colors > 1) stitches.push(0x00, 0x00, 0xc3);
  for (let i = 0; i < w; i++) step(0x08); // x - 27
  for (let i = 0; i < h; i++) step(0x10); // y - 27
  stitches.push(0x00, 0x00, 0xf3);
  const count = stitches.length / 3;
  const field = (key, value) => `${key}:${value}\r`;
  const num = (n) => (n < 0 ? "-" : "+") + String(Math.abs(n)).padStart(5, " ");
  let head =
    field("LA", name.slice(0, 16).padEnd(16, " ")) +
    field("ST", String(count).padStart(7, " ")) +
    field("CO", String(colors - 1).padStart(3, " ")) +
    field("+X", String(w * 27).padStart(5, " ")) +
    field("-X", "    0") +
    field("+Y", String(h * 27).padStart(5, " ")) +
    field("-Y", "    0") +
    field("AX", num(0)) +
    field("AY", num(0)) +
    field("MX", num(0)) +
    field("MY", num(0)) +
    field("PD", "******");
  const header = Buffer.alloc(512, 0x20);
  header.write(head, 0, "latin1");
  header[head.length] = 0x1a;
  return Buffer.concat([header, Buffer.from(stitches)]);
}

// A folder of `n` such files, in sub-folders of 100, named from a small word list.
export function dstPlace(dir, n) {
  for (let i = 0; i < n; i++) {
    const sub = path.join(dir, `set${Math.floor(i / 100)}`);
    if (i % 100 === 0) fs.mkdirSync(sub, { recursive: true });
    const word = WORDS[i % WORDS.length];
    fs.writeFileSync(path.join(sub, `${word}-${i}.dst`), dst(`${word}${i}`, { w: 3 + (i % 25), h: 3 + (Math.floor(i / 25) % 25), colors: 1 + (Math.floor(i / 625) % 2) }));
  }
  return dir;
}

// A large machine file of our own making (DST), as real fills are: rows of 3 mm stitches 0.4 mm
// apart across a square of `side` tenths of a millimetre, layer after layer in new colours,
// until it holds `stitches` stitches.
export function fillDst(name, { stitches = 300000, side = 2000 } = {}) {
  const digits = (v) => {
    // Balanced ternary over 1, 3, 9, 27 and 81: each digit -1, 0 or 1.
    const out = [];
    for (let i = 0; i < 5; i++) {
      let d = ((v % 3) + 3) % 3;
      if (d === 2) d = -1;
      out.push(d);
      v = (v - d) / 3;
    }
    return out;
  };
  // Bits of x +1 … +81 and -1 … -81, and of y, in the three bytes of a record.
  const X = [[[0, 0x01], [0, 0x02]], [[1, 0x01], [1, 0x02]], [[0, 0x04], [0, 0x08]], [[1, 0x04], [1, 0x08]], [[2, 0x04], [2, 0x08]]];
  const Y = [[[0, 0x80], [0, 0x40]], [[1, 0x80], [1, 0x40]], [[0, 0x20], [0, 0x10]], [[1, 0x20], [1, 0x10]], [[2, 0x20], [2, 0x10]]];
  const records = [];
  const move = (dx, dy, flags = 0) => {
    const r = [0, 0, 0x03 | flags];
    digits(dx).forEach((d, i) => d && (r[X[i][d > 0 ? 0 : 1][0]] |= X[i][d > 0 ? 0 : 1][1]));
    digits(dy).forEach((d, i) => d && (r[Y[i][d > 0 ? 0 : 1][0]] |= Y[i][d > 0 ? 0 : 1][1]));
    records.push(...r);
  };
  const step = 30;
  const gap = 4;
  let count = 0;
  let colors = 1;
  for (;;) {
    for (let row = 0; row * gap < side && count < stitches; row++) {
      const dir = row % 2 ? -1 : 1;
      for (let x = 0; x + step <= side && count < stitches; x += step, count++) move(dir * step, 0);
      move(0, gap);
      count++;
    }
    if (count >= stitches) break;
    // Back to the start of the square for the next colour, in jumps.
    let back = Math.ceil(side / gap) * gap;
    while (back > 0) {
      const d = Math.min(back, 121);
      move(0, -d, 0x80);
      back -= d;
    }
    records.push(0x00, 0x00, 0xc3);
    colors++;
  }
  records.push(0x00, 0x00, 0xf3);
  const field = (key, value) => `${key}:${value}\r`;
  const head =
    field("LA", name.slice(0, 16).padEnd(16, " ")) +
    field("ST", String(records.length / 3).padStart(7, " ")) +
    field("CO", String(colors - 1).padStart(3, " ")) +
    field("+X", String(side).padStart(5, " ")) +
    field("-X", "    0") +
    field("+Y", String(side).padStart(5, " ")) +
    field("-Y", "    0") +
    field("AX", "+    0") +
    field("AY", "+    0") +
    field("MX", "+    0") +
    field("MY", "+    0") +
    field("PD", "******");
  const header = Buffer.alloc(512, 0x20);
  header.write(head, 0, "latin1");
  header[head.length] = 0x1a;
  return Buffer.concat([header, Buffer.from(records)]);
}
