#!/usr/bin/env python3
"""Writes the seed corpus of the rollback packet fuzz target: one well-formed packet of
each kind and a few near misses. The first byte selects what the rest is: bit 7 set for
a lobby member data value, else a packet of channel (byte & 3) + 1."""
import struct
import sys
from pathlib import Path


def le(*words):
    return b"".join(struct.pack("<I", w) for w in words)


def packet(channel, body):
    return bytes([channel - 1]) + body


def inputs(n, extra=b""):
    header = b"VRBK" + bytes([3, 1]) + struct.pack("<H", n) + le(1000, 990, 985, 961, 0xDEADBEEF)
    header += struct.pack("<hH", -3, 0x4000 | 60) + le(123456, 123400)
    return packet(4, header + le(*range(n)) + extra)


SEEDS = {
    "hello": packet(2, b"VRBK"),
    "settings": packet(2, b"VRBR" + le(0x1234ABCD, 0, 0)),
    "bisect": packet(2, b"VRBH" + le(0x03E80005, 0x11112222, 0x33334444)),
    "abandon": packet(2, b"VRBA" + le(560, 1)),
    "abandon-long": packet(2, b"VRBA" + le(560, 1, 0)),
    "start": packet(3, b"VRBP" + le(0, 1000, 1000, 1100)),
    "inputs-0": inputs(0),
    "inputs-3": inputs(3),
    "inputs-64": inputs(64),
    "inputs-65": inputs(65),
    "inputs-cut": inputs(3)[:-1],
    "member-fighter": bytes([0x80]) + b"72:0A1B2C3D:0",
    "member-spectator": bytes([0x80]) + b"72:0A1B2C3D:255",
    "member-short": bytes([0x80]) + b"72:0A1B2C3D",
}

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
for name, data in SEEDS.items():
    (out / name).write_bytes(data)
(out / "stamp").write_bytes(b"")
