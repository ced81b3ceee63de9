#!/usr/bin/env python3
"""Checks a screenshot of the GUI driver: a well-formed PNG (signature,
chunk CRCs, a zlib stream that inflates with its Adler-32), 8-bit RGB of the
size the window had (the "rect" answer printed after "size of the
screenshot:" in the scenario's log), every row unfiltered or validly
filtered, and more than one colour.

    check_png.py SCENARIO-LOG FILE.png
"""
import struct
import sys
import zlib


def window_size(log_path):
    lines = open(log_path, encoding="utf-8", errors="replace").read().splitlines()
    for i, line in enumerate(lines):
        if line.strip() == "size of the screenshot:":
            for following in lines[i + 1:]:
                parts = following.split()
                if len(parts) == 4 and all(p.lstrip("-").isdigit() for p in parts):
                    return int(parts[2]), int(parts[3])
    sys.exit("check_png: no window size after 'size of the screenshot:' in " + log_path)


def main():
    log_path, png_path = sys.argv[1], sys.argv[2]
    width, height = window_size(log_path)
    data = open(png_path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("check_png: %s: no PNG signature" % png_path)
    at, chunks = 8, []
    while at < len(data):
        if at + 12 > len(data):
            sys.exit("check_png: a chunk runs past the end of the file")
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            sys.exit("check_png: chunk %r has a wrong CRC" % kind)
        chunks.append((kind, body))
        at += 12 + length
    kinds = [k for k, _ in chunks]
    if kinds[0] != b"IHDR" or kinds[-1] != b"IEND" or b"IDAT" not in kinds:
        sys.exit("check_png: chunks %r" % kinds)
    w, h, depth, colour, compression, filtering, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    if (w, h) != (width, height):
        sys.exit("check_png: the picture is %dx%d, the window %dx%d" % (w, h, width, height))
    if (depth, colour, compression, filtering, interlace) != (8, 2, 0, 0, 0):
        sys.exit("check_png: not 8-bit RGB without interlacing")
    raw = zlib.decompress(b"".join(b for k, b in chunks if k == b"IDAT"))
    stride = 3 * w
    if len(raw) != h * (stride + 1):
        sys.exit("check_png: %d bytes of pixels, expected %d" % (len(raw), h * (stride + 1)))
    colours = set()
    for y in range(h):
        row = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        if row[0] != 0:
            sys.exit("check_png: row %d has filter %d" % (y, row[0]))
        colours.update(row[1 + 3 * x:4 + 3 * x] for x in range(0, w, 3))
    if len(colours) < 3:
        sys.exit("check_png: %d colour(s) only: nothing drawn" % len(colours))
    print("check_png: %s is %dx%d with %d colours (sampled)" % (png_path, w, h, len(colours)))


if __name__ == "__main__":
    main()
