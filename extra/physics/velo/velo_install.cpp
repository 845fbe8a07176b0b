/*
 * Installs the Velo engine in the host from a worker thread. SoftEngineVelo_Demarrer records the
 * settings and game folders and starts SoftEngineMain. Its Steps read the body bounce settings,
 * wait for the host's actor state prologue to read as stock, coordinate with the rollback module,
 * then load the console tables and queue and commit. QueueEngineChanges appends to the
 * process-wide change list in a fixed order: the two fld sites, the clamp call, the press jump,
 * the three hook sites, then InstallMenuHooks, each only after the bytes at its site match, and it
 * stops at the first mismatch. VeloFlag is set from the settings just before the commit and
 * cleared if the commit fails.
 */
#include "extra/physics/velo/velo_install.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/code/code_bytes.h"
#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "extra/frame/plugin_paths.h"
#include "extra/physics/velo/velo_access.h"
#include "extra/physics/velo/velo_changes.h"
#include "extra/physics/velo/velo_commit.h"
#include "extra/physics/velo/velo_engine.h"
#include "extra/physics/velo/velo_entries.h"
#include "extra/physics/velo/velo_menu.h"

namespace vesk::extra {
namespace {

constexpr char kOlderPlugin[] = "Refused: separate Tarn-SoftEngineVelo.asi is loaded";
constexpr char kSignatureFailed[] = "Signature validation failed: no game changes";
constexpr char kActorStateStock[] = "558bec6aff";
constexpr char kScopedEngineStock[] = "538bd9803b00";
constexpr char kActorUpdateStock[] = "558bec568bf1";
constexpr size_t kActorUpdateLength = 6;
constexpr char kBounceSection[] = "BodyBounce";
constexpr char kVeloSection[] = "SoftEngineVelo";
constexpr char kRollbackSection[] = "Rollback";
constexpr size_t kRealText = 64;
constexpr float kLimit = 0.04f;
constexpr uint8_t kOpFld[] = {0xD9, 0x05};  // fld dword [abs32]
constexpr size_t kFldLength = 6;
constexpr uint8_t kOpCall = 0xE8;
constexpr DWORD kExecuteProtections = PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

#if defined(__i386__)
uintptr_t Address(void (*entry)()) { return reinterpret_cast<uintptr_t>(entry); }
// The addresses the changes point to; TargetsKnown refuses to queue while any of them is zero, as
// in the 64-bit default.
VeloEngineTargets g_targets{reinterpret_cast<uintptr_t>(&Velo_LimitB), reinterpret_cast<uintptr_t>(&Velo_LimitC),
                            Address(Velo_ClampBStub), Address(Velo_PressStub), Address(ActorStateHook),
                            Address(ScopedEngineHook), Address(ActorUpdateWrapper)};
#else
// The 64-bit test build has no host entries: its tests name their own targets.
VeloEngineTargets g_targets{};
#endif

BodyBounceSettings g_bounce{};
char g_iniFolder[MAX_PATH] = {};
char g_gameFolder[MAX_PATH] = {};

// path cut after its last backslash, which it keeps; empty when it has none.
void FolderOf(const char* path, char (&folder)[MAX_PATH]) {
  folder[0] = '\0';
  const char* slash = std::strrchr(path, '\\');
  // A path without a backslash, or whose folder with its terminator would not fit, leaves folder
  // empty; "C:\a\b.ini" gives "C:\a\".
  if (slash == nullptr || static_cast<size_t>(slash - path) + 1 >= MAX_PATH) return;
  const size_t n = static_cast<size_t>(slash - path) + 1;
  std::memcpy(folder, path, n);
  folder[n] = '\0';
}

bool FileThere(const char* folder, const char* name) {
  // An empty folder counts as absent instead of letting name be looked up relative to the current
  // directory.
  if (folder[0] == '\0') return false;
  const std::string path = std::string(folder) + name;
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

float ReadRealKey(const char* ini, const char* key, float defaultValue, float bound) {
  char fallback[kRealText];
  // The default is turned into text so that a missing key goes through StrictReal like any written
  // value.
  std::snprintf(fallback, sizeof fallback, "%g", static_cast<double>(defaultValue));
  char text[kRealText] = {};
  GetPrivateProfileStringA(kBounceSection, key, fallback, text, sizeof text, ini);
  return StrictReal(text, defaultValue, bound);
}

uint32_t ReadOnOff(const char* ini, const char* section, const char* key, int defaultValue) {
  // Any non-zero integer counts as on, so 2 or -1 both give 1.
  return GetPrivateProfileIntA(section, key, defaultValue, ini) != 0 ? 1 : 0;
}

// The fld of the 0.04 constant at site re-pointed to limit.
bool QueueFld(uint32_t offset, uintptr_t limit) {
  uint32_t constant = 0, target = 0;
  // Both addresses must fit as 32-bit host pointers, because the fld encodes an absolute 32-bit
  // operand.
  if (!ToHostPointer(HostAt(kLimitConstantOffset), &constant) || !ToHostPointer(limit, &target)) return false;
  // Expected and replacement share the D9 05 opcode and differ only in the four address bytes
  // appended next, so the change is six bytes, matching kFldLength.
  Change change{HostAt(offset), {kOpFld[0], kOpFld[1]}, {kOpFld[0], kOpFld[1]}};
  AppendU32(change.expected, constant);
  AppendU32(change.replacement, target);
  // The site must already load the host's constant; comparing all six bytes checks the opcode too.
  if (!IsReadableCached(change.address, kFldLength) ||
      std::memcmp(reinterpret_cast<const void*>(change.address), change.expected.data(), kFldLength) != 0)
    return false;
  ChangeList().push_back(std::move(change));
  return true;
}

// The call of the host's clamp at its call site re-pointed to the clamp stub.
bool QueueClampCall() {
  const uintptr_t site = HostAt(kClampCallSite);
  Change change{site, std::vector<uint8_t>(kRel32Size), std::vector<uint8_t>(kRel32Size)};
  // Both are E8 calls encoded from the same site, one to the host's clamp and one to the clamp
  // stub, so only the displacement differs.
  if (!EncodeRel32(kOpCall, site, HostAt(kClampOffset), change.expected.data()) ||
      !EncodeRel32(kOpCall, site, g_targets.clampStub, change.replacement.data()))
    return false;
  if (!IsReadableCached(site, kRel32Size) ||
      std::memcmp(reinterpret_cast<const void*>(site), change.expected.data(), kRel32Size) != 0)
    return false;
  // Set only once the site matched, so the stub calls the host's clamp the site was calling.
  Velo_ClampOriginal = HostAt(kClampOffset);
  ChangeList().push_back(std::move(change));
  return true;
}

// The host's 58 bytes of press loads the press stub takes over.
constexpr uint8_t kPressBytes[kPressLength] = {
    0x8B, 0x4D, 0xF0, 0xF3, 0x0F, 0x7E, 0x4D, 0xB8, 0x8B, 0x41, 0x48, 0xF3, 0x0F, 0x10, 0x55, 0xB8, 0xF3, 0x0F, 0x10, 0xAD,
    0xFC, 0xFE, 0xFF, 0xFF, 0xF3, 0x0F, 0x10, 0xB5, 0x0C, 0xFF, 0xFF, 0xFF, 0x66, 0x0F, 0xD6, 0x8D, 0xD0, 0xFE, 0xFF, 0xFF,
    0xF3, 0x0F, 0x7E, 0x4D, 0xC0, 0x8D, 0x04, 0x80, 0x66, 0x0F, 0xD6, 0x8D, 0xD8, 0xFE, 0xFF, 0xFF, 0x03, 0xC0};

bool QueuePress() {
  // Set before the check, to the instruction after the 58 replaced bytes where the press stub
  // jumps on; it is set even when the bytes do not match.
  Velo_PressReturn = HostAt(kPressSite) + kPressLength;
  return QueueJumpPatch(HostAt(kPressSite), kPressBytes, kPressLength, g_targets.pressStub);
}

// Change 7: behind VeskRollback's jump as found, or over the stock prologue.
bool QueueActorUpdate(HMODULE rollback) {
  const uintptr_t site = HostAt(GameActorUpdate);
  // Without rollback, the stock 6-byte prologue is hooked and its trampoline becomes the
  // continuation.
  if (rollback == nullptr) {
    VeloActorUpdateContinuation = HookPrologue(site, kActorUpdateStock, g_targets.actorUpdate);
    return VeloActorUpdateContinuation != 0;
  }
  const uintptr_t stub = RollbackHookTarget(site, rollback);
  if (stub == 0) return false;
  uint8_t found[kActorUpdateLength];
  // The six bytes are readable, as RollbackHookTarget checked just above; they are queued as found
  // and overwritten by our jump. The continuation becomes rollback's stub, so our wrapper runs
  // first and the update then enters rollback's code.
  std::memcpy(found, reinterpret_cast<const void*>(site), sizeof found);
  if (!QueueJumpPatch(site, found, sizeof found, g_targets.actorUpdate)) return false;
  VeloActorUpdateContinuation = stub;
  return true;
}

bool TargetsKnown() {
  return g_targets.limitB != 0 && g_targets.limitC != 0 && g_targets.clampStub != 0 && g_targets.pressStub != 0 &&
         g_targets.actorState != 0 && g_targets.scopedEngine != 0 && g_targets.actorUpdate != 0;
}

// Step 7: the fifteen changes in order; false after the site's own line, if any.
bool QueueEngineChanges(HMODULE rollback) {
  if (!TargetsKnown()) return false;
  // B is queued before C; the first mismatch is logged with its preferred-base address and ends
  // the queuing.
  for (const auto& [offset, limit] : {std::pair{kFldSiteB, g_targets.limitB}, std::pair{kFldSiteC, g_targets.limitC}}) {
    if (QueueFld(offset, limit)) continue;
    VeloLog("Velo maison : signature fld %lx inattendue", static_cast<unsigned long>(PreferredFromOffset(offset)));
    return false;
  }
  if (!QueueClampCall()) {
    VeloLog("Velo maison : appel 0x%lX inattendu", static_cast<unsigned long>(PreferredFromOffset(kClampCallSite)));
    return false;
  }
  if (!QueuePress()) {
    VeloLog("Velo maison : lecture 0x%lX inattendue", static_cast<unsigned long>(PreferredFromOffset(kPressSite)));
    return false;
  }
  VeloActorStateTrampoline = HookPrologue(HostAt(kActorStateOffset), kActorStateStock, g_targets.actorState);
  // A zero trampoline means the prologue did not match or no trampoline could be built; changes
  // queued before stay in the list.
  if (VeloActorStateTrampoline == 0) return false;
  VeloScopedEngineTrampoline = HookPrologue(HostAt(kScopedEngineOffset), kScopedEngineStock, g_targets.scopedEngine);
  if (VeloScopedEngineTrampoline == 0) return false;
  return QueueActorUpdate(rollback) && InstallMenuHooks();
}

// Alone hooks the stock prologue, Chained hooks behind rollback's jump, End stops with no changes.
enum class Coordination : uint8_t { Alone, Chained, End };

// VeskRollback's settings file: its module path with the text from the last "." replaced.
bool RollbackEnabled(HMODULE module, bool* enabled) {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
  // A length equal to MAX_PATH means the name was cut short, so the path is refused.
  if (n == 0 || n >= MAX_PATH) return false;
  char* dot = std::strrchr(path, '.');
  // A path ending in "x.asi" becomes "x.ini"; the check keeps the five bytes of ".ini" with its
  // terminator inside the buffer.
  if (dot == nullptr || static_cast<size_t>(dot - path) + sizeof ".ini" > MAX_PATH) return false;
  std::memcpy(dot, ".ini", sizeof ".ini");
  *enabled = GetPrivateProfileIntA(kRollbackSection, "Enabled", 1, path) != 0;
  return true;
}

// Step 4; *rollback is the module to chain behind, when there is one.
Coordination CoordinateWithRollback(HMODULE* rollback) {
  const ModulePattern& module = VeloModule();
  *rollback = nullptr;
  HMODULE loaded = GetModuleHandleA(kRollbackModule);
  // When the module is not loaded but its file is in either folder, the worker waits for it to
  // load; with no file anywhere Velo installs alone.
  if (loaded == nullptr) {
    if (!FileThere(g_iniFolder, kRollbackModule) && !FileThere(g_gameFolder, kRollbackModule))
      return Coordination::Alone;
    const bool appeared =
        module.WaitForHost([&] { return (loaded = GetModuleHandleA(kRollbackModule)) != nullptr; }, kRollbackChecks);
    if (!appeared) {
      VeloLog("Rollback file present but module not loaded; Velo installation deferred");
      return Coordination::End;
    }
  }
  bool enabled = true;
  // An unreadable module path ends the installation rather than guessing whether rollback is on.
  if (!RollbackEnabled(loaded, &enabled)) return Coordination::End;
  if (!enabled) return Coordination::Alone;
  const uintptr_t site = HostAt(GameActorUpdate);
  // Chaining waits until rollback's jump at the actor update is in place and lands in its module.
  if (!module.WaitForHost([&] { return RollbackHookTarget(site, loaded) != 0; }, kRollbackChecks)) {
    VeloLog("Rollback physics hook unavailable after 15 seconds; Velo left uninstalled to preserve diagnostics");
    return Coordination::End;
  }
  *rollback = loaded;
  VeloLog("Rollback physics hook ready; installing chained Velo wrapper");
  return Coordination::Chained;
}

bool LimitConstantExact() {
  const uintptr_t at = HostAt(kLimitConstantOffset);
  if (!IsReadableCached(at, sizeof(float))) return false;
  float value;
  std::memcpy(&value, reinterpret_cast<const void*>(at), sizeof value);
  // Compared exactly, because QueueFld checks only that the fld sites address this constant, not
  // its value.
  return value == kLimit;
}

// Steps 5 to 9, after the rollback coordination; false on a failure before the commit.
bool LoadQueueCommit(HMODULE rollback) {
  // The host option tables must be readable over their full length before the console tables are
  // loaded against them.
  if (!IsReadableCached(HostAt(GameOptionTable), kPcTablesLength)) {
    VeloLog("Velo maison : tables PC illisibles");
    return false;
  }
  // Charger returns null on success, so a non-null text is the refusal.
  if (const char* refusal = PS4Velo::Charger(g_gameFolder, GameAddress)) {
    VeloLog("Velo maison : %s ; mode Velo inactif", refusal);
    return false;
  }
  // Native copies are kept only after a successful load, and the settings path is set before the
  // forced reload so it reads this module's file.
  PS4Velo::KeepNativeCopies();
  SetEngineIniPath(VeloModule().Ini());
  ReloadEngineSettings(true);
  if (!LimitConstantExact()) {
    VeloLog("Velo maison : constante 0,04 inattendue");
    return false;
  }
  if (!QueueEngineChanges(rollback)) return false;
  // Set before the commit so the hooks see the chosen mode from the moment they are live; reset to
  // 0 below if the commit fails.
  VeloFlag = static_cast<uint8_t>(ReadOnOff(VeloModule().Ini(), kVeloSection, "Velo", kVeloDefault));
  const std::vector<Change>& changes = ChangeList();
  if (CommitChanges(changes)) {
    VeloLog("Installed: moteur maison (tables PS4 1.19, %u fiches, aucune DLL), %u changements, Velo=%u",
            PS4Velo::Tables().kNombreFiches, static_cast<unsigned>(changes.size()), static_cast<unsigned>(VeloFlag));
    return true;
  }
  VeloFlag = 0;
  VeloLog("Installation failed/rolled back; Velo is INACTIVE");
  // True after a failed commit as well: the failure is logged here, and Steps must not add the
  // signature line.
  return true;
}

void Steps() {
  const ModulePattern& module = VeloModule();
  VeloLog(
      "Velo module revision 12 (moteur maison, tables PS4 1.19, entree corps Velo f8/f10 separees, cache memoire "
      "FastRegion) starting");
  g_bounce = ReadBodyBounce(module.Ini());
  VeloBodyBounceEnabled = static_cast<uint8_t>(g_bounce.enabled);
  VeloLog("Custom body bounce: enabled=%u allModes=%u gain=%.2f hipMax=%.3f thighMax=%.3f metres", g_bounce.enabled,
          g_bounce.allModes, static_cast<double>(g_bounce.gain), static_cast<double>(g_bounce.hipMaxOffset),
          static_cast<double>(g_bounce.thighMaxOffset));
  // The actor state prologue is polled until it reads as the stock bytes; after kHostWaitAttempts
  // nothing is changed.
  if (!module.WaitForHost([&] { return MatchHexAt(module.At(kActorStateOffset), kActorStateStock); },
                          kHostWaitAttempts)) {
    VeloLog("Unsupported/encrypted game code: no changes");
    return;
  }
  HMODULE rollback = nullptr;
  // Alone and Chained both go on; rollback stays null unless chained.
  if (CoordinateWithRollback(&rollback) == Coordination::End) return;
  if (!LoadQueueCommit(rollback)) VeloLog("%s", kSignatureFailed);
}

void KeepFolders(const char* ini, const char* gameFolder) {
  FolderOf(ini, g_iniFolder);
  // A null game folder is stored as empty, which FileThere treats as absent.
  std::snprintf(g_gameFolder, sizeof g_gameFolder, "%s", gameFolder != nullptr ? gameFolder : "");
}

DWORD WINAPI SoftEngineMain(LPVOID) {
  // Steps runs only when BeginWorker, given the refusal text, returns true.
  if (VeloModule().BeginWorker(kOlderPlugin)) Steps();
  return 0;
}

}  // namespace

float StrictReal(const char* text, float defaultValue, float bound) {
  char* end = nullptr;
  const float value = std::strtof(text, &end);
  // Accepted only when the whole text parses as a finite number in [0, bound]. With bound 3, "1.5"
  // gives 1.5, while "1.5x", "-1", "4" or "inf" give the default.
  if (end == text || *end != '\0' || !std::isfinite(value) || value < 0.0f || value > bound) return defaultValue;
  // -0.0 passes the range check, since it compares equal to 0, and is returned as +0.0.
  return value == 0.0f ? 0.0f : value;
}

BodyBounceSettings ReadBodyBounce(const char* ini) {
  const BodyBounceSettings defaults{};
  BodyBounceSettings s;
  s.enabled = ReadOnOff(ini, kBounceSection, "Enabled", 0);
  s.allModes = ReadOnOff(ini, kBounceSection, "AllModes", 1);
  // Gain is bounded by 3 and each offset by 0.06; values out of range fall back to the
  // BodyBounceSettings defaults.
  s.gain = ReadRealKey(ini, "Gain", defaults.gain, 3.0f);
  s.hipMaxOffset = ReadRealKey(ini, "HipMaxOffset", defaults.hipMaxOffset, 0.06f);
  s.thighMaxOffset = ReadRealKey(ini, "ThighMaxOffset", defaults.thighMaxOffset, 0.06f);
  return s;
}

const BodyBounceSettings& VeloBodyBounce() { return g_bounce; }

uintptr_t RollbackHookTarget(uintptr_t site, HMODULE rollback) {
  if (rollback == nullptr || !IsReadableCached(site, kActorUpdateLength)) return 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(site);
  // The six bytes must read as E9 rel32 followed by one 90 pad.
  if (bytes[0] != kOpJump || bytes[kActorUpdateLength - 1] != kOpNop) return 0;
  const uintptr_t target = DecodeRel32Target(site, bytes);
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(reinterpret_cast<const void*>(target), &info, sizeof info) != sizeof info) return 0;
  // The jump must land in committed memory whose allocation base is the rollback module's handle,
  // so inside its image.
  if (info.AllocationBase != reinterpret_cast<void*>(rollback) || info.State != MEM_COMMIT) return 0;
  // It must also be executable without guard or no-access bits; only then is it used as the
  // continuation.
  if ((info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0 || (info.Protect & kExecuteProtections) == 0) return 0;
  return target;
}

#ifdef VESK_TEST_SEAMS
void SetBodyBounceForTests(const BodyBounceSettings& settings) {
  g_bounce = settings;
  // Mirrors Steps, which sets the flag the update wrapper tests from the same setting.
  VeloBodyBounceEnabled = static_cast<uint8_t>(settings.enabled);
}

void SetVeloEngineTargetsForTests(const VeloEngineTargets& targets) { g_targets = targets; }

void RunSoftEngineForTests(const char* ini, const char* gameFolder) {
  VeloModule().Bind(ini);
  KeepFolders(ini, gameFolder);
  Steps();
}
#endif

}  // namespace vesk::extra

void SoftEngineVelo_Demarrer() {
  using namespace vesk::extra;
  char folder[MAX_PATH];
  // KeepFolders copies the folder, so this stack buffer may end before the worker reads
  // g_gameFolder.
  GameFolder(folder);
  KeepFolders(Extra_Ini(), folder);
  VeloModule().Start(SoftEngineMain);
}
