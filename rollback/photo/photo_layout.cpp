/*
 * Builds the photo or checkpoint layout by running a fixed list of build steps in order. Each step
 * appends guards (host bytes that must not change) and ranges (host bytes to copy) to that side's
 * tables. The build stops at the first step that returns a reason and then resets the layout. The
 * first step refuses a finished round; the last steps allocate the CheckBuffer, run the full guard
 * check on the fresh build and copy every row into the buffer. Later checks compare the thread,
 * manager and reader recorded at build time, then guards, writability, selectors and motion pages.
 * Failed photo builds are counted in file state that spaces out retries.
 */
#include "rollback/photo/photo_layout.h"

#include <windows.h>

#include "common/host/host_address.h"
#include "rollback/loop/decision/predicates.h"
#include "rollback/memory/host_memory.h"
#include "rollback/photo/animation_rows.h"
#include "rollback/photo/photo_ring.h"

namespace vesk::rollback {
namespace {

constexpr uint32_t kManagerStateReplay = 2;
constexpr uint32_t kManagerStateLive = 1;

// Shared only by PreparePhotoLayout and ClearPhotoRetry; both stay zero until the first failure.
uint32_t g_failedAttempts;
uint32_t g_retryFrame;

uintptr_t HostAt(uint32_t offset) { return GetHostBase() + offset; }
uintptr_t Word(uintptr_t address) { return HostPointer(PeekU32(address)); }

// Where a fixed row's address comes from.
enum class RowBase { Host, Reader, Manager, Stream };
// offset is relative to the address that base names, resolved by RowAddress at build time.
struct FixedRow {
  const char* name;
  RowBase base;
  uint32_t offset;
  uint32_t size;
};

// Size of each generator row, both the "rng" row and every effect generator.
constexpr uint32_t kGeneratorBytes = 0x9C8;
constexpr uint32_t kPhotographedGenerators[] = {kGeneratorG1,      0x10844E8,         kEffectGeneratorA,
                                                kEffectGeneratorB, kEffectGeneratorC, 0x206FE68};

// The Reader and Manager rows use the pointers BuildLayout stores before any step runs. The Stream
// row dereferences the reader's stream pointer, which AddStreamGuards has already checked.
constexpr FixedRow kGlobalRows[] = {
    {"rng", RowBase::Host, kGameRng, kGeneratorBytes},
    {"players", RowBase::Host, kGamePlayerBlocks, 0xD90},
    {"logic", RowBase::Host, 0xFCEE78, 0x910},
    {"slots", RowBase::Host, GameSlotBlock, 0xB0},
    {"feed_globals", RowBase::Host, 0xFCE99C, 8},
    {"reader_scalars", RowBase::Reader, kReaderScalars, kReaderScalarBytes},
    {"manager_scalars", RowBase::Manager, kManagerScalars, kManagerScalarBytes},
    {"stream_cursor", RowBase::Stream, kStreamCursor, 4},
    {"player_secondary", RowBase::Host, 0xFCF788, 0xD90},
    {"player_history_previous", RowBase::Host, 0xFCED68, 0x68},
    {"player_history_current", RowBase::Host, 0xFCEDD8, 0x68},
};

// Two bases times five fields gives ten four-byte rows.
constexpr uint32_t kAnimationTimeBases[] = {0xFCAB00, 0xFCAB3C};
constexpr uint32_t kAnimationTimeFields[] = {0x10, 0x14, 0x1C, 0x24, 0x34};
constexpr uint32_t kAnimationTimeBytes = 4;

constexpr FixedRow kAdvanceGate = {"animation_advance_gate", RowBase::Host, 0xFCC214, 4};
constexpr FixedRow kBodyPositions[] = {
    {"body_position", RowBase::Host, kGameP1Position, 12},
    {"body_position", RowBase::Host, kGameP2Position, 12},
};

struct StaticWindow {
  const char* name;
  uint32_t start;
  uint32_t end;
};
// Each window runs from start up to end and is appended whole by AppendWindow.
constexpr StaticWindow kStaticWindows[] = {
    {"w1_corps", 0xFCBAB0, 0xFCBDB0},           {"w2_mouvement", 0xFCA000, 0xFCB700}, {"w3_blocs", 0xFC7000, 0xFCA000},
    {"w4_globaux", 0xFCC000, kGamePlayerBlocks}, {"w6_cameras", 0xFB8000, 0xFC0000},
};

struct OwnerArray {
  uint32_t offset;
  const char* name;
};
// At each offset an owner holds a start and end word pair bounding one array.
constexpr OwnerArray kOwnerArrays[] = {{kOwnerPose, "pose"}, {kOwnerArrayC0, "array_c0"}};

uintptr_t RowAddress(LayoutSide side, const FixedRow& row) {
  const PhotoLayout& layout = Layout(side);
  switch (row.base) {
    case RowBase::Reader:
      return HostPointer(layout.reader) + row.offset;
    case RowBase::Manager:
      return HostPointer(layout.manager) + row.offset;
    case RowBase::Stream:
      // A Stream row reads the stream pointer at call time: stream_cursor lies at *(reader +
      // kReaderStream) + kStreamCursor.
      return Word(HostPointer(layout.reader) + kReaderStream) + row.offset;
    case RowBase::Host:
      break;
  }
  return HostAt(row.offset);
}

bool AddRow(LayoutSide side, const FixedRow& row) {
  return AppendRange(side, RowAddress(side, row), row.size, row.name);
}

// One build step: null, or the reason the build stops with.
using BuildStep = const char* (*)(LayoutSide side);

// Runs first, so a finished round is refused before anything is appended.
const char* CheckRound(LayoutSide) { return RoundIsOver() ? "round deja termine (K.O. ou temps ecoule)" : nullptr; }

const char* AddHeaderGuards(LayoutSide side) {
  const PhotoLayout& layout = Layout(side);
  if (!AppendGuard(side, HostPointer(layout.reader), kReaderHeaderBytes) ||
      !AppendGuard(side, HostPointer(layout.manager), kManagerHeaderBytes))
    return "en-tete lecteur";
  return nullptr;
}

// The stream and link must be non-zero and the link's first word must point back at the stream.
// The stream's first word must equal the host's replay stream class address, and its cursor must
// not lie past its limit. Only then are the stream header and the link word guarded.
const char* AddStreamGuards(LayoutSide side) {
  constexpr const char* kReason = "flux du replay";
  const uintptr_t reader = HostPointer(Layout(side).reader);
  const uintptr_t stream = Word(reader + kReaderStream);
  const uintptr_t link = Word(reader + kReaderStreamLink);
  if (stream == 0 || link == 0 || Word(link) != stream) return kReason;
  if (Word(stream) != HostAt(GameReplayStreamClass)) return kReason;
  if (PeekU32(stream + kStreamCursor) > PeekU32(stream + kStreamLimit)) return kReason;
  if (!AppendGuard(side, stream, kStreamHeaderBytes) || !AppendGuard(side, link, 4)) return kReason;
  return nullptr;
}

// A generator that cannot be added is left out of the photo.
const char* AddEffectGenerators(LayoutSide side) {
  if (!Rules(side).effectRows) return nullptr;
  // AppendRange's result is ignored, so a failing generator is simply skipped.
  for (uint32_t offset : kPhotographedGenerators) AppendRange(side, HostAt(offset), kGeneratorBytes, "rng_effets");
  return nullptr;
}

const char* AddGlobalRows(LayoutSide side) {
  for (const FixedRow& row : kGlobalRows)
    if (!AddRow(side, row)) return "plages globales";
  return nullptr;
}

// A zero owner fails. For each array the start/end pair is guarded, then [start, end) is appended
// as one range; for example, start 0x1000 and end 0x1400 give 0x400 bytes. A reversed pair or a
// span above kPoseArrayMaxBytes refuses.
const char* AddOwner(LayoutSide side, uintptr_t owner) {
  if (owner == 0 || !AppendGuard(side, owner + kOwnerGuarded, kOwnerGuardedBytes)) return "liste des owners";
  for (const OwnerArray& array : kOwnerArrays) {
    if (!AppendGuard(side, owner + array.offset, 8)) return "liste des owners";
    const uint32_t start = PeekU32(owner + array.offset);
    const uint32_t end = PeekU32(owner + array.offset + 4);
    if (end < start || end - start > kPoseArrayMaxBytes) return "tableaux de pose";
    if (!AppendRange(side, HostPointer(start), end - start, array.name)) return "tableaux de pose";
  }
  if (Rules(side).ownerFlagRows && !AppendRange(side, owner + kOwnerFlags, 4, "owner_flags"))
    return "drapeaux des owners";
  return nullptr;
}

// Follows the list from GameScenePtrB through kOwnerNext exactly kOwnerCount times. A zero owner
// within that count fails in AddOwner, and a non-zero link after the last owner refuses the build.
const char* AddOwners(LayoutSide side) {
  if (!AppendGuard(side, HostAt(GameScenePtrB), 4)) return "liste des owners";
  uintptr_t owner = Word(HostAt(GameScenePtrB));
  for (int i = 0; i < kOwnerCount; ++i) {
    if (const char* reason = AddOwner(side, owner)) return reason;
    owner = Word(owner + kOwnerNext);
  }
  return owner == 0 ? nullptr : "plus de deux personnages";
}

const char* AddAnimation(LayoutSide side) { return AddAnimationRanges(side) ? nullptr : "animation"; }

const char* AddAnimationTimes(LayoutSide side) {
  for (uint32_t base : kAnimationTimeBases)
    for (uint32_t field : kAnimationTimeFields)
      if (!AppendRange(side, HostAt(base + field), kAnimationTimeBytes, "animation_time")) return "temps d'animation";
  return nullptr;
}

const char* AddChannels(LayoutSide side) { return AddChannelRanges(side) ? nullptr : "canaux d'animation"; }

const char* AddAdvanceGate(LayoutSide side) { return AddRow(side, kAdvanceGate) ? nullptr : "indicateur d'avancement"; }

const char* AddBodyPositions(LayoutSide side) {
  for (const FixedRow& row : kBodyPositions)
    if (!AddRow(side, row)) return "position corps";
  return nullptr;
}

bool AddPhysicsObject(LayoutSide side, uintptr_t object) {
  PhotoLayout& layout = Layout(side);
  // Taken before appending, so the entry holds the indices of this object's first guard and its
  // range in the tables.
  const PhysicsRow entry{layout.rangeCount, layout.guardCount};
  if (!AppendGuard(side, object + kPhysicsGuardA, kPhysicsGuardABytes) ||
      !AppendGuard(side, object + kPhysicsGuardB, kPhysicsGuardBBytes) ||
      !AppendRange(side, object, kPhysicsObjectBytes, "physics"))
    return false;
  // Without recordPhysics the object is still photographed but no entry is kept, so no later check
  // can single out its guards.
  if (Rules(side).recordPhysics) layout.physicsRows[layout.physicsRowCount++] = entry;
  return true;
}

// The objects updated in the last two steps.
const char* AddPhysics(LayoutSide side) {
  const PhotoLayout& layout = Layout(side);
  // With no source set the step adds nothing and does not fail.
  if (layout.physicsTable == nullptr || layout.physicsStep == nullptr) return nullptr;
  const uint64_t step = *layout.physicsStep;
  for (uint32_t i = 0; i < kPhysicsEntries; ++i) {
    const PhysicsEntry& entry = layout.physicsTable[i];
    // Widened to 64 bits so that entry.step + kPhysicsFreshSteps cannot wrap. At step S, an entry
    // of step S - kPhysicsFreshSteps is kept and one a step older is skipped.
    if (entry.object == 0 || uint64_t{entry.step} + kPhysicsFreshSteps < step) continue;
    if (!AddPhysicsObject(side, HostPointer(entry.object))) return "physique";
  }
  return nullptr;
}

const char* AddStaticWindows(LayoutSide side) {
  for (const StaticWindow& window : kStaticWindows)
    if (!AppendWindow(side, HostAt(window.start), HostAt(window.end), window.name)) return "fenetres statiques";
  return nullptr;
}

const char* AllocateCheckBuffer(LayoutSide side) {
  PhotoLayout& layout = Layout(side);
  // Runs after every row is appended, so slotSize is final. The buffer holds bufferCopies slots;
  // CheckpointWorkArea returns the one after the first.
  const size_t bytes = size_t{layout.slotSize} * Rules(side).bufferCopies;
  layout.checkBuffer = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, bytes));
  if (layout.checkBuffer == nullptr) return "memoire";
  layout.checkBufferBytes = bytes;
  return nullptr;
}

