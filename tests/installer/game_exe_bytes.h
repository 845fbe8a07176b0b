// The bytes of a game.exe as the installer tells the game by them: a PE header with a
// time stamp and an image size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A game.exe whose PE header carries the supported build's time stamp and image size.
std::string SupportedGameExe();
// A game.exe header with the given identity; magic 0x10B is a 32-bit image.
std::string PeHeader(uint32_t stamp, uint32_t size, uint16_t magic = 0x10B, size_t length = 0x200);
