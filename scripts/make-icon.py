#!/usr/bin/env python3
# SPDX-License-Identifier: Zlib
"""Draws the stub's default icon, a parcel with an arrow pointing into it,
and writes it as an .ico of PNG images (16, 32, 48 and 256 pixels), each an
indexed-colour PNG with a transparent background.

    scripts/make-icon.py app/sfxstub.ico
"""
import struct
import sys
import zlib

SIZES = (16, 32, 48, 256)
# Transparent, outline, parcel, band, arrow.
PALETTE = [(0, 0, 0, 0), (64, 40, 16, 255), (214, 160, 82, 255), (176, 118, 50, 255), (40, 110, 200, 255)]


def pixel(x, y):
    """The colour index at (x, y) in the unit square, y downwards."""
    # The arrow above the parcel's lid, pointing down into it.
    if 0.40 <= x <= 0.60 and 0.04 <= y <= 0.26:
        return 4
    if 0.26 <= y <= 0.44 and abs(x - 0.5) <= (0.44 - y) * 1.3:
        return 4
    # The parcel: an outline, the body and a band across it.
    left, right, top, bottom, edge = 0.10, 0.90, 0.40, 0.94, 0.05
    if left <= x <= right and top <= y <= bottom:
        if x < left + edge or x > right - edge or y < top + edge or y > bottom - edge:
            return 1
        if abs(x - 0.5) <= 0.07 or abs(y - 0.56) <= 0.035:
            return 3
        return 2
    return 0


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(size):
    rows = b""
    for j in range(size):
        rows += b"\0" + bytes(pixel((i + 0.5) / size, (j + 0.5) / size) for i in range(size))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 3, 0, 0, 0))
            + chunk(b"PLTE", b"".join(bytes(c[:3]) for c in PALETTE))
            + chunk(b"tRNS", bytes(c[3] for c in PALETTE))
            + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = data = b""
    for size, image in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
        data += image
    return header + entries + data


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "app/sfxstub.ico"
    with open(out, "wb") as f:
        f.write(ico([(size, png(size)) for size in SIZES]))


if __name__ == "__main__":
    main()