const char* CheckAfterBuild(LayoutSide side) {
  // The fresh build gets the full check, with the physics guards included.
  return side == LayoutSide::Photo ? PhotoGuardCheck() : CheckpointGuardCheck(false);
}

// Every row reads: the readability proof, kept in the CheckBuffer.
const char* ProveReadable(LayoutSide side) { return CopyRowsOut(side, Layout(side).checkBuffer) ? nullptr : "lecture"; }

// Order matters: the header and stream guards come before the global rows that dereference the
// stream. The buffer is allocated only once all rows exist, and the readability copy comes last
// because it needs that buffer.
constexpr BuildStep kBuildSteps[] = {
    CheckRound,       AddHeaderGuards,     AddStreamGuards, AddEffectGenerators, AddGlobalRows,    AddOwners,
    AddAnimation,     AddAnimationTimes,   AddChannels,     AddAdvanceGate,      AddBodyPositions, AddPhysics,
    AddStaticWindows, AllocateCheckBuffer, CheckAfterBuild, ProveReadable,
};

void ResetLayout(LayoutSide side) {
  if (side == LayoutSide::Photo) {
    ResetPhotoLayout();
  } else {
    ResetCheckpointLayout();
  }
}

// The region cache starts only when the side's rules ask for it but is always stopped.
const char* BuildLayout(LayoutSide side, uint32_t reader, uint32_t manager) {
  if (Rules(side).regionCache) StartRegionCache();
  // Reset first so no rows from an earlier build mix with this one.
  ResetLayout(side);
  PhotoLayout& layout = Layout(side);
  layout.reader = reader;
  layout.manager = manager;
  // Kept for CheckIdentity, which refuses any call from another thread.
  layout.thread = GetCurrentThreadId();
  if (Rules(side).recordPhysics) layout.roundByte = PeekHostU8(kGameRoundByte);
  const char* reason = nullptr;
  for (BuildStep step : kBuildSteps) {
    reason = step(side);
    if (reason != nullptr) break;
  }
  // A refused build leaves the layout empty rather than half built.
  if (reason != nullptr) ResetLayout(side);
  StopRegionCache();
  return reason;
}

