#!/usr/bin/env python3
"""Writes the seed corpus of the costume pack fuzz target: one well-formed file of each
format and a few near misses. The first byte selects the decoder (byte & 3: costume
list, resource list, link table, data archive; bit 2 picks the stateful pack for the
costume list); the link table and the data archive take their expected entry count
from the next two bytes; the rest is the file."""
import struct
import sys
from pathlib import Path


def le(*words):
    return b"".join(struct.pack("<I", w) for w in words)


def bcm(version, entries, reserved=0):
    body = b"".join(bytes([k, s, f, len(p)]) + b"".join(bytes(x) for x in p) for k, s, f, p in entries)
    return bytes([version, 0, len(entries), reserved]) + le(0) + body


def blp(records):
    return le(0x46495031, len(records), 16, 0) + b"".join(le(i, n, 0, 0, 0) for i, n in records)


def link(names):
    table = b""
    text = b""
    at = 40 + 12 * len(names)
    for i, name in enumerate(names):
        table += le(0, i, at + len(text))
        text += b"/" + name + b"\0"
    return le(0x4F4D464C, 1, len(names), 7, 40) + bytes(20) + table + text


def archive(sizes):
    total = 32 + 32 * len(sizes) + sum(sizes)
    head = le(0x4D444350, 1, len(sizes), 0) + struct.pack("<QQ", total, 0)
    offset = 32 + 32 * len(sizes)
    index = b""
    for n in sizes:
        index += struct.pack("<QQQQ", offset, n, n, 0)
        offset += n
    return head + index + b"d" * sum(sizes)


def counted(selector, count, body):
    return bytes([selector]) + struct.pack("<H", count) + body


ENTRIES = [(3, 12, 1, [(5, 1)]), (46, 59, 4, [(63, 31), (0, 1)])]
SEEDS = {
    "bcm": bytes([0]) + bcm(7, ENTRIES),
    "bcm-stateful-zero": bytes([4]) + bcm(3, [(1, 2, 3, [(4, 0)])]),
    "bcm-trailing": bytes([0]) + bcm(10, ENTRIES) + b"\0",
    "blp": bytes([1]) + blp([(100, 10), (28762, 20), (0, 30)]),
    "blp-duplicate": bytes([1]) + blp([(100, 10), (100, 20)]),
    "link": counted(2, 2, link([b"PS4SHARED02_990015_04681", b"B"])),
    "link-swapped": counted(2, 2, link([b"A", b"B"]).replace(le(0, 0, 64), le(0, 1, 64), 1)),
    "archive": counted(3, 3, archive([5, 7, 1])),
    "archive-short": counted(3, 2, archive([5, 7])[:-1]),
}


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, data in SEEDS.items():
        (out / name).write_bytes(data)
    (out / "stamp").write_bytes(b"")


if __name__ == "__main__":
    main()
