#!/usr/bin/env python3
"""Draws the step view's downward arrows (36 x 37, RGBA) into functions/jog/guide/FSMImages.

One arrow per lamp colour and theme, in the lamp's colour; edges are smoothed by 4 x 4
supersampling. Run from anywhere: python3 resources/tools/make_fsm_arrows.py
"""
import os
import struct
import zlib

W, H, SS = 36, 37, 4

# name: (light, dark, normal) colours of the step lamps
COLOURS = {
    "gray": ((180, 180, 180), (100, 100, 100), (196, 196, 196)),
    "blue": ((92, 167, 205), (45, 82, 100), (115, 208, 255)),
    "yellow": ((205, 205, 84), (100, 100, 41), (255, 255, 105)),
    "green": ((117, 205, 138), (57, 100, 67), (188, 217, 123)),
    "red": ((205, 126, 125), (100, 61, 61), (255, 158, 155)),
}


def inside(x, y):
    """True when the point (pixel units) lies on the arrow: a shaft and a head below it."""
    cx = W / 2.0
    if 2.0 <= y <= 20.0 and abs(x - cx) <= 5.0:
        return True
    top, tip, half = 18.0, 35.0, 15.0
    if top <= y <= tip:
        return abs(x - cx) <= half * (tip - y) / (tip - top)
    return False


def coverage():
    rows = []
    for py in range(H):
        row = []
        for px in range(W):
            hits = 0
            for sy in range(SS):
                for sx in range(SS):
                    if inside(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS):
                        hits += 1
            row.append(hits * 255 // (SS * SS))
        rows.append(row)
    return rows


def png(path, rgb, alpha):
    raw = b"".join(b"\x00" + b"".join(struct.pack("4B", *rgb, a) for a in row) for row in alpha)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "functions", "jog", "guide", "FSMImages")
    alpha = coverage()
    for name, (light, dark, normal) in COLOURS.items():
        for folder, suffix, rgb in (("light", "_light", light), ("dark", "_dark", dark), ("normal", "", normal)):
            os.makedirs(os.path.join(out, folder), exist_ok=True)
            png(os.path.join(out, folder, name + suffix + ".png"), rgb, alpha)


if __name__ == "__main__":
    main()
