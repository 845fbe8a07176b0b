// VozoroZudozivu.sav: what the player has cleared and what the module learnt about the
// dummy's moves, one fact a line, appended as it is learnt and read back at start-up.
//
// Format rules (text, lines of at most 63 characters):
//   "I <dummy> <move> <mark>"    a move that cannot be blocked; only mark 2 is kept
//   "D <character> <move> <d>"   the frames d (-99..99) a move leaves on block; a later
//                                line for the same character and move replaces it
//   "<player> <dummy> <move>"    a cleared challenge; an exact repeat is not kept twice
// Character ids are 0..255 and move ids 1..65535 in every kind. A line is tried as "I",
// then "D", then plain; one that fits none, holds a value out of range or would pass a
// table's capacity is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk::extra::VozoroZudozivu {

inline constexpr char kSaveFileName[] = "VozoroZudozivu.sav";
inline constexpr size_t kSaveLineBuffer = 64;
// The plug-in's folder (with its backslash) may hold at most this many characters, so
// the full save path fits in MAX_PATH - 1.
inline constexpr size_t kMaxSaveFolderLength = 239;

inline constexpr size_t kClearedCapacity = 4096;
inline constexpr size_t kUnblockableCapacity = 512;
inline constexpr size_t kDelayCapacity = 2048;
inline constexpr uint8_t kUnblockableMark = 2;
inline constexpr int kMinDelay = -99;
inline constexpr int kMaxDelay = 99;

struct ClearedEntry {
  uint8_t player;
  uint8_t dummy;
  uint16_t move;
  bool operator==(const ClearedEntry&) const = default;
};

struct UnblockableEntry {
  uint8_t character;
  uint8_t mark;
  uint16_t move;
  bool operator==(const UnblockableEntry&) const = default;
};

struct DelayEntry {
  uint8_t character;
  uint16_t move;
  int16_t frames;
  bool operator==(const DelayEntry&) const = default;
};

class SaveTables {
 public:
  // False when the entry was not added (already there, or the table is full).
  bool AddCleared(ClearedEntry entry);
  bool AddUnblockable(UnblockableEntry entry);
  // Replaces the delay of a known (character, move); false when a new one finds the
  // table full.
  bool SetDelay(DelayEntry entry);

  // Reads one line as the format rules say; false when it is skipped.
  bool ReadLine(const char* line);

  const std::vector<ClearedEntry>& Cleared() const { return cleared_; }
  const std::vector<UnblockableEntry>& Unblockable() const { return unblockable_; }
  const std::vector<DelayEntry>& Delays() const { return delays_; }

 private:
  std::vector<ClearedEntry> cleared_;
  std::vector<UnblockableEntry> unblockable_;
  std::vector<DelayEntry> delays_;
};

// Reads the file line by line into tables; a missing or unreadable file leaves them as
// they are. False when the file could not be opened.
bool LoadSaveFile(const std::string& path, SaveTables& tables);

// The save path beside the plug-in, from the GetModuleFileNameA result (name,
// length); empty when the name is empty or cut (length 0 or 260 and more), has no
// backslash, or its folder passes kMaxSaveFolderLength.
std::string SavePathFor(const char* name, size_t length);

}  // namespace vesk::extra::VozoroZudozivu
