#!/usr/bin/env python3
"""Hostile SVG artwork: small files that once cost a scan seconds and gigabytes, and the same
kinds at the walker's caps. Writes each into a folder of its own (some in several copies) and,
given a scan program, scans each folder alone and prints its time, the peak memory of the scan's
own process ("scan") and the most any one of its processes took, its picture helpers included
("any").

usage: bench/hostile_svg.py DIR [SCAN_PROGRAM]
       (SCAN_PROGRAM: tools/scan of a Release tree, e.g. build/release/scan; ONLY=TEXT keeps
       the files whose names hold it, TIMEOUT=SECONDS stops a scan, 120 by default)
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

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


def attributes(groups, each):
    """Empty groups of `each` empty attributes: far under the element limit, within 16 MiB."""
    names = [chr(ord("a") + i // 26) + chr(ord("a") + i % 26) for i in range(each)]
    group = "<g " + " ".join(f'{n}=""' for n in names) + "/>"
    return HEAD + '<rect width="9" height="9"/>' + group * groups + "</svg>"


def traced(count, side=490):
    """One-unit rectangles of many colours, row by row: the shape of a traced bitmap."""
    head = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{side}" height="{side}" '
            f'viewBox="0 0 {side} {side}">')
    rects = "".join(f'<rect x="{i % side}" y="{i // side}" width="1" height="1" '
                    f'fill="#{(i * 2654435761) & 0xFFFFFF:06x}"/>' for i in range(count))
    return head + rects + "</svg>"


def convolution(x, y):
    return (f'{HEAD}<filter id="c"><feConvolveMatrix order="{x} {y}" kernelMatrix="'
            + " ".join(["1"] * (x * y)) + '"/></filter>'
            '<rect width="200" height="200" fill="#c92a2a" filter="url(#c)"/></svg>')


def nested_not(depth):
    selector = "rect" + ":not(" * depth + "g" + ")" * depth
    return f'{HEAD}<style>{selector} {{ fill: #1d2b36 }}</style><rect width="9" height="9"/></svg>'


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
    # Files built to pass the byte and element caps: twelve of 68,000 groups of 40 attributes,
    # which the two workers read two at a time, and a traced bitmap users keep.
    "attributes-68k-by-40.svg": lambda: attributes(68_000, 40),
    "traced-240k-rects.svg": lambda: traced(240_000),
    # Kernels and selectors that ended the renderer, and the largest that it draws.
    "convolution-21x20.svg": lambda: convolution(21, 20),
    "convolution-at-cap.svg": lambda: convolution(20, 20),
    "not-nested-3000.svg": lambda: nested_not(3000),
    "not-nested-at-cap.svg": lambda: nested_not(1000),
}

COPIES = {"attributes-68k-by-40.svg": 12}


def run_scan(program, data, folder, limit):
    """Seconds, the scan's own peak and the largest peak of any of its processes (KiB), and
    its status; the scan's own peak is read from the system while it runs."""
    start = time.monotonic()
    child = subprocess.Popen([program, "--data", data, folder], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    own = 0
    while True:
        pid, status, usage = os.wait4(child.pid, os.WNOHANG)
        if pid:
            break
        try:
            with open(f"/proc/{child.pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        own = max(own, int(line.split()[1]))
        except OSError:
            pass
        if time.monotonic() - start > limit:
            child.send_signal(signal.SIGKILL)
        time.sleep(0.005)
    child.returncode = os.waitstatus_to_exitcode(status)
    return time.monotonic() - start, own, usage.ru_maxrss, child.returncode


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
        for i in range(1, COPIES.get(name, 1)):
            shutil.copyfile(path, os.path.join(folder, f"{i}-{name}"))
        if not program:
            continue
        with open("/proc/loadavg") as f:
            load = " ".join(f.read().split()[:3])
        data = tempfile.mkdtemp()
        try:
            limit = float(os.environ.get("TIMEOUT", "120"))
            seconds, own, most, code = run_scan(program, data, folder, limit)
            figure = f"{seconds:.2f} s scan {own / 1024:.0f} MiB any {most / 1024:.0f} MiB"
            if code == -signal.SIGKILL:
                figure += f" (stopped at {limit:g} s)"
            elif code != 0:
                figure += f" (ended {code})"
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
        copies = COPIES.get(name, 1)
        files = f"{copies} x " if copies > 1 else ""
        print(f"{name:28} {files}{size / 1048576:6.1f} MiB  {figure:44}  load {load}  {detail}",
              flush=True)


if __name__ == "__main__":
    main()
