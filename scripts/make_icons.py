#!/usr/bin/env python3
"""Draws the plug-in's icons and writes them into resources/images/.

    plenvora.tif          seam tool          32 x 32
    PlenvoraUVview.png    UV view command    32 x 32
    Plenvora.tif          seam tag           32 x 32
    Tplenvoraunwrap.png   tag states         96 x 32: on, on and active, off

One visual language: a UV island with a two-tone blue checker, cut by a green seam with white
stitches. Shapes are vectors, sampled 8 x 8 times per pixel, so edges are anti-aliased and the
output is the same on every run. Standard library only: PNG through zlib, TIFF written as baseline
uncompressed RGBA with unassociated alpha.

Usage: scripts/make_icons.py [output folder]   (default: resources/images beside this script)
"""

import math
import os
import struct
import sys
import zlib

SAMPLES = 8  # per pixel and axis

# Palette shared by every icon.
CHECK_DARK = (44, 104, 196)
CHECK_LIGHT = (150, 196, 247)
OUTLINE = (20, 36, 74)
SEAM = (46, 214, 112)
SEAM_DARK = (10, 110, 52)
STITCH = (245, 255, 248)
SHADOW = (0, 0, 0)
ACTIVE_GLOW = (255, 190, 40)
FRAME = (58, 64, 76)
FRAME_LIGHT = (92, 100, 116)
GRID = (120, 130, 148)


# Geometry ------------------------------------------------------------------------------------------

def rotate(points, angle, cx, cy):
    c, s = math.cos(angle), math.sin(angle)
    return [(cx + (x - cx) * c - (y - cy) * s, cy + (x - cx) * s + (y - cy) * c) for x, y in points]


def inside(points, x, y):
    """Even-odd point in polygon."""
    result = False
    n = len(points)
    for i in range(n):
        x1, y1 = points[i]
        x2, y2 = points[(i + 1) % n]
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            result = not result
    return result


