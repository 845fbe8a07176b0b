// The shipped tables, the classification of costume names and the recognition of model
// blocks and actors.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string_view>

#include "extra/costume/costume_model.h"
#include "tests/extra_costume/costume_fixture.h"

namespace vesk::test {
namespace {

using vesk::extra::CostumeModel;
using vesk::extra::CostumeOp;
using vesk::extra::CostumeTables;

// One expected row of the shipped table. It gives the row's name, kind, model size and node count,
// and lists its ops in the order OpsOf must return them, since they are compared by index.
struct KnownRow {
  const char* name;
  uint8_t kind;
  uint32_t modelSize;
  uint16_t nodeCount;
  std::vector<CostumeOp> ops;
};

// Linear scan that returns the first row whose name equals the given one, or nullptr when none
// does. A duplicated name would only ever yield its earliest row.
const CostumeModel* RowNamed(const CostumeTables& tables, std::string_view name) {
  for (const CostumeModel& row : tables.models) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

// Checks four rows field by field, including each op's node and both forms. It also pins
// HELENA_DLCU_025 as the first row and PHASE4_DLCU_035 as the last.
TEST(ShippedTables, HoldTheKnownRowsFirstAndLast) {
  const CostumeTables tables = StateCostumes::Data::Tables();
  const std::vector<KnownRow> known = {
      {"HELENA_DLCU_025", 0, 2082272, 231, {{226, 1, 0}, {227, 0, 1}, {229, 1, 0}, {230, 0, 1}}},
      {"NYOTENGU_DLCU_028", 1, 4255888, 227, {{192, 1, 0}, {225, 1, 0}, {226, 0, 1}}},
      {"MARIE_DLCU_028", 1, 2432112, 559, {{552, 0, 1}, {555, 1, 0}, {556, 0, 1}}},
      {"PHASE4_DLCU_035", 1, 3075664, 423, {{417, 1, 0}, {418, 1, 0}, {419, 0, 1}}},
  };
  for (const KnownRow& expected : known) {
    // Labels every failure inside this iteration with the row's name.
    SCOPED_TRACE(expected.name);
    const CostumeModel* row = RowNamed(tables, expected.name);
    // ASSERT rather than EXPECT, because the checks below dereference the row.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->kind, expected.kind);
    EXPECT_EQ(row->modelSize, expected.modelSize);
    EXPECT_EQ(row->nodeCount, expected.nodeCount);
    const auto ops = tables.OpsOf(*row);
    ASSERT_EQ(ops.size(), expected.ops.size());
    for (size_t i = 0; i < ops.size(); ++i) {
      EXPECT_EQ(ops[i].node, expected.ops[i].node);
      EXPECT_EQ(ops[i].form0, expected.ops[i].form0);
      EXPECT_EQ(ops[i].form1, expected.ops[i].form1);
    }
    // Of the four rows, only NYOTENGU_DLCU_028 is expected to report a form node. The expectation
    // is built from the name instead of being stored in KnownRow.
    EXPECT_EQ(vesk::extra::HasFormNode(*row), std::string_view(expected.name) == "NYOTENGU_DLCU_028");
  }
  EXPECT_STREQ(tables.models.front().name, "HELENA_DLCU_025");
  EXPECT_STREQ(tables.models.back().name, "PHASE4_DLCU_035");
}

// Going by these cases, the result is the shipped row's kind plus one: HELENA kind 0 gives 1, and
// the kind 1 rows give 2. An absent row gives 0: number 24, the four-digit 1025, and a null
// character.
TEST(ShippedTables, ClassifyCostumeNames) {
  struct Case {
    const char* character;
    unsigned number;
    int kind;
  };
  const Case cases[] = {
      {"HELENA", 25, 1}, {"MARIE", 28, 2}, {"NYOTENGU", 28, 2}, {"PHASE4", 35, 2},
      {"HELENA", 24, 0}, {"HELENA", 1025, 0}, {nullptr, 25, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StateCostumes::ClassifyCostume(c.character, c.number), c.kind)
        << (c.character != nullptr ? c.character : "(null)") << " " << c.number;
  }
}

// A row named EDGE_DLCU_1000 exists, yet number 1000 still classifies as 0, while 999 finds its
// row. All checks are EXPECTs, so the table reset at the end always runs.
TEST(CostumeNumbers, StopBelowOneThousand) {
  TableBuilder tables;
  // AddRow takes the row, then the model size, header hash and guard hash. The two rows get
  // different hash values, 1 and 2, so only the number in the name separates how they classify.
  tables.AddRow({"EDGE_DLCU_999", vesk::extra::kDestructionKind, 8, {}, {}}, 4096, 1, 1);
  tables.AddRow({"EDGE_DLCU_1000", vesk::extra::kTransformationKind, 8, {}, {}}, 4096, 2, 2);
  StateCostumes::UseTablesForTests(&tables.Tables());
  EXPECT_EQ(StateCostumes::ClassifyCostume("EDGE", 999), 1);
  EXPECT_EQ(StateCostumes::ClassifyCostume("EDGE", 1000), 0);
  StateCostumes::UseTablesForTests(nullptr);
}

// Two rows of the same size and header: the first hashes three ranges, the second only
// the first two. Only the first row that matches by size and header is ever tried.
TEST(CostumeRecognition, TakesOnlyTheFirstRowOfTheRightSizeAndHeader) {
  FakeModel model(0x3000, 5);
  // Guards are read here as offset and length pairs: 32 to 35, 100 to 107 and 200 to 221. The
  // second row lacks the third range.
  const ModelSpec first{"FIRST_DLCU_001", vesk::extra::kDestructionKind, 40, {}, {{32, 4}, {100, 8}, {200, 22}}};
  const ModelSpec second{"SECOND_DLCU_002", vesk::extra::kDestructionKind, 40, {}, {{32, 4}, {100, 8}}};
  TableBuilder tables;
  tables.Add(first, model);
  tables.Add(second, model);
  TableBuilder secondAlone;
  secondAlone.Add(second, model);

  struct Case {
    const char* change;
    size_t offset;  // byte flipped, or SIZE_MAX for none
    const char* recognised;
  };
  // The size word sits at offset 16, so flipping byte 17 changes it. Byte 205 lies inside 200 to
  // 221, byte 107 inside 100 to 107, and byte 150 lies in no range, so that flip changes nothing
  // recognised.
  const Case cases[] = {
      {"nothing", SIZE_MAX, "FIRST_DLCU_001"},
      {"magic", 1, nullptr},
      {"size word", 17, nullptr},
      {"header byte", 85, nullptr},
      {"byte of the third guard range", 205, nullptr},
      {"byte of the second guard range", 107, nullptr},
      {"byte outside every range", 150, "FIRST_DLCU_001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // XOR with 1 is undone by the same XOR at the end of the loop, so every case starts from the
    // unchanged block.
    if (c.offset != SIZE_MAX) model.Bytes()[c.offset] ^= 0x01;
    const CostumeModel* row = vesk::extra::IdentifyCostumeModel(tables.Tables(), model.Address());
    EXPECT_STREQ(row != nullptr ? row->name : nullptr, c.recognised);
    // With byte 205 flipped, the first row's third range fails. The second row, which never hashes
    // that range, would accept the block alone, but the combined table still answers null.
    if (c.offset == 205) {
      // The second row alone would have taken the block.
      EXPECT_NE(vesk::extra::IdentifyCostumeModel(secondAlone.Tables(), model.Address()), nullptr);
    }
    if (c.offset != SIZE_MAX) model.Bytes()[c.offset] ^= 0x01;
  }
}

TEST(CostumeRecognition, NeedsTheWholeBlockReadable) {
  FakeModel model(0x3000, 6);
  const ModelSpec description{"LONG_DLCU_001", vesk::extra::kDestructionKind, 40, {}, {{32, 4}}};
  // The size word claims a page more than the host committed.
  const uint32_t claimed = model.Size() + 0x1000;
  // Writes the inflated size into the size word at offset 16.
  std::memcpy(model.Bytes() + 16, &claimed, sizeof claimed);
  TableBuilder tables;
  // The row is built with the claimed size and the model's real hashes, so only the readability of
  // the whole block differs. The header match therefore succeeds, while full identification fails.
  tables.AddRow(description, claimed, model.HeaderHash(), model.GuardHash(description.guards));
  EXPECT_NE(vesk::extra::MatchCostumeHeader(tables.Tables(), model.Address()), nullptr);
  EXPECT_EQ(vesk::extra::IdentifyCostumeModel(tables.Tables(), model.Address()), nullptr);
}

// An actor that does not fully resolve is never written.
TEST_F(CostumeTest, ActorsThatDoNotResolveAreLeftAlone) {
  // A separate model that was never added to any table.
  FakeModel unknown(0x3000, 9);
  const std::vector<uint8_t> native = NativeNodes(kDestruction.nodeCount);
  struct Case {
    const char* what;
    std::function<void(FakeActor&)> change;
  };
  // Lengths 41 and 39 sit one byte on either side of the row's node count.
  const Case cases[] = {
      {"node block one byte longer than the row's", [](FakeActor& a) { a.SetNodeLength(41); }},
      {"node block one byte shorter", [](FakeActor& a) { a.SetNodeLength(39); }},
      {"read-only node block", [](FakeActor& a) { a.ProtectNodes(PAGE_READONLY); }},
      {"model not in the tables", [&](FakeActor& a) { a.SetModel(unknown); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh actor each case, so no change leaks into the next case.
    FakeActor actor(destruction_, native);
    c.change(actor);
    EXPECT_FALSE(StateCostumes::OnBeforeRender(actor.Pointer()));
    EXPECT_FALSE(StateCostumes::OnConfirmedHit(actor.Pointer()));
    EXPECT_EQ(StateCostumes::ModelName(actor.Pointer()), nullptr);
    // The node bytes must still equal the native ones after both hooks.
    EXPECT_EQ(actor.Nodes(), native);
  }
  // No case may log a single line.
  EXPECT_TRUE(Lines().empty());
}

// The node block an actor names is taken only when it starts somewhere, ends above its
// start exactly the row's node count further on, and all of it is writable: here in
// memory whose last committed byte is the block's last node.
TEST_F(CostumeTest, AnActorResolvesOnlyOverTheRowsWholeNodeBlock) {
  const uint32_t count = kDestruction.nodeCount;
  LowBlock page(0x1000);
  // Start address chosen so that start plus count lands exactly on the page's end. With a page at
  // A and a count of 40, nodes run from A+0x1000-40 up to A+0x1000.
  const uint32_t flush = page.Address() + 0x1000 - count;
  FakeActor actor(destruction_, NativeNodes(count));
  struct Case {
    const char* range;
    uint32_t start;
    uint32_t end;
    bool resolves;
  };
  const Case cases[] = {
      {"the row's count, ending with its memory", flush, flush + count, true},
      {"empty", flush, flush, false},
      {"reversed", flush + count, flush, false},
      {"one node", flush, flush + 1, false},
      {"the row's count from address 0", 0, count, false},
      {"the row's count, its last node past the memory", flush + 1, flush + 1 + count, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    actor.SetNodeRange(c.start, c.end);
    const auto resolved = vesk::extra::ResolveCostumeActor(tables_.Tables(), actor.Address());
    ASSERT_EQ(resolved.has_value(), c.resolves);
    // Start, end and row are only compared when the case resolves.
    if (!c.resolves) continue;
    EXPECT_EQ(resolved->nodeStart, c.start);
    EXPECT_EQ(resolved->nodeEnd, c.end);
    EXPECT_STREQ(tables_.Tables().models[resolved->row].name, kDestruction.name.c_str());
  }
}

}  // namespace
}  // namespace vesk::test
