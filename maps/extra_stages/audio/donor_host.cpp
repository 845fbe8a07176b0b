/*
 * Gives the donor installs their access to the host's sound data. Host offsets become addresses
 * through the host base, and reads go through the guarded helpers; Byte, U16 and the bank record
 * start from zero and return that value if the read fails. The owner byte, the bank-record read
 * and write, and the tests for a free donor slot all live here. Those tests are a bank record of
 * {0, 22741, 22741}, a cue entry of size 84, and a sound record carrying its own id and the 144
 * mark. The TITAN and generic installs therefore share one check of the slots before they save and
 * overwrite them.
 */
#include "maps/extra_stages/audio/donor_host.h"

#include <windows.h>

#include <cstring>

#include "common/host/host_address.h"
#include "common/host/host_call.h"
#include "common/memory/guarded.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/frame/host_tables.h"

namespace TarnMaps::ExtraStages {
namespace {

using StageFn = uint32_t(VESK_CDECL*)();

// Offsets into a 32-byte profile sound and a host donor record. FillSoundRecord never writes host
// bytes 24..29, which hold the record's own id at +26 and the 144 mark at +28, so a filled record
// still passes DonorRecord's test. Profile bytes 28..29 are not copied anywhere.
constexpr uint32_t kProfileRecordBytes = 24;
constexpr uint32_t kProfileU16A = 24;
constexpr uint32_t kProfileU32 = 26;
constexpr uint32_t kProfileU16B = 30;
constexpr uint32_t kRecordU16A = 30;
constexpr uint32_t kRecordU32 = 32;
constexpr uint32_t kRecordU16B = 36;

// One owner byte serves all three donors. The installs shown set their own owner only after their
// writes succeed, and each restore sets Free.
DonorOwner g_owner = DonorOwner::Free;

}  // namespace

DonorOwner DonorOwnerNow() { return g_owner; }
void SetDonorOwner(DonorOwner owner) { g_owner = owner; }

BankRecord ReadBankRecord() {
  BankRecord record{};
  // The GuardedRead result is ignored, so the record starts zeroed. A failed read then never looks
  // free to BankFree, because word 1 must equal 22741.
  vesk::GuardedRead(record.words, donor::At(GameSoundBankRecord), sizeof record.words);
  return record;
}

bool WriteBankRecord(const BankRecord& record) {
  void* address = reinterpret_cast<void*>(donor::At(GameSoundBankRecord));
  DWORD old = 0;
  // The bank record lies in host data whose page may not be writable, so the page is made
  // read-write for the 12 bytes. The old protection is put back afterwards, and the result of that
  // second call is not checked.
  if (!VirtualProtect(address, sizeof record.words, PAGE_READWRITE, &old)) return false;
  std::memcpy(address, record.words, sizeof record.words);
  DWORD ignored = 0;
  VirtualProtect(address, sizeof record.words, old, &ignored);
  return true;
}

namespace donor {

// Every host constant is an offset from the host module base, so each address is computed fresh on
// use.
uintptr_t At(uint32_t offset) { return HostBase() + offset; }

uint32_t Word(uintptr_t address) { return vesk::GuardedLoadU32(address); }

uint8_t Byte(uintptr_t address) {
  uint8_t value = 0;
  vesk::GuardedRead(&value, address, sizeof value);
  return value;
}

uint16_t U16(uintptr_t address) {
  uint16_t value = 0;
  vesk::GuardedRead(&value, address, sizeof value);
  return value;
}

void PutWord(uintptr_t address, uint32_t value) { vesk::GuardedStoreU32(address, value); }

// Turns one of our own buffers (the blob copies, position blocks, ambience rows) into the pointer
// form the host's tables hold. It yields 0 when ToHostPointer refuses the address.
uint32_t HostWord(const void* address) {
  uint32_t word = 0;
  return vesk::ToHostPointer(reinterpret_cast<uintptr_t>(address), &word) ? word : 0;
}

// Calls the host's own stage query. It is used to refuse an install unless the profile's stage is
// the one playing.
uint32_t CurrentStage() { return vesk::HostFunction<StageFn>(At(GameCurrentStage))(); }

uint32_t StageAudio(uint32_t stageId) { return Word(At(AudioEntryAt(stageId))); }

// The slots count as free only when the record reads exactly {0, 22741, 22741}. A record already
// pointed at another bank, for example {0, b, b} after an install, fails this test.
bool BankFree() {
  const BankRecord record = ReadBankRecord();
  return record.words[0] == 0 && record.words[1] == kFreeBank && record.words[2] == kFreeBank;
}

SoundTables ReadSoundTables() {
  return {Word(At(GameSoundBankPtr)), Word(At(GameSoundTablePtr)), Word(At(GameStageCueRowsPtr))};
}

// Entry address is cues + 8 * cue, so cue 6415 sits at cues + 51320. The entry counts as a donor
// cue only with a nonzero data pointer and size 84, and a failed read counts as unusable.
bool CueUsable(const SoundTables& tables, uint32_t cue) {
  uint32_t entry[2] = {};
  if (!vesk::GuardedRead(entry, tables.CueEntry(cue), sizeof entry)) return false;
  return entry[0] != 0 && entry[1] == kDonorCueSize;
}

// Sound 12123's entry is at sounds + 8 * 12123, and its first word is the record pointer. The u16
// at +26 and the u16 at +28 are read together as four bytes. For example, the record is accepted
// only if they read 12123 and 144.
uint32_t DonorRecord(const SoundTables& tables, uint32_t sound) {
  const uint32_t record = Word(uintptr_t{tables.sounds} + kSoundEntryBytes * sound);
  if (record == 0) return 0;
  uint16_t marks[2] = {};
  if (!vesk::GuardedRead(marks, vesk::HostPointer(record) + kSoundIdAt, sizeof marks)) return 0;
  return marks[0] == sound && marks[1] == kDonorSoundMark ? record : 0;
}

void FillSoundRecord(uint32_t record, const uint8_t* profileSound) {
  uint8_t bytes[kSavedSoundBytes] = {};
  // The current 38 bytes are read first so the untouched bytes go back unchanged. If that read
  // fails, nothing is written.
  if (!vesk::GuardedRead(bytes, vesk::HostPointer(record), sizeof bytes)) return;
  std::memcpy(bytes, profileSound, kProfileRecordBytes);
  std::memcpy(bytes + kRecordU16A, profileSound + kProfileU16A, 2);
  std::memcpy(bytes + kRecordU32, profileSound + kProfileU32, 4);
  std::memcpy(bytes + kRecordU16B, profileSound + kProfileU16B, 2);
  vesk::GuardedWrite(vesk::HostPointer(record), bytes, sizeof bytes);
}

uint16_t TableU16(std::span<const uint8_t> table, uint32_t index) {
  uint16_t value = 0;
  // Index k reads bytes 2k and 2k+1. For example, a 4-byte table gives a value for index 1 but 0
  // for index 2.
  if (2 * (size_t{index} + 1) <= table.size()) std::memcpy(&value, table.data() + 2 * index, sizeof value);
  return value;
}

}  // namespace donor
}  // namespace TarnMaps::ExtraStages
