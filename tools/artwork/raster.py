"""A small anti-aliased vector rasteriser (pure Python).

Shapes are lists of closed contours (lists of (x, y) points in pixel units, y down,
pixel (i, j) covering [i, i + 1) x [j, j + 1)).  Coverage is computed on sub-scanlines
with exact horizontal span coverage, then blended into a premultiplied RGBA canvas.
"""

import math

# ----------------------------------------------------------------------------- colours


def rgb(value, alpha=255):
    """0xRRGGBB (or '#rrggbb') to an (r, g, b, a) tuple."""
    if isinstance(value, str):
        value = int(value.lstrip('#'), 16)
    return ((value >> 16) & 255, (value >> 8) & 255, value & 255, alpha)


def mix(c1, c2, t):
    """Linear mix of two colours, t = 0 gives c1."""
    c1 = c1 if len(c1) == 4 else tuple(c1) + (255,)
    c2 = c2 if len(c2) == 4 else tuple(c2) + (255,)
    return tuple(int(round(a + (b - a) * t)) for a, b in zip(c1, c2))


def with_alpha(c, a):
    return (c[0], c[1], c[2], a)


def linear(x0, y0, c0, x1, y1, c1):
    """A linear gradient paint from (x0, y0) in c0 to (x1, y1) in c1."""
    dx, dy = x1 - x0, y1 - y0
    d2 = dx * dx + dy * dy or 1.0

    def paint(x, y):
        t = ((x - x0) * dx + (y - y0) * dy) / d2
        t = 0.0 if t < 0 else 1.0 if t > 1 else t
        return mix(c0, c1, t)
    return paint


def radial(cx, cy, r, c0, c1):
    def paint(x, y):
        t = math.hypot(x - cx, y - cy) / r
        t = 1.0 if t > 1 else t
        return mix(c0, c1, t)
    return paint

# ----------------------------------------------------------------------------- geometry


def rect(x, y, w, h):
    return [(x, y), (x + w, y), (x + w, y + h), (x, y + h)]


def _arc_steps(r, sweep):
    return max(2, int(abs(sweep) / 360.0 * max(12, r * 2 * math.pi / 0.6)))


def arc_points(cx, cy, rx, ry, a0, a1, steps=None):
    """Points on an elliptic arc; angles in degrees, 0 = +x, 90 = down (screen)."""
    if steps is None:
        steps = _arc_steps(max(rx, ry), a1 - a0)
    pts = []
    for i in range(steps + 1):
        a = math.radians(a0 + (a1 - a0) * i / steps)
        pts.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    return pts


def ellipse(cx, cy, rx, ry=None):
    ry = rx if ry is None else ry
    pts = arc_points(cx, cy, rx, ry, 0, 360)
    return pts[:-1]


def circle(cx, cy, r):
    return ellipse(cx, cy, r, r)


def rrect(x, y, w, h, r):
    """Rounded rectangle; r is a number or (top-left, top-right, bottom-right, bottom-left)."""
    if not isinstance(r, (tuple, list)):
        r = (r, r, r, r)
    r = [min(v, w / 2.0, h / 2.0) for v in r]
    pts = []
    corners = [(x + w - r[1], y + r[1], r[1], 270, 360),
               (x + w - r[2], y + h - r[2], r[2], 0, 90),
               (x + r[3], y + h - r[3], r[3], 90, 180),
               (x + r[0], y + r[0], r[0], 180, 270)]
    for cx, cy, rr, a0, a1 in corners:
        if rr <= 0:
            pts.append((cx, cy))
        else:
            pts.extend(arc_points(cx, cy, rr, rr, a0, a1))
    return pts


def polygon_star(cx, cy, r_out, r_in, n, rot=-90):
    pts = []
    for i in range(2 * n):
        r = r_out if i % 2 == 0 else r_in
        a = math.radians(rot + i * 180.0 / n)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def regular(cx, cy, r, n, rot=-90):
    return [(cx + r * math.cos(math.radians(rot + i * 360.0 / n)),
             cy + r * math.sin(math.radians(rot + i * 360.0 / n))) for i in range(n)]


def quad_bezier(p0, p1, p2, steps=16):
    out = []
    for i in range(steps + 1):
        t = i / steps
        u = 1 - t
        out.append((u * u * p0[0] + 2 * u * t * p1[0] + t * t * p2[0],
                    u * u * p0[1] + 2 * u * t * p1[1] + t * t * p2[1]))
    return out


