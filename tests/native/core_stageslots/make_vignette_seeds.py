"""Seeds for the thumbnail fuzz target: a whole .raw8 file and near misses of its size,
a flat colour, a gradient and a two-tone picture (the first three bytes also set the
colour factors)."""
import sys
from pathlib import Path


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    raw8 = bytes((i * 7 + 3) & 0xFF for i in range(9952))
    seeds = {
        "raw8": raw8,
        "raw8_short": raw8[:9951],
        "raw8_long": raw8 + b"\x00",
        "flat": bytes([40, 80, 160]),
        "gradient": bytes(range(256)),
        "two_tone": bytes([128, 128, 128]) + bytes([0] * 13389) + bytes([255] * 13392),
    }
    for name, data in seeds.items():
        (out / name).write_bytes(data)
    (out / "stamp").write_text("")


main()
