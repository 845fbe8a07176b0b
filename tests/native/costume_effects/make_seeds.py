#!/usr/bin/env python3
"""Writes the seed corpus of the costume pieces fuzz target: a model whose piece object
names textures 40..47 with a pieces texture list, and a few near misses. An input is a
little-endian u32 model length, the model's bytes, then the list's bytes."""
import struct
import sys
from pathlib import Path


def le(*words):
    return b"".join(struct.pack("<I", w) for w in words)


def put(buf, at, data):
    buf[at:at + len(data)] = data


def model(indices=(43, 40, 47, 41, 46, 42, 45, 44), name=b"WGT_eff\0", sections=2, textures=48):
    m = bytearray(0x900)
    put(m, 0, b"TMC\0")
    put(m, 0x10, le(len(m), sections))
    put(m, 0x20, le(0x40))
    put(m, 0x40, le(0x100, 0x800))
    put(m, 0x100, b"MdlGeo")
    put(m, 0x114, le(2))
    put(m, 0x120, le(0x30))
    put(m, 0x130, le(0x40, 0x100))
    put(m, 0x140, b"ObjGeo")
    put(m, 0x190, b"BODY\0")
    put(m, 0x200, b"ObjGeo")
    put(m, 0x250, name)
    put(m, 0x214, le(len(indices)))
    put(m, 0x220, le(0x60))
    for k, index in enumerate(indices):
        part = 0x80 + 0x20 * k
        put(m, 0x260 + 4 * k, le(part))
        put(m, 0x200 + part + 0x0C, le(1, 0x0C, index))
    put(m, 0x800, b"TTDM")
    put(m, 0x844, le(textures))
    return bytes(m)


def plist(entries=(0x100, 0x200, 0, 0x300), table=0x30, size=0x400):
    l = bytearray(size)
    put(l, 0, b"TMC\0")
    put(l, 0x10, le(size, len(entries)))
    put(l, 0x20, le(table))
    put(l, table, le(*entries))
    return bytes(l)


def seed(m, l):
    return le(len(m)) + m + l


SEEDS = {
    "pieces": seed(model(), plist()),
    "prefix-name": seed(model(name=b"WGT_eff1a\0"), plist()),
    "seven-distinct": seed(model(indices=(40, 41, 42, 43, 44, 45, 46, 46)), plist()),
    "count-short": seed(model(textures=47), plist()),
    "offset-in-table": seed(model(), plist(entries=(0x100, 0x200, 0x3C, 0x300))),
    "list-over-page": seed(model(), plist(entries=(0x500, 0x600, 0, 0x700), table=0x3F8, size=0x800)),
}


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, data in SEEDS.items():
        (out / name).write_bytes(data)
    (out / "stamp").write_bytes(b"")


if __name__ == "__main__":
    main()
