#!/usr/bin/env python3
"""Draws the drawing editor's built-in paint resources into res/grf/:
tls/greenfield.tls (a 32 x 32 green field pattern) and msk/disc19.msk (a soft disc
filter of 19 x 19 weights).

Both are archives as the program reads them: "FRGF", the descriptor 01 00 01 01, then
one 'TILE' or 'MASK' record, little-endian.  The signature field is left zero (the
program never reads it back).  Output is deterministic: running this again gives the
same bytes.
"""

import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
GRF = os.path.join(ROOT, 'res', 'grf')


def tag(s):
    """A four-letter stamp as the program's Tag4 writes it (a little-endian word)."""
    b = s.encode('ascii')
    return struct.pack('<I', (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3])


def head():
    return tag('FGRF') + bytes([1, 0, 1, 1])


def text16(s):
    units = s.encode('utf-16-le')
    return struct.pack('<Iq', 0x445541CC, len(units) // 2) + units


def pool(data):
    return tag('BYTe') + struct.pack('<q', len(data)) + data


def green_field(size=32):
    """Grass: a mid green with darker blades and lighter tips, repeating seamlessly."""
    seed = 12345
    pixels = bytearray()
    rows = [[(46, 139, 46)] * size for _ in range(size)]
    for blade in range(40):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        x = seed % size
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        top = seed % size
        length = 4 + (seed >> 8) % 6
        for k in range(length):
            y = (top + k) % size
            shade = (28, 110, 30) if k > 0 else (110, 190, 70)
            rows[y][x] = shade
    for y in range(size):
        for x in range(size):
            r, g, b = rows[y][x]
            pixels += bytes([255, r, g, b])  # alpha, red, green, blue
    return bytes(pixels)


def soft_disc(size=19):
    """Full weight inside radius size/2 - 3, falling smoothly to nothing at size/2."""
    c = (size - 1) / 2.0
    outer = size / 2.0
    inner = outer - 3.0
    out = bytearray()
    for y in range(size):
        for x in range(size):
            d = math.hypot(x - c, y - c)
            if d <= inner:
                w = 255
            elif d >= outer:
                w = 0
            else:
                t = (outer - d) / (outer - inner)
                w = int(round(255 * t * t * (3 - 2 * t)))
            out.append(w)
    return bytes(out)


def tile_record(name, size, pixels):
    return (tag('TILE') + struct.pack('<I', 1) + text16(name) + bytes(32) +
            struct.pack('<Iii', 0, size, size) + bytes([0, 0, 0, 1]) + pool(pixels))


def mask_record(name, size, weights, step):
    return (tag('MASK') + struct.pack('<I', 1) + text16(name) + bytes(32) +
            struct.pack('<Iiii', 0, size, size, step) + pool(weights))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


def main():
    write(os.path.join(GRF, 'tls', 'greenfield.tls'), head() + tile_record('greenfield', 32, green_field(32)))
    write(os.path.join(GRF, 'msk', 'disc19.msk'), head() + mask_record('disc19', 19, soft_disc(19), 1))


if __name__ == '__main__':
    main()
