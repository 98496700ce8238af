#!/usr/bin/env python3
"""Draws the gain switching page's timing diagrams (497 x 410, transparent, blue arrows):
black_coordinate.png for light themes, white_coordinate.png (lighter blue) for the dark one.
Run again after changing the drawing."""
import os, struct, zlib

W, H = 497, 410
HERE = os.path.dirname(os.path.abspath(__file__))

def canvas():
    return [[(0, 0, 0, 0)] * W for _ in range(H)]

def rect(px, x0, y0, x1, y1, c):
    for y in range(max(0, y0), min(H, y1 + 1)):
        row = px[y]
        for x in range(max(0, x0), min(W, x1 + 1)):
            row[x] = c

def head(px, x, y, dx, dy, c, size=9):
    # A filled arrowhead with its tip at (x, y) pointing along (dx, dy).
    for i in range(size + 1):
        half = i * 2 // 3
        if dx:
            rect(px, x - dx * i, y - half, x - dx * i, y + half, c)
        else:
            rect(px, x - half, y - dy * i, x + half, y - dy * i, c)

def v_arrow(px, x, y0, y1, c):
    rect(px, x - 1, y0, x + 1, y1, c)
    head(px, x, y0, 0, -1, c)
    head(px, x, y1, 0, 1, c)

def h_arrow(px, x0, x1, y, c):
    rect(px, x0, y - 1, x1, y + 1, c)
    head(px, x0, y, -1, 0, c)
    head(px, x1, y, 1, 0, c)

def dashed_v(px, x, y0, y1, c):
    for y in range(y0, y1, 8):
        rect(px, x, y, x, min(y + 4, y1), c)

def draw(c, axis):
    px = canvas()
    # Time axis and the gain curve: high while running, down after wait + switching time.
    rect(px, 30, 395, 480, 396, axis)
    rect(px, 30, 160, 31, 396, axis)
    rect(px, 60, 200, 150, 201, c)
    for i in range(0, 100):             # the switching ramp
        y = 200 + i * 120 // 100
        rect(px, 150 + i, y, 150 + i, y + 1, c)
    rect(px, 250, 320, 470, 321, c)
    v_arrow(px, 80, 205, 390, c)        # running gain
    v_arrow(px, 330, 325, 390, c)       # stop gain
    dashed_v(px, 60, 170, 395, axis)
    dashed_v(px, 150, 170, 395, axis)
    dashed_v(px, 250, 170, 395, axis)
    h_arrow(px, 62, 148, 178, c)        # waiting time
    h_arrow(px, 152, 248, 178, c)       # switching time
    return px

def save(px, name):
    raw = b''.join(b'\x00' + bytes(v for p in row for v in p) for row in px)
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xFFFFFFFF)
    data = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(data)

save(draw((30, 100, 220, 255), (60, 60, 60, 255)), 'black_coordinate.png')
save(draw((90, 170, 255, 255), (200, 200, 200, 255)), 'white_coordinate.png')
