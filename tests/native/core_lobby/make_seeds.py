#!/usr/bin/env python3
"""Writes the seed corpus of the lobby fuzz target: events of an operation byte (0 a
333 join request, 1 a 505 lobby data update, 2 a clock step and tick, 3 the limit Steam
gives an accepted lobby) and their fields."""
import struct
import sys
from pathlib import Path

LOBBY = 0x0186000000001234
OTHER = 0x0186000000005678
USER = 0x0110000100000042


def u64(v):
    return struct.pack("<Q", v)


def request(lobby, limit=None, data=None, friend=USER):
    flags = (1 if limit is not None else 0) | (0 if data is None else 2 | (4 if data else 0))
    return b"\0" + bytes([16]) + u64(lobby) + u64(friend) + bytes([flags]) + struct.pack("<i", limit or 0)


def update(lobby, member, success=1):
    return b"\1" + bytes([24]) + u64(lobby) + u64(member) + bytes([success]) + bytes(7)


def step(ms):
    return b"\2" + struct.pack("<I", ms)


def accept_limit(limit):
    return b"\3" + bytes([1]) + struct.pack("<i", limit)


SEEDS = {
    "known-limit": accept_limit(6) + request(LOBBY, limit=6),
    "limits-edges": accept_limit(0) + request(LOBBY, limit=64) + accept_limit(65) + request(OTHER, limit=1),
    "wait-then-update": request(LOBBY, limit=0, data=True) + update(LOBBY, USER) + update(OTHER, OTHER)
    + accept_limit(12) + update(LOBBY, LOBBY) + update(LOBBY, LOBBY),
    "wait-then-timeout": request(LOBBY, limit=0, data=True) + step(3000) + step(1) + step(5000),
    "refused-request": request(LOBBY, limit=0, data=False) + request(OTHER),
    "user-id": request(USER, limit=4) + update(USER, USER),
    "replaced-wait": request(LOBBY, limit=0, data=True) + request(OTHER, limit=0, data=True) + update(LOBBY, LOBBY)
    + update(OTHER, OTHER),
    "short-payloads": b"\0\7" + bytes(7) + b"\1\x0f" + bytes(15) + b"\1\x10" + bytes(16),
    "failed-update": request(LOBBY, limit=0, data=True) + update(LOBBY, LOBBY, 0) + step(3000) + step(1)
    + request(OTHER, limit=0, data=True) + update(OTHER, OTHER, 0) + update(OTHER, OTHER, 0x80),
    "clock-wrap": step(0xFFFFF000) + request(LOBBY, limit=0, data=True) + step(0x2000),
}

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
for name, data in SEEDS.items():
    (out / name).write_bytes(data)
(out / "stamp").write_bytes(b"")
