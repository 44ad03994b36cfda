#!/usr/bin/env python3
"""Writes the seed corpus of the extractor's fuzz target: small archives with stored, method 1
to 3 and method 4 members, text members, extended headers and a package-like prefix."""
import os
import struct
import zlib

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def frame(basic, ext=()):
    out = b"\x60\xea" + struct.pack("<H", len(basic)) + basic + struct.pack("<I", zlib.crc32(basic))
    for e in ext:
        out += struct.pack("<H", len(e)) + e + struct.pack("<I", zlib.crc32(e))
    return out + b"\x00\x00"


def basic(name, method, ftype, comp, orig, crc, host=2, flags=0x10, ver=6, comment=b""):
    entry = name.rfind(b"/") + 1
    fixed = struct.pack("<BBBBBBBBIIIIHHH", 30, ver, 1, host, flags, method, ftype, 0,
                        0x275E9425, comp, orig, crc, entry, 0x20, 0)
    return fixed + name + b"\x00" + comment + b"\x00"


def member(name, data, packed=None, method=0, ftype=0, **kw):
    stored = data if packed is None else packed
    return frame(basic(name, method, ftype, len(stored), len(data), zlib.crc32(data), **kw)) + stored


def archive(*members):
    main = frame(basic(b"SEED.ARJ", 0, 2, 0, 0, 0))
    return main + b"".join(members) + b"\x60\xea\x00\x00"


seeds = {
    "stored": archive(member(b"a.txt", b"hello world\n"), member(b"dir/b.bin", bytes(range(64)))),
    "method1_single": archive(member(b"aaa", b"AAA", bytes.fromhex("00030000041000"), 1)),
    "method1_codes": archive(member(b"aaaa", b"AAAA", bytes.fromhex("0002200430 10b6554004 80".replace(" ", "")), 1)),
    "method4": archive(member(b"m4", b"AAAA", bytes.fromhex("20c000"), 4)),
    "text_dos": archive(member(b"t.txt", b"a\xe4b\n", ftype=1, host=0)),
    "extended": archive(frame(basic(b"e", 0, 0, 2, 2, zlib.crc32(b"xy")), [b"12345"]) + b"xy"),
    "prefixed": b"\x00" * 40 + b"\x60" + archive(member(b"p", b"prefixed")),
    "unsupported": archive(member(b"u", b"abc", ver=1, packed=b"xyz", method=4),
                           member(b"v", b"ok")),
}

os.makedirs(here, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
