"""Vector descriptions of the stock icons and posters.

Each picture is a function drawing on a Canvas of its size; PICTURES maps the entry name
to (width, height, function).  Coordinates are pixels, y down; a 1-pixel line is crisp
when its centre lies on a half pixel.
"""

import math
import random

from raster import (Canvas, rgb, mix, with_alpha, rect, rrect, circle, ellipse, stroke,
                    arc_points, arc_stroke, rotate, translate, scale, inset, linear, radial,
                    quad_bezier, cubic_bezier, regular, polygon_star)
from style import *  # noqa: F401,F403  (palette and helpers)
import style

PICTURES = {}


def picture(name, w, h, ss=8):
    def deco(fn):
        PICTURES[name] = (w, h, fn, ss)
        return fn
    return deco

# =============================================================================== boxes 12 x 12


def _box(c, fill, edge):
    c.rrect(0.5, 0.5, 11, 11, 2.5, edge)
    c.rrect(1.5, 1.5, 9, 9, 1.6, fill)


@picture('stock_icon_active', 12, 12)
def _active(c):
    _box(c, BLUE, BLUE_D)
    c.stroke([(3.2, 6.2), (5.1, 8.2), (8.9, 3.9)], 1.7, WHITE)


@picture('stock_icon_inactive', 12, 12)
def _inactive(c):
    c.rrect(0.5, 0.5, 11, 11, 2.5, GREY)
    c.rrect(1.5, 1.5, 9, 9, 1.6, WHITE)


@picture('stock_icon_disabled', 12, 12)
def _disabled(c):
    c.rrect(0.5, 0.5, 11, 11, 2.5, GREY_L)
    c.rrect(1.5, 1.5, 9, 9, 1.6, rgb(0xE4E8EC))


@picture('stock_icon_selected', 12, 12)
def _selected(c):
    c.circle(6, 6, 5.6, BLUE_D)
    c.circle(6, 6, 4.6, BLUE)
    c.circle(6, 6, 2.0, WHITE)


@picture('stock_icon_unselected', 12, 12)
def _unselected(c):
    c.circle(6, 6, 5.6, GREY)
    c.circle(6, 6, 4.6, WHITE)

# =============================================================================== little glyphs


@picture('stock_icon_less', 9, 14)
def _less(c):
    c.fill([[(2.0, 7.0), (7.0, 2.5), (7.0, 11.5)]], INK)


@picture('stock_icon_more', 9, 14)
def _more(c):
    c.fill([[(7.0, 7.0), (2.0, 2.5), (2.0, 11.5)]], INK)


@picture('stock_icon_drop', 11, 14)
def _drop(c):
    c.rrect(0, 0, 11, 14, 2.0, rgb(0x8A939E))
    c.rrect(1, 1, 9, 12, 1.2, linear(0, 1, rgb(0xF7F9FB), 0, 13, rgb(0xDDE2E8)))
    c.fill([[(2.5, 5.5), (8.5, 5.5), (5.5, 9.0)]], INK)


@picture('stock_icon_thick', 12, 14)
def _thick(c):
    c.rect(0.5, 3, 1, 8, INK)
    c.rect(10.5, 3, 1, 8, INK)
    c.fill([[(1.8, 7), (5.0, 4.2), (5.0, 9.8)], [(10.2, 7), (7.0, 4.2), (7.0, 9.8)],
            rect(4, 6.4, 4, 1.2)], BLUE_D)


@picture('stock_icon_large', 12, 14)
def _large(c):
    c.rect(2, 0.5, 8, 1, INK)
    c.rect(2, 12.5, 8, 1, INK)
    c.fill([[(6, 1.8), (3.2, 5.0), (8.8, 5.0)], [(6, 12.2), (3.2, 9.0), (8.8, 9.0)],
            rect(5.4, 4, 1.2, 6)], BLUE_D)


@picture('stock_icon_blur', 12, 14)
def _blur(c):
    for r, a in ((5.8, 40), (4.8, 70), (3.8, 110), (2.8, 170), (1.8, 255)):
        c.circle(6, 7, r, with_alpha(BLUE_D, a))


@picture('stock_icon_try', 24, 12)
def _try(c):
    # shown on a dark red bar: light marks
    c.fill([[(1.5, 2.5), (6.5, 6.0), (1.5, 9.5)]], rgb(0xFFFFFF))
    pts = cubic_bezier((9.5, 8.0), (12.5, 1.0), (15.5, 11.0), (18.5, 4.5))
    pts += cubic_bezier((18.5, 4.5), (19.5, 2.5), (21.5, 3.0), (22.5, 5.5))[1:]
    c.stroke(pts, 1.6, rgb(0xFFE08A))


@picture('stock_icon_zap', 8, 14)
def _zap(c):
    bolt = [(5.2, 0.5), (0.8, 7.6), (3.6, 7.6), (2.4, 13.5), (7.2, 5.6), (4.4, 5.6), (5.9, 0.5)]
    c.fill([bolt], rgb(0x5A4300))
    c.fill([inset(bolt, 0.8)], YELLOW)

# =============================================================================== drawing tools 24 x 18


@picture('stock_icon_pencil', 24, 18)
def _pencil(c):
    # diagonal pencil, tip bottom-left
    # segments along the axis from tip (3,17) to (20,2)
    ax = lambda t, o: (3.0 + 15.5 * t + o * 0.7071, 16.5 - 15.5 * t + o * 0.7071)  # noqa: E731
    tip = [ax(0, 0), ax(0.26, -2.6), ax(0.26, 2.6)]
    wood = [ax(0.02, 0), ax(0.26, -2.6), ax(0.26, 2.6)]
    c.fill([[ax(0.24, -3.2), ax(0.80, -3.2), ax(0.80, 3.2), ax(0.24, 3.2)]], ORANGE_D)
    c.fill([[ax(0.25, -2.3), ax(0.80, -2.3), ax(0.80, 0.0), ax(0.25, 0.0)]], YELLOW)
    c.fill([[ax(0.25, 0.0), ax(0.80, 0.0), ax(0.80, 2.3), ax(0.25, 2.3)]], ORANGE)
    c.fill([[ax(0.79, -3.2), ax(0.86, -3.2), ax(0.86, 3.2), ax(0.79, 3.2)]], METAL_D)
    c.fill([[ax(0.86, -3.2), ax(1.0, -3.2), ax(1.0, 3.2), ax(0.86, 3.2)]], PINK)
    c.fill([tip], WOOD_D)
    c.fill([wood], WOOD)
    c.fill([[ax(0, 0), ax(0.09, -0.95), ax(0.09, 0.95)]], INK)


