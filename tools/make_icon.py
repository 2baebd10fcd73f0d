#!/usr/bin/env python3
"""Renders the application icon (resources/quorven-link.ico) at the seven sizes the exe
carries: 16, 20, 24, 32, 40, 48 and 256 pixels.

The design: a navy rounded square (the PC's screen), a white ring and an orange dot in it
(the take). Each size is rendered on its own with 4x4 supersampling, so small sizes stay
crisp instead of being scaled down from the large one. Plain Python, no imaging library.
"""
import math
import struct
import sys
import zlib

SIZES = (16, 20, 24, 32, 40, 48, 256)
NAVY = (20, 33, 61)
WHITE = (255, 255, 255)
ORANGE = (242, 110, 34)
SUPERSAMPLE = 4


def inside_rounded_square(x, y, size, radius):
    """True when (x, y) lies in the square 0..size with corners of the given radius."""
    cx = min(max(x, radius), size - radius)
    cy = min(max(y, radius), size - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def sample(x, y, size):
    """Colour and alpha (0 or 1) of the design at a point, in pixels of an icon of `size`."""
    if not inside_rounded_square(x, y, size, size * 0.22):
        return (0, 0, 0), 0.0
    c = size / 2.0
    r = math.hypot(x - c, y - c)
    if r <= size * 0.20:
        return ORANGE, 1.0
    if size * 0.29 <= r <= size * 0.37:
        return WHITE, 1.0
    return NAVY, 1.0


def render(size):
    """Rows of (r, g, b, a) bytes, top row first."""
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0]
            alpha = 0.0
            for sy in range(n):
                for sx in range(n):
                    colour, a = sample(px + (sx + 0.5) / n, py + (sy + 0.5) / n, size)
                    alpha += a
                    for k in range(3):
                        acc[k] += colour[k] * a
            if alpha > 0:
                rgb = [int(round(acc[k] / alpha)) for k in range(3)]
            else:
                rgb = [0, 0, 0]
            row.append((rgb[0], rgb[1], rgb[2], int(round(255 * alpha / (n * n)))))
        rows.append(row)
    return rows


def bmp_entry(size, rows):
    """A 32-bit BGRA DIB with an AND mask, as ICO files store the smaller sizes."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def png_entry(size, rows):
    """A PNG image, as ICO files store the 256-pixel size."""
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for pixel in row:
            raw += bytes(pixel)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def main(path):
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png_entry(size, rows) if size >= 256 else bmp_entry(size, rows)))
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/quorven-link.ico")
