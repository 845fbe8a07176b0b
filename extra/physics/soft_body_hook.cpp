// The bounce hook's two halves around the host's actor update: contacts and the console
// swing records before it, the bone springs after it. Runs on the host's update thread
// without locks; every host byte is read only after its region was found readable.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "extra/physics/soft_body.h"

namespace vesk::extra::SoftBody {
namespace {

// Used in place of the host's elapsed time whenever TimeStep rejects it; the next two constants
// bound the accepted range, both ends excluded.
constexpr float kDefaultStep = 1.0f / 60.0f;
constexpr float kShortestElapsed = 0.0001f;
constexpr float kLongestElapsed = 0.2f;
// The new-model log line is cut to this many characters, whatever the number and length of the
// bone names.
constexpr size_t kModelLineChars = 255;

// Where one side's contact flag, target and speed sit inside the object, with the word printed for
// that side in the log.
struct ContactSide {
  uint32_t flagOffset;
  uint32_t targetOffset;
  uint32_t speedOffset;
  const char* name;
};

constexpr ContactSide kSides[] = {
    {kObjectLeftContact, kObjectLeftTarget, kObjectLeftSpeed, "gauche"},
    {kObjectRightContact, kObjectRightTarget, kObjectRightSpeed, "droite"},
};

// Per object, the last seen contact flag and the tick of the last contact for each entry of
// kSides, in the same order.
struct ContactSlot {
  uint32_t object = 0;
  uint8_t contact[2] = {};
  DWORD lastContact[2] = {};
};

// One object and model pair with a spring per configured bone; springs[i] belongs to
// gHook.bones[i].
struct SoftBodyModel {
  uint32_t object = 0;
  uint32_t model = 0;
  DWORD lastUse = 0;
  std::array<Spring, kMaxBones> springs{};
};

// Shared by every call on the host's update thread; nothing here locks, so calls must not overlap.
HookSettings gHook{};
std::array<ContactSlot, kContactSlots> gContacts{};
std::array<SoftBodyModel, kModelEntries> gModels{};

template <typename T>
T At(uint32_t address) {
  T value;
  // memcpy reads host bytes at any alignment without reading through a typed pointer; the caller
  // must have checked the region first.
  std::memcpy(&value, reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), sizeof value);
  return value;
}

ContactSlot& ContactSlotFor(uint32_t object) {
  for (ContactSlot& slot : gContacts) {
    if (slot.object == object) return slot;
  }
  for (ContactSlot& slot : gContacts) {
    if (slot.object == 0) {
      slot.object = object;
      return slot;
    }
  }
  // When every slot is taken, slot 0 is shared by all further objects, so their contact edges mix.
  return gContacts[0];
}

void NoteContacts(uint32_t object) {
  ContactSlot& slot = ContactSlotFor(object);
  const DWORD now = Now();
  for (size_t side = 0; side < std::size(kSides); ++side) {
    const ContactSide& s = kSides[side];
    // A clear flag only re-arms the side; the quiet time runs from the last tick it was set.
    if (At<uint8_t>(object + s.flagOffset) == 0) {
      slot.contact[side] = 0;
      continue;
    }
    // Logs only on a rising edge that comes at least kContactQuietMs after the previous contact.
    // The DWORD subtraction also holds across a tick wrap. A fresh slot has lastContact 0, so its
    // first contact logs once the tick count reaches kContactQuietMs.
    if (slot.contact[side] == 0 && now - slot.lastContact[side] >= kContactQuietMs) {
      Log("contact : poitrine %s, cible %.3f, vitesse %.3f (objet %p)", s.name, At<float>(object + s.targetOffset),
          At<float>(object + s.speedOffset), reinterpret_cast<void*>(static_cast<uintptr_t>(object)));
    }
    slot.contact[side] = 1;
    slot.lastContact[side] = now;
  }
}

// The model block through the object's actor and the actor's cell; 0 when unreadable.
uint32_t ModelOf(uint32_t object) {
  if (!IsRegionReadable(object + kObjectActor, sizeof(uint32_t))) return 0;
  const uint32_t actor = At<uint32_t>(object + kObjectActor);
  if (!IsRegionReadable(actor, kActorSpan)) return 0;
  const uint32_t cell = At<uint32_t>(actor + kActorModelCell);
  if (!IsRegionReadable(cell, sizeof(uint32_t))) return 0;
  return At<uint32_t>(cell);
}

SoftBodyModel& ModelEntryFor(uint32_t object, uint32_t model) {
  const DWORD now = Now();
  for (SoftBodyModel& entry : gModels) {
    if (entry.object == object && entry.model == model) {
      entry.lastUse = now;
      return entry;
    }
  }
  // Entries never used have lastUse 0, so they are taken before any live entry. Otherwise the
  // least recently used one is evicted and its springs start over.
  SoftBodyModel* oldest = &gModels[0];
  for (SoftBodyModel& entry : gModels) {
    if (entry.lastUse < oldest->lastUse) oldest = &entry;
  }
  *oldest = SoftBodyModel{object, model, now, {}};
  std::string line = "nouveau modele :";
  for (size_t i = 0; i < gHook.boneCount; ++i) {
    // Node indices are looked up once per entry. -1 leaves the bone untouched in
    // SoftBody_AfterUpdate.
    oldest->springs[i].node = FindNode(model, gHook.bones[i].name);
    char part[kBoneNameChars + 16];
    std::snprintf(part, sizeof part, " %s=%d", gHook.bones[i].name, static_cast<int>(oldest->springs[i].node));
    line += part;
  }
  line.resize(std::min(line.size(), kModelLineChars));
  Log("%s", line.c_str());
  return *oldest;
}

// The host text must hold the whole name plus a NUL right after it, so a longer host name with the
// same prefix does not match.
bool NameAt(uint32_t text, const char* name, size_t length) {
  return IsRegionReadable(text, length + 1) && std::memcmp(reinterpret_cast<const void*>(static_cast<uintptr_t>(text)),
                                                           name, length) == 0 &&
         At<char>(text + length) == '\0';
}

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

Vec3 Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Scale(const Vec3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

void RestAt(Spring& spring, const Vec3& anchor) {
  spring.point = anchor;
  spring.velocity = {};
  spring.lastAnchor = anchor;
  spring.active = 1;
}

void MoveBone(uint32_t matrix, Spring& spring, const SoftBone& bone, float elapsed, float dt, bool first) {
  Vec3 anchor = At<Vec3>(matrix + kMatrixPosition);
  // Only the first bone logs. Each logged update uses up one of debugFrames, so the log stops
  // after that many updates.
  if (first && gHook.debugFrames > 0) {
    Log("dt=%g os %s pos=(%.3f %.3f %.3f)", elapsed, bone.name, anchor.x, anchor.y, anchor.z);
    --gHook.debugFrames;
  }
  const std::optional<Vec3> position = StepSpring(spring, bone, anchor, dt);
  if (!position) return;
  // The position goes back into the host's bone matrix only when StepSpring produced a finite
  // value.
  std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(matrix + kMatrixPosition)), &*position, sizeof *position);
}

}  // namespace

