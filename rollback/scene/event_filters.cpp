#include "rollback/scene/event_filters.h"

#include <cstdio>

#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "rollback/diagnostics/log.h"
#include "rollback/diagnostics/reports.h"
#include "rollback/frame/shared_state.h"
#include "rollback/loop/state/loop_state.h"
#include "rollback/memory/host_memory.h"
#include "rollback/scene/scene_state.h"

namespace vesk::rollback {
namespace {

// A method that only returns 0: xor al, al or xor eax, eax, then ret or ret n.
constexpr uint8_t kXorAl = 0x32;
constexpr uint8_t kXorEax = 0x33;
constexpr uint8_t kRegistersEax = 0xC0;
constexpr uint8_t kRetN = 0xC2;
constexpr uint8_t kRet = 0xC3;

// The scene object's sequence ring: its head node at +0x10; a node's next at +0, its
// sequence id at +8, its active byte at +0x0C.
constexpr uint32_t kSceneRingHead = 0x10;
constexpr uint32_t kNodeId = 8;
constexpr uint32_t kNodeActive = 0x0C;
constexpr uint32_t kMaxRingNodes = 64;

// The host's pending cinematic requests: two ring lists (head pointer cells), a request
// word (kNoRequest: none) and two flag bytes.
constexpr uint32_t kRequestListA = 0xFD14BC;
constexpr uint32_t kRequestListB = 0xFD14C8;
constexpr uint32_t kRequestWord = 0xD33554;
constexpr uint32_t kNoRequest = 0xFFFFFFFF;
constexpr uint32_t kRequestFlags = 0xD33590;

constexpr size_t kSequenceLineChars = 600;
constexpr uint32_t kSequenceStackBytes = 4096;
constexpr uint32_t kSequenceStackNames = 16;

bool IsWithheldSlot(uint32_t slot) {
  for (const uint32_t withheld : kWithheldEventSlots) {
    if (slot == withheld) return true;
  }
  return false;
}

// The inner object's method at slot; false on a fault.
bool ReadEventMethod(uint32_t outer, uint32_t slot, uint8_t (&head)[3]) {
  uint32_t inner = 0;
  uint32_t table = 0;
  uint32_t method = 0;
  return GuardedReadU32(HostPointer(outer), &inner) && GuardedReadU32(HostPointer(inner), &table) &&
         GuardedReadU32(HostPointer(table) + sizeof(uint32_t) * slot, &method) &&
         SafeRead(head, HostPointer(method), sizeof head);
}

bool ReturnsZeroOnly(const uint8_t (&head)[3]) {
  return (head[0] == kXorAl || head[0] == kXorEax) && head[1] == kRegistersEax && (head[2] == kRetN || head[2] == kRet);
}

// A ring list whose head pointer is at the host cell is pending when the head is set
// and does not point at itself. False on a fault.
bool ReadListPending(uint32_t headCell, bool* pending) {
  uint32_t head = 0;
  uint32_t first = 0;
  if (!GuardedReadU32(GetHostBase() + headCell, &head)) return false;
  if (head == 0) return true;
  if (!GuardedReadU32(HostPointer(head), &first)) return false;
  *pending = first != head;
  return true;
}

void LogSequenceLaunch(uint32_t scene, uint32_t script, uint32_t sequence, uintptr_t stack, bool withheld) {
  const char* state = withheld ? " PROVISOIRE : BLOQUE" : StepPredicted.load() != 0 ? " PREDITE" : "";
  char line[kSequenceLineChars];
  std::snprintf(line, sizeof line,
                "SEQUENCE : lancement de %lu (script %s) pendant l'image %ld (confirmee %ld)%s%s%s ; scene 0x%lX, "
                "verrou %lu ; pile :",
                static_cast<unsigned long>(sequence), script != 0 ? "present" : "nul",
                static_cast<long>(StepFrame.load()), static_cast<long>(StepConfirmedFrame.load()), state,
                Resimulating != 0 ? " RECALCUL" : "",
                SequenceAlreadyActive(scene, sequence) ? " : REFUSE (deja active)" : "",
                static_cast<unsigned long>(PeekHostU32(kGameRenderLockWord)),
                static_cast<unsigned long>(PeekHostU32(kGameSequenceTable)));
  AppendStackScan(line, sizeof line, stack, 0, kSequenceStackBytes, kSequenceStackNames);
  LogLine(line, false);
}

}  // namespace

std::atomic<uint32_t> SequenceLaunchCount{0};

uint32_t VESK_CDECL UpperFlowFilter() {
  if (StepPredicted.load() != 0) {
    WithholdEvent();
    return 1;
  }
  PassEvent();
  return 0;
}

uint32_t VESK_CDECL ObjectEventFilter(uint32_t outer, uint32_t slot, uintptr_t) {
  if (!IsWithheldSlot(slot)) return 0;
  uint8_t head[3] = {};
  if (!ReadEventMethod(outer, slot, head) || ReturnsZeroOnly(head)) return 0;
  if (StepPredicted.load() == 0) {
    PassEvent();
    // The step may have turned predicted meanwhile: a set flag still withholds.
    if (StepPredicted.load() == 0) return 0;
  }
  WithholdEvent();
  return 1;
}

uint32_t VESK_CDECL SceneCommandFilter(uint32_t) {
  if (!FightMode()) return 0;
  if (PhaseArmed.load() != 0 && SceneEventStage() && FrameIsProvisional()) {
    WithholdEvent();
    return 1;
  }
  PassEvent();
  return 0;
}

uint32_t VESK_CDECL SequenceLaunchFilter(uint32_t scene, uint32_t script, uint32_t sequence, uintptr_t stack) {
  if (!FightMode()) return 0;
  const bool withheld =
      PhaseArmed.load() != 0 && scene == PeekHostU32(kGameSceneWord) && SceneEventStage() && FrameIsProvisional();
  if (withheld) WithholdEvent();
  if (SequenceLaunchCount.fetch_add(1) < kSequenceLogLines) LogSequenceLaunch(scene, script, sequence, stack, withheld);
  return withheld ? 1 : 0;
}

bool SequenceAlreadyActive(uint32_t scene, uint32_t sequence) {
  const uint32_t head = PeekU32(HostPointer(scene) + kSceneRingHead);
  if (head == 0) return false;
  uint32_t node = PeekU32(HostPointer(head));
  for (uint32_t i = 0; i < kMaxRingNodes && node != 0 && node != head; ++i) {
    uint32_t id = 0;
    if (!SafeRead(&id, HostPointer(node) + kNodeId, sizeof id)) return false;
    if (id == sequence) {
      uint8_t active = 0;
      return SafeRead(&active, HostPointer(node) + kNodeActive, sizeof active) && active != 0;
    }
    node = PeekU32(HostPointer(node));
  }
  return false;
}

uint32_t VESK_CDECL SequenceEndFilter(uint32_t) {
  if (!FightMode() || PhaseArmed.load() == 0 || !SequenceEndStage() || !FrameIsProvisional()) return 0;
  WithholdEvent();
  return 1;
}

uint32_t VESK_CDECL CinematicRequestFilter() {
  if (!FightMode() || PhaseArmed.load() == 0 || !SceneEventStage() || !FrameIsProvisional()) return 0;
  if (!CinematicRequestPending()) return 0;
  WithholdEvent();
  return 1;
}

// A fault ends the test with what was found before it: nothing, as the first pending
// item ends it too.
bool CinematicRequestPending() {
  bool pending = false;
  if (!ReadListPending(kRequestListA, &pending) || pending) return pending;
  if (!ReadListPending(kRequestListB, &pending) || pending) return pending;
  uint32_t word = 0;
  if (!GuardedReadU32(GetHostBase() + kRequestWord, &word)) return false;
  if (word != kNoRequest) return true;
  uint8_t flags[2] = {};
  return SafeRead(flags, GetHostBase() + kRequestFlags, sizeof flags) && flags[0] != 0 && flags[1] != 0;
}

void VESK_CDECL ZoneSwitchNote(uint32_t zone, uint32_t caller) {
  if (!FightMode() || PhaseActive.load() != 0) return;
  if (HostPointer(caller) != GetHostBase() + kPrePhaseZoneCaller) return;
  PrePhaseZone.store(zone);
}

}  // namespace vesk::rollback