def segment_distance(x, y, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
    px, py = ax + t * dx - x, ay + t * dy - y
    return math.sqrt(px * px + py * py)


def polyline_distance(points, x, y, closed=False):
    n = len(points)
    last = n if closed else n - 1
    return min(segment_distance(x, y, points[i], points[(i + 1) % n]) for i in range(last))


def signed_distance(points, x, y):
    """Negative inside the polygon."""
    d = polyline_distance(points, x, y, closed=True)
    return -d if inside(points, x, y) else d


def rounded_rect_distance(x, y, x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def rounded_polygon(points, radius, steps=5):
    """Replaces each corner by a circular arc of the given radius."""
    out = []
    n = len(points)
    for i in range(n):
        px, py = points[i - 1]
        cx, cy = points[i]
        nx, ny = points[(i + 1) % n]
        v1 = (px - cx, py - cy)
        v2 = (nx - cx, ny - cy)
        l1, l2 = math.hypot(*v1), math.hypot(*v2)
        u1 = (v1[0] / l1, v1[1] / l1)
        u2 = (v2[0] / l2, v2[1] / l2)
        half = math.acos(max(-1.0, min(1.0, u1[0] * u2[0] + u1[1] * u2[1]))) / 2
        cut = min(radius / math.tan(half), l1 / 2, l2 / 2)
        start = (cx + u1[0] * cut, cy + u1[1] * cut)
        end = (cx + u2[0] * cut, cy + u2[1] * cut)
        for k in range(steps + 1):
            t = k / steps
            # Quadratic Bezier through the corner: close to an arc at icon sizes.
            bx = (1 - t) ** 2 * start[0] + 2 * (1 - t) * t * cx + t * t * end[0]
            by = (1 - t) ** 2 * start[1] + 2 * (1 - t) * t * cy + t * t * end[1]
            out.append((bx, by))
    return out


# Painting ------------------------------------------------------------------------------------------

class Canvas:
    """Straight-alpha RGBA floats in 0..1, composited layer by layer with coverage per pixel."""

    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]

    def layer(self, paint, bounds=None):
        """paint(x, y) -> (r, g, b, a) in 0..255 / 0..1 or None, sampled SAMPLES^2 times per pixel."""
        x0, y0, x1, y1 = bounds if bounds else (0, 0, self.width, self.height)
        x0, y0 = max(0, int(math.floor(x0))), max(0, int(math.floor(y0)))
        x1, y1 = min(self.width, int(math.ceil(x1))), min(self.height, int(math.ceil(y1)))
        step = 1.0 / SAMPLES
        n = SAMPLES * SAMPLES
        for py in range(y0, y1):
            for px in range(x0, x1):
                # A 3 x 3 probe first: any feature wider than 0.71 pixels touches one of its points,
                # so a pixel whose probes agree is uniform and needs no further samples.
                probes = {paint(px + 0.5 * i, py + 0.5 * j) for i in range(3) for j in range(3)}
                if len(probes) == 1:
                    c = probes.pop()
                    if c is not None:
                        self.over(px, py, c[0] / 255.0 * c[3], c[1] / 255.0 * c[3], c[2] / 255.0 * c[3], c[3])
                    continue
                r = g = b = a = 0.0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        c = paint(px + (sx + 0.5) * step, py + (sy + 0.5) * step)
                        if c is None:
                            continue
                        ca = c[3]
                        r += c[0] / 255.0 * ca
                        g += c[1] / 255.0 * ca
                        b += c[2] / 255.0 * ca
                        a += ca
                if a <= 0.0:
                    continue
                self.over(px, py, r / n, g / n, b / n, a / n)

    def over(self, px, py, r, g, b, a):
        """Composites premultiplied (r, g, b, a) over the pixel."""
        d = self.pixels[py * self.width + px]
        da = d[3]
        oa = a + da * (1 - a)
        if oa <= 0.0:
            return
        d[0] = (r + d[0] * da * (1 - a)) / oa
        d[1] = (g + d[1] * da * (1 - a)) / oa
        d[2] = (b + d[2] * da * (1 - a)) / oa
        d[3] = oa

    def soft(self, distance, colour, opacity, softness, bounds=None):
        """A blurred shape from its signed distance: shadows and glows."""
        x0, y0, x1, y1 = bounds if bounds else (0, 0, self.width, self.height)
        for py in range(max(0, int(y0)), min(self.height, int(math.ceil(y1)))):
            for px in range(max(0, int(x0)), min(self.width, int(math.ceil(x1)))):
                d = distance(px + 0.5, py + 0.5)
                t = max(0.0, min(1.0, 0.5 - d / softness))
                alpha = opacity * t * t * (3 - 2 * t)
                if alpha > 0:
                    self.over(px, py, colour[0] / 255 * alpha, colour[1] / 255 * alpha, colour[2] / 255 * alpha,
                              alpha)

    def map(self, function):
        """Replaces every pixel's colour by function(r, g, b, a) -> (r, g, b, a), floats 0..1."""
        self.pixels = [list(function(*p)) for p in self.pixels]

    def blit(self, other, ox, oy):
        for y in range(other.height):
            for x in range(other.width):
                self.pixels[(oy + y) * self.width + ox + x] = list(other.pixels[y * other.width + x])

    def rgba_bytes(self):
        out = bytearray()
        for r, g, b, a in self.pixels:
            out += bytes(max(0, min(255, int(round(v * 255)))) for v in (r, g, b, a))
        return bytes(out)


def solid(colour, alpha=1.0):
    return (colour[0], colour[1], colour[2], alpha)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


# The island ----------------------------------------------------------------------------------------

ISLAND_CENTRE = (15.5, 15.0)
ISLAND_ANGLE = math.radians(-14)


def island_shape(scale=1.0, centre=ISLAND_CENTRE):
    """An unfolded piece: a square with one bay cut out of its right side, slightly turned."""
    cx, cy = centre
    s = 11.0 * scale
    raw = [(-s, -s), (s, -s), (s, -0.25 * s), (0.45 * s, -0.05 * s), (0.45 * s, 0.45 * s), (s, 0.62 * s),
           (s, s), (-s, s)]
    points = [(cx + x, cy + y) for x, y in raw]
    return rotate(rounded_polygon(points, 2.2 * scale), ISLAND_ANGLE, cx, cy)


def checker(x, y, cell, centre=ISLAND_CENTRE, angle=ISLAND_ANGLE):
    """Checker in the island's own (turned) UV frame, with a soft top-left light."""
    cx, cy = centre
    c, s = math.cos(-angle), math.sin(-angle)
    u = (x - cx) * c - (y - cy) * s
    v = (x - cx) * s + (y - cy) * c
    dark = (math.floor(u / cell) + math.floor(v / cell)) % 2 == 0
    base = CHECK_DARK if dark else CHECK_LIGHT
    light = max(0.0, min(1.0, 0.5 - (u + v) / 44.0))
    return mix(base, (255, 255, 255), 0.18 * light)


def seam_path(centre=ISLAND_CENTRE, scale=1.0):
    """The seam: across the island from its top edge to its bottom edge, with one kink."""
    cx, cy = centre
    s = 11.0 * scale
    raw = [(-0.28 * s, -1.0 * s), (-0.12 * s, -0.1 * s), (-0.34 * s, 1.0 * s)]
    return rotate([(cx + x, cy + y) for x, y in raw], ISLAND_ANGLE, cx, cy)


def paint_island(canvas, scale=1.0, centre=ISLAND_CENTRE, seam=True, cell=5.5):
    shape = island_shape(scale, centre)
    canvas.soft(lambda x, y: signed_distance([(px + 0.6, py + 1.4) for px, py in shape], x, y), SHADOW, 0.45, 3.0)
    canvas.layer(lambda x, y: solid(OUTLINE) if signed_distance(shape, x, y) < 0.0 else None)
    canvas.layer(lambda x, y: solid(checker(x, y, cell * scale, centre)) if signed_distance(shape, x, y) < -1.0 else None)
    if seam:
        paint_seam(canvas, seam_path(centre, scale), shape)
    return shape


def paint_seam(canvas, path, clip):
    width = 3.2
    canvas.layer(lambda x, y: solid(SEAM_DARK) if polyline_distance(path, x, y) < width / 2 + 0.7
                 and signed_distance(clip, x, y) < -0.3 else None)
    canvas.layer(lambda x, y: solid(SEAM) if polyline_distance(path, x, y) < width / 2
                 and signed_distance(clip, x, y) < -0.3 else None)
    # Stitches: short white dashes along the seam's middle.
    total = 0.0
    spans = []
    for a, b in zip(path, path[1:]):
        length = math.dist(a, b)
        spans.append((a, b, total, length))
        total += length

    def stitched(x, y):
        if signed_distance(clip, x, y) > -1.6:
            return None
        for a, b, start, length in spans:
            if segment_distance(x, y, a, b) < 0.55:
                t = ((x - a[0]) * (b[0] - a[0]) + (y - a[1]) * (b[1] - a[1])) / (length * length)
                along = start + max(0.0, min(1.0, t)) * length
                if (along % 4.0) < 2.0:
                    return solid(STITCH, 0.95)
        return None

    canvas.layer(stitched)


# The icons -----------------------------------------------------------------------------------------

def tag_icon():
    canvas = Canvas(32, 32)
    paint_island(canvas)
    return canvas


def tag_icon_active():
    """The tag icon on an amber glow, the host's colour for the active object."""
    canvas = Canvas(32, 32)
    plate = lambda x, y: rounded_rect_distance(x, y, 0.5, 0.5, 31.5, 31.5, 6.0)
    canvas.soft(plate, ACTIVE_GLOW, 0.20, 1.2)
    canvas.layer(lambda x, y: solid(ACTIVE_GLOW) if -1.6 < plate(x, y) < 0.0 else None)
    paint_island(canvas)
    return canvas


def tag_icon_off():
    """The tag icon desaturated and dimmed."""
    canvas = tag_icon()

    def grey(r, g, b, a):
        luma = 0.299 * r + 0.587 * g + 0.114 * b
        flat = 0.36 + 0.42 * luma  # a narrower range than on, so the off state reads as inactive
        return (flat, flat, flat, a * 0.9)

    canvas.map(grey)
    return canvas


def tool_icon():
    """The island with its seam and the pen that draws it, resting on the seam."""
    canvas = Canvas(32, 32)
    centre = (13.0, 13.0)
    paint_island(canvas, scale=0.82, centre=centre)
    tip = (12.3, 17.5)
    angle = math.radians(40)
    c, s = math.cos(angle), math.sin(angle)

    def place(points):
        return [(tip[0] + x * c - y * s, tip[1] + x * s + y * c) for x, y in points]

    half = 2.7
    body = place(rounded_polygon([(5.0, -half), (16.5, -half), (16.5, half), (5.0, half)], 1.0))
    band = place([(12.0, -half), (13.6, -half), (13.6, half), (12.0, half)])
    cone = place([(0.0, 0.0), (5.0, -half), (5.0, half)])
    nib = place([(0.0, 0.0), (1.9, -half * 1.9 / 5.0), (1.9, half * 1.9 / 5.0)])
    whole = place([(0.0, 0.0), (5.0, -half), (16.5, -half), (16.5, half), (5.0, half)])
    canvas.soft(lambda x, y: signed_distance([(px + 0.6, py + 1.3) for px, py in whole], x, y), SHADOW, 0.45, 2.5)
    canvas.layer(lambda x, y: solid(OUTLINE) if signed_distance(whole, x, y) < 0.9 else None)
    canvas.layer(lambda x, y: solid((246, 248, 252)) if signed_distance(body, x, y) < -0.1 else None)
    canvas.layer(lambda x, y: solid((150, 158, 172)) if inside(band, x, y) and signed_distance(body, x, y) < -0.1
                 else None)
    canvas.layer(lambda x, y: solid((250, 216, 166)) if signed_distance(cone, x, y) < -0.25 else None)
    canvas.layer(lambda x, y: solid(SEAM_DARK) if inside(nib, x, y) else None)
    return canvas


def uv_view_icon():
    """A small window with the 0..1 grid and a coloured island laid out on it."""
    canvas = Canvas(32, 32)
    frame = lambda x, y: rounded_rect_distance(x, y, 1.5, 2.5, 30.5, 29.5, 3.5)
    canvas.soft(lambda x, y: frame(x - 0.5, y - 1.2), SHADOW, 0.45, 2.5)
    canvas.layer(lambda x, y: solid(FRAME) if frame(x, y) < 0 else None)
    canvas.layer(lambda x, y: solid(FRAME_LIGHT) if frame(x, y) < 0 and y < 7.0 else None)
    for i, colour in enumerate([(255, 96, 86), (255, 190, 46), (46, 214, 112)]):
        cx = 6.0 + 3.6 * i
        canvas.layer(lambda x, y, cx=cx, colour=colour: solid(colour) if math.hypot(x - cx, y - 4.8) < 1.25 else None)
    x0, y0, x1, y1 = 4.0, 8.5, 28.0, 27.0
    canvas.layer(lambda x, y: solid((30, 34, 42)) if x0 <= x < x1 and y0 <= y < y1 else None)

    def grid(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return None
        gx = (x - x0) / (x1 - x0) * 4
        gy = (y - y0) / (y1 - y0) * 4
        near = min(abs(gx - round(gx)) * (x1 - x0) / 4, abs(gy - round(gy)) * (y1 - y0) / 4)
        return solid(GRID, 0.55) if near < 0.35 else None

    canvas.layer(grid)
    # Two islands laid out on the grid, in the island colours, split by the seam.
    left = [(6.5, 11.0), (14.5, 11.0), (13.0, 24.5), (6.5, 24.5)]
    right = [(17.0, 12.5), (25.5, 11.0), (25.5, 20.0), (19.0, 24.5)]
    for points in (left, right):
        shape = rounded_polygon(points, 1.5)
        canvas.layer(lambda x, y, shape=shape: solid(OUTLINE) if signed_distance(shape, x, y) < 0 else None)
        canvas.layer(lambda x, y, shape=shape: solid(checker(x, y, 3.4, (16.0, 17.5), 0.0))
                     if signed_distance(shape, x, y) < -0.9 else None)
    seam = [(14.5, 11.0), (13.0, 24.5)]
    canvas.layer(lambda x, y: solid(SEAM) if polyline_distance(seam, x, y) < 1.2 else None)
    return canvas


# Files ---------------------------------------------------------------------------------------------

def write_png(path, canvas):
    data = canvas.rgba_bytes()
    stride = canvas.width * 4
    raw = b"".join(b"\x00" + data[y * stride:(y + 1) * stride] for y in range(canvas.height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", canvas.width, canvas.height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    write_file(path, png)


def write_tiff(path, canvas):
    """Baseline little-endian TIFF: one uncompressed strip of RGBA, alpha unassociated."""
    data = canvas.rgba_bytes()
    entries = []  # (tag, type, count, value or offset placeholder)
    SHORT, LONG, RATIONAL = 3, 4, 5
    header_size = 8
    tag_count = 13
    ifd_size = 2 + tag_count * 12 + 4
    extra_offset = header_size + ifd_size
    bits_offset = extra_offset
    resolution_offset = bits_offset + 8
    pixels_offset = resolution_offset + 16
    entries = [
        (256, SHORT, 1, canvas.width),
        (257, SHORT, 1, canvas.height),
        (258, SHORT, 4, bits_offset),
        (259, SHORT, 1, 1),  # no compression
        (262, SHORT, 1, 2),  # RGB
        (273, LONG, 1, pixels_offset),
        (277, SHORT, 1, 4),
        (278, SHORT, 1, canvas.height),
        (279, LONG, 1, len(data)),
        (282, RATIONAL, 1, resolution_offset),
        (283, RATIONAL, 1, resolution_offset + 8),
        (296, SHORT, 1, 2),  # inches
        (338, SHORT, 1, 2),  # extra sample: unassociated alpha
    ]
    assert len(entries) == tag_count
    out = b"II" + struct.pack("<HI", 42, header_size)
    out += struct.pack("<H", tag_count)
    for tag, kind, count, value in entries:
        if kind == SHORT and count == 1:
            out += struct.pack("<HHIHH", tag, kind, count, value, 0)
        else:
            out += struct.pack("<HHII", tag, kind, count, value)
    out += struct.pack("<I", 0)  # no further directory
    out += struct.pack("<HHHH", 8, 8, 8, 8)
    out += struct.pack("<IIII", 72, 1, 72, 1)
    assert len(out) == pixels_offset
    out += data
    write_file(path, out)


def write_file(path, data):
    temporary = path + ".tmp"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "images")
    os.makedirs(folder, exist_ok=True)

    strip = Canvas(96, 32)
    strip.blit(tag_icon(), 0, 0)
    strip.blit(tag_icon_active(), 32, 0)
    strip.blit(tag_icon_off(), 64, 0)

    write_tiff(os.path.join(folder, "plenvora.tif"), tool_icon())
    write_png(os.path.join(folder, "PlenvoraUVview.png"), uv_view_icon())
    write_tiff(os.path.join(folder, "Plenvora.tif"), tag_icon())
    write_png(os.path.join(folder, "Tplenvoraunwrap.png"), strip)


if __name__ == "__main__":
    main()
