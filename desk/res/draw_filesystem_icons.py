# Draws the 16x16 icons of the folder trees (folders by content, drives, the attractor) as .ico files into
# the folder given, which is install/filesystem: python3 draw_filesystem_icons.py install/filesystem
import struct, sys, os
out = sys.argv[1]
def ico(pixels):
    w = h = 16
    data = b''
    for y in range(h - 1, -1, -1):
        for x in range(w):
            r, g, b, a = pixels[y][x]
            data += bytes((b, g, r, a))
    mask = b'\0' * (4 * h)
    bmp = struct.pack('<IiiHHIIiiII', 40, w, h * 2, 1, 32, 0, len(data) + len(mask), 0, 0, 0, 0) + data + mask
    return struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', w, h, 0, 0, 1, 32, len(bmp), 22) + bmp
def blank():
    return [[(0, 0, 0, 0)] * 16 for _ in range(16)]
def rect(p, x0, y0, x1, y1, c):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            p[y][x] = c + (255,)
def folder(body, open_=False):
    p = blank()
    rect(p, 1, 3, 6, 4, (200, 150, 40))
    rect(p, 1, 5, 14, 13, (200, 150, 40))
    rect(p, 2, 6, 13, 12, body)
    if open_:
        rect(p, 3, 8, 15, 13, (250, 215, 110))
    return p
def badge(p, c):
    rect(p, 9, 9, 14, 14, (60, 60, 60))
    rect(p, 10, 10, 13, 13, c)
    return p
def drive(stripe):
    p = blank()
    rect(p, 1, 5, 14, 11, (90, 90, 100))
    rect(p, 2, 6, 13, 10, (180, 180, 190))
    rect(p, 3, 9, 8, 9, stripe)
    rect(p, 12, 9, 12, 9, (40, 200, 60))
    return p
yellow = (245, 205, 90)
icons = {
    'folder_open.ico': folder(yellow, True),
    'folder_closed.ico': folder(yellow),
    'folder_mixedcontent.ico': badge(folder(yellow), (170, 80, 200)),
    'folder_music.ico': badge(folder(yellow), (40, 120, 230)),
    'folder_photos.ico': badge(folder(yellow), (40, 180, 80)),
    'drive_cardreader.ico': drive((230, 120, 40)),
    'drive_cdrom.ico': drive((200, 200, 40)),
    'drive_digital_camera.ico': drive((40, 40, 40)),
    'drive_fixed.ico': drive((60, 60, 200)),
    'drive_floppy.ico': drive((120, 120, 120)),
    'drive_musicplayer.ico': drive((40, 120, 230)),
    'drive_removable.ico': drive((230, 60, 60)),
    'folder_deleted_16.ico': badge(folder((210, 210, 210)), (200, 40, 40)),
    'folder_digital_audio_player.ico': badge(folder(yellow), (20, 80, 160)),
    'folder_gallery.ico': badge(folder(yellow), (240, 160, 40)),
    'folder_new.ico': badge(folder(yellow), (250, 250, 250)),
    'folder_digital_camera.ico': badge(folder(yellow), (40, 40, 40)),
    'folder_memory_card_reader.ico': badge(folder(yellow), (230, 120, 40)),
    'folder_video.ico': badge(folder(yellow), (220, 50, 50)),
}
att = blank()
for y in range(16):
    for x in range(16):
        d = (x - 7.5) ** 2 + (y - 7.5) ** 2
        if d <= 49:
            att[y][x] = (235, 120, 30, 255) if d > 16 else (255, 220, 120, 255)
icons['attractor_16.ico'] = att
os.makedirs(out, exist_ok=True)
for name, p in icons.items():
    with open(os.path.join(out, name), 'wb') as f:
        f.write(ico(p))