@picture('stock_icon_brush', 24, 18)
def _brush(c):
    ax = lambda t, o: (3.0 + 17.5 * t + o * 0.7071, 16.0 - 14.5 * t + o * 0.7071)  # noqa: E731
    # handle
    c.fill([[ax(0.50, -1.6), ax(1.0, -1.1), ax(1.0, 1.1), ax(0.50, 1.6)]], WOOD_D)
    c.fill([[ax(0.52, -0.9), ax(0.98, -0.5), ax(0.98, 0.5), ax(0.52, 0.9)]], rgb(0xD27C3A))
    # ferrule
    c.fill([[ax(0.34, -2.3), ax(0.52, -2.0), ax(0.52, 2.0), ax(0.34, 2.3)]], METAL_D)
    c.fill([[ax(0.35, -1.5), ax(0.51, -1.3), ax(0.51, 0.2), ax(0.35, 0.2)]], METAL)
    # bristles with paint
    tuft = [ax(0.34, -2.6), ax(0.34, 2.6)] + [ax(0.14, 2.8), ax(0.0, 0.6), ax(-0.02, -0.5), ax(0.12, -2.6)]
    c.fill([tuft], BLUE_D)
    c.fill([inset(tuft, 0.8)], BLUE)


@picture('stock_icon_aerosol', 24, 18)
def _aerosol(c):
    # can, nozzle on the top left, a cone of spray to the left
    c.rrect(13.0, 7.0, 8, 10.5, 1.5, RED_D)
    c.rrect(14.0, 8.0, 6, 8.5, 1.0, RED)
    c.rect(14.0, 10.5, 6, 2.2, WHITE)
    c.fill([[(14.0, 7.2), (15.5, 4.8), (18.5, 4.8), (20.0, 7.2)]], METAL_D)
    c.rect(15.0, 2.5, 3.5, 2.5, INK_SOFT)
    c.rect(13.0, 3.2, 2.5, 1.2, INK_SOFT)
    rnd = random.Random(11)
    for i in range(24):
        a = math.radians(rnd.uniform(150, 210))
        d = rnd.uniform(2.0, 11.0)
        x, y = 12.5 + d * math.cos(a), 3.8 + d * math.sin(a) + d * 0.3
        c.circle(x, y, rnd.uniform(0.5, 0.85), with_alpha(RED, 220))


@picture('stock_icon_filler', 24, 18)
def _filler(c):
    # a bucket tipped to the left, paint running from its lip
    piv, ang = (14.5, 10.5), -22
    body = rotate([(9.5, 5.0), (19.5, 5.0), (18.0, 16.0), (11.0, 16.0)], ang, *piv)
    handle = rotate(arc_points(14.5, 10.5, 6.8, 6.8, 205, 335), ang, *piv)
    c.stroke(handle, 1.2, INK_SOFT)
    c.fill([body], INK_SOFT)
    c.fill([inset(body, 1.0)], rgb(0xDCE2E8))
    mouth = rotate(ellipse(14.5, 5.0, 5.0, 1.5), ang, *piv)
    c.fill([mouth], INK_SOFT)
    c.fill([inset(mouth, 0.7)], BLUE)
    lip = rotate([(9.6, 5.2)], ang, *piv)[0]
    c.fill([[(lip[0] + 0.8, lip[1] - 0.4), (lip[0] - 0.6, lip[1] + 2.8), (lip[0] - 2.4, lip[1] + 1.4)]], BLUE)
    for k, (dx, dy, r) in enumerate(((-1.6, 4.6, 1.3), (-2.0, 8.4, 1.6))):
        x, y = lip[0] + dx, lip[1] + dy
        c.fill([[(x, y - r * 2.2)] + arc_points(x, y, r, r, -20, 200)], BLUE)


@picture('stock_icon_rubber', 24, 18)
def _rubber(c):
    piv = (12.0, 9.0)
    block = rotate(rect(3.5, 5.0, 17.0, 8.0), -35, *piv)
    edge = rgb(0x8A3C5A)
    c.fill([block], edge)
    c.fill([inset(block, 1.0)], PINK)
    sleeve = rotate(rect(10.5, 5.0, 10.0, 8.0), -35, *piv)
    c.fill([inset(sleeve, 1.0)], rgb(0x5B8DD6))
    c.fill([rotate(rect(10.0, 5.5, 1.0, 7.0), -35, *piv)], edge)


@picture('stock_icon_picker', 24, 18)
def _picker(c):
    ax = lambda t, o: (3.0 + 17.0 * t + o * 0.7071, 16.0 - 14.0 * t + o * 0.7071)  # noqa: E731
    # tube
    tube = [ax(0.05, -0.6), ax(0.62, -1.9), ax(0.62, 1.9), ax(0.05, 0.6)]
    c.fill([tube], INK_SOFT)
    c.fill([inset(tube, 0.7)], rgb(0xE9F1FB))
    c.fill([[ax(0.08, -0.2), ax(0.35, -1.1), ax(0.35, 1.1), ax(0.08, 0.2)]], BLUE)
    # collar and bulb
    c.fill([[ax(0.60, -3.0), ax(0.68, -3.0), ax(0.68, 3.0), ax(0.60, 3.0)]], INK)
    b = ax(0.84, 0)
    c.fill([circle(b[0], b[1], 3.1)], RED_D)
    c.fill([circle(b[0], b[1], 2.3)], RED)
    c.circle(b[0] - 0.9, b[1] - 0.9, 0.8, with_alpha(WHITE, 160))


@picture('stock_icon_cutter', 24, 18)
def _cutter(c):
    # scissors, blades to the upper right, handles lower left
    piv = (12.0, 9.0)
    blade1 = [(10.5, 8.2), (21.5, 2.0), (13.0, 10.4)]
    blade2 = [(10.5, 9.8), (21.5, 16.0), (13.0, 7.6)]
    c.fill([blade1, blade2], METAL_D)
    c.fill([inset(blade1, 0.7), inset(blade2, 0.7)], METAL)
    c.ring(6.0, 4.5, 3.6, 2.0, RED)
    c.ring(6.0, 13.5, 3.6, 2.0, RED)
    c.stroke([(8.6, 6.5), (11.5, 8.6)], 1.8, RED)
    c.stroke([(8.6, 11.5), (11.5, 9.4)], 1.8, RED)
    c.circle(piv[0], piv[1], 1.1, INK)


def _hand(c, cx, cy, s, fill, edge):
    """An open hand, palm centred at (cx, cy), s = scale (1 for about 14 px)."""
    def P(x, y):
        return (cx + x * s, cy + y * s)
    fingers = [((-3.9, -1.0), (-3.9, -5.4)), ((-1.3, -1.5), (-1.3, -7.0)),
               ((1.3, -1.5), (1.3, -6.8)), ((3.8, -1.0), (3.8, -5.0))]
    shapes = []
    for a, b in fingers:
        shapes += stroke([P(*a), P(*b)], 2.5 * s, cap='round')
    shapes += stroke([P(-4.0, 2.0), P(-6.8, -1.4)], 2.5 * s, cap='round')
    palm = rrect(cx - 5.1 * s, cy - 2.0 * s, 10.2 * s, 8.0 * s, (1.0 * s, 1.0 * s, 3.6 * s, 3.6 * s))
    shapes.append(palm)
    c.fill(shapes, edge)
    inner = []
    for a, b in fingers:
        inner += stroke([P(*a), P(*b)], 2.5 * s - 1.6, cap='round')
    inner += stroke([P(-4.0, 2.0), P(-6.8, -1.4)], 2.5 * s - 1.6, cap='round')
    inner.append(inset(palm, 0.8))
    c.fill(inner, fill)


