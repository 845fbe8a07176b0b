#!/usr/bin/env python3
"""Writes the seed corpus of the join repairs fuzz target: events of an operation byte (0 a
callback, 1 a clock step and the retry, 2 a key value against a session field) and their
fields."""
import struct
import sys
from pathlib import Path

LOBBY = 0x0186000000001234
OTHER = 0x0186000000005678
USER = 0x0110000100000042


def u64(v):
    return struct.pack("<Q", v)


def callback(index, payload, retry=1):
    return b"\0" + bytes([index, len(payload)]) + payload + bytes([retry])


def join(lobby):
    return callback(0, u64(lobby) + u64(USER))


def enter(lobby, response):
    return callback(1, u64(lobby) + bytes(8) + struct.pack("<II", response, 0))


def update(lobby, success=1):
    return callback(2, u64(lobby) + u64(lobby) + bytes([success]) + bytes(7))


def created(result, lobby):
    return callback(3, struct.pack("<II", result, 0) + u64(lobby))


def step(ms):
    return b"\1" + struct.pack("<H", ms)


def key(size16, field, text):
    return b"\2" + bytes([1 if size16 else 0]) + bytes(field) + bytes(text) + b"\0"


SEED = [0x11, 0x22, 0, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0]
SEEDS = {
    "retry_abandon": join(LOBBY) + step(3000) * 6,
    "data_received": join(LOBBY) + step(3000) * 2 + update(OTHER) + update(LOBBY),
    "data_failed": join(LOBBY) + step(3000) + update(LOBBY, 0) + step(3000) + update(LOBBY) + step(3000),
    "enter_drops": join(LOBBY) + enter(LOBBY, 1) + step(3000),
    "second_request": join(LOBBY) + step(3000) + join(OTHER) + step(3000),
    "created": created(1, LOBBY) + created(2, OTHER) + enter(OTHER, 5),
    "short_payloads": callback(1, bytes(19)) + callback(3, bytes(15)) + callback(4, bytes(24)),
    "seed_repaired": key(True, SEED, [0x11, 0x22]),
    "seed_differs": key(True, SEED, [0x11, 0x23]),
    "sig_repaired": key(False, [0x51, 0, 0x52, 0x53, 0, 0x54, 0x55, 0x56], [0x51]),
}

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
for name, data in SEEDS.items():
    (out / name).write_bytes(data)
(out / "stamp").write_text("")
