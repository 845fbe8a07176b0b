/*
 * Fakes the host for the crimson VFX tests. SetUp resets the shared FakeEffects record, plants
 * each fake at its host offset, and lays a WorkPack, a list and an event in the host image. Each
 * fake records its arguments into that record and answers from its fields, which tests set through
 * Fake() before a call and read after it. The list fakes work as a chain: ListQuery's value passes
 * through ListLocal to ListView, which answers only for rows inside the WorkPack. Settings and the
 * log live in the test's folder: Settings rewrites the ini, and Lines and HasLine read the log
 * back.
 */
#include "tests/maps_crimson_vfx/vfx_fixture.h"

#include <cstring>
#include <sstream>

#include "common/host/host_address.h"
#include "maps/crimson_vfx/vfx_ambient.h"
#include "maps/crimson_vfx/vfx_generic.h"
#include "maps/crimson_vfx/vfx_host.h"
#include "maps/crimson_vfx/vfx_lights.h"
#include "maps/crimson_vfx/vfx_log.h"
#include "maps/crimson_vfx/vfx_settings.h"
#include "testsupport/fake_stages.h"

namespace vfxtest {
namespace {

using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;
namespace cv = TarnMaps::CrimsonVfx;

// Shared by every planted fake: each records into it and answers from its fields, and SetUp resets
// it before each test.
FakeEffects g_fake;
// The recipes' head blocks: in the image, as the host's pointers must be.
uint8_t g_head[28] = {0x48, 0x45, 0x41, 0x44};

uint32_t Word(uintptr_t address) {
  uint32_t value;
  std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof value);
  return value;
}

// Copies the second node's four floats for kSecondNode, and the first node's for any other node.
void NodeTransform(uintptr_t out, uintptr_t node) {
  std::memcpy(reinterpret_cast<void*>(out), g_fake.nodePositions[node == kSecondNode ? 1 : 0], 16);
}
void NodeOrientation(uintptr_t out, uintptr_t) {
  float* m = reinterpret_cast<float*>(out);
  for (int i = 0; i < 16; ++i) m[i] = 7.0f;
}
uint32_t NodeBank(uintptr_t) { return g_fake.nodeBank; }
// Writes the stage bank at kStage + 4 before returning the stage's address, so the caller finds
// the bank there.
uint32_t StageQuery() {
  WriteHostU32(kStage + 4, g_fake.stageBank);
  return At(kStage);
}
// Four words per call: object, node, id and the last argument, in that order.
void Construct(uintptr_t object, uintptr_t node, uintptr_t id, uintptr_t zero) {
  g_fake.constructed.insert(g_fake.constructed.end(), {object, node, id, zero});
}
// Records the bank and both words at the key. Only a search in g_fake.findsIn finds kEntry; any
// other bank yields 0.
uint32_t BankFind(uintptr_t bank, uintptr_t key) {
  g_fake.banksAsked.push_back(static_cast<uint32_t>(bank));
  g_fake.bankKeys.push_back(Word(key));
  g_fake.bankKeys.push_back(Word(key + 4));
  return bank == g_fake.findsIn ? kEntry : 0;
}
uint32_t WorkPackOf(uintptr_t entry) { return entry == kEntry ? g_fake.workPack : 0; }
uint32_t OwnerOf(uintptr_t object) {
  if (object == At(kWorkPack)) return g_fake.workPackOwner;
  if (object == kListViewValue) return g_fake.listOwner;
  return 0;
}
// Yields 0x99 only for the WorkPack's rows at +0x40 with kRows rows. ListLocal stores that value
// as the local's first word, which ListView checks for.
uint32_t ListQuery(uintptr_t rows, uintptr_t count, uintptr_t) {
  return rows == At(kWorkPack) + 0x40 && count == kRows ? 0x99 : 0;
}
void ListLocal(uintptr_t local, uintptr_t query) {
  const uint32_t words[2] = {static_cast<uint32_t>(query), 0};
  std::memcpy(reinterpret_cast<void*>(local), words, sizeof words);
}
// The view exists for the query of the WorkPack's rows and a row record inside them.
void ListView(uintptr_t row, uintptr_t out, uintptr_t local) {
  // A row is known only if its record names the WorkPack and its address is a whole number of
  // rows, each kRowWords * 4 bytes, past the rows at +0x40. An address inside a row, or before the
  // rows, gets two zero words.
  const uint32_t rowAt = Word(row);
  const bool known = Word(local) == 0x99 && Word(row + 4) == At(kWorkPack) && rowAt >= At(kWorkPack) + 0x40 &&
                     (rowAt - At(kWorkPack) - 0x40) % (kRowWords * 4) == 0;
  const uint32_t words[2] = {known ? kListViewValue : 0u, known ? kKind : 0u};
  std::memcpy(reinterpret_cast<void*>(out), words, sizeof words);
}
uint32_t Alloc(uintptr_t size) {
  // Only 52-byte requests succeed. Each block lies 64 bytes per block recorded so far into
  // kBlocks, so with two recorded the next comes at kBlocks + 128.
  if (g_fake.allocFails || size != 52) return 0;
  const uint32_t block = At(kBlocks + 64 * static_cast<uint32_t>(g_fake.blocks.size()));
  g_fake.blocks.push_back(block);
  std::memset(reinterpret_cast<void*>(vesk::HostPointer(block)), 0xCD, 52);  // the host's memory is not cleared
  return block;
}
// Each planted instance records its own offset. Any nonzero byte left in the work area marks the
// call as not zeroed, and the 0xEE fill afterwards means a later call sees zeros only if the
// caller clears the area again.
template <uint32_t Offset>
void Constructor(uintptr_t context, uintptr_t element, uintptr_t work) {
  const auto* c = reinterpret_cast<const cv::BuildContext*>(context);
  ConstructorCall call{Offset, element, {}, c->handles, true};
  std::memcpy(call.position, c->position, sizeof call.position);
  auto* bytes = reinterpret_cast<uint8_t*>(work);
  for (uint32_t i = 0; i < cv::kConstructorWorkBytes; ++i) call.workZeroed = call.workZeroed && bytes[i] == 0;
  std::memset(bytes, 0xEE, cv::kConstructorWorkBytes);
  if (g_fake.constructorsSetHandle) std::memcpy(reinterpret_cast<void*>(vesk::HostPointer(c->handles)), &kHandle, 4);
  g_fake.constructors.push_back(call);
}
// Position, colour, radius and life stay zero without a block.
void LightRecord(uint32_t function, uint32_t handle, const cv::LightBlock* block) {
  LightCall call{function, handle, {}, {}, 0.0f, 0};
  if (block != nullptr) {
    std::memcpy(call.position, block->position, sizeof call.position);
    std::memcpy(call.colour, block->colour, sizeof call.colour);
    call.radius = block->radius;
    call.life = block->lifeFrames;
  }
  g_fake.lights.push_back(call);
}
void LightInit(uintptr_t block) { LightRecord(kLightInit, 0, reinterpret_cast<const cv::LightBlock*>(block)); }
// this-call on the light's storage with (pointer to a pointer to the block, matrix, callback).
uint32_t LightCreate(uintptr_t storage, uintptr_t description, uintptr_t matrix, uintptr_t callback) {
  // A handle is given only with nonzero storage, a null matrix and callback, and a nonzero next
  // handle, which then counts up. The description holds the block's address, not the block.
  const uint32_t handle = g_fake.nextLightHandle == 0 || storage == 0 || matrix != 0 || callback != 0
                              ? 0
                              : g_fake.nextLightHandle++;
  LightRecord(kLightCreate, handle, reinterpret_cast<const cv::LightBlock*>(vesk::HostPointer(Word(description))));
  return handle;
}
// The handle survives the update only while lightUpdateKeeps is set.
uint32_t LightUpdate(uintptr_t handle) {
  LightRecord(kLightUpdate, static_cast<uint32_t>(handle), nullptr);
  return g_fake.lightUpdateKeeps ? static_cast<uint32_t>(handle) : 0;
}
void LightRemove(uintptr_t handle) { LightRecord(kLightRemove, static_cast<uint32_t>(handle), nullptr); }
void Shake(uintptr_t position, uintptr_t kind) {
  const float* p = reinterpret_cast<const float*>(position);
  g_fake.shakes.push_back({p[0], p[1], p[2], static_cast<float>(kind)});
}

void Plant(uint32_t offset, auto function) {
  vesk::test::stages::PlantHostFunction(offset, reinterpret_cast<const void*>(function));
}

// Lays the WorkPack header with its rows at +0x40, the offset ListQuery and ListView expect. Also
// lays the list's element count, stride and data offset, and a nonzero actor list head.
void LayWorkPack() {
  WriteHostU32(kListKindWord, kKind);
  WriteHostU32(kWorkPack + 0x10, kRows);
  WriteHostU32(kWorkPack + 0x14, kRowWords);
  WriteHostU32(kWorkPack + 0x20, 0x40);
  WriteHostU32(kList + 0x18, kListElements);
  WriteHostU32(kList + 0x1C, kListStride);
  WriteHostU32(kList + 0x24, kListDataAt);
  WriteHostU32(kListKey - 4, 0x4B45590A);
  WriteHostU32(kActorList, 0x0CAFE000);
}

}  // namespace

