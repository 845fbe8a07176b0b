/*
 * Keeps a per-path record of digests that passed, so a payload file whose size and last-write time
 * match a stored entry is not hashed again. Verify is the entry point: it loads the cache file on
 * its first call (only when the switch is on), checks the size from file attributes, tries the
 * stored entry, and otherwise hashes the file and stores the result. Store and damaged lines set
 * dirty_, and Save rewrites the whole file only while dirty_ is set. The free functions wrap one
 * global instance, which ResetVerifyCache rebuilds from the log path; every hash goes through the
 * single static 1 MiB buffer.
 */
#include "maps/extra_stages/core/verify_cache.h"

#include <cstdio>
#include <cstring>

#include "common/data/file_digest.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/core/settings.h"

namespace TarnMaps::ExtraStages {
namespace {

constexpr size_t kHashReadSize = 1 << 20;
// Ten digits hold any 32-bit value, but 9999999999 also has ten, so ParseNumber still checks the
// range.
constexpr size_t kNumberDigitsMax = 10;
constexpr char kSeparator = '|';
// The explicit length keeps the NUL inside the view; a plain literal would end before it.
constexpr std::string_view kNotInPath("\r\n\0", 3);

// Shared by every HashInMegabyteReads call, so two hashes must not run at the same time.
uint8_t g_hashBuffer[kHashReadSize];
// Default-constructed until ResetVerifyCache runs; with a null hash_ Verify returns false, and
// with a null switch the cache stays disabled.
VerifyCache g_cache;

// Lower-case only, so a line with an upper-case digest is rejected as damaged.
bool IsDigestCharacter(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Takes the text up to the next separator from rest.
std::optional<std::string_view> TakeField(std::string_view* rest) {
  // With no separator left the field is absent and rest is not changed; for example, rest "ab|cd"
  // yields "ab" and leaves "cd".
  const size_t end = rest->find(kSeparator);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view field = rest->substr(0, end);
  rest->remove_prefix(end + 1);
  return field;
}

// Accepts digits only, with no sign or spaces; ten digits cannot overflow the 64-bit sum, and
// anything above UINT32_MAX is then refused.
std::optional<uint32_t> ParseNumber(std::string_view text) {
  if (text.empty() || text.size() > kNumberDigitsMax) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// The line without its line end; nothing when it has none (a cut-off last line).
std::optional<std::string_view> WithoutLineEnd(std::string_view line) {
  // A line without a final '\n' was cut, either by ReadLine or at the end of the file, and is
  // refused; a preceding '\r' is also dropped so CRLF files parse.
  if (line.empty() || line.back() != '\n') return std::nullopt;
  line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// One line with its "\n" (none at the end of the file). A line of kCacheLineMax
// characters or more comes back cut and without its line end, so it never parses.
bool ReadLine(std::FILE* file, std::string* line) {
  line->clear();
  bool cut = false;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
    if (c == '\n') {
      if (!cut) line->push_back('\n');
      return true;
    }
    // Keeps at most kCacheLineMax - 1 characters but goes on reading up to the newline, so the
    // next call starts on the next line.
    if (line->size() + 1 < kCacheLineMax) {
      line->push_back(static_cast<char>(c));
    } else {
      cut = true;
    }
  }
  // A last line without '\n' is still returned and then fails to parse; a read that got nothing
  // returns false and ends the load loop.
  return !line->empty();
}

bool SameWriteTime(const CacheEntry& entry, const FILETIME& written) {
  return entry.writeHigh == written.dwHighDateTime && entry.writeLow == written.dwLowDateTime;
}

}  // namespace

// Four fields are taken in order, and everything after the fourth separator is the path, so a path
// may itself contain '|'. For example, 64 hex characters followed by "|1024|30|7|a.pak\n" give
// size 1024, writeHigh 30, writeLow 7 and path "a.pak".
std::optional<CacheEntry> ParseCacheLine(std::string_view line) {
  std::optional<std::string_view> rest = WithoutLineEnd(line);
  if (!rest) return std::nullopt;
  const auto digest = TakeField(&*rest);
  const auto size = TakeField(&*rest);
  const auto high = TakeField(&*rest);
  const auto low = TakeField(&*rest);
  if (!digest || !size || !high || !low) return std::nullopt;
  if (digest->size() != kDigestLength) return std::nullopt;
  for (char c : *digest) {
    if (!IsDigestCharacter(c)) return std::nullopt;
  }
  const std::string_view path = *rest;
  // CR, LF or NUL in a path would break the one-line-per-entry framing.
  if (path.empty() || path.size() > kCachePathMax || path.find_first_of(kNotInPath) != std::string_view::npos) {
    return std::nullopt;
  }
  const auto sizeValue = ParseNumber(*size);
  const auto highValue = ParseNumber(*high);
  const auto lowValue = ParseNumber(*low);
  if (!sizeValue || !highValue || !lowValue) return std::nullopt;
  return CacheEntry{std::string(*digest), *sizeValue, *highValue, *lowValue, std::string(path)};
}

std::string FormatCacheLine(const CacheEntry& entry) {
  // Room for three ten-digit numbers, two separators and the NUL: 33 bytes are needed and 34 are
  // reserved.
  char numbers[3 * (kNumberDigitsMax + 1) + 1];
  std::snprintf(numbers, sizeof numbers, "%lu|%lu|%lu", static_cast<unsigned long>(entry.size),
                static_cast<unsigned long>(entry.writeHigh), static_cast<unsigned long>(entry.writeLow));
  // Same field order as ParseCacheLine reads.
  return entry.digest + kSeparator + numbers + kSeparator + entry.path + "\n";
}

std::string CachePathFor(const std::string& logPath) {
  const size_t slash = logPath.find_last_of("\\/");
  const size_t dot = logPath.rfind('.');
  // A dot counts only after the last slash: "C:\x\es.log" gives "C:\x\es.verified", while
  // "C:\a.b\log" gives "C:\a.b\log.verified".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? logPath.substr(0, dot) : logPath) + kCacheExtension;
}

bool HashInMegabyteReads(const char* path, char hex[kDigestLength + 1], uint64_t* size) {
  return vesk::Sha256File(path, g_hashBuffer, hex, size);
}

VerifyCache::VerifyCache(std::string cachePath, HashFile hash, bool (*cacheSwitch)())
    : cachePath_(std::move(cachePath)), hash_(hash), cacheSwitch_(cacheSwitch) {}

// The switch is read here, once per instance. A missing cache file just leaves the cache empty.
// Reading stops at kCacheEntriesMax good lines, and any lines after that are not loaded, so they
// are not written back by a later Save.
void VerifyCache::LoadOnce() {
  if (loaded_) return;
  loaded_ = true;
  enabled_ = cacheSwitch_ != nullptr && cacheSwitch_();
  if (!enabled_) return;
  std::FILE* file = std::fopen(cachePath_.c_str(), "rb");
  if (file == nullptr) return;
  std::string line;
  while (entries_.size() < kCacheEntriesMax && ReadLine(file, &line)) {
    if (std::optional<CacheEntry> entry = ParseCacheLine(line)) {
      entries_.push_back(std::move(*entry));
    } else {
      // A damaged line is never trusted; writing the cache again drops it.
      dirty_ = true;
    }
  }
  std::fclose(file);
}

// Linear search with an exact, case-sensitive match on the relative path.
CacheEntry* VerifyCache::Find(const char* path) {
  for (CacheEntry& entry : entries_) {
    if (entry.path == path) return &entry;
  }
  return nullptr;
}

void VerifyCache::Store(CacheEntry* entry, const ConsoleStageFile& record, const FILETIME& written,
                        const char* digest) {
  // Nothing is cached while the cache is disabled, or for a path too long to read back. When the
  // cache is full, a path not already present is not cached at all.
  if (!enabled_ || std::strlen(record.path) > kCachePathMax) return;
  CacheEntry fresh{digest, record.size, written.dwHighDateTime, written.dwLowDateTime, record.path};
  if (entry != nullptr) {
    *entry = std::move(fresh);
  } else if (entries_.size() < kCacheEntriesMax) {
    entries_.push_back(std::move(fresh));
  } else {
    return;
  }
  dirty_ = true;
}

// The size comes from the file attributes before any hashing, so a file of the wrong size fails
// without being read; a file of 4 GiB or more fails on nFileSizeHigh.
bool VerifyCache::Verify(const std::string& gameFolder, const ConsoleStageFile& record) {
  LoadOnce();
  if (record.path == nullptr || hash_ == nullptr) return false;
  const std::string path = gameFolder + record.path;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  if (data.nFileSizeHigh != 0 || data.nFileSizeLow != record.size) return false;

  CacheEntry* entry = enabled_ ? Find(record.path) : nullptr;
  // A hit also needs the stored digest to still be accepted, so a change to the table or to the
  // alternates forces a fresh hash.
  if (entry != nullptr && entry->size == data.nFileSizeLow && SameWriteTime(*entry, data.ftLastWriteTime) &&
      AcceptAlternateDigest(record, entry->digest.c_str())) {
    return true;
  }
  char digest[kDigestLength + 1] = {};
  uint64_t hashed = 0;
  // The hash must also report exactly record.size bytes read, so a file whose length changed after
  // the attribute read fails.
  if (!hash_(path.c_str(), digest, &hashed) || hashed != record.size || !AcceptAlternateDigest(record, digest)) {
    return false;
  }
  // A found entry is overwritten in place with the new digest and write time.
  Store(entry, record, data.ftLastWriteTime, digest);
  return true;
}

// Entries are written in load-then-append order. A short write or a failed close keeps dirty_ set.
// Lines written before a failure stay in the file, and a cut last line is skipped on the next
// load.
void VerifyCache::Save() {
  if (!enabled_ || !dirty_) return;
  std::FILE* file = std::fopen(cachePath_.c_str(), "wb");
  if (file == nullptr) return;
  bool written = true;
  for (const CacheEntry& entry : entries_) {
    const std::string line = FormatCacheLine(entry);
    written &= std::fwrite(line.data(), 1, line.size(), file) == line.size();
  }
  written &= std::fclose(file) == 0;
  if (written) dirty_ = false;
}

void ResetVerifyCache(const std::string& logPath) {
  // Replaces the global cache and discards its unsaved entries; the captureless lambda converts to
  // the plain function pointer the constructor takes.
  g_cache = VerifyCache(CachePathFor(logPath), &HashInMegabyteReads, [] { return EsSwitch(EsKey::Verify_Cache); });
}

// record.path is appended to the folder exactly as given.
bool VerifyWithCache(const ConsoleStageFile& record) { return g_cache.Verify(EsGameFolder(), record); }

void SaveVerifyCache() { g_cache.Save(); }

}  // namespace TarnMaps::ExtraStages
