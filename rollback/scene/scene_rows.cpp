/*
 * Installs the scene-event hooks of the start-up table by patching host code at fixed offsets from
 * the image base. Most installers first compare what the host holds (head bytes, a call target or
 * a table entry) with what this build expects. They then have a stub built for its final address
 * by a scene_stubs builder and committed to the stub page, and only after that redirect the host
 * site, call or table slot. The sound wrapper also shares two cells with its stub,
 * SoundEntryContinuation and SoundEntryAlternative, which are set before the wrapper is placed and
 * read through indirect jumps each time it runs.
 */
#include "rollback/scene/scene_rows.h"

#include <iterator>
#include <vector>

#include "common/code/code_patch.h"
#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "rollback/diagnostics/log.h"
#include "rollback/loop/hooks/loop_stubs.h"
#include "rollback/loop/state/loop_state.h"
#include "rollback/memory/host_memory.h"
#include "rollback/scene/event_filters.h"
#include "rollback/scene/host_guards.h"
#include "rollback/scene/scene_stubs.h"
#include "rollback/scene/sound_dedup.h"

namespace vesk::rollback {
namespace {

// cmp [esi-2], ax; jbe to the fatal path (its rel32 lands on host 0x31B9C3).
constexpr uint8_t kKoCompareBytes[] = {0x66, 0x39, 0x46, 0xFE, 0x0F, 0x86, 0x3F, 0x01, 0x00, 0x00};
// push ebp; mov ebp, esp; sub esp, 0x0C
constexpr uint8_t kSoundEntryBytes[] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x0C};
// push ebp; mov ebp, esp; mov eax, [ebp+8]
constexpr uint8_t kZoneSwitchBytes[] = {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08};
// push ebp; mov ebp, esp; mov eax, [GameRenderStackHead]
constexpr uint8_t kRenderStackHead[] = {0x55, 0x8B, 0xEC, 0xA1};
// push ebp; mov ebp, esp; push -1
constexpr uint8_t kSequenceLaunchBytes[] = {0x55, 0x8B, 0xEC, 0x6A, 0xFF};
// push ebp; mov ebp, esp; push ecx; movss xmm0, [ebp+8]
constexpr uint8_t kCinematicBytes[] = {0x55, 0x8B, 0xEC, 0x51, 0xF3, 0x0F, 0x10, 0x45, 0x08};
// cmp byte [esi+0x0C], 0; je +4
constexpr uint8_t kSequenceEndBytes[] = {0x80, 0x7E, 0x0C, 0x00, 0x74, 0x04};
// push ebp; mov ebp, esp; mov eax, ecx
constexpr uint8_t kHeapFreeBytes[] = {0x55, 0x8B, 0xEC, 0x8B, 0xC1};

// An object-event thunk: push ebp; mov ebp, esp; mov ecx, [ecx]; mov eax, [ecx];
// mov eax, [eax+xx]; pop ebp; jmp eax. xx (the slot offset) may be any value.
constexpr uint8_t kThunkBytes[] = {0x55, 0x8B, 0xEC, 0x8B, 0x09, 0x8B, 0x01, 0x8B, 0x40, 0x00, 0x5D, 0xFF, 0xE0};
// Index of xx in kThunkBytes: ReadThunk skips this byte when comparing, and PlaceObjectEventStub
// hands it to the stub builder as the slot offset.
constexpr size_t kThunkSlotAt = 9;

// Logged by InstallUpperFlowStubs when both Flow calls were redirected, and kFlowFirstLine when
// only the first one was.
constexpr const char* kFlowBothLine =
    "Flow haut : passages aux etats 2 et 3 traites comme des evenements de scene (0x9FF597, 0xA03BA8).";
constexpr const char* kFlowFirstLine = "Flow haut : etat 2 traite (0x9FF597) ; REFUS de l'accroche 0xA03BA8.";

// The builders and patch helpers take addresses as integers, so a function or cell is turned into
// one here.
uintptr_t Address(auto* object) { return reinterpret_cast<uintptr_t>(object); }

// The thunk's 13 bytes, when they match the pattern.
bool ReadThunk(uintptr_t thunk, uint8_t (&bytes)[sizeof kThunkBytes]) {
  // A failed read counts as no match, so an unreadable thunk is never patched.
  if (!SafeRead(bytes, thunk, sizeof bytes)) return false;
  for (size_t i = 0; i < sizeof bytes; ++i) {
    // Every byte but the slot offset must match. For example, a thunk with xx = 0x64 passes and
    // yields slot 0x64.
    if (i != kThunkSlotAt && bytes[i] != kThunkBytes[i]) return false;
  }
  return true;
}

bool PlaceObjectEventStub(uintptr_t thunk) {
  uint8_t bytes[sizeof kThunkBytes];
  if (!ReadThunk(thunk, bytes)) return false;
  // Taken from the copy read before the detour. The stub ends in its own copy of the thunk's
  // forwarding with this offset, so it never jumps back into the thunk.
  const uint8_t slotOffset = bytes[kThunkSlotAt];
  return DetourThroughStub(thunk, std::span(bytes, kRel32Size), [&](uintptr_t at) {
    return BuildObjectEventStub(at, slotOffset, Address(&ObjectEventFilter));
  });
}

bool PlaceCommandStub(uintptr_t base, const SceneCommand& command) {
  // The table's entries are 32-bit host pointers indexed by command.entry.
  auto* table = reinterpret_cast<uint32_t*>(base + kGameCommandTable);
  const uintptr_t stock = base + command.stockTarget;
  // An entry holding anything but its stock target is left as it is. The check comes before
  // CommitNewStub, so a mismatch commits no stub.
  if (PeekU32(Address(&table[command.entry])) != stock) return false;
  // The stub falls through to stock, the value just checked, when the filter lets the command run.
  const uintptr_t stub = CommitNewStub(
      [&](uintptr_t at) { return BuildSceneCommandStub(at, command.entry, Address(&SceneCommandFilter), stock); });
  uint32_t stubValue = 0;
  uint32_t replaced = 0;
  // The stub's address is stored in the table only once it converts to a 32-bit host pointer.
  return stub != 0 && ToHostPointer(stub, &stubValue) && SwapTableSlot(table, command.entry, stubValue, &replaced);
}

bool PlaceUpperFlowStub(uintptr_t base, uint32_t call, uint32_t target) {
  // Only a call whose current target is the stock function is redirected. The stub jumps on to
  // that same target, so when the filter answers zero the call behaves as before.
  if (CallTarget(base, call) != base + target) return false;
  const uintptr_t stub =
      CommitNewStub([&](uintptr_t at) { return BuildUpperFlowStub(at, Address(&UpperFlowFilter), base + target); });
  return stub != 0 && RedirectCall(base, call, target, stub, nullptr);
}

// Used when the sound entry already starts with a jump. The wrapper goes in front of that jump's
// target, and SoundEntryAlternative makes the wrapper continue there instead of replaying the
// stock prologue.
bool ChainInFrontOfJump(uintptr_t site) {
  const uintptr_t other = ReadJumpTarget(site);
  if (other == 0 || !ToHostPointer(other, &SoundEntryAlternative)) return false;
  const uintptr_t wrapper = CommitNewStub([](uintptr_t at) {
    return BuildSoundEntryWrapper(at, Address(&SoundDedupFilter), Address(&SoundEntryContinuation),
                                  Address(&SoundEntryAlternative));
  });
  bool exchanged = false;
  // The row succeeds only when the exchange call returns true and also reports that the target was
  // exchanged.
  if (wrapper != 0 && ExchangeRel32Target(site, kOpJump, other, wrapper, &exchanged) && exchanged) return true;
  // Any failure puts the cell back to 0, the value meaning no other module.
  SoundEntryAlternative = 0;
  return false;
}

}  // namespace

