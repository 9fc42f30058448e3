#!/usr/bin/env python3
"""Hostile SVG artwork: small files that once cost a scan seconds and gigabytes, and the same
kinds at the walker's caps. Writes each into a folder of its own and, given a scan program,
scans each folder alone and prints its time and peak memory.

usage: bench/hostile_svg.py DIR [SCAN_PROGRAM]
       (SCAN_PROGRAM: tools/scan of a Release tree, e.g. build/release/scan; ONLY=TEXT keeps
       the files whose names hold it, TIMEOUT=SECONDS stops a scan, 120 by default)
"""
import os
import shutil
import subprocess
import sys
import tempfile

HEAD = '<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200" viewBox="0 0 200 200">'


def long_text(chars):
    words = "stitch the outline first then fill "
    body = (words * (chars // len(words) + 1))[:chars]
    return f'{HEAD}<text x="0" y="100" font-size="10">{body}</text></svg>'


def letters_placed(chars):
    xs = " ".join(str(i % 200) for i in range(chars))
    return f'{HEAD}<text x="{xs}" y="100" font-size="10">{"A" * chars}</text></svg>'


def rects(count):
    return HEAD + '<rect width="9" height="9"/>' * count + "</svg>"


def long_path(segments):
    lines = segments - 1  # after the move
    d = "M0 0" + "l2 1l-2 1" * (lines // 2) + "l2 1" * (lines % 2)
    return f'{HEAD}<path fill="#c92a2a" stroke="#1d2b36" d="{d}"/></svg>'


def chained(count, element, link):
    """count definitions, each drawing the next through `link` (a format of the next id)."""
    defs = "".join(element(i, link.format(i + 1)) for i in range(count - 1))
    defs += element(count - 1, '<rect width="9" height="9" fill="#fff"/>')
    return f'{HEAD}<defs>{defs}</defs>{link.format(0)}</svg>'


def masks(count):
    return chained(count, lambda i, inner: f'<mask id="r{i}">{inner}</mask>',
                   '<rect width="200" height="200" fill="#fff" mask="url(#r{})"/>')


def masks_in_groups(count):
    return chained(count, lambda i, inner: f'<mask id="r{i}"><g>{inner}</g></mask>',
                   '<g><rect width="200" height="200" fill="#fff" mask="url(#r{})"/></g>')


def patterns(count):
    return chained(count, lambda i, inner:
                   f'<pattern id="r{i}" width="20" height="20" patternUnits="userSpaceOnUse">'
                   f'{inner}</pattern>', '<rect width="200" height="200" fill="url(#r{})"/>')


def feimages(count):
    # Each filter's image is a rectangle drawn through the next filter.
    defs = "".join(f'<filter id="f{i}"><feImage href="#e{i + 1}"/></filter>'
                   f'<rect id="e{i + 1}" width="200" height="200" filter="url(#f{i + 1})"/>'
                   for i in range(count - 1))
    defs += f'<filter id="f{count - 1}"><feFlood flood-color="#c92a2a"/></filter>'
    return f'{HEAD}<defs>{defs}</defs><rect width="200" height="200" filter="url(#f0)"/></svg>'


def turbulence(octaves):
    return (f'{HEAD}<filter id="t"><feTurbulence baseFrequency="0.05" numOctaves="{octaves}"/>'
            '</filter><rect width="200" height="200" filter="url(#t)"/></svg>')


def blurred_rects(count):
    return (f'{HEAD}<filter id="b"><feGaussianBlur stdDeviation="3"/></filter>'
            + '<rect width="9" height="9" filter="url(#b)"/>' * count + "</svg>")


def chained_blurs(count):
    blurs = '<feGaussianBlur stdDeviation="1"/>' * count
    return f'{HEAD}<filter id="b">{blurs}</filter><rect width="200" height="200" filter="url(#b)"/></svg>'


def png_of_zeros(width, height):
    """A PNG of width x height transparent RGBA pixels, deflated row by row."""
    import struct
    import zlib
    c = zlib.compressobj(9)
    row = bytes(1 + 4 * width)
    idat = bytearray()
    for _ in range(height):
        idat += c.compress(row)
    idat += c.flush()
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", bytes(idat)) + chunk(b"IEND", b"")


def data_image(width, height):
    import base64
    data = base64.b64encode(png_of_zeros(width, height)).decode()
    return (HEAD + '<rect width="10" height="10" fill="#1d2b36"/>'
            + f'<image width="200" height="200" href="data:image/png;base64,{data}"/></svg>')


FILES = {
    # A 30,000 x 30,000 picture embedded as a data address.
    "data-png-30000.svg": lambda: data_image(30_000, 30_000),
    # The audit's three: one text of 8 million characters, 599,000 rects in 16 MiB, one path
    # of 1.3 million segments.
    "text-8m.svg": lambda: long_text(8_000_000),
    "rects-599k.svg": lambda: rects(599_000),
    "path-1.3m.svg": lambda: long_path(1_300_000),
    # The same kinds at the caps the walker keeps to (TEXT_CAP and SEGMENT_CAP change them).
    "text-at-cap.svg": lambda: long_text(int(os.environ.get("TEXT_CAP", 10_000))),
    "letters-placed-at-cap.svg": lambda: letters_placed(int(os.environ.get("TEXT_CAP", 10_000))),
    "path-at-cap.svg": lambda: long_path(int(os.environ.get("SEGMENT_CAP", 250_000))),
    # References that chain and filters that cost more than a picture shows: the renderer's
    # stack overflowed on the chains; the filters ran for minutes and gigabytes.
    "masks-chained-800.svg": lambda: masks(800),
    "masks-in-groups-3000.svg": lambda: masks_in_groups(3000),
    "patterns-chained-3000.svg": lambda: patterns(3000),
    "feimage-chained-3000.svg": lambda: feimages(3000),
    "turbulence-1e9-octaves.svg": lambda: turbulence(1_000_000_000),
    "blurred-rects-200k.svg": lambda: blurred_rects(200_000),
    "blurs-chained-20000.svg": lambda: chained_blurs(20_000),
    # The same kinds at the walker's caps: 64 links, 8 feImage sources, 1,000 primitives
    # drawn, 100 in one filter, 24 octaves.
    "masks-chained-at-cap.svg": lambda: masks(64),
    "feimage-chained-at-cap.svg": lambda: feimages(9),
    "turbulence-at-cap.svg": lambda: turbulence(24),
    "blurred-rects-at-cap.svg": lambda: blurred_rects(1000),
    "blurs-chained-at-cap.svg": lambda: chained_blurs(100),
}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    program = sys.argv[2] if len(sys.argv) > 2 else None
    only = os.environ.get("ONLY")
    for name, make in FILES.items():
        if only and only not in name:
            continue
        folder = os.path.join(out, name.removesuffix(".svg"))
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(make())
        if not program:
            continue
        with open("/proc/loadavg") as f:
            load = " ".join(f.read().split()[:3])
        data = tempfile.mkdtemp()
        try:
            limit = os.environ.get("TIMEOUT", "120")
            run = subprocess.run(
                ["/usr/bin/time", "-f", "%e s (%U+%S s CPU) %M KiB", "timeout", "-s", "KILL", limit,
                 program, "--data", data, folder],
                capture_output=True, text=True)
            lines = run.stderr.strip().splitlines()
            figure = lines[-1] if lines else ""
            if run.returncode == 137:
                figure += f" (stopped at {limit} s)"
            elif run.returncode != 0:
                figure += f" (ended {run.returncode})"
            index = os.path.join(data, "index.json")
            detail = ""
            if os.path.exists(index):
                with open(index, encoding="utf-8") as f:
                    text = f.read()
                at = text.find('"error_detail":')
                if at >= 0:
                    detail = text[at:text.find(",", at)]
        finally:
            shutil.rmtree(data, ignore_errors=True)
        size = os.path.getsize(path)
        print(f"{name:28} {size / 1048576:6.1f} MiB  {figure:38}  load {load}  {detail}",
              flush=True)


if __name__ == "__main__":
    main()
