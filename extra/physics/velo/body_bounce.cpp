// The body bounce, the engine's measurements and the readability statistics.
#include "extra/physics/velo/body_bounce.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/host/host_address.h"
#include "extra/physics/velo/bone_search.h"
#include "extra/physics/velo/velo_engine.h"
#include "extra/physics/velo/velo_install.h"

namespace vesk::extra {
namespace {

// Springs: hips left, right, then upper legs left, right.
constexpr const char* kBoneNames[kBounceSprings] = {"OPT_AS_L_Hip", "OPT_AS_R_Hip", "OPT_AS_L_UpLeg_B",
                                                    "OPT_AS_R_UpLeg_B"};
// Springs 0 and 1 use the hip constants, 2 and 3 the thigh constants. For example, PairOf(3) is
// kThighPair, which gives stiffness 220 and damping 10.
constexpr int kHipPair = 0;
constexpr int kThighPair = 1;
struct PairConstants {
  float stiffness;
  float damping;
};
constexpr PairConstants kPairs[2] = {{150.0f, 6.0f}, {220.0f, 10.0f}};
int PairOf(int spring) { return spring < 2 ? kHipPair : kThighPair; }

constexpr float kFramesPerSecond = 60.0f;
// Substeps of 1/240 s: T / (1/240) is frames * 4, exact in binary, so the count is the
// same in every build whatever precision the division would have been carried in.
constexpr float kSubstepsPerFrame = 4.0f;
// An update longer than six frames (0.1 s) restarts the springs instead of stepping them.
constexpr float kMaxFrames = 6.0f;
constexpr float kAnchorJumpSquared = 0.0625f;  // 0.25 m

// Bytes that must be readable at the object and the actor before their words are read.
constexpr uint32_t kObjectHead = 8;
constexpr uint32_t kActorHead = 44;
constexpr uint32_t kActorWord = 4;
// The model block must have kBlockHead readable bytes starting with kModelMagic. Its size word at
// +16 must lie within kMinBlockSize..kMaxBlockSize, and its 16 identity bytes at +80 tell one
// loaded block from another.
constexpr uint32_t kBlockHead = 96;
constexpr uint32_t kBlockSize = 16;
constexpr uint32_t kBlockIdentity = 80;
constexpr uint32_t kMinBlockSize = 256;
constexpr uint32_t kMaxBlockSize = 0x20000000;
constexpr uint32_t kMaxBoneMatrices = 4096;
constexpr uint32_t kMatrixBytes = 64;
constexpr uint32_t kMatrixPosition = 48;
// An entry left unused for this many milliseconds or more has its springs restarted.
constexpr uint64_t kSpringRestMs = 251;
constexpr uint32_t kBounceReport = 600;

// Offsets in the object of the two runs of kMetricsValues floats whose largest magnitudes are
// reported every kMetricsReport updates.
constexpr uint32_t kMetricsSide0 = 140;
constexpr uint32_t kMetricsSide1 = 468;
constexpr uint32_t kMetricsReport = 300;
constexpr size_t kMetricsText = 1024;
// Values stop being appended once the text reaches this length, leaving the rest of the buffer for
// the last value.
constexpr size_t kMetricsValuesUntil = 1008;
// Printed for both character and costume when the actor is not readable.
constexpr uint32_t kUnknownActor = 255;

constexpr uint32_t kStatisticsReport = 600;
// At most this many statistics lines are logged in the whole process, whatever the number of
// threads.
constexpr uint32_t kStatisticsLines = 3;

struct Statistics {
  uint32_t updates;
  uint32_t reused;
  uint32_t system;
};

// Each thread keeps its own bounce entries and counters, so a spring's state is never shared
// between threads.
thread_local BodyBounceModel t_models[kBounceModels];
thread_local Statistics t_statistics;
MetricsSlot g_metrics[kMetricsSlots];
// Counts every slot handed out; modulo kMetricsSlots it picks the next slot to reuse.
uint32_t g_metricsCounter = 0;
std::atomic<uint32_t> g_statisticsLines{0};

#ifdef VESK_TEST_SEAMS
uint64_t (*g_clock)() = nullptr;
#endif

uint64_t Now() {
#ifdef VESK_TEST_SEAMS
  // A clock set for tests replaces GetTickCount64.
  if (g_clock != nullptr) return g_clock();
#endif
  return GetTickCount64();
}

uint32_t U32At(uint32_t address) { return LoadHostU32(HostPointer(address)); }
float F32At(uint32_t address) {
  float value;
  std::memcpy(&value, reinterpret_cast<const void*>(HostPointer(address)), sizeof value);
  return value;
}
void* At(uint32_t address) { return reinterpret_cast<void*>(HostPointer(address)); }

void ResetSpring(BodySpring& spring, const float anchor[3]) {
  for (int i = 0; i < 3; ++i) {
    spring.lastAnchor[i] = anchor[i];
    spring.point[i] = anchor[i];
    spring.velocity[i] = 0.0f;
  }
  spring.active = 1;
}

// ---- the body bounce ----

BodyBounceModel& ModelFor(uint32_t object, uint32_t actor, uint32_t block, uint32_t actorWord, uint32_t size,
                          const uint8_t* identity) {
  // An entry matches only when all six keys agree, including the 16 identity bytes. A reloaded
  // block at the same address therefore gets a fresh entry and a fresh bone search. The oldest
  // entry is tracked in the same pass. A new entry keeps lastUse 0 until BounceBody sets it.
  BodyBounceModel* oldest = &t_models[0];
  for (BodyBounceModel& entry : t_models) {
    if (entry.lastUse != 0 && entry.object == object && entry.actor == actor && entry.block == block &&
        entry.actorWord == actorWord && entry.blockSize == size &&
        std::memcmp(entry.identity, identity, sizeof entry.identity) == 0) {
      return entry;
    }
    if (entry.lastUse < oldest->lastUse) oldest = &entry;
  }
  BodyBounceModel& entry = *oldest;
  entry = BodyBounceModel{};
  entry.object = object;
  entry.actor = actor;
  entry.block = block;
  entry.actorWord = actorWord;
  entry.blockSize = size;
  std::memcpy(entry.identity, identity, sizeof entry.identity);
  for (int i = 0; i < kBounceSprings; ++i) entry.springs[i].bone = FindBoneByName(block, size, kBoneNames[i]);
  VeloLog("Body bounce model: actor=%p character=%lu hips=%d,%d thighs=%d,%d", At(actor),
          static_cast<unsigned long>(U32At(actor + kActorCharacter)), static_cast<int>(entry.springs[0].bone),
          static_cast<int>(entry.springs[1].bone), static_cast<int>(entry.springs[2].bone),
          static_cast<int>(entry.springs[3].bone));
  return entry;
}

// Step 1's checks: the model block of a readable object and actor, or 0.
uint32_t BounceBlock(uint32_t object, uint32_t* actor) {
  // The object's first word must be non-zero before its actor is followed.
  if (!IsReadableCached(object, kObjectHead) || U32At(object) == 0) return 0;
  *actor = U32At(object + kBodyActor);
  if (*actor == 0 || !IsReadableCached(*actor, kActorHead)) return 0;
  const uint32_t cell = U32At(*actor + kActorModelCell);
  if (!IsReadableCached(cell, sizeof(uint32_t))) return 0;
  const uint32_t block = U32At(cell);
  if (!IsReadableCached(block, kBlockHead) || std::memcmp(At(block), kModelMagic, sizeof kModelMagic) != 0) return 0;
  const uint32_t size = U32At(block + kBlockSize);
  return size >= kMinBlockSize && size <= kMaxBlockSize ? block : 0;
}

// False when the actor's node block gives no bone count: the update is then not counted.
bool MoveBones(BodyBounceModel& entry, uint32_t actor, float frames, uint32_t bones) {
  const uint32_t start = U32At(actor + kActorNodeStart);
  const uint32_t end = U32At(actor + kActorNodeEnd);
  // The node count is end - start and must not exceed kMaxBoneMatrices. For example, start 100 and
  // end 180 give 80 nodes, and a bone index of 85 is then skipped.
  if (start == 0 || end < start || end - start > kMaxBoneMatrices) return false;
  const uint32_t nodes = end - start;
  const BodyBounceSettings& settings = VeloBodyBounce();
  const float maxOffsets[2] = {settings.hipMaxOffset, settings.thighMaxOffset};
  for (int i = 0; i < kBounceSprings; ++i) {
    BodySpring& spring = entry.springs[i];
    // Bones not found (-1) or beyond this actor's node count are left alone.
    if (spring.bone < 0 || static_cast<uint32_t>(spring.bone) >= nodes) continue;
    const uint32_t matrix = bones + static_cast<uint32_t>(spring.bone) * kMatrixBytes;
    // A table at the top of the address space must not wrap round to low memory.
    if (matrix < bones || !IsReadableCached(matrix, kMatrixBytes)) continue;
    float position[3];
    std::memcpy(position, At(matrix + kMatrixPosition), sizeof position);
    const int pair = PairOf(i);
    float offset[3];
    const float length = BodySpringStep(spring, position, frames, kPairs[pair].stiffness, kPairs[pair].damping,
                                        maxOffsets[pair], settings.gain, offset);
    for (int c = 0; c < 3; ++c) position[c] += offset[c];
    std::memcpy(At(matrix + kMatrixPosition), position, sizeof position);
    // Peaks keep the longest offset per pair since the last report in BounceBody.
    float& peak = pair == kHipPair ? entry.hipPeak : entry.thighPeak;
    if (length > peak) peak = length;
  }
  return true;
}

// ---- the measurements ----

MetricsSlot& MetricsSlotFor(uint32_t object) {
  // A new object takes slots in turn rather than the least used one. The seventeenth new object
  // overwrites slot 0, since the counter is 16 and 16 % 16 is 0.
  for (MetricsSlot& slot : g_metrics) {
    if (slot.object == object) return slot;
  }
  MetricsSlot& slot = g_metrics[g_metricsCounter % kMetricsSlots];
  ++g_metricsCounter;
  slot = MetricsSlot{};
  slot.object = object;
  return slot;
}

void KeepLargest(float* maxima, uint32_t values) {
  for (int i = 0; i < kMetricsValues; ++i) {
    // Magnitudes are kept, so -0.3 counts as 0.3. NaN is skipped, and the maxima start at zero
    // after each report.
    const float magnitude = std::fabs(F32At(values + 4 * static_cast<uint32_t>(i)));
    if (!std::isnan(magnitude) && magnitude > maxima[i]) maxima[i] = magnitude;
  }
}

// Appends to text as far as it holds; used stays within the buffer.
void Append(char* text, size_t* used, const char* format, double value) {
  // snprintf returns the length it wanted to write, so used is clamped to the last byte. For
  // example, used 1000 and written 12 give 1012, while a cut-off write leaves used at 1023, which
  // stops every later append.
  if (*used >= kMetricsText - 1) return;
  const int written = std::snprintf(text + *used, kMetricsText - *used, format, value);
  if (written > 0) *used = std::min(kMetricsText - 1, *used + static_cast<size_t>(written));
}

void AppendSide(char* text, size_t* used, int side, const float* maxima) {
  if (*used < kMetricsText - 1) {
    const int written = std::snprintf(text + *used, kMetricsText - *used, " | cote%d", side);
    if (written > 0) *used = std::min(kMetricsText - 1, *used + static_cast<size_t>(written));
  }
  // Stopping at kMetricsValuesUntil keeps the last value from being cut in half by the buffer's
  // end.
  for (int i = 0; i < kMetricsValues && *used < kMetricsValuesUntil; ++i) {
    Append(text, used, " %.4f", static_cast<double>(maxima[i]));
  }
}

void ReportMetrics(const MetricsSlot& slot) {
  // The actor is read again at report time; an unreadable actor is printed as kUnknownActor.
  const uint32_t actor = U32At(slot.object + kBodyActor);
  const bool known = IsReadableCached(actor, kActorReadable);
  const unsigned long character = known ? U32At(actor + kActorCharacter) : kUnknownActor;
  const unsigned costume = known ? static_cast<const uint8_t*>(At(actor))[kActorCostume] : kUnknownActor;
  char text[kMetricsText];
  const int head = std::snprintf(text, sizeof text, "Velo mesure moteur=%s obj=%p personnage=%lu costume=%u", "maison",
                                 At(slot.object), character, costume);
  size_t used = head > 0 ? std::min(kMetricsText - 1, static_cast<size_t>(head)) : 0;
  AppendSide(text, &used, 0, slot.side0);
  AppendSide(text, &used, 1, slot.side1);
  VeloLog("%s", text);
}

}  // namespace

int32_t FindBoneByName(uint32_t model, uint32_t size, const char* name) {
  // All size bytes must be readable, because FindBoneInBlock relies on size alone to bound its
  // reads.
  if (!IsReadableCached(model, size)) return -1;
  return FindBoneInBlock(static_cast<const uint8_t*>(At(model)), size, name);
}

float BodySpringStep(BodySpring& spring, const float anchor[3], float frames, float stiffness, float damping,
                     float maxOffset, float gain, float out[3]) {
  out[0] = out[1] = out[2] = 0.0f;
  // isnormal rejects 0, subnormal values, infinity and NaN, so every one of them leaves a zero
  // offset and the spring's state unchanged.
  if (!std::isnormal(frames) || frames <= 0.0f) return 0.0f;
  if (!std::isfinite(anchor[0]) || !std::isfinite(anchor[1]) || !std::isfinite(anchor[2])) {
    spring.active = 0;
    return 0.0f;
  }
  // A restart leaves the spring on the bone at rest, and this update shows no offset.
  if (frames > kMaxFrames || spring.active == 0) {
    ResetSpring(spring, anchor);
    return 0.0f;
  }
  float d[3];
  for (int c = 0; c < 3; ++c) d[c] = anchor[c] - spring.lastAnchor[c];
  // The anchor moved more than 0.25 m since the last update, as after a teleport, so the spring
  // restarts instead of swinging across the gap.
  if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > kAnchorJumpSquared) {
    ResetSpring(spring, anchor);
    return 0.0f;
  }
  const float seconds = frames / kFramesPerSecond;
  float u[3];
  for (int c = 0; c < 3; ++c) u[c] = d[c] / seconds;
  // There are frames × 4 substeps, rounded up. For 1 frame that is 4 substeps of 1/240 s. For 1.3
  // frames it is ceil(5.2) = 6 substeps, each (1.3/60)/6 s long.
  const int substeps = std::max(1, static_cast<int>(std::ceil(frames * kSubstepsPerFrame)));
  const float h = seconds / static_cast<float>(substeps);
  for (int k = 0; k < substeps; ++k) {
    for (int c = 0; c < 3; ++c) {
      const float a = spring.lastAnchor[c] + u[c] * h * static_cast<float>(k);
      // The velocity is updated before the point, and the point then moves with the new velocity.
      spring.velocity[c] += h * (stiffness * (a - spring.point[c]) - damping * (spring.velocity[c] - u[c]));
      spring.point[c] += h * spring.velocity[c];
    }
  }
  for (int c = 0; c < 3; ++c) {
    spring.lastAnchor[c] = anchor[c];
    // out holds the gain-scaled lag; the spring's point stays unscaled.
    out[c] = gain * (spring.point[c] - anchor[c]);
  }
  const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
  // An overflow anywhere in the step shows up as a non-finite length: the bone gets no offset and
  // the spring restarts.
  if (!std::isfinite(length)) {
    out[0] = out[1] = out[2] = 0.0f;
    ResetSpring(spring, anchor);
    return 0.0f;
  }
  // The clamp applies to the scaled offset. For example, maxOffset 0.05 and length 0.1 give a
  // scale of 0.5. The point is then put back at anchor + out / gain so the stored lag matches what
  // was shown, or on the anchor when the gain is zero or negative.
  if (length > maxOffset && length > 0.0f) {
    const float scale = maxOffset / length;
    for (int c = 0; c < 3; ++c) {
      out[c] *= scale;
      spring.point[c] = gain > 0.0f ? anchor[c] + out[c] / gain : anchor[c];
      spring.velocity[c] = u[c];
    }
    return maxOffset;
  }
  return length;
}

