// DEFLATE decoder (RFC 1951). Format notes:
// - bits are taken least significant first; Huffman codes arrive most significant bit
//   first, so a code is decoded one bit at a time against the canonical code's counts
//   (no lookup tables);
// - block types: 0 stored, 1 fixed codes, 2 dynamic codes, 3 is reserved and fails;
// - every failure is final: the caller throws the whole output away.
#include "installer/zip/inflate.h"

#include <cstring>

namespace {

constexpr int MaxLiteralCodes = 286;   // HLIT + 257 limit
constexpr int MaxDistanceCodes = 30;   // HDIST + 1 limit
constexpr int FixedLiteralCodes = 288;
constexpr int CodeLengthCodes = 19;
constexpr int EndOfBlock = 256;
constexpr int FirstLengthSymbol = 257;
constexpr int LengthSymbols = 29;      // 257..285
constexpr int BlockStored = 0;
constexpr int BlockFixed = 1;
constexpr int BlockDynamic = 2;

constexpr uint16_t LengthBase[LengthSymbols] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,
                                                15, 17, 19, 23, 27, 31, 35, 43, 51,  59,
                                                67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LengthExtra[LengthSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t DistanceBase[MaxDistanceCodes] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DistanceExtra[MaxDistanceCodes] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,
                                                     4, 4, 5, 5, 6, 6, 7,  7,  8,  8,
                                                     9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// Order in which the code-length code lengths are sent.
constexpr uint8_t CodeLengthOrder[CodeLengthCodes] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

// Fills the bit buffer: eight bytes in one load while that many remain (the buffer then
// holds 56..63 valid bits; the bits above them are the next bytes, so a later load ORs
// the same values in again), else byte by byte up to 57 bits or the end of the input.
inline void TopUp(InflateState* s) {
  if (s->inLength - s->inPos >= 8) {
    uint64_t word;
    std::memcpy(&word, s->in + s->inPos, 8);  // x86: little-endian, as the bit order wants
    s->bitBuffer |= word << s->bitCount;
    s->inPos += (63 - s->bitCount) >> 3;
    s->bitCount |= 56;
    return;
  }
  while (s->bitCount <= 56 && s->inPos < s->inLength) {
    s->bitBuffer |= uint64_t(s->in[s->inPos++]) << s->bitCount;
    s->bitCount += 8;
  }
}

// n bits (0..16) into *value; false when the input is exhausted.
inline bool Bits(InflateState* s, uint32_t n, uint32_t* value) {
  if (s->bitCount < n) {
    TopUp(s);
    if (s->bitCount < n) return false;
  }
  *value = uint32_t(s->bitBuffer & ((uint64_t(1) << n) - 1));
  s->bitBuffer >>= n;
  s->bitCount -= n;
  return true;
}

// One symbol of a canonical code, bit by bit: -1 when no code matches or the input
// ends inside the code.
inline int Decode(InflateState* s, const HuffmanTable* h) {
  if (s->bitCount < HuffmanMaxBits) TopUp(s);
  uint64_t buffer = s->bitBuffer;
  const uint32_t available = s->bitCount < HuffmanMaxBits ? s->bitCount : HuffmanMaxBits;
  int code = 0;   // bits read so far
  int first = 0;  // first code of the current length
  int index = 0;  // index of that code's symbol
  for (uint32_t len = 1; len <= available; ++len) {
    code |= int(buffer & 1);
    buffer >>= 1;
    const int count = h->count[len];
    if (code - first < count) {
      s->bitBuffer = buffer;
      s->bitCount -= len;
      return h->symbol[index + code - first];
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -1;
}

// Copies a match; the source may overlap the bytes being written (distance < length).
// With a distance of 8 or more and room behind the match, whole 8-byte words are moved:
// each word's source was written before it is read, and the few bytes written past the
// match lie inside the output and are overwritten by what follows.
inline void CopyMatch(uint8_t* out, size_t distance, size_t length, size_t room) {
  const uint8_t* from = out - distance;
  if (distance >= 8 && room >= length + 8) {
    for (size_t i = 0; i < length; i += 8) {
      uint64_t word;
      std::memcpy(&word, from + i, 8);
      std::memcpy(out + i, &word, 8);
    }
    return;
  }
  for (size_t i = 0; i < length; ++i) out[i] = from[i];
}

// The symbols of one block up to end-of-block: 0 on success, 1 on failure.
inline int DecodeSymbols(InflateState* s, const HuffmanTable* literals, const HuffmanTable* distances) {
  for (;;) {
    int symbol = Decode(s, literals);
    if (symbol < 0) return 1;
    if (symbol < EndOfBlock) {
      if (s->outPos >= s->outCapacity) return 1;
      s->out[s->outPos++] = uint8_t(symbol);
      continue;
    }
    if (symbol == EndOfBlock) return 0;

    symbol -= FirstLengthSymbol;
    if (symbol >= LengthSymbols) return 1;  // 286 and 287 are not lengths
    uint32_t extra;
    if (!Bits(s, LengthExtra[symbol], &extra)) return 1;
    const size_t length = LengthBase[symbol] + extra;

    symbol = Decode(s, distances);
    if (symbol < 0 || symbol >= MaxDistanceCodes) return 1;
    if (!Bits(s, DistanceExtra[symbol], &extra)) return 1;
    const size_t distance = DistanceBase[symbol] + extra;

    if (distance > s->outPos) return 1;                 // before the first byte
    if (length > s->outCapacity - s->outPos) return 1;  // past the output
    CopyMatch(s->out + s->outPos, distance, length, s->outCapacity - s->outPos);
    s->outPos += length;
  }
}

int Stored(InflateState* s) {
  // Drop the rest of the current byte, then hand back the whole bytes still buffered.
  s->bitCount -= s->bitCount & 7;
  s->inPos -= s->bitCount / 8;
  s->bitBuffer = 0;
  s->bitCount = 0;
  if (s->inLength - s->inPos < 4) return 1;
  const uint8_t* p = s->in + s->inPos;
  const uint32_t len = uint32_t(p[0]) | uint32_t(p[1]) << 8;
  const uint32_t nlen = uint32_t(p[2]) | uint32_t(p[3]) << 8;
  s->inPos += 4;
  if ((len ^ nlen) != 0xFFFF) return 1;
  if (len > s->inLength - s->inPos) return 1;
  if (len > s->outCapacity - s->outPos) return 1;
  std::memcpy(s->out + s->outPos, s->in + s->inPos, len);
  s->inPos += len;
  s->outPos += len;
  return 0;
}

struct FixedTables {
  HuffmanTable literals;
  HuffmanTable distances;
};

FixedTables BuildFixedTables() {
  FixedTables t{};
  uint8_t lengths[FixedLiteralCodes];
  int sym = 0;
  for (; sym < 144; ++sym) lengths[sym] = 8;
  for (; sym < 256; ++sym) lengths[sym] = 9;
  for (; sym < 280; ++sym) lengths[sym] = 7;
  for (; sym < FixedLiteralCodes; ++sym) lengths[sym] = 8;
  HuffmanBuild(&t.literals, lengths, FixedLiteralCodes);
  for (sym = 0; sym < MaxDistanceCodes; ++sym) lengths[sym] = 5;
  HuffmanBuild(&t.distances, lengths, MaxDistanceCodes);
  return t;
}

int Fixed(InflateState* s) {
  static const FixedTables tables = BuildFixedTables();  // built once, on first use
  return InflateCodes(s, &tables.literals, &tables.distances);
}

// A literal/length or distance code may be incomplete only when it is a single code of
// length 1 (an encoder with one used distance sends it that way); any other gap means
// a damaged stream.
bool AcceptableCode(int built, const HuffmanTable* h, int n) {
  if (built == 0) return true;
  if (built < 0) return false;
  return h->count[1] == 1 && h->count[0] + h->count[1] == n;
}

int Dynamic(InflateState* s) {
  uint32_t hlit, hdist, hclen;
  if (!Bits(s, 5, &hlit) || !Bits(s, 5, &hdist) || !Bits(s, 4, &hclen)) return 1;
  const int nlen = int(hlit) + FirstLengthSymbol;
  const int ndist = int(hdist) + 1;
  const int ncode = int(hclen) + 4;
  if (nlen > MaxLiteralCodes || ndist > MaxDistanceCodes) return 1;

  uint8_t lengths[MaxLiteralCodes + MaxDistanceCodes] = {};
  for (int i = 0; i < ncode; ++i) {
    uint32_t len;
    if (!Bits(s, 3, &len)) return 1;
    lengths[CodeLengthOrder[i]] = uint8_t(len);
  }
  HuffmanTable lencode;
  if (HuffmanBuild(&lencode, lengths, CodeLengthCodes) != 0) return 1;

  const int total = nlen + ndist;
  int index = 0;
  while (index < total) {
    const int symbol = Decode(s, &lencode);
    if (symbol < 0) return 1;
    if (symbol < 16) {
      lengths[index++] = uint8_t(symbol);
      continue;
    }
    uint8_t repeated = 0;
    uint32_t times;
    if (symbol == 16) {
      if (index == 0) return 1;  // nothing to repeat
      repeated = lengths[index - 1];
      if (!Bits(s, 2, &times)) return 1;
      times += 3;
    } else if (symbol == 17) {
      if (!Bits(s, 3, &times)) return 1;
      times += 3;
    } else {
      if (!Bits(s, 7, &times)) return 1;
      times += 11;
    }
    if (index + int(times) > total) return 1;
    std::memset(lengths + index, repeated, times);
    index += int(times);
  }
  if (lengths[EndOfBlock] == 0) return 1;  // a block must be able to end

  HuffmanTable literals, distances;
  if (!AcceptableCode(HuffmanBuild(&literals, lengths, nlen), &literals, nlen)) return 1;
  if (!AcceptableCode(HuffmanBuild(&distances, lengths + nlen, ndist), &distances, ndist)) return 1;
  return InflateCodes(s, &literals, &distances);
}

}  // namespace

int HuffmanBuild(HuffmanTable* table, const uint8_t* lengths, int n) {
  if (n < 0 || n > HuffmanMaxSymbols) return -1;
  std::memset(table->count, 0, sizeof table->count);
  for (int sym = 0; sym < n; ++sym) {
    if (lengths[sym] > HuffmanMaxBits) return -1;
    table->count[lengths[sym]]++;
  }
  if (table->count[0] == n) return 0;  // no codes: complete, but nothing decodes

  int left = 1;  // codes of the current length still free
  for (int len = 1; len <= HuffmanMaxBits; ++len) {
    left <<= 1;
    left -= table->count[len];
    if (left < 0) return left;  // over-subscribed
  }

  uint16_t offsets[HuffmanMaxBits + 1];
  offsets[1] = 0;
  for (int len = 1; len < HuffmanMaxBits; ++len) offsets[len + 1] = uint16_t(offsets[len] + table->count[len]);
  for (int sym = 0; sym < n; ++sym)
    if (lengths[sym] != 0) table->symbol[offsets[lengths[sym]]++] = uint16_t(sym);
  return left;
}

int InflateCodes(InflateState* state, const HuffmanTable* literals, const HuffmanTable* distances) {
  // Works on a local copy: the output bytes are uint8_t and may alias anything, so
  // writing through state would make the compiler reload the bit buffer after each byte.
  InflateState local = *state;
  const int result = DecodeSymbols(&local, literals, distances);
  *state = local;
  return result;
}

int Inflate(uint8_t* out, size_t capacity, size_t* written, const uint8_t* in, size_t inLength) {
  return InflateReporting(out, capacity, written, in, inLength, nullptr);
}

int InflateReporting(uint8_t* out, size_t capacity, size_t* written, const uint8_t* in, size_t inLength,
                     const InflateBlockReport& report) {
  InflateState s{in, inLength, 0, 0, 0, out, capacity, 0};
  uint32_t last = 0;
  do {
    const size_t blockStart = s.outPos;
    uint32_t type;
    if (!Bits(&s, 1, &last) || !Bits(&s, 2, &type)) return 1;
    int failed = 1;
    if (type == BlockStored) failed = Stored(&s);
    else if (type == BlockFixed) failed = Fixed(&s);
    else if (type == BlockDynamic) failed = Dynamic(&s);
    if (failed) return failed;
    if (report && s.outPos > blockStart && !report(out + blockStart, s.outPos - blockStart)) return 1;
  } while (!last);
  *written = s.outPos;
  return 0;
}
