#!/usr/bin/env python3
"""Draws razuviz's icon and writes it as Windows .ico files.

    python3 tools/gen_icon.py <out dir>
        writes razuviz.ico (a blue round badge with a white upward arrow) and
        razuviz_attention.ico (the same with an amber warning triangle in the
        lower-right corner) into <out dir>.
    python3 tools/gen_icon.py --check <icon dir>
        draws both again into a temporary folder, compares them byte for byte
        with those in <icon dir> and reads each file there back: the image
        count, the sizes, 32 bits per pixel. Exit status 1 says what differs.

Each size is drawn on its own pixel grid, not scaled from another: straight
edges fall on pixel boundaries and the outline stays at least a pixel wide,
so the 16 px icon is as sharp as the 256 px one. Edge pixels are averaged
over 4x4 samples. Images are 32-bit BGRA with alpha; 256 px is stored as PNG.
Standard library only; the output is the same bytes on every run (the PNG's
deflate is zlib's at level 9).
"""

import math
import pathlib
import struct
import sys
import tempfile
import zlib

SIZES = (16, 20, 24, 32, 40, 48, 64, 256)
PNG_SIZES = (256,)  # Larger images are stored as PNG, as Windows Vista and later read them.
NAMES = ("razuviz.ico", "razuviz_attention.ico")

OUTLINE = (14, 22, 40)  # Dark navy: keeps the badge apart from a light taskbar.
BLUE_TOP = (64, 140, 250)
BLUE_BOTTOM = (22, 82, 204)
WHITE = (255, 255, 255)
AMBER_TOP = (255, 204, 40)
AMBER_BOTTOM = (250, 160, 0)
INK = (20, 20, 20)

SAMPLES = (0.125, 0.375, 0.625, 0.875)
# Farther than half a pixel's diagonal from an edge, a pixel is wholly in or out.
EDGE_BAND = 0.75


def fail(message):
    sys.exit(f"gen_icon: {message}")


# Shapes: each gives a signed distance in pixels (negative inside) that never
# overstates the true distance, and a bounding box.


class Disc:
    def __init__(self, cx, cy, r):
        self.cx, self.cy, self.r = cx, cy, r
        self.bounds = (cx - r, cy - r, cx + r, cy + r)

    def distance(self, x, y):
        return math.sqrt((x - self.cx) ** 2 + (y - self.cy) ** 2) - self.r


