#!/usr/bin/env python3
"""Writes the seed corpus of the lobby chat fuzz target: a name byte (255: no name, else
its length), the name, then the chat entry."""
import sys
from pathlib import Path

PREFIX = b"VeskCHAT3"


def seed(name, entry):
    if name is None:
        return b"\xff" + entry
    return bytes([len(name)]) + name + entry


SEEDS = {
    "plain": seed(b"Ann", PREFIX + b"hello\0"),
    "no_name": seed(None, PREFIX + b"yo\0"),
    "empty_name": seed(b"", PREFIX + b"yo"),
    "utf8": seed("é".encode(), PREFIX + "é€😀".encode() + b"\0"),
    "broken": seed(b"A", PREFIX + b"\xe2\x82x\xc0\x80\xed\xa0\x80\xf4\x90\x80\x80\x80"),
    "controls": seed(b"A\x01", PREFIX + b"a\tb\nc\x1f"),
    "long_name": seed(b"n" * 78 + "é".encode(), PREFIX + b"x"),
    "long_line": seed(b"A", PREFIX + b"x" * 253),
    "clamped": seed(b"A", PREFIX + "€".encode() * 230),
    "no_prefix": seed(b"A", b"VeskCHAT2hi"),
}


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, data in SEEDS.items():
        (out / name).write_bytes(data)
    (out / "stamp").write_text("")


if __name__ == "__main__":
    main()
