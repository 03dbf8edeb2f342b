#!/usr/bin/env python3
"""Renders every stock picture and cursor into one labelled sheet:
res/stock/contact-sheet.png.

Icons appear at 1x on a white, a grey and a dark ground, and at 2x on white; cursors at
3x on a grey ground with the hot spot marked in red; posters scaled down to 200 pixels.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import entries   # noqa: E402
import pngio     # noqa: E402

ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
STOCK = os.path.join(ROOT, 'res', 'stock')

# 3 x 5 pixel font ------------------------------------------------------------------------
FONT = {
    'a': '.#.|#.#|###|#.#|#.#',
    'b': '##.|#.#|##.|#.#|##.',
    'c': '.##|#..|#..|#..|.##',
    'd': '##.|#.#|#.#|#.#|##.',
    'e': '###|#..|##.|#..|###',
    'f': '###|#..|##.|#..|#..',
    'g': '.##|#..|#.#|#.#|.##',
    'h': '#.#|#.#|###|#.#|#.#',
    'i': '###|.#.|.#.|.#.|###',
    'j': '..#|..#|..#|#.#|.#.',
    'k': '#.#|#.#|##.|#.#|#.#',
    'l': '#..|#..|#..|#..|###',
    'm': '#.#|###|###|#.#|#.#',
    'n': '##.|#.#|#.#|#.#|#.#',
    'o': '.#.|#.#|#.#|#.#|.#.',
    'p': '##.|#.#|##.|#..|#..',
    'q': '.#.|#.#|#.#|##.|.##',
    'r': '##.|#.#|##.|#.#|#.#',
    's': '.##|#..|.#.|..#|##.',
    't': '###|.#.|.#.|.#.|.#.',
    'u': '#.#|#.#|#.#|#.#|###',
    'v': '#.#|#.#|#.#|#.#|.#.',
    'w': '#.#|#.#|###|###|#.#',
    'x': '#.#|#.#|.#.|#.#|#.#',
    'y': '#.#|#.#|.#.|.#.|.#.',
    'z': '###|..#|.#.|#..|###',
    '_': '...|...|...|...|###',
    '-': '...|...|###|...|...',
    '.': '...|...|...|...|.#.',
    ' ': '...|...|...|...|...',
    '0': '.#.|#.#|#.#|#.#|.#.',
    '1': '.#.|##.|.#.|.#.|###',
    '2': '##.|..#|.#.|#..|###',
    '3': '##.|..#|.#.|..#|##.',
    '4': '#.#|#.#|###|..#|..#',
    '5': '###|#..|##.|..#|##.',
    '6': '.##|#..|##.|#.#|.#.',
    '7': '###|..#|.#.|.#.|.#.',
    '8': '.#.|#.#|.#.|#.#|.#.',
    '9': '.#.|#.#|.##|..#|##.',
}


class Sheet:
    def __init__(self, w, h, ground=(246, 247, 249)):
        self.w, self.h = w, h
        self.px = bytearray(bytes(ground + (255,)) * (w * h))

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            i = (y * self.w + x) * 4
            a = c[3] / 255.0 if len(c) == 4 else 1.0
            for k in range(3):
                self.px[i + k] = int(c[k] * a + self.px[i + k] * (1 - a) + 0.5)
            self.px[i + 3] = 255

    def fill(self, x, y, w, h, c):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                self.put(xx, yy, c)

    def blit(self, x, y, w, h, rgba, zoom=1):
        for yy in range(h * zoom):
            for xx in range(w * zoom):
                i = ((yy // zoom) * w + xx // zoom) * 4
                c = tuple(rgba[i:i + 4])
                if c[3]:
                    self.put(x + xx, y + yy, c)

    def text(self, x, y, s, c=(40, 44, 52)):
        for ch in s.lower():
            g = FONT.get(ch, FONT[' ']).replace('|', '')
            for k, v in enumerate(g):
                if v == '#':
                    self.put(x + k % 3, y + k // 3, c)
            x += 4
        return x


def shrink(w, h, rgba, limit):
    """Box-filter reduction so that the larger side is at most limit."""
    f = max(1, -(-max(w, h) // limit))
    nw, nh = w // f, h // f
    out = bytearray(nw * nh * 4)
    for y in range(nh):
        for x in range(nw):
            acc = [0, 0, 0, 0]
            for yy in range(f):
                for xx in range(f):
                    i = ((y * f + yy) * w + x * f + xx) * 4
                    a = rgba[i + 3]
                    acc[0] += rgba[i] * a
                    acc[1] += rgba[i + 1] * a
                    acc[2] += rgba[i + 2] * a
                    acc[3] += a
            o = (y * nw + x) * 4
            if acc[3]:
                out[o] = acc[0] // acc[3]
                out[o + 1] = acc[1] // acc[3]
                out[o + 2] = acc[2] // acc[3]
                out[o + 3] = acc[3] // (f * f)
    return nw, nh, bytes(out)


def short(name):
    for p in ('stock_icon_', 'stock_poster_', 'stock_cursor_'):
        if name.startswith(p):
            return name[len(p):]
    return name


def layout(items, width, margin=10):
    """items: (w, h, draw); returns positions and total height (flow layout)."""
    x, y, row_h = margin, margin, 0
    out = []
    for w, h, draw in items:
        if x + w > width - margin:
            x, y = margin, y + row_h + margin
            row_h = 0
        out.append((x, y, draw))
        x += w + margin
        row_h = max(row_h, h)
    return out, y + row_h + margin


def main():
    W = 1400
    icons, posters, curs = [], [], []
    for name in entries.ENTRIES:
        if name.startswith('stock_cursor_'):
            path = os.path.join(STOCK, name + '.txt')
            lines = open(path).read().split('\n')
            w, h, hx, hy = map(int, lines[0].split())
            curs.append((name, w, h, hx, hy, lines[1:1 + h]))
        else:
            w, h, rgba = pngio.read(os.path.join(STOCK, name + '.png'))
            (posters if name.startswith('stock_poster_') else icons).append((name, w, h, rgba))

    items = []
    for name, w, h, rgba in icons:
        cw = max(3 * w + 8, 2 * w, len(short(name)) * 4, 44)
        ch = h + 4 + 2 * h + 4 + 8

        def draw(s, x, y, name=name, w=w, h=h, rgba=rgba):
            for k, g in enumerate(((255, 255, 255), (200, 200, 200), (59, 67, 80))):
                s.fill(x + k * (w + 4), y, w, h, g)
                s.blit(x + k * (w + 4), y, w, h, rgba)
            s.fill(x, y + h + 4, 2 * w, 2 * h, (255, 255, 255))
            s.blit(x, y + h + 4, w, h, rgba, 2)
            s.text(x, y + 3 * h + 9, short(name))
        items.append((cw, ch, draw))
    for name, w, h, hx, hy, rows in curs:
        z = 3
        cw, ch = max(w * z, len(short(name)) * 4), h * z + 10

        def draw(s, x, y, name=name, w=w, h=h, hx=hx, hy=hy, rows=rows, z=z):
            for yy in range(h):
                for xx in range(w):
                    g = (150, 150, 150) if (xx // 4 + yy // 4) % 2 else (120, 120, 120)
                    ch_ = rows[yy][xx]
                    c = {'#': (0, 0, 0), 'o': (255, 255, 255)}.get(ch_, g)
                    s.fill(x + xx * z, y + yy * z, z, z, c)
            s.fill(x + hx * z + 1, y + hy * z + 1, 1, 1, (255, 0, 0))
            for d in range(-z - 2, 2 * z + 3):
                s.put(x + hx * z + d, y + hy * z + 1, (255, 40, 40, 150))
                s.put(x + hx * z + 1, y + hy * z + d, (255, 40, 40, 150))
            s.text(x, y + h * z + 4, short(name))
        items.append((cw, ch, draw))
    for name, w, h, rgba in posters:
        sw, sh, small = shrink(w, h, rgba, 200)

        def draw(s, x, y, name=name, sw=sw, sh=sh, small=small, w=w, h=h):
            s.fill(x, y, sw, sh, (244, 242, 248) if 'telescan' not in name else (0x21, 0x25, 0x46))
            s.blit(x, y, sw, sh, small)
            s.text(x, y + sh + 4, '%s %dx%d' % (short(name), w, h))
        items.append((max(sw, 90), sh + 10, draw))

    pos, H = layout(items, W)
    sheet = Sheet(W, H)
    for x, y, draw in pos:
        draw(sheet, x, y)
    out = os.path.join(STOCK, 'contact-sheet.png')
    pngio.write_rgba(out, W, H, bytes(sheet.px))
    print(out, W, H)


if __name__ == '__main__':
    main()