// With stateTwoOnly only the replay state 2 passes; otherwise state 1 also passes.
bool ManagerState(uint32_t state, bool stateTwoOnly) {
  if (stateTwoOnly) return state == kManagerStateReplay;
  return state == kManagerStateReplay || state == kManagerStateLive;
}

// The recorder pointer read now must equal the stored manager, be in an accepted mode, and hold
// the stored reader.
const char* CheckIdentity(LayoutSide side) {
  const PhotoLayout& layout = Layout(side);
  if (layout.thread != GetCurrentThreadId()) return kThreadDiffers;
  const uint32_t manager = PeekHostU32(kGameRecorderPtr);
  if (manager != layout.manager) return kReaderDiffers;
  if (!ManagerState(PeekU32(HostPointer(manager) + kRecorderMode), Rules(side).stateTwoOnly)) return kReaderDiffers;
  if (PeekU32(HostPointer(manager) + kRecorderReader) != layout.reader) return kReaderDiffers;
  return nullptr;
}

bool RowsWritable(LayoutSide side) {
  const PhotoLayout& layout = Layout(side);
  for (uint32_t i = 0; i < layout.rangeCount; ++i) {
    // Rows flagged by SetCheckpointRowExcluded are not restored, so their writability is not
    // required.
    if (layout.excluded[i]) continue;
    if (!LayoutRangeWritable(side, HostPointer(layout.ranges[i].address), layout.ranges[i].size)) return false;
  }
  return true;
}

