// Replay files as the host writes them, built from the format: a 512-byte header with
// the fields the list reads, packed into an LZSS stream of literals only (a flag byte of
// ones before every 8 bytes).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace replay_test {

struct Header {
  uint32_t length = 0;  // host frames
  uint8_t stage = 0;
  uint8_t char1 = 0;
  uint8_t char2 = 0;
  uint64_t player1 = 0;
  uint64_t player2 = 0;
  uint16_t time[8] = {2024, 3, 0, 9, 21, 5, 7, 0};  // year, month, weekday, day, hour, minute, second, ms (UTC)
  char magic[5] = "IBPR";
};

template <typename T>
void Put(std::vector<uint8_t>& bytes, size_t at, T value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

// The decoded header: magic at 0, length at 12, stage at 64, characters at 78 and 110,
// Steam ids at 208 and 248, the recording time at 424.
inline std::vector<uint8_t> HeaderBytes(const Header& h, size_t size = 512) {
  std::vector<uint8_t> bytes(512, 0xA5);
  std::memcpy(bytes.data(), h.magic, 4);
  Put(bytes, 12, h.length);
  bytes[64] = h.stage;
  bytes[78] = h.char1;
  bytes[110] = h.char2;
  Put(bytes, 208, h.player1);
  Put(bytes, 248, h.player2);
  std::memcpy(bytes.data() + 424, h.time, sizeof h.time);
  bytes.resize(size);
  return bytes;
}

// Literals only: each group of up to 8 bytes behind a flag byte whose low bits are set.
inline std::vector<uint8_t> Literals(const std::vector<uint8_t>& plain) {
  std::vector<uint8_t> stream;
  for (size_t at = 0; at < plain.size(); at += 8) {
    const size_t n = plain.size() - at < 8 ? plain.size() - at : 8;
    stream.push_back(static_cast<uint8_t>((1u << n) - 1));
    stream.insert(stream.end(), plain.begin() + at, plain.begin() + at + n);
  }
  return stream;
}

inline std::vector<uint8_t> ReplayFile(const Header& h, size_t decodedSize = 512) {
  return Literals(HeaderBytes(h, decodedSize));
}

// A host name as the host keeps it: 64 bytes, NUL-padded.
inline std::vector<uint8_t> HostName(const std::string& name) {
  std::vector<uint8_t> bytes(64, 0);
  std::memcpy(bytes.data(), name.data(), name.size() < 64 ? name.size() : 64);
  return bytes;
}

}  // namespace replay_test
