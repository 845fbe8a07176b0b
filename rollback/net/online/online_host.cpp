/*
 * Reads and writes host memory at base-relative places, and calls host functions at base-relative
 * addresses. Every call goes through GuardedRun and every write through GuardedWrite. The hold
 * byte is cleared only when HoldByteSet shows this code set it, so the host's own hold is left
 * alone.
 */
#include "rollback/net/online/online_host.h"

#include "common/host/host_address.h"
#include "common/host/host_call.h"
#include "common/memory/guarded.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/memory/host_memory.h"
#include "rollback/net/online/online_state.h"
#include "rollback/net/session/lobby_session.h"

namespace vesk::rollback {
namespace {

using PadWriteFn = void(VESK_FASTCALL*)(uintptr_t record, uintptr_t unused, uint32_t current, uint32_t previous,
                                        uint32_t a, uint32_t b);
using PadReadFn = void(VESK_CDECL*)();
using NetcodeFn = void(VESK_FASTCALL*)(uintptr_t self, uintptr_t unused, uint32_t argument);
using MemberQueryFn = uint32_t(VESK_CDECL*)();

void StoreHostU8(uint32_t offset, uint8_t value) { GuardedWrite(GetHostBase() + offset, &value, sizeof value); }

}  // namespace

bool OnlineMatchRunning() {
  // An online match needs the lobby state, the online mode, a recorder in reading mode and members
  // present; any failed check ends the test early.
  if (PeekHostU32(kGameState) != kOnlineLobbyState || PeekHostU32(kGameMode) != kOnlineGameMode) return false;
  const uint32_t manager = PeekHostU32(kGameRecorderPtr);
  if (manager == 0 || PeekU32(HostPointer(manager) + kRecorderMode) != kRecorderReadingMode) return false;
  return PeekHostU32(kGameMembersPresent) != 0;
}

uint32_t LocalPadInput() {
  // A source pad index outside the pad records gives no input.
  if (Phase.localSourcePad >= kPadRecordCount) return 0;
  return PeekHostU32(GamePadWords + kPadRecordSize * Phase.localSourcePad + kPadHeldWord) & kInputBit31;
}

uint32_t HostPhase() { return PeekHostU32(kGamePhase); }
uint32_t HostNetFrame() { return PeekHostU32(kGameNetFrame); }

// A slot outside kPlayerSlotCount reads as 0xFF.
uint8_t SlotByte(uint32_t table, uint32_t slot) { return slot < kPlayerSlotCount ? PeekHostU8(table + slot) : 0xFF; }

// The pad record is the host's thiscall object; the two trailing arguments are 0. The
// fighters' records are 5 and 6 (checked before the phase began); 255 names none.
void PadWrite(uint32_t pad, uint32_t current, uint32_t previous) {
  if (pad >= kNoPadRecord) return;
  const uintptr_t record = GetHostBase() + GamePadWords + kPadRecordSize * pad;
  auto write = HostFunction<PadWriteFn>(GetHostBase() + kGamePadWrite);
  // The unused second register argument and the two trailing arguments are passed as 0.
  auto body = [&] { write(record, 0, current, previous, 0, 0); };
  GuardedRun(body);
}

void PadRead() {
  auto read = HostFunction<PadReadFn>(GetHostBase() + kGamePadRead);
  auto body = [&] { read(); };
  GuardedRun(body);
}

void HostNetcode(uintptr_t self, uint32_t argument) {
  auto netcode = HostFunction<NetcodeFn>(GetHostBase() + kGameNetcode);
  auto body = [&] { netcode(self, 0, argument); };
  GuardedRun(body);
}

bool QueryLocalMember(uint32_t* id) {
  auto query = HostFunction<MemberQueryFn>(GetHostBase() + kGameMemberQuery);
  // The id is written only if the call returns; the result tells whether it ran without fault.
  auto body = [&] { *id = query(); };
  return GuardedRun(body);
}

void EndRoundFor(uint32_t slot) {
  if (slot >= kPlayerSlotCount) return;
  const uint16_t life = 0;
  GuardedWrite(GetHostBase() + kGamePlayerBlocks + kPlayerBlockSize * slot + kPlayerLife, &life, sizeof life);
  // The life of the slot is zeroed first, then the round word is written.
  GuardedWrite(GetHostBase() + kGameRoundWord, &kRoundEndsWord, sizeof kRoundEndsWord);
}

void SetHoldByte() {
  StoreHostU8(kGameNetWaitByte, 1);
  HoldByteSet = true;
}

void ClearHoldByte() {
  // A byte this code did not set is never cleared.
  if (!HoldByteSet) return;
  StoreHostU8(kGameNetWaitByte, 0);
  HoldByteSet = false;
}

}  // namespace vesk::rollback
