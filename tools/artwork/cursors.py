"""One-bit cursors drawn as pixel art: '.' transparent, '#' black, 'o' white.

Shapes are drawn in black (or white on black) on a grid; `outline()` then rings every
black pixel with white so that the cursor shows on any ground.  CURSORS maps the entry
name to (width, height, hot x, hot y, function returning the grid).
"""

import math

from raster import coverage, rotate, translate, circle, ellipse, rect, rrect, stroke, arc_points


class Grid:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.g = [['.'] * w for _ in range(h)]

    def put(self, x, y, ch='#'):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.g[y][x] = ch

    def get(self, x, y):
        if 0 <= x < self.w and 0 <= y < self.h:
            return self.g[y][x]
        return None

    def line(self, x0, y0, x1, y1, ch='#'):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx = 1 if x0 < x1 else -1
        sy = 1 if y0 < y1 else -1
        err = dx + dy
        while True:
            self.put(x0, y0, ch)
            if x0 == x1 and y0 == y1:
                break
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def poly(self, contours, ch='#', threshold=0.5, rule='union'):
        """Fills vector contours: pixels whose coverage reaches the threshold."""
        if contours and isinstance(contours[0], tuple):
            contours = [contours]
        cov = coverage(contours, self.w, self.h, 8, rule)
        for y, row in cov.items():
            for x, v in enumerate(row):
                if v >= threshold:
                    self.g[y][x] = ch

    def rect(self, x, y, w, h, ch='#'):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                self.put(xx, yy, ch)

    def frame(self, x, y, w, h, ch='#'):
        self.line(x, y, x + w - 1, y, ch)
        self.line(x, y + h - 1, x + w - 1, y + h - 1, ch)
        self.line(x, y, x, y + h - 1, ch)
        self.line(x + w - 1, y, x + w - 1, y + h - 1, ch)

    def outline(self, diagonal=True):
        """Every transparent pixel touching a black one becomes white."""
        add = []
        for y in range(self.h):
            for x in range(self.w):
                if self.g[y][x] != '.':
                    continue
                for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)) + (((1, 1), (1, -1), (-1, 1), (-1, -1)) if diagonal else ()):
                    if self.get(x + dx, y + dy) == '#':
                        add.append((x, y))
                        break
        for x, y in add:
            self.g[y][x] = 'o'
        return self

    def rows(self):
        return [''.join(r) for r in self.g]


CURSORS = {}


def cursor(name, w, h, hx, hy):
    def deco(fn):
        CURSORS[name] = (w, h, hx, hy, fn)
        return fn
    return deco


ARROW = [
    '#',
    '##',
    '###',
    '####',
    '#####',
    '######',
    '#######',
    '########',
    '#########',
    '##########',
    '######',
    '###.##',
    '##..##',
    '#....##',
    '.....##',
    '......##',
    '......##',
]


def _arrow(g, x, y):
    """The usual pointer, solid black, with its tip at (x, y)."""
    for dy, row in enumerate(ARROW):
        for dx, ch in enumerate(row):
            if ch == '#':
                g.put(x + dx, y + dy)


def _badge(g, x, y, size=11):
    g.rect(x, y, size, size, 'o')
    g.frame(x, y, size, size, '#')


@cursor('stock_cursor_visor', 16, 16, 8, 8)
def visor():
    g = Grid(16, 16)
    g.line(8, 1, 8, 5)
    g.line(8, 11, 8, 15)
    g.line(1, 8, 5, 8)
    g.line(11, 8, 15, 8)
    g.put(8, 8)
    return g.outline()


@cursor('stock_cursor_delta', 32, 32, 11, 8)
def delta():
    g = Grid(32, 32)
    _arrow(g, 11, 8)
    # a small delta (triangle) beside the pointer
    for k in range(8):              # a hollow delta below the pointer
        g.line(23 - k, 21 + k, 23 + k, 21 + k)
    for k in range(3, 7):
        g.line(23 - (k - 2), 21 + k, 23 + (k - 2), 21 + k, 'o')
    return g.outline()


