// The inflater against zlib's compressor, and hand-made bit streams for each failure
// rule of the decoder. Also the CRC-32 against zlib's.
#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "installer/zip/crc32.h"
#include "installer/zip/inflate.h"
#include "zip_builder.h"

namespace {

// Result of decoding: nullopt-like flag plus bytes.
struct Decoded {
  bool ok;
  std::string bytes;
};

Decoded Decode(const std::string& stream, size_t capacity) {
  // Inflates into a buffer of exactly capacity bytes; Inflate returns nonzero on failure, and on
  // success written is the output length, so the string is cut to it.
  std::string out(capacity, '\0');
  size_t written = 0;
  const int failed = Inflate(reinterpret_cast<uint8_t*>(out.data()), capacity, &written,
                             reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
  if (failed) return {false, {}};
  out.resize(written);
  return {true, out};
}

TEST(InflateVersusZlib, RandomAndTextAtSeveralLevelsAndStrategies) {
  const std::vector<std::pair<const char*, std::string>> inputs = {
      {"text", WordText(400000, 1)},
      {"random", RandomBytes(200000, 2)},
      {"zeros", std::string(100000, '\0')},
      {"short", "a"},
      {"empty", ""},
      {"runs", WordText(2000, 3) + std::string(70000, 'x') + RandomBytes(3000, 4) + WordText(50000, 5)},
  };
  for (const auto& [name, data] : inputs) {
    for (int level : {0, 1, 6, 9}) {
      for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE, Z_FILTERED}) {
        SCOPED_TRACE(testing::Message() << name << " level " << level << " strategy " << strategy);
        // Each zlib raw stream must decode into exactly the data's size and fail with one byte
        // less, so the inflater never writes past its capacity. Level 0 gives stored blocks and
        // Z_FIXED fixed-code blocks.
        const std::string stream = DeflateRaw(data, level, strategy);
        const Decoded d = Decode(stream, data.size());
        ASSERT_TRUE(d.ok);
        EXPECT_TRUE(d.bytes == data);
        if (!data.empty()) {
          EXPECT_FALSE(Decode(stream, data.size() - 1).ok) << "output overrun";
        }
      }
    }
  }
}

TEST(InflateVersusZlib, EveryCutOfAStreamFails) {
  const std::string data = WordText(3000, 9) + RandomBytes(500, 9);
  for (int level : {0, 9}) {
    const std::string stream = DeflateRaw(data, level);
    // Every prefix, from empty up to one byte short, must fail at both levels.
    for (size_t cut = 0; cut < stream.size(); ++cut)
      EXPECT_FALSE(Decode(stream.substr(0, cut), data.size()).ok) << "level " << level << " cut " << cut;
  }
}

// Bits least significant first; Huffman codes most significant bit first.
struct BitWriter {
  std::string bytes;
  // used counts the bits filled in the last byte; starting at 8 makes the first bit open a new
  // byte.
  int used = 8;
  void Put(uint32_t value, int n) {
    for (int i = 0; i < n; ++i) {
      if (used == 8) {
        bytes.push_back(0);
        used = 0;
      }
      // Bit i of value goes to the next free bit of the last byte, so fields pack from the least
      // significant bit up, as RFC 1951 orders them.
      bytes.back() = char(bytes.back() | (((value >> i) & 1) << used));
      ++used;
    }
  }
  void Code(uint32_t code, int len) {
    // Huffman codes are sent top bit first, one bit at a time through Put.
    for (int i = len - 1; i >= 0; --i) Put((code >> i) & 1, 1);
  }
  // Align drops the rest of the current byte, so Byte appends a whole byte on a boundary, as the
  // stored-block LEN and NLEN need.
  void Align() { used = 8; }
  void Byte(uint8_t b) {
    Align();
    bytes.push_back(char(b));
  }
};

// Fixed code of a literal/length symbol.
void FixedSymbol(BitWriter& w, int sym) {
  // These are RFC 1951's fixed literal/length codes: 0-143 in 8 bits from 0x30, 144-255 in 9 bits
  // from 0x190, 256-279 in 7 bits from 0, and 280-287 in 8 bits from 0xC0.
  if (sym < 144) w.Code(0x30 + sym, 8);
  else if (sym < 256) w.Code(0x190 + sym - 144, 9);
  else if (sym < 280) w.Code(sym - 256, 7);
  else w.Code(0xC0 + sym - 280, 8);
}

