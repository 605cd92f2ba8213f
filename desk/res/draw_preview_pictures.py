# Draws the preview pane's pictures into the folder given, which is install/: the animated "tag.gif" shown
# while music plays (three frames of a swinging tag, 200 ms each), "defaultpreview.png", shown while no
# file has the focus, and "cvdesk_slideshow_attractor.png", the picture an unattended slideshow puts in now
# and then to draw the eye: python3 draw_preview_pictures.py install
import math, os, struct, sys, zlib
out = sys.argv[1]

def canvas(w, h, c):
    return [[c] * w for _ in range(h)]

def fill_polygon(p, points, c):
    h, w = len(p), len(p[0])
    for y in range(h):
        xs = []
        for i in range(len(points)):
            (x0, y0), (x1, y1) = points[i], points[(i + 1) % len(points)]
            if (y0 <= y < y1) or (y1 <= y < y0):
                xs.append(x0 + (y - y0) * (x1 - x0) / (y1 - y0))
        xs.sort()
        for a, b in zip(xs[::2], xs[1::2]):
            for x in range(max(0, int(a + 0.5)), min(w, int(b + 0.5))):
                p[y][x] = c

def disc(p, cx, cy, r, c):
    for y in range(len(p)):
        for x in range(len(p[0])):
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                p[y][x] = c

# --- tag.gif: 48 x 48, palette index 0 is the background -----------------------------------------------------
PALETTE = [(240, 240, 240), (200, 150, 40), (250, 215, 110), (90, 60, 20)]

def tag_frame(angle):
    p = canvas(48, 48, 0)
    turn = math.radians(angle)
    def at(x, y):
        # Turned about the hole at (24, 10).
        dx, dy = x - 24, y - 10
        return (24 + dx * math.cos(turn) - dy * math.sin(turn), 10 + dx * math.sin(turn) + dy * math.cos(turn))
    outline = [at(14, 16), at(24, 6), at(34, 16), at(34, 44), at(14, 44)]
    inner = [at(16, 17), at(24, 9), at(32, 17), at(32, 42), at(16, 42)]
    fill_polygon(p, outline, 1)
    fill_polygon(p, inner, 2)
    hole = at(24, 14)
    disc(p, hole[0], hole[1], 2.5, 3)
    return p

def lzw_literal(pixels, min_size=7):
    # Every pixel as a literal code, with a clear code before the table would widen the codes.
    clear, end = 1 << min_size, (1 << min_size) + 1
    width = min_size + 1
    codes = []
    for i, v in enumerate(pixels):
        if i % 120 == 0:
            codes.append(clear)
        codes.append(v)
    codes.append(end)
    bits, nbits, data = 0, 0, bytearray()
    for code in codes:
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        data.append(bits & 0xFF)
    blocks = bytearray([min_size])
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        blocks += bytes([len(chunk)]) + chunk
    return bytes(blocks + b'\0')

def gif(frames, w, h, delay_cs):
    palette = PALETTE + [(0, 0, 0)] * (128 - len(PALETTE))
    head = b'GIF89a' + struct.pack('<HHBBB', w, h, 0xF6, 0, 0) + b''.join(bytes(c) for c in palette)
    head += b'!\xff\x0bNETSCAPE2.0\x03\x01' + struct.pack('<H', 0) + b'\0'
    body = b''
    for f in frames:
        body += b'!\xf9\x04' + struct.pack('<BHBB', 0, delay_cs, 0, 0)
        body += b',' + struct.pack('<HHHHB', 0, 0, w, h, 0)
        body += lzw_literal([v for row in f for v in row])
    return head + body + b';'

# --- defaultpreview.png: 320 x 240, a framed landscape -------------------------------------------------------
def png(p):
    h, w = len(p), len(p[0])
    raw = b''.join(b'\0' + bytes(v for px in row for v in px) for row in p)
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))

def default_preview():
    w, h = 320, 240
    p = canvas(w, h, (236, 236, 236))
    for y in range(60, 180):
        for x in range(100, 220):
            p[y][x] = (180, 205, 230) if y < 140 else (140, 175, 120)
    fill_polygon(p, [(110, 160), (145, 100), (180, 160)], (110, 130, 150))
    fill_polygon(p, [(150, 160), (185, 115), (215, 160)], (90, 110, 130))
    disc(p, 190, 85, 10, (250, 215, 110))
    for x in range(98, 222):
        for y in (58, 59, 180, 181):
            p[y][x] = (120, 120, 120)
    for y in range(58, 182):
        for x in (98, 99, 220, 221):
            p[y][x] = (120, 120, 120)
    return p

# --- cvdesk_slideshow_attractor.png: 640 x 480, a large tag on a dark ground with a ring of frames ---------
def attractor():
    w, h = 640, 480
    p = canvas(w, h, (24, 28, 40))
    for i in range(12):
        turn = 2 * math.pi * i / 12
        cx, cy = 320 + 190 * math.cos(turn), 240 + 170 * math.sin(turn)
        shade = (70 + 12 * (i % 4), 90 + 10 * (i % 3), 130)
        fill_polygon(p, [(cx - 26, cy - 20), (cx + 26, cy - 20), (cx + 26, cy + 20), (cx - 26, cy + 20)], shade)
    fill_polygon(p, [(250, 200), (320, 130), (390, 200), (390, 360), (250, 360)], (200, 150, 40))
    fill_polygon(p, [(262, 206), (320, 148), (378, 206), (378, 348), (262, 348)], (250, 215, 110))
    disc(p, 320, 180, 14, (90, 60, 20))
    return p

with open(os.path.join(out, 'tag.gif'), 'wb') as f:
    f.write(gif([tag_frame(a) for a in (-12, 0, 12)], 48, 48, 20))
with open(os.path.join(out, 'defaultpreview.png'), 'wb') as f:
    f.write(png(default_preview()))
with open(os.path.join(out, 'cvdesk_slideshow_attractor.png'), 'wb') as f:
    f.write(png(attractor()))
