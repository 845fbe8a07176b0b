// The Crimson-VFX settings, read through a cache that the game threads ask on every
// effect: 128 rows used round robin under one SRW lock, answered from memory until the
// settings file changes (checked at most once a second), so that a saved change takes
// effect within a second without a restart.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace TarnMaps::CrimsonVfx {

inline constexpr char kVfxIniName[] = "Tarn-Crimson-VFX.ini";

inline constexpr size_t kCacheRows = 128;
inline constexpr size_t kSectionMax = 31;
inline constexpr size_t kKeyMax = 63;
inline constexpr size_t kPathMax = 259;
inline constexpr size_t kTextMax = 255;
inline constexpr DWORD kFileCheckMs = 1000;
// The buffer every text key is read into: one size, so that a row the warm-up filled
// answers the game threads' reads.
inline constexpr DWORD kVfxTextBuffer = kTextMax + 1;

struct IniCacheRow {
  uint8_t inUse;
  uint8_t kind;  // kIntegerRow or kTextRow
  DWORD bufferSize;  // text rows; 0 for integer rows
  int32_t result;    // the integer, or the copied length
  int32_t defaultValue;
  char section[kSectionMax + 1];
  char key[kKeyMax + 1];
  char path[kPathMax + 1];
  char textDefault[kTextMax + 1];
  char text[kTextMax + 1];
};
inline constexpr uint8_t kTextRow = 0;
inline constexpr uint8_t kIntegerRow = 1;

class SettingsCache {
 public:
  using Clock = DWORD(WINAPI*)();
  SettingsCache() = default;

  int Int(const char* section, const char* key, int defaultValue, const char* path);
  DWORD String(const char* section, const char* key, const char* defaultValue, char* buffer, DWORD size,
               const char* path);

  // Empties the cache and forgets the file (a test starts from nothing).
  void Clear();
  // The clock the rows and the file check read (GetTickCount unless a test gives one).
  void SetClock(Clock clock) { clock_ = clock; }

 private:
  struct FileState {
    char path[kPathMax + 1];
    DWORD checkedAt;
    bool checked;
    bool exists;
    FILETIME lastWrite;
    uint64_t size;
  };

  void CheckFile(const char* path, DWORD now);
  IniCacheRow* Find(uint8_t kind, const char* section, const char* key, const char* path, int defaultValue,
                    const char* textDefault, DWORD size);
  IniCacheRow& NextRow(uint8_t kind, const char* section, const char* key, const char* path);

  SRWLOCK lock_ = SRWLOCK_INIT;
  IniCacheRow rows_[kCacheRows] = {};
  size_t next_ = 0;
  FileState file_ = {};
  Clock clock_ = &GetTickCount;
};

// The part's one cache.
SettingsCache& VfxSettings();

// The part's settings file, set once by the part thread before any effect can fire.
void SetVfxSettingsPath(const char* path);
const char* VfxSettingsPath();

// IniInt and IniString of the frame, answered from the part's cache when they can.
int CachedIniInt(const char* section, const char* key, int defaultValue, const char* path);
DWORD CachedIniString(const char* section, const char* key, const char* defaultValue, char* buffer, DWORD size,
                      const char* path);

// ---- the part's keys

// Every key of the settings file with its one default: the value the part uses whether
// the file is absent or holds no such key (the plug-in's built-in answers for an absent
// file give the same values). X(section, key, default).
#define TARN_VFX_INT_KEYS(X)                                                                                   \
  X(Log, Level, 1) X(Log, MaxKB, 512) X(Generic, Enabled, 1) X(Generic, AmbientPercent, 75)                    \
  X(Generic, Shake, 1) X(Generic, Lights, 1) X(Generic, GpuAsCpu, 1) X(Generic, AnimatedBillboard, 1)          \
  X(Generic, NodeFade, 1) X(Generic, HeadlightBillboards, 0) X(Sparks, SparkTextures, 1)                       \
  X(Sparks, SparkGeometry, 1) X(Sparks, SparkGpu, 1) X(Sparks, SparkTrail, 0) X(Sparks, RenderMask, 3)         \
  X(Sparks, DrawBudget, 0) X(Explosion, BatchAndTrails, 0) X(Wall, WallNode, 0) X(Performance, MappedPixelUploads, 0)
#define TARN_VFX_TEXT_KEYS(X)                                                                                      \
  X(Generic, SkipCreators, "") X(Generic, SkipRows, "38601,61702,72202,22902,29502") X(Wall, WallDX, "0")       \
  X(Wall, WallDY, "0") X(Wall, WallDZ, "0") X(Wall, ImpactDZ, "-1")

#define TARN_VFX_KEY_NAME(section, key, value) section##_##key,
enum class VfxKey : uint8_t { TARN_VFX_INT_KEYS(TARN_VFX_KEY_NAME) Count };
enum class VfxText : uint8_t { TARN_VFX_TEXT_KEYS(TARN_VFX_KEY_NAME) Count };
#undef TARN_VFX_KEY_NAME

// The per-effect keys of [Generic]: "E<id>", the switch of one effect's handler (on by
// default), and "SkipCreators<id>", more constructors to leave out of it (none).
inline constexpr char kHandlerSwitchKey[] = "E%lu";
inline constexpr int kHandlerSwitchDefault = 1;
inline constexpr char kHandlerSkipsKey[] = "SkipCreators%lu";
inline constexpr char kHandlerSkipsDefault[] = "";

// A key's value through the cache, with its one default. The path is the part's
// settings file unless given.
int VfxInt(VfxKey key, const char* path = VfxSettingsPath());
bool VfxSwitch(VfxKey key, const char* path = VfxSettingsPath());
DWORD VfxString(VfxText key, char* buffer, DWORD size, const char* path = VfxSettingsPath());
bool VfxHandlerOn(uint32_t effectId, const char* path = VfxSettingsPath());
DWORD VfxHandlerSkips(uint32_t effectId, char* buffer, DWORD size, const char* path = VfxSettingsPath());

inline constexpr size_t kNumberListMax = 8;
// Up to eight numbers of a list separated by commas and blanks, each read by strtoul
// with base 0 (decimal, "0x" hexadecimal, leading "0" octal). A character that starts
// no number is passed over. Returns how many were stored.
size_t ParseNumberList(const char* text, uint32_t (&numbers)[kNumberListMax]);

}  // namespace TarnMaps::CrimsonVfx