// Canonical codes for lengths, as RFC 1951 section 3.2.2 assigns them.
std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
  int count[16] = {};
  for (int l : lengths) count[l]++;
  // Length 0 marks an unused symbol and takes no code space.
  count[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  // Example: lengths {2, 1, 3, 3} give count[1]=1, count[2]=1, count[3]=2, so next[1]=0,
  // next[2]=2, next[3]=6 and the codes are 10, 0, 110, 111.
  for (int bits = 1; bits < 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s]) codes[s] = next[lengths[s]]++;
  return codes;
}

// Code-length code used by the hand-made dynamic blocks: symbols 0..12 with 4 bits,
// 13..18 with 5 bits (a complete code).
std::vector<int> CodeLengthLengths() {
  // Complete because 13 codes of 4 bits and 6 of 5 bits fill 13/16 + 6/32 = 1 of the code space.
  std::vector<int> l(19, 5);
  for (int s = 0; s <= 12; ++s) l[s] = 4;
  return l;
}

// The order in which RFC 1951 sends the 19 code-length code lengths.
constexpr int CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct DynamicBlock {
  std::vector<int> literalLengths;   // nlen entries
  std::vector<int> distanceLengths;  // ndist entries
  std::vector<int> codeLengthLengths = CodeLengthLengths();
  // Code-length symbols to send instead of the plain lengths: {symbol, extra value}.
  std::vector<std::pair<int, int>> lengthSymbols;
};

// Writes the header of a final dynamic block; returns the literal and distance codes.
void WriteDynamicHeader(BitWriter& w, const DynamicBlock& b, std::vector<uint32_t>* lit, std::vector<uint32_t>* dist) {
  // BFINAL 1 and BTYPE 2 (dynamic), then HLIT = count - 257, HDIST = count - 1 and HCLEN 15, so
  // all 19 code-length lengths follow in 3 bits each.
  w.Put(1, 1);
  w.Put(2, 2);
  w.Put(uint32_t(b.literalLengths.size() - 257), 5);
  w.Put(uint32_t(b.distanceLengths.size() - 1), 5);
  w.Put(19 - 4, 4);
  for (int i = 0; i < 19; ++i) w.Put(uint32_t(b.codeLengthLengths[CodeLengthOrder[i]]), 3);
  const std::vector<uint32_t> cl = CanonicalCodes(b.codeLengthLengths);
  std::vector<std::pair<int, int>> symbols = b.lengthSymbols;
  // Without explicit lengthSymbols, the literal lengths and then the distance lengths are each
  // sent as one plain symbol, with no repeat codes.
  if (symbols.empty()) {
    for (int l : b.literalLengths) symbols.push_back({l, 0});
    for (int l : b.distanceLengths) symbols.push_back({l, 0});
  }
  for (auto [sym, extra] : symbols) {
    w.Code(cl[sym], b.codeLengthLengths[sym]);
    // Repeat symbols carry extra bits: 16 repeats the previous length 3-6 times (2 bits), 17 gives
    // 3-10 zeros (3 bits) and 18 gives 11-138 zeros (7 bits).
    if (sym == 16) w.Put(uint32_t(extra), 2);
    if (sym == 17) w.Put(uint32_t(extra), 3);
    if (sym == 18) w.Put(uint32_t(extra), 7);
  }
  *lit = CanonicalCodes(b.literalLengths);
  *dist = CanonicalCodes(b.distanceLengths);
}

// Literals 'a' and 'b' and end-of-block with 2 bits each; 257 (length 3) too.
DynamicBlock SmallBlock(std::vector<int> distanceLengths) {
  DynamicBlock b;
  // 258 entries make HLIT 1; four codes of length 2 fill the code exactly (4 x 1/4).
  b.literalLengths.assign(258, 0);
  b.literalLengths['a'] = 2;
  b.literalLengths['b'] = 2;
  b.literalLengths[256] = 2;
  b.literalLengths[257] = 2;
  b.distanceLengths = distanceLengths;
  return b;
}

