/*
 * Parses save lines into three tables, each with a capacity cap, and derives the save path from
 * the module's file name.
 */
#include "extra/training/vozoro_zudozivu/save_file.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vesk::extra::VozoroZudozivu {
namespace {

constexpr int kMaxCharacter = 255;
constexpr int kMaxMove = 65535;

bool Character(int value) { return value >= 0 && value <= kMaxCharacter; }
// Move 0 is refused in every line kind.
bool Move(int value) { return value >= 1 && value <= kMaxMove; }

}  // namespace

bool SaveTables::AddCleared(ClearedEntry entry) {
  // Duplicates are refused by a linear scan, before the capacity test.
  if (std::find(cleared_.begin(), cleared_.end(), entry) != cleared_.end()) return false;
  if (cleared_.size() >= kClearedCapacity) return false;
  cleared_.push_back(entry);
  return true;
}

bool SaveTables::AddUnblockable(UnblockableEntry entry) {
  if (unblockable_.size() >= kUnblockableCapacity) return false;
  unblockable_.push_back(entry);
  return true;
}

bool SaveTables::SetDelay(DelayEntry entry) {
  // A later value for the same (character, move) overwrites the earlier one in place, even when
  // the table is full.
  for (DelayEntry& known : delays_) {
    if (known.character == entry.character && known.move == entry.move) {
      known.frames = entry.frames;
      return true;
    }
  }
  if (delays_.size() >= kDelayCapacity) return false;
  delays_.push_back(entry);
  return true;
}

bool SaveTables::ReadLine(const char* line) {
  int a = 0;
  int b = 0;
  int c = 0;
  if (std::sscanf(line, "I %d %d %d", &a, &b, &c) == 3) {
    if (!Character(a) || !Move(b) || c != kUnblockableMark) return false;
    return AddUnblockable({static_cast<uint8_t>(a), kUnblockableMark, static_cast<uint16_t>(b)});
  }
  if (std::sscanf(line, "D %d %d %d", &a, &b, &c) == 3) {
    if (!Character(a) || !Move(b) || c < kMinDelay || c > kMaxDelay) return false;
    return SetDelay({static_cast<uint8_t>(a), static_cast<uint16_t>(b), static_cast<int16_t>(c)});
  }
  if (std::sscanf(line, "%d %d %d", &a, &b, &c) == 3) {
    if (!Character(a) || !Character(b) || !Move(c)) return false;
    return AddCleared({static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint16_t>(c)});
  }
  return false;
}

bool LoadSaveFile(const std::string& path, SaveTables& tables) {
  if (path.empty()) return false;
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return false;
  char line[kSaveLineBuffer];
  while (std::fgets(line, sizeof line, file) != nullptr) tables.ReadLine(line);
  std::fclose(file);
  return true;
}

std::string SavePathFor(const char* name, size_t length) {
  // A result of MAX_PATH means GetModuleFileNameA cut the name.
  if (length == 0 || length >= MAX_PATH) return {};
  const char* slash = std::strrchr(name, '\\');
  if (slash == nullptr) return {};
  const size_t folder = static_cast<size_t>(slash - name) + 1;
  // With the 18-character file name, this keeps the path at 257 characters at most.
  if (folder > kMaxSaveFolderLength) return {};
  return std::string(name, folder) + kSaveFileName;
}

}  // namespace vesk::extra::VozoroZudozivu
