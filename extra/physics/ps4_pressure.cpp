/*
 * Replaces the host's pressure result with a spring-and-damping or contact-smoothing one, through
 * two saving detours around the host's pressure step. The pre hook stores, per record, the
 * record's press values and the frame's targets in a small table. The post hook steps that slot
 * and overwrites the record's values, only once per pre call. The worker waits for the pre site,
 * checks the post site, reads settings once, and installs both detours. It then polls the settings
 * file forever, flipping gActive as the wanted mode changes.
 */
#include "extra/physics/ps4_pressure.h"

#include <windows.h>

#include <cmath>
#include <cstring>

#include "common/code/code_patch.h"
#include "common/host/host_address.h"
#include "common/code/x86_code.h"
#include "extra/frame/starters.h"
#include "extra/physics/module_pattern.h"
#include "extra/physics/saving_detour.h"
#include "extra/physics/velo/velo_menu.h"

namespace vesk::extra::PS4Pressure {
namespace {

constexpr char kSection[] = "PS4Pressure";
constexpr char kEngineSection[] = "SoftEngineVelo";
constexpr char kEngineSwitch[] = "SoftEngineVelo";
constexpr char kVeloKey[] = "Velo";
constexpr int kWaitAttempts = 600;
constexpr DWORD kModePollMs = 1000;
constexpr char kOlderPlugin[] = "ancien Tarn-PS4Pressure.asi charge : rien modifie";
constexpr char kUnknownCode[] = "code du jeu non reconnu (version differente ?) : rien modifie";

ModulePattern gModule("PS4Pressure");

// Written by the worker before the detours exist; the mode loop flips the flag, the
// hooks read it at each step without a lock.
PressureTuning gTuning;
std::atomic<uint32_t> gActive{0};
std::atomic<int32_t> gDiagFrames{0};
// Read once by ReadSettings: ModeLoop rereads only the engine and Velo keys, so AllModes and the
// tuning take effect at the next start.
bool gAllModes = false;
// Only the two hooks touch it, on the thread that runs the host's pressure step.
PressureTable gTable;

float LoadF32(uintptr_t address) {
  float value;
  std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof value);
  return value;
}

void StoreF32(uintptr_t address, float value) { std::memcpy(reinterpret_cast<void*>(address), &value, sizeof value); }

// The record is the u32 stored kFrameRecord bytes below the frame. A zero there makes both hooks
// leave the host's values alone.
uint32_t RecordOf(uint32_t frame) { return LoadHostU32(HostPointer(frame - kFrameRecord)); }

bool PreSiteStock() { return MatchHexAt(gModule.At(kPreSite), kPreSiteStock); }

void ReadSettings() {
  gAllModes = gModule.ReadInt(kSection, "AllModes", 1) != 0;
  gDiagFrames.store(gModule.ReadInt(kSection, "DiagFrames", 0));
  const PressureTuning defaults;
  gTuning.spring = gModule.ReadReal(kSection, "Spring", defaults.spring);
  gTuning.damping = gModule.ReadReal(kSection, "Damping", defaults.damping);
  gTuning.smooth = gModule.ReadReal(kSection, "Smooth", defaults.smooth);
  gTuning.contactThreshold = gModule.ReadReal(kSection, "ContactThreshold", defaults.contactThreshold);
}

uintptr_t HandlerAddress(void (*handler)(uint32_t)) { return reinterpret_cast<uintptr_t>(handler); }

[[noreturn]] void ModeLoop() {
  bool first = true;
  PressureMode previous = PressureMode::Native;
  FileStamp read;
  for (;;) {
    // Between two edits of the file the keys cannot have changed: the loop then only
    // looks at the file's stamp and stays out of the profile reader.
    const FileStamp stamp = gModule.SettingsStamp();
    // A settings file that cannot be found gives a constant all-zero stamp, so after the first
    // pass its keys are never read again.
    if (!first && stamp == read) {
      ModulePattern::Pause(kModePollMs);
      continue;
    }
    read = stamp;
    const bool engine = gModule.ReadInt(kFrameSection, kEngineSwitch, 1) != 0;
    const bool velo = gModule.ReadInt(kEngineSection, kVeloKey, kVeloDefault) != 0;
    // AllModes wins over the other two keys. Otherwise both switches must be on: engine 1 with
    // Velo 0 gives Native.
    const PressureMode wanted = WantedMode(gAllModes, engine, velo);
    // gActive changes, and a line is logged, only on the first pass or when the mode differs from
    // the last one.
    if (first || wanted != previous) {
      gActive.store(wanted != PressureMode::Native ? 1u : 0u);
      gModule.ModuleLog("%s", ModeLine(wanted));
      previous = wanted;
      first = false;
    }
    ModulePattern::Pause(kModePollMs);
  }
}

// Places a saving detour (E9 rel32 and NOP fill over n bytes) whose block calls handler.
bool InstallSavingDetour(uintptr_t site, const char* expectedHex, size_t n, void (*handler)(uint32_t)) {
  if (!MatchHexAt(site, expectedHex)) {
    gModule.ModuleLog("octets inattendus a %08lX, rien modifie", static_cast<unsigned long>(gModule.Preferred(site)));
    return false;
  }
  // The range check comes after the byte match, so a bad length returns false without a log line.
  if (n < kSavingDetourMin || n > kSavingDetourMax) return false;
  // The block repeats the bytes the site was matched against, not a second read of it.
  uint8_t displaced[kSavingDetourMax];
  // The displaced bytes must decode to exactly n, the same length the jump will cover.
  if (DecodeHex(expectedHex, displaced) != static_cast<int>(n)) return false;
  void* memory = VirtualAlloc(nullptr, kSavingBlockSize, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
  if (memory == nullptr) return false;
  const uintptr_t block = reinterpret_cast<uintptr_t>(memory);
  // An empty result means the block could not be built. The fresh allocation is released because
  // nothing refers to it yet.
  const std::vector<uint8_t> bytes = BuildSavingBlock(block, HandlerAddress(handler), displaced, n, site);
  if (bytes.empty()) {
    VirtualFree(memory, 0, MEM_RELEASE);
    return false;
  }
  std::memcpy(memory, bytes.data(), bytes.size());
  FlushInstructionCache(GetCurrentProcess(), memory, bytes.size());
  // From here the block is never freed: a failed write leaves it unused, never entered.
  uint8_t jump[kSavingDetourMax];
  if (!BuildJumpPatch(site, block, n, jump)) return false;
  // The site spans several host instructions: the other threads are held while it is
  // written; one stopped inside it makes the write refuse and leave the site as it was.
  const ByteChange change{site, displaced, jump, n};
  return ApplyChangesSuspended({&change, 1}).applied;
}

DWORD WINAPI PressureMain(LPVOID) {
  if (!gModule.BeginWorker(kOlderPlugin)) return 0;
  gModule.WaitForHost(PreSiteStock, kWaitAttempts);
  if (!PreSiteStock() || !MatchHexAt(gModule.At(kPostSite), kPostSiteStock)) {
    gModule.ModuleLog("%s", kUnknownCode);
    return 0;
  }
  ReadSettings();
  // Post is installed first, and pre only when post succeeded. A lone post hook only meets slots
  // no pre call filled, so it leaves the host's values unchanged.
  const bool installed = InstallSavingDetour(gModule.At(kPostSite), kPostSiteStock, kPostSiteLength, PostPressure) &&
                         InstallSavingDetour(gModule.At(kPreSite), kPreSiteStock, kPreSiteLength, PrePressure);
  gModule.ModuleLog("ecrasement PS4 (ressort %g, amortissement %g, lissage %g, seuil contact %g) : %s",
                    static_cast<double>(gTuning.spring), static_cast<double>(gTuning.damping),
                    static_cast<double>(gTuning.smooth), static_cast<double>(gTuning.contactThreshold),
                    installed ? "installe" : "echec");
  // Never returns, so the worker thread lives as long as the process.
  ModeLoop();
}

void LogDiag(uint32_t record, const PressureSlot& slot, const float native[2], const PressureOutcome& outcome) {
  gModule.ModuleLog(
      "diag t=%lu rec=%p cible=(%.4f %.4f) avant=(%.4f %.4f) natif=(%.4f %.4f) ps4=(%.4f %.4f) acc=(%.4f %.4f) %s",
      GetTickCount(), reinterpret_cast<void*>(HostPointer(record)), slot.target[0], slot.target[1], slot.before[0],
      slot.before[1], native[0], native[1], outcome.out[0], outcome.out[1], slot.velocity[0], slot.velocity[1],
      outcome.contact ? "contact" : "ressort");
}

}  // namespace

PressureSlot& PressureTable::SlotFor(uint32_t record) {
  for (PressureSlot& slot : slots_) {
    if (slot.key == record) return slot;
  }
  // On a miss, the slot with the lowest sequence is reused, which is the one filled longest ago;
  // ties go to the earliest slot. The reset drops the old record's velocity.
  PressureSlot* oldest = &slots_[0];
  for (PressureSlot& slot : slots_) {
    if (slot.sequence < oldest->sequence) oldest = &slot;
  }
  *oldest = PressureSlot{};
  oldest->key = record;
  return *oldest;
}

void PressureTable::Fill(PressureSlot& slot, const float before[2], const float target[2]) {
  // Each fill takes a higher sequence, which keeps the most recently used records out of eviction.
  // pending marks the slot for exactly one post step.
  slot.sequence = ++counter_;
  slot.before[0] = before[0];
  slot.before[1] = before[1];
  slot.target[0] = target[0];
  slot.target[1] = target[1];
  slot.pending = 1;
}

float ClampPress(float value) {
  // NaN becomes 0, and the rest is held in [0, 1]: 1.3 gives 1.0, and -0.2 gives 0.0.
  if (std::isnan(value)) return 0.0f;
  if (value < 0.0f) return 0.0f;
  if (value > 1.0f) return 1.0f;
  return value;
}

PressureOutcome StepPressure(PressureSlot& slot, const PressureTuning& tuning) {
  PressureOutcome outcome{};
  // Either target at or above the threshold counts as contact for both axes.
  outcome.contact = slot.target[0] >= tuning.contactThreshold || slot.target[1] >= tuning.contactThreshold;
  for (int i = 0; i < 2; ++i) {
    const float t = slot.target[i];
    const float b = slot.before[i];
    float out;
    if (outcome.contact) {
      slot.velocity[i] = 0.0f;
      // Contact drops the stored velocity and moves a fraction smooth toward the target. With b
      // 0.2, t 0.6 and smooth 0.5, out is 0.4.
      out = b + tuning.smooth * (t - b);
    } else {
      slot.velocity[i] += tuning.spring * (t - b);
      // Velocity carries across frames in the slot. With spring 0.1, damping 0.2, velocity 0, b
      // 0.2 and t 0.6, velocity becomes 0.04 and out is 0.8 × 0.24 = 0.192.
      out = (1.0f - tuning.damping) * (slot.velocity[i] + b);
    }
    outcome.out[i] = ClampPress(out);
  }
  return outcome;
}

PressureMode WantedMode(bool allModes, bool softEngineVeloSwitch, bool veloChosen) {
  if (allModes) return PressureMode::AllModes;
  return softEngineVeloSwitch && veloChosen ? PressureMode::Velo : PressureMode::Native;
}

const char* ModeLine(PressureMode mode) {
  switch (mode) {
    case PressureMode::AllModes:
      return "tous les modes : ecrasement PS4";
    case PressureMode::Velo:
      return "mode Velo : ecrasement PS4";
    case PressureMode::Native:
      break;
  }
  // Native, and any value outside the listed cases, reports the host's own squash.
  return "mode PC : ecrasement natif";
}

}  // namespace vesk::extra::PS4Pressure

