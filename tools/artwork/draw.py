#!/usr/bin/env python3
"""Draws the stock artwork of Velunor.

    python3 tools/artwork/draw.py            # everything
    python3 tools/artwork/draw.py NAME ...   # only these entries (e.g. stock_icon_undo)
    python3 tools/artwork/draw.py about      # only the about-box picture

Writes res/stock/<entry>.png (icons and posters), res/stock/<entry>.txt (cursors),
res/grf/loading.gif ('loading') and res/grf/Velunor.png ('about').
"""

import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import cursors          # noqa: E402
import entries          # noqa: E402
import gifio            # noqa: E402
import pictures         # noqa: E402
import pngio            # noqa: E402
from raster import Canvas, circle, mix, rgb   # noqa: E402

ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
STOCK = os.path.join(ROOT, 'res', 'stock')
GRF = os.path.join(ROOT, 'res', 'grf')

SWATCH = 'stock_icon_colors'
ABOUT = 'Velunor.png'


def picture_size(name):
    if name == SWATCH:
        return 47, 31
    w, h = pictures.PICTURES[name][:2]
    return w, h


def draw_picture(name):
    path = os.path.join(STOCK, name + '.png')
    if name == SWATCH:
        w, h, rows = pictures.swatch_indices()
        pngio.write_indexed(path, w, h, rows, pictures.SWATCH_PALETTE, depth=4)
        return path
    w, h, fn, ss = pictures.PICTURES[name]
    c = Canvas(w, h, ss)
    fn(c)
    pngio.write_rgba(path, w, h, c.rgba_bytes())
    return path


def cursor_text(name):
    w, h, hx, hy, fn = cursors.CURSORS[name]
    g = fn()
    assert (g.w, g.h) == (w, h), name
    return '%d %d %d %d\n' % (w, h, hx, hy) + '\n'.join(g.rows()) + '\n'


def draw_cursor(name):
    path = os.path.join(STOCK, name + '.txt')
    with open(path, 'w') as f:
        f.write(cursor_text(name))
    return path


def draw_loading():
    """46 x 46 spinner: twelve dots, a bright head with a fading tail, 12 frames."""
    size, n = 46, 12
    matte = rgb(0xE2E2E2)
    colour = rgb(0x3A7BD5)
    levels = 30
    palette = [(255, 0, 255)] + [mix(matte, colour, k / float(levels - 1))[:3] for k in range(levels)]
    frames = []
    for f in range(n):
        c = Canvas(size, size, 8)
        for i in range(n):
            age = (f - i) % n
            alpha = max(0.14, 1.0 - age / float(n - 2))
            a = math.radians(i * 360.0 / n - 90)
            x, y = 23 + 15.5 * math.cos(a), 23 + 15.5 * math.sin(a)
            r = 3.6 if age == 0 else 3.2
            c.fill([circle(x, y, r)], colour, opacity=alpha)
        idx = []
        px = c.px
        for p in range(size * size):
            a = px[p * 4 + 3]
            if a < 0.06:
                idx.append(0)
            else:
                idx.append(1 + min(levels - 1, int(round(a * (levels - 1)))))
        frames.append(idx)
    os.makedirs(GRF, exist_ok=True)
    path = os.path.join(GRF, 'loading.gif')
    gifio.write_animation(path, size, size, frames, palette, delay_cs=8, transparent=0)
    return path


def draw_about():
    """The about-box picture: the program mark with its name, RGBA."""
    w, h = pictures.ABOUT_SIZE
    c = Canvas(w, h, 6)
    pictures.draw_about(c)
    os.makedirs(GRF, exist_ok=True)
    path = os.path.join(GRF, ABOUT)
    pngio.write_rgba(path, w, h, c.rgba_bytes())
    return path


def main(argv):
    os.makedirs(STOCK, exist_ok=True)
    wanted = argv[1:] or entries.ENTRIES + ['loading', 'about']
    missing = [n for n in entries.PICTURE_NAMES if n != SWATCH and n not in pictures.PICTURES]
    if missing:
        print('no description for: ' + ', '.join(missing))
        return 1
    for name in wanted:
        if name == 'loading':
            draw_loading()
        elif name == 'about':
            draw_about()
        elif name.startswith('stock_cursor_'):
            draw_cursor(name)
        elif name in entries.ENTRIES:
            draw_picture(name)
        else:
            print('unknown entry: ' + name)
            return 1
    print('drew %d item(s)' % len(wanted))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
