// What brings a console stage's nodes into their start state once its host object is
// built: the init-op interpreter, the TITAN and FIREWORKS body lists with the table of
// host rows, and the redirection of the host stage's native binding records to the
// console stage's own. Game thread only, inside stage initialisation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "maps/extra_stages/host/host_kinds.h"

namespace TarnMaps::ExtraStages {

// ---- host functions (host offsets)

inline constexpr uint32_t GameNodeShow = 0x6395C0;        // cdecl (render object, u8 visible, display)
inline constexpr uint32_t GameNodeCollision = 0x63E280;   // cdecl (solid list, node, u8 on)
inline constexpr uint32_t GameNodeSleep = 0x59B450;       // this-call (node)
inline constexpr uint32_t GameNodeWake = 0x59B820;        // this-call (node)
inline constexpr uint32_t GameNodeFlagsSet = 0x63E1A0;    // cdecl (solid list, node, mask A, mask B)
inline constexpr uint32_t GameNodeFlagsClear = 0x63E200;  // cdecl (solid list, node, mask A, mask B)
inline constexpr uint32_t GameNodeEnable = 0x59B410;      // this-call (node; u8)
inline constexpr uint32_t GameNodeAnimPlay = 0x580030;    // this-call (animation; u8, u8, u32, f32)
inline constexpr uint32_t GameNodeMotion = 0x639470;      // cdecl (node, u32, u32, u32, f32 time)
inline constexpr uint32_t GameNodeSetPosition = 0x59B260;  // this-call (node; pointer to x, y, z, w)
inline constexpr uint32_t GameNodeSetLocal = 0x59B310;    // this-call (node; pointer to a 4x4 f32 matrix)
inline constexpr uint32_t GameNodeBoundSound = 0x63C900;  // cdecl (node, 0, 1): the node's own sound
inline constexpr uint32_t GameBodyInit = 0x63B690;        // cdecl (body, node)
inline constexpr uint32_t GameBodyAttach = 0x639CA0;      // cdecl (body, node, node, u32 flag)
inline constexpr uint32_t GameFightObject = 0xE4300;      // cdecl () -> object; its +0x78 gates TITAN body 0
inline constexpr uint32_t GameBodyFinish = 0x63BEA0;     // cdecl (body list, solid list, address of the body word)
// cdecl (body, render object, display): where the host keeps it is not known, so 0,
// and while it is 0 no body list is built.
inline constexpr uint32_t GameBodyInitShape = 0;
// this-call (module; 3-word record): moves one module of kAttachedModuleClass with
// its group's frame.
inline constexpr uint32_t GameModuleStep = 0x19C4C0;
inline constexpr uint32_t kAttachedModuleClass = 0x995AF4;

// ---- node layout

inline constexpr uint32_t kNodeRenderObject = 0x1C;
inline constexpr uint32_t kNodeAnimation = 0x20;
inline constexpr uint32_t kAnimationFlags = 0x118;
inline constexpr uint32_t kAnimationHasLoop = 1u << 1;
inline constexpr uint32_t kAnimationLooping = 1u << 2;
inline constexpr uint32_t kHostDisplay = 0x1C;
inline constexpr uint32_t kHostSolidList = 0x130;

// An animation that has a loop is set looping before it starts; true when it has one.
bool MarkAnimationLooping(uintptr_t animation);

// ---- init ops

enum class InitOpKind : uint8_t { Show = 1, Collision, Sleep, Wake, FlagsSet, FlagsClear, Enable, Anim };
inline constexpr uint32_t kInitOpKinds = 9;  // counters are indexed by kind, 0 unused

struct InitOp {
  uint8_t kind;
  uint8_t node;
  uint8_t a;
  uint8_t b;
  uint32_t c;
  uint32_t d;
  float e;
};
static_assert(sizeof(InitOp) == 16);

// Applies the row's ops in order to the host (a host address); every applied op adds 1
// to counters[kind]. Ops on a missing node or of an unknown kind are skipped.
void RunInitOps(uintptr_t host, const Ps4HostSpec& hostKind, uint32_t (&counters)[kInitOpKinds]);

// ---- bodies and host rows

inline constexpr uint32_t kBodyBytes = 24;
inline constexpr uint32_t kBodyEnabled = 0x0C;
inline constexpr uint32_t kBodyClearedWords = 3;
inline constexpr uint32_t kVariantTitan = 0;
inline constexpr uint32_t kVariantFireworks = 2;
inline constexpr uint32_t kTitanBodies = 9;
inline constexpr uint32_t kFireworksBodies = 8;
inline constexpr uint32_t kFightObjectBodyGate = 0x78;

// The FIREWORKS ball's state, kept with the host's row.
struct BallState {
  uint8_t trigger;
  uint8_t launched;
  uint8_t launchPending;
  uint8_t armed;
  uint32_t aux;
  int32_t launchDelay;
  int32_t contactHold;
};
inline constexpr BallState kBallStart = {0, 0, 0, 0, 0, -1, 0};

struct HostRow {
  uint32_t host;
  uint32_t block;  // process heap, zero-filled, kBodyBytes per body
  uint32_t bodyCount;
  uint32_t variant;
  BallState ball;
};
static_assert(sizeof(HostRow) == 32 && offsetof(HostRow, ball) == 16);

// One row per host that received a body block; teardown removes a host's row.
std::vector<HostRow>& HostRows();
HostRow* FindHostRow(uintptr_t host);

// A zero-filled block of count bodies from the process heap (host address), or 0.
uint32_t AllocateBodies(uint32_t count);
// The host's body list spans count bodies of block (no owner); the body word = count.
void SetBodyList(uintptr_t host, uint32_t block, uint32_t count);

// Builds (or, for a host that has its row, resets) the host's body list; variant
// kVariantTitan or kVariantFireworks. Nothing for a host without its tag, another
// variant's row, a missing node or a failed allocation.
void BindHostBodies(uintptr_t host, uint32_t variant);

// The test build gives the body shape function a place in the fake host.
void SetBodyInitShapeForTest(uint32_t offset);
// Where the body shape function is: 0 while its place is not known.
uint32_t BodyInitShapeOffset();

// ---- console binding records

inline constexpr uint32_t kConsoleBindingKinds = 4;  // TITAN, AZUCHI1, FIREWORKS, AZUCHI2
inline constexpr uint32_t kBindingEntryBytes = 24;
inline constexpr uint32_t kBindingEntryRecord = 0x0C;
inline constexpr uint32_t kBindingListLimit = 6168;  // the list must be shorter
inline constexpr uint32_t kBindingRecordBytes = 20;
inline constexpr uint32_t kBindingNameLimit = 64;  // name and its zero

struct BindingPatternSet {
  uint32_t stageId;     // the host stage's native resource stage id
  uint32_t count;
  StageTable patterns;  // {name, w0, w2, w3, w4}
  StageTable records;   // {w0, name, w2, w3, w4}
};
const BindingPatternSet& BindingPatternSetOf(uint32_t kind);

// Points each native binding entry of the host whose record matches a pattern of the
// kind at the kind's replacement record of the same index.
void BindConsoleRecords(uintptr_t host, uint32_t kind);

// The pieces the binding redirections share.
struct NativeBindingRecord {
  uint32_t w0;
  uint32_t name;  // the host's string
  uint32_t w2, w3, w4;
};
static_assert(sizeof(NativeBindingRecord) == kBindingRecordBytes);
struct NativeBindingList {
  uint32_t begin = 0;
  uint32_t end = 0;  // begin when there is nothing to walk
};
// The host's native binding entries when its binder stage byte is stageId and the list
// is whole entries, not empty and below the limit; else an empty list.
NativeBindingList NativeBindingsOf(uintptr_t host, uint32_t stageId);
// The record the entry points at, read guardedly; false for a null, unreadable or
// short record.
bool ReadNativeBinding(uintptr_t entry, NativeBindingRecord& record);
// The first row of patterns ({name, w0, w2, w3, w4}, count rows) whose words equal the
// record's and whose name (at most 63 characters) equals the record's byte for byte;
// count when none does.
uint32_t FirstBindingPattern(StageTable patterns, uint32_t count, const NativeBindingRecord& record);
void RedirectNativeBinding(uintptr_t entry, uint32_t record);

}  // namespace TarnMaps::ExtraStages
