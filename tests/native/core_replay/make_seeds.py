#!/usr/bin/env python3
"""Writes the seed corpus of the replay file fuzz target: the host's 64-byte file name,
then the file. Well-formed replays of each mode and a few near misses."""
import struct
import sys
from pathlib import Path


def name(text):
    return text.encode("ascii").ljust(64, b"\0")[:64]


def header(size=512, magic=b"IBPR"):
    h = bytearray(b"\xa5" * 512)
    h[0:4] = magic
    h[12:16] = struct.pack("<I", 7384)
    h[64], h[78], h[110] = 0x2B, 0x11, 0x30
    h[208:216] = struct.pack("<Q", 0x0110000100ABCDEF)
    h[248:256] = struct.pack("<Q", 0)
    h[424:440] = struct.pack("<8H", 2024, 3, 0, 9, 21, 5, 7, 0)
    return bytes(h[:size])


def literals(plain):
    out = bytearray()
    for at in range(0, len(plain), 8):
        group = plain[at:at + 8]
        out.append((1 << len(group)) - 1)
        out += group
    return bytes(out)


# "IB", then a pair reading the ring's zeros, then "PR": not a replay, but every step kind.
MIXED = bytes([0x0B, ord("I"), ord("B"), 0x00, 0x02, ord("P"), 0x03, ord("A"), ord("B"), 0xEE, 0xF0])

SEEDS = {
    "ranked": name("REPLY32_20240309.bin") + literals(header()),
    "versus": name("REPLY05_a") + literals(header()),
    "lobby": name("REPLY41_a") + literals(header()),
    "replay-440": name("REPLY00_a") + literals(header(440)),
    "short-439": name("REPLY00_a") + literals(header(439)),
    "wrong-magic": name("REPLY00_a") + literals(header(magic=b"IBPQ")),
    "name-without-nul": b"R" * 64 + literals(header()),
    "mixed-steps": name("REPLY00_a") + MIXED,
    "flag-last": name("REPLY00_a") + literals(header())[:9] + b"\xff",
    "cut-pair": name("REPLY00_a") + bytes([0x01, 0x41, 0x05]),
}

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
for seed, data in SEEDS.items():
    (out / seed).write_bytes(data)
(out / "stamp").write_bytes(b"")