// Identity and game mode come first; guards are tested before the selector words and motion pages
// are read through guarded pointers.
const char* FullCheck(LayoutSide side, bool skipPhysics) {
  if (const char* reason = CheckIdentity(side)) return reason;
  if (PeekHostU32(kGameMode) != kOnlineGameMode) return "pas en combat";
  if (!GuardsHold(side, skipPhysics)) return kGuardChanged;
  if (!RowsWritable(side)) return "plage non inscriptible";
  if (!AnimationSelectorsValid(side)) return kSelectorsIncoherent;
  if (!MotionPagesValid(side)) return "donnees de mouvement dechargees";
  return nullptr;
}

}  // namespace

const char* BuildPhotoLayout(uint32_t reader, uint32_t manager) {
  return BuildLayout(LayoutSide::Photo, reader, manager);
}

const char* BuildCheckpointLayout(uint32_t reader, uint32_t manager) {
  return BuildLayout(LayoutSide::Checkpoint, reader, manager);
}

const char* PhotoGuardCheck() { return FullCheck(LayoutSide::Photo, false); }

const char* CheckpointGuardCheck(bool skipPhysics) { return FullCheck(LayoutSide::Checkpoint, skipPhysics); }

// Skips the game mode, writability and motion page checks that FullCheck makes.
const char* PhotoStepGuardCheck() {
  if (const char* reason = CheckIdentity(LayoutSide::Photo)) return reason;
  if (!GuardsHold(LayoutSide::Photo, false)) return kGuardChanged;
  if (!AnimationSelectorsValid(LayoutSide::Photo)) return kSelectorsIncoherent;
  return nullptr;
}