@picture('stock_icon_dragger', 24, 18)
def _dragger(c):
    _hand(c, 12.5, 9.6, 1.05, rgb(0xFFE2C2), rgb(0xA8713E))


def _figure_style(c, contour, closed=True):
    if closed:
        c.fill([contour], BLUE_XL)
    c.stroke(contour, 1.5, BLUE_D, closed=closed, join='miter' if closed else 'round')


@picture('stock_icon_line', 24, 18)
def _line(c):
    c.stroke([(5.5, 14.5), (18.5, 3.5)], 1.5, BLUE_D)
    for x, y in ((5.5, 14.5), (18.5, 3.5)):
        c.rect(x - 2, y - 2, 4, 4, INK)
        c.rect(x - 1, y - 1, 2, 2, WHITE)


@picture('stock_icon_curve', 24, 18)
def _curve(c):
    pts = cubic_bezier((3.5, 14.5), (9.0, -2.0), (14.0, 20.0), (20.5, 3.5), 30)
    c.stroke(pts, 1.6, BLUE_D)


@picture('stock_icon_triangle', 24, 18)
def _triangle(c):
    _figure_style(c, [(12, 2.5), (19.5, 15.5), (4.5, 15.5)])


@picture('stock_icon_rectangle', 24, 18)
def _rectangle(c):
    _figure_style(c, rect(4.5, 3.5, 15, 11))


@picture('stock_icon_ellipse', 24, 18)
def _ellipse(c):
    e = ellipse(12, 9, 8.2, 6.2)
    c.fill([e], BLUE_XL)
    c.stroke(e, 1.5, BLUE_D, closed=True)


@picture('stock_icon_polygon', 24, 18)
def _polygon(c):
    _figure_style(c, [(6.5, 3.5), (15.5, 2.5), (20.0, 9.5), (14.5, 15.5), (4.5, 13.0), (8.5, 9.0)])


@picture('stock_icon_solidify', 24, 18)
def _solidify(c):
    c.rrect(5, 3, 14, 12, 1.5, BLUE_D)
    c.rrect(6, 4, 12, 10, 1.0, BLUE)