def cubic_bezier(p0, p1, p2, p3, steps=20):
    out = []
    for i in range(steps + 1):
        t = i / steps
        u = 1 - t
        a, b, c, d = u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t
        out.append((a * p0[0] + b * p1[0] + c * p2[0] + d * p3[0],
                    a * p0[1] + b * p1[1] + c * p2[1] + d * p3[1]))
    return out


def rotate(points, angle, cx=0.0, cy=0.0):
    a = math.radians(angle)
    ca, sa = math.cos(a), math.sin(a)
    return [(cx + (x - cx) * ca - (y - cy) * sa, cy + (x - cx) * sa + (y - cy) * ca)
            for x, y in points]


def translate(points, dx, dy):
    return [(x + dx, y + dy) for x, y in points]


def scale(points, sx, sy=None, cx=0.0, cy=0.0):
    sy = sx if sy is None else sy
    return [(cx + (x - cx) * sx, cy + (y - cy) * sy) for x, y in points]


def signed_area(points):
    a = 0.0
    n = len(points)
    for i in range(n):
        x0, y0 = points[i]
        x1, y1 = points[(i + 1) % n]
        a += x0 * y1 - x1 * y0
    return a / 2.0


def oriented(points, positive=True):
    if (signed_area(points) >= 0) != positive:
        return list(reversed(points))
    return list(points)


def stroke(points, width, closed=False, cap='round', join='round'):
    """Outline of a polyline as a union of contours (fill with rule 'union')."""
    hw = width / 2.0
    pts = [points[0]]
    for p in points[1:]:
        if abs(p[0] - pts[-1][0]) > 1e-9 or abs(p[1] - pts[-1][1]) > 1e-9:
            pts.append(p)
    if closed and len(pts) > 2 and pts[0] == pts[-1]:
        pts.pop()
    contours = []
    n = len(pts)
    if n == 1:
        return [circle(pts[0][0], pts[0][1], hw)] if cap == 'round' else []
    segs = list(range(n if closed else n - 1))
    for i in segs:
        (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % n]
        dx, dy = x1 - x0, y1 - y0
        L = math.hypot(dx, dy)
        ux, uy = dx / L, dy / L
        nx, ny = -uy * hw, ux * hw
        ex0 = ey0 = ex1 = ey1 = 0.0
        if cap == 'square' and not closed:
            if i == 0:
                ex0, ey0 = -ux * hw, -uy * hw
            if i == n - 2:
                ex1, ey1 = ux * hw, uy * hw
        contours.append([(x0 + nx + ex0, y0 + ny + ey0), (x1 + nx + ex1, y1 + ny + ey1),
                         (x1 - nx + ex1, y1 - ny + ey1), (x0 - nx + ex0, y0 - ny + ey0)])
    joints = range(n) if closed else range(1, n - 1)
    for i in joints:
        p = pts[i]
        if join == 'round':
            contours.append(circle(p[0], p[1], hw))
        else:  # miter (limited) join: fill the wedge between the two segment ends
            a, b = pts[i - 1], pts[(i + 1) % n]
            d1 = (p[0] - a[0], p[1] - a[1])
            d2 = (b[0] - p[0], b[1] - p[1])
            l1, l2 = math.hypot(*d1), math.hypot(*d2)
            n1 = (-d1[1] / l1 * hw, d1[0] / l1 * hw)
            n2 = (-d2[1] / l2 * hw, d2[0] / l2 * hw)
            cross = d1[0] * d2[1] - d1[1] * d2[0]
            s = -1 if cross > 0 else 1
            q1 = (p[0] + s * n1[0], p[1] + s * n1[1])
            q2 = (p[0] + s * n2[0], p[1] + s * n2[1])
            # miter tip
            bis = (n1[0] + n2[0], n1[1] + n2[1])
            bl = math.hypot(*bis)
            if bl > 1e-9:
                cosh = bl / (2 * hw)
                m = min(hw / max(cosh, 1e-3), hw * 4)
                tip = (p[0] + s * bis[0] / bl * m, p[1] + s * bis[1] / bl * m)
                contours.append([p, q1, tip, q2])
            else:
                contours.append([p, q1, q2])
    if cap == 'round' and not closed:
        contours.append(circle(pts[0][0], pts[0][1], hw))
        contours.append(circle(pts[-1][0], pts[-1][1], hw))
    return contours