uint32_t At(uint32_t offset) { return static_cast<uint32_t>(vesk::HostBase() + offset); }

FakeEffects& Fake() { return g_fake; }

// Takes at most four layers. Each layer's constructors are copied into out's own arrays and
// pointed at there, so out must outlive any use of the recipe.
void MakeRecipe(TestRecipe& out, uint32_t effectId, const std::vector<std::pair<uint32_t, std::vector<uint32_t>>>& layers) {
  out = {};
  out.recipe.effectId = effectId;
  out.recipe.words[0] = 0x1111;
  out.recipe.words[1] = 0xBA5EBA11;
  out.recipe.head = g_head;
  for (size_t k = 0; k < layers.size() && k < 4; ++k) {
    auto& layer = out.recipe.layers[k];
    layer.listKey = kBias + kListKey;
    layer.row = layers[k].first;
    std::copy(layers[k].second.begin(), layers[k].second.end(), out.constructors[k]);
    layer.constructors = out.constructors[k];
    layer.count = static_cast<uint32_t>(layers[k].second.size());
  }
}

uint32_t HeadAddress() { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_head)); }

// Resets g_fake first, since otherwise the workPack and listOwner set next would be wiped. The
// settings path is set before the first Settings call.
void VfxHostTest::SetUp() {
  g_fake = {};
  g_fake.workPack = At(kWorkPack);
  g_fake.listOwner = At(kList);
  Plant(kNodeTransform, &NodeTransform);
  Plant(kNodeOrientation, &NodeOrientation);
  Plant(kNodeBank, &NodeBank);
  Plant(kStageQuery, &StageQuery);
  Plant(kConstruct, &Construct);
  Plant(kBankFind, &BankFind);
  Plant(kWorkPackOf, &WorkPackOf);
  Plant(kOwnerOf, &OwnerOf);
  Plant(kListQuery, &ListQuery);
  Plant(kListLocal, &ListLocal);
  Plant(kListView, &ListView);
  Plant(kAlloc, &Alloc);
  Plant(kLightInit, &LightInit);
  Plant(kLightCreate, &LightCreate);
  Plant(kLightUpdate, &LightUpdate);
  Plant(kLightRemove, &LightRemove);
  Plant(kShake, &Shake);
  Plant(kCtorA - kBias, &Constructor<kCtorA - kBias>);
  Plant(kCtorB - kBias, &Constructor<kCtorB - kBias>);
  Plant(kCtorC - kBias, &Constructor<kCtorC - kBias>);
  Plant(kGpu - kBias, &Constructor<kGpu - kBias>);
  Plant(kCpu - kBias, &Constructor<kCpu - kBias>);
  Plant(kBillboard - kBias, &Constructor<kBillboard - kBias>);
  Plant(kStillBillboard - kBias, &Constructor<kStillBillboard - kBias>);
  LayWorkPack();
  LayEvent();

  settings_ = (folder_.Path() / cv::kVfxIniName).string();
  cv::SetVfxSettingsPath(settings_.c_str());
  Settings("");
  log_ = (folder_.Path() / cv::kVfxLogName).string();
  cv::VfxLogger().Prepare(log_, cv::kDetailLevel, 0);
  cv::Ambient().Clear();
  cv::Lights().Reset();
  cv::SetGenericRecipes(nullptr);
}

