#!/usr/bin/env python3
"""Draws the tuning hub's home-page button icons (48 x 48, transparent): a rounded tile in the
procedure's colour with a white sign (gear, sine, bars, level, wave, notch, loop, spectrum).
Run again after changing the drawing."""
import math, os, struct, zlib

S = 48
HERE = os.path.dirname(os.path.abspath(__file__))
WHITE = (255, 255, 255, 255)

def canvas():
    return [[(0, 0, 0, 0)] * S for _ in range(S)]

def tile(px, c):
    r = 9
    for y in range(2, S - 2):
        for x in range(2, S - 2):
            dx = max(2 + r - x, 0, x - (S - 3 - r))
            dy = max(2 + r - y, 0, y - (S - 3 - r))
            if dx * dx + dy * dy <= r * r:
                px[y][x] = c

def dot(px, x, y, w=2, c=WHITE):
    for yy in range(int(y) - w, int(y) + w + 1):
        for xx in range(int(x) - w, int(x) + w + 1):
            if 0 <= xx < S and 0 <= yy < S and (xx - x) ** 2 + (yy - y) ** 2 <= w * w + 0.5:
                px[yy][xx] = c

def line(px, x0, y0, x1, y1, w=2):
    n = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
    for i in range(n + 1):
        t = i / n
        dot(px, x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, w)

def curve(px, f, x0=10, x1=38, w=2):
    prev = None
    for x in range(x0, x1 + 1):
        p = (x, f(x))
        if prev:
            line(px, prev[0], prev[1], p[0], p[1], w)
        prev = p

def rect(px, x0, y0, x1, y1):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            px[y][x] = WHITE

def png(name, px):
    raw = b''.join(b'\x00' + b''.join(struct.pack('4B', *p) for p in row) for row in px)
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xFFFFFFFF)
    data = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', S, S, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(data)

def gear(px):
    for k in range(8):
        a = k * math.pi / 4
        line(px, 24 + 9 * math.cos(a), 24 + 9 * math.sin(a), 24 + 15 * math.cos(a), 24 + 15 * math.sin(a), 3)
    for k in range(40):
        a = k * 2 * math.pi / 40
        dot(px, 24 + 9 * math.cos(a), 24 + 9 * math.sin(a), 2)

def icons():
    out = {}
    px = canvas(); tile(px, (46, 125, 196, 255)); gear(px); out['controllerless.png'] = px
    px = canvas(); tile(px, (38, 140, 120, 255)); gear(px); rect(px, 30, 30, 40, 40); out['controller.png'] = px
    px = canvas(); tile(px, (122, 92, 186, 255)); line(px, 10, 24, 38, 24); dot(px, 27, 24, 5); out['single.png'] = px
    px = canvas(); tile(px, (196, 120, 40, 255))
    for i, h in enumerate([8, 14, 20, 26]):
        rect(px, 10 + i * 8, 38 - h, 14 + i * 8, 38)
    out['rigid.png'] = px
    px = canvas(); tile(px, (200, 70, 70, 255)); curve(px, lambda x: 24 + 10 * math.sin((x - 10) / 3.0) * math.exp(-(x - 10) / 30.0)); out['autoCheck.png'] = px
    px = canvas(); tile(px, (70, 150, 70, 255)); curve(px, lambda x: 16 + 18 * math.exp(-((x - 24) / 4.0) ** 2)); out['autoA.png'] = px
    px = canvas(); tile(px, (60, 110, 170, 255)); curve(px, lambda x: 24 - 8 * math.sin((x - 10) / 2.5) * math.exp(-(x - 10) / 8.0)); line(px, 10, 38, 38, 38, 1); out['autoMFC.png'] = px
    px = canvas(); tile(px, (90, 90, 90, 255))
    for i, h in enumerate([6, 12, 24, 16, 9, 5]):
        rect(px, 9 + i * 5, 38 - h, 11 + i * 5, 38)
    out['EasyFFT.png'] = px
    return out

for name, px in icons().items():
    png(name, px)
