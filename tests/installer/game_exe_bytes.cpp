/*
 * Builds minimal PE file bytes for tests: PeHeader fills a zeroed 0x200-byte buffer with the MZ
 * signature, the PE header offset at 0x3C, the time stamp, the optional-header magic and
 * SizeOfImage, all little-endian; SupportedGameExe passes host_game's supported stamp and size.
 */
#include "game_exe_bytes.h"

#include "common/host/host_game.h"

std::string PeHeader(uint32_t stamp, uint32_t size, uint16_t magic, size_t length) {
  std::string bytes(0x200, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char(v >> (8 * i));
  };
  bytes[0] = 'M';
  bytes[1] = 'Z';
  put32(0x3C, 0x80);
  bytes.replace(0x80, 4, std::string("PE\0\0", 4));
  put32(0x88, stamp);
  bytes[0x98] = char(magic & 0xFF);
  bytes[0x99] = char(magic >> 8);
  put32(0xD0, size);
  // The header fields are written first, so a length below 0xD4 cuts them off and a larger one
  // pads with zeros.
  bytes.resize(length);
  return bytes;
}

std::string SupportedGameExe() { return PeHeader(vesk::game::kHostTimeDateStamp, vesk::game::kHostSizeOfImage); }
