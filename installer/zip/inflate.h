// The installer's own DEFLATE decoder (RFC 1951), decoding Huffman codes bit by bit
// with canonical count and symbol tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

constexpr int HuffmanMaxBits = 15;
constexpr int HuffmanMaxSymbols = 288;  // literal/length; distance 30, code-length 19

// Canonical code: number of codes of each length 0..15 and the symbols ordered by
// code length, then by symbol value.
struct HuffmanTable {
  uint16_t count[HuffmanMaxBits + 1];
  uint16_t symbol[HuffmanMaxSymbols];
};

struct InflateState {
  const uint8_t* in;
  size_t inLength;
  size_t inPos;
  uint64_t bitBuffer;
  uint32_t bitCount;
  uint8_t* out;
  size_t outCapacity;
  size_t outPos;
};

// 0 for a complete code, negative when over-subscribed, positive (the codes left)
// when incomplete.
int HuffmanBuild(HuffmanTable* table, const uint8_t* lengths, int n);

// Decodes one block's symbols up to end-of-block: 0 on success, nonzero on failure.
int InflateCodes(InflateState* state, const HuffmanTable* literals, const HuffmanTable* distances);

// Decodes a whole raw DEFLATE stream into out (at most capacity bytes): 0 on success
// with *written set to the bytes produced, nonzero on any failure.
int Inflate(uint8_t* out, size_t capacity, size_t* written, const uint8_t* in, size_t inLength);

// The bytes a block produced (final: later blocks only read them), told after each
// block; false stops the decoding with a failure.
using InflateBlockReport = std::function<bool(const uint8_t* data, size_t n)>;
// The same decoding, telling each block's bytes as it ends, so that a caller can hash
// and write them, and show its progress, while a large entry is decoded.
int InflateReporting(uint8_t* out, size_t capacity, size_t* written, const uint8_t* in, size_t inLength,
                     const InflateBlockReport& report);