@cursor('stock_cursor_anchor', 32, 32, 16, 23)
def anchor():
    g = Grid(32, 32)
    # ring
    for y in range(4, 11):
        for x in range(12, 21):
            d = math.hypot(x - 16, y - 7)
            if 1.6 <= d <= 3.4:
                g.put(x, y)
    g.rect(15, 10, 3, 14)            # shank: the hot spot is its lowest middle pixel
    g.rect(11, 13, 11, 2)            # stock
    # arms
    for a in range(20, 161, 2):
        r = math.radians(a)
        g.put(int(round(16 + 9 * math.cos(r))), int(round(15 + 8 * math.sin(r))))
        g.put(int(round(16 + 9 * math.cos(r))), int(round(15 + 8 * math.sin(r) - 1)))
    g.poly([[(4.5, 16.5), (10.5, 17.5), (6.0, 21.5)], [(28.5, 16.5), (22.5, 17.5), (27.0, 21.5)]])
    g.put(16, 23)
    return g.outline()


def _art(g, x, y, rows):
    for dy, row in enumerate(rows):
        for dx, ch in enumerate(row):
            if ch != '.':
                g.put(x + dx, y + dy, ch)


def _drag(mark):
    g = Grid(32, 32)
    _arrow(g, 0, 0)
    _badge(g, 15, 17, 13)
    _art(g, 16, 18, mark)
    return g.outline()


@cursor('stock_cursor_drag_copy', 32, 32, 0, 0)
def drag_copy():
    return _drag(['...........',
                  '...........',
                  '....###....',
                  '....###....',
                  '.#########.',
                  '.#########.',
                  '.#########.',
                  '....###....',
                  '....###....'])


@cursor('stock_cursor_drag_move', 32, 32, 0, 0)
def drag_move():
    return _drag(['...........',
                  '...........',
                  '......#....',
                  '......##...',
                  '.########..',
                  '.#########.',
                  '.########..',
                  '......##...',
                  '......#....'])


@cursor('stock_cursor_drag_link', 32, 32, 0, 0)
def drag_link():
    return _drag(['...........',
                  '......#....',
                  '......##...',
                  '..#######..',
                  '..########.',
                  '..##..##...',
                  '..##..#....',
                  '..##.......',
                  '..##.......',
                  '..##.......'])


@cursor('stock_cursor_point', 32, 32, 15, 15)
def point():
    g = Grid(32, 32)
    g.line(15, 3, 15, 11)
    g.line(15, 19, 15, 27)
    g.line(3, 15, 11, 15)
    g.line(19, 15, 27, 15)
    for a in range(0, 360, 3):
        r = math.radians(a)
        g.put(int(round(15 + 5 * math.cos(r))), int(round(15 + 5 * math.sin(r))))
    g.put(15, 15)
    return g.outline()


def _axis_poly(hx, hy, angle, parts):
    """parts: list of (t0, t1, half width 0, half width 1) along the axis from the hot spot."""
    out = []
    a = math.radians(angle)
    ux, uy = math.cos(a), math.sin(a)
    nx, ny = -uy, ux
    for t0, t1, w0, w1 in parts:
        out.append([(hx + ux * t0 + nx * w0, hy + uy * t0 + ny * w0),
                    (hx + ux * t1 + nx * w1, hy + uy * t1 + ny * w1),
                    (hx + ux * t1 - nx * w1, hy + uy * t1 - ny * w1),
                    (hx + ux * t0 - nx * w0, hy + uy * t0 - ny * w0)])
    return out


