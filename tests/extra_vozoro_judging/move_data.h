// Synthetic move data of fighter slot 0 in free host memory, laid out as the host lays
// its own: the move data base and its records, the record sections, scripts reached
// through the slot's direct script table, and page 0 of the command list with entries
// whose word +8 says where their move ids end.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/host/host_address.h"
#include "extra/training/vozoro_zudozivu/logic/challenge_list.h"
#include "extra/training/vozoro_zudozivu/logic/command_list.h"
#include "extra/training/vozoro_zudozivu/logic/move_readers.h"
#include "testsupport/fake_host.h"

namespace vesk::extra::VozoroZudozivu::testdata {

inline uint32_t HostAddress(uint32_t offset) { return static_cast<uint32_t>(HostAt(offset)); }

inline void PutU16(uint32_t offset, uint16_t value) { std::memcpy(test::Host(offset), &value, sizeof value); }

// Area layout (offsets from the area): +0x0000 the pointer to the move data base,
// +0x0040 the record sections, +0x1000 the move data base (records from it; property
// lists at +0x2000 + 0x40 x id from it), +0x4400 the page table, its counts and entries,
// +0x4C00 notation texts, +0x5800 move id lists, +0x5000 frame data, +0x7000 timing,
// +0x8000 the script table, +0x9000 the scripts.
class SlotData {
 public:
  static constexpr uint32_t kSize = 0xB000;

  explicit SlotData(uint32_t area) : area_(area) {}

  uint32_t Area() const { return area_; }
  uint32_t Base() const { return area_ + 0x1000; }
  uint32_t FrameData() const { return area_ + 0x5000; }

  // Empties the area and points slot 0's tables at it (every record section at 0, no
  // command list).
  void Reset() {
    std::memset(test::Host(area_), 0, kSize);
    std::memset(test::Host(GameMoveBlocks), 0, kMoveBlockSize);
    test::WriteHostU32(GameMovePointers, HostAddress(area_));
    test::WriteHostU32(area_, HostAddress(Base()));
    test::WriteHostU32(GameMoveBlocks + kRecordGroupField, HostAddress(area_ + 0x40));
    AttachScripts();
  }
  // Empties the scripts and points slot 0's direct script table at them.
  void AttachScripts() {
    std::memset(test::Host(area_ + 0x8000), 0, kSize - 0x8000);
    test::WriteHostU32(GameMoveBlocks + kScriptPointerField, HostAddress(area_ + 0x8000));
    // Opcodes: a frame mark takes two argument words, the marked point none.
    const uint16_t opcodes[] = {kOpFrameMark, 2, kOpMarkedPoint, 0, kOpTableEnd, 0};
    std::memcpy(test::Host(GameScriptOpcodeTable), opcodes, sizeof opcodes);
    entries_ = 0;
  }

  // The six record-section offsets from the base.
  void Sections(const std::vector<uint32_t>& offsets) const {
    for (size_t k = 0; k < offsets.size(); ++k) test::WriteHostU32(area_ + 0x40 + 4 * static_cast<uint32_t>(k), offsets[k]);
  }

  // A record at an offset from the base: its kind and script id; frames > 0 writes a
  // script running that many frames to its marked point, frames 0 none.
  void Record(uint32_t recordOffset, uint8_t kind, uint16_t script, int16_t frames) const {
    const uint32_t record = Base() + recordOffset;
    test::Host(record + kRecordKind)[0] = kind;
    PutU16(record + kRecordScript, script);
    if (frames == 0) return;
    const uint32_t at = area_ + 0x9000 + 16 * script;
    const uint16_t words[] = {kOpFrameMark, 0, static_cast<uint16_t>(frames), kOpMarkedPoint};
    std::memcpy(test::Host(at), words, sizeof words);
    test::WriteHostU32(area_ + 0x8000 + 4 * script, HostAddress(at));
  }
  // A move of the first group, script id = move id.
  void Move(uint32_t id, uint8_t kind, int16_t frames) const {
    Record(kMoveRecordSize * id, kind, static_cast<uint16_t>(id), frames);
  }
  // A property {key, value} as the move's only one.
  void Property(uint32_t id, uint32_t key, uint32_t value) const {
    const uint32_t list = 0x2000 + 0x40 * id;
    test::WriteHostU32(Base() + kMoveRecordSize * id + kRecordProperties, list);
    test::WriteHostU32(Base() + list, key);
    test::WriteHostU32(Base() + list + 4, value);
    test::WriteHostU32(Base() + list + 8, kEndKey);
  }

  // The next entry of page 0: its notation, stance code and command word, and its move
  // ids (read downwards from where word +8 points, ended by 0xFFFF).
  void ThrowEntry(const char* notation, uint32_t stance, uint32_t command, const std::vector<uint32_t>& ids) {
    const uint32_t entry = NextEntry(notation);
    test::WriteHostU32(entry + entry::kStance, stance);
    test::WriteHostU32(entry + entry::kCommandWord, command);
    const uint32_t last = area_ + 0x5800 + 32 * entries_;
    for (size_t k = 0; k < ids.size(); ++k) test::WriteHostU32(last - 4 * static_cast<uint32_t>(k), ids[k]);
    test::WriteHostU32(last - 4 * static_cast<uint32_t>(ids.size()), 0xFFFF);
    test::WriteHostU32(entry + entry::kMove, last);
  }
  // The next entry of page 0 for a move of the dummy's list: its u16 move id, and the
  // move's record with its kind and its frame-data entry, behind on block by block.
  void AttackEntry(const char* notation, uint16_t move, uint8_t kind, int8_t block) {
    const uint32_t entry = NextEntry(notation);
    PutU16(entry + entry::kMove, move);
    const uint8_t frameEntry = static_cast<uint8_t>(entries_);
    test::Host(Base() + kMoveRecordSize * move + kRecordKind)[0] = kind;
    test::Host(Base() + kMoveRecordSize * move + 3)[0] = frameEntry;
    test::WriteHostU32(GameMoveBlocks + 0x08, HostAddress(FrameData()));
    test::Host(FrameData() + 116 * frameEntry + 89)[0] = static_cast<uint8_t>(block);
  }

 private:
  uint32_t NextEntry(const char* notation) {
    ++entries_;
    test::WriteHostU32(GameMoveBlocks + kPageTableField, 0x3400);
    test::WriteHostU32(GameMoveBlocks + kPageCountField, 0x3410);
    test::WriteHostU32(Base() + 0x3400, 0x3500);
    test::WriteHostU32(Base() + 0x3410, entries_);
    const uint32_t entry = Base() + 0x3500 + kCommandEntrySize * (entries_ - 1);
    const uint32_t text = area_ + 0x4C00 + 16 * entries_;
    std::memcpy(test::Host(text), notation, std::strlen(notation) + 1);
    test::WriteHostU32(entry + entry::kNotation, HostAddress(text));
    return entry;
  }

  uint32_t area_;
  uint32_t entries_ = 0;
};

}  // namespace vesk::extra::VozoroZudozivu::testdata
