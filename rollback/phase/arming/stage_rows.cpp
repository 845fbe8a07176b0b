/*
 * Adds the photo rows that depend on the stage being fought on, reading the live stage object
 * through the scene pointer. AddStageRows reads the stage object once and places the class rows
 * between the sequence rows when the stage has scene sequences. AddClassRows then picks, by class,
 * any of these: the chained gimmick rows with their model objects, the Flow spans and nodes, and
 * the controller walk. The controller walk shares g_walk among its helpers, so each controller and
 * pose slot is photographed once and the track rows stay under one byte budget.
 */
#include "rollback/phase/arming/stage_rows.h"

#include <algorithm>
#include <iterator>

#include "rollback/frame/settings.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/memory/host_memory.h"
#include "rollback/photo/photo_sites.h"
#include "rollback/photo/photo_tables.h"
#include "rollback/photo/private_regions.h"
#include "rollback/scene/scene_state.h"
#include "rollback/stage/stage_sites.h"
#include "rollback/stage/stores/pose_store.h"

namespace vesk::rollback {
namespace {

// A photo row at a fixed offset, taken from the host base in AddHostRow or from an object's
// address in AddFieldRow.
struct HostRow {
  const char* name;
  uint32_t offset;
  uint32_t size;
};

// Added ahead of the class rows, with kSequenceRowsAfter added behind them, only on stages where
// SceneEventStage holds.
constexpr HostRow kSequenceRowsBefore[] = {
    {"drapeaux_sequence_danger", 0xF9CB50, 0x10},
    {"compteurs_combo", 0xF9CC30, 0x270},
};
constexpr HostRow kSequenceRowsAfter[] = {
    {"demande_sequence", 0xD33550, 0x50},
    {"evenement_params", 0xD2EA18, 0x1C},
    {"demandes_drapeaux", 0xFD14B8, 4},
};

// A stage's own rows: each added only when the one before it was, where chained.
struct StageRowSet {
  // Only the first rowCount entries are used; Pumpkin and Coco leave the third row zeroed.
  HostRow rows[3];
  uint32_t rowCount;
  uint32_t sceneOffset;  // a row of the stage object itself (0: none), chained too
  uint32_t sceneBytes;
  const char* sceneName;
  // indexWords consecutive host words from firstIndexWord, each holding a model index that
  // ModelObjects masks; indexWords must not exceed kMaxIndexWords.
  uint32_t firstIndexWord;
  uint32_t indexWords;
  const char* modelName;
};

constexpr StageRowSet kPumpkinRows = {
    {{"citrouille_lorelei", 0xF9060C, 0xC0}, {"citrouille_joueur", 0xCC3FF8, 4}}, 2, 0, 0, nullptr,
    0xCC4164, 12, "citrouille_modele"};
constexpr StageRowSet kCocoRows = {
    {{"coco_zack", 0xF91180, 0xB0}, {"coco_joueur", 0xCC43AC, 4}}, 2, 0x5C0, 0x170, "coco_scene",
    0xCC45AC, 12, "coco_modele"};
constexpr StageRowSet kCrimsonRows = {
    {{"crimson_danger", 0xF8E680, 0x70}, {"crimson_joueur", 0xCC2AD8, 4}, {"crimson_generateur", 0xF8E6F0, 0x9C8}},
    3, 0, 0, nullptr, 0xCC2E38, 8, "crimson_modele"};
// Crimson's two models that no index word names.
constexpr uint32_t kCrimsonFixedModels[] = {0xF7, 0xDA};
// Added after the Crimson set whether or not its chained rows were.
constexpr HostRow kCrimsonLauncher = {"crimson_lanceur", 0xF8F1D0, 0x2C};
constexpr uint32_t kMaxIndexWords = 16;

// Flow: the explosion word, the contact and collision spans in the stage object, the
// collision entries' objects, and the node objects of the object array.
constexpr HostRow kFlowExplosion = {"flow_explosion_active", 0x2073BD4, 4};
constexpr uint32_t kFlowContacts = 0x16C;
constexpr uint32_t kFlowContactLimit = 0x2000;
constexpr uint32_t kFlowCollisions = 0x160;
constexpr uint32_t kFlowCollisionLimit = 0x4000;
constexpr uint32_t kCollisionEntryBytes = 24;
constexpr uint32_t kCollisionObject = 8;
constexpr uint32_t kCollisionObjectBytes = 0xBC;
constexpr uint32_t kNodeScanWords = 512;
constexpr uint32_t kNodeLow = 0x1000000;
constexpr uint32_t kNodeHigh = 0x7FFF0000;
// A candidate node farther than this from the lowest node kept so far is ignored.
constexpr uint32_t kNodeSpanLimit = 0x20000;
constexpr uint32_t kNodeBytes = 0xD0;

// Controllers: the entry's controller word, and the controller's fields.
constexpr uint32_t kEntryController = 0x20;
constexpr HostRow kControllerAnimation = {"controleur_animation", 0x10, 0x110};
constexpr HostRow kControllerTime = {"temps_animation", 0x114, 4};
constexpr uint32_t kPoseCount = 0xE8;
constexpr uint32_t kPoseMode = 0xBC;
constexpr HostRow kPosePointers = {"poses_pointeurs", 0x5C, 0x10};
constexpr uint32_t kPosePointerCount = 4;
constexpr uint32_t kPoseSlotBytes = 0x10;
constexpr uint32_t kPoseArrays = 3;
constexpr uint32_t kPoseEntryBytes = 16;
// Pose and track counts outside 1..kMaxCount are taken as unreadable, and their rows are skipped.
constexpr uint32_t kMaxCount = 0x100;
constexpr uint32_t kTrackCount = 0xA8;
constexpr uint32_t kTrackPointers[] = {0x9C, 0xA0, 0xA4};
constexpr uint32_t kTrackEntryBytes = 0x88;
constexpr HostRow kControllerFlow[] = {
    {"controleur_flow_a", 0x10, 0x4C},
    {"controleur_flow_b", 0x6C, 0xA8},
    {"controleur_flow_c", 0x118, 8},
};

// What ReadStageObject found: object is 0 when the scene or its object is missing.
struct StageObject {
  uint32_t object;
  uint32_t array;
  uint32_t count;  // 0 when above kMaxStageObjects
};

// State of one controller walk, reset by AddControllers: the controllers already handled, the pose
// slots already photographed, and the track bytes added so far against kTrackRowsLimit.
struct ControllerWalk {
  uint32_t seen[kMaxControllers];
  uint32_t seenCount;
  uint32_t poseSlots[kMaxPoseSlots];
  uint32_t poseSlotCount;
  uint32_t trackBytes;
};

ControllerWalk g_walk;
uint32_t g_objects[kMaxStageObjects];  // the stage object's array, read once per model row

uintptr_t HostAt(uint32_t offset) { return GetHostBase() + offset; }

bool AddHostRow(const HostRow& row) { return AddPhotoRange(HostAt(row.offset), row.size, row.name); }
bool AddFieldRow(uint32_t base, const HostRow& row) { return AddPhotoRange(base + row.offset, row.size, row.name); }

bool Live(uint32_t pointer) { return pointer >= kLowestObject && IsLiveDataPointer(pointer, true); }

template <size_t N>
bool Among(const uint32_t (&list)[N], uint32_t value) {
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// The k-th pointer of the stage object's array; the sum is widened to 64 bits so it cannot wrap
// around 32 bits.
uint32_t ArrayWord(const StageObject& stage, uint32_t k) { return PeekU32(uint64_t{stage.array} + 4 * k); }

// Gathers the set's index words, plus Crimson's two fixed models when withFixed is set; withFixed
// also makes ModelObjects skip repeated indices. It then adds one kModelBytes row per model found.
// Example: Crimson gives 8 words plus 2 fixed ones, 10 in all, within the room in indices.
void AddModels(const StageObject& stage, const StageRowSet& set, bool withFixed) {
  uint32_t indices[kMaxIndexWords + 2];
  uint32_t count = 0;
  for (uint32_t i = 0; i < set.indexWords; ++i) indices[count++] = PeekHostU32(set.firstIndexWord + 4 * i);
  if (withFixed)
    for (uint32_t fixed : kCrimsonFixedModels) indices[count++] = fixed;
  if (stage.count == 0) return;
  for (uint32_t k = 0; k < stage.count; ++k) g_objects[k] = ArrayWord(stage, k);
  uint32_t models[kMaxIndexWords + 2];
  const uint32_t found = ModelObjects(indices, count, g_objects, stage.count, withFixed, models);
  for (uint32_t i = 0; i < found; ++i) AddPhotoRange(models[i], kModelBytes, set.modelName);
}

// Adds the host rows in order while each one succeeds; a failed row drops the rows after it and
// the scene row. Example: when coco_zack fails, coco_joueur and coco_scene are skipped. The models
// are added either way.
void AddStageSet(const StageObject& stage, const StageRowSet& set, bool crimson) {
  bool chained = true;
  for (uint32_t i = 0; i < set.rowCount && chained; ++i) chained = AddHostRow(set.rows[i]);
  if (chained && set.sceneName != nullptr) AddPhotoRange(stage.object + set.sceneOffset, set.sceneBytes, set.sceneName);
  AddModels(stage, set, crimson);
}

// A {start, end} pair of the stage object as one row, when end > start, start is set and
// the span is at most limit bytes.
bool AddSpan(uint32_t object, uint32_t field, uint32_t limit, const char* name) {
  // Example: start 0x1000 and end 0x1200 give a 0x200-byte row; start 0, end 0x1000, or a span
  // over the limit give none.
  const uint32_t start = PeekU32(uint64_t{object} + field);
  const uint32_t end = PeekU32(uint64_t{object} + field + 4);
  if (start == 0 || end <= start || end - start > limit) return false;
  return AddPhotoRange(start, end - start, name);
}

// Runs only after the collision span was added, so start is nonzero and the span is within
// kFlowCollisionLimit. Each 24-byte entry holds an object pointer at +8, which is added only when
// it lies in the host image. Example: start 0x1000 and end 0x1030 give entries at 0x1000 and
// 0x1018.
void AddCollisionObjects(uint32_t object) {
  const uint32_t start = PeekU32(uint64_t{object} + kFlowCollisions);
  const uint32_t end = PeekU32(uint64_t{object} + kFlowCollisions + 4);
  const uint64_t base = GetHostBase();
  for (uint32_t entry = start; entry + kCollisionEntryBytes <= end; entry += kCollisionEntryBytes) {
    const uint32_t target = PeekU32(uint64_t{entry} + kCollisionObject);
    if (target >= base && target < base + kHostImageBytes)
      AddPhotoRange(target, kCollisionObjectBytes, "flow_objet_collision");
  }
}

struct Span {
  uint32_t lo;
  uint32_t hi;
};

// Finds the lowest and highest live node pointers among the first kNodeScanWords array words; hi
// is the highest plus one node. Example: nodes at 0x2000000 and 0x2000400 give lo 0x2000000 and hi
// 0x20004D0. lo 0 means no node was found.
Span NodeSpan(const StageObject& stage) {
  Span span{0, 0};
  uint32_t highest = 0;
  for (uint32_t k = 0; k < kNodeScanWords; ++k) {
    const uint32_t v = ArrayWord(stage, k);
    if (v < kNodeLow || v > kNodeHigh || !Live(v)) continue;
    // The window is tested against the current lo, so the order of the words can change which far
    // values are dropped.
    if (span.lo != 0 && (v >= span.lo + kNodeSpanLimit || v + kNodeSpanLimit <= span.lo)) continue;
    span.lo = span.lo == 0 ? v : std::min(span.lo, v);
    highest = std::max(highest, v);
  }
  if (span.lo != 0) span.hi = highest + kNodeBytes;
  return span;
}

// Adds the node span as one row when it fits kNodeSpanLimit. Then, from the second array word on,
// each live word the span does not cover becomes a lone kNodeBytes row.
void AddFlowNodes(const StageObject& stage) {
  const Span span = NodeSpan(stage);
  if (span.lo != 0 && span.hi - span.lo <= kNodeSpanLimit) AddPhotoRange(span.lo, span.hi - span.lo, "flow_noeuds");
  for (uint32_t k = 1; k < stage.count; ++k) {
    const uint32_t v = ArrayWord(stage, k);
    if (!Live(v)) continue;
    if (span.lo != 0 && v >= span.lo && uint64_t{v} + kNodeBytes <= span.hi) continue;
    AddPhotoRange(v, kNodeBytes, "flow_noeud_isole");
  }
}

void AddFlowRows(const StageObject& stage) {
  AddHostRow(kFlowExplosion);
  AddSpan(stage.object, kFlowContacts, kFlowContactLimit, "flow_contacts");
  if (AddSpan(stage.object, kFlowCollisions, kFlowCollisionLimit, "flow_collisions")) AddCollisionObjects(stage.object);
  AddFlowNodes(stage);
}

bool InRange(uint32_t value) { return value >= 1 && value <= kMaxCount; }

// Adds each live track array of controller c, t * 0x88 bytes each, while the walk's total stays
// within kTrackRowsLimit; only rows actually added count toward it. Example: t = 2 gives 0x110
// bytes per array, 0x330 for all three.
void AddTracks(uint32_t c) {
  const uint32_t t = PeekU32(uint64_t{c} + kTrackCount);
  if (!InRange(t)) return;
  const uint32_t bytes = t * kTrackEntryBytes;
  for (uint32_t field : kTrackPointers) {
    const uint32_t p = PeekU32(uint64_t{c} + field);
    if (!Live(p) || g_walk.trackBytes + bytes > kTrackRowsLimit) continue;
    if (AddPhotoRange(p, bytes, "pistes_animation")) g_walk.trackBytes += bytes;
  }
}

// True only the first time slot b is met in this walk, and only while fewer than kMaxPoseSlots are
// recorded, so a slot shared by controllers is added once.
bool NewPoseSlot(uint32_t b) {
  const uint32_t* first = g_walk.poseSlots;
  const uint32_t* end = first + g_walk.poseSlotCount;
  if (std::find(first, end, b) != end || g_walk.poseSlotCount == kMaxPoseSlots) return false;
  g_walk.poseSlots[g_walk.poseSlotCount++] = b;
  return true;
}

// Needs a count m in 1..kMaxCount and the pointer row added first. Each new live slot gets its 16
// bytes, plus the live arrays named by its first three words. The first array is one 16-byte entry
// in modes 0, 1 and 3, and m entries otherwise. Example: m = 5 in mode 2 gives three 80-byte
// arrays.
void AddPoses(uint32_t c) {
  const uint32_t m = PeekU32(uint64_t{c} + kPoseCount);
  if (!InRange(m) || !AddFieldRow(c, kPosePointers)) return;
  const uint32_t mode = PeekU32(uint64_t{c} + kPoseMode);
  const bool shortFirst = mode == 0 || mode == 1 || mode == 3;
  for (uint32_t i = 0; i < kPosePointerCount; ++i) {
    const uint32_t b = PeekU32(uint64_t{c} + kPosePointers.offset + 4 * i);
    if (!Live(b) || !NewPoseSlot(b)) continue;
    AddPhotoRange(b, kPoseSlotBytes, "poses_emplacement");
    for (uint32_t j = 0; j < kPoseArrays; ++j) {
      const uint32_t a = PeekU32(uint64_t{b} + 4 * j);
      if (Live(a)) AddPhotoRange(a, j == 0 && shortFirst ? kPoseEntryBytes : m * kPoseEntryBytes, "poses_tableau");
    }
  }
}

// Kind-A classes get only the animation row and the tracks. Every other class gets the time row.
// Kind-B classes also append c to PoseControllers (it is dropped once that list is full), then get
// poses and tracks, and get the flow rows when ControleurCompletFlow is set.
void AddController(uint32_t c, uint32_t stageClass) {
  if (Among(kControllerKindA, stageClass)) {
    AddFieldRow(c, kControllerAnimation);
    AddTracks(c);
    return;
  }
  AddFieldRow(c, kControllerTime);
  if (!Among(kControllerKindB, stageClass)) return;
  if (PoseControllerCount < kMaxPoseControllers) PoseControllers[PoseControllerCount++] = c;
  AddPoses(c);
  AddTracks(c);
  if (ControleurCompletFlow == 0) return;
  for (const HostRow& row : kControllerFlow) AddFieldRow(c, row);
}

bool ControllerSeen(uint32_t c) {
  const uint32_t* first = g_walk.seen;
  const uint32_t* end = first + g_walk.seenCount;
  return std::find(first, end, c) != end;
}

// Visits the entries from the second array word on and follows each live entry's controller word
// once per distinct controller, up to kMaxControllers.
void AddControllers(const StageObject& stage, uint32_t stageClass) {
  g_walk = {};
  for (uint32_t k = 1; k < stage.count && g_walk.seenCount < kMaxControllers; ++k) {
    const uint32_t e = ArrayWord(stage, k);
    if (!Live(e)) continue;
    const uint32_t c = PeekU32(uint64_t{e} + kEntryController);
    if (!Live(c) || ControllerSeen(c)) continue;
    g_walk.seen[g_walk.seenCount++] = c;
    AddController(c, stageClass);
  }
}

bool ControllerStage(uint32_t stageClass) {
  return Among(kControllerKindA, stageClass) || Among(kOtherControllerStages, stageClass) ||
         InAddressList(EssaiPermanent, EssaiPermanentCount, stageClass);
}

// A count above kMaxStageObjects is kept as 0 while object stays set, so the rows taken from the
// object itself are still added.
StageObject ReadStageObject() {
  const uint32_t scene = PeekHostU32(kGameStageScenePtr);
  StageObject stage{};
  if (scene == 0) return stage;
  stage.object = PeekU32(uint64_t{scene} + kStageSceneObject);
  if (stage.object == 0) return stage;
  stage.array = PeekU32(uint64_t{stage.object} + kStageObjects);
  const uint32_t n = PeekU32(uint64_t{stage.object} + kStageObjectCount);
  stage.count = n <= kMaxStageObjects ? n : 0;
  return stage;
}

// The tests are independent, so one class can take several groups: the Flow class gets its flow
// rows and then the controller walk.
void AddClassRows(const StageObject& stage, uint32_t stageClass) {
  if (stageClass == kPumpkinStage) AddStageSet(stage, kPumpkinRows, false);
  if (stageClass == kCocoStage) AddStageSet(stage, kCocoRows, false);
  if (Among(kCrimsonStages, stageClass)) {
    AddStageSet(stage, kCrimsonRows, true);
    AddHostRow(kCrimsonLauncher);
  }
  if (stageClass == kHautFlowClass) AddFlowRows(stage);
  if (ControllerStage(stageClass)) AddControllers(stage, stageClass);
}

}  // namespace

// Masks each word, then skips the none value and any index at or above n; with distinct, it also
// skips indices already met. An accepted index is recorded even when its object lies below
// kLowestObject. Example: 0x403 and 0x003 both give index 3, so with distinct only the first
// counts.
uint32_t ModelObjects(const uint32_t* indices, uint32_t indexCount, const uint32_t* array, uint32_t n, bool distinct,
                      uint32_t* out) {
  uint32_t found = 0;
  uint32_t used[kMaxIndexWords + 2];
  uint32_t usedCount = 0;
  for (uint32_t i = 0; i < indexCount; ++i) {
    const uint32_t index = indices[i] & kModelIndexMask;
    if (index == kNoModel || index >= n) continue;
    if (distinct && std::find(used, used + usedCount, index) != used + usedCount) continue;
    if (usedCount < std::size(used)) used[usedCount++] = index;
    if (array[index] >= kLowestObject) out[found++] = array[index];
  }
  return found;
}

// SceneEventStage is read once, so the rows before and after the class rows are added together or
// not at all.
void AddStageRows(uint32_t stageClass) {
  const StageObject stage = ReadStageObject();
  if (stage.object == 0) return;
  const bool sequences = SceneEventStage();
  if (sequences)
    for (const HostRow& row : kSequenceRowsBefore) AddHostRow(row);
  AddClassRows(stage, stageClass);
  if (sequences)
    for (const HostRow& row : kSequenceRowsAfter) AddHostRow(row);
}

}  // namespace vesk::rollback
