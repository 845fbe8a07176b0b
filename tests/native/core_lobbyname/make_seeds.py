#!/usr/bin/env python3
"""Writes the seed corpus of the room name fuzz target: ten key texts, each ended by a 0
byte; the single byte 0x01 stands for a missing key."""
import sys
from pathlib import Path

MISSING = b"\x01"


def seed(*texts):
    return b"".join(t + b"\0" for t in texts)


def pairs(units):
    units = list(units) + [0] * (20 - len(units))
    return [str(units[2 * i] * 65536 + units[2 * i + 1]).encode() for i in range(10)]


SEEDS = {
    "empty": seed(),
    "zeros": seed(*[b"0"] * 10),
    "room": seed(*pairs([ord(c) for c in "Fighting Online!"])),
    "twenty": seed(*pairs([ord(c) for c in "ABCDEFGHIJKLMNOPQRST"])),
    "emoji": seed(*pairs([0xD83D, 0xDE00, 0x41])),
    "missing": seed(b"4259906", MISSING, b"4456516"),
    "signs": seed(b"-1", b"+4259840", b" \t42", b"-4294967296"),
    "large": seed(b"4294967296", b"99999999999999999999999", b"0000000000004259840"),
    "words": seed(b"abc", b"0x41", b"-", b""),
    "hangul": seed(*pairs([0xD55C, 0xAD6D, 0xC5B4])),
    "odd-emoji": seed(*pairs([0x41, 0xD83D, 0xDE00])),
    "limits": seed(b"2147483648", b"2147483647", b"4294967295"),
    "controls": seed(*pairs([0x61, 0x09, 0x0A, 0x1B, 0x62])),
    "lone-halves": seed(*pairs([0xD83D, 0x41, 0xDE00, 0xD83D])),
    "markup": seed(*pairs([ord(c) for c in "@@[pad:Ru]@[x"])),
    "hidden": seed(*pairs([0x52, 0x7F, 0x85, 0x202E, 0x2066, 0x2069, 0x80, 0x9F, 0xA0, 0x7E, 0x2029, 0x202A, 0x202F,
                           0x2065, 0x206A, 0x40, 0x202D, 0x5B])),
}


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, data in SEEDS.items():
        (out / name).write_bytes(data)
    (out / "stamp").write_bytes(b"")


if __name__ == "__main__":
    main()
