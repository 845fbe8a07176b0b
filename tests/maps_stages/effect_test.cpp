// The node accessor, the shared render slot and the emitter routine of the effect
// actors, calling into host functions that the test plants in the fake host.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/host/host_address.h"
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "testsupport/fake_host.h"
#include "testsupport/fake_stages.h"

namespace TarnMaps::ExtraStages {
namespace {

using vesk::test::WriteHostU32;
using vesk::test::stages::PlantHostFunction;

// Fake-host offsets where the test builds an object and its node array.
constexpr uint32_t kObject = 0x1800000;
constexpr uint32_t kNodes = 0x1800100;

// Turns a fake-host offset into the 32-bit address that host data would hold.
uint32_t HostAddress(uint32_t offset) { return static_cast<uint32_t>(vesk::HostAt(offset)); }

// Per the cases, NodeAt returns array[index] only while index < count and count < 1024. Count 1023
// with index 1022 works, count 1024 refuses even index 1, and count 0 refuses all. A null array
// word or a null object gives 0.
TEST(NodeAt, OnlyInsideACountBelow1024) {
  WriteHostU32(kObject + kHostNodeArray, HostAddress(kNodes));
  for (uint32_t i = 0; i < 1024; ++i) WriteHostU32(kNodes + 4 * i, 0x5000 + i);
  const uintptr_t object = vesk::HostAt(kObject);
  struct Case {
    uint32_t count;
    uint32_t index;
    uintptr_t node;
  } cases[] = {
      {3, 0, 0x5000}, {3, 2, 0x5002}, {3, 3, 0}, {1023, 1022, 0x5000 + 1022}, {1024, 1, 0}, {0, 0, 0},
  };
  for (const Case& c : cases) {
    WriteHostU32(kObject + kHostNodeCount, c.count);
    EXPECT_EQ(NodeAt(object, c.index), c.node) << c.count << " " << c.index;
  }
  WriteHostU32(kObject + kHostNodeArray, 0);
  WriteHostU32(kObject + kHostNodeCount, 3);
  EXPECT_EQ(NodeAt(object, 1), 0u);
  EXPECT_EQ(NodeAt(0, 1), 0u);
}

// ---- host functions planted for the effect tests

struct Calls {
  // Each planted function records what it received. Tests reset this with g_calls = {}. In
  // `handlers`, one call appends four values, so its size divided by 4 is the number of handler
  // calls.
  std::vector<uintptr_t> effectCall2;  // object, argument
  std::vector<uintptr_t> typeQuery;    // base, count word, pair[0], pair[1]
  uintptr_t typeLocal = 0;
  uint32_t typeLocalValue = 0;
  uintptr_t viewRecord = 0;
  uintptr_t viewLocal = 0;
  uint32_t bankHandle = 0;
  uintptr_t emitterWork = 0;
  uint32_t emitterEntry = 0;
  std::vector<uintptr_t> handlers;  // context, element, definition, work
};
Calls g_calls;

// What the planted functions answer.
constexpr uint32_t kTypeQuery = 0x5151;
constexpr uint32_t kHandle = 0x999;
// The two words TypedView writes out. Tests set the handle to 0 or the kind to another value to
// make the view refused, and set g_entry to change what Definition returns.
uint32_t g_viewHandle = kHandle;
uint32_t g_viewKind = 0;
uint32_t g_entry = 0;

// The distinct return value lets the test see that ForwardEffectSlot passes the host's result
// back.
uint32_t EffectCall2(uintptr_t object, uintptr_t argument) {
  g_calls.effectCall2 = {object, argument};
  return 0x77;
}

// Copies the two words behind `pair`, so the test can check both the table address and the word
// stored before it.
uint32_t TypeQuery(uintptr_t base, uintptr_t countWord, uintptr_t pair) {
  uint32_t words[2];
  std::memcpy(words, reinterpret_cast<const void*>(pair), sizeof words);
  g_calls.typeQuery = {base, countWord, words[0], words[1]};
  return kTypeQuery;
}

void TypeLocal(uintptr_t local, uintptr_t query) {
  g_calls.typeLocal = local;
  g_calls.typeLocalValue = static_cast<uint32_t>(query);
}

// Writes the handle and kind into `output`, the pair the bind routines then check.
void TypedView(uintptr_t record, uintptr_t output, uintptr_t local) {
  g_calls.viewRecord = record;
  g_calls.viewLocal = local;
  const uint32_t words[2] = {g_viewHandle, g_viewKind};
  std::memcpy(reinterpret_cast<void*>(output), words, sizeof words);
}

uint32_t Definition(uintptr_t handle) {
  g_calls.bankHandle = static_cast<uint32_t>(handle);
  return g_entry;
}

void EmitterSetUp(uintptr_t work, uintptr_t entry) {
  g_calls.emitterWork = work;
  g_calls.emitterEntry = static_cast<uint32_t>(entry);
}

// Records the element address and entry that make up the pair, together with context and work, in
// that order.
void Handler(uintptr_t context, uintptr_t elementPair, uintptr_t work) {
  uint32_t pair[2];
  std::memcpy(pair, reinterpret_cast<const void*>(elementPair), sizeof pair);
  g_calls.handlers.insert(g_calls.handlers.end(), {context, pair[0], pair[1], work});
}

// The host is called with object + 24 and the argument, only while the word at GameEffectSystemPtr
// is nonzero. Otherwise the result is 0 and nothing is called.
TEST(ForwardEffectSlot, DrawsTheEmitterOnlyWhileTheEffectSystemExists) {
  SetHostBase(vesk::HostBase());
  PlantHostFunction(GameEffectCall2, reinterpret_cast<const void*>(&EffectCall2));
  g_calls = {};
  WriteHostU32(GameEffectSystemPtr, 0);
  EXPECT_EQ(ForwardEffectSlot(0x1000, 5), 0u);
  EXPECT_TRUE(g_calls.effectCall2.empty());
  WriteHostU32(GameEffectSystemPtr, 0x1234);
  EXPECT_EQ(ForwardEffectSlot(0x1000, 5), 0x77u);
  EXPECT_EQ(g_calls.effectCall2, (std::vector<uintptr_t>{0x1000 + 24, 5}));
  // Cleared so later tests start with no effect system.
  WriteHostU32(GameEffectSystemPtr, 0);
}

// A definition with its resource fields, a host table with the word before it, and the
// entry the host answers with.
constexpr uint32_t kResource = 0x1810000;
constexpr uint32_t kEntry = 0x1820000;
// The word just before this table, 0x1234 in SetUp, is passed to the type query with the table's
// address.
constexpr uint32_t kTableOffset = 0xC21A00;
constexpr uint32_t kKind = 0xABCD;
// Each of these offsets is planted with Handler in SetUp.
constexpr uint32_t kHandlerOffsets[3] = {0x100000, 0x100010, 0x100020};

class BindBank : public ::testing::Test {
 public:
  // Builds one consistent bind: resource base 0x40 and count word 7, an entry of 3 elements of 2
  // words at data offset 0x30, and a view whose kind matches GameEffectEntrySlot. Refusal loops
  // call SetUp again to undo each change.
  void SetUp() override {
    SetHostBase(vesk::HostBase());
    PlantHostFunction(GameEffectBankC, reinterpret_cast<const void*>(&TypeQuery));
    PlantHostFunction(GameEffectBankA, reinterpret_cast<const void*>(&TypeLocal));
    PlantHostFunction(GameEffectBankB, reinterpret_cast<const void*>(&TypedView));
    PlantHostFunction(GameEffectBank, reinterpret_cast<const void*>(&Definition));
    PlantHostFunction(GameEffectEmitter, reinterpret_cast<const void*>(&EmitterSetUp));
    for (uint32_t offset : kHandlerOffsets) PlantHostFunction(offset, reinterpret_cast<const void*>(&Handler));
    WriteHostU32(kResource + kResourceBaseOffset, 0x40);
    WriteHostU32(kResource + kResourceCountWord, 7);
    WriteHostU32(kTableOffset - 4, 0x1234);
    WriteHostU32(GameEffectEntrySlot, kKind);
    WriteHostU32(kEntry + kEntryElementCount, 3);
    WriteHostU32(kEntry + kEntryElementWords, 2);
    WriteHostU32(kEntry + kEntryDataOffset, 0x30);
    g_viewHandle = kHandle;
    g_viewKind = kKind;
    g_entry = HostAddress(kEntry);
    g_calls = {};
    record = {0x1111, HostAddress(kResource)};
  }

