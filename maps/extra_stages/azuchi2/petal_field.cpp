/*
 * Keeps one host petal field alive inside a private low-memory reserve. DedicatedPetalAllocator
 * makes or empties the reserve; AllocPetalField has GameFieldCreate build a field state with our
 * allocator object, or with the host's own allocator as a fallback; CreatePetalField then fills a
 * low-memory description, hands it to GameFieldSetup and gives the stage geometry to the field
 * objects in the host's field list. The shared state is g_field (owners, the three-word field
 * state, the followed object) and g_reserve (base and bump offset). FollowCamera moves the field
 * centre each frame. TeardownPetalField and PetalCleanupRelay undo everything, and
 * RemoveStaleEntries strips list entries whose objects lie in the reserve.
 */
#include "maps/extra_stages/azuchi2/petal_field.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "common/memory/low_memory.h"
#include "maps/extra_stages/azuchi2/roof_nodes.h"
#include "maps/extra_stages/azuchi2/sky_fog.h"
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/core/host_places.h"
#include "maps/extra_stages/core/settings.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/effects/effect_resources.h"  // kHostStageResource
#include "maps/extra_stages/installer/install_hooks.h"
#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/slots/interface_slots.h"

namespace TarnMaps::ExtraStages {
namespace {

using FieldCreateFn = uintptr_t(VESK_CDECL*)(uintptr_t init, uintptr_t word, uintptr_t allocator);
using FieldThisFn = bool(VESK_THISCALL*)(uintptr_t state);
using FieldFn = void(VESK_CDECL*)(uintptr_t state);
using FieldSetupFn = uint32_t(VESK_CDECL*)(uintptr_t state, uintptr_t description);
using HeapObjectFn = uintptr_t(VESK_CDECL*)();
using FreeBytesFn = uint32_t(VESK_THISCALL*)(uintptr_t allocator);
using CameraFn = uintptr_t(VESK_CDECL*)(uintptr_t which);
using SceneFn = uint32_t(VESK_CDECL*)();
using ZoneFn = bool(VESK_CDECL*)(uintptr_t side);

// Used as the first word of the init block given to GameFieldCreate, and written back into the
// first state word after each release.
constexpr uint32_t kNoField = 0xFFFFFFFF;
constexpr uint32_t kHostWord4 = 0x04;
// DefaultCount picks kZoneCount only outside the scenes in kWideScenes, and only when either side
// of the zone query answers true; every other case gets kFullCount.
constexpr uint32_t kFullCount = 1536, kZoneCount = 768;
constexpr uint32_t kWideScenes[] = {25, 26};
constexpr uintptr_t kCurrentCamera = static_cast<uintptr_t>(-1);
// FollowCamera reads the camera's x and z as floats at these offsets, follows only while both are
// within ±kCameraReach, and clamps the centre into the box below. For example, a camera at (25,
// -5) gives a centre of (18, -2), while one at (250, 0) moves nothing.
constexpr uint32_t kCameraX = 0x94, kCameraZ = 0x9C;
constexpr float kCameraReach = 200.0f;
constexpr float kCentreXMin = -18.0f, kCentreXMax = 18.0f, kCentreZMin = -2.0f, kCentreZMax = 27.0f;
// The post-increment check logs on follows 0, 1800, 3600 and so on, so the first follow is always
// logged.
constexpr uint32_t kFollowLogEvery = 1800;
// Field defaults: centre x, start height, centre z, side length, ground height.
constexpr float kFieldX = 0.0f, kFieldTop = -2.2f, kFieldZ = 12.5f, kFieldSide = 30.0f, kFieldGround = -10.35f;
// The stage model: "TMC", a non-zero word at +0x14, its offset table at +0x20; the
// geometry block: "MdlGeo", its count at +0x14, its own offsets at +0x20.
constexpr char kModelTag[] = "TMC";
constexpr char kGeometryTag[] = "MdlGeo";
// The model header and the geometry block share one layout: the count at +0x14 and the offset
// table at +0x20.
constexpr uint32_t kModelCount = 0x14, kModelOffsets = 0x20;
// The diagnostic's fields of a field object.
constexpr uint32_t kDiagStateA = 0x1E28C, kDiagStateB = 0x1E28D, kDiagParam = 0x1E290, kDiagBuffer = 0x1E294;

// The object handed to the host. Its only word points at the slot table, so a host call through
// slot n lands on table[n].
struct Allocator {
  const uintptr_t* table;
};

// reserveOwner is the host whose AllocPetalField produced a valid state; fieldOwner is the host
// CreatePetalField finished for; fieldObject is the last class-matching list object that got
// geometry and is the one FollowCamera moves; state is what the host field functions work on by
// address.
struct FieldState {
  uintptr_t reserveOwner = 0;
  uintptr_t fieldOwner = 0;
  uintptr_t fieldObject = 0;
  uint32_t state[3] = {kNoField, 0, 0};
  uint32_t unexpected = 0;
  uint32_t follows = 0;
};

PetalFieldReserve g_reserve;
FieldState g_field;
// Starts at GameFieldDescVtbl, which is 0, so CreatePetalField skips GameFieldSetup unless the
// test seam sets a table.
uint32_t g_descClass = GameFieldDescVtbl;

// Reports the room left after the bump offset, and 0 while there is no reserve.
uint32_t VESK_THISCALL FreeBytes(uintptr_t) { return g_reserve.base != 0 ? kPetalReserveBytes - g_reserve.used : 0; }
void VESK_THISCALL Nothing(uintptr_t) {}
void VESK_THISCALL Release(uintptr_t, uintptr_t) {}
// Fills every slot not named in AllocatorTable, so any other host call on our allocator only
// counts itself.
void VESK_THISCALL Unexpected(uintptr_t) { ++g_field.unexpected; }

struct AllocatorTable {
  uintptr_t slots[kAllocatorSlots];
  AllocatorTable() {
    // Every slot starts as Unexpected; the four handled slots are then overwritten.
    std::fill(std::begin(slots), std::end(slots), reinterpret_cast<uintptr_t>(&Unexpected));
    slots[kSlotFreeBytes] = reinterpret_cast<uintptr_t>(&FreeBytes);
    slots[kSlotNothing] = reinterpret_cast<uintptr_t>(&Nothing);
    slots[kSlotAllocate] = reinterpret_cast<uintptr_t>(&PetalAllocate);
    slots[kSlotRelease] = reinterpret_cast<uintptr_t>(&Release);
  }
};
const AllocatorTable g_allocatorTable;
// The allocator value given to the host is the address of g_allocator.
const Allocator g_allocator = {g_allocatorTable.slots};

uint32_t Word(uintptr_t address) { return EffectWord(address); }
void PutWord(uintptr_t address, uint32_t value) { PutEffectWord(address, value); }
uintptr_t StateAddress() { return reinterpret_cast<uintptr_t>(g_field.state); }
// The host's own this-call check on g_field.state decides validity.
bool StateValid() { return HostAt<FieldThisFn>(GameFieldValid)(StateAddress()) != 0; }
// Compares in 64 bits, so base plus 512 KiB cannot wrap. The object is a host word, as stored in a
// list entry.
bool InReserve(uint32_t object) {
  const uint64_t base = g_reserve.base;
  return base != 0 && object >= base && object < base + kPetalReserveBytes;
}
// A guarded read of the first word, so a zero or unreadable pointer counts as not a field object.
bool HasFieldClass(uintptr_t object) {
  uint32_t table = 0;
  return object != 0 && vesk::GuardedReadU32(object, &table) && table == HostBase() + GameFieldVtbl;
}

uintptr_t ListBegin() { return vesk::HostPointer(Word(HostBase() + GameFieldListBegin)); }
uintptr_t ListEnd() { return vesk::HostPointer(Word(HostBase() + GameFieldListEnd)); }
// Counts whole entries only; it returns 0 for a null begin or a list whose end is not past its
// begin. For example, a 48-byte span gives 3.
uint32_t ListLength() {
  const uintptr_t begin = ListBegin(), end = ListEnd();
  return begin != 0 && end > begin ? static_cast<uint32_t>((end - begin) / kFieldEntryBytes) : 0;
}

// Removes every list entry whose object lies in the reserve: the later entries move
// down and the freed last entry is zeroed. The number removed.
uint32_t RemoveStaleEntries() {
  // With no reserve made, no entry can point into it.
  if (g_reserve.base == 0) return 0;
  const uintptr_t begin = ListBegin();
  uintptr_t end = ListEnd();
  if (begin == 0 || end <= begin) return 0;
  uint32_t removed = 0;
  // After a removal the entry pointer stays put, because the next entry has just moved into its
  // place. For example, with [A in reserve, B, C], the list becomes [B, C, zeroed] and end drops
  // by 16.
  for (uintptr_t entry = begin; entry < end;) {
    if (!InReserve(Word(entry + kFieldEntryObject))) {
      entry += kFieldEntryBytes;
      continue;
    }
    std::memmove(reinterpret_cast<void*>(entry), reinterpret_cast<const void*>(entry + kFieldEntryBytes),
                 end - entry - kFieldEntryBytes);
    end -= kFieldEntryBytes;
    std::memset(reinterpret_cast<void*>(end), 0, kFieldEntryBytes);
    ++removed;
  }
  uint32_t endWord = 0;
  // The end is written back as a host word whenever the loop ran, even if nothing was removed.
  vesk::ToHostPointer(end, &endWord);
  PutWord(HostBase() + GameFieldListEnd, endWord);
  return removed;
}

uintptr_t FallbackAllocator() {
  const uint32_t heapObject = Azuchi2Functions().heapObject;
  // Yields 0 while the heapObject place is unknown (0), which makes the fallback allocation fail.
  return heapObject != 0 ? HostAt<HeapObjectFn>(heapObject)() : 0;
}

float FieldValue(EsText key, float fallback) {
  const std::string text = EsIniText(key);
  if (text.empty()) return fallback;
  char* end = nullptr;
  const float value = std::strtof(text.c_str(), &end);
  // An empty, non-numeric or non-finite text gives the fallback. Because strtof stops at the first
  // bad character, "3.5x" gives 3.5.
  return end != text.c_str() && std::isfinite(value) ? value : fallback;
}

uint32_t DefaultCount() {
  const uint32_t scene = HostAt<SceneFn>(GameCurrentScene)();
  // The scenes in kWideScenes always take the full count, whatever the zone query says.
  if (std::find(std::begin(kWideScenes), std::end(kWideScenes), scene) != std::end(kWideScenes)) return kFullCount;
  if (HostAt<ZoneFn>(GameZoneQuery)(0) != 0 || HostAt<ZoneFn>(GameZoneQuery)(1) != 0) return kZoneCount;
  return kFullCount;
}

// Compares at most 8 bytes without a terminator; callers pass sizeof minus 1, so "TMC" checks 3
// bytes.
bool TagIs(uintptr_t at, const char* tag, size_t length) {
  char read[8] = {};
  return vesk::GuardedRead(read, at, length) && std::memcmp(read, tag, length) == 0;
}

// The geometry object n of the stage model, read guardedly; 0 when the model is not
// what the field expects.
uintptr_t GeometryObject(uintptr_t host, uint32_t n) {
  uint32_t resource = 0, model = 0, count = 0, blockOffset = 0, blockCount = 0, objectOffset = 0;
  if (!vesk::GuardedReadU32(host + kHostStageResource, &resource) || resource == 0) return 0;
  if (!vesk::GuardedReadU32(vesk::HostPointer(resource), &model) || model == 0) return 0;
  const uintptr_t at = vesk::HostPointer(model);
  if (!TagIs(at, kModelTag, sizeof kModelTag - 1)) return 0;
  if (!vesk::GuardedReadU32(at + kModelCount, &count) || count == 0) return 0;
  if (!vesk::GuardedReadU32(at + kModelOffsets, &blockOffset)) return 0;
  const uintptr_t block = at + blockOffset;
  if (!TagIs(block, kGeometryTag, sizeof kGeometryTag - 1)) return 0;
  // Any n at or past the block's count yields 0 instead of reading outside the table.
  if (!vesk::GuardedReadU32(block + kModelCount, &blockCount) || n >= blockCount) return 0;
  if (!vesk::GuardedReadU32(block + kModelOffsets + 4 * uintptr_t{n}, &objectOffset)) return 0;
  return block + objectOffset;
}

// Gives the geometry to every field object of the list; the last becomes the field object.
void ImposeGeometry(uintptr_t host) {
  // A negative key turns the step off without a log.
  const int32_t n = EsIniInt(EsKey::Gimmicks_AZUCHI2_FieldObject);
  if (n < 0) return;
  const uintptr_t geometry = GeometryObject(host, static_cast<uint32_t>(n));
  uint32_t geometryWord = 0;
  if (geometry == 0 || !vesk::ToHostPointer(geometry, &geometryWord)) {
    EsLogf("AZUCHI2 petal field: objet %d %s.", n, "NON impose (structure inattendue)");
    return;
  }
  const uintptr_t begin = ListBegin(), end = ListEnd();
  // Entries without the field class are skipped, and each matching one is overwritten, so
  // fieldObject ends as the last match. The "impose" log follows even when nothing matched.
  for (uintptr_t entry = begin; begin != 0 && entry < end; entry += kFieldEntryBytes) {
    const uintptr_t object = vesk::HostPointer(Word(entry + kFieldEntryObject));
    if (!HasFieldClass(object)) continue;
    PutWord(object + kFieldGeometry, geometryWord);
    g_field.fieldObject = object;
  }
  EsLogf("AZUCHI2 petal field: objet %d %s.", n, "impose");
}

// The field description handed to GameFieldSetup, and the pair that names it: host
// words, so kept in a low block made once.
struct FieldDescription {
  uint32_t stageResource;
  uint32_t node;
  float x, top, z, side, ground;
  uint32_t count;
  uint32_t pair[2];
};
FieldDescription* DescriptionBlock() {
  // Made on the first call and kept. If the allocation fails it stays null, and every later setup
  // is skipped.
  static auto* block = static_cast<FieldDescription*>(vesk::AllocateLow(sizeof(FieldDescription), PAGE_READWRITE));
  return block;
}

// Turns off the sky effects and clears the owners without releasing anything; callers release
// afterwards if needed.
void ForgetOwners() {
  SetSkyFogActive(false);
  SetCourtyardSky(false);
  g_field.fieldOwner = 0, g_field.reserveOwner = 0, g_field.fieldObject = 0;
}

}  // namespace

const PetalFieldReserve& PetalReserve() { return g_reserve; }
uintptr_t PetalFieldAllocator() { return reinterpret_cast<uintptr_t>(&g_allocator); }
uint32_t UnexpectedAllocatorCalls() { return g_field.unexpected; }

// Rounds the bump offset up to the alignment in 64 bits and returns 0 without moving the offset
// when the block does not fit. For example, used = 100 with align 16 gives offset 112; size 200
// then leaves used = 312 and returns base+112.
uintptr_t VESK_THISCALL PetalAllocate(uintptr_t, uintptr_t size, uintptr_t alignment) {
  if (g_reserve.base == 0) return 0;
  const uint64_t align = alignment == 0 ? kDefaultAlignment : static_cast<uint32_t>(alignment);
  const uint64_t offset = (g_reserve.used + align - 1) / align * align;
  if (offset + static_cast<uint32_t>(size) > kPetalReserveBytes) return 0;
  g_reserve.used = static_cast<uint32_t>(offset + static_cast<uint32_t>(size));
  return g_reserve.base + static_cast<uintptr_t>(offset);
}

// The first call makes the reserve. Later calls first remove list entries that still point into
// it, because the reserve is about to be reused from offset 0.
uintptr_t DedicatedPetalAllocator() {
  if (g_reserve.base == 0) {
    g_reserve.used = 0;
    g_reserve.base = reinterpret_cast<uintptr_t>(vesk::AllocateLow(kPetalReserveBytes, PAGE_READWRITE));
    // A failed allocation leaves base at 0, so the next call tries again.
    if (g_reserve.base == 0) return 0;
  } else if (const uint32_t removed = RemoveStaleEntries(); removed != 0) {
    EsLogf("AZUCHI2 petal field: %u reste(s) d'un ancien champ retire(s) de la liste.", removed);
  }
  g_reserve.used = 0;
  return PetalFieldAllocator();
}

void AllocPetalField(uintptr_t host, bool fallback) {
  // Nothing to do while this host already owns a valid state.
  if (g_field.reserveOwner == host && StateValid()) return;
  const uintptr_t allocator = fallback ? FallbackAllocator() : DedicatedPetalAllocator();
  uint32_t free = 0;
  bool valid = false;
  if (allocator != 0) {
    // The host's allocator holds host words; ours the slots' own addresses.
    const uintptr_t freeBytes =
        fallback ? vesk::HostPointer(Word(vesk::HostPointer(Word(allocator)) + 4 * kSlotFreeBytes))
                 : g_allocator.table[kSlotFreeBytes];
    // Asks the chosen allocator for its free bytes through its own slot 19, so the log shows what
    // the field system sees.
    free = vesk::HostFunction<FreeBytesFn>(freeBytes)(allocator);
    const uint32_t init[3] = {kNoField, 0, 0};
    const uintptr_t made = HostAt<FieldCreateFn>(GameFieldCreate)(reinterpret_cast<uintptr_t>(init),
                                                                   Word(host + kHostWord4), allocator);
    // The three returned words replace g_field.state, and GameFieldReset then runs on that copy.
    // The host becomes reserveOwner only if the state then checks valid.
    if (made != 0) std::memcpy(g_field.state, reinterpret_cast<const void*>(made), sizeof g_field.state);
    HostAt<FieldThisFn>(GameFieldReset)(StateAddress());
    valid = StateValid();
    if (valid) g_field.reserveOwner = host;
  }
  // The sky fog is switched on only for the dedicated reserve and only when an allocator was
  // obtained.
  if (!fallback && allocator != 0 && InstallSkyFogHook()) SetSkyFogActive(true);
  EsLogf("AZUCHI2 petal field: allocation %s (%s, %lu octets libres, besoin 370352).", valid ? "ok" : "refusee",
         fallback ? "memoire de repli" : "reserve dediee", static_cast<unsigned long>(free));
}

void CreatePetalField(uintptr_t host) {
  // One creation per host: a host that is already fieldOwner returns at once, even if its setup
  // was refused.
  if (host == 0 || !GimmickSwitch(EsKey::Gimmicks_AZUCHI2_PetalField) || g_field.fieldOwner == host) return;
  ReadGimmickSwitch(EsKey::Gimmicks_AZUCHI2_FieldFollow);
  const int32_t fieldNode = EsIniInt(EsKey::Gimmicks_AZUCHI2_FieldNode);
  // A negative node key means no node, and the step ends with a log.
  const uintptr_t node = fieldNode >= 0 ? NodeAt(host, static_cast<uint32_t>(fieldNode)) : 0;
  if (node == 0) {
    EsLog("AZUCHI2 petal field: noeud absent.");
    return;
  }
  const char* suffix = "";
  // The dedicated reserve is tried first. The fallback allocator is tried only when that fails and
  // its switch is on, and the suffix marks it in the log.
  if (g_field.reserveOwner != host || !StateValid()) {
    AllocPetalField(host, false);
    if (!StateValid() && GimmickSwitch(EsKey::Gimmicks_AZUCHI2_FieldFallback)) {
      AllocPetalField(host, true);
      suffix = " (memoire de repli)";
    }
    if (!StateValid()) {
      EsLog("AZUCHI2 petal field: reserve dediee indisponible, champ non cree.");
      return;
    }
  }
  HostAt<FieldFn>(GameFieldBegin)(StateAddress());
  // EsFieldCount is given DefaultCount's choice as the default value.
  const uint32_t count = static_cast<uint32_t>(EsFieldCount(static_cast<int32_t>(DefaultCount())));
  const float x = FieldValue(EsText::Gimmicks_AZUCHI2_FieldX, kFieldX);
  const float top = FieldValue(EsText::Gimmicks_AZUCHI2_FieldTop, kFieldTop);
  const float z = FieldValue(EsText::Gimmicks_AZUCHI2_FieldZ, kFieldZ);
  const float side = FieldValue(EsText::Gimmicks_AZUCHI2_FieldSide, kFieldSide);
  const float ground = FieldValue(EsText::Gimmicks_AZUCHI2_FieldGround, kFieldGround);
  bool accepted = false;
  FieldDescription* description = DescriptionBlock();
  uint32_t descriptionWord = 0, nodeWord = 0;
  // Setup runs only with a known description class, a description block, and both node and block
  // expressible as host words; otherwise accepted stays false.
  if (g_descClass != 0 && description != nullptr && vesk::ToHostPointer(node, &nodeWord) &&
      vesk::ToHostPointer(reinterpret_cast<uintptr_t>(description), &descriptionWord)) {
    *description = {Word(host + kHostStageResource), nodeWord, x, top, z, side, ground, count,
                    {descriptionWord, g_descClass}};
    accepted = HostAt<FieldSetupFn>(GameFieldSetup)(StateAddress(),
                                                    reinterpret_cast<uintptr_t>(description->pair)) != 0;
  }
  // fieldOwner is set even when setup was refused or skipped, so the geometry, diagnostic and sky
  // steps still run, and later calls return early.
  g_field.fieldOwner = host;
  ImposeGeometry(host);
  EsLogf("AZUCHI2 petal field: %s, %lu petales, centre %.2f/%.2f, depart %.2f, sol %.2f, cote %.1f%s.",
         accepted ? "actif" : "reglage refuse", static_cast<unsigned long>(count), x, z, top, ground, side, suffix);
  PetalFieldDiagnostic("creation");
  if (InstallSkyFogHook()) SetSkyFogActive(true);
  SetCourtyardSky(true);
}

void FreePetalField() {
  // Stop and release are called only for a valid state; the reset and the kNoField word follow in
  // every case.
  if (StateValid()) {
    HostAt<FieldFn>(GameFieldStop)(StateAddress());
    HostAt<FieldFn>(GameFieldRelease)(StateAddress());
  }
  HostAt<FieldThisFn>(GameFieldReset)(StateAddress());
  g_field.state[0] = kNoField;
  // Runs after the host release, so any entry still left pointing into the reserve is forced out.
  const uint32_t removed = RemoveStaleEntries();
  EsLogf("AZUCHI2 petal field: libere (reserve : %lu octets utilises, appels inattendus %lu, restes retires de force %u).",
         static_cast<unsigned long>(g_reserve.used), static_cast<unsigned long>(g_field.unexpected), removed);
  // Cleared after the log, so the log shows the final bump offset.
  g_reserve.used = 0;
}

// Logs the first list entry whose object lies in the reserve, then returns; if there is none, it
// logs one ABSENT line.
void PetalFieldDiagnostic(const char* label) {
  const uint32_t length = ListLength();
  const uintptr_t begin = ListBegin();
  for (uint32_t i = 0; i < length; ++i) {
    const uintptr_t entry = begin + uintptr_t{kFieldEntryBytes} * i;
    const uint32_t objectWord = Word(entry + kFieldEntryObject);
    if (!InReserve(objectWord)) continue;
    const uintptr_t object = vesk::HostPointer(objectWord);
    const auto* bytes = reinterpret_cast<const uint8_t*>(object);
    EsLogf("AZUCHI2 petal field diag (%s): liste %u, notre entree %d, proprio %08lX (filtre %08lX), etat %u/%u, "
           "param %08lX, tampon %08lX, objet %08lX, centre %.2f/%.2f.",
           label, length, static_cast<int>(i), static_cast<unsigned long>(Word(entry + kFieldEntryOwner)),
           static_cast<unsigned long>(Word(HostBase() + GameFieldFilter)), bytes[kDiagStateA], bytes[kDiagStateB],
           static_cast<unsigned long>(Word(object + kDiagParam)), static_cast<unsigned long>(Word(object + kDiagBuffer)),
           static_cast<unsigned long>(Word(object + kFieldGeometry)), EffectFloat(object + kFieldCentreX),
           EffectFloat(object + kFieldCentreZ));
    return;
  }
  EsLogf("AZUCHI2 petal field diag (%s): liste %u, notre champ ABSENT de la liste.", label, length);
}

void FollowCamera(uintptr_t host) {
  // Follows only for the host that created the field, and only while fieldObject still carries the
  // field class.
  if (host == 0 || g_field.fieldOwner != host || !HasFieldClass(g_field.fieldObject)) return;
  const uintptr_t camera = HostAt<CameraFn>(GameCameraQuery)(kCurrentCamera);
  if (camera == 0) return;
  const float x = EffectFloat(camera + kCameraX), z = EffectFloat(camera + kCameraZ);
  // Written as a negated test so that a NaN coordinate, which fails both comparisons, also leaves
  // the centre alone.
  if (!(std::fabs(x) < kCameraReach && std::fabs(z) < kCameraReach)) return;
  const float centreX = std::clamp(x, kCentreXMin, kCentreXMax), centreZ = std::clamp(z, kCentreZMin, kCentreZMax);
  PutEffectFloat(g_field.fieldObject + kFieldCentreX, centreX);
  PutEffectFloat(g_field.fieldObject + kFieldCentreZ, centreZ);
  if (g_field.follows++ % kFollowLogEvery == 0) {
    EsLogf("AZUCHI2 petal field: centre suit la camera -> %.2f/%.2f.", centreX, centreZ);
  }
}

// Stops enumeration at the first visible window of this process and sets the flag; returning TRUE
// moves on to the next window.
BOOL CALLBACK IsOwnVisibleWindow(HWND window, LPARAM flag) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<bool*>(flag) = true;
  return FALSE;
}

