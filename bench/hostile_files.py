#!/usr/bin/env python3
"""Writes small hostile files, one folder each, for measuring a scan of each at side 256:

    bench/hostile_files.py OUT_DIR
    /usr/bin/time -f "%e s %M KiB" build/release/scan --data DATA OUT_DIR/<name>

zip50        50 directory entries over one 8 MiB DST (overlapping members)
zip5000      the same with 5,000 entries
zipdistinct  50 distinct deflated 8 MiB DSTs (only the total bound helps)
tall         a working file (jdx) holding a 1 x 60,000,000 grey PNG
column       a jdx holding a 1 x 536,000,000 grey PNG (1 MB)
row          a jdx holding a 536,000,000 x 1 grey PNG
zipsvg       a zip of 8 different 8 MiB SVGs of rectangles (only a time bound helps)
huge16       a jdx whose PNG header claims 8190 x 8190 16-bit RGBA over a few rows
cvpzeros     a project whose payload inflates to 256 MiB of zeros
cvpprev      a project whose payload is META, then a 256 MiB PREV chunk of zeros
"""
import os
import struct
import sys
import zlib

MIB = 1 << 20
CAP = 256 * MIB


def dst(size, seed=0):
    header = b"LA:hostile\r" + b" " * (512 - 11)
    # Fill rows, as real designs are: 740 stitches of 2.7 mm across, 0.4 mm down, and back.
    across, back, down = bytes([0x00, 0x04, 0x03]), bytes([0x00, 0x08, 0x03]), bytes([0x80, 0x80, 0x03])
    rows = across * 740 + down + back * 740 + down
    body = rows * ((size - 512 - 6) // len(rows) + 1)
    body = body[: size - 512 - 6] + across + bytes([0, 0, 0xF3])
    # Distinct designs differ in their first stitch.
    body = bytes([seed & 0x03, 0x00, 0x03]) + body[3:]
    return header + body


def svg_rects(size, seed):
    head = b'<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200">'
    rect = b'<rect x="%d" y="%d" width="40" height="40" fill="#%06x" opacity="0.5"/>'
    out = bytearray(head)
    i = 0
    while len(out) < size - 16:
        out += rect % (i * 7 % 160, i * 13 % 160, (seed * 0x1F1F1F + i) & 0xFFFFFF)
        i += 1
    return bytes(out) + b"</svg>"


def deflate_raw(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def zip_bytes(members, copies_of_first=0):
    """members: list of (name, data); extra central entries pointing at the first member."""
    out = bytearray()
    central = bytearray()
    entries = []
    for name, data in members:
        comp = deflate_raw(data)
        crc = zlib.crc32(data)
        offset = len(out)
        n = name.encode()
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x21, crc, len(comp), len(data), len(n), 0)
        out += n + comp
        entries.append((n, crc, len(comp), len(data), offset))
    first = entries[0]
    for i in range(copies_of_first):
        n = ("copy%05d.dst" % i).encode()
        entries.append((n, first[1], first[2], first[3], first[4]))
    for n, crc, clen, size, offset in entries:
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x21, crc, clen, size,
                               len(n), 0, 0, 0, 0, 0, offset)
        central += n
    at = len(out)
    out += central
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), at, 0)
    return bytes(out)


def png_chunk(tag, data):
    return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))


def png_rows(w, h, depth, color, row, held):
    c = zlib.compressobj(9)
    block = (b"\0" + row) * max(1, MIB // (len(row) + 1))
    per = len(block) // (len(row) + 1)
    idat = bytearray()
    done = 0
    while done < held:
        n = min(per, held - done)
        idat += c.compress(block[: n * (len(row) + 1)])
        done += n
    idat += c.flush()
    ihdr = struct.pack(">IIBBBBB", w, h, depth, color, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", bytes(idat)) + png_chunk(b"IEND", b"")


def deflate_zeros(head, zeros):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    out = bytearray(c.compress(head))
    block = bytes(MIB)
    while zeros > 0:
        n = min(zeros, MIB)
        out += c.compress(block[:n])
        zeros -= n
    out += c.flush()
    return bytes(out)


def project(payload, unpacked):
    return b"\x89CVP\r\n\x1a\n" + struct.pack("<HBBII", 2, 0, 0, unpacked, len(payload)) + payload


def chunk(tag, data_len, data=b""):
    return tag + struct.pack("<I", data_len) + data


def write(out, name, file_name, data):
    folder = os.path.join(out, name)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, file_name), "wb") as f:
        f.write(data)
    print(f"{name}/{file_name}: {len(data)} bytes")


def main():
    out = sys.argv[1]
    design = dst(8 * MIB)
    write(out, "zip50", "bomb.zip", zip_bytes([("design.dst", design)], 49))
    write(out, "zip5000", "bomb.zip", zip_bytes([("design.dst", design)], 4999))
    write(out, "zipdistinct", "many.zip", zip_bytes([("d%02d.dst" % i, dst(8 * MIB, i)) for i in range(50)]))
    write(out, "tall", "tall.jdx", b"JDX hostile " + png_rows(1, 60_000_000, 8, 0, b"\x5a", 60_000_000))
    write(out, "huge16", "huge.jdx", b"JDX hostile " + png_rows(8190, 8190, 16, 6, b"\x40" * (8190 * 8), 3))
    write(out, "column", "column.jdx", b"JDX hostile " + png_rows(1, 536_000_000, 8, 0, b"\x5a", 536_000_000))
    write(out, "row", "row.jdx", b"JDX hostile " + png_rows(536_000_000, 1, 8, 0, b"\x5a" * 536_000_000, 1))
    write(out, "zipsvg", "art.zip", zip_bytes([("art%d.svg" % i, svg_rects(8 * MIB, i)) for i in range(8)]))
    meta = b'{"size_mm":[100,50]}'
    write(out, "cvpzeros", "zeros.cvp", project(deflate_zeros(b"", CAP), CAP))
    head = chunk(b"META", len(meta), meta)
    head += chunk(b"PREV", CAP - len(head) - 8)
    write(out, "cvpprev", "prev.cvp", project(deflate_zeros(head, CAP - len(head)), CAP))


if __name__ == "__main__":
    main()
