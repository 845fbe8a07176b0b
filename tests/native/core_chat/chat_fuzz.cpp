// libFuzzer target: a received lobby chat entry and its sender's persona name through the
// module's decoding and through a second reading written here. Both must agree on whether
// a line is shown and on every unit of it; the decoding must read nothing past the entry.
//
// Input: a name byte (255: no name; else its length mod 100), that many name bytes, then
// the entry: every byte left, handed over with its exact size in a buffer of that size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/lobby/chat/lobby_chat_regles.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The reading written apart. A sequence's length comes from the lead byte's high bits;
// a run of continuation bytes still belongs to it while some well-formed sequence of that
// length begins with the bytes seen so far, which is asked of the range of code points
// the prefix can still reach (the rest filled with 0x80, then with 0xBF).
constexpr uint32_t kBad = 0xFFFFFFFF;

int LengthOf(uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

uint32_t Value(const std::vector<uint8_t>& bytes) {
  static constexpr uint8_t kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  uint32_t v = bytes[0] & kLeadMask[bytes.size()];
  for (size_t i = 1; i < bytes.size(); ++i) v = (v << 6) | (bytes[i] & 0x3F);
  return v;
}

bool Reachable(const std::vector<uint8_t>& prefix, int length) {
  std::vector<uint8_t> low = prefix;
  std::vector<uint8_t> high = prefix;
  low.resize(length, 0x80);
  high.resize(length, 0xBF);
  const uint32_t a = Value(low);
  const uint32_t b = Value(high);
  struct Range {
    uint32_t from, to;
  };
  std::vector<Range> allowed;
  if (length == 2) allowed = {{0x80, 0x7FF}};
  if (length == 3) allowed = {{0x800, 0xD7FF}, {0xE000, 0xFFFF}};
  if (length == 4) allowed = {{0x10000, 0x10FFFF}};
  for (const Range& r : allowed) {
    if (a <= r.to && b >= r.from) return true;
  }
  return false;
}

std::u16string Utf16(const std::string& text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    const int length = LengthOf(lead);
    std::vector<uint8_t> seen = {lead};
    if (length == 1) {
      out += static_cast<char16_t>(lead);
      ++i;
      continue;
    }
    if (length == 0 || !Reachable(seen, length)) {
      out += u'\xFFFD';
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (static_cast<int>(seen.size()) < length && j < text.size() &&
           (static_cast<uint8_t>(text[j]) & 0xC0) == 0x80) {
      seen.push_back(static_cast<uint8_t>(text[j]));
      if (!Reachable(seen, length)) {
        seen.pop_back();
        break;
      }
      ++j;
    }
    const uint32_t point = static_cast<int>(seen.size()) == length ? Value(seen) : kBad;
    if (point == kBad) {
      out += u'\xFFFD';
    } else if (point >= 0x10000) {
      out += static_cast<char16_t>(0xD800 | ((point - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 | ((point - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(point);
    }
    i = j;
  }
  return out;
}

std::optional<std::u16string> Expected(const std::vector<uint8_t>& entry, const char* name) {
  if (entry.empty()) return std::nullopt;
  const size_t n = entry.size() < 599 ? entry.size() : 599;
  if (n < 9 || std::memcmp(entry.data(), "VeskCHAT3", 9) != 0) return std::nullopt;
  std::string text;
  for (size_t i = 9; i < n && entry[i] != 0; ++i) text += static_cast<char>(entry[i]);
  std::string who = "?";
  if (name != nullptr && name[0] != 0) {
    who = name;
    if (who.size() > 79) {
      // The longest beginning of at most 79 bytes that is followed by no continuation byte.
      size_t keep = 79;
      while (keep > 0 && (static_cast<uint8_t>(who[keep]) & 0xC0) == 0x80) --keep;
      who.resize(keep);
    }
  }
  std::u16string line = Utf16(who + ": " + text);
  if (line.size() > 255) return std::nullopt;
  for (char16_t& unit : line) {
    if (unit < 0x20) unit = 0x20;
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t nameByte = data[0];
  const bool hasName = nameByte != 255;
  const size_t nameLength = hasName ? nameByte % 100 : 0;
  if (1 + nameLength > size) return 0;
  std::string nameText(reinterpret_cast<const char*>(data + 1), nameLength);
  const std::vector<uint8_t> entry(data + 1 + nameLength, data + size);
  // Exact-size copies: a read past either shows as an error of the address sanitizer.
  std::vector<uint8_t> entryCopy(entry);
  auto* name = hasName ? new char[nameLength + 1] : nullptr;
  if (name != nullptr) {
    std::memcpy(name, nameText.data(), nameLength);
    name[nameLength] = 0;
  }
  auto* buffer = entryCopy.empty() ? nullptr : new uint8_t[entryCopy.size()];
  if (buffer != nullptr) std::memcpy(buffer, entryCopy.data(), entryCopy.size());

  const std::optional<LigneRecue> got = LobbyChat_Decoder(buffer, static_cast<int>(entryCopy.size()), name);
  const std::optional<std::u16string> want = Expected(entry, name);
  Check(got.has_value() == want.has_value());
  if (got) {
    Check(got->longueur == want->size());
    Check(std::u16string(got->texte, got->longueur) == *want);
    Check(got->texte[got->longueur] == 0);
  }
  delete[] buffer;
  delete[] name;
  return 0;
}