def _undo_arrow(c, mirror):
    c2 = Canvas(c.w, c.h, c.ss)
    curved = arc_points(12.5, 12.0, 6.5, 6.0, 0, -180)
    # from the right end of the arc around the top to the left end, head pointing down-left
    pts = list(reversed(arc_points(12.0, 11.0, 6.0, 6.0, 180, 360)))
    pts = [(p[0], p[1]) for p in pts]
    shaft = pts[:-3]
    c2.stroke(shaft, 2.2, BLUE_D)
    tip = (5.0, 15.0)
    c2.fill([[tip, (2.2, 8.8), (9.6, 9.4)]], BLUE_D)
    if mirror:
        px = c2.px
        w = c.w
        for y in range(c.h):
            for x in range(w // 2):
                i, j = (y * w + x) * 4, (y * w + w - 1 - x) * 4
                px[i:i + 4], px[j:j + 4] = px[j:j + 4], px[i:i + 4]
    c.px = c2.px


@picture('stock_icon_undo', 24, 18)
def _undo(c):
    _undo_arrow(c, False)


@picture('stock_icon_redo', 24, 18)
def _redo(c):
    _undo_arrow(c, True)


def _cycle(c, cx, cy, r, width, paint, heads=2):
    if heads == 2:
        style.curved_arrow(c, cx, cy, r, 200, 330, width, paint)
        style.curved_arrow(c, cx, cy, r, 20, 150, width, paint)
    else:
        style.curved_arrow(c, cx, cy, r, 300, 580, width, paint)


@picture('stock_icon_refresh', 24, 18)
def _refresh(c):
    _cycle(c, 12, 9, 5.6, 1.9, GREEN_D)

# =============================================================================== swatch (indexed)
# stock_icon_colors is written by draw.py as a 16-colour palette image (see SWATCH below).


def swatch_indices():
    """47 x 31 palette image: two diamonds, entry 2 left, entry 3 right, on entry 1;
    upper edges in entry 4 (light), lower edges in entry 5 (dark)."""
    w, h = 47, 31
    rows = [[1] * w for _ in range(h)]
    for cx, idx in ((11, 2), (35, 3)):
        cy = 15
        half = 11
        for y in range(h):
            for x in range(w):
                d = abs(x - cx) + abs(y - cy) * 11.0 / 14.0
                if d <= half + 0.01:
                    if d > half - 1.2:
                        rows[y][x] = 4 if y <= cy else 5
                    else:
                        rows[y][x] = idx
    return w, h, rows


SWATCH_PALETTE = [(0, 0, 0), (0xC8, 0xC8, 0xC8), (0x1E, 0x1E, 0x1E), (0xFF, 0xFF, 0xFF),
                  (0xF4, 0xF6, 0xF8), (0x5A, 0x62, 0x6C), (0x3A, 0x7B, 0xD5), (0xE0, 0x49, 0x3B),
                  (0x3D, 0xAA, 0x5C), (0xF6, 0xC3, 0x43), (0x8B, 0x62, 0xC9), (0x21, 0xA5, 0x97),
                  (0xF0, 0x8C, 0x2E), (0x8C, 0x96, 0xA3), (0x3B, 0x43, 0x50), (0xFF, 0xFF, 0xFF)]

# =============================================================================== 16 x 16 tool bar


@picture('stock_icon_scanner', 16, 16)
def _scanner(c):
    style.page(c, 1.0, 0.5, 10, 13, fold=3.5)
    for i in range(3):
        c.rect(3, 5 + i * 2.2, 5, 1, GREY)
    c.ring(10.0, 9.5, 3.9, 2.6, INK)
    c.circle(10.0, 9.5, 2.6, with_alpha(BLUE_L, 170))
    c.stroke([(12.8, 12.3), (15.0, 14.5)], 2.2, INK)


@picture('stock_icon_menu', 16, 16)
def _menu(c):
    for y in (3.5, 8.0, 12.5):
        c.stroke([(3.0, y), (13.0, y)], 2.0, INK)


def _plain_arrow(c, angle):
    pts = [(3.0, 8.0), (13.2, 8.0)]
    pts = rotate(pts, angle, 8, 8)
    style.arrow(c, pts, 2.4, BLUE_D, head_len=5.6, head_w=5.0)


@picture('stock_icon_backwards', 16, 16)
def _backwards(c):
    _plain_arrow(c, 180)


@picture('stock_icon_forwards', 16, 16)
def _forwards(c):
    _plain_arrow(c, 0)


@picture('stock_icon_upwards', 16, 16)
def _upwards(c):
    # raise: arrow up over a stack
    c.rrect(2.5, 11, 11, 3, 1, GREY)
    style.arrow(c, [(8, 10.5), (8, 1.0)], 2.2, BLUE_D, head_len=4.6, head_w=4.4)


@picture('stock_icon_downwards', 16, 16)
def _downwards(c):
    c.rrect(2.5, 2, 11, 3, 1, GREY)
    style.arrow(c, [(8, 5.5), (8, 15.0)], 2.2, BLUE_D, head_len=4.6, head_w=4.4)


@picture('stock_icon_options', 9, 16)
def _options(c):
    c.fill([[(1.0, 6.5), (8.0, 6.5), (4.5, 10.5)]], INK)


@picture('stock_icon_history', 16, 16)
def _history(c):
    # a clock face ringed by an arrow turning back
    c.circle(8.5, 8.5, 4.6, WHITE)
    style.curved_arrow(c, 8.5, 8.5, 5.6, 70, -180, 1.6, INK, head_len=3.6, head_w=3.0)
    c.stroke([(8.5, 5.6), (8.5, 8.8), (10.8, 10.2)], 1.3, INK)


@picture('stock_icon_target', 16, 16)
def _target(c):
    c.circle(8, 8, 7.3, RED_D)
    c.circle(8, 8, 6.4, RED)
    c.circle(8, 8, 4.7, WHITE)
    c.circle(8, 8, 3.1, RED)
    c.circle(8, 8, 1.4, WHITE)


@picture('stock_icon_detach', 16, 16)
def _detach(c):
    # a page with an arrow leaving it (open on a new page)
    c.rrect(0.5, 3.5, 11, 11, 1.5, INK_SOFT)
    c.rrect(1.5, 4.5, 9, 9, 1.0, WHITE)
    c.rect(1.5, 4.5, 9, 2, BLUE_L)
    c.fill([rect(8, 0, 8, 8)], WHITE, mode='erase')
    c.fill(stroke([(6.5, 9.5), (13.0, 3.0)], 1.8, cap='round') + [[(15.5, 0.5), (9.0, 1.2), (14.8, 7.0)]], BLUE_D)


@picture('stock_icon_update', 16, 16)
def _update(c):
    _cycle(c, 8, 8, 5.2, 1.9, GREEN_D, heads=1)
    c.circle(8, 8, 1.6, GREEN_D)


@picture('stock_icon_zoom_rule', 13, 13)
def _zoom_rule(c):
    c.ring(5.2, 5.2, 4.7, 3.3, INK)
    c.rect(3.0, 4.6, 4.4, 1.2, INK)
    c.rect(4.6, 3.0, 1.2, 4.4, INK)
    c.stroke([(8.5, 8.5), (11.8, 11.8)], 2.2, INK)


@picture('stock_icon_alpha', 16, 16)
def _alpha(c):
    c.rrect(1, 1, 14, 14, 2, INK_SOFT)
    c.rrect(2, 2, 12, 12, 1.2, WHITE)
    for y in range(3):
        for x in range(3):
            if (x + y) % 2 == 0:
                c.rect(2 + x * 4, 2 + y * 4, 4, 4, GREY_L, clip=[rrect(2, 2, 12, 12, 1.2)])
    c.fill([[(2, 14), (14, 2), (14, 14)]], linear(2, 14, with_alpha(BLUE, 255), 14, 2, with_alpha(BLUE, 40)),
           clip=[rrect(2, 2, 12, 12, 1.2)])


@picture('stock_icon_anchor', 16, 16)
def _anchor(c):
    col = BLUE_D
    c.ring(8, 3.2, 2.3, 1.1, col)
    c.stroke([(8, 5.3), (8, 14.0)], 1.6, col, cap='butt')
    c.stroke([(5.0, 7.3), (11.0, 7.3)], 1.4, col)
    c.stroke(arc_points(8, 8.8, 5.6, 5.3, 25, 155), 1.6, col)
    c.fill([[(1.2, 9.2), (4.6, 10.2), (1.9, 12.4)], [(14.8, 9.2), (11.4, 10.2), (14.1, 12.4)]], col)


def _page_arrow(c, up):
    style.page(c, 2.0, 0.5, 12, 15, fold=4)
    if up:
        c.stroke([(5.0, 10.5), (8.0, 7.0), (11.0, 10.5)], 1.8, BLUE_D)
        c.stroke([(5.0, 13.0), (8.0, 9.5), (11.0, 13.0)], 1.2, BLUE_L)
    else:
        c.stroke([(5.0, 7.0), (8.0, 10.5), (11.0, 7.0)], 1.8, BLUE_D)
        c.stroke([(5.0, 4.5), (8.0, 8.0), (11.0, 4.5)], 1.2, BLUE_L)


@picture('stock_icon_page_up', 16, 16)
def _page_up(c):
    _page_arrow(c, True)


@picture('stock_icon_page_down', 16, 16)
def _page_down(c):
    _page_arrow(c, False)


def _step(c, angle):
    c.circle(8, 8, 7.4, BLUE_D)
    c.circle(8, 8, 6.4, BLUE)
    pts = rotate([(4.2, 8.0), (11.6, 8.0)], angle, 8, 8)
    style.arrow(c, pts, 1.9, WHITE, head_len=4.2, head_w=3.8)


@picture('stock_icon_step_back', 16, 16)
def _step_back(c):
    _step(c, 180)


@picture('stock_icon_step_forth', 16, 16)
def _step_forth(c):
    _step(c, 0)


@picture('stock_icon_step_up', 16, 16)
def _step_up(c):
    _step(c, -90)


@picture('stock_icon_close', 13, 13)
def _close(c):
    c.stroke([(2.5, 2.5), (10.5, 10.5)], 2.0, INK)
    c.stroke([(10.5, 2.5), (2.5, 10.5)], 2.0, INK)


def _globe(c, cx, cy, r, sea=BLUE, edge=BLUE_D):
    c.circle(cx, cy, r, edge)
    c.fill([circle(cx, cy, r - 1)], linear(cx, cy - r, rgb(0x5C9BEB), cx, cy + r, BLUE))
    clip = [circle(cx, cy, r - 1)]
    grid = with_alpha(WHITE, 200)
    c.stroke(arc_points(cx, cy, r * 0.42, r - 1.2, 0, 360), 1.0, grid, clip=clip)
    c.stroke([(cx, cy - r), (cx, cy + r)], 1.0, grid, clip=clip)
    c.stroke([(cx - r, cy), (cx + r, cy)], 1.0, grid, clip=clip)



@picture('stock_icon_online', 16, 16)
def _online(c):
    _globe(c, 7.5, 7.5, 7.0)
    style.badge(c, 12.5, 12.5, 2.8, LED, ring=GREEN_D, ring_w=0.9)


def _led(c, core, rim, glow):
    c.circle(8, 8, 7.0, rgb(0x4A525C))
    c.circle(8, 8, 6.0, rim)
    c.fill([circle(8, 8, 5.2)], radial(7.0, 6.8, 6.0, glow, core))
    c.ellipse(6.6, 5.6, 2.2, 1.4, with_alpha(WHITE, 200))


@picture('stock_icon_offline', 16, 16)
def _offline(c):
    _led(c, rgb(0x7E8791), rgb(0x5F6771), rgb(0xBAC2CB))


@picture('stock_icon_green_led', 16, 16)
def _green_led(c):
    _led(c, rgb(0x1FA33A), rgb(0x17782C), rgb(0x9DF5A9))


@picture('stock_icon_fetch_demand', 16, 16)
def _fetch_demand(c):
    _globe(c, 8, 8, 7.4)


@picture('stock_icon_text', 16, 16)
def _text(c):
    c.rrect(0.5, 0.5, 15, 15, 2.5, INK_SOFT)
    c.rrect(1.5, 1.5, 13, 13, 1.8, WHITE)
    c.rect(3.5, 3.5, 9, 2.2, INK)
    c.rect(6.9, 3.5, 2.2, 9, INK)
    c.rect(5.5, 11.3, 5, 1.2, INK)


def _landscape(c, x, y, w, h):
    """Sky, sun and hills inside the rectangle."""
    clip = [rect(x, y, w, h)]
    c.rect(x, y, w, h, rgb(0xBFE0FA))
    c.circle(x + w * 0.72, y + h * 0.3, max(1.2, h * 0.16), YELLOW, clip=clip)
    c.fill([[(x - 1, y + h), (x + w * 0.38, y + h * 0.38), (x + w * 0.75, y + h)]], GREEN, clip=clip)
    c.fill([[(x + w * 0.35, y + h), (x + w * 0.7, y + h * 0.58), (x + w + 1, y + h)]], GREEN_D, clip=clip)


@picture('stock_icon_image', 16, 16)
def _image(c):
    c.rrect(0.5, 1.5, 15, 13, 1.8, INK_SOFT)
    _landscape(c, 1.5, 2.5, 13, 11)


@picture('stock_icon_insert', 16, 16)
def _insert(c):
    c.circle(8, 8, 7.4, GREEN_D)
    c.circle(8, 8, 6.4, GREEN)
    c.rect(4, 7, 8, 2, WHITE)
    c.rect(7, 4, 2, 8, WHITE)


@picture('stock_icon_elevator', 12, 12)
def _elevator(c):
    c.rect(1.5, 1, 9, 1.6, INK)
    style.arrow(c, [(6, 11), (6, 3.4)], 1.8, INK, head_len=4.0, head_w=3.8)


@picture('stock_icon_deploy', 16, 16)
def _deploy(c):
    c.rrect(0.5, 0.5, 15, 15, 2.5, INK_SOFT)
    c.rrect(1.5, 1.5, 13, 13, 1.8, WHITE)
    c.fill([[(4.0, 5.5), (12.0, 5.5), (8.0, 10.5)]], BLUE_D)


@picture('stock_icon_undeploy', 16, 16)
def _undeploy(c):
    c.rrect(0.5, 0.5, 15, 15, 2.5, INK_SOFT)
    c.rrect(1.5, 1.5, 13, 13, 1.8, WHITE)
    c.fill([[(4.0, 10.5), (12.0, 10.5), (8.0, 5.5)]], BLUE_D)

# =============================================================================== folders 16 x 16


@picture('stock_icon_menu_folder', 16, 16)
def _menu_folder(c):
    style.folder(c, 0, 1, 16, 14)


@picture('stock_icon_scan_folder', 16, 16)
def _scan_folder(c):
    style.folder(c, 0, 1, 16, 14, paper=False)


@picture('stock_icon_open_folder', 16, 16)
def _open_folder(c):
    style.folder(c, 0, 1, 16, 14, open_=True)


def _clipboard(c):
    c.rrect(1.5, 2.0, 12, 13.5, 1.8, WOOD_D)
    c.rrect(2.5, 3.0, 10, 11.5, 1.2, WOOD)
    c.rect(3.5, 4.5, 8, 9, WHITE)
    for i in range(3):
        c.rect(4.5, 7 + i * 2, 6 - (i == 2) * 2, 1, GREY)
    c.rrect(4.5, 0.5, 6, 3.5, 1.2, METAL_D)
    c.rect(5.5, 1.5, 4, 1.5, METAL)


@picture('stock_icon_carrier', 16, 16)
def _carrier(c):
    _clipboard(c)


@picture('stock_icon_carrier_copy', 16, 16)
def _carrier_copy(c):
    _clipboard(c)
    style.badge(c, 11.8, 11.8, 3.8, GREEN)
    c.rect(9.6, 11.1, 4.4, 1.4, WHITE)
    c.rect(11.1, 9.6, 1.4, 4.4, WHITE)


@picture('stock_icon_carrier_move', 16, 16)
def _carrier_move(c):
    _clipboard(c)
    style.badge(c, 11.8, 11.8, 3.8, BLUE)
    style.arrow(c, [(9.3, 11.8), (14.6, 11.8)], 1.3, WHITE, head_len=2.8, head_w=2.4)


@picture('stock_icon_carrier_link', 16, 16)
def _carrier_link(c):
    _clipboard(c)
    style.badge(c, 11.8, 11.8, 3.8, TEAL)
    c.stroke(arc_points(11.8, 13.6, 2.3, 2.3, 180, 290), 1.2, WHITE)
    style.arrow(c, [(12.6, 11.4), (14.4, 11.2)], 1.2, WHITE, head_len=2.4, head_w=2.2)
    c.fill([[(15.0, 11.2), (12.8, 9.4), (12.8, 13.0)]], WHITE)

# =============================================================================== file kinds 20 x 20


def _doc(c, paper=PAPER):
    style.page(c, 3.0, 0.5, 14, 19, fold=5, paper=paper)


@picture('stock_icon_file_folder', 20, 20)
def _file_folder(c):
    style.folder(c, 0, 2, 20, 16)


@picture('stock_icon_file_image', 20, 20)
def _file_image(c):
    _doc(c)
    c.rect(5, 8, 10, 9, LINE)
    _landscape(c, 5.5, 8.5, 9, 8)


@picture('stock_icon_file_video', 20, 20)
def _file_video(c):
    _doc(c)
    c.rrect(5, 7.5, 10, 10, 1.5, PURPLE_D)
    c.rrect(5.8, 8.3, 8.4, 8.4, 1.0, PURPLE)
    c.fill([[(8.5, 10.0), (12.5, 12.5), (8.5, 15.0)]], WHITE)


@picture('stock_icon_file_textual', 20, 20)
def _file_textual(c):
    _doc(c)
    for i in range(5):
        w = 10 if i % 2 == 0 else 8
        if i == 0:
            w = 6
        c.rect(5, 6.0 + i * 2.5, w, 1.2, GREY)


@picture('stock_icon_file_edition', 20, 20)
def _file_edition(c):
    _doc(c)
    c.rect(5, 5.5, 6, 2.2, BLUE)
    for i in range(4):
        c.rect(5, 9.5 + i * 2.2, 10 if i != 3 else 6, 1.1, BLUE_L)


@picture('stock_icon_file_archive', 20, 20)
def _file_archive(c):
    box = rrect(1.5, 4.5, 17, 14, 1.8)
    c.fill([box], rgb(0x9B6A33))
    c.fill([inset(box, 1)], rgb(0xD9A461))
    c.rrect(1.5, 1.5, 17, 5, 1.5, rgb(0x9B6A33))
    c.rrect(2.5, 2.5, 15, 3, 1.0, rgb(0xE8BC7E))
    # zipper
    c.rect(8.5, 2.5, 3, 15, rgb(0x5E6670))
    for i in range(7):
        c.rect(8.5 + (i % 2) * 1.5, 3 + i * 2, 1.5, 1, rgb(0xE9EDF1))
    c.rrect(8.0, 12.5, 4, 4.5, 1, rgb(0x3B4350))
    c.rect(9.3, 14.0, 1.4, 1.8, rgb(0xC9D1DB))


@picture('stock_icon_file_storage', 20, 20)
def _file_storage(c):
    edge = TEAL_D
    body = rect(3.5, 4.0, 13, 12)
    c.fill([body, ellipse(10, 16, 6.5, 2.5), ellipse(10, 4, 6.5, 2.5)], edge)
    c.fill([rect(4.5, 4.0, 11, 12), ellipse(10, 16, 5.5, 1.6)], TEAL)
    for y in (8.0, 12.0):
        c.stroke(arc_points(10, y, 6.0, 2.0, 0, 180), 1.0, edge)
    c.fill([ellipse(10, 4, 5.5, 1.6)], rgb(0x7FD8CD))


@picture('stock_icon_file_project', 20, 20)
def _file_project(c):
    _doc(c)
    cols = [BLUE, ORANGE, GREEN, PURPLE]
    for i, col in enumerate(cols):
        x = 5.0 + (i % 2) * 5.2
        y = 7.0 + (i // 2) * 5.2
        c.rrect(x, y, 4.4, 4.4, 1.0, col)


@picture('stock_icon_file_command', 20, 20)
def _file_command(c):
    c.rrect(0.5, 2.5, 19, 15, 2.0, INK)
    c.rrect(1.5, 5.5, 17, 11, 1.0, rgb(0x252A33))
    for i, col in enumerate((RED, YELLOW, GREEN)):
        c.circle(3.3 + i * 2.4, 4.0, 0.8, col)
    c.stroke([(4.0, 8.5), (7.0, 11.0), (4.0, 13.5)], 1.4, GREEN_L)
    c.rect(8.5, 13.0, 5, 1.4, WHITE)


@picture('stock_icon_file_binary', 20, 20)
def _file_binary(c):
    # a package cube
    top = [(10, 1.5), (18, 5.5), (10, 9.5), (2, 5.5)]
    left = [(2, 5.5), (10, 9.5), (10, 18.5), (2, 14.5)]
    right = [(10, 9.5), (18, 5.5), (18, 14.5), (10, 18.5)]
    c.fill([top, left, right], TEAL_D)
    c.fill([inset(top, 0.9)], rgb(0x8FE0D5))
    c.fill([inset(left, 0.9)], TEAL)
    c.fill([inset(right, 0.9)], rgb(0x178C80))
    c.stroke([(6.0, 3.5), (14.0, 7.5), (14.0, 11.0)], 1.3, rgb(0xF4F7F9))


@picture('stock_icon_file_device', 20, 20)
def _file_device(c):
    c.rrect(1.0, 5.0, 18, 11, 2.2, INK)
    c.rrect(2.0, 6.0, 16, 9, 1.5, linear(0, 6, rgb(0xD7DEE6), 0, 15, rgb(0xA8B3BF)))
    c.rect(3.5, 11.5, 9, 1.2, INK_SOFT)
    c.circle(15.0, 12.0, 1.3, LED)


@picture('stock_icon_file_link', 20, 20)
def _file_link(c):
    _doc(c)
    style.badge(c, 6.5, 13.5, 5.0, BLUE)
    c.stroke(arc_points(7.2, 16.0, 3.0, 3.0, 180, 270), 1.5, WHITE)
    c.fill([[(10.8, 13.0), (7.2, 10.3), (7.2, 15.7)]], WHITE)


@picture('stock_icon_file_generic', 20, 20)
def _file_generic(c):
    _doc(c)

# =============================================================================== tags


def _tag(c, fill, edge):
    t = [(1.0, 8.0), (5.5, 2.5), (14.5, 2.5), (15.0, 3.0), (15.0, 13.0), (14.5, 13.5), (5.5, 13.5)]
    c.fill([t], edge)
    c.fill([inset(t, 1.0)], fill)
    c.circle(5.8, 8.0, 1.5, edge)
    c.circle(5.8, 8.0, 0.9, WHITE)


for _k, (_fill, _edge) in enumerate(style.TAG_COLOURS):
    PICTURES['stock_icon_color_tag_%d' % (_k + 1)] = (16, 16, (lambda f, e: lambda c: _tag(c, f, e))(_fill, _edge), 8)

# =============================================================================== program icon


LOGO_TOP = rgb(0x4C8FE8)       # the two ends of the tile's gradient
LOGO_BOTTOM = rgb(0x6A4FC4)


def _logo(c, size, ox=0, oy=0):
    """The program mark: a size x size tile with its top-left corner at (ox, oy)."""
    s = size / 64.0
    def P(x, y):
        return (ox + x * s, oy + y * s)
    c.fill([rrect(ox + 1 * s, oy + 1 * s, 62 * s, 62 * s, 14 * s)],
           linear(ox, oy, LOGO_TOP, ox + size, oy + size, LOGO_BOTTOM))
    # a stylised V made of two sheets: the letter and a small spark
    v_out = [P(13, 15), P(25, 15), P(32, 38), P(39, 15), P(51, 15), P(38, 50), P(26, 50)]
    c.fill([v_out], with_alpha(rgb(0x1E2D66), 90))
    c.fill([translate(v_out, -1.2 * s, -1.6 * s)], WHITE)
    c.fill([polygon_star(ox + 48.5 * s, oy + 47.5 * s, 6.5 * s, 2.0 * s, 4)], rgb(0xFFD35C))


@picture('stock_icon_program', 20, 20)
def _program(c):
    _logo(c, 20)


@picture('stock_icon_form', 64, 64, ss=6)
def _form(c):
    _logo(c, 64)


# ------------------------------------------------------------------------------ about box
# The mark with the program name under it.  The name is drawn from stroked lines and arcs
# (a plain geometric lower case after a capital V) so that it needs no font.


def _wordmark(x, base, xh, cap, w):
    """Contours spelling 'Velunor' from (x, base) on; xh and cap: x-height and cap height,
    w: stroke width.  Returns (contours, right edge)."""
    shapes = []
    h = w / 2.0
    r = (xh - w) / 2.0 + h          # bowl radius to the stroke centre
    gap = w * 1.05

    def line(*pts):
        shapes.extend(stroke(list(pts), w, cap='round', join='round'))

    def arc(cx, cy, rx, ry, a0, a1):
        shapes.extend(stroke(arc_points(cx, cy, rx, ry, a0, a1), w, cap='round', join='round'))

    top, mid = base - xh + h, base - xh / 2.0
    # V
    vw = cap * 0.78
    line((x + h, base - cap + h), (x + vw / 2.0, base - h), (x + vw - h, base - cap + h))
    x += vw + gap * 0.55
    # e: a bar across the middle, the bowl open at the lower right
    cx = x + r
    line((cx - r + h * 0.2, mid), (cx + r, mid))
    arc(cx, mid, r, r, 0, -318)
    x += 2 * r + gap + h
    # l
    line((x, base - cap + h), (x, base - h))
    x += h + gap + h
    # u
    line((x, top), (x, base - r))
    arc(x + r, base - r, r, r, 180, 90)
    arc(x + r, base - r, r, r, 90, 0)
    line((x + 2 * r, base - r), (x + 2 * r, top))
    line((x + 2 * r, top), (x + 2 * r, base - h))
    x += 2 * r + gap + w
    # n
    line((x, base - h), (x, top))
    arc(x + r, top + r - h, r, r, 180, 360)
    line((x + 2 * r, top + r - h), (x + 2 * r, base - h))
    x += 2 * r + gap + h
    # o
    shapes.extend(stroke(circle(x + r, mid, r), w, closed=True))
    x += 2 * r + gap + h
    # r
    line((x, base - h), (x, top))
    arc(x + r * 0.95, top + r - h, r * 0.95, r, 180, 290)
    x += r * 1.3 + h
    return shapes, x


ABOUT_SIZE = (130, 135)


def draw_about(c):
    """res/grf/Velunor.png: the mark large, the name centred under it."""
    w, h = ABOUT_SIZE
    tile = 92
    _logo(c, tile, (w - tile) / 2.0, 3)
    xh, cap, sw = 14.0, 19.5, 3.3
    base = 127.0
    _, right = _wordmark(0, base, xh, cap, sw)
    x0 = (w - right) / 2.0
    shapes, right = _wordmark(x0, base, xh, cap, sw)
    c.fill(translate_all(shapes, 0.6, 0.9), with_alpha(rgb(0x1E2D66), 45))
    c.fill(shapes, linear(x0, base - cap, rgb(0x3474D2), right, base, rgb(0x5A3DB4)))


def translate_all(shapes, dx, dy):
    return [translate(s, dx, dy) for s in shapes]

# =============================================================================== 48 x 48


@picture('stock_icon_notice', 48, 48, ss=6)
def _notice(c):
    tri = [(24, 4.5), (45.5, 42.5), (2.5, 42.5)]
    tri_r = []
    # rounded triangle: stroke the triangle with round joins
    shape = stroke(tri, 5.0, closed=True) + [tri]
    c.fill(shape, rgb(0xC98A12))
    inner = stroke(inset(tri, 1.3), 3.0, closed=True) + [inset(tri, 1.3)]
    c.fill(inner, linear(0, 4, rgb(0xFFD257), 0, 44, rgb(0xF5B025)))
    c.fill(stroke([(24, 16.5), (24, 29.5)], 4.6, cap='round'), rgb(0x3A2E12))
    c.circle(24, 36.0, 2.7, rgb(0x3A2E12))


@picture('stock_icon_question', 48, 48, ss=6)
def _question(c):
    c.circle(24, 24, 22, BLUE_D)
    c.fill([circle(24, 24, 21)], linear(0, 3, rgb(0x5A98EA), 0, 45, rgb(0x2F6CC3)))
    pts = arc_points(24, 18.5, 6.8, 6.8, 195, 360) + arc_points(24, 18.5, 6.8, 6.8, 0, 60)[1:]
    pts += [(24.3, 26.5), (24.3, 29.0)]
    c.stroke(pts, 4.4, WHITE)
    c.circle(24.3, 36.0, 2.7, WHITE)


@picture('stock_icon_wheel', 48, 48, ss=6)
def _wheel(c):
    g = style.gear(24, 24, 21.5, 16.5, 10, rot=-6)
    c.fill([g], rgb(0x4F5A68))
    c.fill([inset(g, 1.5)], linear(0, 4, rgb(0xA9B4C1), 0, 44, rgb(0x7D8998)))
    c.ring(24, 24, 10.5, 5.8, rgb(0x4F5A68))
    c.circle(24, 24, 9.0, with_alpha(rgb(0xC7D0DA), 255))
    c.ring(24, 24, 9.0, 5.8, rgb(0xC7D0DA))
    c.fill([circle(24, 24, 5.8)], WHITE, mode='erase')
    c.ring(24, 24, 6.6, 5.8, rgb(0x4F5A68))

# =============================================================================== window buttons


def _winbutton(c, ground, edge):
    c.rrect(0.5, 0.5, 15, 15, 3.5, edge)
    c.rrect(1.5, 1.5, 13, 13, 2.6, ground)


@picture('stock_icon_iconify', 16, 16)
def _iconify(c):
    _winbutton(c, rgb(0xF3C744), rgb(0xB88F14))
    c.rect(4.5, 9.8, 7, 1.8, rgb(0x5C4500))


@picture('stock_icon_magnify', 16, 16)
def _magnify(c):
    _winbutton(c, rgb(0x5CC46F), rgb(0x2E8A43))
    c.rect(4.5, 4.5, 7, 7, rgb(0x124A1E))
    c.rect(5.7, 6.3, 4.6, 4.0, rgb(0x5CC46F))


@picture('stock_icon_closewin', 16, 16)
def _closewin(c):
    _winbutton(c, rgb(0xEE5A4B), rgb(0xB23324))
    c.stroke([(5.2, 5.2), (10.8, 10.8)], 1.8, WHITE)
    c.stroke([(10.8, 5.2), (5.2, 10.8)], 1.8, WHITE)

# =============================================================================== posters


def _wrapped(fn, w, h):
    """Calls fn(dx, dy) for the nine copies needed to make a tile seamless."""
    for dx in (-w, 0, w):
        for dy in (-h, 0, h):
            fn(dx, dy)


@picture('stock_poster_workspace', 96, 96, ss=4)
def _workspace(c):
    # a quiet canvas ground: soft diamonds of light and shade that tile seamlessly
    def draw(dx, dy):
        for gx in range(0, 96, 24):
            for gy in range(0, 96, 24):
                cx, cy = gx + 12 + dx, gy + 12 + dy
                c.fill([[(cx, cy - 9), (cx + 9, cy), (cx, cy + 9), (cx - 9, cy)]], with_alpha(WHITE, 22))
        for gx in range(0, 96, 24):
            for gy in range(0, 96, 24):
                c.circle(gx + dx, gy + dy, 1.3, with_alpha(rgb(0x000000), 40))
    _wrapped(draw, 96, 96)


# The list pictures are opaque and light: the lists copy them behind their
# rows and draw dark text over them (the places in 0x564280, the tree in
# 0x0A0000), which must keep a contrast of at least 4.5:1 on every pixel.
# Every colour below has a relative luminance of 0.5 or more.
MACHINE_GROUND = rgb(0xF6F3FB)
MACHINE_TRACE = rgb(0xD5CCEA)
AUXILIARY_GROUND = rgb(0xF2F5F8)
AUXILIARY_LINE = rgb(0xCBD7E3)


@picture('stock_poster_machine', 200, 200, ss=4)
def _machine(c):
    # faint circuit traces for the places list
    rnd = random.Random(117)
    c.fill([rect(0, 0, 200, 200)], MACHINE_GROUND)
    paths = []
    for i in range(14):
        x = rnd.randrange(0, 200, 10) + 5
        y = rnd.randrange(0, 200, 10) + 5
        pts = [(x, y)]
        for k in range(rnd.randint(2, 4)):
            L = rnd.randrange(20, 70, 10)
            d = rnd.choice([(1, 0), (0, 1), (1, 1), (1, -1), (-1, 1)])
            x, y = x + d[0] * L, y + d[1] * L
            pts.append((x, y))
        paths.append(pts)

    def draw(dx, dy):
        for pts in paths:
            p2 = translate(pts, dx, dy)
            c.stroke(p2, 2.0, MACHINE_TRACE)
            c.ring(p2[0][0], p2[0][1], 3.6, 2.0, MACHINE_TRACE)
            c.circle(p2[-1][0], p2[-1][1], 2.8, MACHINE_TRACE)
        # a few chips
        for cx, cy in ((60, 60), (150, 130), (40, 160)):
            c.rrect(cx - 12 + dx, cy - 8 + dy, 24, 16, 2, MACHINE_TRACE)
            for k in range(5):
                c.rect(cx - 10 + k * 4.5 + dx, cy - 11 + dy, 2, 3, MACHINE_TRACE)
                c.rect(cx - 10 + k * 4.5 + dx, cy + 8 + dy, 2, 3, MACHINE_TRACE)
    _wrapped(draw, 200, 200)


@picture('stock_poster_auxiliary', 128, 128, ss=4)
def _auxiliary(c):
    # a fine hexagon weave for the folder tree and the ancestor panels
    c.fill([rect(0, 0, 128, 128)], AUXILIARY_GROUND)

    def draw(dx, dy):
        for row in range(-1, 6):
            for colm in range(-1, 6):
                cx = colm * 32 + (16 if row % 2 else 0) + dx
                cy = row * 32 + dy
                hexa = regular(cx, cy, 17.5, 6, rot=30)
                c.stroke(hexa, 1.4, AUXILIARY_LINE, closed=True)
    # 32-pixel lattice with alternating offsets repeats every 64 rows: 128 is seamless
    draw(0, 0)


@picture('stock_poster_leaves', 256, 256, ss=4)
def _leaves(c):
    rnd = random.Random(119)
    leaves = []
    for i in range(18):
        leaves.append((rnd.uniform(0, 256), rnd.uniform(0, 256), rnd.uniform(9, 19),
                       rnd.uniform(0, 360), rnd.choice([0, 1, 2])))
    greens = [rgb(0x6DBE6F), rgb(0x9BCB5A), rgb(0x4EA88C)]

    def leaf(x, y, s, ang, k):
        shape = quad_bezier((-s, 0), (0, -s * 0.75), (s, 0), 12) + quad_bezier((s, 0), (0, s * 0.75), (-s, 0), 12)[1:-1]
        shape = translate(rotate(shape, ang), x, y)
        c.fill([shape], with_alpha(greens[k], 60))
        vein = translate(rotate([(-s * 0.95, 0), (s * 0.9, 0)], ang), x, y)
        c.stroke(vein, 1.1, with_alpha(rgb(0x2E7D4F), 60))
        for t in (-0.4, 0.0, 0.4):
            a = translate(rotate([(t * s, 0), (t * s + s * 0.3, -s * 0.28)], ang), x, y)
            b = translate(rotate([(t * s, 0), (t * s + s * 0.3, s * 0.28)], ang), x, y)
            c.stroke(a, 0.7, with_alpha(rgb(0x2E7D4F), 45))
            c.stroke(b, 0.7, with_alpha(rgb(0x2E7D4F), 45))
        stem = translate(rotate([(-s, 0), (-s * 1.35, s * 0.12)], ang), x, y)
        c.stroke(stem, 1.2, with_alpha(rgb(0x2E7D4F), 60))

    def draw(dx, dy):
        for x, y, s, ang, k in leaves:
            if -30 < x + dx < 286 and -30 < y + dy < 286:
                leaf(x + dx, y + dy, s, ang, k)
    _wrapped(draw, 256, 256)


@picture('stock_poster_telescan', 300, 200, ss=4)
def _telescan(c):
    # a dim radar screen behind light orange text on deep blue
    c.fill([rect(0, 0, 300, 200)], with_alpha(rgb(0x2A3060), 90))
    grid = with_alpha(rgb(0x6FA8FF), 22)
    for x in range(0, 300, 25):
        c.rect(x, 0, 1, 200, grid)
    for y in range(0, 200, 25):
        c.rect(0, y, 300, 1, grid)
    ringc = with_alpha(rgb(0x7FD1FF), 34)

    def draw(dx, dy):
        for cx, cy in ((90, 100), (240, 40)):
            for r in (22, 46, 70, 94):
                c.ring(cx + dx, cy + dy, r + 0.7, r - 0.7, ringc)
        for bx, by in ((130, 60), (55, 150), (260, 120), (200, 175)):
            c.circle(bx + dx, by + dy, 2.2, with_alpha(rgb(0xFFBB66), 70))
    _wrapped(draw, 300, 200)
