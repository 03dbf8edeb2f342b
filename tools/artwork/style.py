"""The palette and the shared drawing helpers of the Velunor artwork."""

import math

from raster import (rgb, mix, with_alpha, rect, rrect, circle, ellipse, stroke,
                    arc_points, rotate, translate, inset, linear)

# ----------------------------------------------------------------------------- palette
INK = rgb(0x3B4350)        # dark slate: glyphs and outlines
INK_SOFT = rgb(0x5E6875)
GREY = rgb(0x8C96A3)
GREY_L = rgb(0xC3CBD5)
LINE = rgb(0x98A3B0)       # paper edges
PAPER = rgb(0xFFFFFF)
PAPER_2 = rgb(0xEEF2F6)    # fold, shaded paper
WHITE = rgb(0xFFFFFF)

BLUE = rgb(0x3A7BD5)
BLUE_D = rgb(0x2559A6)
BLUE_L = rgb(0x9CC3F2)
BLUE_XL = rgb(0xD8E7FA)
GREEN = rgb(0x3DAA5C)
GREEN_D = rgb(0x277A40)
GREEN_L = rgb(0x9BDDAF)
LED = rgb(0x39D353)
RED = rgb(0xE0493B)
RED_D = rgb(0xA8301F)
RED_L = rgb(0xF5A59C)
ORANGE = rgb(0xF08C2E)
ORANGE_D = rgb(0xB9651A)
YELLOW = rgb(0xF6C343)
YELLOW_D = rgb(0xC2931B)
FOLDER = rgb(0xF5BB47)
FOLDER_D = rgb(0xC98A1E)
FOLDER_B = rgb(0xE3A233)
PURPLE = rgb(0x8B62C9)
PURPLE_D = rgb(0x643F9E)
TEAL = rgb(0x21A597)
TEAL_D = rgb(0x16756B)
PINK = rgb(0xEC7FA6)
WOOD = rgb(0xE8B77A)
WOOD_D = rgb(0xB07F45)
METAL = rgb(0xB9C2CC)
METAL_D = rgb(0x7D8894)

TAG_COLOURS = [(rgb(0xE5483A), rgb(0xA9301F)),   # red
               (rgb(0xF39130), rgb(0xB8651A)),   # orange
               (rgb(0xF4C430), rgb(0xB58E12)),   # yellow
               (rgb(0x45B062), rgb(0x2A7B41)),   # green
               (rgb(0x3F80D8), rgb(0x2458A4)),   # blue
               (rgb(0x9366CF), rgb(0x6643A0))]   # purple

# ----------------------------------------------------------------------------- helpers


def shape_with_edge(c, contour, fill, edge, width=1.0):
    """Flat shape with a darker inner edge."""
    c.fill([contour], edge)
    c.fill([inset(contour, width)], fill)


def arrow_head(tip, direction, length, half_width):
    """Triangle with its tip at tip pointing along direction (degrees, screen)."""
    a = math.radians(direction)
    ux, uy = math.cos(a), math.sin(a)
    bx, by = tip[0] - ux * length, tip[1] - uy * length
    nx, ny = -uy * half_width, ux * half_width
    return [tip, (bx + nx, by + ny), (bx - nx, by - ny)]


def arrow(c, points, width, paint, head_len=None, head_w=None):
    """Polyline shaft ending in a triangular head at the last point."""
    head_len = head_len or width * 2.4
    head_w = head_w or width * 1.9
    (x0, y0), (x1, y1) = points[-2], points[-1]
    d = math.degrees(math.atan2(y1 - y0, x1 - x0))
    a = math.radians(d)
    shaft = list(points[:-1]) + [(x1 - math.cos(a) * head_len * 0.6, y1 - math.sin(a) * head_len * 0.6)]
    c.fill(stroke(shaft, width, cap='round') + [arrow_head((x1, y1), d, head_len, head_w)], paint)


