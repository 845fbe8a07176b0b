#!/usr/bin/env python3
"""Reference values pinned in maths_test.cpp, computed apart from the plug-in's code.

Two routes, printed as C++ table rows:
- the true values, with mpmath at 60 digits (sine, cosine, atan2, atan, the matrix
  products, inverses, rotations, quaternions and planes);
- the bits that the fixed-order algorithm must give, from a second implementation of
  it written here with Python floats (IEEE binary64, rounded to nearest) and binary32
  rounding through struct (single operations on binary32 values are exact in binary64
  and rounded once, which gives the binary32 result).

Run by hand: python3 reference_values.py
"""
import math
import struct

import mpmath

mpmath.mp.dps = 60


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def bits32(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def bits64(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def from64(b):
    return struct.unpack("<d", struct.pack("<Q", b))[0]


TWO_OVER_PI = from64(0x3FE45F306DC9C883)
P1 = from64(0x3FF921FB54400000)
P2 = from64(0x3DD0B4611A626331)
T = from64(0x3FD126145E9ECD56)
R = from64(0x3FFBB67AE8584CAA)
PI_6 = from64(0x3FE0C152382D7365)
PI_2 = from64(0x3FF921FB54442D18)
PI = from64(0x400921FB54442D18)


def inv_fact(n):
    return 1.0 / float(math.factorial(n))


def sincos(a):
    w = a
    k = float(math.floor(w * TWO_OVER_PI + 0.5))
    r = (w - k * P1) - k * P2
    z = r * r
    s = ((((((z * inv_fact(13) - inv_fact(11)) * z + inv_fact(9)) * z - inv_fact(7)) * z + inv_fact(5)) * z
          - inv_fact(3)) * z + 1.0) * r
    c = ((((((inv_fact(12) - z * inv_fact(14)) * z - inv_fact(10)) * z + inv_fact(8)) * z - inv_fact(6)) * z
          + inv_fact(4)) * z - 0.5) * z + 1.0
    q = int(k - float(math.floor(k * 0.25)) * 4.0)
    pairs = {0: (s, c), 1: (c, -s), 2: (-s, -c)}
    sn, cs = pairs.get(q, (-c, s))
    return f32(sn), f32(cs)


def atan_series(z):
    t = z * z
    v = 0.0
    for n in range(21, 1, -2):
        e = -1.0 if n & 2 else 1.0
        v = (v + e / float(n)) * t
    return (v + 1.0) * z


def atan2_core(y, x):
    if x == 0.0 and y == 0.0:
        return math.copysign(PI if math.copysign(1.0, x) < 0 else 0.0, y)
    ax, ay = abs(x), abs(y)
    t = ay / ax if ax >= ay else ax / ay
    u = atan_series(t) if t <= T else atan_series((t * R - 1.0) / (t + R)) + PI_6
    if ax < ay:
        u = PI_2 - u
    if x < 0:
        u = PI - u
    if y < 0:
        u = -u
    return u


def fsqrt(x):
    return f32(math.sqrt(x)) if x >= 0 else float("nan")


def multiply(a, b):
    r = []
    for i in range(4):
        for j in range(4):
            acc = f32(a[4 * i] * b[j])
            for k in range(1, 4):
                acc = f32(acc + f32(a[4 * i + k] * b[4 * k + j]))
            r.append(acc)
    return r


def mul3(a, b, c):
    return f32(f32(a * b) * c)


# The adjugate entries as (sign of each term, the three indices), terms in order.
COFACTORS = {
    0: [(+1, 5, 10, 15), (-1, 5, 11, 14), (-1, 9, 6, 15), (+1, 9, 7, 14), (+1, 13, 6, 11), (-1, 13, 7, 10)],
    4: [(-1, 4, 10, 15), (+1, 4, 11, 14), (+1, 8, 6, 15), (-1, 8, 7, 14), (-1, 12, 6, 11), (+1, 12, 7, 10)],
    8: [(+1, 4, 9, 15), (-1, 4, 11, 13), (-1, 8, 5, 15), (+1, 8, 7, 13), (+1, 12, 5, 11), (-1, 12, 7, 9)],
    12: [(-1, 4, 9, 14), (+1, 4, 10, 13), (+1, 8, 5, 14), (-1, 8, 6, 13), (-1, 12, 5, 10), (+1, 12, 6, 9)],
    1: [(-1, 1, 10, 15), (+1, 1, 11, 14), (+1, 9, 2, 15), (-1, 9, 3, 14), (-1, 13, 2, 11), (+1, 13, 3, 10)],
    5: [(+1, 0, 10, 15), (-1, 0, 11, 14), (-1, 8, 2, 15), (+1, 8, 3, 14), (+1, 12, 2, 11), (-1, 12, 3, 10)],
    9: [(-1, 0, 9, 15), (+1, 0, 11, 13), (+1, 8, 1, 15), (-1, 8, 3, 13), (-1, 12, 1, 11), (+1, 12, 3, 9)],
    13: [(+1, 0, 9, 14), (-1, 0, 10, 13), (-1, 8, 1, 14), (+1, 8, 2, 13), (+1, 12, 1, 10), (-1, 12, 2, 9)],
    2: [(+1, 1, 6, 15), (-1, 1, 7, 14), (-1, 5, 2, 15), (+1, 5, 3, 14), (+1, 13, 2, 7), (-1, 13, 3, 6)],
    6: [(-1, 0, 6, 15), (+1, 0, 7, 14), (+1, 4, 2, 15), (-1, 4, 3, 14), (-1, 12, 2, 7), (+1, 12, 3, 6)],
    10: [(+1, 0, 5, 15), (-1, 0, 7, 13), (-1, 4, 1, 15), (+1, 4, 3, 13), (+1, 12, 1, 7), (-1, 12, 3, 5)],
    14: [(-1, 0, 5, 14), (+1, 0, 6, 13), (+1, 4, 1, 14), (-1, 4, 2, 13), (-1, 12, 1, 6), (+1, 12, 2, 5)],
    3: [(-1, 1, 6, 11), (+1, 1, 7, 10), (+1, 5, 2, 11), (-1, 5, 3, 10), (-1, 9, 2, 7), (+1, 9, 3, 6)],
    7: [(+1, 0, 6, 11), (-1, 0, 7, 10), (-1, 4, 2, 11), (+1, 4, 3, 10), (+1, 8, 2, 7), (-1, 8, 3, 6)],
    11: [(-1, 0, 5, 11), (+1, 0, 7, 9), (+1, 4, 1, 11), (-1, 4, 3, 9), (-1, 8, 1, 7), (+1, 8, 3, 5)],
    15: [(+1, 0, 5, 10), (-1, 0, 6, 9), (-1, 4, 1, 10), (+1, 4, 2, 9), (+1, 8, 1, 6), (-1, 8, 2, 5)],
}


def cofactor(m, k):
    terms = COFACTORS[k]
    # The first term's sign is a negation of its first factor; the others are added or
    # subtracted in order.
    s0, a, b, c = terms[0]
    acc = mul3(s0 * m[a], m[b], m[c])
    for sign, a, b, c in terms[1:]:
        acc = f32(acc + sign * mul3(m[a], m[b], m[c]))
    return acc


def inverse(m):
    c = [cofactor(m, k) for k in range(16)]
    det = f32(f32(f32(f32(m[0] * c[0]) + f32(m[1] * c[4])) + f32(m[2] * c[8])) + f32(m[3] * c[12]))
    if det == 0.0:
        return det, None
    inv = f32(1.0 / det)
    return det, [f32(ck * inv) for ck in c]


def rotation_axis(v, angle):
    x, y, z = v
    l = fsqrt(f32(f32(f32(x * x) + f32(y * y)) + f32(z * z)))
    if l != 0.0:
        x, y, z = f32(x / l), f32(y / l), f32(z / l)
    s, c = sincos(angle)
    t = f32(1.0 - c)
    m = lambda a, b: f32(a * b)
    add = lambda a, b: f32(a + b)
    sub = lambda a, b: f32(a - b)
    return [add(m(m(t, x), x), c), add(m(m(t, y), x), m(s, z)), sub(m(m(t, z), x), m(s, y)), 0.0,
            sub(m(m(t, x), y), m(s, z)), add(m(m(t, y), y), c), add(m(m(t, z), y), m(s, x)), 0.0,
            add(m(m(t, x), z), m(s, y)), sub(m(m(t, y), z), m(s, x)), add(m(m(t, z), z), c), 0.0,
            0.0, 0.0, 0.0, 1.0]


def twice_root(x):
    r = fsqrt(x)
    return f32(r + r)


def quaternion(m):
    tr = f32(f32(f32(m[0] + m[5]) + m[10]) + 1.0)
    d = lambda a, b: f32(a / b)
    if tr > 1.0:
        s = twice_root(tr)
        return [d(f32(m[6] - m[9]), s), d(f32(m[8] - m[2]), s), d(f32(m[1] - m[4]), s), f32(s * 0.25)], "trace"
    i = 1 if m[5] > m[0] else 0
    if m[10] > (m[5] if i else m[0]):
        s = twice_root(f32(f32(f32(m[10] + 1.0) - m[0]) - m[5]))
        return [d(f32(m[8] + m[2]), s), d(f32(m[9] + m[6]), s), f32(s * 0.25), d(f32(m[1] - m[4]), s)], "z"
    if i == 0:
        s = twice_root(f32(f32(f32(m[0] + 1.0) - m[5]) - m[10]))
        return [f32(s * 0.25), d(f32(m[4] + m[1]), s), d(f32(m[8] + m[2]), s), d(f32(m[6] - m[9]), s)], "x"
    s = twice_root(f32(f32(f32(m[5] + 1.0) - m[0]) - m[10]))
    return [d(f32(m[4] + m[1]), s), f32(s * 0.25), d(f32(m[9] + m[6]), s), d(f32(m[8] - m[2]), s)], "y"


def plane(p1, p2, p3):
    e1 = [f32(p2[i] - p1[i]) for i in range(3)]
    e2 = [f32(p3[i] - p1[i]) for i in range(3)]
    n = [f32(f32(e1[1] * e2[2]) - f32(e1[2] * e2[1])), f32(f32(e1[2] * e2[0]) - f32(e1[0] * e2[2])),
         f32(f32(e1[0] * e2[1]) - f32(e1[1] * e2[0]))]
    l = fsqrt(f32(f32(f32(n[0] * n[0]) + f32(n[1] * n[1])) + f32(n[2] * n[2])))
    a, b, c = (0.0, 0.0, 0.0) if l == 0.0 else (f32(n[0] / l), f32(n[1] / l), f32(n[2] / l))
    d = -f32(f32(f32(a * p1[0]) + f32(b * p1[1])) + f32(c * p1[2]))
    return [a, b, c, d]


# --- true values ---------------------------------------------------------------------

def true_rotation(v, angle):
    x, y, z = (mpmath.mpf(c) for c in v)
    l = mpmath.sqrt(x * x + y * y + z * z)
    x, y, z = x / l, y / l, z / l
    s, c = mpmath.sin(angle), mpmath.cos(angle)
    t = 1 - c
    return [t * x * x + c, t * y * x + s * z, t * z * x - s * y, 0, t * x * y - s * z, t * y * y + c,
            t * z * y + s * x, 0, t * x * z + s * y, t * y * z - s * x, t * z * z + c, 0, 0, 0, 0, 1]


def true_matrix_product(a, b):
    return [mpmath.fsum(mpmath.mpf(a[4 * i + k]) * b[4 * k + j] for k in range(4)) for i in range(4) for j in range(4)]


def true_inverse(m):
    mm = mpmath.matrix(4, 4)
    for k in range(16):
        mm[k // 4, k % 4] = m[k]
    inv = mm ** -1
    return mpmath.det(mm), [inv[k // 4, k % 4] for k in range(16)]


def hx32(values):
    return ", ".join("0x%08X" % bits32(v) for v in values)


def show(label, x):
    print("  %s: %s" % (label, mpmath.nstr(x, 20)))


SINCOS_INPUTS = [f32(v) for v in [0.0, math.pi / 2, 1.0, -1.0, 0.5, 3.0, -2.5, 10.0, 100.0, 1000.0, 100000.0,
                                   -7.25, 0.001, 2 * math.pi, math.pi, 2.0]]
ATAN2_INPUTS = [(1.0, 1.0), (1.0, -1.0), (-1.0, -1.0), (-1.0, 1.0), (0.1, 1.0), (1.0, 0.1), (3.0, -4.0),
                (-2.5, 0.3), (0.001, 5.0), (0.26, 1.0), (0.27, 1.0), (1.0, 0.0), (0.0, -1.0), (-1.0, 0.0),
                (-0.0, 1.0), (-0.0, -1.0), (1e-300, 1e-300), (123456.0, -0.5)]

print("// DetSinCos: angle bits, true sine, true cosine, sine bits, cosine bits")
for a in SINCOS_INPUTS:
    s, c = sincos(a)
    ts, tc = mpmath.sin(mpmath.mpf(a)), mpmath.cos(mpmath.mpf(a))
    print("    {0x%08X, %s, %s, 0x%08X, 0x%08X}," % (bits32(a), mpmath.nstr(ts, 20), mpmath.nstr(tc, 20),
                                                    bits32(s), bits32(c)))

print("// DetAtan2Core: y, x, true atan2, result bits")
for y, x in ATAN2_INPUTS:
    u = atan2_core(y, x)
    print("    {%r, %r, %s, 0x%016XULL}," % (y, x, mpmath.nstr(mpmath.atan2(y, x), 20), bits64(u)))

print("// DetAtanSeries(0.25), true atan(0.25):", hex(bits64(atan_series(0.25))), mpmath.nstr(mpmath.atan(0.25), 20))

A = [1.5, -2.0, 0.25, 3.0, 0.5, 1.0, -1.25, 2.0, -3.0, 0.75, 2.5, -0.5, 4.0, -1.0, 0.125, 1.0]
B = [0.3, 1.7, -2.2, 0.9, -1.1, 0.4, 2.6, -0.8, 1.9, -0.6, 0.2, 1.3, -0.7, 2.1, -1.5, 0.5]
A = [f32(v) for v in A]
B = [f32(v) for v in B]
print("// A * B bits:", hx32(multiply(A, B)))
print("// A * B true:", [mpmath.nstr(v, 12) for v in true_matrix_product(A, B)])
print("// B * A bits:", hx32(multiply(B, A)))

det, inv = inverse(B)
tdet, tinv = true_inverse(B)
print("// inverse(B) det bits 0x%08X true %s" % (bits32(det), mpmath.nstr(tdet, 20)))
print("// inverse(B) bits:", hx32(inv))
print("// inverse(B) true:", [mpmath.nstr(v, 12) for v in tinv])

AXIS = [f32(1.0), f32(2.0), f32(-2.0)]
ANGLE = f32(0.7)
print("// rotation axis (1,2,-2) angle 0.7 bits:", hx32(rotation_axis(AXIS, ANGLE)))
print("// rotation true:", [mpmath.nstr(v, 12) for v in true_rotation(AXIS, mpmath.mpf(ANGLE))])
print("// zero axis, angle 0.7 bits:", hx32(rotation_axis([0.0, 0.0, 0.0], ANGLE)))


def quat_matrix(q):
    """Rotation matrix (row vectors) of a unit quaternion, true values rounded to single."""
    x, y, z, w = (mpmath.mpf(c) for c in q)
    n = mpmath.sqrt(x * x + y * y + z * z + w * w)
    x, y, z, w = x / n, y / n, z / n, w / n
    m = [1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0,
         2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0,
         2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0, 0, 0, 0, 1]
    return [f32(float(v)) for v in m], [x, y, z, w]


for name, q in [("trace", (0.1, 0.2, 0.3, 0.9)), ("x", (0.9, 0.2, 0.1, 0.1)), ("y", (0.2, 0.9, 0.1, 0.1)),
                ("z", (0.1, 0.2, 0.9, 0.1))]:
    m, tq = quat_matrix(q)
    got, branch = quaternion(m)
    print("// quaternion %s: matrix %s" % (name, hx32(m)))
    print("//   branch %s bits %s true %s" % (branch, hx32(got), [mpmath.nstr(v, 12) for v in tq]))
D = [f32(-1.0 / 3.0), 0.0, 0.0, 0.0, 0.0, f32(-1.0 / 3.0), 0.0, 0.0, 0.0, 0.0, f32(-1.0 / 3.0), 0.0, 0, 0, 0, 1.0]
got, branch = quaternion(D)
print("// equal diagonal -1/3: branch %s bits %s" % (branch, hx32(got)))

P1_, P2_, P3_ = [f32(1.0), f32(2.0), f32(3.0)], [f32(4.0), f32(-1.0), f32(0.5)], [f32(-2.0), f32(0.25), f32(5.0)]
print("// plane bits:", hx32(plane(P1_, P2_, P3_)))
n = [mpmath.mpf(P2_[1] - P1_[1]) * (P3_[2] - P1_[2]) - mpmath.mpf(P2_[2] - P1_[2]) * (P3_[1] - P1_[1]),
     mpmath.mpf(P2_[2] - P1_[2]) * (P3_[0] - P1_[0]) - mpmath.mpf(P2_[0] - P1_[0]) * (P3_[2] - P1_[2]),
     mpmath.mpf(P2_[0] - P1_[0]) * (P3_[1] - P1_[1]) - mpmath.mpf(P2_[1] - P1_[1]) * (P3_[0] - P1_[0])]
ln = mpmath.sqrt(sum(v * v for v in n))
tn = [v / ln for v in n]
print("// plane true:", [mpmath.nstr(v, 12) for v in tn + [-(tn[0] * P1_[0] + tn[1] * P1_[1] + tn[2] * P1_[2])]])
print("// collinear plane bits:", hx32(plane(P1_, P1_, P3_)))