bool PreparePhotoLayout(uint32_t reader, uint32_t manager, uint32_t frame, const char** reason) {
  const char* why = BuildPhotoLayout(reader, manager);
  if (reason != nullptr) *reason = why;
  if (why == nullptr) return true;
  ++g_failedAttempts;
  // With failures counted 1, 2, 3 at frame 1000: the first and second set the retry frame to 1120,
  // and the third sets kNoRetryFrame because 3 is not below kLayoutAttempts. A success does not
  // clear the count.
  g_retryFrame = g_failedAttempts < kLayoutAttempts ? frame + kLayoutRetryFrames : kNoRetryFrame;
  return false;
}

uint32_t PhotoRetryFrame() { return g_retryFrame; }

void ClearPhotoRetry() {
  g_failedAttempts = 0;
  g_retryFrame = 0;
}

void ResetPhotoLayout() {
  EmptyLayout(LayoutSide::Photo);
  // Ring slots were copied under the old layout's offsets, so their tags are cleared with it.
  ClearRingTags();
}

void ResetCheckpointLayout() { EmptyLayout(LayoutSide::Checkpoint); }

// The pointers are kept and read only when AddPhysics runs during a build.
void SetPhotoPhysicsSource(const PhysicsEntry* table, const uint32_t* step) {
  Layout(LayoutSide::Photo).physicsTable = table;
  Layout(LayoutSide::Photo).physicsStep = step;
}

void SetCheckpointPhysicsSource(const PhysicsEntry* table, const uint32_t* step) {
  Layout(LayoutSide::Checkpoint).physicsTable = table;
  Layout(LayoutSide::Checkpoint).physicsStep = step;
}

void SetCheckpointRowExcluded(uint32_t row, bool excluded) {
  // Rows at or beyond kMaxPhotoRanges are ignored.
  if (row < kMaxPhotoRanges) Layout(LayoutSide::Checkpoint).excluded[row] = excluded ? 1 : 0;
}

uint8_t CheckpointRoundByte() { return Layout(LayoutSide::Checkpoint).roundByte; }

uint8_t* CheckpointData() { return Layout(LayoutSide::Checkpoint).checkBuffer; }

uint8_t* CheckpointWorkArea() {
  const PhotoLayout& layout = Layout(LayoutSide::Checkpoint);
  // The work area is the slot right after the data slot, slotSize bytes in.
  return layout.checkBuffer == nullptr ? nullptr : layout.checkBuffer + layout.slotSize;
}

}  // namespace vesk::rollback
