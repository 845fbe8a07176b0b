/*
 * Initialises an AZUCHI1 host when the host calls its initialiser. InitAzuchi1Host opens the
 * common init run, binds the host's body block, resets its break and fall records, and flags the
 * ceiling nodes when the switch is on. It then clears two host words, runs the audio and solid
 * blocks and logs a summary. Body blocks are allocated once per host address and kept in a
 * process-wide list. A later init of the same host reuses its block instead of building new
 * bodies. Break and fall records are keyed by the host's 32-bit address, so each init overwrites
 * that host's entries.
 */
#include "maps/extra_stages/init/azuchi1_init.h"

#include <cstddef>
#include <cstring>

#include "common/host/host_address.h"
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/init/host_init.h"
#include "maps/extra_stages/installer/install_hooks.h"
#include "maps/extra_stages/installer/install_state.h"

namespace TarnMaps::ExtraStages {
namespace {

using BodyInitFn = void(VESK_CDECL*)(uintptr_t body, uintptr_t node);
using BodyAttachFn = void(VESK_CDECL*)(uintptr_t body, uintptr_t node, uintptr_t other, uintptr_t flag);
using SolidFlagsFn = void(VESK_CDECL*)(uintptr_t solidList, uintptr_t node, uintptr_t maskA, uintptr_t maskB);

constexpr uint32_t kAttachFlag = 0;

// Bodies lie end to end at kBodyBytes (24, since 16 bodies make 384 bytes), so body 3 starts 72
// bytes into the block.
uintptr_t BodyAt(uint32_t block, uint32_t body) { return vesk::HostPointer(block) + kBodyBytes * uintptr_t{body}; }

bool BodyNodesReady(uintptr_t host) {
  // All sixteen body nodes must exist and carry a render object; otherwise nothing is allocated
  // and the host gets no body list.
  for (const uint32_t index : kAzuchi1BodyNodes) {
    const uintptr_t node = NodeAt(host, index);
    if (node == 0 || EffectWord(node + kNodeRenderObject) == 0) return false;
  }
  return true;
}

uint32_t FindBlock(uintptr_t host) {
  for (const Azuchi1BodyBlock& entry : Azuchi1BodyBlocks()) {
    if (entry.host == static_cast<uint32_t>(host)) return entry.block;
  }
  return 0;
}

uint32_t NewBodyBlock(uintptr_t host) {
  if (!BodyNodesReady(host)) return 0;
  const uint32_t block = AllocateBodies(kAzuchi1Bodies);
  if (block == 0) return 0;
  for (uint32_t body = 0; body < kAzuchi1Bodies; ++body) {
    const uintptr_t node = NodeAt(host, kAzuchi1BodyNodes[body]);
    // Each body is initialised on its node, then attached with that same node passed as both node
    // and other.
    HostAt<BodyInitFn>(GameBodyInit)(BodyAt(block, body), node);
    HostAt<BodyAttachFn>(GameBodyAttach)(BodyAt(block, body), node, node, kAttachFlag);
  }
  // The block is recorded only after every body is set up, so a failed readiness check or
  // allocation leaves no entry and the next init tries again.
  Azuchi1BodyBlocks().push_back({static_cast<uint32_t>(host), block});
  return block;
}

// A reused block starts again as a fresh one would: its first three words cleared.
uint32_t ReusedBodyBlock(uint32_t block) {
  for (uint32_t body = 0; body < kAzuchi1Bodies; ++body) {
    std::memset(reinterpret_cast<void*>(BodyAt(block, body)), 0, kBodyClearedWords * sizeof(uint32_t));
  }
  return block;
}

void BindBodies(uintptr_t host) {
  const uint32_t existing = FindBlock(host);
  // The reuse path skips the node readiness check and the body init and attach calls.
  const uint32_t block = existing != 0 ? ReusedBodyBlock(existing) : NewBodyBlock(host);
  if (block == 0) return;
  SetBodyList(host, block, kAzuchi1Bodies);
  for (uint32_t body = 0; body < kAzuchi1Bodies; ++body) {
    // The broken body of each intact/broken pair starts off.
    const bool enabled = body >= kAzuchi1PairedBodies || body % 2 == 0;
    *reinterpret_cast<uint8_t*>(BodyAt(block, body) + kBodyEnabled) = enabled ? 1 : 0;
  }
}

void ResetRecords(uintptr_t host) {
  const uint32_t key = static_cast<uint32_t>(host);
  Azuchi1BreakRecords()[key] = {};
  // The fall record restarts in state 0 with word kAzuchi1FallWordStart; operator[] adds the entry
  // for a host seen for the first time.
  Azuchi1FallRecords()[key] = {0, kAzuchi1FallWordStart, 0, 0};
}

void MarkCeiling(uintptr_t host) {
  // These arrays only feed the log line.
  int bound[3] = {};
  int physics[3] = {};
  for (size_t i = 0; i < 3; ++i) {
    const uintptr_t node = NodeAt(host, kAzuchi1CeilingNodes[i]);
    // A missing ceiling node is skipped and logged as 0 bound with 0 physics.
    if (node == 0) continue;
    bound[i] = 1;
    physics[i] = EffectWord(node + kNodePhysics) != 0 ? 1 : 0;
    // Every bound node gets the flags on the host's solid list, with or without physics.
    HostAt<SolidFlagsFn>(GameNodeFlagsSet)(host + kHostSolidList, node, kCeilingFlagsA, 0);
  }
  EsLogf("AZUCHI1 ceiling nodes: %d/%d/%d bound, physics %d/%d/%d.", bound[0], bound[1], bound[2], physics[0],
         physics[1], physics[2]);
}

}  // namespace

std::vector<Azuchi1BodyBlock>& Azuchi1BodyBlocks() {
  static std::vector<Azuchi1BodyBlock> blocks;
  return blocks;
}

std::map<uint32_t, Azuchi1BreakRecord>& Azuchi1BreakRecords() {
  static std::map<uint32_t, Azuchi1BreakRecord> records;
  return records;
}

std::map<uint32_t, Azuchi1FallRecord>& Azuchi1FallRecords() {
  static std::map<uint32_t, Azuchi1FallRecord> records;
  return records;
}

void VESK_CDECL InitAzuchi1Host(uintptr_t host) {
  // A null host opens no run and changes nothing.
  if (host == 0) return;
  const HostInitRun run = OpenHostInit(host, HostKind::Azuchi1);
  BindBodies(host);
  ResetRecords(host);
  if (GimmickSwitch(EsKey::Gimmicks_AZUCHI1_Ceiling)) MarkCeiling(host);
  PutEffectWord(host + offsetof(Ps4Host, stateBits), 0);
  PutEffectWord(host + offsetof(Ps4Host, word16C), 0);
  ConsoleAudioBlock(host, HostKind::Azuchi1);
  const char* solidText = SolidBlock(host, HostKind::Azuchi1);
  LogHostInitSummary(HostKind::Azuchi1, run, "", solidText);
}

}  // namespace TarnMaps::ExtraStages