  // Handlers are passed as preferred addresses of their planted offsets; the mask selects which
  // elements get a handler call.
  bool Bind(uint32_t count, uint32_t mask) {
    for (size_t i = 0; i < 3; ++i) handlers[i] = vesk::PreferredFromOffset(kHandlerOffsets[i]);
    return BindBankElements(0xC0DE, &record, vesk::PreferredFromOffset(kTableOffset), handlers, count, mask);
  }

  EffectRecord record{};
  uint32_t handlers[3] = {};
};

// TypeQuery gets resource base + 0x40, the count word 7, and the table with the word before it.
// Its answer goes to TypeLocal. TypedView gets the record and that same local, and its handle goes
// to Definition. The entry reaches EmitterSetUp. Mask 0b101 then selects elements 0 and 2.
TEST_F(BindBank, RunsTheMaskedHandlersOnTheElementsOfTheHostsTypedView) {
  ASSERT_TRUE(Bind(3, 0b101));
  const uint32_t entry = HostAddress(kEntry);
  EXPECT_EQ(g_calls.typeQuery, (std::vector<uintptr_t>{vesk::HostAt(kResource) + 0x40, 7,
                                                       vesk::HostAt(kTableOffset), 0x1234}));
  EXPECT_EQ(g_calls.typeLocalValue, kTypeQuery);
  EXPECT_EQ(g_calls.viewRecord, reinterpret_cast<uintptr_t>(&record));
  EXPECT_EQ(g_calls.viewLocal, g_calls.typeLocal);
  EXPECT_EQ(g_calls.bankHandle, kHandle);
  EXPECT_EQ(g_calls.emitterEntry, entry);
  const uintptr_t work = g_calls.emitterWork;
  // Elements 0 and 2: entry + 0x30 + 4 x i x 2 words.
  EXPECT_EQ(g_calls.handlers, (std::vector<uintptr_t>{0xC0DE, entry + 0x30, entry, work,  //
                                                     0xC0DE, entry + 0x40, entry, work}));
}

// Each case breaks one link: no resource, count 0 or 129, a zero handle, another kind, no entry,
// the empty definition, a count above the 3 elements, or an element size of 0 or 4097 words. 4096
// words is still accepted: with mask ~0u and count 3, there are 3 calls (12 values).
TEST_F(BindBank, RefusesWithoutRunningAnyHandler) {
  struct Case {
    const char* what;
    void (*change)(BindBank&);
    uint32_t count;
  } cases[] = {
      {"no resource", [](BindBank& t) { t.record.resource = 0; }, 3},
      {"count 0", [](BindBank&) {}, 0},
      {"count 129", [](BindBank&) {}, 129},
      {"no typed object", [](BindBank&) { g_viewHandle = 0; }, 3},
      {"another kind", [](BindBank&) { g_viewKind = kKind + 1; }, 3},
      {"no definition", [](BindBank&) { g_entry = 0; }, 3},
      {"the empty definition", [](BindBank&) { g_entry = HostAddress(GameEffectEntryVtbl); }, 3},
      {"fewer elements than asked", [](BindBank&) {}, 4},
      {"element size 0", [](BindBank&) { WriteHostU32(kEntry + kEntryElementWords, 0); }, 3},
      {"element size 4097", [](BindBank&) { WriteHostU32(kEntry + kEntryElementWords, 4097); }, 3},
  };
  for (const Case& c : cases) {
    // Re-running SetUp undoes the previous case's change to globals and fields.
    SetUp();
    c.change(*this);
    EXPECT_FALSE(Bind(c.count, ~0u)) << c.what;
    EXPECT_TRUE(g_calls.handlers.empty()) << c.what;
  }
  SetUp();
  WriteHostU32(kEntry + kEntryElementWords, 4096);
  EXPECT_TRUE(Bind(3, ~0u));
  EXPECT_EQ(g_calls.handlers.size(), 12u);
}

// The single-element member: one routine by its absolute address, on element i, with
// a copy of the spawn parameters made for the call.
std::vector<uint8_t> g_parametersSeen;

// Keeps the bytes behind context, so the test can compare them with the caller's parameters.
void CopyingHandler(uintptr_t context, uintptr_t elementPair, uintptr_t work) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(context);
  g_parametersSeen.assign(bytes, bytes + sizeof(SpawnParameters));
  Handler(context, elementPair, work);
}

TEST_F(BindBank, TheSingleElementMemberRunsItsRoutineOnACopyOfTheParameters) {
  PlantHostFunction(kHandlerOffsets[0], reinterpret_cast<const void*>(&CopyingHandler));
  SpawnParameters parameters{};
  for (int i = 0; i < 16; ++i) parameters.transform[i] = static_cast<float>(i);
  parameters.position[3] = 1.0f;
  parameters.entryWords[0] = 0xE1E1E1E1;
  parameters.model = 0x4D4D;
  parameters.target = 0x7A7A;
  const uint32_t routine = HostAddress(kHandlerOffsets[0]);
  const uint32_t entry = HostAddress(kEntry);
  // The typed view holds 3 elements: index 2 is the last one bound.
  ASSERT_TRUE(BindBankElementAt(&parameters, &record, vesk::PreferredFromOffset(kTableOffset), &routine, 2));
  ASSERT_EQ(g_calls.handlers.size(), 4u);
  // Context is a different address from the caller's struct, but per the memcmp below its bytes
  // are equal.
  EXPECT_NE(g_calls.handlers[0], reinterpret_cast<uintptr_t>(&parameters));
  EXPECT_EQ(g_calls.handlers[1], entry + 0x30 + 4 * 2 * 2);
  EXPECT_EQ(g_calls.handlers[2], entry);
  EXPECT_EQ(g_calls.handlers[3], g_calls.emitterWork);
  EXPECT_EQ(g_calls.emitterEntry, entry);
  EXPECT_EQ(g_parametersSeen.size(), sizeof parameters);
  EXPECT_EQ(std::memcmp(g_parametersSeen.data(), &parameters, sizeof parameters), 0);

  const struct {
    const char* what;
    void (*change)(BindBank&);
    uint32_t index;
  } refusals[] = {
      {"index 3 of 3", [](BindBank&) {}, 3},
      {"no definition", [](BindBank& t) { t.record.resource = 0; }, 0},
      {"the view refused", [](BindBank&) { g_viewKind = kKind + 1; }, 0},
      {"the largest index", [](BindBank&) {}, UINT32_MAX},
  };
  // Index 3 is past the 3 elements, and UINT32_MAX checks the largest index; the other cases break
  // the resource or the view.
  for (const auto& c : refusals) {
    SetUp();
    c.change(*this);
    EXPECT_FALSE(BindBankElementAt(&parameters, &record, vesk::PreferredFromOffset(kTableOffset), &routine, c.index))
        << c.what;
    EXPECT_TRUE(g_calls.handlers.empty()) << c.what;
  }
}

// The range member: constructor k on element first + k, each handed its own copy of the
// spawn parameters; the position's w is 1.0 only for the call of host offset 0x19D080.
std::vector<std::vector<uint8_t>> g_copies;

// Keeps one byte copy per call, so each constructor's copy can be checked separately.
void RangeHandler(uintptr_t context, uintptr_t elementPair, uintptr_t work) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(context);
  g_copies.emplace_back(bytes, bytes + sizeof(SpawnParameters));
  Handler(context, elementPair, work);
}