void SetHookSettings(const HookSettings& settings) { gHook = settings; }

float TimeStep(float elapsed) {
  // Elapsed values outside the open range fall back to 1/60 s. For example, 0.5 s or 0 gives 1/60,
  // 0.016 stays 0.016, and NaN fails both comparisons and so gives 1/60 too.
  return elapsed > kShortestElapsed && elapsed < kLongestElapsed ? elapsed : kDefaultStep;
}

std::optional<Vec3> StepSpring(Spring& spring, const SoftBone& bone, const Vec3& anchor, float dt) {
  if (!Finite(anchor)) {
    spring.active = 0;
    return std::nullopt;
  }
  const Vec3 jump = Sub(anchor, spring.lastAnchor);
  // After a restart lastAnchor equals anchor, so u below is zero and the spring starts at rest on
  // the bone.
  if (spring.active == 0 || Dot(jump, jump) > kAnchorJumpSquared) RestAt(spring, anchor);
  const Vec3 u = Scale(Sub(anchor, spring.lastAnchor), 1.0f / dt);
  const float h = dt / kSubsteps;
  for (int k = 0; k < kSubsteps; ++k) {
    // Each substep sees the anchor moved linearly from lastAnchor toward anchor by k substeps of
    // its mean velocity u.
    const Vec3 a = Add(spring.lastAnchor, Scale(u, h * static_cast<float>(k)));
    // Damping acts on the velocity relative to the moving anchor, so steady motion of the bone is
    // not braked; only the lag swings.
    Vec3 acceleration = Sub(Scale(Sub(a, spring.point), bone.stiffness), Scale(Sub(spring.velocity, u), bone.damping));
    acceleration.y -= bone.gravity;
    spring.velocity = Add(spring.velocity, Scale(acceleration, h));
    spring.point = Add(spring.point, Scale(spring.velocity, h));
  }
  spring.lastAnchor = anchor;
  Vec3 offset = Sub(spring.point, anchor);
  const float length = std::sqrt(Dot(offset, offset));
  // When clamped, the stored point sits on the limit and takes the anchor's velocity, so the
  // spring does not keep pulling past it.
  if (length > bone.maxOffset) {
    offset = Scale(offset, bone.maxOffset / length);
    spring.point = Add(anchor, offset);
    spring.velocity = u;
  }
  // The gain scales only what the host is given. The spring keeps its unscaled offset for the next
  // update.
  const Vec3 position = Add(anchor, Scale(offset, bone.gain));
  if (Finite(position)) return position;
  // A value that overflowed: the host keeps its own position and the spring restarts.
  spring.active = 0;
  return std::nullopt;
}

