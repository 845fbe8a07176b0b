// Byte shapes written as in a disassembly listing: "55 8B EC FF 25 addr C3", where each
// "addr" is the next 32-bit value of the list, little-endian.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vesk::test {

std::vector<uint8_t> HexBytes(const std::string& text, std::initializer_list<uint32_t> addresses = {});

}  // namespace vesk::test
