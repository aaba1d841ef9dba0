#!/usr/bin/env python3
"""The BLAKE2b state after compressing two blocks whose byte counter crosses
from its low word into its high word, by a plain transcription of RFC 7693
section 3.2, checked first against Python's hashlib on ordinary messages
(whose counters never leave the low word)."""
import hashlib

MASK = (1 << 64) - 1
IV = [0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
      0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179]
SIGMA = [
    [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15],
    [14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3],
    [11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4],
    [7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8],
    [9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13],
    [2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9],
    [12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11],
    [13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10],
    [6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5],
    [10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0],
]


def rotr(x, n):
    return ((x >> n) | (x << (64 - n))) & MASK


def mix(v, a, b, c, d, x, y):
    v[a] = (v[a] + v[b] + x) & MASK
    v[d] = rotr(v[d] ^ v[a], 32)
    v[c] = (v[c] + v[d]) & MASK
    v[b] = rotr(v[b] ^ v[c], 24)
    v[a] = (v[a] + v[b] + y) & MASK
    v[d] = rotr(v[d] ^ v[a], 16)
    v[c] = (v[c] + v[d]) & MASK
    v[b] = rotr(v[b] ^ v[c], 63)


def compress(h, block, t, last):
    """RFC 7693 F: h the state vector, t the 128-bit offset counter."""
    v = h[:] + IV[:]
    v[12] ^= t & MASK
    v[13] ^= t >> 64
    if last:
        v[14] ^= MASK
    m = [int.from_bytes(block[8 * i:8 * i + 8], "little") for i in range(16)]
    for i in range(12):
        s = SIGMA[i % 10]
        mix(v, 0, 4, 8, 12, m[s[0]], m[s[1]])
        mix(v, 1, 5, 9, 13, m[s[2]], m[s[3]])
        mix(v, 2, 6, 10, 14, m[s[4]], m[s[5]])
        mix(v, 3, 7, 11, 15, m[s[6]], m[s[7]])
        mix(v, 0, 5, 10, 15, m[s[8]], m[s[9]])
        mix(v, 1, 6, 11, 12, m[s[10]], m[s[11]])
        mix(v, 2, 7, 8, 13, m[s[12]], m[s[13]])
        mix(v, 3, 4, 9, 14, m[s[14]], m[s[15]])
    return [h[i] ^ v[i] ^ v[i + 8] for i in range(8)]


def blake2b_512(data):
    h = IV[:]
    h[0] ^= 0x01010000 ^ 64
    blocks = [data[i:i + 128] for i in range(0, len(data), 128)] or [b""]
    t = 0
    for number, block in enumerate(blocks):
        t += len(block)
        h = compress(h, block.ljust(128, b"\0"), t, number == len(blocks) - 1)
    return b"".join(x.to_bytes(8, "little") for x in h)


for length in (0, 3, 127, 128, 129, 256, 1000):
    message = bytes((i * 37 + 11) % 256 for i in range(length))
    assert blake2b_512(message) == hashlib.blake2b(message).digest(), length

blocks = bytes((i * 7 + 1) % 256 for i in range(256))
h = IV[:]
t = ((0x0123456789abcdef << 64) | (MASK - 100))
for number in range(2):
    t += 128
    h = compress(h, blocks[128 * number:128 * number + 128], t, number == 1)
print("t1 = %#x, t0 = %d" % (t >> 64, t & MASK))
print(",\n".join("0x%016x" % x for x in h))
