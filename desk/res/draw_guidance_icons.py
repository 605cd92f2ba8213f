# Draws the three 32x32 icons of the Guidance pane's introduction page as PNG files into the folder given,
# which is install/Guidance: python3 draw_guidance_icons.py install/Guidance
import os, struct, sys, zlib
out = sys.argv[1]
N = 32
def blank():
    return [[(0, 0, 0, 0)] * N for _ in range(N)]
def rect(p, x0, y0, x1, y1, c):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            p[y][x] = c + (255,)
def disc(p, cx, cy, r, c):
    for y in range(N):
        for x in range(N):
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                p[y][x] = c + (255,)
def png(pixels):
    raw = b''.join(b'\0' + b''.join(bytes(px) for px in row) for row in pixels)
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack('>IIBBBBB', N, N, 8, 6, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
# A tag label with its hole: what a tag means.
def tag_description():
    p = blank()
    blue, dark = (60, 120, 210), (30, 60, 120)
    rect(p, 9, 6, 28, 25, dark)
    rect(p, 10, 7, 27, 24, blue)
    for i in range(10):
        rect(p, 9 - i, 6 + i, 9 - i, 25 - i, dark)
        if i < 9:
            rect(p, 10 - i, 7 + i, 10 - i, 24 - i, blue)
    disc(p, 8, 15, 2, (255, 255, 255))
    rect(p, 14, 11, 25, 12, (255, 255, 255))
    rect(p, 14, 15, 25, 16, (255, 255, 255))
    rect(p, 14, 19, 22, 20, (255, 255, 255))
    return p
# A parent with two new children: how to create tags below a tag.
def creation_guidance():
    p = blank()
    green, dark = (50, 160, 80), (20, 90, 40)
    rect(p, 3, 3, 14, 12, dark)
    rect(p, 4, 4, 13, 11, green)
    rect(p, 8, 13, 9, 25, dark)
    rect(p, 10, 17, 17, 18, dark)
    rect(p, 10, 24, 17, 25, dark)
    for y0 in (13, 20):
        rect(p, 18, y0, 28, y0 + 9, dark)
        rect(p, 19, y0 + 1, 27, y0 + 8, (250, 250, 250))
        rect(p, 22, y0 + 4, 24, y0 + 5, green)
        rect(p, 23, y0 + 3, 23, y0 + 6, green)
    return p
# An eye: what to look for when tagging.
def tap_prompt():
    p = blank()
    orange, dark = (235, 150, 40), (140, 80, 10)
    for y in range(N):
        for x in range(N):
            if ((x - 16) / 14.0) ** 2 + ((y - 16) / 8.0) ** 2 <= 1.0:
                p[y][x] = dark + (255,)
            if ((x - 16) / 12.5) ** 2 + ((y - 16) / 6.5) ** 2 <= 1.0:
                p[y][x] = (255, 255, 255, 255)
    disc(p, 16, 16, 5, orange)
    disc(p, 16, 16, 2, (20, 20, 20))
    return p
os.makedirs(out, exist_ok=True)
for name, pixels in (('tagdesc_icon.png', tag_description()), ('creationguidance_icon.png', creation_guidance()),
                     ('whackprompt_icon.png', tap_prompt())):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(png(pixels))
