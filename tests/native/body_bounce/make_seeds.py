#!/usr/bin/env python3
"""Writes the seed corpus of the bone search fuzz target: a name selector byte, then a
model block with a node section holding the four bounce bones at the three name
places, and a few near misses (no node section, a node count of 1025, a name without
room for its zero byte)."""
import struct
import sys
from pathlib import Path

NAMES = [b"OPT_AS_L_Hip", b"OPT_AS_R_Hip", b"OPT_AS_L_UpLeg_B", b"OPT_AS_R_UpLeg_B"]


def block(nodes, node_type=0x80000030, count=None, size_cut=0):
    size = 1024 + 128 * (len(nodes) + 1)
    b = bytearray(b"\xab" * size)
    b[0:4] = b"TMC\0"
    struct.pack_into("<III", b, 16, size, 2, 0)
    struct.pack_into("<I", b, 32, 256)
    struct.pack_into("<II", b, 240, 0x80000001, node_type)
    struct.pack_into("<II", b, 256, 0, 512)
    struct.pack_into("<I", b, 512 + 20, len(nodes) if count is None else count)
    struct.pack_into("<I", b, 512 + 32, 64)
    for k, (name, place) in enumerate(nodes):
        node = 1024 + 128 * k
        struct.pack_into("<I", b, 576 + 4 * k, node - 512)
        b[node + place:node + place + len(name) + 1] = name + b"\0"
    return bytes(b[:size - size_cut])


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    body = [(b"OPT_AS_Root", 64)] + [(n, p) for n, p in zip(NAMES, [64, 72, 80, 64])]
    seeds = {
        "body": bytes([0]) + block(body),
        "thigh": bytes([3]) + block(body),
        "no_node_section": bytes([1]) + block(body, node_type=0x80000031),
        "too_many_nodes": bytes([2]) + block(body, count=1025),
        "cut_name": bytes([3]) + block(body)[:1024 + 128 * 4 + 64 + len(NAMES[3])],
    }
    for name, data in seeds.items():
        (out / name).write_bytes(data)
    (out / "stamp").write_text("")


if __name__ == "__main__":
    main()