// Read by the wrapper's jmp [cell] instructions; the stub holds these cells' addresses, so their
// values can be set after it is built.
alignas(4) uint32_t SoundEntryContinuation = 0;
alignas(4) uint32_t SoundEntryAlternative = 0;

bool InstallObjectEventHooks(uintptr_t base) {
  // The count placed is dropped, so row 16 reports success even when no thunk matched, as happens
  // while every kGameObjectThunks entry is 0.
  InstallObjectEventHooksAt(base, kGameObjectThunks);
  return true;
}

size_t InstallObjectEventHooksAt(uintptr_t base, std::span<const uint32_t> thunks) {
  size_t placed = 0;
  for (const uint32_t thunk : thunks) {
    // An offset of 0 marks an unknown thunk and is skipped without reading host memory.
    if (thunk != 0 && PlaceObjectEventStub(base + thunk)) ++placed;
  }
  return placed;
}

bool InstallKoBlocker(uintptr_t base) {
  // The detour covers the ten bytes of the compare and its jbe. The trampoline replays the compare
  // and ends in jumps to kKoNotFatal or kKoFatal, never back to the site.
  return DetourThroughStub(base + kGameKoCompare, kKoCompareBytes, [&](uintptr_t at) {
    return BuildKoTrampoline(at, base + kKoNotFatal, base + kKoFatal, Address(&KoBlockArmed), Address(&KoBlockCount));
  });
}