using namespace vesk::extra::PS4Pressure;

void PS4Pressure_Demarrer() { gModule.Start(PressureMain); }

void PrePressure(uint32_t frame) {
  if (gActive.load(std::memory_order_relaxed) == 0) return;
  const uint32_t record = RecordOf(frame);
  if (record == 0) return;
  const uintptr_t at = vesk::HostPointer(record);
  // Runs before the host's step, so these are the record's press values before the host changes
  // them. The targets sit at negative offsets from the frame.
  const float before[2] = {LoadF32(at + kRecordPressX), LoadF32(at + kRecordPressY)};
  const uintptr_t base = vesk::HostPointer(frame);
  const float target[2] = {LoadF32(base - kFrameTargetX), LoadF32(base - kFrameTargetY)};
  gTable.Fill(gTable.SlotFor(record), before, target);
}

void PostPressure(uint32_t frame) {
  if (gActive.load(std::memory_order_relaxed) == 0) return;
  const uint32_t record = RecordOf(frame);
  if (record == 0) return;
  PressureSlot& slot = gTable.SlotFor(record);
  // Only a slot that a pre call filled is stepped, and clearing pending keeps a second post call
  // from stepping it twice.
  if (slot.pending != 1) return;
  slot.pending = 0;
  const PressureOutcome outcome = StepPressure(slot, gTuning);
  const uintptr_t at = vesk::HostPointer(record);
  // Logs while the count from DiagFrames lasts, one line per stepped record. The native values are
  // the ones the host has just written, before they are overwritten below.
  if (gDiagFrames.load(std::memory_order_relaxed) > 0) {
    gDiagFrames.fetch_sub(1);
    const float native[2] = {LoadF32(at + kRecordPressX), LoadF32(at + kRecordPressY)};
    // The host thread finds its last error as it left it, whatever the log write does.
    const DWORD lastError = GetLastError();
    LogDiag(record, slot, native, outcome);
    SetLastError(lastError);
  }
  // The clamped outcome replaces the host's result in the record.
  StoreF32(at + kRecordPressX, outcome.out[0]);
  StoreF32(at + kRecordPressY, outcome.out[1]);
}
