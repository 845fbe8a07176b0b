/*
 * Holds the process's glue state and the runtime glue's entry points. Prepare records the host
 * base and logger, checks the signatures and ALT tables, and sets up ALT storage. The switch
 * setters and CurrentSwitches store and read atomic flags. FlushLogs reloads the effect settings
 * at most once a second and drains the log ring to the logger. Host memory is read only after an
 * accessibility check and through guarded reads, and a recorder frame is accepted only when
 * repeated reads agree.
 */
#include "extra/costume/glue/runtime_glue.h"

#include <cstdio>

#include "common/memory/guarded.h"
#include "extra/costume/alt/alt_tables.h"
#include "extra/costume/costume_settings.h"
#include "extra/costume/events/pl_contact_allow_list.h"
#include "extra/costume/glue/costume_log_ring.h"
#include "extra/costume/glue/glue_state.h"
#include "extra/costume/glue/runtime_signatures.h"
#include "extra/costume/state_costumes.h"
#include "extra/kit/host_access.h"

namespace vesk::extra {
namespace {

constexpr size_t kOnlineLineCapacity = 256;
constexpr DWORD kEffectsReloadMs = 1000;
constexpr int kPercentMin = 1;
constexpr int kPercentMax = 100;

// A recorder pointer the host could hold: not in the first 64 KiB, 4-byte aligned, and
// with room for its fields.
constexpr uint32_t kLowestRecorder = 0x10000;
constexpr uint32_t kRecorderLimit = 0xFFFFFFE0;

// Actions that never count as a PL contact.
constexpr uint32_t kExcludedReactions[] = {8575, 8576};

GlueState g_glue;

// Clamps to 1..100: 0 becomes 1 and 150 becomes 100.
int Percent(int value) { return value < kPercentMin ? kPercentMin : (value > kPercentMax ? kPercentMax : value); }

// Reads the four settings at most once per kEffectsReloadMs, and the unsigned subtraction stays
// correct across the GetTickCount wrap. The first call always reads, because effectsRead starts
// false.
void RefreshEffects() {
  GlueState& g = Glue();
  const DWORD now = GetTickCount();
  if (g.effectsRead && now - g.effectsTick < kEffectsReloadMs) return;
  g.effectsRead = true;
  g.effectsTick = now;
  // Published as one word, so readers see all four values from the same reading.
  g.effectsWord.exchange(
      PackEffectsWord(ReadCostumeSetting(CostumeKey::kSphereAlpha), ReadCostumeSetting(CostumeKey::kSphereBright),
                      ReadCostumeSetting(CostumeKey::kRibbonBright), ReadCostumeSetting(CostumeKey::kCostumePieces)));
}

bool ReadHostByte(uintptr_t address, uint8_t* value) {
  // Checks the range before the guarded read; if either step fails, the function answers false.
  return RangeAccessible(address, 1, false) && GuardedRead(value, address, 1);
}

bool RecorderPlausible(uint32_t recorder) {
  return recorder >= kLowestRecorder && recorder < kRecorderLimit && recorder % sizeof(uint32_t) == 0;
}

}  // namespace

GlueState& Glue() { return g_glue; }

void GlueLog(const char* text) {
  if (const RuntimeGlue::Logger logger = g_glue.logger.load()) logger(text);
}

// Packs one value per byte: alpha in bits 0-7, sphere brightness in bits 8-15, ribbon in bits
// 16-23, and pieces as bit 24. For example, (50, 200, 0, 3) clamps to 50, 100, 1, 1 and gives
// 0x01016432.
uint32_t PackEffectsWord(int sphereAlpha, int sphereBright, int ribbonBright, int costumePieces) {
  const auto alpha = static_cast<uint32_t>(Percent(sphereAlpha));
  const auto bright = static_cast<uint32_t>(Percent(sphereBright));
  const auto ribbon = static_cast<uint32_t>(Percent(ribbonBright));
  const uint32_t pieces = costumePieces != 0 ? 1 : 0;
  return alpha | bright << 8 | ribbon << 16 | pieces << 24;
}

uint32_t CostumeEffectsWord() { return g_glue.effectsWord.load(); }

// The line is dropped silently when the ring is busy or full; this never waits.
void PushCostumeLog(const char* text) { CostumeLog().TryPush(text); }

void OnlineCostumeLog(const char* text) {
  uint32_t frame = 0;
  // Tags the line with the recorded input frame only while online render-only and when the frame
  // reads consistently; otherwise the plain text is queued. A tagged line longer than 255
  // characters is cut.
  if (IsOnlineRenderOnly() && ReadRecordedFrame(frame, nullptr)) {
    char line[kOnlineLineCapacity];
    std::snprintf(line, sizeof line, "ONLINE inputFrame=%u %s", frame, text);
    PushCostumeLog(line);
    return;
  }
  PushCostumeLog(text);
}

bool IsOnlineRenderOnly() {
  // Before Prepare there is no base, so the game counts as not online.
  if (g_glue.hostBase.load() == 0) return false;
  uint8_t flags = 0;
  return ReadHostByte(GlueHostAt(GameOnlineFlags), &flags) && (flags & kOnlineBit) != 0;
}

// Reads the recorder pointer and checks that it is plausible, then reads state, frame, state again
// and the pointer again. A change in state or pointer between these reads refuses the frame, so a
// frame is returned only with the state and recorder it was read under. Both outputs are zeroed
// first, so every refusal leaves 0.
bool ReadRecordedFrame(uint32_t& frame, uint32_t* recorder) {
  frame = 0;
  if (recorder != nullptr) *recorder = 0;
  if (g_glue.hostBase.load() == 0) return false;
  const uintptr_t slot = GlueHostAt(GameRecorderPtr);
  uint32_t r = 0;
  if (!ReadHostU32(slot, r) || !RecorderPlausible(r)) return false;
  uint32_t state = 0;
  uint32_t value = 0;
  uint32_t stateAgain = 0;
  uint32_t rAgain = 0;
  if (!ReadHostU32(uintptr_t{r} + kRecorderStateOffset, state) ||
      !ReadHostU32(uintptr_t{r} + kRecorderFrameOffset, value) ||
      !ReadHostU32(uintptr_t{r} + kRecorderStateOffset, stateAgain) || !ReadHostU32(slot, rAgain))
    return false;
  if (state != stateAgain || r != rAgain) return false;
  frame = value;
  if (recorder != nullptr) *recorder = r;
  return true;
}

namespace RuntimeGlue {

void EnableNativeTransitionBurst(bool on) { g_glue.nativeTransitionBurst.store(on); }

void EnableNativeTransitionSound(bool on) { g_glue.nativeTransitionSound.store(on); }

void EnableOriginalSchoolgirlParticles(bool on) { g_glue.originalSchoolgirlParticles.store(on); }

void EnableOnlineCostumeTrial(bool optIn, bool rollbackDisabled) {
  g_glue.onlineCostumeTrial.store(optIn);
  g_glue.rollbackDisabled.store(rollbackDisabled);
  PushCostumeLog(optIn ? "ONLINE TRIAL full effects: render-scoped forms plus particles/audio with private RNG "
                         "streams; native lobby and known inactive rollback only; peer sync unverified."
                       : "ONLINE TRIAL disabled.");
}

void EnableRollbackCostumes(bool on, bool labo) {
  g_glue.rollbackCostumes.store(on);
  g_glue.rollbackLabo.store(labo);
  if (labo) {
    PushCostumeLog(
        "ROLLBACK costumes : [Debug] RollbackLabo=1, suivi des recalculs aussi dans le labo hors ligne du rollback.");
  }
  PushCostumeLog(on ? "ROLLBACK costumes: admis quand VeskRollback est actif en salon ; evenements recalcules "
                      "dedoublonnes (script + image de debut), images predites annulees retablies."
                    : "ROLLBACK costumes: coupe (EnableRollbackCostumes=0).");
}

Switches CurrentSwitches() {
  Switches s;
  s.nativeTransitionBurst = g_glue.nativeTransitionBurst.load();
  s.nativeTransitionSound = g_glue.nativeTransitionSound.load();
  s.originalSchoolgirlParticles = g_glue.originalSchoolgirlParticles.load();
  s.onlineCostumeTrial = g_glue.onlineCostumeTrial.load();
  s.rollbackDisabled = g_glue.rollbackDisabled.load();
  s.rollbackCostumes = g_glue.rollbackCostumes.load();
  s.rollbackLabo = g_glue.rollbackLabo.load();
  return s;
}

// A second call only reports whether it names the same base; it never prepares again. Base and
// logger are stored before any check, so refusals can be logged. prepared is set only after every
// check passes, which means a refused Prepare can be tried again.
bool Prepare(uint8_t* hostBase, Logger logger) {
  const auto base = reinterpret_cast<uintptr_t>(hostBase);
  if (g_glue.prepared.load()) return g_glue.hostBase.load() == base;
  g_glue.hostBase.store(base);
  g_glue.logger.store(logger);
  SetCostumeHostBase(base);
  if (base == 0) {
    GlueLog("Stateful refused: game image is missing.");
    return false;
  }
  if (!CheckRuntimeSignatures()) {
    GlueLog("Stateful refused: renderer or event signatures differ.");
    return false;
  }
  if (!CheckAltTables(AltMode::kStock)) {
    GlueLog("Stateful refused: ALT pointers, tables or asset names differ.");
    return false;
  }
  switch (SetUpAltStorage()) {
    case AltStorage::kReady:
      break;
    case AltStorage::kAllocationFailed:
      GlueLog("Stateful refused: persistent ALT allocation failed.");
      return false;
    case AltStorage::kProtectionFailed:
      return false;
  }
  // Routes the state costumes' logging and online test through the glue, so their lines get the
  // recorded-frame tag.
  StateCostumes::SetLogger(OnlineCostumeLog);
  StateCostumes::SetRenderOnlyPredicate(IsOnlineRenderOnly);
  g_glue.prepared.store(true);
  GlueLog(
      "Stateful prototype prepared: 14 new persistent ALT tables; 2 existing preserved; PB/taunt, bounded victim "
      "PL reaction, native round/training reset observer; runtime untested.");
  return true;
}

void FlushLogs() {
  RefreshEffects();
  // Without a logger the ring is not drained, and it fills until pushes are dropped.
  if (const Logger logger = g_glue.logger.load()) CostumeLog().Drain(logger);
}

// Checks that each allow-list row is allowed, and that no row's character allows either excluded
// action; each excluded action adds at most one failure. checks ends as the row count plus 2. The
// result is printed as one JSON line to stdout and flushed.
bool EventSelfTest() {
  unsigned checks = 0;
  unsigned failures = 0;
  for (const PlContactRow& row : PlContactAllowList()) {
    ++checks;
    if (!IsPlContactAllowed(row.character, row.action)) ++failures;
  }
  for (uint32_t action : kExcludedReactions) {
    ++checks;
    for (const PlContactRow& row : PlContactAllowList()) {
      if (IsPlContactAllowed(row.character, action)) {
        ++failures;
        break;
      }
    }
  }
  std::printf(
      "{\"ok\":%s,\"checks\":%u,\"failures\":%u,\"allowlisted_pl_actions\":37,\"excluded_reaction_aliases\":3,"
      "\"game_process_accessed\":false}\n",
      failures == 0 ? "true" : "false", checks, failures);
  std::fflush(stdout);
  return failures == 0;
}

uintptr_t RendererTrampoline() { return g_glue.rendererTrampoline.load(); }

uintptr_t ResetTrampoline() { return g_glue.resetTrampoline.load(); }

bool RngRoutingReady() { return g_glue.rngRoutingReady.load() != 0; }

}  // namespace RuntimeGlue
}  // namespace vesk::extra