class Polygon:
    """A convex polygon, points clockwise on screen (y down), grown by `corner`
    pixels with round corners. Two points make a capsule, one a disc."""

    def __init__(self, points, corner=0.0):
        points = [p for i, p in enumerate(points) if p != points[i - 1]] or points[:1]
        self.points, self.corner = points, corner
        self.edges = []
        for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
            length = math.sqrt((bx - ax) ** 2 + (by - ay) ** 2) or 1.0
            self.edges.append((ax, ay, bx, by, (by - ay) / length, (ax - bx) / length))
        xs, ys = [p[0] for p in points], [p[1] for p in points]
        self.bounds = (min(xs) - corner, min(ys) - corner, max(xs) + corner, max(ys) + corner)

    def distance(self, x, y):
        if len(self.points) >= 3:
            inside = max((x - ax) * nx + (y - ay) * ny for ax, ay, _, _, nx, ny in self.edges)
            if inside <= 0:
                return inside - self.corner
        return min(segment_distance(x, y, *edge[:4]) for edge in self.edges) - self.corner


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    span = dx * dx + dy * dy
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / span)) if span else 0.0
    return math.sqrt((x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2)


class Union:
    def __init__(self, *shapes):
        self.shapes = shapes
        boxes = [s.bounds for s in shapes]
        self.bounds = (min(b[0] for b in boxes), min(b[1] for b in boxes),
                       max(b[2] for b in boxes), max(b[3] for b in boxes))

    def distance(self, x, y):
        return min(s.distance(x, y) for s in self.shapes)


def rectangle(left, top, right, bottom, corner=0.0):
    """A rectangle whose corners are rounded inside its box."""
    return Polygon([(left + corner, top + corner), (right - corner, top + corner),
                    (right - corner, bottom - corner), (left + corner, bottom - corner)], corner)


def vertical_gradient(top_colour, bottom_colour, top, bottom):
    def paint(y):
        t = max(0.0, min(1.0, (y - top) / (bottom - top)))
        return tuple(a + (b - a) * t for a, b in zip(top_colour, bottom_colour))
    return paint


def flat(colour):
    return lambda y: colour


# The drawing: lists of (shape, paint) layers, bottom first, for one size.


def margin(size):
    """Empty pixels around the badge: none at the small sizes, which need every one."""
    return size // 64


def outline_width(size):
    return max(1.0, size / 22)


def badge_layers(size):
    centre = size / 2
    radius = size / 2 - margin(size)
    inner = radius - outline_width(size)
    return [
        (Disc(centre, centre, radius), flat(OUTLINE)),
        (Disc(centre, centre, inner),
         vertical_gradient(BLUE_TOP, BLUE_BOTTOM, centre - inner, centre + inner)),
    ]


def arrow_layers(size):
    centre = size / 2
    inner = size / 2 - margin(size) - outline_width(size)
    # Whole pixels either side of the centre line and on whole rows: crisp edges.
    head_half = round(0.64 * inner)
    shaft_half = max(1, round(0.24 * inner))
    apex = centre - 0.66 * inner
    head_base = round(centre + 0.02 * inner)
    shaft_bottom = round(centre + 0.64 * inner)
    head = Polygon([(centre, apex), (centre + head_half, head_base),
                    (centre - head_half, head_base)])
    shaft = rectangle(centre - shaft_half, head_base, centre + shaft_half, shaft_bottom)
    return [(Union(head, shaft), flat(WHITE))]


def attention_layers(size):
    """An amber disc with a dark "!" in the lower-right corner, on whole pixels."""
    radius = round(0.32 * size)
    centre = size - margin(size) - radius
    inner = radius - outline_width(size)
    stroke = max(2, 2 * round(0.16 * inner))  # even, so it sits on the centre line
    bar = max(3, round(0.75 * inner))
    gap = max(1, round(0.2 * inner))
    top = round(centre - (bar + gap + stroke) / 2)
    corner = stroke / 2 if stroke >= 4 else 0.0  # square at 2 px: a round one blurs
    left, right = centre - stroke / 2, centre + stroke / 2
    ink = Union(rectangle(left, top, right, top + bar, corner),
                rectangle(left, top + bar + gap, right, top + bar + gap + stroke, corner))
    return [
        (Disc(centre, centre, radius), flat(OUTLINE)),
        (Disc(centre, centre, inner),
         vertical_gradient(AMBER_TOP, AMBER_BOTTOM, centre - inner, centre + inner)),
        (ink, flat(INK)),
    ]


def coverage(shape, x, y):
    """The part of pixel (x, y) inside `shape`, 0 to 1."""
    d = shape.distance(x + 0.5, y + 0.5)
    if d >= EDGE_BAND:
        return 0.0
    if d <= -EDGE_BAND:
        return 1.0
    hits = sum(1 for sy in SAMPLES for sx in SAMPLES if shape.distance(x + sx, y + sy) < 0)
    return hits / (len(SAMPLES) ** 2)


def render(size, layers):
    """Rows top first of (b, g, r, a) bytes, straight (not premultiplied) alpha."""
    pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(size * size)]  # premultiplied r, g, b, a
    for shape, paint in layers:
        x0, y0, x1, y1 = (int(math.floor(v)) for v in shape.bounds)
        for y in range(max(0, y0 - 1), min(size, y1 + 2)):
            colour = paint(y + 0.5)
            for x in range(max(0, x0 - 1), min(size, x1 + 2)):
                a = coverage(shape, x, y)
                if a == 0.0:
                    continue
                p = pixels[y * size + x]
                for i in range(3):
                    p[i] = colour[i] / 255 * a + p[i] * (1 - a)
                p[3] = a + p[3] * (1 - a)
    rows = []
    for y in range(size):
        row = bytearray()
        for p in pixels[y * size:(y + 1) * size]:
            alpha = p[3]
            rgb = [channel / alpha if alpha > 0 else 0.0 for channel in p[:3]]
            row += bytes(to_byte(v) for v in (rgb[2], rgb[1], rgb[0], alpha))
        rows.append(bytes(row))
    return rows


def to_byte(v):
    return max(0, min(255, int(v * 255 + 0.5)))


def draw(size, attention):
    layers = badge_layers(size) + arrow_layers(size)
    if attention:
        layers += attention_layers(size)
    return render(size, layers)


# The .ico container.


def bmp_image(size, rows):
    """A BITMAPINFOHEADER, the BGRA rows bottom first, then the AND mask
    (1 = transparent) that programs without alpha use."""
    mask_stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(size):
            if row[4 * x + 3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    colour = b"".join(reversed(rows))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         len(colour) + len(mask), 0, 0, 0, 0)
    return header + colour + bytes(mask)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(
        ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png_image(size, rows):
    raw = bytearray()
    for row in rows:
        raw.append(0)  # no filter
        for x in range(size):
            b, g, r, a = row[4 * x:4 * x + 4]
            raw += bytes((r, g, b, a))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) +
            png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + png_chunk(b"IEND", b""))


