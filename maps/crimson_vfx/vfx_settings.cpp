/*
 * Answers the part's settings reads from a fixed cache in front of the frame's IniInt and
 * IniString. Int and String take the SRW lock, let CheckFile drop every row when the file's path,
 * existence, size or write time changed, then return the row Find matches or fill the next
 * round-robin row from NextRow. Reads whose arguments do not fit a row go straight to the file.
 * The Vfx helpers map the X-macro key tables and the per-effect keys onto these reads.
 */
#include "maps/crimson_vfx/vfx_settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "maps/frame/part_helpers.h"
#include "maps/frame/setting_keys.h"

namespace TarnMaps::CrimsonVfx {
namespace {

bool Fits(const char* text, size_t max) { return text != nullptr && std::strlen(text) <= max; }

// Copies at most max characters and always terminates, so the target needs max + 1 bytes, which is
// how every row field is sized.
void CopyText(char* to, const char* from, size_t max) {
  const size_t length = std::strlen(from);
  std::memcpy(to, from, length < max ? length : max);
  to[length < max ? length : max] = '\0';
}

class Exclusive {
 public:
  explicit Exclusive(SRWLOCK* lock) : lock_(lock) { AcquireSRWLockExclusive(lock_); }
  ~Exclusive() { ReleaseSRWLockExclusive(lock_); }
  Exclusive(const Exclusive&) = delete;
  Exclusive& operator=(const Exclusive&) = delete;

