/*
 * Turns a space-separated hex listing into bytes, replacing each addr word with the next value
 * from the list, written little-endian.
 */
#include "tests/extra_kit/hex_bytes.h"

#include <sstream>
#include <stdexcept>

namespace vesk::test {

std::vector<uint8_t> HexBytes(const std::string& text, std::initializer_list<uint32_t> addresses) {
  std::vector<uint8_t> bytes;
  const uint32_t* next = addresses.begin();
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    if (word != "addr") {
      bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
      continue;
    }
    if (next == addresses.end()) throw std::invalid_argument("more addr words than addresses");
    // Low byte first, so 0x10203040 gives 40 30 20 10; addresses left over after the last addr
    // word are ignored.
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(*next >> shift));
    ++next;
  }
  return bytes;
}

}  // namespace vesk::test
