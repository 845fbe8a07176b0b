/*
 * Rebuilds the scene through the host's zone functions and replays the tank component's
 * transitions from state 0 to its state at the checkpoint. ReplayTankTransitions reads the target
 * from the tank's last raw copy and runs the init function. For a target of 3 or 4 it then writes
 * the fields the host sets and calls the state 3 function, then the state 4 function for target 4.
 * Only when the live state equals the target does it name the tank in ReturnObject and copy the
 * restore bytes.
 */
#include "rollback/takeover/checkpoints/scene_rebuild.h"

#include "common/host/host_address.h"
#include "common/host/host_call.h"
#include "common/memory/guarded.h"
#include "rollback/memory/host_memory.h"
#include "rollback/takeover/checkpoints/return_checks.h"
#include "rollback/takeover/checkpoints/return_sites.h"
#include "rollback/takeover/control/takeover_state.h"

namespace vesk::rollback {
namespace {

using HostProcedure = void(VESK_CDECL*)();

uint32_t LiveState(uint32_t tank) {
  uint32_t state = 0;
  // A read fault leaves 0, which reads as state 0.
  ReadHostWord(tank + kTankState, &state);
  return state;
}

// Offsets past the copy read as 0.
uint8_t CopyByteAt(const RawObjectCopy& copy, uint32_t offset) { return offset < copy.size ? copy.data[offset] : 0; }

// The writes the host makes on the way to state 3, then the call.
bool ToStateThree(uint32_t tank) {
  WriteHostWord(tank + kTankState, kTankStateBeforeThree);
  WriteHostWord(tank + kTankStep, kTankStepToThree);
  WriteHostByte(tank + kTankFlagA, 1);
  WriteHostByte(tank + kTankFlagB, 0);
  WriteHostByte(tank + kTankFlagC, 0);
  return CallTank(kGameTankToState3, tank);
}

bool ToStateFour(uint32_t tank, const RawObjectCopy& copy) {
  WriteHostWord(tank + kTankStep, kTankStepToFour);
  WriteHostByte(tank + kTankFlagB, 1);
  WriteHostByte(tank + kTankByteA, CopyByteAt(copy, kTankByteA));
  WriteHostByte(tank + kTankByteB, CopyByteAt(copy, kTankByteB));
  return CallTank(kGameTankToState4, tank);
}

}  // namespace

bool RebuildScene(uint32_t zone) {
  if (TakeoverZoneSitesKnown == 0 || zone >= kRebuildZones) return false;
  uint32_t row = 0;
  // A failed read leaves row 0, so only kNoAssetRow stops here.
  ReadHostWord(TakeoverHostWord(kGameStageAssetRows + kStageAssetRowBytes * zone), &row);
  if (row == kNoAssetRow) return false;
  const uintptr_t base = TakeoverHostBase();
  // Both host calls run in one guarded body, so a fault in either fails the whole rebuild.
  auto body = [base, zone] {
    HostFunction<HostCdecl1>(base + kGameZoneSwitch)(zone);
    HostFunction<HostProcedure>(base + kGameZoneApply)();
  };
  return GuardedRun(body);
}

bool CallTank(uint32_t site, uint32_t tank) {
  const uintptr_t function = TakeoverHostBase() + site;
  // A fastcall with (tank, 0) puts tank in ECX and 0 in EDX, as the tank's thiscall functions
  // expect.
  auto body = [function, tank] { HostFunction<HostFastcall2>(function)(tank, 0); };
  return GuardedRun(body);
}

bool ReplayTankTransitions(uint32_t tank) {
  // Replays only from state 0, the rebuilt tank's state.
  if (LiveState(tank) != 0) return false;
  bool ok = CallTank(kGameTankInitState, tank);
  const RawObjectCopy* copy = LastCopyOf(tank);
  if (copy == nullptr) return false;
  // A copy of 0x1D0 bytes or fewer gives target 0. A copy of 0x1E0 bytes whose state word is 4
  // runs ToStateThree, then ToStateFour.
  const uint32_t target = copy->size > kTankTargetCopyBytes ? CopyWord(*copy, kTankState) : 0;
  if (ok && (target == kTankStateThree || target == kTankStateFour)) {
    ok = ToStateThree(tank);
    if (ok && target == kTankStateFour) ok = ToStateFour(tank, *copy);
  }
  // A target of 0 only needs the init call to succeed and the live state to be 0.
  if (!ok || LiveState(tank) != target) return false;
  ReturnObject = tank;
  for (const uint32_t offset : kTankRestoreBytes) {
    if (offset < copy->size) WriteHostByte(tank + offset, copy->data[offset]);
  }
  return true;
}

}  // namespace vesk::rollback