// "ab", then a match of length 3 at distance 1 (distance symbol 0) when asked, then end.
Decoded DecodeSmallBlock(const DynamicBlock& b, bool match) {
  BitWriter w;
  std::vector<uint32_t> lit, dist;
  WriteDynamicHeader(w, b, &lit, &dist);
  w.Code(lit['a'], 2);
  w.Code(lit['b'], 2);
  if (match) {
    w.Code(lit[257], 2);
    w.Code(dist[0], b.distanceLengths[0]);
  }
  w.Code(lit[256], 2);
  return Decode(w.bytes, 100);
}

TEST(InflateRules, HandMadeDynamicBlocksDecode) {
  // Distances {1, 1} form a complete code, so 'a', 'b', then length 3 at distance 1 copies 'b'
  // three times: abbbb. With a single zero distance length, the block still decodes as long as no
  // match is sent.
  EXPECT_EQ(DecodeSmallBlock(SmallBlock({1, 1}), true).bytes, "abbbb");
  EXPECT_EQ(DecodeSmallBlock(SmallBlock({0}), false).bytes, "ab") << "no distance codes at all";
}

TEST(InflateRules, OneIncompleteCodeIsAcceptedOnlyAsASingleCodeOfLengthOne) {
  // A lone distance code of length 1 is the one incomplete code accepted; a lone length-2 code, or
  // two length-2 codes filling half the space, are refused.
  const Decoded single = DecodeSmallBlock(SmallBlock({1}), true);
  EXPECT_TRUE(single.ok);
  EXPECT_EQ(single.bytes, "abbbb");
  EXPECT_FALSE(DecodeSmallBlock(SmallBlock({2}), true).ok) << "a single code of length 2";
  EXPECT_FALSE(DecodeSmallBlock(SmallBlock({2, 2}), true).ok) << "two codes of length 2";
  DynamicBlock oneLiteral = SmallBlock({0});
  // 257 entries make HLIT 0, and end-of-block alone with length 1 is a single incomplete literal
  // code, accepted the same way.
  oneLiteral.literalLengths.assign(257, 0);
  oneLiteral.literalLengths[256] = 1;
  BitWriter w;
  std::vector<uint32_t> lit, dist;
  WriteDynamicHeader(w, oneLiteral, &lit, &dist);
  w.Code(lit[256], 1);
  EXPECT_TRUE(Decode(w.bytes, 10).ok) << "a literal code of end-of-block alone";
}

TEST(InflateRules, HuffmanBuildReportsCompleteOverAndUnder) {
  HuffmanTable t;
  const uint8_t complete[] = {1, 2, 3, 3};
  const uint8_t over[] = {1, 1, 1};
  const uint8_t under[] = {2, 2};
  // The sign of the result gives the case: {1, 2, 3, 3} sums 1/2 + 1/4 + 1/8 + 1/8 = 1 (zero), {1,
  // 1, 1} sums 3/2 (negative), {2, 2} sums 1/2 (positive).
  EXPECT_EQ(HuffmanBuild(&t, complete, 4), 0);
  EXPECT_LT(HuffmanBuild(&t, over, 3), 0);
  EXPECT_GT(HuffmanBuild(&t, under, 2), 0) << "incomplete";
}

struct StreamCase {
  const char* what;
  std::string stream;
  size_t capacity;
};

std::string Fixed(const std::vector<int>& symbols, std::vector<std::pair<int, int>> distances = {}) {
  BitWriter w;
  // BFINAL 1, BTYPE 1 (fixed codes). Each length symbol above 256 takes the next {distance symbol,
  // extra value}; distance symbols are 5-bit fixed codes with (d - 2) / 2 extra bits from symbol 4
  // on.
  w.Put(1, 1);
  w.Put(1, 2);
  size_t d = 0;
  for (int s : symbols) {
    FixedSymbol(w, s);
    if (s > 256 && d < distances.size()) {  // length symbols 257..264 have no extra bits
      w.Code(uint32_t(distances[d].first), 5);
      w.Put(uint32_t(distances[d].second), distances[d].first < 4 ? 0 : (distances[d].first - 2) / 2);
      ++d;
    }
  }
  return w.bytes;
}

