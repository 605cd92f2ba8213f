# Draws the 24x24 icons of the Library pane's episode tree (slots 0 to 10: library, calendar node,
# episode, year, month, day, leftovers, sub-episode, titled episode, empty node, busy) as .ico files into
# the folder given, which is install/episodes: python3 draw_episode_icons.py install/episodes
import struct, sys, os
out = sys.argv[1]
N = 24
def ico(pixels):
    data = b''
    for y in range(N - 1, -1, -1):
        for x in range(N):
            r, g, b, a = pixels[y][x]
            data += bytes((b, g, r, a))
    mask = b'\0' * (4 * N)
    bmp = struct.pack('<IiiHHIIiiII', 40, N, N * 2, 1, 32, 0, len(data) + len(mask), 0, 0, 0, 0) + data + mask
    return struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', N, N, 0, 0, 1, 32, len(bmp), 22) + bmp
def blank():
    return [[(0, 0, 0, 0)] * N for _ in range(N)]
def rect(p, x0, y0, x1, y1, c):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            p[y][x] = c + (255,)
# A calendar sheet with a coloured header and a number of marked days.
def calendar(head, days):
    p = blank()
    rect(p, 2, 3, 21, 21, (90, 90, 100))
    rect(p, 3, 4, 20, 20, (250, 250, 250))
    rect(p, 3, 4, 20, 8, head)
    rect(p, 6, 1, 7, 5, (60, 60, 60))
    rect(p, 16, 1, 17, 5, (60, 60, 60))
    for i in range(days):
        x = 5 + (i % 4) * 4
        y = 10 + (i // 4) * 4
        rect(p, x, y, x + 2, y + 2, head)
    return p
# A stack of photos, the top one in the colour given.
def photos(top, frames=3):
    p = blank()
    for i in range(frames - 1, -1, -1):
        x, y = 2 + i * 2, 4 + i * 2
        rect(p, x, y, x + 15, y + 12, (90, 90, 100))
        rect(p, x + 1, y + 1, x + 14, y + 11, (245, 245, 245) if i else top)
    rect(p, 5, 9, 9, 12, (250, 220, 80))
    return p
teal = (0, 145, 174)
icons = [
    ('episode_library.ico', photos((120, 170, 220), 3)),
    ('episode_calendar.ico', calendar(teal, 8)),
    ('episode_session.ico', photos((80, 180, 120), 2)),
    ('episode_year.ico', calendar((200, 60, 60), 12)),
    ('episode_month.ico', calendar((230, 140, 40), 8)),
    ('episode_day.ico', calendar((60, 120, 220), 1)),
    ('episode_leftover.ico', photos((200, 200, 200), 1)),
    ('episode_sub.ico', photos((150, 210, 170), 1)),
    ('episode_titled.ico', photos((240, 190, 60), 2)),
    ('episode_empty.ico', calendar((160, 160, 160), 0)),
    ('episode_busy.ico', photos((220, 120, 200), 1)),
]
os.makedirs(out, exist_ok=True)
for name, p in icons:
    with open(os.path.join(out, name), 'wb') as f:
        f.write(ico(p))
