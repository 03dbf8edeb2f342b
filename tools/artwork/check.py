#!/usr/bin/env python3
"""Checks the stock artwork in res/: every entry 4 to 120 exists; cursors have the
table's size and hot spot and only the characters '.', '#' and 'o'; every PNG decodes at
the size its description gives; loading.gif decodes as a looping animation; the about-box
picture grf/Velunor.png is a 130 x 135 RGBA PNG; the credits text is UTF-8.  Exit status 0 when all is well."""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import entries   # noqa: E402
import pngio     # noqa: E402

ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
STOCK = os.path.join(ROOT, 'res', 'stock')


def expected_sizes():
    import pictures
    sizes = {n: (v[0], v[1]) for n, v in pictures.PICTURES.items()}
    sizes['stock_icon_colors'] = (47, 31)
    return sizes


def check_cursor(name, errors):
    path = os.path.join(STOCK, name + '.txt')
    if not os.path.isfile(path):
        errors.append('%s: missing' % path)
        return
    lines = open(path).read().split('\n')
    if lines and lines[-1] == '':
        lines.pop()
    try:
        head = [int(v) for v in lines[0].split()]
    except (ValueError, IndexError):
        errors.append('%s: bad first line' % name)
        return
    want = entries.CURSOR_TABLE[name]
    if tuple(head) != want:
        errors.append('%s: header %s, expected %s' % (name, head, want))
        return
    w, h = want[0], want[1]
    rows = lines[1:]
    if len(rows) != h:
        errors.append('%s: %d rows, expected %d' % (name, len(rows), h))
    for y, row in enumerate(rows):
        if len(row) != w:
            errors.append('%s: row %d has %d characters, expected %d' % (name, y, len(row), w))
        bad = set(row) - set('.#o')
        if bad:
            errors.append('%s: row %d has characters %r' % (name, y, ''.join(sorted(bad))))
    if not any('#' in r for r in rows):
        errors.append('%s: no black pixel' % name)


def check_picture(name, sizes, errors):
    path = os.path.join(STOCK, name + '.png')
    if not os.path.isfile(path):
        errors.append('%s: missing' % path)
        return
    try:
        w, h, rgba = pngio.read(path)
    except Exception as e:   # any decoding failure is reported
        errors.append('%s: does not decode (%s)' % (name, e))
        return
    if (w, h) != sizes.get(name):
        errors.append('%s: %dx%d, expected %s' % (name, w, h, sizes.get(name)))
    if not any(rgba[i + 3] for i in range(0, len(rgba), 4)):
        errors.append('%s: fully transparent' % name)
    if name.startswith('stock_poster_'):
        if not (96 <= w <= 600 and 96 <= h <= 400):
            errors.append('%s: poster size %dx%d outside 96x96 to 600x400' % (name, w, h))


def _lzw_decode(data, min_size, count):
    clear, eoi = 1 << min_size, (1 << min_size) + 1
    size = min_size + 1
    table = [[i] for i in range(clear)] + [[], []]
    out, prev = [], None
    pos = 0
    bits = 0
    nbits = 0
    while len(out) < count:
        while nbits < size:
            if pos >= len(data):
                return out
            bits |= data[pos] << nbits
            pos += 1
            nbits += 8
        code = bits & ((1 << size) - 1)
        bits >>= size
        nbits -= size
        if code == clear:
            table = [[i] for i in range(clear)] + [[], []]
            size = min_size + 1
            prev = None
            continue
        if code == eoi:
            break
        if code < len(table):
            entry = table[code]
            if prev is not None:
                table.append(prev + [entry[0]])
        elif prev is not None and code == len(table):
            entry = prev + [prev[0]]
            table.append(entry)
        else:
            raise ValueError('bad LZW code')
        out.extend(entry)
        prev = entry
        if len(table) == (1 << size) and size < 12:
            size += 1
    return out