TEST_F(BindBank, TheRangeMemberRunsEachConstructorOnItsElementWithAFreshCopy) {
  PlantHostFunction(kHandlerOffsets[0], reinterpret_cast<const void*>(&RangeHandler));
  PlantHostFunction(0x19D080, reinterpret_cast<const void*>(&RangeHandler));
  g_copies.clear();
  SpawnParameters parameters{};
  parameters.position[0] = 2.0f;
  parameters.position[3] = 0.0f;
  parameters.model = 0x4D4D;
  const uint32_t constructors[2] = {vesk::PreferredFromOffset(kHandlerOffsets[0]), 0x59D080};
  const uint32_t entry = HostAddress(kEntry);
  // Elements 1 and 2 of a view of 3: first + count = 3 is the limit that passes.
  ASSERT_TRUE(BindBankRange(&parameters, &record, vesk::PreferredFromOffset(kTableOffset), constructors, 2, 1));
  ASSERT_EQ(g_calls.handlers.size(), 8u);
  EXPECT_EQ(g_calls.handlers[1], entry + 0x30 + 4 * 1 * 2);
  EXPECT_EQ(g_calls.handlers[5], entry + 0x30 + 4 * 2 * 2);
  EXPECT_EQ(g_calls.handlers[2], entry);
  ASSERT_EQ(g_copies.size(), 2u);
  SpawnParameters seen[2];
  std::memcpy(&seen[0], g_copies[0].data(), sizeof parameters);
  std::memcpy(&seen[1], g_copies[1].data(), sizeof parameters);
  // The first copy matches the caller's struct byte for byte. The second has w set to 1.0 but
  // keeps position[0] and model.
  EXPECT_EQ(std::memcmp(&seen[0], &parameters, sizeof parameters), 0);
  EXPECT_EQ(seen[1].position[3], 1.0f);
  EXPECT_EQ(seen[1].position[0], 2.0f);
  EXPECT_EQ(seen[1].model, 0x4D4Du);
  EXPECT_EQ(parameters.position[3], 0.0f) << "the caller's parameters are never changed";

  const struct {
    const char* what;
    void (*change)(BindBank&);
    uint32_t count;
    uint32_t first;
  } refusals[] = {
      {"first + count one above the view", [](BindBank&) {}, 2, 2},
      {"count 0", [](BindBank&) {}, 0, 0},
      {"a first that wraps", [](BindBank&) {}, 2, UINT32_MAX},
      {"no definition", [](BindBank& t) { t.record.resource = 0; }, 1, 0},
      {"the view refused", [](BindBank&) { g_viewKind = kKind + 1; }, 1, 0},
  };
  // first + count 4 exceeds the 3 elements, count 0 binds nothing, and first UINT32_MAX would wrap
  // when added to the count. All of these refuse before any constructor runs.
  for (const auto& c : refusals) {
    SetUp();
    c.change(*this);
    EXPECT_FALSE(BindBankRange(&parameters, &record, vesk::PreferredFromOffset(kTableOffset), constructors, c.count,
                               c.first))
        << c.what;
    EXPECT_TRUE(g_calls.handlers.empty()) << c.what;
  }
}

}  // namespace
}  // namespace TarnMaps::ExtraStages
