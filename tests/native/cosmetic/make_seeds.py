#!/usr/bin/env python3
"""Writes the seed corpus of the cosmetic texture fuzz target. The first byte picks the
file size (byte & 7: 4,276, 8,320, 81,824, 921,728 bytes, then 4,275, 8,321, 0 and the
rest of the input as it stands); the second says which assets expect the file's digest
(bit i: asset i, in the recognition's order); the rest, repeated, is the file."""
import struct
import sys
from pathlib import Path


def strip_row(colours):
    return b"".join(struct.pack("<I", c) for c in colours)


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    row = strip_row([0xFF000000, 0xFFFF0000, 0x10280000, 0x0F280000, 0xFF321400, 0xFF321500] * 43)[:1024]
    seeds = {
        "strip-life-bar": bytes([1, 0x01]) + row,
        "strip-selection": bytes([1, 0x02]) + row,
        "strip-all": bytes([1, 0x7F]) + row,
        "picture": bytes([3, 0x04]) + bytes(range(256)),
        "small-a": bytes([0, 0x08]) + b"\x10\x20",
        "small-b": bytes([2, 0x20]) + b"\x30",
        "near-miss": bytes([5, 0x7F]) + row,
        "raw": bytes([7, 0]) + bytes(0x880 + 1024),
        "empty": bytes([6, 0x7F]),
    }
    for name, data in seeds.items():
        (out / name).write_bytes(data)
    (out / "stamp").write_text("")


if __name__ == "__main__":
    main()
