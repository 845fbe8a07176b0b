// Which build "game.exe" is. The supported digest rules when it is known; while it is
// empty, the build is told by the two fields of the PE header that the plug-ins check
// in the running game: the time stamp and the image size.
#pragma once

#include <cstddef>
#include <cstdint>

// The first bytes of game.exe read for its PE header.
constexpr size_t PeHeaderReadBytes = 4096;

struct PeIdentity {
  uint32_t timeDateStamp;
  uint32_t sizeOfImage;
};

// The identity of a 32-bit PE image from its first n bytes: false when they do not
// hold a whole PE32 header.
bool ReadPeIdentity(const uint8_t* bytes, size_t n, PeIdentity* out);

// 1 when the file at path is the supported build: its SHA-256 equals supportedDigest
// when that is not empty, else its PE identity equals expected.
int IsSupportedGameExe(const wchar_t* path, const char* supportedDigest, const PeIdentity& expected);
