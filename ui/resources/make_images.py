#!/usr/bin/env python3
"""Draws the toolkit's nine PNG images (resources 1000-1008) from their table.

Run by hand after changing the table; the images are committed and the build
embeds them as they are. Needs nothing beyond Python 3 itself.
    python3 ui/resources/make_images.py [output folder]
"""
import math
import os
import struct
import sys
import zlib

SAMPLES = 4  # per axis, for smooth edges


def rgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


WHITE = rgb("FFFFFF")


# Shapes: functions of a point (x, y) in a frame's pixel coordinates.
def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r_out, r_in):
    return lambda x, y: r_in * r_in <= (x - cx) ** 2 + (y - cy) ** 2 <= r_out * r_out


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def bar(x0, y0, x1, y1, half_width):
    """A straight stroke from (x0, y0) to (x1, y1)."""
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= half_width * half_width
    return inside


def cross(cx, cy, arm, half_width):
    a = bar(cx - arm, cy - arm, cx + arm, cy + arm, half_width)
    b = bar(cx - arm, cy + arm, cx + arm, cy - arm, half_width)
    return lambda x, y: a(x, y) or b(x, y)


def polygon(points):
    def inside(x, y):
        hit = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return inside


def star(cx, cy, r_out, r_in):
    points = []
    for k in range(10):
        r = r_out if k % 2 == 0 else r_in
        angle = -math.pi / 2 + k * math.pi / 5
        points.append((cx + r * math.cos(angle), cy + r * math.sin(angle)))
    return polygon(points)


def rounded_rect(x0, y0, x1, y1, radius):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius
    return inside


def letter_e(cx, cy, r):
    """A lowercase "e": a ring open at the lower right, with its bar."""
    body = ring(cx, cy, r, r * 0.58)
    gap = polygon([(cx, cy + r * 0.05), (cx + r * 1.2, cy + r * 0.05), (cx + r * 1.2, cy + r * 0.55)])
    crossbar = rect(cx - r * 0.8, cy - r * 0.12, cx + r * 0.95, cy + r * 0.12)
    return lambda x, y: (body(x, y) and not gap(x, y)) or crossbar(x, y)


def beetle(s):
    """The developer tools' beetle, in a frame of s x s pixels."""
    k = s / 16.0
    parts = [circle(8 * k, 9.5 * k, 4.6 * k), circle(8 * k, 4.2 * k, 2.4 * k)]
    for y_leg, dx in ((7.5, 3.2), (10, 3.6), (12.5, 3.2)):
        parts.append(bar(8 * k - dx * k, y_leg * k, 1.2 * k, (y_leg - 1) * k, 0.6 * k))
        parts.append(bar(8 * k + dx * k, y_leg * k, 14.8 * k, (y_leg - 1) * k, 0.6 * k))
    parts.append(bar(7 * k, 2.5 * k, 5 * k, 0.6 * k, 0.5 * k))
    parts.append(bar(9 * k, 2.5 * k, 11 * k, 0.6 * k, 0.5 * k))
    return lambda x, y: any(p(x, y) for p in parts)


def seam(s):
    """The line between the beetle's wing cases (drawn in the background)."""
    k = s / 16.0
    return bar(8 * k, 6.5 * k, 8 * k, 13.8 * k, 0.45 * k)


# Each frame: layers painted in order, (colour, shape, opacity 0-255).
def close_button(s, fill):
    c = s / 2.0
    return [(fill, circle(c, c, s / 2.0 - 0.3), 255),
            (WHITE, cross(c, c, s * 0.19, s * 0.055), 255)]


def logo(s):
    c = s / 2.0
    return [(rgb("CD5A10"), circle(c, c, s / 2.0 - 0.3), 255),
            (WHITE, letter_e(c, c, s * 0.3), 255)]


def star_frame(s, colour):
    c = s / 2.0
    return [(colour, star(c, c + s * 0.03, s * 0.46, s * 0.19), 255)]


def thin_cross(s, square, line):
    c = s / 2.0
    layers = [] if square is None else [(square, rect(0, 0, s, s), 255)]
    return layers + [(line, cross(c, c, s * 0.18, s * 0.035), 255)]


def button_face(w, h, colour):
    return [(colour, rounded_rect(0.5, 0.5, w - 0.5, h - 0.5, h * 0.18), 255)]


def beetle_frame(s, colour):
    return [(colour, beetle(s), 255), ((0x55, 0x4B, 0x10), seam(s), 160)]


# Identifier, frame width, frame height, frames.
IMAGES = [
    (1000, 16, 17, [close_button(16, rgb(c)) for c in ("D81E06", "F86907", "F8AB26")]),
    (1001, 32, 32, [close_button(32, rgb(c)) for c in ("D81E06", "F86907", "F8AB26")]),
    (1002, 17, 17, [logo(17)]),
    (1003, 32, 32, [logo(32)]),
    (1004, 32, 32, [star_frame(32, rgb(c)) for c in ("A8A8A8", "0067B8", "0067B8")]),
    (1005, 32, 32, [star_frame(32, rgb("0067B8")) for _ in range(3)]),
    (1006, 28, 28, [thin_cross(28, None, rgb("E9E9E9")),
                    thin_cross(28, rgb("FC4A2D"), WHITE),
                    thin_cross(28, rgb("DF4026"), WHITE)]),
    (1007, 114, 36, [button_face(114, 36, rgb(c)) for c in ("169EB2", "0F91A4", "0B8496", "D0D5DA")]),
    (1008, 16, 16, [beetle_frame(16, rgb(c)) for c in ("F4EA2A", "EBE583", "E2DB74")]),
]


def over(dst, colour, alpha):
    """Porter-Duff "over" of a straight-alpha colour onto a straight-alpha pixel."""
    r, g, b, a = dst
    sa = alpha / 255.0
    da = a / 255.0
    out_a = sa + da * (1 - sa)
    if out_a == 0:
        return (0, 0, 0, 0)
    mix = [(colour[i] * sa + (r, g, b)[i] * da * (1 - sa)) / out_a for i in range(3)]
    return tuple(int(round(v)) for v in mix) + (int(round(out_a * 255)),)


def draw_frame(width, height, layers):
    pixels = [[(0, 0, 0, 0)] * width for _ in range(height)]
    step = 1.0 / SAMPLES
    for y in range(height):
        for x in range(width):
            px = (0, 0, 0, 0)
            for colour, shape, opacity in layers:
                hits = sum(1 for sy in range(SAMPLES) for sx in range(SAMPLES)
                           if shape(x + (sx + 0.5) * step, y + (sy + 0.5) * step))
                if hits:
                    px = over(px, colour, opacity * hits / (SAMPLES * SAMPLES))
            pixels[y][x] = px
    return pixels


def png_bytes(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for ident, fw, fh, frames in IMAGES:
        rows = [[] for _ in range(fh)]
        for layers in frames:
            frame = draw_frame(fw, fh, layers)
            for y in range(fh):
                rows[y].extend(frame[y])
        path = os.path.join(out, "%d.png" % ident)
        with open(path, "wb") as f:
            f.write(png_bytes(fw * len(frames), fh, rows))
        print("%s: %d x %d, %d frames" % (path, fw * len(frames), fh, len(frames)))


if __name__ == "__main__":
    main()