std::string Stored(uint16_t len, uint16_t nlen, const std::string& data, bool final = true) {
  BitWriter w;
  // BFINAL, BTYPE 0, then LEN and NLEN little-endian after a byte boundary, then the raw data;
  // NLEN must be LEN's complement, e.g. 0xFFFC for 3.
  w.Put(final ? 1 : 0, 1);
  w.Put(0, 2);
  w.Byte(uint8_t(len));
  w.Byte(uint8_t(len >> 8));
  w.Byte(uint8_t(nlen));
  w.Byte(uint8_t(nlen >> 8));
  return w.bytes + data;
}

std::string DynamicStream(const DynamicBlock& b) {
  BitWriter w;
  std::vector<uint32_t> lit, dist;
  WriteDynamicHeader(w, b, &lit, &dist);
  // Sends end-of-block when the literal code has one, then appends eight zero bytes so the decoder
  // has input to read past the header.
  if (!lit.empty() && b.literalLengths.size() > 256 && b.literalLengths[256]) w.Code(lit[256], b.literalLengths[256]);
  return w.bytes + std::string(8, '\0');
}

TEST(InflateRules, ControlStreamsDecode) {
  EXPECT_EQ(Decode(Fixed({'a', 'b', 256}), 10).bytes, "ab");
  // Length symbol 257 is length 3 and distance symbol 0 is distance 1, so after 'a' the match
  // copies it three times: aaaa. A zero-length stored block fits zero capacity, and a non-final
  // stored block chains to the next.
  EXPECT_EQ(Decode(Fixed({'a', 257, 256}, {{0, 0}}), 10).bytes, "aaaa");
  EXPECT_EQ(Decode(Stored(3, 0xFFFC, "xyz"), 10).bytes, "xyz");
  EXPECT_EQ(Decode(Stored(0, 0xFFFF, ""), 0).bytes, "");
  EXPECT_EQ(Decode(Stored(2, 0xFFFD, "ab", false) + Stored(1, 0xFFFE, "c"), 3).bytes, "abc");
}

