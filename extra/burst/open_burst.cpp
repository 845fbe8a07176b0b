/*
 * Arms the plug-in and keeps the state its hooks share: gState, the sixteen gSlots and the journal
 * sink. OpenBurst_Demarrer binds the process's image base and starts OpenBurst_Worker. The worker
 * refuses when a clashing plug-in is loaded and polls until the common-loader call site holds its
 * stock bytes. It then builds the five patches, applies them only when all five were built, and
 * logs the outcome. Every log line passes through OpenBurst_Journal, which counts calls against a
 * limit and masks hexadecimal tokens.
 */
#include "extra/burst/open_burst.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/code/code_patch.h"
#include "common/host/host_address.h"
#include "common/memory/memory_region.h"
#include "common/test_seams.h"
#include "extra/burst/burst_patch.h"
#include "extra/frame/mask_hex_tokens.h"

namespace vesk::extra::OpenBurst {
namespace {

constexpr char kTag[] = "OpenBurst";
constexpr size_t kLineCapacity = 1024;
constexpr int kLoaderTests = 1200;
constexpr DWORD kLoaderStepMs = 100;
constexpr uint32_t kF32Magnitude = 0x7FFFFFFF;
constexpr uint32_t kF32MaxFinite = 0x7F7FFFFF;

// The host's stock functions as the preferred image names them (base 0x400000).
constexpr uint32_t Va(uint32_t offset) { return PreferredFromOffset(offset); }

ModuleState gState{};
std::array<BurstSlot, kSlotCount> gSlots{};
JournalSink gSink = Extra_Journal;

bool Loaded(const char* module) { return GetModuleHandleA(module) != nullptr; }

// Worker step 1: an older build of this effect, or another effect plug-in, owns the
// same host sites.
bool RefusedForOtherPlugin() {
  if (Loaded("Tarn-OpenBurst.asi")) {
    OpenBurst_Journal("REFUSED: separate Tarn-OpenBurst.asi is loaded");
    return true;
  }
  if (Loaded("Tarn-RidODAdditive.asi") || Loaded("Tarn-RidODTrial.asi")) {
    OpenBurst_Journal("REFUSED: another RidOD mod is active");
    return true;
  }
  return false;
}

bool LoaderCallStock() {
  const uintptr_t site = gState.hostBase + GameCommonLoaderCall;
  // BytesAt runs only when the five bytes are readable. The site counts as ready only while it
  // still holds the stock call, so a site that differs keeps the worker waiting.
  return RangeReadable(site, sizeof kCommonLoaderCallStock) &&
         BytesAt(site, kCommonLoaderCallStock, sizeof kCommonLoaderCallStock);
}

// The host loads its common archive some time after start: the call site is tested at
// once and after each pause, up to 1200 tests.
bool WaitForLoaderCall() {
  for (int test = 1;; ++test) {
    if (LoaderCallStock()) return true;
    // The first test runs at once and the last returns without a pause, so 1200 tests take 1199
    // pauses of 100 ms, just under two minutes.
    if (test == kLoaderTests) return false;
    Attendre(kLoaderStepMs);
  }
}

uintptr_t Address(auto* function) { return reinterpret_cast<uintptr_t>(function); }

}  // namespace

ModuleState& State() { return gState; }

std::array<BurstSlot, kSlotCount>& Slots() { return gSlots; }

BurstSlot* FindBurstSlot(uint32_t object) {
  for (BurstSlot& slot : gSlots) {
    // Free slots hold key 0, so a lookup of 0 returns the first free slot; with duplicate keys the
    // lowest index wins.
    if (slot.key == object) return &slot;
  }
  return nullptr;
}

void Bind(uintptr_t hostBase) { gState.hostBase = hostBase; }

bool BuildPatches(PatchList& list, uintptr_t base) {
  // The chain stops at the first patch that cannot be made, and the worker then skips
  // ApplyPatches.
  return MakeCallPatch(list, base, Va(GameCommonLoaderCall), Address(OpenBurst_CommonMergeHook),
                       kCommonLoaderCallStock) &&
         MakeCallPatch(list, base, Va(GameEffectCreateCall), Address(OpenBurst_CreatedHook),
                       kEffectCreateCallStock) &&
         MakeSlotPatch(list, base, 0, Va(GameEffectSlot0), Address(OpenBurst_DestroyHook)) &&
         MakeSlotPatch(list, base, 1, Va(GameEffectSlot1), Address(OpenBurst_UpdateHook)) &&
         MakeSlotPatch(list, base, 2, Va(GameEffectSlot2), Address(OpenBurst_RenderHook));
}

void OpenBurst_Journal(const char* text) {
  // The counter rises on every call, also past the limit, so call 300 is the only one that prints
  // the limit line.
  const uint32_t call = ++gState.journal;
  if (call > kJournalLimit) return;
  char line[kLineCapacity];
  // Going through "%s" keeps text from being read as a format string and cuts it to 1023
  // characters.
  std::snprintf(line, sizeof line, "%s", call == kJournalLimit ? "Log limit reached" : text);
  MaskHexTokens(line);
  gSink(kTag, line);
}

void SetJournalSinkForTest(JournalSink sink) { gSink = sink != nullptr ? sink : Extra_Journal; }

DWORD WINAPI OpenBurst_Worker(LPVOID) {
  if (RefusedForOtherPlugin()) return 0;
  if (!WaitForLoaderCall()) {
    OpenBurst_Journal("REFUSED: unsupported common loader");
    return 0;
  }
  PatchList list;
  const bool armed = BuildPatches(list, gState.hostBase) && ApplyPatches(list);
  OpenBurst_Journal(armed ? "ARMED: OpenBurst v3.1 common compatibility (214/225 textures)"
                          : "REFUSED: hook mismatch; no patch installed");
  return 0;
}

bool FiniteF32(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // Clearing the sign bit leaves the magnitude, and any pattern above the largest finite one is an
  // infinity or NaN: 1.0f (0x3F800000) passes, +inf (0x7F800000) fails.
  return (bits & kF32Magnitude) <= kF32MaxFinite;
}

void AdvanceAge(BurstRun& run, uint32_t frames) {
  if (frames > kMaxStepFrames || !run.active) return;
  const float seconds = static_cast<float>(frames) / static_cast<float>(kFramesPerSecond);
  // A step of 0 frames gives 0 seconds and is dropped; the negated comparison drops NaN too.
  if (!FiniteF32(seconds) || !(seconds > 0.0f)) return;
  // Age is kept in frames as a double and capped at kBurstFrames, so BurstGoesOn turns false at
  // the cap; age holds the same time in seconds.
  run.ageFrames = std::fmin(run.ageFrames + static_cast<double>(seconds) * kFramesPerSecond, kBurstFrames);
  run.age = static_cast<float>(run.ageFrames / kFramesPerSecond);
}

bool BurstGoesOn(const BurstRun& run) { return run.active && run.ageFrames < kBurstFrames; }

// Needs 1 <= cursor <= end and at least 0x200 bytes between them: cursor 0x1000 passes with end
// 0x1200 but fails with end 0x11FF.
bool QuadPoolHasRoom(uint32_t cursor, uint32_t end) {
  // A cursor of 0 wraps to the top and so counts as past the end.
  return cursor - 1 < end && end - cursor >= kQuadPoolMinRoom;
}

}  // namespace vesk::extra::OpenBurst

void OpenBurst_Demarrer() {
  using namespace vesk::extra::OpenBurst;
  // GetModuleHandleW(nullptr) gives the executable's base, to which the worker adds its site
  // offsets.
  Bind(reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr)));
  HANDLE thread = CreateThread(nullptr, 0, OpenBurst_Worker, nullptr, 0, nullptr);
  // The worker runs on detached; if the thread cannot be created, nothing is armed or logged.
  if (thread != nullptr) CloseHandle(thread);
}