void TeardownPetalField(uintptr_t host) {
  if (host == 0 || (g_field.fieldOwner != host && g_field.reserveOwner != host)) return;
  // Owners are cleared before the check, so both paths below leave no owner behind.
  ForgetOwners();
  bool visible = false;
  EnumWindows(&IsOwnVisibleWindow, reinterpret_cast<LPARAM>(&visible));
  if (visible) {
    FreePetalField();
    return;
  }
  // The game is closing: its field system may be gone already, so none of it is called.
  g_field.state[0] = kNoField;
  EsLog("AZUCHI2 petal field: fermeture du jeu detectee, liberation ignoree.");
}

void PetalCleanupRelay() {
  // The sky effects go off on every call, whether or not a field exists.
  SetSkyFogActive(false);
  SetCourtyardSky(false);
  // The full release runs only when some host still owns the reserve or the field.
  if (g_field.reserveOwner != 0 || g_field.fieldOwner != 0) {
    EsLog("AZUCHI2 petal field: nettoyage general du jeu (0x7F3620), champ retire avant.");
    ForgetOwners();
    FreePetalField();
  }
  // Runs in every case, so entries pointing into the reserve are removed before the host's cleanup
  // walks the list.
  if (const uint32_t removed = RemoveStaleEntries(); removed != 0) {
    EsLogf("AZUCHI2 petal field: nettoyage general, %u reste(s) retire(s) de la liste avant destruction.", removed);
  }
}

PetalFieldOwners PetalFieldNow() {
  // A copy of the owners and state words, taken at the moment of the call.
  return {g_field.reserveOwner, g_field.fieldOwner, g_field.fieldObject,
          {g_field.state[0], g_field.state[1], g_field.state[2]}};
}
bool OwnsPetalField(uintptr_t host) {
  return host != 0 && (g_field.fieldOwner == host || g_field.reserveOwner == host);
}
// A refused setup still counts as existing, because fieldOwner is set either way.
bool PetalFieldExists() { return g_field.fieldOwner != 0; }

#ifdef VESK_TEST_SEAMS
void SetFieldDescClassForTest(uint32_t table) { g_descClass = table; }
void ResetPetalFieldForTest() {
  // Clears owners, state and counters. The reserve base stays, and only its bump offset is zeroed.
  g_field = {};
  g_reserve.used = 0;
}
#endif

}  // namespace TarnMaps::ExtraStages
