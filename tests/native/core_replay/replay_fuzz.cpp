// libFuzzer target: every input, read as the host's 64-byte file name followed by the
// file's bytes, gets from the plug-in's replay reader exactly the answer of a second
// reading written here from the format: whether it is a replay, every header field, the
// mode and length texts; and the reader writes nothing of the entry but those fields.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/replay/replay_fichier.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The stream, decoded the plain way: a queue of flag bits, the whole input, then cut.
std::vector<uint8_t> Decoded(const uint8_t* in, size_t n) {
  std::vector<uint8_t> out;
  uint8_t ring[4096] = {};
  unsigned write = 4078;
  const auto put = [&](uint8_t byte) {
    out.push_back(byte);
    ring[write] = byte;
    write = (write + 1) % 4096;
  };
  size_t at = 0;
  unsigned flags = 0;
  int bitsLeft = 0;
  while (out.size() < 512) {
    if (bitsLeft == 0) {
      if (n - at < 2) break;  // a flag byte counts only with a byte after it
      flags = in[at++];
      bitsLeft = 8;
    }
    const bool literal = (flags & 1) != 0;
    flags >>= 1;
    --bitsLeft;
    if (literal) {
      if (at == n) break;
      put(in[at++]);
      continue;
    }
    if (n - at < 2) break;
    const unsigned position = in[at] | (in[at + 1] & 0xF0u) << 4;
    const unsigned length = (in[at + 1] & 0x0Fu) + 3;
    at += 2;
    for (unsigned k = 0; k < length; ++k) put(ring[(position + k) % 4096]);
  }
  if (out.size() > 512) out.resize(512);
  return out;
}

uint64_t Little(const std::vector<uint8_t>& bytes, size_t at, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value |= static_cast<uint64_t>(bytes[at + i]) << (8 * i);
  return value;
}

std::string ModeOf(const uint8_t* name) {
  const int code = 10 * static_cast<int8_t>(name[5]) + static_cast<int8_t>(name[6]);
  if (code == 560) return "RANKED MATCH";
  if (code > 560) return "LOBBY MATCH";
  if (code >= 532 && code <= 535) return "VERSUS";
  return "REPLAY";
}

// A field's text, which must end within the field.
std::string Text(const CaractereReplay* field, size_t size) {
  std::string text;
  size_t i = 0;
  for (; i < size && field[i] != 0; ++i) {
    Check(field[i] < 0x80);
    text.push_back(static_cast<char>(field[i]));
  }
  Check(i < size);
  return text;
}

bool Same(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t name[kNomHoteOctets] = {};
  const size_t nameBytes = size < kNomHoteOctets ? size : kNomHoteOctets;
  std::memcpy(name, data, nameBytes);
  const std::vector<uint8_t> file(data + nameBytes, data + size);

  ReplayEntry before;
  std::memset(&before, 0x5A, sizeof before);
  ReplayEntry entry = before;
  HeureReplay utc;
  std::memset(&utc, 0x5A, sizeof utc);
  const HeureReplay utcBefore = utc;
  const bool read = ReplayMenu_LireFichier(name, file.data(), file.size(), &entry, &utc);

  const std::vector<uint8_t> decoded = Decoded(file.data(), file.size());
  const bool named = std::memchr(name, 0, sizeof name) != nullptr;
  const bool replay = named && decoded.size() >= 440 && std::memcmp(decoded.data(), "IBPR", 4) == 0;
  Check(read == replay);
  if (!replay) {
    Check(Same(&entry, &before, sizeof entry));
    Check(Same(&utc, &utcBefore, sizeof utc));
    return 0;
  }
  Check(entry.stage == decoded[64]);
  Check(entry.char1 == decoded[78]);
  Check(entry.char2 == decoded[110]);
  Check(entry.player1Id == Little(decoded, 208, 8));
  Check(entry.player2Id == Little(decoded, 248, 8));
  Check(entry.valid == 1);
  const uint16_t* fields = &utc.annee;
  for (size_t i = 0; i < 8; ++i) Check(fields[i] == Little(decoded, 424 + 2 * i, 2));
  Check(Text(entry.modeText, kTexteMode) == ModeOf(name));
  const auto length = static_cast<unsigned long>(Little(decoded, 12, 4));
  char expected[32];
  std::snprintf(expected, sizeof expected, "%02lu:%02lu", length / 3600, (length / 60) % 60);
  Check(Text(entry.lengthText, kTexteDuree) == expected);
  // Nothing else of the entry was written.
  Check(entry.ordinal == before.ordinal && entry.archived == before.archived);
  Check(Same(entry.name1, before.name1, sizeof entry.name1) && Same(entry.name2, before.name2, sizeof entry.name2));
  Check(Same(entry.char1Name, before.char1Name, sizeof entry.char1Name));
  Check(Same(entry.char2Name, before.char2Name, sizeof entry.char2Name));
  Check(Same(entry.stageName, before.stageName, sizeof entry.stageName));
  Check(Same(entry.dateText, before.dateText, sizeof entry.dateText));
  Check(Same(&entry.localTime, &before.localTime, sizeof entry.localTime));
  return 0;
}
