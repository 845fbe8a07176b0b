/*
 * Reads the host's LNK and BIN archive maps through guarded reads and answers questions about
 * them: whether a pack's archive is already mapped, under which key, and which key from 100 to
 * 9,999 is free. Host texts are read page by page, up to 256 bytes. Paths are compared in full
 * form with backslashes, ignoring case, while NativeArchivePath produces the host's own
 * forward-slash form.
 */
#include "extra/costume/packs/archive_maps.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "common/memory/memory_region.h"

namespace vesk::extra {
namespace {

// Reads are split at this size, so that a chunk never spans two pages.
constexpr size_t kPageSize = 0x1000;
constexpr DWORD kFullPathBuffer = 260;
constexpr DWORD kNativePathBuffer = 256;
// 255 characters plus the NUL fill the 256-byte buffer.
constexpr size_t kMaxNativePath = 255;

// Readability is checked first and the read itself is still guarded, so memory that changes
// between the two gives false rather than a fault.
bool ReadWord(uintptr_t address, uint32_t& value) {
  return RangeReadable(address, sizeof value) && GuardedRead(&value, address, sizeof value);
}

// The full form used for comparing: GetFullPathNameA, backslashes only.
std::optional<std::string> ComparableForm(const char* path) {
  char full[kFullPathBuffer];
  const DWORD length = GetFullPathNameA(path, kFullPathBuffer, full, nullptr);
  // GetFullPathNameA returns the size it would need, NUL included, when the buffer is too small,
  // so a length at or above 260 means the path did not fit.
  if (length == 0 || length >= kFullPathBuffer) return std::nullopt;
  std::string text(full, length);
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

}  // namespace

// Read a page at a time, so that a text that ends just before unreadable memory is
// still read.
std::optional<std::string> ReadHostText(uint32_t pointer) {
  if (pointer == 0) return std::nullopt;
  std::string text;
  uintptr_t at = HostPointer(pointer);
  while (text.size() < kHostTextBytes) {
    // Example: at 0x1FF0 gives n = min(0x1000 - 0xFF0, 256) = 16, so the next chunk starts on the
    // page at 0x2000.
    const size_t n = std::min(kPageSize - at % kPageSize, kHostTextBytes - text.size());
    // n never exceeds kHostTextBytes, so each chunk fits.
    char chunk[kHostTextBytes];
    if (!RangeReadable(at, n) || !GuardedRead(chunk, at, n)) return std::nullopt;
    if (const void* nul = std::memchr(chunk, 0, n)) {
      text.append(chunk, static_cast<size_t>(static_cast<const char*>(nul) - chunk));
      return text;
    }
    text.append(chunk, n);
    at += n;
  }
  // 256 bytes without a NUL give no text.
  return std::nullopt;
}

bool ReadArchiveMap(uintptr_t countAddress, uintptr_t arrayAddress, ArchiveMap& out) {
  out.clear();
  uint32_t count = 0;
  uint32_t array = 0;
  if (!ReadWord(countAddress, count) || !ReadWord(arrayAddress, array)) return false;
  // A count above 4,096 is taken as a map that cannot be read.
  if (count > kMaxArchiveMapEntries) return false;
  if (count == 0) return true;
  // At most 4,096 x 8 = 32,768 bytes, so the product cannot overflow.
  const size_t bytes = size_t{count} * sizeof(ArchiveMapEntry);
  if (array == 0 || !RangeReadable(HostPointer(array), bytes)) return false;
  out.resize(count);
  if (GuardedRead(out.data(), HostPointer(array), bytes)) return true;
  // A failed read leaves out empty, never partly filled.
  out.clear();
  return false;
}

// out.lnk is read first; if that fails, the BIN map is not read and out.bin keeps what it held.
bool ReadBothArchiveMaps(uintptr_t base, ArchiveMaps& out) {
  return ReadArchiveMap(base + GameLnkMapCount, base + GameLnkMapArray, out.lnk) &&
         ReadArchiveMap(base + GameBinMapCount, base + GameBinMapArray, out.bin);
}

bool SameArchivePath(uint32_t hostPath, const std::string& packPath) {
  const std::optional<std::string> text = ReadHostText(hostPath);
  if (!text) return false;
  const std::optional<std::string> host = ComparableForm(text->c_str());
  const std::optional<std::string> pack = ComparableForm(packPath.c_str());
  // A path that fails to become a full form never matches.
  return host && pack && _stricmp(host->c_str(), pack->c_str()) == 0;
}

ArchiveMatches CountArchiveMatches(const ArchiveMap& map, const std::string& packPath) {
  ArchiveMatches matches;
  for (const ArchiveMapEntry& entry : map) {
    if (!SameArchivePath(entry.path, packPath)) continue;
    matches.key = entry.key;
    ++matches.paths;
  }
  if (matches.paths == 0) return matches;
  // keys counts every entry with the last matched key, matches included: for {7,A},{7,B},{9,A} and
  // pack path A, key is 9, paths 2 and keys 1.
  for (const ArchiveMapEntry& entry : map) matches.keys += entry.key == matches.key ? 1 : 0;
  return matches;
}

int32_t FirstArchiveKey(const ArchiveMap& map, const std::string& packPath) {
  for (const ArchiveMapEntry& entry : map) {
    if (SameArchivePath(entry.path, packPath)) return entry.key;
  }
  return -1;
}

std::optional<int32_t> FreeArchiveKey(const ArchiveMaps& maps) {
  std::set<int32_t> used;
  for (const ArchiveMapEntry& entry : maps.lnk) used.insert(entry.key);
  for (const ArchiveMapEntry& entry : maps.bin) used.insert(entry.key);
  // Keys are tried in ascending order, so the first unused one is the smallest.
  for (int32_t key = kFirstPackArchiveKey; key <= kLastPackArchiveKey; ++key) {
    if (!used.contains(key)) return key;
  }
  return std::nullopt;
}

bool NativeArchivePath(const std::string& path, std::string& out) {
  char full[kNativePathBuffer];
  const DWORD length = GetFullPathNameA(path.c_str(), kNativePathBuffer, full, nullptr);
  // A length above 255 also covers the too-small buffer, when the returned value is the size that
  // would be needed.
  if (length == 0 || length > kMaxNativePath) return false;
  out.assign(full, length);
  std::replace(out.begin(), out.end(), '\\', '/');
  return true;
}

}  // namespace vesk::extra