def curved_arrow(c, cx, cy, r, a0, a1, width, paint, head_len=None, head_w=None):
    """Arc from a0 to a1 (degrees, screen) with a head at a1."""
    head_len = head_len or width * 2.3
    head_w = head_w or width * 1.9
    sweep = a1 - a0
    sgn = 1 if sweep > 0 else -1
    # shorten the arc for the head
    short = math.degrees(head_len * 0.55 / r) * sgn
    pts = arc_points(cx, cy, r, r, a0, a1 - short)
    tipa = math.radians(a1)
    tip = (cx + r * math.cos(tipa), cy + r * math.sin(tipa))
    # tangent direction at the end of the arc
    direction = a1 + 90 * sgn - math.degrees(head_len * 0.5 / r) * sgn
    base = arc_points(cx, cy, r, r, a1 - short, a1 - short, 1)[0]
    d = math.degrees(math.atan2(tip[1] - base[1], tip[0] - base[0]))
    head = arrow_head((tip[0] + math.cos(math.radians(direction)) * head_len * 0.45,
                       tip[1] + math.sin(math.radians(direction)) * head_len * 0.45),
                      direction, head_len, head_w)
    c.fill(stroke(pts, width, cap='round') + [head], paint)


def page(c, x, y, w, h, fold=None, paper=PAPER, edge=LINE, fold_fill=PAPER_2):
    """A sheet of paper with a folded top-right corner."""
    fold = fold if fold is not None else round(min(w, h) * 0.32)
    outline = [(x, y), (x + w - fold, y), (x + w, y + fold), (x + w, y + h), (x, y + h)]
    c.fill([outline], edge)
    c.fill([inset(outline, 1.0)], paper)
    tri = [(x + w - fold, y), (x + w - fold, y + fold), (x + w, y + fold)]
    c.fill([tri], edge)
    c.fill([inset(tri, 1.0)], fold_fill)
    return outline


def folder(c, x, y, w, h, body=FOLDER, back=FOLDER_B, edge=FOLDER_D, open_=False, paper=True):
    """A folder on whole-pixel coordinates: tab and back, a sheet, the front."""
    tab_w = round(w * 0.42)
    tab_h = max(2, round(h * 0.16))
    r = max(1.0, w * 0.07)
    back_shape = rrect(x, y + tab_h, w, h - tab_h, (0, r, r, r))
    tab = [(x, y + r)] + arc_points(x + r, y + r, r, r, 180, 270)[1:] + \
        [(x + tab_w - 1.5, y), (x + tab_w + 1.5, y + tab_h + 1), (x, y + tab_h + 1)]
    c.fill([back_shape, tab], edge)
    c.fill([inset(back_shape, 1.0), inset(tab, 1.0)], back)
    fy = y + round(h * (0.42 if open_ else 0.40))
    if paper:
        c.fill([rect(x + 2, y + tab_h + 1.5, w - 4, fy - y - tab_h)], PAPER)
    if open_:
        sk = max(2, round(w * 0.16))
        front = [(x + sk, fy), (x + w, fy), (x + w - sk, y + h), (x, y + h)]
        c.fill([front], edge)
        c.fill([inset(front, 1.0)], body)
        c.fill([rect(x + sk + 1, fy + 1, w - sk - 2, 1)], with_alpha(WHITE, 90))
    else:
        front = rrect(x, fy, w, y + h - fy, (0, 0, r, r))
        c.fill([front], edge)
        c.fill([inset(front, 1.0)], body)
        c.fill([rect(x + 1, fy + 1, w - 2, 1)], with_alpha(WHITE, 110))
    return front


def text_lines(c, x, y, w, n, gap, paint, thick=1.0, ragged=True):
    for i in range(n):
        lw = w if not ragged or i % 3 != 2 else w * 0.6
        c.fill([rect(x, y + i * gap, lw, thick)], paint)


def badge(c, cx, cy, r, fill, ring=WHITE, ring_w=1.0):
    c.circle(cx, cy, r + ring_w, ring)
    c.circle(cx, cy, r, fill)


def check_mark(c, pts, width, paint):
    c.stroke(pts, width, paint, cap='round', join='round')


def gear(cx, cy, r_out, r_in, teeth, rot=0.0):
    """Gear outline polygon: trapezoid teeth on a base circle."""
    pts = []
    step = 360.0 / teeth
    for i in range(teeth):
        a0 = rot + i * step
        for frac, rr in ((0.0, r_in), (0.12, r_out), (0.40, r_out), (0.52, r_in)):
            a = math.radians(a0 + frac * step)
            pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
        for k in range(1, 4):
            a = math.radians(a0 + (0.52 + 0.48 * k / 4) * step)
            pts.append((cx + r_in * math.cos(a), cy + r_in * math.sin(a)))
    return pts
