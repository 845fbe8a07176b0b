// SoftBody: tunes the host's breast physics once at start, then springs on chosen bones.
//
// At start the worker rescales the host's physics option table by eight factors, may
// write the console swing presets and option values (PS4Soft), turns the floor-squash
// jumps into no-operations and points the host's call of the actor update at
// BreastBounceHook. The hook logs contacts, moves objects to the console swing records,
// runs the host's update and then moves up to eight named bones on damped springs.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "extra/frame/frame.h"
#include "extra/kit/host_places.h"

VESK_EXTRA_EXPORT void SoftBody_Demarrer();

// The hook's two halves around the host's update (cdecl; the object and the bone
// matrices as the host's 32-bit words).
extern "C" void SoftBody_BeforeUpdate(uint32_t object);
extern "C" void SoftBody_AfterUpdate(uint32_t object, float elapsed, uint32_t bones);
// The host's GameActorUpdate, which the hook always calls (member call, two stack
// arguments, the callee removes them).
extern "C" uintptr_t SoftBodyActorUpdate;

#if defined(__i386__)
extern "C" {
// In place of GameActorUpdate at the host's call: member call (ECX the body object), two
// stack arguments (f32 elapsed, bone matrices), the callee removes them; no result.
void BreastBounceHook();
}
#endif

