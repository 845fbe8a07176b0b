"""Writes the seed corpus of the connection filter fuzz target: a joiner held, pinged,
answered and accepted; one refused; one oversized packet; a few key texts."""
import os
import struct
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def packet(sender, type_, data, member=0, owner=1):
    return bytes([0, sender, type_, member, owner]) + struct.pack("<H", len(data)) + data


def tick(step):
    return bytes([1]) + struct.pack("<H", step)


def reply(sender, back, rtt):
    return bytes([2, sender, back]) + struct.pack("<H", rtt)


def key(text):
    return bytes([3, len(text)]) + text


def minimum(n):
    return bytes([4, n])


seeds = {
    "accepted": minimum(3) + packet(1, 9, b"join-me") + b"".join(tick(250) + reply(1, 0, 40) for _ in range(5))
    + tick(10) + bytes([5, 255]) + bytes([5, 255]),
    "refused": minimum(3) + packet(2, 9, b"slow") + b"".join(tick(250) + reply(2, 0, 200) for _ in range(5))
    + tick(2000) + packet(2, 9, b"again") + tick(10) + bytes([5, 255]),
    "silent": minimum(5) + packet(3, 11, b"x" * 1500) + b"".join(tick(250) for _ in range(22)) + bytes([5, 255]),
    "oversized": minimum(4) + packet(4, 9, b"y" * 1501) + tick(5000) + bytes([5, 255]),
    "oversized-then-held": minimum(3) + packet(1, 9, b"z" * 1501) + packet(1, 9, b"z" * 1502)
    + packet(1, 9, b"w" * 1500) + packet(1, 9, b"v" * 1501) + tick(5000) + bytes([5, 255]),
    "keys": key(b"9") + key(b"-1") + key(b"") + key(b"abc") + key(b"99999999999") + key(b" 3x"),
}
for name, body in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(body)
with open(os.path.join(out, "stamp"), "w") as f:
    f.write("seeds\n")