bool InstallSoundEntryWrapper(uintptr_t base) {
  const uintptr_t site = base + kGameSoundEntry;
  // The continuation cell is filled first on both paths, with the address just past the six-byte
  // prologue; if that conversion fails, nothing is compared or written.
  if (!ToHostPointer(site + sizeof kSoundEntryBytes, &SoundEntryContinuation)) return false;
  // Bytes other than the stock prologue are accepted only when the first is a jump opcode, which
  // is then chained; anything else fails the row.
  if (!BytesAt(site, kSoundEntryBytes, sizeof kSoundEntryBytes)) {
    const uint8_t jump = kOpJump;
    return BytesAt(site, &jump, 1) && ChainInFrontOfJump(site);
  }
  // Stock path: with no other module, the wrapper replays the prologue and continues at entry + 6.
  SoundEntryAlternative = 0;
  return DetourThroughStub(site, kSoundEntryBytes, [](uintptr_t at) {
    return BuildSoundEntryWrapper(at, Address(&SoundDedupFilter), Address(&SoundEntryContinuation),
                                  Address(&SoundEntryAlternative));
  });
}

bool InstallSceneCommands(uintptr_t base) {
  bool all = true;
  // Every command is tried even after a failure, so one changed entry does not keep the others
  // from being placed.
  for (const SceneCommand& command : kSceneCommands) {
    if (!PlaceCommandStub(base, command)) all = false;
  }
  return all;
}

bool InstallZoneSwitchHook(uintptr_t base) {
  const uintptr_t site = base + kGameZoneSwitch;
  return DetourThroughStub(site, kZoneSwitchBytes, [&](uintptr_t at) {
    return BuildZoneSwitchStub(at, Address(&ZoneSwitchNote), kZoneSwitchBytes, site + sizeof kZoneSwitchBytes);
  });
}

bool InstallUpperFlowStubs(uintptr_t base) {
  // The second call is tried only if the first was redirected. The row then succeeds either way
  // and records in the log which case occurred.
  if (!PlaceUpperFlowStub(base, kGameFlowStateTwoCall, kGameFlowStateTwo)) return false;
  const bool both = PlaceUpperFlowStub(base, kGameFlowStateThreeCall, kGameFlowStateThree);
  LogLine(both ? kFlowBothLine : kFlowFirstLine, false);
  return true;
}

bool InstallRenderStackRemove(uintptr_t base) {
  // The expected head is the prologue and mov eax opcode followed by the list head's absolute
  // address, little-endian. For example, base 0x400000 gives head 0x24842BC, appended as BC 42 48
  // 02.
  std::vector<uint8_t> expected(std::begin(kRenderStackHead), std::end(kRenderStackHead));
  const auto head = static_cast<uint32_t>(base + kGameRenderStackHead);
  for (int shift = 0; shift < 32; shift += 8) expected.push_back(static_cast<uint8_t>(head >> shift));
  uintptr_t continuation = 0;
  // No stub here: the detour points straight at RenderStackRemove, which stands in for the whole
  // host function.
  return InstallDetour(base + kGameRenderStackRemove, expected.data(), expected.size(), Address(&RenderStackRemove),
                       &continuation);
}

bool InstallCourtBreakGuard(uintptr_t base) {
  // Only the call at kGameCourtBreakCall is redirected; the function at kGameCourtBreak is left
  // unpatched.
  return RedirectCall(base, kGameCourtBreakCall, kGameCourtBreak, Address(&CourtBreakGuard), nullptr);
}

bool InstallSequenceLaunchHook(uintptr_t base) {
  const uintptr_t site = base + kGameSequenceLaunch;
  return DetourThroughStub(site, kSequenceLaunchBytes, [&](uintptr_t at) {
    return BuildSequenceLaunchStub(at, Address(&SequenceLaunchFilter), kSequenceLaunchBytes,
                                   site + sizeof kSequenceLaunchBytes);
  });
}

bool InstallCinematicRequestHook(uintptr_t base) {
  const uintptr_t site = base + kGameCinematicRequests;
  return DetourThroughStub(site, kCinematicBytes, [&](uintptr_t at) {
    return BuildCinematicRequestStub(at, Address(&CinematicRequestFilter), kCinematicBytes,
                                     site + sizeof kCinematicBytes);
  });
}

bool InstallSequenceEndHook(uintptr_t base) {
  // No head is replayed: the end stub always leaves by a jump to kSequenceEnds or
  // kSequenceKeepsRunning.
  return DetourThroughStub(base + kGameSequenceEndTest, kSequenceEndBytes, [&](uintptr_t at) {
    return BuildSequenceEndStub(at, Address(&SequenceEndFilter), base + kSequenceEnds, base + kSequenceKeepsRunning);
  });
}

bool InstallHeapFreeHook(uintptr_t base) {
  const uintptr_t site = base + kGameHeapFree;
  // A nonzero DoubleFreeFilter answer skips the release with ret 4. Otherwise the five head bytes
  // run and control continues at site + 5.
  return DetourThroughStub(site, kHeapFreeBytes, [&](uintptr_t at) {
    return BuildHeapFreeStub(at, Address(&DoubleFreeFilter), kHeapFreeBytes, site + sizeof kHeapFreeBytes);
  });
}

}  // namespace vesk::rollback
