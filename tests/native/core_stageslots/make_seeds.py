"""Seeds for the stage-select fuzz target: the stock state, Tarn-Maps' Danger Zone and
Crimson states with their lists, and near misses of each.

Layout: count, limit B, limit A, flags (bit 0: the list address is the host's own; bit 1:
the list can be read; bit 2: the list starts with the stock 25), a byte that picks a
word to change and the byte it gets, then little-endian u32 words of the list."""
import struct
import sys
from pathlib import Path

STOCK = [74, 39, 41, 34, 37, 36, 33, 1, 19, 24, 15, 8, 13, 20, 11, 3, 10, 22, 6, 30, 29, 26, 38, 35, 27]


def seed(count, b, a, flags, words, pick=0xFF, value=0):
    return bytes([count, b, a, flags, pick, value]) + b"".join(struct.pack("<I", w) for w in words)


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    seeds = {
        "stock": seed(25, 25, 0xF1, 1, []),
        "crimson": seed(27, 27, 0xEF, 6, [43, 44]),
        "danger_zone": seed(26, 26, 0xF0, 6, [43]),
        "crimson_45": seed(27, 27, 0xEF, 6, [43, 45]),
        "crimson_changed_start": seed(27, 27, 0xEF, 6, [43, 44], 3, 9),
        "crimson_unreadable": seed(27, 27, 0xEF, 4, [43, 44]),
        "full_list": seed(27, 27, 0xEF, 2, STOCK + [43, 44]),
    }
    for name, data in seeds.items():
        (out / name).write_bytes(data)
    (out / "stamp").write_text("")


main()
