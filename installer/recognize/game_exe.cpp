// The build of game.exe, by digest or by its PE header.
#include "installer/recognize/game_exe.h"

#include <windows.h>

#include <cstring>

#include "installer/zip/sha256.h"

namespace {

// Format rules of the PE header, each checked before the read it allows:
constexpr size_t DosHeaderBytes = 0x40;        // "MZ", then the PE header's offset at 0x3C
constexpr size_t PeOffsetField = 0x3C;
constexpr size_t TimeStampField = 8;           // "PE\0\0", then the COFF header: machine, sections, time stamp
constexpr size_t OptionalHeaderStart = 24;     // "PE\0\0" and the 20-byte COFF header
constexpr size_t SizeOfImageField = 56;        // in the optional header
constexpr uint16_t Pe32Magic = 0x10B;          // a 32-bit image, as the game is

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool SameDigest(const wchar_t* path, const char* supportedDigest) {
  char digest[Sha256HexCapacity];
  return Sha256File(path, digest) && std::strcmp(digest, supportedDigest) == 0;
}

bool SameIdentity(const wchar_t* path, const PeIdentity& expected) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  uint8_t head[PeHeaderReadBytes];
  DWORD got = 0;
  const bool read = ReadFile(file, head, sizeof head, &got, nullptr) != 0;
  CloseHandle(file);
  PeIdentity found;
  return read && ReadPeIdentity(head, got, &found) && found.timeDateStamp == expected.timeDateStamp &&
         found.sizeOfImage == expected.sizeOfImage;
}

}  // namespace

bool ReadPeIdentity(const uint8_t* bytes, size_t n, PeIdentity* out) {
  if (n < DosHeaderBytes || bytes[0] != 'M' || bytes[1] != 'Z') return false;
  const size_t pe = U32(bytes + PeOffsetField);
  if (pe > n || n - pe < OptionalHeaderStart + SizeOfImageField + 4) return false;
  if (std::memcmp(bytes + pe, "PE\0\0", 4) != 0) return false;
  const uint8_t* optional = bytes + pe + OptionalHeaderStart;
  if (U16(optional) != Pe32Magic) return false;
  out->timeDateStamp = U32(bytes + pe + TimeStampField);
  out->sizeOfImage = U32(optional + SizeOfImageField);
  return true;
}

int IsSupportedGameExe(const wchar_t* path, const char* supportedDigest, const PeIdentity& expected) {
  if (supportedDigest[0]) return SameDigest(path, supportedDigest) ? 1 : 0;
  return SameIdentity(path, expected) ? 1 : 0;
}