std::vector<StreamCase> FailingStreams() {
  std::vector<StreamCase> cases;
  {
    BitWriter w;
    w.Put(1, 1);
    // BTYPE 3 is reserved.
    w.Put(3, 2);
    cases.push_back({"block type 3", w.bytes + std::string(4, '\0'), 10});
  }
  cases.push_back({"NLEN is not the complement of LEN", Stored(3, 0xFFFD, "xyz"), 10});
  cases.push_back({"stored bytes missing", Stored(3, 0xFFFC, "xy"), 10});
  cases.push_back({"stored block past the output", Stored(3, 0xFFFC, "xyz"), 2});
  cases.push_back({"stored block header cut", Stored(3, 0xFFFC, "").substr(0, 3), 10});
  // Distance symbol 1 is distance 2, but only one byte precedes the match.
  cases.push_back({"distance too far", Fixed({'a', 257, 256}, {{1, 0}}), 10});
  cases.push_back({"distance before any output", Fixed({257, 256}, {{0, 0}}), 10});
  cases.push_back({"literal past the output", Fixed({'a', 'b', 'c', 256}), 2});
  // 'a' plus a 3-byte match is 4 bytes, one over the capacity of 3.
  cases.push_back({"match past the output", Fixed({'a', 257, 256}, {{0, 0}}), 3});
  // Fixed codes exist for length symbol 286 and distance symbol 30, but RFC 1951 gives them no
  // meaning in data.
  cases.push_back({"length symbol 286", Fixed({'a', 286, 256}), 10});
  cases.push_back({"distance symbol 30", Fixed({'a', 257, 256}, {{30, 0}}), 10});
  cases.push_back({"input exhausted before the final block", Stored(1, 0xFFFE, "a", false), 10});
  cases.push_back({"input exhausted inside a block", Fixed({'a', 'b', 'c', 256}).substr(0, 2), 10});
  cases.push_back({"empty input", "", 10});
  {
    DynamicBlock over = SmallBlock({1, 1});
    // Two length-1 codes on top of four of length 2 sum to 2; three length-1 distances sum to 3/2;
    // shortening one code-length code to 1 bit overfills by 1/2 - 1/16 = 7/16.
    over.literalLengths['c'] = 1;
    over.literalLengths['d'] = 1;
    cases.push_back({"over-subscribed literal code", DynamicStream(over), 10});
    DynamicBlock overDistance = SmallBlock({1, 1, 1});
    cases.push_back({"over-subscribed distance code", DynamicStream(overDistance), 10});
    DynamicBlock overLengths = SmallBlock({1, 1});
    overLengths.codeLengthLengths[0] = 1;
    cases.push_back({"over-subscribed code-length code", DynamicStream(overLengths), 10});
    DynamicBlock incompleteLengths = SmallBlock({1, 1});
    // Dropping symbol 18 leaves the code-length code at 31/32.
    incompleteLengths.codeLengthLengths[18] = 0;
    cases.push_back({"incomplete code-length code", DynamicStream(incompleteLengths), 10});
    DynamicBlock noEnd = SmallBlock({1, 1});
    // The literal code stays complete, but end-of-block has no code.
    noEnd.literalLengths[256] = 0;
    noEnd.literalLengths['c'] = 2;
    cases.push_back({"end-of-block without a code", DynamicStream(noEnd), 10});
    DynamicBlock incompleteLiterals = SmallBlock({1, 1});
    // Three literal codes of length 2 fill only 3/4, and an incomplete code with more than one
    // symbol is refused.
    incompleteLiterals.literalLengths['b'] = 0;
    cases.push_back({"incomplete literal code of three codes", DynamicStream(incompleteLiterals), 10});
  }
  {
    DynamicBlock repeatFirst = SmallBlock({1, 1});
    // Symbol 16 as the very first length has nothing to repeat.
    repeatFirst.lengthSymbols = {{16, 0}};
    cases.push_back({"repeat with no previous length", DynamicStream(repeatFirst), 10});
    DynamicBlock runsPast = SmallBlock({1, 1});
    runsPast.lengthSymbols = {{18, 127}, {18, 127}, {18, 127}};  // 3 x 138 zeros > 260 lengths
    cases.push_back({"repeats past the lengths", DynamicStream(runsPast), 10});
  }
  {
    BitWriter w;  // HLIT 30: 287 literal/length codes
    w.Put(1, 1);
    w.Put(2, 2);
    w.Put(30, 5);
    w.Put(0, 5);
    w.Put(15, 4);
    // HLIT 30 makes 257 + 30 = 287 literal/length codes, above 286; HDIST 31 makes 32 distance
    // codes, above 30.
    cases.push_back({"HLIT above 286", w.bytes + std::string(40, '\0'), 10});
    BitWriter d;  // HDIST 31: 32 distance codes
    d.Put(1, 1);
    d.Put(2, 2);
    d.Put(0, 5);
    d.Put(31, 5);
    d.Put(15, 4);
    cases.push_back({"HDIST above 30", d.bytes + std::string(40, '\0'), 10});
  }
  return cases;
}

TEST(InflateRules, EachFailureRuleFails) {
  for (const StreamCase& c : FailingStreams()) EXPECT_FALSE(Decode(c.stream, c.capacity).ok) << c.what;
}

TEST(Crc32, SameValuesAsZlibForEveryLengthAndAlignment) {
  const std::string data = RandomBytes(5000, 11);
  // Starts 0 to 8, with lengths on both sides of 8 and 16, shift each length across the byte
  // alignments; 8 + 4991 still fits the 5000 bytes.
  for (size_t start = 0; start < 9; ++start)
    for (size_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 100u, 4096u, 4991u}) {
      const std::string piece = data.substr(start, n);
      EXPECT_EQ(Crc32Update(0, piece.data(), n), ZlibCrc(piece)) << start << " " << n;
    }
  EXPECT_EQ(Crc32Update(0, "123456789", 9), 0xCBF43926u) << "the check value of CRC-32";
  // A CRC passed back in continues it, so two pieces give the whole buffer's value, and zero bytes
  // leave it unchanged.
  const uint32_t chained = Crc32Update(Crc32Update(0, data.data(), 1234), data.data() + 1234, data.size() - 1234);
  EXPECT_EQ(chained, ZlibCrc(data));
  EXPECT_EQ(Crc32Update(0x12345678u, data.data(), 0), 0x12345678u);
}

}  // namespace
