// The host's two archive maps, which its DLC mount fills: the LNK map of data archives
// (.lnk) and the BIN map of link tables (.bin), each a count and a pointer to an array
// of {i32 archive key, pointer to a NUL-terminated path}. The host writes its paths
// with forward slashes; a pack's path is compared in full form, ignoring case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::extra {

// Host offsets.
inline constexpr uint32_t GameLnkMapCount = 0xF94A6C;
inline constexpr uint32_t GameLnkMapArray = 0xF94A74;
inline constexpr uint32_t GameBinMapCount = 0xF94A7C;
inline constexpr uint32_t GameBinMapArray = 0xF94A84;
inline constexpr uint32_t kMaxArchiveMapEntries = 4096;

inline constexpr int32_t kFirstPackArchiveKey = 100;
inline constexpr int32_t kLastPackArchiveKey = 9999;

// One map entry as the host lays it out.
struct ArchiveMapEntry {
  int32_t key;
  uint32_t path;  // host pointer
};
static_assert(sizeof(ArchiveMapEntry) == 8);
static_assert(offsetof(ArchiveMapEntry, path) == 4);

using ArchiveMap = std::vector<ArchiveMapEntry>;

struct ArchiveMaps {
  ArchiveMap lnk;
  ArchiveMap bin;
};

// The NUL-terminated host text at pointer, when a NUL lies within its first 256 bytes
// and every byte up to it is readable.
inline constexpr size_t kHostTextBytes = 256;
std::optional<std::string> ReadHostText(uint32_t pointer);

// Both words committed and readable, the count at most 4,096 (0: an empty map), and a
// non-null array whose count x 8 bytes are readable.
bool ReadArchiveMap(uintptr_t countAddress, uintptr_t arrayAddress, ArchiveMap& out);
// Both maps of the host at base.
bool ReadBothArchiveMaps(uintptr_t base, ArchiveMaps& out);

// The host path (a host text as above) names the same file as
// the pack path: both made full, slashes turned into backslashes, compared ignoring case.
bool SameArchivePath(uint32_t hostPath, const std::string& packPath);

struct ArchiveMatches {
  int32_t key = -1;    // the key of the last entry with the pack's path
  uint32_t paths = 0;  // entries with the pack's path
  uint32_t keys = 0;   // entries with that key
};
ArchiveMatches CountArchiveMatches(const ArchiveMap& map, const std::string& packPath);
// The key of the first entry with the pack's path, else -1.
int32_t FirstArchiveKey(const ArchiveMap& map, const std::string& packPath);

// The smallest key from 100 to 9,999 that no entry of either map uses.
std::optional<int32_t> FreeArchiveKey(const ArchiveMaps& maps);

// The full path in the host's own form (1 to 255 characters, forward slashes).
bool NativeArchivePath(const std::string& path, std::string& out);

}  // namespace vesk::extra
