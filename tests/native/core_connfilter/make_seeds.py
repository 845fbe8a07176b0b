"""Writes the seed corpus of the connection filter fuzz target: a joiner held, pinged,
answered and accepted; one refused; one oversized packet; a refused sender's packets of
every size; a few key texts."""
import os
import struct
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


# The target reads a member state byte as (byte mod 3) - 1: 1 is a pending member; and a
# type byte mod 8: 1, 3, 4 and 5 are the host's own types, which the gate passes.
PENDING = 1
JOIN = 6
OTHER = 7


def packet(sender, type_, data, member=PENDING, owner=1):
    return bytes([0, sender, type_, member, owner]) + struct.pack("<H", len(data)) + data


def tick(step):
    return bytes([1]) + struct.pack("<H", step)


def reply(sender, back, rtt):
    # A reply's sender byte names sender (byte mod 4) + 1, a packet's sender (byte mod 5).
    return bytes([2, sender - 1, back]) + struct.pack("<H", rtt)


def key(text):
    return bytes([3, len(text)]) + text


def minimum(n):
    return bytes([4, n])


seeds = {
    "accepted": minimum(3) + packet(1, JOIN, b"join-me") + b"".join(tick(250) + reply(1, 0, 40) for _ in range(5))
    + tick(10) + bytes([5, 255]) + bytes([5, 255]),
    "refused": minimum(3) + packet(2, JOIN, b"slow") + b"".join(tick(250) + reply(2, 0, 200) for _ in range(5))
    + tick(2000) + packet(2, JOIN, b"again") + tick(10) + bytes([5, 255]),
    "silent": minimum(5) + packet(3, OTHER, b"x" * 1500) + b"".join(tick(250) for _ in range(22)) + bytes([5, 255]),
    "oversized": minimum(4) + packet(4, JOIN, b"y" * 1501) + tick(5000) + bytes([5, 255]),
    "oversized-then-held": minimum(3) + packet(1, JOIN, b"z" * 1501) + packet(1, JOIN, b"z" * 1502)
    + packet(1, JOIN, b"w" * 1500) + packet(1, JOIN, b"v" * 1501) + tick(5000) + bytes([5, 255]),
    "blocked-every-size": minimum(3) + packet(2, JOIN, b"slow")
    + b"".join(tick(250) + reply(2, 0, 200) for _ in range(5)) + tick(2000)
    + packet(2, JOIN, b"q" * 1501) + packet(2, JOIN, b"r" * 2047) + tick(10)
    + packet(2, JOIN, b"s" * 1500) + packet(2, JOIN, b"t" * 1501) + minimum(0) + tick(10)
    + packet(2, JOIN, b"u" * 1501) + tick(10) + bytes([5, 255]),
    "keys": key(b"9") + key(b"-1") + key(b"") + key(b"abc") + key(b"99999999999") + key(b" 3x"),
}
for name, body in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(body)
with open(os.path.join(out, "stamp"), "w") as f:
    f.write("seeds\n")