void MeasureVeloObject(uint32_t object) {
  if (!IsReadableCached(object, kBodyObjectReadable) || U32At(object) == 0) return;
  MetricsSlot& slot = MetricsSlotFor(object);
  KeepLargest(slot.side0, object + kMetricsSide0);
  KeepLargest(slot.side1, object + kMetricsSide1);
  // Maxima build up over kMetricsReport updates of the same object, then are logged and cleared
  // together.
  if (++slot.updates < kMetricsReport) return;
  ReportMetrics(slot);
  std::memset(slot.side0, 0, sizeof slot.side0);
  std::memset(slot.side1, 0, sizeof slot.side1);
  slot.updates = 0;
}

void BounceBody(uint32_t object, float frames, uint32_t bones) {
  // The bounce runs when it is set for all modes or when VeloFlag is set.
  if (VeloBodyBounce().allModes == 0 && VeloFlag == 0) return;
  // Written as a negation so a NaN frame count is rejected too.
  if (!(frames > 0.0f) || bones == 0) return;
  uint32_t actor = 0;
  const uint32_t block = BounceBlock(object, &actor);
  if (block == 0) return;
  BodyBounceModel& entry = ModelFor(object, actor, block, U32At(actor + kActorWord), U32At(block + kBlockSize),
                                    static_cast<const uint8_t*>(At(block + kBlockIdentity)));
  const uint64_t now = Now();
  // After a pause of kSpringRestMs or more, the springs restart at the next step rather than
  // jumping to where the bones are now.
  if (entry.lastUse != 0 && now - entry.lastUse >= kSpringRestMs) {
    for (BodySpring& spring : entry.springs) spring.active = 0;
  }
  entry.lastUse = now;
  // Updates are counted, and peaks reported every kBounceReport, only when MoveBones found a node
  // count.
  if (!MoveBones(entry, actor, frames, bones)) return;
  if (++entry.updates < kBounceReport) return;
  VeloLog("Body bounce applied: actor=%p Velo=%u hipPeak=%.4fm thighPeak=%.4fm", At(actor),
          static_cast<unsigned>(VeloFlag), static_cast<double>(entry.hipPeak), static_cast<double>(entry.thighPeak));
  entry.updates = 0;
  entry.hipPeak = 0.0f;
  entry.thighPeak = 0.0f;
}

