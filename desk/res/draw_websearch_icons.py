# Draws the pictures of the web gallery's keyword tree (tree lines, handles, folders, check boxes) as PNG
# files below the folder given, which is install/WebSearch/images:
# python3 draw_websearch_icons.py install/WebSearch/images
import os, struct, sys, zlib
out = sys.argv[1]
def png(pixels):
    h, w = len(pixels), len(pixels[0])
    raw = b''.join(b'\0' + b''.join(bytes(px) for px in row) for row in pixels)
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))
def blank(w, h):
    return [[(0, 0, 0, 0)] * w for _ in range(h)]
def rect(p, x0, y0, x1, y1, c):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            p[y][x] = c + (255,)
line = (150, 150, 160)
# Tree lines on 15 x 18: the vertical line at x 7, the branch to the right at y 9.
def tree(up, down, right):
    p = blank(15, 18)
    if up:
        rect(p, 7, 0, 7, 9, line)
    if down:
        rect(p, 7, 9, 7, 17, line)
    if right:
        rect(p, 7, 9, 14, 9, line)
    return p
def handle(up, down, open_):
    p = tree(up, down, True)
    rect(p, 3, 5, 11, 13, (110, 110, 120))
    rect(p, 4, 6, 10, 12, (250, 250, 250))
    rect(p, 5, 9, 9, 9, (40, 40, 60))
    if not open_:
        rect(p, 7, 7, 7, 11, (40, 40, 60))
    return p
def folder(open_):
    p = blank(15, 13)
    rect(p, 1, 1, 6, 2, (200, 150, 40))
    rect(p, 1, 3, 13, 11, (200, 150, 40))
    rect(p, 2, 4, 12, 10, (245, 205, 90))
    if open_:
        rect(p, 3, 6, 14, 11, (250, 215, 110))
    return p
def checkbox(checked, focus):
    p = blank(15, 13)
    rect(p, 1, 0, 13, 12, (60, 90, 160) if focus else (110, 110, 120))
    rect(p, 2, 1, 12, 11, (255, 255, 255))
    if checked:
        for i in range(5):
            rect(p, 3 + i, 5 + i // 2, 4 + i, 6 + i // 2, (30, 130, 50))
        for i in range(5):
            rect(p, 7 + i, 7 - i, 8 + i, 8 - i, (30, 130, 50))
    return p
pictures = {
    'decendants/tree_leaf_blank.png': tree(False, False, False),
    'decendants/tree_leaf_bypass.png': tree(True, True, False),
    'decendants/tree_leaf_continue.png': tree(True, True, True),
    'decendants/tree_leaf_last.png': tree(True, False, True),
    'ancestors/tree_open_first.png': handle(False, True, True),
    'ancestors/tree_open_only.png': handle(False, False, True),
    'ancestors/tree_open_continue.png': handle(True, True, True),
    'ancestors/tree_open_last.png': handle(True, False, True),
    'ancestors/tree_closed_first.png': handle(False, True, False),
    'ancestors/tree_closed_only.png': handle(False, False, False),
    'ancestors/tree_closed_continue.png': handle(True, True, False),
    'ancestors/tree_closed_last.png': handle(True, False, False),
    'folders/folder_closed.png': folder(False),
    'folders/folder_open.png': folder(True),
    'checkbox/nocheck_default_blur.png': checkbox(False, False),
    'checkbox/nocheck_default_focus.png': checkbox(False, True),
    'checkbox/check_default_blur.png': checkbox(True, False),
    'checkbox/check_default_focus.png': checkbox(True, True),
}
for name, pixels in pictures.items():
    path = os.path.join(out, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(png(pixels))
