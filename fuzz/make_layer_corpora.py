#!/usr/bin/env python3
"""Writes the seed corpora of the per-layer fuzz targets.

walk/ and header/ take the extractor target's archives (extract/corpus). decode/ and decode_f/
take the compressed data of members that this project's zefpack wrote (methods 1 to 3, and 4)
from a text and from the round trip's seeds, each behind the three bytes of its original size.
bits/ gets a complete code of each kind with a bit stream behind it.
usage: make_layer_corpora.py ZEFPACK"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
zefpack = os.path.abspath(sys.argv[1])


def write(target, name, data):
    d = os.path.join(here, target, "corpus")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def members(arc):
    """(method, original size, compressed data) of every member of an archive."""
    pos, out, first = 0, [], True
    while True:
        assert arc[pos:pos + 2] == b"\x60\xea"
        n = struct.unpack_from("<H", arc, pos + 2)[0]
        if n == 0:
            return out
        basic = arc[pos + 4:pos + 4 + n]
        pos += 4 + n + 4
        while True:  # extended headers
            e = struct.unpack_from("<H", arc, pos)[0]
            pos += 2
            if e == 0:
                break
            pos += e + 4
        if first:
            first = False
            continue
        method = basic[5]
        comp, orig = struct.unpack_from("<iI", basic, 12)
        out.append((method, orig, arc[pos:pos + comp]))
        pos += comp


for name in os.listdir(os.path.join(here, "extract", "corpus")):
    for target in ("walk", "header"):
        write(target, name, open(os.path.join(here, "extract", "corpus", name), "rb").read())

text = b"".join(b"Die Losung des Tages %d: Psalm %d, Vers %d.\n" % (i, i * 7 % 150, i % 30)
                for i in range(40))
inputs = {"text": text}
for name in ("pattern.bin", "far_repeat.bin", "run.bin"):
    inputs[name.split(".")[0]] = open(os.path.join(here, "roundtrip", "corpus", name), "rb").read()
with tempfile.TemporaryDirectory() as work:
    for name, data in inputs.items():
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
        for m in (1, 2, 3, 4):
            arc = os.path.join(work, "%s%d.arj" % (name, m))
            subprocess.run([zefpack, "a", "-q", "-m%d" % m, arc, os.path.join(work, name)],
                           check=True)
            for method, orig, data in members(open(arc, "rb").read()):
                if method == 0:
                    continue  # stored: the writer found nothing to gain
                seed = struct.pack("<I", orig)[:3] + data
                write("decode_f" if method == 4 else "decode", "%s_m%d" % (name, method), seed)

rng = random.Random(20261217)
stream = bytes(rng.randrange(256) for _ in range(200))
# byte 0 picks the code (0 main, 1 code lengths, 2 offsets), then one length per symbol
write("bits", "main_8bit", b"\x00" + bytes([8] * 256 + [0] * 254) + stream)
write("bits", "lengths_2bit", b"\x01" + bytes([2] * 4 + [0] * 15) + stream)
write("bits", "offsets_mixed", b"\x02" + bytes([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                                15, 16, 16]) + stream)
write("bits", "incomplete", b"\x02" + bytes([1, 2] + [0] * 15) + stream)
