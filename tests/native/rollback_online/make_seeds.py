#!/usr/bin/env python3
"""Writes the seed corpus of the online phase's fuzz target: a selector byte (0 input,
1 start, 2 abandon), 32 bytes of the receiver's state, then a packet."""
import struct
import sys
from pathlib import Path


def le(*words):
    return b"".join(struct.pack("<I", w) for w in words)


def inputs(n, slot=1, phase=400, first=401, abandon=0):
    header = b"VRBK" + bytes([3, slot]) + struct.pack("<H", n) + le(phase, first, 401, 0, 0)
    header += struct.pack("<hH", -3, abandon) + le(123456, 123400)
    return header + le(*range(1, n + 1))


# Input state: flags (remote slot 1, the opponent, a member), phase start, last remote,
# current, published slot, last acked, last local, the opponent's published slot.
INPUT_STATE = le(0x15, 400, 400, 400, 255, 399, 410, 0)
SEEDS = {
    "input-take": b"\0" + INPUT_STATE + inputs(3),
    "input-abandon": b"\0" + INPUT_STATE + inputs(1, abandon=0x6000 | 160),
    "input-late-abandon": b"\0" + INPUT_STATE + inputs(1, abandon=0x6000 | 200),
    # 8287 frames into the phase (the word keeps 95), read 57 frames before it.
    "input-long-abandon": b"\0" + le(0x15, 400, 8629, 8630, 255, 399, 410, 0) + inputs(1, abandon=0x6000 | 95),
    "input-takeover": b"\0" + le(0x31, 400, 400, 400, 1, 399, 410, 0) + inputs(2),
    # The same, with the opponent itself claiming the remote slot.
    "input-takeover-claimed": b"\0" + le(0x71, 400, 400, 400, 1, 399, 410, 0) + inputs(2),
    "input-window": b"\0" + le(0x15, 400, 400, 290, 255, 399, 410, 0) + inputs(64),
    "input-none": b"\0" + INPUT_STATE + inputs(0),
    "start": b"\1" + le(0, 0, 0, 0, 1000, 0, 0, 0) + b"VRBP" + le(1, 1040, 1040, 0),
    "start-cancel": b"\1" + le(0, 1040, 0, 0, 1000, 0, 0, 0) + b"VRBP" + le(1, 0x80000000 | 1100, 0, 0),
    "abandon": b"\2" + le(0, 2, 0, 2500, 300, 1000, 0, 0) + b"VRBA" + le(1060, 1),
    "abandon-stale": b"\2" + le(0, 2, 0, 2500, 300, 1000, 0, 0) + b"VRBA" + le(299, 1),
    # A match start exactly 2^31 frames from the abandon's frame.
    "abandon-half-turn": b"\2" + le(0, 2, 0, 2500, 0x8000012B, 1000, 0, 0) + b"VRBA" + le(299, 1),
}

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
for name, data in SEEDS.items():
    (out / name).write_bytes(data)
(out / "stamp").write_bytes(b"")