@cursor('stock_cursor_pencil', 32, 32, 8, 21)
def pencil():
    g = Grid(32, 32)
    hx, hy = 8.5, 21.5
    ang = -45
    body = _axis_poly(hx, hy, ang, [(0.0, 6.0, 0.1, 3.6), (6.0, 20.0, 3.6, 3.6)])
    g.poly(body, '#', threshold=0.4)
    inner = _axis_poly(hx, hy, ang, [(3.2, 6.6, 1.2, 2.3), (6.6, 18.5, 2.3, 2.3)])
    g.poly(inner, 'o', threshold=0.5)
    # band between wood and body, eraser end
    g.poly(_axis_poly(hx, hy, ang, [(6.2, 7.6, 3.6, 3.6), (16.0, 17.4, 3.6, 3.6)]), '#')
    g.put(8, 21)
    g.put(9, 20)
    return g.outline()


@cursor('stock_cursor_brush', 32, 32, 10, 20)
def brush():
    g = Grid(32, 32)
    hx, hy = 10.5, 20.5
    ang = -45
    # bristle tuft: teardrop from the tip
    g.poly(_axis_poly(hx, hy, ang, [(0.0, 3.0, 0.2, 2.4), (3.0, 7.0, 2.4, 3.0)]), '#', threshold=0.4)
    # ferrule (white with black edge)
    g.poly(_axis_poly(hx, hy, ang, [(7.0, 10.5, 2.8, 2.8)]), '#')
    g.poly(_axis_poly(hx, hy, ang, [(7.8, 9.8, 1.6, 1.6)]), 'o')
    # handle
    g.poly(_axis_poly(hx, hy, ang, [(10.5, 20.0, 1.8, 1.4), (20.0, 21.5, 1.4, 0.6)]), '#', threshold=0.4)
    g.put(10, 20)
    return g.outline()


@cursor('stock_cursor_aerosol', 32, 32, 10, 20)
def aerosol():
    g = Grid(32, 32)
    # spray cloud around the hot spot
    for x, y in ((10, 20), (8, 18), (12, 18), (7, 21), (13, 21), (9, 23), (11, 23), (10, 16),
                 (6, 19), (14, 20), (8, 25), (12, 25), (5, 22), (15, 23), (10, 26)):
        g.put(x, y)
    # can tilted, nozzle towards the cloud
    can = rotate(rect(18.0, 5.0, 8.0, 14.0), 40, 22.0, 12.0)
    g.poly([can], '#')
    g.poly([rotate(rect(19.5, 8.5, 5.0, 9.0), 40, 22.0, 12.0)], 'o')
    g.poly([rotate(rect(19.5, 11.0, 5.0, 2.0), 40, 22.0, 12.0)], '#')
    nozzle = rotate(rect(20.0, 1.5, 4.0, 3.6), 40, 22.0, 12.0)
    g.poly([nozzle], '#')
    g.put(10, 20)
    return g.outline()


@cursor('stock_cursor_filler', 32, 32, 17, 10)
def filler():
    g = Grid(32, 32)
    # aiming mark on the hot spot, the paint bucket below it
    for x, y in ((17, 7), (17, 8), (17, 12), (17, 13), (14, 10), (15, 10), (19, 10), (20, 10), (17, 10)):
        g.put(x, y)
    _art(g, 9, 15, ['....########....',
                    '...#........#...',
                    '..#..........#..',
                    '################',
                    '################',
                    '#oo##ooooo#oooo#',
                    '.#o##ooooooooo#.',
                    '.#oo#ooooooooo#.',
                    '.#oooooooooooo#.',
                    '..#oooooooooo#..',
                    '..#oooooooooo#..',
                    '..#oooooooooo#..',
                    '...##########...'])
    return g.outline()


@cursor('stock_cursor_picker', 32, 32, 8, 24)
def picker():
    g = Grid(32, 32)
    hx, hy = 8.5, 24.5
    ang = -45
    g.poly(_axis_poly(hx, hy, ang, [(0.0, 2.0, 0.6, 1.0), (2.0, 13.0, 1.0, 2.2)]), '#', threshold=0.4)
    g.poly(_axis_poly(hx, hy, ang, [(5.0, 12.0, 0.4, 1.2)]), 'o', threshold=0.5)
    g.poly(_axis_poly(hx, hy, ang, [(13.0, 15.0, 4.0, 4.0)]), '#')
    bx = hx + 19.5 * math.cos(math.radians(ang))
    by = hy + 19.5 * math.sin(math.radians(ang))
    g.poly([circle(bx, by, 4.6)], '#')
    g.put(8, 24)
    return g.outline()