def check_gif(path, errors):
    if not os.path.isfile(path):
        errors.append('%s: missing' % path)
        return
    d = open(path, 'rb').read()
    if d[:6] != b'GIF89a':
        errors.append('loading.gif: not GIF89a')
        return
    w, h, flags = struct.unpack('<HHB', d[6:11])
    pos = 13 + (3 * (2 << (flags & 7)) if flags & 0x80 else 0)
    frames, loops = 0, False
    while pos < len(d):
        b = d[pos]
        if b == 0x3B:
            break
        if b == 0x21:
            label = d[pos + 1]
            pos += 2
            if label == 0xFF and d[pos + 1:pos + 12] == b'NETSCAPE2.0':
                loops = True
            while d[pos]:
                pos += d[pos] + 1
            pos += 1
        elif b == 0x2C:
            fw, fh, fflags = struct.unpack('<4xHHB', d[pos + 1:pos + 10])
            pos += 10
            if fflags & 0x80:
                pos += 3 * (2 << (fflags & 7))
            mcs = d[pos]
            pos += 1
            data = bytearray()
            while d[pos]:
                data += d[pos + 1:pos + 1 + d[pos]]
                pos += d[pos] + 1
            pos += 1
            try:
                pixels = _lzw_decode(bytes(data), mcs, fw * fh)
            except ValueError as e:
                errors.append('loading.gif: frame %d: %s' % (frames, e))
                return
            if len(pixels) != fw * fh:
                errors.append('loading.gif: frame %d decodes to %d pixels' % (frames, len(pixels)))
            frames += 1
        else:
            errors.append('loading.gif: unexpected block 0x%02X' % b)
            return
    if frames < 2 or not loops:
        errors.append('loading.gif: %d frame(s), looping %s' % (frames, loops))
    return w, h, frames


def check_about(path, errors):
    import pictures
    if not os.path.isfile(path):
        errors.append('%s: missing' % path)
        return
    head = open(path, 'rb').read(33)
    if head[:8] != pngio.SIGNATURE or head[12:16] != b'IHDR':
        errors.append('Velunor.png: not a PNG')
        return
    depth, colour = head[24], head[25]
    if (depth, colour) != (8, 6):
        errors.append('Velunor.png: bit depth %d, colour type %d, expected 8-bit RGBA' % (depth, colour))
    try:
        w, h, rgba = pngio.read(path)
    except Exception as e:   # any decoding failure is reported
        errors.append('Velunor.png: does not decode (%s)' % e)
        return
    if (w, h) != tuple(pictures.ABOUT_SIZE):
        errors.append('Velunor.png: %dx%d, expected %dx%d' % ((w, h) + tuple(pictures.ABOUT_SIZE)))
    alphas = rgba[3::4]
    if not any(alphas):
        errors.append('Velunor.png: fully transparent')
    elif all(a == 255 for a in alphas):
        errors.append('Velunor.png: no transparent ground')


def main():
    errors = []
    sizes = expected_sizes()
    names = entries.ENTRIES
    if len(names) != 117 or entries.index_of('stock_icon_active') != 20 or \
            entries.index_of('stock_poster_telescan') != 120:
        errors.append('entry list out of order')
    for name in names:
        if name.startswith('stock_cursor_'):
            check_cursor(name, errors)
        else:
            check_picture(name, sizes, errors)
    info = check_gif(os.path.join(ROOT, 'res', 'grf', 'loading.gif'), errors)
    check_about(os.path.join(ROOT, 'res', 'grf', 'Velunor.png'), errors)
    credits = os.path.join(ROOT, 'res', 'inf', 'credits.txt')
    try:
        text = open(credits, 'rb').read().decode('utf-8')
        if 'Velunor' not in text:
            errors.append('credits.txt: no program name')
    except (OSError, UnicodeDecodeError) as e:
        errors.append('credits.txt: %s' % e)
    for e in errors:
        print('FAIL ' + e)
    if not errors:
        print('ok: %d pictures, %d cursors, loading.gif %s, Velunor.png' % (
            len(entries.PICTURE_NAMES), len(entries.CURSOR_NAMES), 'x'.join(map(str, info or ()))))
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main())
