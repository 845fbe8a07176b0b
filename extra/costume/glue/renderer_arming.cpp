// RuntimeGlue::ArmRenderer and RendererArmed: the private random streams, the
// trampolines and the jump hooks on the host's per-actor render and reset functions.
#include <cstdio>

#include "common/code/code_patch.h"
#include "common/host/host_address.h"
#include "extra/costume/alt/alt_tables.h"
#include "extra/costume/glue/costume_stubs.h"
#include "extra/kit/code_block.h"
#include "extra/costume/glue/costume_log_ring.h"
#include "extra/costume/glue/costume_seams.h"
#include "extra/costume/glue/glue_state.h"
#include "extra/costume/glue/runtime_glue.h"
#include "extra/costume/glue/runtime_signatures.h"
#include "extra/costume/glue/script_rules.h"
#include "extra/kit/host_access.h"
#include "extra/kit/rng_hooks.h"

namespace vesk::extra {
namespace {

using CostumeStubs::Bytes;
namespace Rng = NativeEffectRngTls;

// Host offsets of the two random functions and the two generator objects they serve.
constexpr uint32_t GameRngCallA = 0x1F090;
constexpr uint32_t GameRngCallB = 0x21080;
constexpr uint32_t GameRng = 0x1087AB0;
constexpr uint32_t GameRngB = 0x20906E0;
// Mixed into the seeds of the per-thread generators: "SFX1", most significant first.
constexpr uint32_t kRngTag = 0x53465831;

// The first bytes each host random function is expected to hold. InstallRngRouting compares both
// functions against these before hooking, and the same arrays go to InstallHooks as the bytes each
// hook replaces.
constexpr uint8_t kRngCallA[] = {0x55, 0x8B, 0xEC, 0x51, 0x56, 0x8B, 0xF1, 0xFF, 0x8E, 0xC4, 0x09, 0x00, 0x00,
                                 0x75, 0x05, 0xE8, 0x0C, 0xE8, 0xFF, 0xFF, 0x8B, 0x8E, 0xC0, 0x09, 0x00, 0x00,
                                 0x8B, 0x01, 0x83, 0xC1, 0x04, 0x89, 0x8E, 0xC0, 0x09, 0x00, 0x00};
constexpr uint8_t kRngCallB[] = {0x55, 0x8B, 0xEC, 0x51, 0x56, 0x8B, 0xF1, 0xEB, 0x02, 0xDD, 0xD8,
                                 0xFF, 0x8E, 0xC4, 0x09, 0x00, 0x00, 0x75, 0x07, 0x8B, 0xCE, 0xE8,
                                 0x16, 0xC8, 0xFF, 0xFF, 0x8B, 0x8E, 0xC0, 0x09, 0x00, 0x00, 0x8B,
                                 0x01, 0x83, 0xC1, 0x04, 0x89, 0x8E, 0xC0, 0x09, 0x00, 0x00};
// The hook targets pass these sizes, so the arrays must keep exactly these lengths.
static_assert(sizeof kRngCallA == 37 && sizeof kRngCallB == 43);

// One page, the render trampoline at its start and the reset trampoline at kResetTrampolineAt.
constexpr size_t kTrampolinePageSize = 64;
// The render trampoline is padded with zeros up to this offset, where the reset trampoline begins.
constexpr size_t kResetTrampolineAt = 32;

constexpr size_t kReportLineCapacity = 256;

// The router and the installed hooks live for the whole process. rngRoutingReady keeps ArmRenderer
// from installing them twice, and RngHooksIntact checks g_rngHooks afterwards.
Rng::Router g_router;
Rng::InstalledHooks g_rngHooks;

// Both generator objects need write access over a whole HostRng, not only read access.
bool GeneratorWritable(uint32_t offset) { return RangeAccessible(GlueHostAt(offset), sizeof(Rng::HostRng), true); }

// Compares the bytes of both functions at their offsets, checks that both generators are writable,
// and configures the router with the two generator addresses and the tag. It then installs the two
// hooks in one transaction. Success needs a status below kNotDone and no resume or protection
// failures; otherwise every field of the report is logged and nothing is marked ready.
bool InstallRngRouting() {
  if (!HostBytesEqual(PreferredFromOffset(GameRngCallB), kRngCallB, sizeof kRngCallB) ||
      !HostBytesEqual(PreferredFromOffset(GameRngCallA), kRngCallA, sizeof kRngCallA))
    return false;
  if (!GeneratorWritable(GameRng) || !GeneratorWritable(GameRngB)) return false;
  if (!g_router.Configure(GlueHostAt(GameRng), GlueHostAt(GameRngB), kRngTag)) return false;
  const Rng::HookTarget a{GlueHostAt(GameRngCallA), kRngCallA, sizeof kRngCallA};
  const Rng::HookTarget b{GlueHostAt(GameRngCallB), kRngCallB, sizeof kRngCallB};
  const Rng::InstallReport report = Rng::InstallHooks(g_router, a, b, g_rngHooks);
  if (report.status < Rng::kNotDone && report.resumeFailures == 0 && report.protectionFailures == 0) {
    // Set only after a clean install, so a refused install is tried again on the next ArmRenderer.
    Glue().rngRoutingReady.exchange(1);
    PushCostumeLog("Costume FX RNG routing ready: private streams per thread; native RNG globals untouched.");
    return true;
  }
  char line[kReportLineCapacity];
  // snprintf cuts a report longer than 255 characters.
  std::snprintf(line, sizeof line,
                "Costume FX RNG hook transaction refused: status=%u error=%lu threads=%u suspended=%u "
                "resumeFailures=%u protectionFailures=%u published=%u rollbackFlushFailed=%u",
                report.status, static_cast<unsigned long>(report.lastError), report.threadCount, report.suspended,
                report.resumeFailures, report.protectionFailures, report.installed, report.rollbackFlushFailed);
  PushCostumeLog(line);
  return false;
}

// Both trampolines, each the host function's first bytes and a jump back after them.
uintptr_t PlaceTrampolines(const PatternBytes& render, const PatternBytes& reset) {
  const uintptr_t renderSite = GlueHostAt(GameActorRender);
  const uintptr_t resetSite = GlueHostAt(GameActorReset);
  // PlaceCode gives the page address before the bytes are built, because each rel32 jump back
  // depends on where its trampoline sits.
  return PlaceCode(kTrampolinePageSize, PAGE_EXECUTE_READ, [&](uintptr_t at) {
    Bytes code =
        CostumeStubs::Trampoline(at, std::span(render.data(), kRenderHookLength), renderSite + kRenderHookLength);
    const Bytes second = CostumeStubs::Trampoline(at + kResetTrampolineAt, std::span(reset.data(), kResetHookLength),
                                                  resetSite + kResetHookLength);
    // If either displacement falls out of 32-bit range, the whole page gets no code.
    if (code.empty() || second.empty()) return Bytes{};
    // Pads the render trampoline with zeros so the reset trampoline starts exactly at
    // kResetTrampolineAt.
    code.resize(kResetTrampolineAt, 0);
    code.insert(code.end(), second.begin(), second.end());
    return code;
  });
}

void Publish(uintptr_t rendererTrampoline, uintptr_t resetTrampoline, uintptr_t rendererHook, uintptr_t resetObserver) {
  GlueState& g = Glue();
  g.rendererTrampoline.store(rendererTrampoline);
  g.resetTrampoline.store(resetTrampoline);
  g.rendererHook.store(rendererHook);
  g.resetObserver.store(resetObserver);
}

// Builds the trampoline page from the signature bytes and asks the seam table where each hook
// should lead, handing each hook its trampoline. It builds both jump patches before touching any
// host code. Any refusal, or signatures that no longer match, frees the page with nothing written;
// otherwise both sites are patched in one suspended transaction.
bool ArmJumpHooks() {
  const uintptr_t base = Glue().hostBase.load();
  const PatternBytes render = ExpectedBytes(kRenderSignature, base);
  const PatternBytes reset = ExpectedBytes(kResetSignature, base);
  const uintptr_t page = PlaceTrampolines(render, reset);
  if (page == 0) return false;
  // With the default seams these return the trampolines themselves, so the jumps lead into the
  // page and straight back.
  const uintptr_t rendererHook = CostumeSeamTable.rendererHook(page);
  const uintptr_t resetObserver = CostumeSeamTable.resetObserver(page + kResetTrampolineAt);
  const uintptr_t renderSite = base + GameActorRender;
  const uintptr_t resetSite = base + GameActorReset;
  const Bytes renderJump = CostumeStubs::JumpPatch(renderSite, rendererHook, kRenderHookLength);
  const Bytes resetJump = CostumeStubs::JumpPatch(resetSite, resetObserver, kResetHookLength);
  // CheckRuntimeSignatures runs once more just before the write, so the bytes copied into the
  // trampolines are checked against the host again right before patching.
  if (rendererHook == 0 || resetObserver == 0 || renderJump.empty() || resetJump.empty() ||
      !CheckRuntimeSignatures()) {
    FreeCodeBlock(reinterpret_cast<void*>(page));
    return false;
  }
  // The hooks may run as soon as a jump is written: their trampolines come first.
  Publish(page, page + kResetTrampolineAt, rendererHook, resetObserver);
  // Each change carries the expected old bytes, the new jump and the length to replace.
  const ByteChange changes[] = {{renderSite, render.data(), renderJump.data(), kRenderHookLength},
                                {resetSite, reset.data(), resetJump.data(), kResetHookLength}};
  const TransactionResult result = ApplyChangesSuspended(changes);
  if (result.applied) return true;
  // A site that could not be put back may still lead into the page: it then stays.
  if (result.rollbackComplete) {
    Publish(0, 0, 0, 0);
    FreeCodeBlock(reinterpret_cast<void*>(page));
  }
  return false;
}

// The n bytes at the host offset are E9 rel32 to target and NOP fill.
bool JumpLeadsTo(uint32_t offset, size_t n, uintptr_t target) {
  const Bytes jump = CostumeStubs::JumpPatch(GlueHostAt(offset), target, n);
  // Rebuilds the jump that arming would have written and compares it byte for byte, so a site
  // rewritten by anything else reads as not armed.
  return !jump.empty() && HostBytesEqual(PreferredFromOffset(offset), jump.data(), n);
}

}  // namespace

namespace RuntimeGlue {

// Returns true at once if already armed, and needs Prepare first. It rechecks the signatures and
// the stock ALT tables, installs RNG routing only for the online trial, then the jump hooks, then
// the script rules. armed is stored only after all of these succeed.
bool ArmRenderer() {
  GlueState& g = Glue();
  if (g.armed.load()) return true;
  if (!g.prepared.load()) return false;
  if (!CheckRuntimeSignatures() || !CheckAltTables(AltMode::kStock)) return false;
  // Routing is tried only when the online trial is on and not yet ready. Its failure refuses
  // arming before the render and reset sites are patched.
  if (g.onlineCostumeTrial.load() && g.rngRoutingReady.load() == 0 && !InstallRngRouting()) {
    GlueLog("Stateful refused: private FX RNG routing could not be installed safely.");
    return false;
  }
  if (!ArmJumpHooks()) return false;
  InstallScriptRules();
  g.armed.store(true);
  GlueLog(
      "Full Effects r3: online deadlines use the native recorded-input clock; local FX use per-thread RNG "
      "routing.");
  GlueLog("Stateful renderer RVA36E960 and reset observer RVA28B380 armed before any 990016 mount.");
  return true;
}

bool RendererArmed() {
  const GlueState& g = Glue();
  // armed alone is not enough. Both trampolines must be published, and each site must still hold
  // exactly the jump to its recorded hook.
  if (!g.armed.load() || g.rendererTrampoline.load() == 0 || g.resetTrampoline.load() == 0) return false;
  return JumpLeadsTo(GameActorRender, kRenderHookLength, g.rendererHook.load()) &&
         JumpLeadsTo(GameActorReset, kResetHookLength, g.resetObserver.load());
}

NativeEffectRngTls::Router& EffectRngRouter() { return g_router; }

bool RngHooksIntact() { return Rng::HooksIntact(g_rngHooks); }

#ifdef VESK_TEST_SEAMS
// Returns the glue to its state before Prepare. It goes through the Enable functions for the three
// switches, drains queued lines to nothing, and clears the host bases of the costume and ALT
// parts. The trampoline page and any jumps already in host code are left as they are.
void ForgetStateForTests() {
  GlueState& g = Glue();
  g.hostBase.store(0);
  g.logger.store(nullptr);
  g.prepared.store(false);
  g.armed.store(false);
  EnableNativeTransitionBurst(false);
  EnableNativeTransitionSound(false);
  EnableOriginalSchoolgirlParticles(false);
  g.onlineCostumeTrial.store(false);
  g.rollbackDisabled.store(false);
  g.rollbackCostumes.store(false);
  g.rollbackLabo.store(false);
  g.rngRoutingReady.store(0);
  Publish(0, 0, 0, 0);
  g.effectsWord.store(kDefaultEffectsWord);
  g.effectsRead = false;
  g_rngHooks = {};
  // A lambda without captures converts to the plain function pointer that Drain takes.
  CostumeLog().Drain([](const char*) {});
  SetCostumeHostBase(0);
  ForgetAltStateForTests();
}
#endif

}  // namespace RuntimeGlue
}  // namespace vesk::extra
