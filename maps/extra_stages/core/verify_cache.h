// The verification cache: spares the SHA-256 of the large console-stage files at every
// start. A file passes at once only when the cache holds an entry for its relative path
// with the same size and last-write time and a digest that is (still) accepted for it;
// anything else hashes the file again. The cache never accepts a file on its own.
//
// Cache file format notes: one text line per file that passed,
//   digest|size|write-time high|write-time low|relative path\n
// digest = exactly 64 characters 0-9 a-f; the three numbers = 1 to 10 decimal digits
// that fit in 32 bits; path = 1 to 159 characters up to the line end ("\n" or "\r\n").
// A line that is not exactly this is ignored, and the file is then rewritten.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "maps/extra_stages/core/stage_table.h"

namespace TarnMaps::ExtraStages {

inline constexpr size_t kCacheEntriesMax = 160;
inline constexpr size_t kCachePathMax = 159;
inline constexpr size_t kCacheLineMax = 400;
inline constexpr size_t kDigestLength = 64;
inline constexpr char kCacheExtension[] = ".verified";

struct CacheEntry {
  std::string digest;
  uint32_t size = 0;
  uint32_t writeHigh = 0;
  uint32_t writeLow = 0;
  std::string path;
};

// One line with its line end; nothing unless it is exactly of the format above.
std::optional<CacheEntry> ParseCacheLine(std::string_view line);
std::string FormatCacheLine(const CacheEntry& entry);

// The log path with its extension replaced by ".verified".
std::string CachePathFor(const std::string& logPath);

// SHA-256 of a file as 64 lower-case hexadecimal characters, and the bytes read.
using HashFile = bool (*)(const char* path, char hex[kDigestLength + 1], uint64_t* size);
// The part's hash: reads of 1 MiB through one static buffer (part thread only).
bool HashInMegabyteReads(const char* path, char hex[kDigestLength + 1], uint64_t* size);

class VerifyCache {
 public:
  VerifyCache() = default;
  // cacheSwitch is asked once, at the first check: the [Verify] Cache switch.
  VerifyCache(std::string cachePath, HashFile hash, bool (*cacheSwitch)());

  // Size and digest check of one payload file under gameFolder.
  bool Verify(const std::string& gameFolder, const ConsoleStageFile& record);
  // Rewrites the cache file when the switch is on and the cache changed; a file that
  // cannot be written leaves the cache dirty.
  void Save();

  const std::vector<CacheEntry>& Entries() const { return entries_; }
  bool Dirty() const { return dirty_; }

 private:
  void LoadOnce();
  CacheEntry* Find(const char* path);
  void Store(CacheEntry* entry, const ConsoleStageFile& record, const FILETIME& written, const char* digest);

  std::string cachePath_;
  HashFile hash_ = nullptr;
  bool (*cacheSwitch_)() = nullptr;
  std::vector<CacheEntry> entries_;
  bool loaded_ = false;
  bool enabled_ = false;
  bool dirty_ = false;
};

// The part's cache, beside its log; made anew when the part's paths are set.
void ResetVerifyCache(const std::string& logPath);
// The part's check of one payload file under EsGameFolder (installer, menu, scenes).
bool VerifyWithCache(const ConsoleStageFile& record);
// Called once, at the end of the part thread.
void SaveVerifyCache();

}  // namespace TarnMaps::ExtraStages