 private:
  SRWLOCK* lock_;
};

bool IsSeparator(char c) { return c == ',' || c == ' ' || c == '\t'; }

#define TARN_VFX_KEY_ROW(section, key, value) {#section, #key, value},
constexpr IntSettingKey kIntKeys[] = {TARN_VFX_INT_KEYS(TARN_VFX_KEY_ROW)};
constexpr TextSettingKey kTextKeys[] = {TARN_VFX_TEXT_KEYS(TARN_VFX_KEY_ROW)};
#undef TARN_VFX_KEY_ROW
// These keep each enum value equal to its row in the key tables, which VfxInt and VfxString index
// directly.
static_assert(std::size(kIntKeys) == static_cast<size_t>(VfxKey::Count));
static_assert(std::size(kTextKeys) == static_cast<size_t>(VfxText::Count));

constexpr char kGenericSection[] = "Generic";
constexpr size_t kNumberedKeyMax = 32;

}  // namespace

void SettingsCache::CheckFile(const char* path, DWORD now) {
  const bool samePath = file_.checked && std::strcmp(file_.path, path) == 0;
  // For the same path the file is looked at no more than once per kFileCheckMs; the unsigned
  // difference keeps this right across a tick-count wrap.
  if (samePath && now - file_.checkedAt < kFileCheckMs) return;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  const bool exists = GetFileAttributesExA(path, GetFileExInfoStandard, &data) != 0;
  const uint64_t size = exists ? (uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow) : 0;
  const FILETIME lastWrite = exists ? data.ftLastWriteTime : FILETIME{};
  const bool changed = !samePath || exists != file_.exists || size != file_.size ||
                       CompareFileTime(&lastWrite, &file_.lastWrite) != 0;
  // Any change empties every row, those of other paths too, so no value read before the change is
  // answered again.
  if (changed) std::memset(rows_, 0, sizeof rows_);
  CopyText(file_.path, path, kPathMax);
  file_.checked = true;
  file_.checkedAt = now;
  file_.exists = exists;
  file_.size = size;
  file_.lastWrite = lastWrite;
}

IniCacheRow* SettingsCache::Find(uint8_t kind, const char* section, const char* key, const char* path,
                                 int defaultValue, const char* textDefault, DWORD size) {
  for (IniCacheRow& row : rows_) {
    // The default and buffer size are part of a row's key: the same key read with another default
    // or buffer size gets a row of its own.
    if (row.inUse == 0 || row.kind != kind || row.defaultValue != defaultValue || row.bufferSize != size) continue;
    if (std::strcmp(row.section, section) != 0 || std::strcmp(row.key, key) != 0 ||
        std::strcmp(row.path, path) != 0 || std::strcmp(row.textDefault, textDefault) != 0)
      continue;
    return &row;
  }
  return nullptr;
}

IniCacheRow& SettingsCache::NextRow(uint8_t kind, const char* section, const char* key, const char* path) {
  // The oldest-written row is reused whether or not it is still wanted; next_ runs 0 to 127 and
  // wraps.
  IniCacheRow& row = rows_[next_];
  next_ = (next_ + 1) % kCacheRows;
  std::memset(&row, 0, sizeof row);
  row.kind = kind;
  CopyText(row.section, section, kSectionMax);
  CopyText(row.key, key, kKeyMax);
  CopyText(row.path, path, kPathMax);
  return row;
}

int SettingsCache::Int(const char* section, const char* key, int defaultValue, const char* path) {
  if (!Fits(section, kSectionMax) || !Fits(key, kKeyMax) || !Fits(path, kPathMax))
    return IniInt(section, key, defaultValue, path);
  Exclusive hold(&lock_);
  const DWORD now = clock_();
  CheckFile(path, now);
  if (const IniCacheRow* row = Find(kIntegerRow, section, key, path, defaultValue, "", 0)) return row->result;
  IniCacheRow& row = NextRow(kIntegerRow, section, key, path);
  row.defaultValue = defaultValue;
  row.result = IniInt(section, key, defaultValue, path);
  row.inUse = 1;
  return row.result;
}

// A buffer larger than a row's text could take a value the row would cut: such a read
// goes to the file, as an oversize argument does.
DWORD SettingsCache::String(const char* section, const char* key, const char* defaultValue, char* buffer,
                            DWORD size, const char* path) {
  if (!Fits(section, kSectionMax) || !Fits(key, kKeyMax) || !Fits(path, kPathMax) ||
      !Fits(defaultValue, kTextMax) || buffer == nullptr || size == 0 || size > kTextMax + 1)
    return IniString(section, key, defaultValue, buffer, size, path);
  Exclusive hold(&lock_);
  const DWORD now = clock_();
  CheckFile(path, now);
  const IniCacheRow* found = Find(kTextRow, section, key, path, 0, defaultValue, size);
  if (found == nullptr) {
    IniCacheRow& row = NextRow(kTextRow, section, key, path);
    row.bufferSize = size;
    CopyText(row.textDefault, defaultValue, kTextMax);
    row.result = static_cast<int32_t>(IniString(section, key, defaultValue, row.text, size, path));
    row.inUse = 1;
    found = &row;
  }
  // Copies the stored length plus the terminator; a row matches only a read with the same buffer
  // size, so text read for a larger buffer is never copied into a smaller one.
  std::memcpy(buffer, found->text, static_cast<size_t>(found->result) + 1);
  return static_cast<DWORD>(found->result);
}

// The clock is left as set.
void SettingsCache::Clear() {
  Exclusive hold(&lock_);
  std::memset(rows_, 0, sizeof rows_);
  file_ = {};
  next_ = 0;
}

namespace {
std::string& SettingsPathText() {
  static std::string path;
  return path;
}
}  // namespace

// A null path becomes the empty string; the pointer VfxSettingsPath returns stays valid until the
// next call here.
void SetVfxSettingsPath(const char* path) { SettingsPathText() = path != nullptr ? path : ""; }
const char* VfxSettingsPath() { return SettingsPathText().c_str(); }

SettingsCache& VfxSettings() {
  static SettingsCache cache;
  return cache;
}

int CachedIniInt(const char* section, const char* key, int defaultValue, const char* path) {
  return VfxSettings().Int(section, key, defaultValue, path);
}

DWORD CachedIniString(const char* section, const char* key, const char* defaultValue, char* buffer, DWORD size,
                      const char* path) {
  return VfxSettings().String(section, key, defaultValue, buffer, size, path);
}

size_t ParseNumberList(const char* text, uint32_t (&numbers)[kNumberListMax]) {
  size_t count = 0;
  const char* at = text;
  // "12, 0x1F x 7" gives 12, 31 and 7: separators are skipped, 'x' starts no number and is passed
  // over one character at a time, and reading stops after eight numbers.
  while (at != nullptr && *at != '\0' && count < kNumberListMax) {
    if (IsSeparator(*at)) {
      ++at;
      continue;
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(at, &end, 0);
    if (end == at) {
      ++at;
      continue;
    }
    numbers[count++] = static_cast<uint32_t>(value);
    at = end;
  }
  return count;
}

int VfxInt(VfxKey key, const char* path) {
  const IntSettingKey& row = kIntKeys[static_cast<size_t>(key)];
  return CachedIniInt(row.section, row.key, row.value, path);
}

bool VfxSwitch(VfxKey key, const char* path) { return VfxInt(key, path) != 0; }

DWORD VfxString(VfxText key, char* buffer, DWORD size, const char* path) {
  const TextSettingKey& row = kTextKeys[static_cast<size_t>(key)];
  return CachedIniString(row.section, row.key, row.value, buffer, size, path);
}

bool VfxHandlerOn(uint32_t effectId, const char* path) {
  char key[kNumberedKeyMax];
  // Builds the key from the effect id: effect 42 reads "E42" in [Generic].
  std::snprintf(key, sizeof key, kHandlerSwitchKey, static_cast<unsigned long>(effectId));
  return CachedIniInt(kGenericSection, key, kHandlerSwitchDefault, path) != 0;
}

DWORD VfxHandlerSkips(uint32_t effectId, char* buffer, DWORD size, const char* path) {
  char key[kNumberedKeyMax];
  // The same for the skip list: effect 42 reads "SkipCreators42", empty by default.
  std::snprintf(key, sizeof key, kHandlerSkipsKey, static_cast<unsigned long>(effectId));
  return CachedIniString(kGenericSection, key, kHandlerSkipsDefault, buffer, size, path);
}

}  // namespace TarnMaps::CrimsonVfx
