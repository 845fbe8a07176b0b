// The size fix for the pack version of the host's common archive ("common.lnk"): that
// file holds larger particle resources than the stock one, and the host takes their
// sizes from four words of its own data. A stub on the host's load of the archive
// writes the pack version's sizes into those words before every load.
#pragma once

#include <cstdint>

namespace vesk::extra {

// Host offsets.
inline constexpr uint32_t GameCommonLoad = 0x4306A0;      // A1 and the address of kCommonLoadOperand
inline constexpr uint32_t kCommonLoadContinue = 0x4306A5;  // the first byte after that load
inline constexpr uint32_t kCommonLoadOperand = 0x2053870;

inline constexpr char kCommonArchiveName[] = "common.lnk";

// A supported file: its exact size and its SHA-256 as hexadecimal text.
struct FileIdentity {
  uint64_t size;
  const char* sha256;
};

// The pack version of common.lnk. Its digest can only be taken from the released file:
// empty here, and an empty digest never matches.
inline constexpr FileIdentity kPackCommonArchive = {282050560, ""};

// The file opens for reading (read sharing), holds exactly size bytes and its SHA-256,
// read in 64 KiB pieces, equals expectedHex ignoring case.
bool FileSha256Matches(const char* path, uint64_t size, const char* expectedHex);

// The game folder's common.lnk is the pack version and the host's load and size words
// are the supported build's: the stub is written and the load jumps to it. True only
// when the hook was written; every refusal but an allocation or protection failure
// writes one line.
bool ArmCommonLoadFix();

// Run by the stub on the host's thread: the pack version's four sizes, then one line.
void ApplyCommonSizes();

#ifdef VESK_TEST_SEAMS
// In place of kPackCommonArchive (null: kPackCommonArchive again).
void UseCommonArchiveForTests(const FileIdentity* identity);
#endif

}  // namespace vesk::extra