void CountMemoryChecks(const ReadableCache& cache) {
  Statistics& s = t_statistics;
  s.reused += cache.hits;
  s.system += cache.misses;
  if (++s.updates < kStatisticsReport) return;
  // The compare-exchange loop claims one of kStatisticsLines line numbers. A failed exchange
  // reloads written. Once three lines are claimed, the loop ends without logging, and the counters
  // still reset below.
  uint32_t written = g_statisticsLines.load();
  while (written < kStatisticsLines && !g_statisticsLines.compare_exchange_weak(written, written + 1)) {
  }
  if (written < kStatisticsLines) {
    VeloLog("Velo memory checks over 600 actor updates: reused=%u system=%u", s.reused, s.system);
  }
  s = Statistics{};
}

void AfterVeloActorUpdate(uint32_t object, float frames, uint32_t bones, const ReadableCache& cache) {
  // Measurements come first, then the bounce, then the statistics of the same call's cache, as the
  // header orders them.
  if (CurrentEngineSwitches().metrics != 0 && VeloFlag != 0) MeasureVeloObject(object);
  if (VeloBodyBounce().enabled != 0) BounceBody(object, frames, bones);
  CountMemoryChecks(cache);
}

#ifdef VESK_TEST_SEAMS
void ResetBodyBounceForTests() {
  for (BodyBounceModel& entry : t_models) entry = BodyBounceModel{};
  t_statistics = Statistics{};
  for (MetricsSlot& slot : g_metrics) slot = MetricsSlot{};
  g_metricsCounter = 0;
  // Clears the process-wide line count too, so a later test can log again.
  g_statisticsLines = 0;
}

void SetBounceClockForTests(uint64_t (*now)()) { g_clock = now; }
#endif

}  // namespace vesk::extra