@cursor('stock_cursor_cutter', 32, 32, 15, 15)
def cutter():
    g = Grid(32, 32)
    # scissors pointing up, crossing at the hot spot
    g.poly([[(13.0, 16.5), (18.5, 2.0), (19.8, 2.6), (16.3, 16.5)],
            [(13.7, 16.5), (10.2, 2.6), (11.5, 2.0), (17.0, 16.5)]], '#')
    # handles
    g.poly([circle(10.0, 23.5, 4.3), circle(20.0, 23.5, 4.3)], '#')
    g.poly([circle(10.0, 23.5, 2.2), circle(20.0, 23.5, 2.2)], '.')
    g.poly([[(12.5, 16.0), (15.0, 16.0), (12.0, 20.0), (10.0, 19.5)],
            [(15.0, 16.0), (17.5, 16.0), (20.0, 19.5), (18.0, 20.0)]], '#')
    g.put(15, 15, 'o')
    g.outline()
    return g


@cursor('stock_cursor_dragger', 32, 32, 15, 15)
def dragger():
    g = Grid(32, 32)
    cx, cy = 15.0, 16.0
    fingers = [((-5.5, -1.0), (-5.5, -8.0)), ((-2.0, -2.0), (-2.0, -11.0)),
               ((1.6, -2.0), (1.6, -10.5)), ((5.0, -1.0), (5.0, -7.5))]
    shapes = []
    for (ax, ay), (bx, by) in fingers:
        shapes += stroke([(cx + ax, cy + ay), (cx + bx, cy + by)], 3.2)
    shapes += stroke([(cx - 6.0, cy + 4.0), (cx - 10.0, cy - 1.0)], 3.2)
    shapes.append(rrect(cx - 7.2, cy - 2.5, 14.4, 12.0, (1, 1, 5, 5)))
    g.poly(shapes, '#')
    inner = []
    for (ax, ay), (bx, by) in fingers:
        inner += stroke([(cx + ax, cy + ay), (cx + bx, cy + by)], 1.2)
    inner += stroke([(cx - 6.0, cy + 4.0), (cx - 10.0, cy - 1.0)], 1.2)
    inner.append(rrect(cx - 5.8, cy - 1.0, 11.6, 9.6, (1, 1, 4, 4)))
    g.poly(inner, 'o')
    # gaps between the fingers
    for x in (-3.8, -0.2, 3.3):
        g.line(int(round(cx + x)), int(cy - 6), int(round(cx + x)), int(cy - 1), '#')
    return g.outline()


@cursor('stock_cursor_try', 32, 32, 8, 24)
def try_():
    g = Grid(32, 32)
    # a wand from the hot spot to the upper right with a sparkle
    hx, hy = 8.5, 24.5
    g.poly(_axis_poly(hx, hy, -45, [(0.0, 15.0, 1.4, 1.6)]), '#', threshold=0.4)
    g.poly(_axis_poly(hx, hy, -45, [(2.5, 11.0, 0.5, 0.5)]), 'o', threshold=0.4)
    sx, sy = 23, 9
    g.line(sx, sy - 5, sx, sy + 5)
    g.line(sx - 5, sy, sx + 5, sy)
    g.line(sx - 2, sy - 2, sx + 2, sy + 2)
    g.line(sx - 2, sy + 2, sx + 2, sy - 2)
    g.put(28, 3)
    g.put(27, 15)
    g.put(8, 24)
    return g.outline()


@cursor('stock_cursor_void', 32, 32, 16, 16)
def void():
    g = Grid(32, 32)
    g.put(16, 16)
    return g.outline(diagonal=False)
