#!/usr/bin/env python3
"""Writes the seed corpus of the burst merge fuzz target: host common archives (a common
pool and a raw pool) that the merge accepts, with room to spare or exactly enough, and a
few near misses. Input layout: see merge_fuzz.cpp."""
import struct
import sys
from pathlib import Path

FILE = 16512


def le(*words):
    return b"".join(struct.pack("<I", w) for w in words)


def up16(v):
    return (v + 15) // 16 * 16


def put(buf, at, *words):
    buf[at:at + 4 * len(words)] = le(*words)


def archive(count, files=None, mirror=None, gap=0):
    """Common pool and raw pool of count texture files of 128 bytes and up; children in
    the order TTDM, LHeader; record table at 64, records and tables packed."""
    files = files or [128 + 16 * (k % 3) for k in range(count)]
    base = 16
    raw = bytearray(base)
    offsets = []
    for k, size in enumerate(files):
        offsets.append(len(raw) - base)
        raw += b"DDS " + le(124) + bytes([(k + i) & 0xFF for i in range(size - 8)]) + bytes(gap)
    payload = len(raw) - base
    raw += b"\x07\x07\x07"
    put(raw, 0, 0x7733, len(raw), 0x2)

    ttdh_size = 64 + 4 * count + 16 * count
    ttdl_size = 80 + 8 * count
    l = 48 + ttdh_size
    ts = l + ttdl_size
    children = 2
    table = 64
    t = table + 4 * children
    h = t + ts
    block = h + 96
    pool = bytearray(block)
    pool[0:4] = b"TMC\0"
    put(pool, 12, 48, block, children, children)
    put(pool, 32, table)
    put(pool, 56, 4)
    put(pool, table, t, h)
    pool[t:t + 8] = b"TTDM\0\0\0\0"
    put(pool, t + 12, 48, ts)
    put(pool, t + 40, l)
    H = t + 48
    pool[H:H + 8] = b"TTDH\0\0\0\0"
    put(pool, H + 12, 48, ttdh_size, count, count)
    put(pool, H + 32, 64)
    for k in range(count):
        rec = 64 + 4 * count + 16 * k
        put(pool, H + 64 + 4 * k, rec)
        put(pool, H + rec, 1, k, 0x100 + k, 0)
    L = t + l
    pool[L:L + 8] = b"TTDL\0\0\0\0"
    put(pool, L + 12, 80, ttdl_size, count, count)
    put(pool, L + 32, 80, 80 + 4 * count)
    put(pool, L + 64, count, payload)
    for k in range(count):
        put(pool, L + 80 + 4 * k, offsets[k])
        put(pool, L + 80 + 4 * count + 4 * k, files[k])
    pool[h:h + 8] = b"LHeader\0"
    put(pool, h + 12, 80, 96, 1, 1)
    put(pool, h + 32, 80, 84)
    pool[h + 64:h + 76] = raw[0:12] if mirror is None else mirror
    put(pool, h + 80, base, payload)
    return pool, raw


def need(pool, raw, count):
    """Bytes each pool needs after the merge of three files."""
    n = count + 3
    ttdm = 48 + up16(64 + 4 * n) + 16 * n + up16(up16(80 + 4 * n) + 4 * n)
    end = len(raw)
    for _ in range(3):
        end = up16(end) + FILE
    return up16(len(pool)) + ttdm, end


def seed(pool, raw, expected, pool_slack, raw_slack, mode=0, damage_at=0, damage_xor=0):
    head = bytes([mode, damage_at, damage_xor, 0]) + struct.pack("<HHII", pool_slack, raw_slack, expected, len(pool))
    return head + bytes(pool) + bytes(raw)


def exact(count, expected, **kw):
    pool, raw = archive(count, **kw)
    pool_need, raw_need = need(pool, raw, count)
    return seed(pool, raw, expected, pool_need - len(pool), raw_need - len(raw))


def roomy(count, expected, damage=(0, 0, 0), **kw):
    pool, raw = archive(count, **kw)
    return seed(pool, raw, expected, 0x3000 + 20 * count, 0xC200, *damage)


SEEDS = {
    "two-named": roomy(2, 2),
    "one-exact-room": exact(1, 1),
    "five-gaps": roomy(5, 5, gap=5),
    "usual-214": roomy(214, 0),
    "usual-214-exact-room": exact(214, 0),
    "mirror-differs": roomy(3, 3, mirror=bytes(12)),
    "count-not-named": roomy(3, 4),
    "second-texture-width-192": roomy(2, 2, damage=(2, 16, 0x40)),
    "third-texture-short": roomy(2, 2, damage=(7, 0, 0)),
}


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, data in SEEDS.items():
        (out / name).write_bytes(data)
    (out / "stamp").write_bytes(b"")


if __name__ == "__main__":
    main()