def ring(cx, cy, r_out, r_in):
    """Annulus as contours for rule 'evenodd'."""
    return [circle(cx, cy, r_out), circle(cx, cy, r_in)]


def arc_stroke(cx, cy, r, a0, a1, width, cap='round'):
    return stroke(arc_points(cx, cy, r, r, a0, a1), width, cap=cap)

# ----------------------------------------------------------------------------- coverage


def coverage(contours, w, h, ss=8, rule='union'):
    """Returns {row: list of w floats} of area coverage for the filled contours."""
    edges = []
    ymin, ymax = 1e18, -1e18
    for c in contours:
        if rule == 'union':
            c = oriented(c, True)
        n = len(c)
        for i in range(n):
            x0, y0 = c[i]
            x1, y1 = c[(i + 1) % n]
            if y0 == y1:
                continue
            d = 1
            if y0 > y1:
                x0, y0, x1, y1 = x1, y1, x0, y0
                d = -1
            edges.append((y0, y1, x0, (x1 - x0) / (y1 - y0), d))
            ymin = min(ymin, y0)
            ymax = max(ymax, y1)
    rows = {}
    if not edges:
        return rows
    sy0 = max(0, int(math.floor(ymin * ss)))
    sy1 = min(h * ss, int(math.ceil(ymax * ss)))
    wgt = 1.0 / ss
    edges.sort()
    for sy in range(sy0, sy1):
        yc = (sy + 0.5) / ss
        xs = []
        for e in edges:
            if e[0] > yc:
                break
            if yc < e[1]:
                xs.append((e[2] + (yc - e[0]) * e[3], e[4]))
        if not xs:
            continue
        xs.sort()
        row = sy // ss
        acc = rows.get(row)
        if acc is None:
            acc = rows[row] = [0.0] * (w + 1), [0.0] * (w + 2)
        part, delta = acc
        wind = 0
        start = None
        for x, d in xs:
            before = wind
            if rule == 'evenodd':
                wind ^= 1
            else:
                wind += d
            inside_before = before != 0
            inside_after = wind != 0
            if not inside_before and inside_after:
                start = x
            elif inside_before and not inside_after:
                a, b = max(start, 0.0), min(x, float(w))
                if b <= a:
                    continue
                ia, ib = int(a), int(b)
                if ia == ib:
                    part[ia] += (b - a) * wgt
                else:
                    part[ia] += (ia + 1 - a) * wgt
                    delta[ia + 1] += wgt
                    delta[ib] -= wgt
                    if ib < w:
                        part[ib] += (b - ib) * wgt
    out = {}
    for row, (part, delta) in rows.items():
        run = 0.0
        line = [0.0] * w
        for i in range(w):
            run += delta[i]
            v = part[i] + run
            line[i] = 1.0 if v > 1.0 else v
        out[row] = line
    return out

# ----------------------------------------------------------------------------- canvas


