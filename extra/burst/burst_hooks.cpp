// The five hooks. Each calls the host function it stands for (the destroy hook: last)
// whatever it decides, so the host's own effect always plays; a burst is only added.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/memory/guarded.h"
#include "common/memory/memory_region.h"
#include "extra/burst/burst_patch.h"
#include "extra/burst/burst_texture.h"
#include "extra/burst/common_merge.h"
#include "extra/burst/open_burst.h"

namespace vesk::extra::OpenBurst {
namespace {

// 8 MiB: the span that PoolUsable requires to be writable, and the capacity the merge is given for
// each pool.
constexpr uint32_t kPoolBytes = 0x800000;
// A pool at or above this address would wrap 32-bit space: 0xFF800000 + 0x800000 = 2^32.
constexpr uintptr_t kPoolLimit = 0xFF800000;
constexpr size_t kLineCapacity = 1024;
constexpr uint32_t kQuadFlags = 0x10000;
constexpr uint32_t kQuadColour = 0x00FFFFFF;
constexpr uintptr_t kSubmitPasses = 2;
constexpr uint32_t kSubmitFlags = 0x80000000;
constexpr size_t kVectorBytes = 12;
constexpr size_t kSystemBytes = 0x6C;
// Readable covers the range from the object's start to 20 bytes past the member.
constexpr uint32_t kMemberBytes = 20;  // the object's member at +0x18 and what the check reads past it

using Loader = void(VESK_CDECL*)(uintptr_t pool, uintptr_t rawPool);
using EffectCreate = void(VESK_CDECL*)(uintptr_t descriptor, uintptr_t a, uintptr_t b, uintptr_t mode);
using StockDestroy = uint32_t(VESK_THISCALL*)(uintptr_t object, uintptr_t value);
using StockSlot = void(VESK_THISCALL*)(uintptr_t object, uintptr_t argument);
using TextureHandle = uint32_t(VESK_THISCALL*)(uintptr_t descriptor, uintptr_t relativeIndex);
using CameraVector = uintptr_t (*)();
using QuadPrepare = void(VESK_THISCALL*)(uintptr_t input, uintptr_t record, uintptr_t position, uintptr_t matrix,
                                         uintptr_t colour);
using DrawSubmit = void(VESK_CDECL*)(uintptr_t context, uintptr_t record, uintptr_t passes, uintptr_t zero,
                                     uintptr_t flags);

template <typename Fn>
Fn Host(uint32_t offset) {
  // Resolves the host's function against the current hostBase on every call.
  return HostFunction<Fn>(State().hostBase + offset);
}

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
  // vsnprintf truncates longer lines to 1023 characters plus the terminator.
  char line[kLineCapacity];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  OpenBurst_Journal(line);
}

// A range the hooks may read: not null, no wrap, every page readable.
bool Readable(uintptr_t address, size_t n) { return address != 0 && address + n > address && RangeReadable(address, n); }

bool PoolUsable(uintptr_t pool) {
  return pool != 0 && pool < kPoolLimit && RangeWritable(pool, kPoolBytes);
}

float F32At(const uint8_t* bytes, uint32_t offset) {
  float value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

uint32_t U32At(const uint8_t* bytes, uint32_t offset) {
  uint32_t value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

void EndBurst(BurstSlot& slot, const char* how) {
  // Counts every end but logs only the first kLoggedResults. Clearing the key frees the slot for
  // SlotForNewBurst.
  const uint32_t result = ++State().results;
  if (result <= kLoggedResults)
    Log("CB result: %s age=%.3f renders=%u quads=%u accepted=%u pool_skipped=%u", how,
        static_cast<double>(slot.burst.age), slot.renders, slot.quads, slot.accepted, slot.pool_skipped);
  slot.key = 0;
}

BurstSlot* SlotForNewBurst(uint32_t object) {
  // The same object's existing slot is reused, so a repeated creation restarts its burst. Returns
  // null when all slots are taken, and then no burst is added.
  if (BurstSlot* slot = FindBurstSlot(object)) return slot;
  for (BurstSlot& slot : Slots()) {
    if (slot.key == 0) return &slot;
  }
  return nullptr;
}

// The host's critical-burst object named by a descriptor that passed its first checks;
// 0 when the member pointer or the object does not hold up.
uint32_t BurstObject(const uint8_t* descriptor) {
  const uint32_t member = U32At(descriptor, kDescriptorMember);
  // The member check avoids an unsigned underflow when subtracting kMemberOffset.
  if (member < kMemberOffset || !Readable(member - kMemberOffset, kMemberOffset + kMemberBytes)) return 0;
  const uint32_t object = member - kMemberOffset;
  uint32_t classTable = 0;
  // The object's first word must be the host's burst class table, so any other object yields 0.
  if (!GuardedReadU32(object, &classTable) || classTable != State().hostBase + GameBurstEffectClass) return 0;
  return object;
}

bool DescriptorFloatsFinite(const uint8_t* descriptor) {
  for (uint32_t i = 0; i < 3; ++i) {
    if (!FiniteF32(F32At(descriptor, kDescriptorPosition + 4 * i))) return false;
  }
  for (uint32_t i = 0; i < 16; ++i) {
    if (!FiniteF32(F32At(descriptor, kDescriptorBasis + 4 * i))) return false;
  }
  return true;
}

bool ReadVector(uintptr_t address, float (&out)[3]) {
  return Readable(address, kVectorBytes) && GuardedRead(out, address, kVectorBytes);
}

// -1 when the system record cannot be read; the value is only logged.
float ContextAlpha(uint32_t system) {
  float alpha = -1.0f;
  if (Readable(system, kSystemBytes) && GuardedRead(&alpha, system + kSystemAlpha, sizeof alpha)) return alpha;
  return -1.0f;
}

struct QuadInput {
  uint32_t texture;
  uint32_t flags;
  uint32_t colour;
  float alpha;
};

struct DrawPass {
  BurstSlot* slot;
  uintptr_t context;
  float eye[3];
  float up[3];
};

void DrawParticle(void* context, const VisibleParticle& particle) {
  DrawPass& pass = *static_cast<DrawPass*>(context);
  BurstSlot& slot = *pass.slot;
  const uintptr_t base = State().hostBase;
  // The pool check comes before the kind check, so pool_skipped counts particles of every kind.
  if (!QuadPoolHasRoom(GuardedLoadU32(base + GameQuadPoolCursor), GuardedLoadU32(base + GameQuadPoolEnd))) {
    ++slot.pool_skipped;
    return;
  }
  // Only three textures exist, indexed by kind.
  if (particle.kind >= 3) return;
  float matrix[16];
  if (!Emitter().billboard(particle.centre, pass.eye, pass.up, particle.angles, particle.size, particle.size, matrix))
    return;
  QuadInput input{slot.texture[particle.kind], kQuadFlags, kQuadColour, particle.alpha};
  uint8_t record[kQuadRecordBytes] = {};
  const float position[4] = {particle.centre[0], particle.centre[1], particle.centre[2], 1.0f};
  // quads counts host prepare calls; accepted counts those the host marked in kQuadAccepted, and
  // only those are submitted.
  ++slot.quads;
  Host<QuadPrepare>(GameEffectCall3)(reinterpret_cast<uintptr_t>(&input), reinterpret_cast<uintptr_t>(record),
                                     reinterpret_cast<uintptr_t>(position), reinterpret_cast<uintptr_t>(matrix),
                                     reinterpret_cast<uintptr_t>(&input.colour));
  if (U32At(record, kQuadAccepted) == 0) return;
  ++slot.accepted;
  uint32_t flags = kSubmitFlags;
  Host<DrawSubmit>(GameDrawSubmit)(pass.context, reinterpret_cast<uintptr_t>(record), kSubmitPasses, 0,
                                   reinterpret_cast<uintptr_t>(&flags));
}

// The three textures, built anew for every load: the loader runs on one thread at a
// time, and the host thread's stack is spared their 48 KiB.
uint8_t gTextures[3][cb::kTextureBytes];

}  // namespace

void OpenBurst_CommonMergeHook(uintptr_t pool, uintptr_t rawPool) {
  ModuleState& state = State();
  state.ready = 0;
  // Every slot is cleared on each load, so no burst outlives the pools it drew from.
  for (BurstSlot& slot : Slots()) slot.key = 0;
  const Loader load = Host<Loader>(GameCommonLoader);
  // The host loader runs on every path: directly here, or after the append below.
  if (!PoolUsable(pool) || !PoolUsable(rawPool)) {
    load(pool, rawPool);
    Log("Common pools inaccessible; native effects retained");
    return;
  }
  // Pure and deterministic: built only for a load that can take them.
  ridod::Bytes textures[ridod::kAppendedTextures];
  for (int kind = 0; kind < ridod::kAppendedTextures; ++kind) {
    // Built into static storage because textures only refers to the bytes.
    cb::texture(gTextures[kind], kind);
    textures[kind] = {gTextures[kind], cb::kTextureBytes};
  }
  ridod::MergeResult result{};
  ridod::MergeDiagnostics diagnostics{};
  const char* error = nullptr;
  const bool merged = ridod::AppendImpactTextures(reinterpret_cast<uint8_t*>(pool), kPoolBytes,
                                                  reinterpret_cast<uint8_t*>(rawPool), kPoolBytes, textures, &result,
                                                  &error, 0, &diagnostics);
  if (diagnostics.filled)
    Log("COMMON raw: base=%u payload=%u total=%u header=%08x,%08x,%08x mirror=%08x,%08x,%08x", diagnostics.rawBase,
        diagnostics.payload, diagnostics.rawHeader[1], diagnostics.rawHeader[0], diagnostics.rawHeader[1],
        diagnostics.rawHeader[2], diagnostics.mirror[0], diagnostics.mirror[1], diagnostics.mirror[2]);
  load(pool, rawPool);
  if (!merged) {
    Log("%s", error != nullptr ? error : "Common merge refused; native effects retained");
    return;
  }
  // ready is set only after a successful merge; OpenBurst_CreatedHook adds nothing until then.
  for (int i = 0; i < ridod::kAppendedTextures; ++i) state.textureIndex[i] = result.textureIndex[i];
  state.ready = 1;
  Log("READY: three procedural textures; count=%u->%u; no external runtime", result.countBefore, result.countAfter);
}

void OpenBurst_CreatedHook(uintptr_t descriptor, uintptr_t a, uintptr_t b, uintptr_t mode) {
  Host<EffectCreate>(GameEffectCreate)(descriptor, a, b, mode);
  ModuleState& state = State();
  // Only mode 1 with b == 0 is considered, and only once the textures are in place.
  if (mode != 1 || b != 0 || state.ready != 1 || !Readable(descriptor, kDescriptorBytes)) return;
  uint8_t d[kDescriptorBytes];
  if (!GuardedRead(d, descriptor, sizeof d)) return;
  if (U32At(d, kDescriptorKind) != kBurstKind || U32At(d, kDescriptorFirstTexture) != kBurstFirstTexture) return;
  const uint32_t object = BurstObject(d);
  if (object == 0) return;
  BurstSlot* slot = SlotForNewBurst(object);
  if (slot == nullptr) return;
  uint32_t handles[3];
  for (int kind = 0; kind < 3; ++kind) {
    const uint32_t first = U32At(d, kDescriptorFirstTexture);
    // Skips the burst if the appended texture lies before the descriptor's first texture, which
    // would underflow the relative index.
    if (state.textureIndex[kind] < first) return;
    handles[kind] = Host<TextureHandle>(GameTextureHandle)(descriptor, state.textureIndex[kind] - first);
    if (handles[kind] < kMinTextureHandle) return;
  }
  if (!DescriptorFloatsFinite(d)) return;
  float position[3];
  std::memcpy(position, d + kDescriptorPosition, sizeof position);
  // The key is written only after every check passes; a failed check leaves the slot as it was.
  slot->key = object;
  slot->renders = slot->quads = slot->accepted = slot->pool_skipped = 0;
  std::memcpy(slot->basis, d + kDescriptorBasis, sizeof slot->basis);
  // The running creation count seeds each burst, so successive bursts differ.
  const uint32_t created = ++state.created;
  Emitter().start(slot->burst, position, created, slot->basis);
  std::memcpy(slot->texture, handles, sizeof handles);
  if (created <= kLoggedBursts)
    Log("CB created: pos=%.3f,%.3f,%.3f basis=%.3f,%.3f,%.3f / %.3f,%.3f,%.3f", static_cast<double>(position[0]),
        static_cast<double>(position[1]), static_cast<double>(position[2]), static_cast<double>(slot->basis[0]),
        static_cast<double>(slot->basis[1]), static_cast<double>(slot->basis[2]), static_cast<double>(slot->basis[4]),
        static_cast<double>(slot->basis[5]), static_cast<double>(slot->basis[6]));
}

uint32_t OpenBurst_DestroyHook(uintptr_t object, uintptr_t value) {
  // The burst ends before the host destroys the object.
  if (BurstSlot* slot = FindBurstSlot(static_cast<uint32_t>(object))) EndBurst(*slot, "actor destroyed");
  return Host<StockDestroy>(GameEffectSlot0)(object, value);
}

void OpenBurst_UpdateHook(uintptr_t object, uintptr_t step) {
  Host<StockSlot>(GameEffectSlot1)(object, step);
  BurstSlot* slot = FindBurstSlot(static_cast<uint32_t>(object));
  if (slot == nullptr) return;
  // The step record is the host's: its frame count is read only where all 12 bytes are.
  uint32_t frames = 0;
  // When the step record cannot be read, the age stays unchanged, but the keep-alive decision
  // below still runs.
  if (Readable(step, 12) && GuardedReadU32(step + kStepFrames, &frames)) AdvanceAge(slot->burst, frames);
  if (BurstGoesOn(slot->burst)) {
    // Writing 1 keeps the host object alive for as long as the burst goes on.
    GuardedStoreU32(object + kObjectKeepAlive, 1);
    return;
  }
  EndBurst(*slot, "completed");
}

void OpenBurst_RenderHook(uintptr_t object, uintptr_t context) {
  Host<StockSlot>(GameEffectSlot2)(object, context);
  BurstSlot* slot = FindBurstSlot(static_cast<uint32_t>(object));
  const uint32_t system = GuardedLoadU32(State().hostBase + GameEffectSystemPtr);
  if (slot == nullptr || system == 0) return;
  // renders counts from here, even when the camera read below fails.
  ++slot->renders;
  DrawPass pass{slot, context, {}, {}};
  if (!ReadVector(Host<CameraVector>(GameCameraPosition)(), pass.eye) ||
      !ReadVector(Host<CameraVector>(GameCameraUp)(), pass.up))
    return;
  if (slot->renders == 1 && State().created <= kLoggedBursts)
    Log("CB first render: age=%.3f context_alpha=%.3f", static_cast<double>(slot->burst.age),
        static_cast<double>(ContextAlpha(system)));
  // Evaluation needs a live burst with records; DrawParticle then receives pass for each particle.
  if (!BurstGoesOn(slot->burst) || slot->burst.recordCount == 0) return;
  Emitter().evaluate(slot->burst, DrawParticle, &pass);
}

}  // namespace vesk::extra::OpenBurst
