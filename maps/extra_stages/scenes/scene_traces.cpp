/*
 * Logs diagnostic traces by standing between the host and its own functions, always handing each
 * call on and returning the host's answer. PrepareSceneSoundDiag records the native handler of
 * script command 0xDF, and SceneSoundDiag then logs the first commands before calling it. The two
 * ceiling gates are queued as call-site redirects that call the host function first and log only
 * selected calls. The slot trace writes a page of small stubs over the 97 entries of an interface
 * table: each stub pushes its slot number and enters VtTraceStub, which calls VtTraceLog and then
 * continues into the entry saved in VtTraceTargets. Every counter and saved value here can be put
 * back to zero by ResetDiagnosticTraces.
 */
#include "maps/extra_stages/scenes/scene_traces.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <iterator>

#include "common/code/stub_builder.h"
#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "common/memory/low_memory.h"
#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/installer/plan/host_sites.h"
#include "maps/extra_stages/scenes/console_scenes.h"

// The assembly entry reads this by its symbol name, which is why it sits outside the namespace. It
// holds one 4-byte saved slot value per slot index.
uint32_t VtTraceTargets[TarnMaps::ExtraStages::kTracedSlots] = {};

namespace TarnMaps::ExtraStages {
namespace {

using QueryFn = uint32_t(VESK_CDECL*)();
using CommandFn = uint32_t(VESK_FASTCALL*)(uintptr_t command, uintptr_t edx);
using GateAFn = uint32_t(VESK_CDECL*)(uint32_t fighter, uint32_t player, uint32_t state, uint32_t contact);
using GateBFn = uint32_t(VESK_CDECL*)(uint32_t move, uint32_t opponent, uint32_t c);

// A script command's words: {head, sound id, three arguments}.
constexpr uint32_t kSoundCommandWords = 5;
// A sound id holds its bank in bits 16 to 29 and its index in bits 0 to 15. For 0x40170004, the
// bank is 0x4017 & 0x3FFF = 0x17 and the index is 4.
constexpr uint32_t kSoundIndexMask = 0xFFFF;
constexpr uint32_t kSoundBankShift = 16;
constexpr uint32_t kSoundBankMask = 0x3FFF;
constexpr int32_t kNoCueAnswer = -1;

// What gate A prints of its fighter (first argument) and contact node (fourth): the
// host's layout as far as the trace reads it, through guarded reads only.
constexpr uint32_t kFighterByteOffsets[] = {0xB70, 0xC6, 0xC7, 0x9C};
// These are offsets inside gate A's contact node: two flag words, then a kind word.
constexpr uint32_t kContactFlagsA = 0x0;
constexpr uint32_t kContactFlagsB = 0x4;
constexpr uint32_t kContactKind = 0x8;

// These are the only call numbers logged for each slot. Once a slot's counter passes 10000, that
// slot never logs again.
constexpr int32_t kVtLoggedCalls[] = {1, 2, 3, 100, 10000};
constexpr uint8_t kOpPushImm32 = 0x68;

// soundDiagNative is the host address of the native 0xDF handler, and 0 means nothing is prepared.
// soundDiagCount caps the logged commands at kSoundDiagLines.
struct TraceState {
  uint32_t soundDiagNative;
  uint32_t soundDiagCount;
};
TraceState g_traces = {};
// There is one counter per gate, index 0 for A and 1 for B. fetch_add gives every call its own
// number even when calls overlap.
std::atomic<int32_t> g_gateCalls[2];
std::atomic<int32_t> g_slotCalls[kTracedSlots];

// The value starts at 0, so a read that stores nothing answers 0.
uint32_t Word(uintptr_t address) {
  uint32_t value = 0;
  vesk::GuardedReadU32(address, &value);
  return value;
}
uint8_t Byte(uintptr_t address) {
  uint8_t value = 0;
  vesk::GuardedRead(&value, address, sizeof value);
  return value;
}
uint32_t CurrentStage() { return HostAt<QueryFn>(GameCurrentStage)(); }

// The host's cue for a stage-bank sound id (bank << 16 | index): word index of the
// bank's row of cue ids; -1 when the host has no rows or the id leaves them.
int32_t HostCueOf(uint32_t id) {
  const uint32_t rows = Word(HostBase() + GameStageCueRowsPtr);
  const uint32_t bank = (id >> kSoundBankShift) & kSoundBankMask;
  const uint32_t index = id & kSoundIndexMask;
  // A missing rows pointer, a bank at or past kHostStageIds, or an index at or past kRowWords
  // answers -1 before anything is read.
  if (rows == 0 || bank >= kHostStageIds || index >= kRowWords) return kNoCueAnswer;
  // The address is the rows base plus kRowBytes per bank plus 4 bytes per index word.
  return static_cast<int32_t>(Word(vesk::HostPointer(rows) + kRowBytes * bank + 4 * index));
}

// The u32 the host's cue table keeps beside the cue's data; 0 without a cue.
uint32_t HostCueType(int32_t cue) {
  const uint32_t cues = Word(HostBase() + GameSoundBankPtr);
  if (cues == 0 || cue < 0) return 0;
  // Each cue entry is kCueEntryBytes long, and the logged word sits 4 bytes into it.
  return Word(vesk::HostPointer(cues) + kCueEntryBytes * static_cast<uint32_t>(cue) + 4);
}

// Word 1 of stage 37's row, the one the AZUCHI chains share.
int32_t SharedFallRowWord() {
  const uint32_t rows = Word(HostBase() + GameStageCueRowsPtr);
  // kNoRowsWord is logged in place of a read word, so a missing table can be told apart from a
  // row's value.
  if (rows == 0) return static_cast<int32_t>(kNoRowsWord);
  return static_cast<int32_t>(Word(vesk::HostPointer(rows) + kRowBytes * kSharedFallStage + 4 * kSharedFallWord));
}

void LogSoundCommand(uintptr_t command) {
  const uint32_t record = Word(command + kCommandRecord);
  // The words start at zero, so a command without a record logs id 0 and zero arguments.
  uint32_t words[kSoundCommandWords] = {};
  if (record != 0) vesk::GuardedRead(words, vesk::HostPointer(record), sizeof words);
  const uint32_t stage = CurrentStage();
  // Only the 16-bit index part of the sound id is passed to the loaded check.
  const bool loaded = HostFallRowAnswer(static_cast<uint16_t>(words[1] & kSoundIndexMask));
  const int32_t cue = HostCueOf(words[1]);
  const GenericDonorState& donor = GenericDonor();
  EsLogf("Scene sound 0xDF: id %08lX args %lu %lu %lu, stage %lu loaded %d -> cue %ld type %lu ; row37[1]=%ld "
         "console %d profile %s.",
         static_cast<unsigned long>(words[1]), static_cast<unsigned long>(words[2]),
         static_cast<unsigned long>(words[3]), static_cast<unsigned long>(words[4]),
         static_cast<unsigned long>(stage), loaded ? 1 : 0,
         static_cast<long>(cue), static_cast<unsigned long>(HostCueType(cue)), static_cast<long>(SharedFallRowWord()),
         donor.installed ? 1 : 0, donor.installed ? ProfileOf(donor.profile).name : "none");
}

void InstallCeilingGates(InstallContext& context) {
  if (!GimmickSwitch(EsKey::Gimmicks_CEILING_Trace)) return;
  // Both call sites are checked before either is queued, so the two gates go on together or not at
  // all.
  if (!HostCallIs(context, GameCeilingGateACall, kCeilingGateADisplacement) ||
      !HostCallIs(context, GameCeilingGateBCall, kCeilingGateBDisplacement)) {
    EsLog("CEIL gates off: call sites differ.");
    return;
  }
  QueueHostCall(context, GameCeilingGateACall, reinterpret_cast<const void*>(&CeilingGateA));
  QueueHostCall(context, GameCeilingGateBCall, reinterpret_cast<const void*>(&CeilingGateB));
  EsLog("CEIL gates on: 0x73C370 / 0x6B07B0 logged in 0x741710.");
}

// The 97 stubs, each at its slot's place in one page that is never released: a call
// may still be on its way through a stub when a refused install puts the slots back.
uint32_t BuildTracePage() {
  // The page is returned as a 32-bit word, and each stub address is written as a 4-byte slot.
  void* page = vesk::AllocateLow(kTracePageBytes, PAGE_READWRITE);
  if (page == nullptr) return 0;
  auto* bytes = static_cast<uint8_t*>(page);
  const uintptr_t entry = reinterpret_cast<uintptr_t>(&VtTraceStub);
  bool filled = true;
  // The loop stops at the first stub whose size is not kTraceStubBytes. FinishLowCode then gets
  // filled == false, and the function answers 0.
  for (uint32_t slot = 0; slot < kTracedSlots && filled; ++slot) {
    uint8_t* at = bytes + kTraceStubBytes * slot;
    // Each stub is built at its final address because its jump is relative; slot 5's stub lies at
    // page + 50.
    const std::vector<uint8_t> stub = BuildVtSlotStub(reinterpret_cast<uintptr_t>(at), slot, entry);
    filled = stub.size() == kTraceStubBytes;
    if (filled) std::memcpy(at, stub.data(), stub.size());
  }
  if (!vesk::FinishLowCode(page, kTracePageBytes, filled)) return 0;
  return HostWordOf(page);
}

void InstallSlotTrace(InstallContext& context) {
  if (!GimmickSwitch(EsKey::Gimmicks_CEILING_VtTrace)) return;
  const uintptr_t table = context.hostBase + GameTracedInterface;
  uint32_t slots[kTracedSlots] = {};
  // The two check slots must hold the expected host addresses before any slot is touched, which
  // confirms this is the expected table.
  if (!vesk::GuardedRead(slots, table, sizeof slots) || slots[kTraceCheckSlotA] != context.At(GameTraceCheckA) ||
      slots[kTraceCheckSlotB] != context.At(GameTraceCheckB)) {
    EsLog("VT TMP trace off: vtable differs.");
    return;
  }
  const uint32_t page = BuildTracePage();
  if (page == 0) {
    EsLog("VT TMP trace off: no stub page.");
    return;
  }
  // The stubs continue into these: they are in place before any slot leads to a stub.
  std::memcpy(VtTraceTargets, slots, sizeof slots);
  for (uint32_t slot = 0; slot < kTracedSlots; ++slot) {
    // Slot k's stub lies at page + 10 * k; for example, slot 3 is at page + 30.
    const uint32_t stub = page + kTraceStubBytes * slot;
    uint8_t bytes[sizeof stub];
    std::memcpy(bytes, &stub, sizeof stub);
    context.direct->Write(table + 4 * slot, bytes);
  }
  EsLog("VT TMP trace on: 97 interface slots of the Dojo host logged.");
}

}  // namespace

// ---- the scene sound command

uint32_t PrepareSceneSoundDiag(uint32_t nativeHandler) {
  // Resetting the count gives each prepared install a fresh 40 logged commands.
  g_traces.soundDiagNative = nativeHandler;
  g_traces.soundDiagCount = 0;
  return HostWordOf(reinterpret_cast<const void*>(&SceneSoundDiag));
}

uint32_t VESK_FASTCALL SceneSoundDiag(uintptr_t command, uintptr_t edx) {
  if (g_traces.soundDiagNative == 0) return 0;  // never installed: nothing to hand on to
  // Only the first kSoundDiagLines commands are logged, but every command is still handed on
  // below.
  if (g_traces.soundDiagCount < kSoundDiagLines) {
    ++g_traces.soundDiagCount;
    LogSoundCommand(command);
  }
  return vesk::HostFunction<CommandFn>(vesk::HostPointer(g_traces.soundDiagNative))(command, edx);
}

// ---- the ceiling gates

bool CeilingCallLogged(int32_t call) {
  // Calls 1 to 40 are logged, then 500, 1000, 1500 and so on; calls 41 to 499 are not.
  return (call >= 1 && call <= static_cast<int32_t>(kCeilingFirstLines)) ||
         (call > 0 && call % static_cast<int32_t>(kCeilingLineEvery) == 0);
}

uint32_t VESK_CDECL CeilingGateA(uint32_t fighter, uint32_t player, uint32_t state, uint32_t contact) {
  // The host function runs first, so the log can show its answer, and the answer is returned
  // unchanged.
  const uint32_t answer = HostAt<GateAFn>(GameCeilingGateA)(fighter, player, state, contact);
  // fetch_add returns the count before the add, so the first call is numbered 1.
  const int32_t call = g_gateCalls[0].fetch_add(1) + 1;
  if (!CeilingCallLogged(call)) return answer;
  uint8_t bytes[std::size(kFighterByteOffsets)] = {};
  for (size_t i = 0; i < std::size(kFighterByteOffsets); ++i) {
    // A zero fighter gives zero bytes without any read.
    bytes[i] = fighter == 0 ? 0 : Byte(vesk::HostPointer(fighter) + kFighterByteOffsets[i]);
  }
  const uintptr_t node = vesk::HostPointer(contact);
  const uint32_t flagsA = contact == 0 ? 0 : Word(node + kContactFlagsA);
  const uint32_t flagsB = contact == 0 ? 0 : Word(node + kContactFlagsB);
  const uint32_t kind = contact == 0 ? 0 : Word(node + kContactKind);
  EsLogf("CEIL gateA #%ld stage %lu player %lu state %lu b70 %u c6 %u c7 %u 9c %u -> %d ; contact node %08lX flags "
         "%08lX %08lX kind %lu.",
         static_cast<long>(call), static_cast<unsigned long>(CurrentStage()), static_cast<unsigned long>(player),
         static_cast<unsigned long>(state), bytes[0], bytes[1], bytes[2], bytes[3], static_cast<int>(answer),
         static_cast<unsigned long>(contact), static_cast<unsigned long>(flagsA), static_cast<unsigned long>(flagsB),
         static_cast<unsigned long>(kind));
  return answer;
}

uint32_t VESK_CDECL CeilingGateB(uint32_t move, uint32_t opponent, uint32_t c) {
  const uint32_t answer = HostAt<GateBFn>(GameCeilingGateB)(move, opponent, c);
  const int32_t call = g_gateCalls[1].fetch_add(1) + 1;
  if (CeilingCallLogged(call)) {
    EsLogf("CEIL gateB #%ld move %lX opp %lX c %lu -> %d.", static_cast<long>(call), static_cast<unsigned long>(move),
           static_cast<unsigned long>(opponent), static_cast<unsigned long>(c), static_cast<int>(answer));
  }
  return answer;
}

int32_t CeilingGateCalls(size_t gate) { return g_gateCalls[gate].load(); }

// ---- the interface-slot trace

bool VtCallLogged(int32_t call) {
  for (int32_t logged : kVtLoggedCalls) {
    if (call == logged) return true;
  }
  return false;
}

std::vector<uint8_t> BuildVtSlotStub(uintptr_t at, uint32_t slot, uintptr_t target) {
  // Push imm32 takes 1 + 4 bytes and jmp rel32 takes 1 + 4 bytes, 10 in all, which matches
  // kTraceStubBytes.
  return vesk::StubBuilder(at).Bytes({kOpPushImm32}).U32(slot).Rel32(vesk::kOpJump, target).Take();
}

// A slot out of range answers 0.
int32_t VtTraceCalls(uint32_t slot) { return slot < kTracedSlots ? g_slotCalls[slot].load() : 0; }
void SetVtTraceTarget(uint32_t slot, uint32_t target) {
  if (slot < kTracedSlots) VtTraceTargets[slot] = target;
}

void InstallDiagnosticTraces(InstallContext& context) {
  InstallCeilingGates(context);
  InstallSlotTrace(context);
}

void ResetDiagnosticTraces() {
  g_traces = {};
  for (auto& calls : g_gateCalls) calls.store(0);
  for (auto& calls : g_slotCalls) calls.store(0);
  // This only zeroes the saved targets; it writes nothing back into the host's table.
  std::memset(VtTraceTargets, 0, sizeof VtTraceTargets);
}

}  // namespace TarnMaps::ExtraStages

void VESK_CDECL VtTraceLog(uint32_t slot, uint32_t returnAddress) {
  using namespace TarnMaps::ExtraStages;
  // VtTraceStub calls this with the pushed slot number and the caller's return address.
  if (slot >= kTracedSlots) return;
  const int32_t call = g_slotCalls[slot].fetch_add(1) + 1;
  if (!VtCallLogged(call)) return;
  // This maps the return address to the host image's preferred base. A return 0x41710 bytes past
  // HostBase() logs as kHostPreferredBase + 0x41710.
  const uint32_t image =
      returnAddress - static_cast<uint32_t>(HostBase()) + vesk::kHostPreferredBase;
  EsLogf("VT TMP slot %lu call #%ld from %08lX (image %08lX).", static_cast<unsigned long>(slot),
         static_cast<long>(call), static_cast<unsigned long>(returnAddress), static_cast<unsigned long>(image));
}