void VfxHostTest::TearDown() {
  cv::SetGenericRecipes(nullptr);
  cv::VfxLogger().Prepare(log_, 0, 0);
  cv::VfxSettings().Clear();
}

// Clearing the cached settings makes the next read take the newly written file.
void VfxHostTest::Settings(const std::string& text) {
  folder_.Write(cv::kVfxIniName, text);
  cv::VfxSettings().Clear();
}

// The node pair always comes first, with class 0 unless node is set, then the impact and
// second-node pairs as asked. The event holds the pairs' start and one-past-end; for example, node
// and impact give four words, so end = start + 16.
void VfxHostTest::LayEvent(bool node, bool impact, bool secondNode) {
  std::vector<uint32_t> pairs;
  pairs.insert(pairs.end(), {kNode, node ? At(kNodeClass) : 0u});
  if (impact) pairs.insert(pairs.end(), {At(kImpactPoint), At(kImpactClass)});
  if (secondNode) pairs.insert(pairs.end(), {kSecondNode, At(kNodeClass)});
  for (size_t i = 0; i < pairs.size(); ++i) WriteHostU32(kPairs + 4 * static_cast<uint32_t>(i), pairs[i]);
  WriteHostU32(kEvent, At(kPairs));
  WriteHostU32(kEvent + 4, At(kPairs) + 4 * static_cast<uint32_t>(pairs.size()));
  const float point[4] = {-5.0f, 6.5f, 7.25f, 1.0f};
  std::vector<uint8_t> bytes(16);
  std::memcpy(bytes.data(), point, 16);
  vesk::test::WriteHost(kImpactPoint, bytes);
}

// Reads the whole log file anew on each call.
std::vector<std::string> VfxHostTest::Lines() const {
  std::vector<std::string> lines;
  std::istringstream in(vesk::test::ReadFileText(log_));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool VfxHostTest::HasLine(const std::string& text) const {
  for (const std::string& line : Lines()) {
    if (line == text) return true;
  }
  return false;
}

uint32_t VfxHostTest::ActorListHead() const { return ReadHostU32(kActorList); }

}  // namespace vfxtest
