#!/usr/bin/env python3
"""Writes the seed corpus of the screen settings fuzz target: a value byte (even: WINDOW,
odd: FULLSCREEN) followed by the bytes of a host settings file."""
import sys
from pathlib import Path


def utf16(text):
    return b"\xff\xfe" + text.encode("utf-16-le")


SEEDS = {
    "ansi": b"\0" + b"[Video]\r\nSCREEN_TYPE=FULLSCREEN\r\nVSYNC=1\r\n",
    "ansi_right": b"\0" + b"SCREEN_TYPE=WINDOW\r\n",
    "utf16": b"\1" + utf16("[Video]\r\nSCREEN_TYPE=WINDOW\r\n"),
    "utf16_wide": b"\0" + utf16("N=\u0100\r\nSCREEN_TYPE=FULLSCREEN\r\n"),
    "utf16_odd": b"\0" + utf16("SCREEN_TYPE=FULLSCREEN") + b"X",
    "nul": b"\1" + b"SCREEN_TYPE=AB\0CD",
    "none": b"\0" + b"SCREEN=WINDOW",
}

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
for name, data in SEEDS.items():
    (out / name).write_bytes(data)
(out / "stamp").write_bytes(b"")
