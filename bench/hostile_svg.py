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


def chained_masks(count, in_groups=False):
    out = [HEAD, '<mask id="m0"><rect width="200" height="200" fill="white"/></mask>']
    for i in range(1, count):
        if in_groups:
            out.append(f'<mask id="m{i}"><g mask="url(#m{i - 1})"><rect width="200" height="200" fill="white"/></g></mask>')
        else:
            out.append(f'<mask id="m{i}"><rect width="200" height="200" fill="white" mask="url(#m{i - 1})"/></mask>')
    out.append(f'<rect width="200" height="200" fill="#c92a2a" mask="url(#m{count - 1})"/></svg>')
    return "".join(out)


def chained_patterns(count):
    out = [HEAD, '<pattern id="p0" width="10" height="10" patternUnits="userSpaceOnUse"><rect width="5" height="5" fill="#1d2b36"/></pattern>']
    for i in range(1, count):
        out.append(f'<pattern id="p{i}" width="10" height="10" patternUnits="userSpaceOnUse"><rect width="10" height="10" fill="url(#p{i - 1})"/></pattern>')
    out.append(f'<rect width="200" height="200" fill="url(#p{count - 1})"/></svg>')
    return "".join(out)


def chained_images(count):
    out = [HEAD, '<rect id="e0" width="200" height="200" fill="#c92a2a"/>']
    for i in range(1, count):
        out.append(f'<filter id="f{i}"><feImage href="#e{i - 1}"/></filter>'
                   f'<rect id="e{i}" width="200" height="200" filter="url(#f{i})"/>')
    return "".join(out) + "</svg>"


def blurred_rects(count):
    return (HEAD + '<filter id="b"><feGaussianBlur stdDeviation="4"/></filter>'
            + '<rect width="150" height="150" fill="#c92a2a" filter="url(#b)"/>' * count + "</svg>")


def chained_blurs(count):
    return (HEAD + '<filter id="b">' + '<feGaussianBlur stdDeviation="1"/>' * count + "</filter>"
            + '<rect width="150" height="150" fill="#c92a2a" filter="url(#b)"/></svg>')


def turbulence(octaves):
    return (HEAD + f'<filter id="t"><feTurbulence baseFrequency="0.05" numOctaves="{octaves}"/></filter>'
            + '<rect width="200" height="200" filter="url(#t)"/></svg>')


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
    # Chains of references that overflowed the renderer's stack and ended the program.
    "masks-chained-800.svg": lambda: chained_masks(800),
    "patterns-chained-3000.svg": lambda: chained_patterns(3000),
    "masks-in-groups-3000.svg": lambda: chained_masks(3000, in_groups=True),
    # Filters that kept a scan for minutes or took gigabytes.
    "turbulence-octaves.svg": lambda: turbulence(1_000_000_000),
    "blurred-rects-200k.svg": lambda: blurred_rects(200_000),
    "feimage-chained-3000.svg": lambda: chained_images(3000),
    "blurs-chained-20k.svg": lambda: chained_blurs(20_000),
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