namespace vesk::extra::SoftBody {

// The option table at GameOptionTable, and the host swing records.
inline constexpr size_t kOptionValues = 32;  // t0..t31
inline constexpr size_t kOptionBytes = kOptionValues * sizeof(float);
inline constexpr size_t kKeptValues = 8;  // t0..t7
inline constexpr size_t kColumns = 8;
inline constexpr size_t kGroups = 3;  // t8..t15, t16..t23, t24..t31
inline constexpr uint32_t kConsoleSwingRecords = 0xCBD8F4;  // host swing records 5..9
inline constexpr size_t kSwingRecordCount = 5;
inline constexpr size_t kSwingRecordBytes = 68;
inline constexpr size_t kSwingDigestBytes = kSwingRecordCount * kSwingRecordBytes;  // 340
inline constexpr size_t kConsoleRecordBytes = 72;
inline constexpr uint32_t kOptVeloBytes = 48;
inline constexpr uint32_t kSwingPs4Bytes = 360;
inline constexpr char kSoftDataFile[] = "maps\\VeskStages\\SoftEngineVelo.kvsd";

inline constexpr uint32_t kActorUpdateCall = 0x58221B;
inline constexpr char kActorUpdateCallStock[] = "e8b042b4ff";  // call GameActorUpdate
inline constexpr size_t kCallBytes = 5;

// GameBodyObject, GameActor, GameModelBlock and the bone matrices.
inline constexpr uint32_t kObjectActor = 4;
inline constexpr uint32_t kObjectSwingIndex = 76;
inline constexpr uint32_t kObjectLeftContact = 740;
inline constexpr uint32_t kObjectLeftTarget = 748;
inline constexpr uint32_t kObjectLeftSpeed = 752;
inline constexpr uint32_t kObjectRightContact = 760;
inline constexpr uint32_t kObjectRightTarget = 768;
inline constexpr uint32_t kObjectRightSpeed = 772;
inline constexpr uint32_t kObjectSpan = 776;  // through the right speed
inline constexpr uint32_t kConsoleSwingFirst = 5;
inline constexpr uint32_t kActorSpan = 16;
inline constexpr uint32_t kActorModelCell = 8;
inline constexpr uint32_t kModelHead = 256;
inline constexpr uint32_t kModelSectionCount = 20;
inline constexpr uint32_t kModelSectionTable = 32;
inline constexpr uint32_t kModelSectionTypes = 240;
inline constexpr uint32_t kMaxSections = 64;
inline constexpr uint32_t kNodeSectionType = 0x80000030;
inline constexpr uint32_t kSectionHead = 36;
inline constexpr uint32_t kSectionNodeCount = 20;
inline constexpr uint32_t kSectionNodeTable = 32;
inline constexpr uint32_t kMaxNodes = 1024;
inline constexpr uint32_t kNodeNames[] = {64, 72, 80};
inline constexpr uint32_t kMatrixBytes = 64;
inline constexpr uint32_t kMatrixPosition = 48;  // x, y, z as f32

inline constexpr size_t kMaxBones = 8;
inline constexpr size_t kBoneNameChars = 40;  // the name and its NUL
inline constexpr size_t kContactSlots = 8;
inline constexpr size_t kModelEntries = 8;
inline constexpr DWORD kContactQuietMs = 501;
inline constexpr float kAnchorJumpSquared = 0.0625f;  // 0.25 m
inline constexpr int kSubsteps = 4;

// The eight column factors m from the settings.
using Factors = std::array<float, kColumns>;
using OptionTable = std::array<float, kOptionValues>;

// One module line (tag "SoftBody", hexadecimal tokens masked).
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The clock of the contact and model times (GetTickCount).
DWORD Now();

// Field0..Field7, Swing on column 0, Deform (read once per column) on columns 5 to 7.
Factors FormFactors(const std::array<float, kColumns>& fields, float swing, const std::array<float, 3>& deform);
// t0..t7 as they stand; column j of every group multiplied by m[j].
OptionTable ScaleOptionTable(const OptionTable& table, const Factors& m);
// Every group becomes the console option values (opt_velo's first 8 f32).
void TakeConsoleGroups(OptionTable& table, const float (&console)[kColumns]);

struct SoftBone {
  char name[kBoneNameChars] = {};
  float stiffness = 180.0f;
  float damping = 9.0f;
  float maxOffset = 0.03f;
  float gain = 1.0f;
  float gravity = 0.0f;
};

// A [Bone:] value as read: a non-finite value, or a negative largest offset, takes the
// default. True when the value read stands.
bool BoneValueStands(const char* key, float value);

// What the hook works with, set by the worker before the call is redirected.
struct HookSettings {
  std::array<SoftBone, kMaxBones> bones{};
  size_t boneCount = 0;
  bool ps4 = false;
  bool logContact = false;
  long debugFrames = 0;
};
void SetHookSettings(const HookSettings& settings);

// The time step of one update: elapsed when 0.0001 < elapsed < 0.2, else 1/60.
float TimeStep(float elapsed);

struct Vec3 {
  float x, y, z;
};

struct Spring {
  int32_t node = -1;
  uint32_t active = 0;
  Vec3 point{};
  Vec3 velocity{};
  Vec3 lastAnchor{};
};

// One update of a bone's spring for the anchor A; returns the bone's new position, or
// nothing (the spring back at rest) when that position would not be finite.
std::optional<Vec3> StepSpring(Spring& spring, const SoftBone& bone, const Vec3& anchor, float dt);

// The node whose name is `name` in the model's node section, or -1; every byte read is
// first checked readable.
int32_t FindNode(uint32_t model, const char* name);

// True when the VirtualQuery region of address is committed, neither guard nor
// no-access, and holds the whole range.
bool IsRegionReadable(uintptr_t address, size_t length);

// Makes the range writable, copies, restores the protection and flushes the
// instruction cache; false, with nothing written, when the protection cannot change.
bool WriteHostBytes(uintptr_t address, const void* bytes, size_t length);

// The floor jump at siteAddress becomes the 6-byte no-operation when it holds
// expectedHex; a jump that already holds the no-operation counts as unexpected bytes.
void ApplyNamedPatch(uintptr_t siteAddress, const char* expectedHex, const char* label);

// Points the call at site to BreastBounceHook; false when nothing was written.
bool RedirectActorUpdateCall(uintptr_t site);
// Where the redirected call goes.
uintptr_t BounceEntry();

// The expected FNV-1a-64 digests of the option table and of the swing records 5..9:
// data of the supported game build, not known here, so that they never match.
struct HostDigests {
  std::optional<uint64_t> optionTable;
  std::optional<uint64_t> swingRecords;
};

#ifdef VESK_TEST_SEAMS
void SetDigestsForTests(const HostDigests& digests);
void SetClockForTests(DWORD (*clock)());
void CaptureLogForTests(void (*capture)(const char* line));
// The protection change WriteHostBytes makes (null: VirtualProtect).
void SetProtectForTests(BOOL(WINAPI* protect)(LPVOID, SIZE_T, DWORD, PDWORD));
// The worker's steps after the start pause, on a settings file and game folder of the
// test's own (the folder ends with a backslash).
void RunForTests(const char* ini, const char* gameFolder);
// The contact slots and model entries back to empty.
void ResetHookForTests();
#endif

}  // namespace vesk::extra::SoftBody
