/*
 * At start, a worker thread launched by SoftBody_Demarrer waits until the host's costume jump
 * holds its expected bytes. It then checks the option table's digest, copies the table, may swap
 * its groups for the console values, scales it and writes it back. It also patches the floor
 * jumps, reads the bone sections and, when anything needs it, redirects the actor-update call to
 * the hook. gModule carries the settings file and module base through every step. The test seams
 * replace the clock, log sink and protection call. The order matters: the console groups are taken
 * before scaling, so the factors apply to them too.
 */
#include "extra/physics/soft_body.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/code/x86_code.h"
#include "common/data/hash.h"
#include "common/data/kvsd.h"
#include "extra/frame/mask_hex_tokens.h"
#include "extra/frame/plugin_paths.h"
#include "extra/physics/bust_press.h"
#include "extra/physics/module_pattern.h"

extern "C" {
// Zero until InstallBounce stores the host update's address, which it does before the call site is
// rewritten.
uintptr_t SoftBodyActorUpdate = 0;
}

namespace vesk::extra::SoftBody {
namespace {

constexpr char kTag[] = "SoftBody";
constexpr char kSection[] = "SoftBody";
constexpr char kBonePrefix[] = "Bone:";
// Characters of the prefix without its NUL: 5 for "Bone:".
constexpr size_t kBonePrefixChars = sizeof kBonePrefix - 1;
constexpr int kWaitAttempts = 600;
constexpr size_t kLogCapacity = 1024;
constexpr size_t kSectionNamesBytes = 2048;
// Columns that the three Deform entries multiply, in order, in FormFactors.
constexpr int kDeformColumns[] = {5, 6, 7};

constexpr char kOlderPlugin[] = "ancien Tarn-SoftBody.asi charge : rien modifie";
constexpr char kUnknownCode[] = "code du jeu non reconnu (version differente ?) : arret";
constexpr char kTableChanged[] = "table d options inattendue : arret";
constexpr char kTableRefused[] = "table d options non modifiable (VirtualProtect) : rien modifie";
constexpr char kNoConsoleData[] = "donnees PS4 absentes (SoftEngineVelo.kvsd) : mode PS4 desactive";
constexpr char kSwingChanged[] = "table de balancement inattendue : mode PS4 desactive";
constexpr char kPresetsWritten[] = "presets souples PS4 1.19 (5..9) ecrits, mode 4 PS4 actif";
constexpr char kPresetsRefused[] =
    "presets souples PS4 non ecrits (table de balancement non modifiable) : mode PS4 desactive";

struct FloorJump {
  uint32_t offset;
  const char* expectedHex;
  const char* label;
  const char* key;  // [SoftBody] switch, default 1
};

// Each jump is patched only when its key (default 1) is nonzero and the site still holds the stock
// bytes.
constexpr FloorJump kFloorJumps[] = {
    {BustPress::GamePressCostumeJump, BustPress::kCostumeJumpStock, "ecrasement au sol pour tous les costumes",
     "FloorPressAllCostumes"},
    {BustPress::GamePressModeJump, BustPress::kModeJumpStock, "ecrasement au sol dans tous les modes",
     "FloorPressAllModes"},
};

struct BoneKey {
  const char* key;
  float SoftBone::*field;
  float fallback;
};

// The fallbacks come from SoftBone's own initializers, so a missing or refused key gets the same
// value as an unread bone.
constexpr SoftBone kBoneDefaults{};
constexpr BoneKey kBoneKeys[] = {
    {"Stiffness", &SoftBone::stiffness, kBoneDefaults.stiffness},
    {"Damping", &SoftBone::damping, kBoneDefaults.damping},
    {"MaxOffset", &SoftBone::maxOffset, kBoneDefaults.maxOffset},
    {"Gain", &SoftBone::gain, kBoneDefaults.gain},
    {"Gravity", &SoftBone::gravity, kBoneDefaults.gravity},
};

ModulePattern gModule(kTag);
HostDigests gDigests{};
DWORD (*gClock)() = nullptr;
void (*gCapture)(const char*) = nullptr;
BOOL(WINAPI* gProtect)(LPVOID, SIZE_T, DWORD, PDWORD) = nullptr;

// An absent expected digest gives false, so the caller stops before reading or writing the region.
bool DigestMatches(uintptr_t address, size_t n, const std::optional<uint64_t>& expected) {
  return expected.has_value() && IsRegionReadable(address, n) &&
         Fnv1a64(reinterpret_cast<const void*>(address), n) == *expected;
}

// Example: Field0=2 and Swing=1.5 give m[0]=3. Deform is read three times under one key, so
// columns 5 to 7 all take the same factor.
Factors ReadFactors() {
  std::array<float, kColumns> fields{};
  for (size_t j = 0; j < kColumns; ++j) {
    char key[16];
    std::snprintf(key, sizeof key, "Field%u", static_cast<unsigned>(j));
    fields[j] = gModule.ReadReal(kSection, key, 1.0f);
  }
  const float swing = gModule.ReadReal(kSection, "Swing", 1.0f);
  std::array<float, 3> deform{};
  for (float& d : deform) d = gModule.ReadReal(kSection, "Deform", 1.0f);
  return FormFactors(fields, swing, deform);
}

// The console data of the soft-data file, kept for the life of the process.
struct ConsoleData {
  const KvSDBloc* options = nullptr;
  const KvSDBloc* swing = nullptr;
};

// The KvSD is static, so the block pointers handed out stay valid after return. The sizes must be
// 48 bytes of options and 360 bytes of swing, which is five 72-byte console records.
bool LoadConsoleData(const char* gameFolder, ConsoleData& out) {
  static KvSD file;
  if (gameFolder == nullptr || !file.Charger(gameFolder, kSoftDataFile)) return false;
  out.options = file.Find("opt_velo");
  out.swing = file.Find("swing_ps4");
  return out.options != nullptr && out.swing != nullptr && out.options->dataSize == kOptVeloBytes &&
         out.swing->dataSize == kSwingPs4Bytes;
}

// 68 bytes of each console record over the host's records 5..9; on a refused write the
// records already written get their bytes back, so the host keeps one whole table.
bool WriteConsoleSwing(const uint8_t* console) {
  const uintptr_t host = gModule.At(kConsoleSwingRecords);
  uint8_t before[kSwingDigestBytes];
  // A snapshot of the 340 host bytes, used only to roll back after a refused write.
  std::memcpy(before, reinterpret_cast<const void*>(host), sizeof before);
  for (size_t r = 0; r < kSwingRecordCount; ++r) {
    // Console records are 72 bytes apart, but only their first 68 bytes are copied. Example: r=2
    // copies from console offset 144 to host offset 136.
    if (WriteHostBytes(host + r * kSwingRecordBytes, console + r * kConsoleRecordBytes, kSwingRecordBytes)) continue;
    for (size_t q = 0; q < r; ++q)
      WriteHostBytes(host + q * kSwingRecordBytes, before + q * kSwingRecordBytes, kSwingRecordBytes);
    return false;
  }
  return true;
}

// Step 4: true when the PS4 flag stays on; the table copy then holds the console groups.
bool TakeConsolePresets(const char* gameFolder, OptionTable& table) {
  ConsoleData data;
  if (!LoadConsoleData(gameFolder, data)) {
    Log("%s", kNoConsoleData);
    return false;
  }
  // The records are written only over bytes whose digest matches, after the console data has
  // loaded.
  if (!DigestMatches(gModule.At(kConsoleSwingRecords), kSwingDigestBytes, gDigests.swingRecords)) {
    Log("%s", kSwingChanged);
    return false;
  }
  if (!WriteConsoleSwing(data.swing->data)) {
    Log("%s", kPresetsRefused);
    return false;
  }
  float console[kColumns];
  // Only the first 8 of opt_velo's 12 floats are used.
  std::memcpy(console, data.options->data, sizeof console);
  TakeConsoleGroups(table, console);
  Log("%s", kPresetsWritten);
  return true;
}

void RewriteOptionTable(uintptr_t address, const OptionTable& table, const Factors& m) {
  // Scaling works on a copy. If the write is refused, the host's table keeps its previous bytes.
  const OptionTable scaled = ScaleOptionTable(table, m);
  if (!WriteHostBytes(address, scaled.data(), kOptionBytes)) {
    Log("%s", kTableRefused);
    return;
  }
  // Logs the swing column and the three deform columns, the factors the settings can move apart
  // from FieldN.
  Log("table modifiee : swing x%.2f, deformation x%.2f/%.2f/%.2f", m[0], m[5], m[6], m[7]);
}

void ReadBoneValues(const char* section, SoftBone& bone) {
  for (const BoneKey& k : kBoneKeys) {
    float value = gModule.ReadReal(section, k.key, k.fallback);
    // A refused value is logged and replaced by the fallback, so the bone always gets a finite
    // value.
    if (!BoneValueStands(k.key, value)) {
      Log("os %s : %s %g refuse, valeur par defaut %g", bone.name, k.key, value, k.fallback);
      value = k.fallback;
    }
    bone.*k.field = value;
  }
}

// Step 7: the [Bone:<name>] sections in file order, at most eight taken.
size_t ReadBones(std::array<SoftBone, kMaxBones>& bones) {
  // The names come back NUL-separated and end with an empty name. The zeroed buffer and the
  // strnlen bound keep the walk inside the 2048 bytes even when the list is truncated.
  char names[kSectionNamesBytes] = {};
  GetPrivateProfileSectionNamesA(names, sizeof names, gModule.Ini());
  const char* const end = names + sizeof names;
  size_t count = 0;
  for (const char* name = names; name < end && *name != '\0' && count < kMaxBones;
       name += strnlen(name, end - name) + 1) {
    if (std::strncmp(name, kBonePrefix, kBonePrefixChars) != 0) continue;
    SoftBone& bone = bones[count];
    bone = SoftBone{};
    // Names longer than 39 characters are cut short.
    std::snprintf(bone.name, sizeof bone.name, "%s", name + kBonePrefixChars);
    // A disabled bone leaves count unchanged, so the next bone section overwrites its cleared slot
    // and disabled bones do not count toward the eight.
    if (gModule.ReadInt(name, "Enabled", 1) == 0) continue;
    ReadBoneValues(name, bone);
    Log("os %s : raideur %g amortissement %g decalage max %g gain %g", bone.name, bone.stiffness, bone.damping,
        bone.maxOffset, bone.gain);
    ++count;
  }
  return count;
}

void InstallBounce(const HookSettings& hook) {
  const uintptr_t site = gModule.At(kActorUpdateCall);
  // The call must still hold its stock bytes, otherwise nothing is touched.
  if (!MatchHexAt(site, kActorUpdateCallStock)) {
    Log("rebond : appel 0x%lX inattendu, rien modifie", static_cast<unsigned long>(gModule.Preferred(site)));
    return;
  }
  // The update's address and the settings are stored before the call is rewritten, so the hook
  // never runs without them.
  SoftBodyActorUpdate = gModule.At(GameActorUpdate);
  SetHookSettings(hook);
  const bool redirected = RedirectActorUpdateCall(site);
  Log("crochet poitrine (rebond %d os, PS4 %d, contacts %d) : %s", static_cast<int>(hook.boneCount),
      hook.ps4 ? 1 : 0, hook.logContact ? 1 : 0, redirected ? "actif" : "echec");
}

// Steps 1 to 11, after the start pause and the older plug-in's test.
void Steps(const char* gameFolder) {
  const uintptr_t costumeJump = gModule.At(BustPress::GamePressCostumeJump);
  const auto stock = [costumeJump] { return MatchHexAt(costumeJump, BustPress::kCostumeJumpStock); };
  // WaitForHost retries up to 600 times. If the costume jump never shows its stock bytes, nothing
  // in the host is changed.
  if (!gModule.WaitForHost(stock, kWaitAttempts)) {
    Log("%s", kUnknownCode);
    return;
  }
  const uintptr_t tableAddress = gModule.At(GameOptionTable);
  if (!DigestMatches(tableAddress, kOptionBytes, gDigests.optionTable)) {
    Log("%s", kTableChanged);
    return;
  }
  OptionTable table;
  std::memcpy(table.data(), reinterpret_cast<const void*>(tableAddress), kOptionBytes);
  const Factors m = ReadFactors();

  HookSettings hook;
  // Console presets are attempted only when PS4Soft is nonzero. If they fail, the table copy stays
  // as read and ps4 is false.
  hook.ps4 = gModule.ReadInt(kSection, "PS4Soft", 0) != 0 && TakeConsolePresets(gameFolder, table);
  // The table is rewritten with or without the console presets, since the factors apply either
  // way.
  RewriteOptionTable(tableAddress, table, m);
  for (const FloorJump& jump : kFloorJumps) {
    if (gModule.ReadInt(kSection, jump.key, 1) != 0) ApplyNamedPatch(gModule.At(jump.offset), jump.expectedHex, jump.label);
  }
  hook.boneCount = ReadBones(hook.bones);
  hook.debugFrames = gModule.ReadInt(kSection, "DebugFrames", 0);
  hook.logContact = gModule.ReadInt(kSection, "LogContact", 1) != 0;
  // With no bones, no PS4 mode and no contact logging, the hook would have nothing to do, so the
  // call stays as the host has it.
  if (hook.boneCount == 0 && !hook.ps4 && !hook.logContact) return;
  InstallBounce(hook);
}

DWORD WINAPI SoftBodyMain(LPVOID) {
  // BeginWorker's false result ends the worker with nothing modified.
  if (!gModule.BeginWorker(kOlderPlugin)) return 0;
  char folder[MAX_PATH];
  Steps(GameFolder(folder));
  return 0;
}

}  // namespace

void Log(const char* format, ...) {
  char text[kLogCapacity];
  va_list arguments;
  va_start(arguments, format);
  // Output longer than 1023 characters is truncated.
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  // Hex tokens are masked before the text reaches either the test capture or the journal.
  MaskHexTokens(text);
  if (gCapture != nullptr) gCapture(text);
  Extra_Journal(kTag, text);
}

// The test clock replaces GetTickCount only while it is set.
DWORD Now() { return gClock != nullptr ? gClock() : GetTickCount(); }

Factors FormFactors(const std::array<float, kColumns>& fields, float swing, const std::array<float, 3>& deform) {
  Factors m = fields;
  m[0] *= swing;
  for (size_t i = 0; i < deform.size(); ++i) m[kDeformColumns[i]] *= deform[i];
  return m;
}

OptionTable ScaleOptionTable(const OptionTable& table, const Factors& m) {
  OptionTable out = table;
  for (size_t g = 0; g < kGroups; ++g) {
    // t0..t7 are copied unchanged. Group g, column j sits at 8 + 8g + j; for example, g=2, j=5 is
    // t29, scaled by m[5].
    for (size_t j = 0; j < kColumns; ++j) out[kKeptValues + g * kColumns + j] *= m[j];
  }
  return out;
}

void TakeConsoleGroups(OptionTable& table, const float (&console)[kColumns]) {
  // Each group gets the same 32 bytes, so all three groups end up identical.
  for (size_t g = 0; g < kGroups; ++g) std::memcpy(&table[kKeptValues + g * kColumns], console, sizeof console);
}

bool BoneValueStands(const char* key, float value) {
  if (!std::isfinite(value)) return false;
  // Only MaxOffset has a lower bound; any other key accepts any finite value, negatives included.
  return !(std::strcmp(key, "MaxOffset") == 0 && value < 0.0f);
}

bool IsRegionReadable(uintptr_t address, size_t length) {
  // Rejects a null address, an empty range and a range whose end wraps past the top of the address
  // space.
  if (address == 0 || length == 0 || address + length < address) return false;
  MEMORY_BASIC_INFORMATION region{};
  if (VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region) != sizeof region) return false;
  if (region.State != MEM_COMMIT || (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0) return false;
  const uintptr_t regionEnd = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
  // Only the region holding the start address is checked, so a range that runs into the next
  // region is refused even if that region is readable.
  return address + length <= regionEnd;
}

bool WriteHostBytes(uintptr_t address, const void* bytes, size_t length) {
  void* target = reinterpret_cast<void*>(address);
  const auto protect = gProtect != nullptr ? gProtect : VirtualProtect;
  DWORD old = 0;
  // When the protection change fails, the function returns before copying anything.
  if (!protect(target, length, PAGE_EXECUTE_READWRITE, &old)) return false;
  std::memcpy(target, bytes, length);
  DWORD unused = 0;
  // The result of restoring the old protection is ignored; the write already counts as done.
  protect(target, length, old, &unused);
  FlushInstructionCache(GetCurrentProcess(), target, length);
  return true;
}

void ApplyNamedPatch(uintptr_t siteAddress, const char* expectedHex, const char* label) {
  uint8_t expected[16];
  // The expected hex must decode to exactly the no-operation's length and must match the bytes now
  // at the site.
  if (DecodeHex(expectedHex, expected) != sizeof BustPress::kSixByteNop || !MatchHexAt(siteAddress, expectedHex)) {
    Log("%s : octets inattendus a %08lX, rien modifie", label,
        static_cast<unsigned long>(gModule.Preferred(siteAddress)));
    return;
  }
  if (!WriteHostBytes(siteAddress, BustPress::kSixByteNop, sizeof BustPress::kSixByteNop)) {
    Log("%s : %s", label, "echec VirtualProtect");
    return;
  }
  Log("%s : %s", label, "active");
}

bool RedirectActorUpdateCall(uintptr_t site) {
  uint8_t call[kRel32Size];
  // Builds a 5-byte call rel32 from site to the entry. It is false when the displacement does not
  // fit or when the write is refused.
  return EncodeRel32(0xE8, site, BounceEntry(), call) && WriteHostBytes(site, call, sizeof call);
}

uintptr_t BounceEntry() {
#if defined(__i386__)
  return reinterpret_cast<uintptr_t>(&BreastBounceHook);
#else
  // The 64-bit test build has no member-call entry: its call reaches the hook's first half.
  return reinterpret_cast<uintptr_t>(&SoftBody_BeforeUpdate);
#endif
}

#ifdef VESK_TEST_SEAMS
void SetDigestsForTests(const HostDigests& digests) { gDigests = digests; }
void SetClockForTests(DWORD (*clock)()) { gClock = clock; }
void CaptureLogForTests(void (*capture)(const char* line)) { gCapture = capture; }
void SetProtectForTests(BOOL(WINAPI* protect)(LPVOID, SIZE_T, DWORD, PDWORD)) { gProtect = protect; }
void RunForTests(const char* ini, const char* gameFolder) {
  // Binding the test's settings file skips the start pause and the check for the older plug-in
  // that SoftBodyMain goes through.
  gModule.Bind(ini);
  Steps(gameFolder);
}
#endif

}  // namespace vesk::extra::SoftBody

// Starts the worker thread that runs SoftBodyMain.
void SoftBody_Demarrer() { vesk::extra::SoftBody::gModule.Start(vesk::extra::SoftBody::SoftBodyMain); }