class Canvas:
    def __init__(self, w, h, ss=8, ground=None):
        self.w, self.h, self.ss = w, h, ss
        self.px = [0.0] * (w * h * 4)   # premultiplied r, g, b, a in 0..1
        if ground is not None:
            self.fill([rect(0, 0, w, h)], ground)

    def cov(self, contours, rule='union'):
        return coverage(contours, self.w, self.h, self.ss, rule)

    def fill(self, contours, paint, rule='union', clip=None, opacity=1.0, mode='over'):
        """Fill contours. paint: (r, g, b[, a]) or a function (x, y) -> (r, g, b, a)."""
        if contours and isinstance(contours[0], tuple):
            contours = [contours]
        cov = self.cov(contours, rule)
        if clip is not None:
            ccov = clip if isinstance(clip, dict) else self.cov(clip if not isinstance(clip[0], tuple) else [clip])
            for row in list(cov):
                cl = ccov.get(row)
                if cl is None:
                    del cov[row]
                    continue
                cov[row] = [a * b for a, b in zip(cov[row], cl)]
        self.blend(cov, paint, opacity, mode)
        return cov

    def blend(self, cov, paint, opacity=1.0, mode='over'):
        px, w = self.px, self.w
        const = None
        if not callable(paint):
            c = paint if len(paint) == 4 else tuple(paint) + (255,)
            const = (c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0)
        for row, line in cov.items():
            base = row * w * 4
            for x in range(w):
                v = line[x]
                if v <= 0.0:
                    continue
                i = base + x * 4
                if mode == 'erase':
                    k = 1.0 - v * opacity
                    px[i] *= k
                    px[i + 1] *= k
                    px[i + 2] *= k
                    px[i + 3] *= k
                    continue
                if const is None:
                    c = paint(x + 0.5, row + 0.5)
                    if len(c) == 3:
                        c = tuple(c) + (255,)
                    r, g, b, a = c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0
                else:
                    r, g, b, a = const
                a *= v * opacity
                if mode == 'atop':   # paint only where something is already drawn
                    a *= px[i + 3]
                    k = 1.0 - a
                    px[i] = r * a + px[i] * k
                    px[i + 1] = g * a + px[i + 1] * k
                    px[i + 2] = b * a + px[i + 2] * k
                    continue
                k = 1.0 - a
                px[i] = r * a + px[i] * k
                px[i + 1] = g * a + px[i + 1] * k
                px[i + 2] = b * a + px[i + 2] * k
                px[i + 3] = a + px[i + 3] * k

    # convenience ---------------------------------------------------------------------
    def stroke(self, points, width, paint, closed=False, cap='round', join='round', **kw):
        return self.fill(stroke(points, width, closed, cap, join), paint, **kw)

    def circle(self, cx, cy, r, paint, **kw):
        return self.fill([circle(cx, cy, r)], paint, **kw)

    def ellipse(self, cx, cy, rx, ry, paint, **kw):
        return self.fill([ellipse(cx, cy, rx, ry)], paint, **kw)

    def rect(self, x, y, w, h, paint, **kw):
        return self.fill([rect(x, y, w, h)], paint, **kw)

    def rrect(self, x, y, w, h, r, paint, **kw):
        return self.fill([rrect(x, y, w, h, r)], paint, **kw)

    def ring(self, cx, cy, r_out, r_in, paint, **kw):
        return self.fill(ring(cx, cy, r_out, r_in), paint, rule='evenodd', **kw)

    def outlined(self, contours, fill_paint, line_paint, width=1.0, rule='union'):
        """Fill a shape and draw an inner outline of the given width along its edge."""
        if contours and isinstance(contours[0], tuple):
            contours = [contours]
        self.fill(contours, line_paint, rule=rule)
        inner = [inset(c, width) for c in contours]
        self.fill(inner, fill_paint, rule=rule)

    def rgba_bytes(self):
        out = bytearray(self.w * self.h * 4)
        px = self.px
        for i in range(0, len(px), 4):
            a = px[i + 3]
            if a <= 0.0:
                continue
            a = min(a, 1.0)
            out[i] = min(255, int(px[i] / a * 255 + 0.5))
            out[i + 1] = min(255, int(px[i + 1] / a * 255 + 0.5))
            out[i + 2] = min(255, int(px[i + 2] / a * 255 + 0.5))
            out[i + 3] = int(a * 255 + 0.5)
        return bytes(out)


def inset(points, d):
    """Offsets a simple polygon inwards by d (mitred; adequate for convex-ish shapes)."""
    pts = oriented(points, True)
    n = len(pts)
    out = []
    for i in range(n):
        p0, p1, p2 = pts[i - 1], pts[i], pts[(i + 1) % n]
        e1 = (p1[0] - p0[0], p1[1] - p0[1])
        e2 = (p2[0] - p1[0], p2[1] - p1[1])
        l1 = math.hypot(*e1) or 1e-9
        l2 = math.hypot(*e2) or 1e-9
        # inward normal for positive (clockwise on screen) orientation
        n1 = (-e1[1] / l1, e1[0] / l1)
        n2 = (-e2[1] / l2, e2[0] / l2)
        bx, by = n1[0] + n2[0], n1[1] + n2[1]
        bl = math.hypot(bx, by)
        if bl < 1e-9:
            out.append((p1[0] + n1[0] * d, p1[1] + n1[1] * d))
            continue
        cosh = (n1[0] * bx + n1[1] * by) / bl
        m = d / max(cosh, 0.25)
        out.append((p1[0] + bx / bl * m, p1[1] + by / bl * m))
    return out