int32_t FindNode(uint32_t model, const char* name) {
  if (!IsRegionReadable(model, kModelHead)) return -1;
  const uint32_t sections = At<uint32_t>(model + kModelSectionCount);
  // The section count must be between 1 and kMaxSections before either table of that many words is
  // read.
  if (sections < 1 || sections > kMaxSections) return -1;
  const uint32_t types = model + kModelSectionTypes;
  const uint32_t table = model + At<uint32_t>(model + kModelSectionTable);
  if (!IsRegionReadable(types, sections * 4) || !IsRegionReadable(table, sections * 4)) return -1;
  uint32_t section = 0;
  for (uint32_t i = 0; i < sections && section == 0; ++i) {
    // Only the first section of the node type is used.
    if (At<uint32_t>(types + 4 * i) == kNodeSectionType) section = model + At<uint32_t>(table + 4 * i);
  }
  if (section == 0 || !IsRegionReadable(section, kSectionHead)) return -1;
  const uint32_t nodes = At<uint32_t>(section + kSectionNodeCount);
  if (nodes < 1 || nodes > kMaxNodes) return -1;
  const uint32_t nodeTable = section + At<uint32_t>(section + kSectionNodeTable);
  if (!IsRegionReadable(nodeTable, nodes * 4)) return -1;
  // The compared length is capped at kBoneNameChars - 1, so a longer name matches on its prefix.
  const size_t length = strnlen(name, kBoneNameChars - 1);
  for (uint32_t k = 0; k < nodes; ++k) {
    const uint32_t offset = At<uint32_t>(nodeTable + 4 * k);
    // A zero offset marks an empty node slot. The index k is still counted, so later matches keep
    // their table position.
    if (offset == 0) continue;
    for (const uint32_t at : kNodeNames) {
      if (NameAt(section + offset + at, name, length)) return static_cast<int32_t>(k);
    }
  }
  return -1;
}

#ifdef VESK_TEST_SEAMS
void ResetHookForTests() {
  gContacts = {};
  gModels = {};
}
#endif

}  // namespace vesk::extra::SoftBody

using namespace vesk::extra::SoftBody;

extern "C" void SoftBody_BeforeUpdate(uint32_t object) {
  if (object == 0 || !IsRegionReadable(object, kObjectSpan)) return;
  if (gHook.logContact) NoteContacts(object);
  if (!gHook.ps4) return;
  // With the console option, a swing index below kConsoleSwingFirst is shifted up by
  // kConsoleSwingFirst. For example, 2 becomes kConsoleSwingFirst + 2. Indices already at or above
  // it are left as they are, so repeated calls do not shift twice.
  const uint32_t index = At<uint32_t>(object + kObjectSwingIndex);
  if (index < kConsoleSwingFirst) {
    const uint32_t switched = index + kConsoleSwingFirst;
    std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(object + kObjectSwingIndex)), &switched,
                sizeof switched);
  }
}

extern "C" void SoftBody_AfterUpdate(uint32_t object, float elapsed, uint32_t bones) {
  if (object == 0 || bones == 0 || gHook.boneCount == 0) return;
  const uint32_t model = ModelOf(object);
  if (model == 0) return;
  SoftBodyModel& entry = ModelEntryFor(object, model);
  // dt drives the springs; the raw elapsed value is passed on only for the debug log.
  const float dt = TimeStep(elapsed);
  for (size_t i = 0; i < gHook.boneCount; ++i) {
    Spring& spring = entry.springs[i];
    if (spring.node < 0) continue;
    // The bone matrices form a table of kMatrixBytes per node starting at bones, indexed by the
    // node found for the spring.
    const uint32_t matrix = bones + static_cast<uint32_t>(spring.node) * kMatrixBytes;
    if (!IsRegionReadable(matrix, kMatrixBytes)) continue;
    MoveBone(matrix, spring, gHook.bones[i], elapsed, dt, i == 0);
  }
}
