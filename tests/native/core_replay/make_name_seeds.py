#!/usr/bin/env python3
"""Writes the seed corpus of the archived-name fuzz target: a room byte, then an archived
file name, the local name and a character folder name as UTF-16 units split by 0."""
import sys
from pathlib import Path


def seed(room, *texts):
    return bytes([room]) + b"\0\0".join(t.encode("utf-16-le") for t in texts)


SEEDS = [
    seed(64, "Me_vs_Rival_#05_vs_#11_Dojo_2024-03-09_21h05__REPLY05_a.bin", "Me", "#05"),
    seed(24, "Me_vs_A_#05_vs_B_#05_vs_C__REPLY__REPLYx", "Me", "#05"),
    seed(4, "Unknown_vs__#05_vs_#11__REPLY?", "", "#05"),
    seed(23, "ABCDEFGHIJKLMNOPQRSTUVW_vs_R\u00e9_#30_vs_#00__REPLY32_b", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "#30"),
    seed(2, "a. . \t|", "M:e.", "x"),
    seed(64, "REPLY\\..\\..\\victim.bin", "REPLY/../x", ""),
    seed(64, "..", ". .", "#05"),
    seed(64, "C:victim", "", "#05"),
    seed(64, "REPLY32.", "REPLY32 ", "nul.rpl"),
    seed(64, "CON", "com\u00b9.x", "LPT9 .rpl"),
    seed(64, "COM0", "Aux.x.y", "NULL"),
]


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for i, data in enumerate(SEEDS):
        (out / f"seed{i}").write_bytes(data)
    (out / "stamp").write_text("")


if __name__ == "__main__":
    main()
