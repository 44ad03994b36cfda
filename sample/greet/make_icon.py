#!/usr/bin/env python3
"""Draws the greeter's icon, greet.png: a sun over a hill, 64 x 64 pixels with 4 x 4
supersampling. The PNG is kept in the repository; zefpack scales it to the installer's sizes."""
import math
import os
import struct
import zlib

N, S = 64, 4


def colour(x, y):
    cx, cy = 0.5, 0.55
    d = math.hypot(x - cx, y - cy)
    if y > 0.72:
        return (40, 120, 60, 255)  # the hill
    if d < 0.2:
        return (250, 200, 40, 255)  # the sun
    if 0.25 < d < 0.38 and math.cos(math.atan2(y - cy, x - cx) * 12) > 0.6:
        return (250, 170, 30, 255)  # its rays
    return (0, 0, 0, 0)


def pixel(i, j):
    acc = [0, 0, 0, 0]
    for v in range(S):
        for u in range(S):
            c = colour((i + (u + .5) / S) / N, (j + (v + .5) / S) / N)
            for k in range(3):
                acc[k] += c[k] * c[3]
            acc[3] += c[3]
    rgb = [int(round(acc[k] / acc[3])) if acc[3] else 0 for k in range(3)]
    return bytes(rgb + [int(round(acc[3] / (S * S)))])


def chunk(kind, data):
    return (struct.pack('>I', len(data)) + kind + data +
            struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))


rows = b''.join(b'\0' + b''.join(pixel(i, j) for i in range(N)) for j in range(N))
png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', N, N, 8, 6, 0, 0, 0)) +
       chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'greet.png'), 'wb') as f:
    f.write(png)