def ico_file(attention):
    images = []
    for size in SIZES:
        rows = draw(size, attention)
        images.append(png_image(size, rows) if size in PNG_SIZES else bmp_image(size, rows))
    out = struct.pack("<HHH", 0, 1, len(SIZES))
    offset = 6 + 16 * len(SIZES)
    for size, image in zip(SIZES, images):
        side = size if size < 256 else 0  # 0 stands for 256
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def write_icons(out_dir):
    out_dir.mkdir(parents=True, exist_ok=True)
    for name, attention in zip(NAMES, (False, True)):
        (out_dir / name).write_bytes(ico_file(attention))


# Reading an .ico back.


def read_ico(data):
    """The (size, bits per pixel) of each image, or a ValueError saying what is wrong."""
    if len(data) < 6:
        raise ValueError("shorter than the 6-byte header")
    reserved, kind, count = struct.unpack_from("<HHH", data)
    if reserved != 0 or kind != 1:
        raise ValueError(f"not an icon (reserved {reserved}, type {kind})")
    images = []
    for i in range(count):
        if 6 + 16 * (i + 1) > len(data):
            raise ValueError(f"entry {i} past the end")
        w, h, _, _, _, bpp, length, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        if offset + length > len(data):
            raise ValueError(f"image {i} past the end")
        size = w or 256
        if (h or 256) != size:
            raise ValueError(f"image {i} is not square: {size}x{h or 256}")
        image = data[offset:offset + length]
        decoded = read_png(image) if image.startswith(b"\x89PNG") else read_bmp(image)
        if decoded != (size, bpp):
            raise ValueError(f"image {i}: entry says {size} px {bpp} bpp, image {decoded}")
        images.append(decoded)
    return images


def read_bmp(image):
    _, w, h, _, bpp, compression, image_size = struct.unpack_from("<IiiHHII", image)
    mask_stride = (w + 31) // 32 * 4
    if compression != 0 or h != 2 * w or image_size != w * w * bpp // 8 + mask_stride * w:
        raise ValueError(f"bitmap {w}x{h}, compression {compression}, {image_size} bytes")
    if len(image) != 40 + image_size:
        raise ValueError(f"bitmap of {len(image)} bytes, header says {40 + image_size}")
    return w, bpp


def read_png(image):
    w, h, depth, colour_type = struct.unpack_from(">IIBB", image, 16)
    if image[12:16] != b"IHDR" or w != h or depth != 8 or colour_type != 6:
        raise ValueError(f"PNG {w}x{h}, depth {depth}, colour type {colour_type}")
    length = struct.unpack_from(">I", image, 33)[0]
    if image[37:41] != b"IDAT" or len(zlib.decompress(image[41:41 + length])) != h * (1 + 4 * w):
        raise ValueError("PNG pixel data of the wrong length")
    return w, 32  # 8-bit RGBA


def check(icon_dir):
    """Problems with the icons in icon_dir, as messages."""
    problems = []
    with tempfile.TemporaryDirectory() as fresh:
        write_icons(pathlib.Path(fresh))
        for name in NAMES:
            committed = icon_dir / name
            if not committed.exists():
                problems.append(f"{committed} is missing")
                continue
            data = committed.read_bytes()
            if data != (pathlib.Path(fresh) / name).read_bytes():
                problems.append(f"{committed} differs from what tools/gen_icon.py draws")
            try:
                images = read_ico(data)
            except ValueError as e:
                problems.append(f"{committed}: {e}")
                continue
            if images != [(size, 32) for size in SIZES]:
                problems.append(f"{committed} holds {images}, want each of {SIZES} at 32 bpp")
    return problems


def main(argv):
    if len(argv) == 2 and argv[1] != "--check":
        write_icons(pathlib.Path(argv[1]))
        return 0
    if len(argv) == 3 and argv[1] == "--check":
        problems = check(pathlib.Path(argv[2]))
        for problem in problems:
            print(f"gen_icon: {problem}", file=sys.stderr)
        if problems:
            print(f"gen_icon: run: python3 tools/gen_icon.py {argv[2]}", file=sys.stderr)
            return 1
        return 0
    fail("usage: gen_icon.py <out dir> | gen_icon.py --check <icon dir>")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
