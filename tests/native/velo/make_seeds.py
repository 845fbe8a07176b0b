#!/usr/bin/env python3
"""Writes the seed corpus of the Velo tables fuzz target: whole SoftEngineVelo.kvsd
images, one well formed and a few near misses (an untyped fiches block, an index one
past the end, a block one byte short)."""
import struct
import sys
from pathlib import Path


def block(name, element, data):
    return struct.pack("<H", len(name)) + name + struct.pack("<II", element, len(data)) + data


def kvsd(blocks):
    return b"KvSD" + struct.pack("<II", 1, len(blocks)) + b"".join(blocks)


def fiche(costume, form, vib, dfn, bal):
    return bytes([costume, form, vib, dfn, bal, 0, 0, 0]) + bytes(range(212))


def velo(fiches, index, fiche_element=220, opt_size=48):
    premier = [0] * 64
    nombre = [0] * 64
    for character, (first, count) in index.items():
        premier[character] = first
        nombre[character] = count
    return kvsd([
        block(b"opt_velo", 0, bytes(range(opt_size))),
        block(b"swing_ps4", 0, bytes(i & 0xFF for i in range(360))),
        block(b"constantes", 4, struct.pack("<fII", 0.5, 3, 4)),
        block(b"premier", 2, struct.pack("<64H", *premier)),
        block(b"nombre", 2, struct.pack("<64H", *nombre)),
        block(b"fiches", fiche_element, b"".join(fiche(*f) for f in fiches)),
    ])


FICHES = [(3, 0, 1, 1, 1), (3, 1, 1, 0, 1), (4, 0, 0, 0, 0)]
SEEDS = {
    "good": velo(FICHES, {1: (0, 2), 5: (2, 1), 48: (0, 3)}),
    "index-at-end": velo(FICHES, {7: (1, 2)}),
    "index-past-end": velo(FICHES, {7: (1, 3)}),
    "untyped-fiches": velo(FICHES, {1: (0, 2)}, fiche_element=0),
    "short-opt": velo(FICHES, {1: (0, 2)}, opt_size=47),
}


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, data in SEEDS.items():
        (out / name).write_bytes(data)
    (out / "stamp").write_bytes(b"")


if __name__ == "__main__":
    main()
