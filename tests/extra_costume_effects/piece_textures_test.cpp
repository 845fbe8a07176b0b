// The victim's own piece textures: its model's piece object read from built models, the
// pieces texture list copied and rebased into the rotating pages, and every malformed
// model or list leaving the common white pieces.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

#include "extra/costume/effects/costume_pieces.h"
#include "tests/extra_costume_effects/effects_fixture.h"
#include "tests/extra_costume_effects/piece_model.h"
#include "testsupport/fake_host.h"

namespace vesk::test::fx {
namespace {

using namespace vesk::extra;

// The one line pushed whenever the victim's model or list is refused.
constexpr char kWhitePieces[] = "Costume pieces: victim WGT_eff not usable, common white pieces kept.";
constexpr uint32_t kListTable = 0x30;  // four entries: the table ends at 0x40
constexpr uint32_t kPageBytes = 1024;

class PieceTextures : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    // The victim is the side 1 fighter wearing destruction_, the model that Lay writes into.
    victim_ = &Fighter(1, destruction_, Intact(), 9);
    Lay(PieceModelShape{});
    LayList({0x100, 0x200, 0, 0x300});
    // Drains the lines pushed during setup, so each test sees only its own.
    Pushed();
  }

  void Lay(const PieceModelShape& shape) { LayPieceModel(destruction_.Bytes(), destruction_.Size(), shape); }
  static void LayList(const std::vector<uint32_t>& entries, uint32_t tableAt = kListTable,
                      uint32_t size = kListBytes) {
    LayPieceList(Host(kCommonModel), size, tableAt, entries);
  }
  uint8_t* Model() const { return destruction_.Bytes(); }
  uint32_t ModelWord(uint32_t offset) const {
    uint32_t v;
    std::memcpy(&v, Model() + offset, sizeof v);
    return v;
  }
  void PutModelWord(uint32_t offset, uint32_t value) { std::memcpy(Model() + offset, &value, sizeof value); }

  // Takes the victim's address and the pieces list at kCommonModel.
  std::optional<VictimPieceTextures> Find() { return FindVictimPieceTextures(victim_->Address(), At(kCommonModel)); }

  const FakeActor* victim_ = nullptr;
};

TEST_F(PieceTextures, IndicesFortyToFortySevenAreTakenAndTheCopyLeadsToTheVictimsTextures) {
  const auto found = Find();
  ASSERT_TRUE(found.has_value());
  // The smallest of the default indices {43, 40, …, 44}, which run from 40 to 47.
  EXPECT_EQ(found->first, 40u);
  EXPECT_EQ(Pushed(), (std::vector<std::string>{"Costume pieces: WGT_eff textures 40..47 of victim TMC (PS4 CBDF20)."}));

  const uint32_t copy = found->list;
  EXPECT_EQ(std::memcmp(reinterpret_cast<void*>(static_cast<uintptr_t>(copy)), Host(kCommonModel), kListTable), 0)
      << "the head as the list has it";
  // Counted from the copy, each offset reaches what it reached from the list; the
  // second reaches the victim's texture block.
  const uint32_t list = At(kCommonModel);
  // Each rebased entry is stored relative to the copy. Here the stored word is list + 0x100 -
  // copy, so that copy + word reaches the list's old target.
  EXPECT_EQ(copy + Word(copy + kListTable + 0), list + 0x100);
  EXPECT_EQ(copy + Word(copy + kListTable + 4), destruction_.Address() + kTextures);
  // A zero entry is left as zero rather than rebased.
  EXPECT_EQ(Word(copy + kListTable + 8), 0u) << "an empty entry stays empty";
  EXPECT_EQ(copy + Word(copy + kListTable + 12), list + 0x300);
  for (uint32_t at = 0x40; at < kPageBytes; at += 4) ASSERT_EQ(Word(copy + at), 0u) << "copied up to 0x40 only";
}

TEST_F(PieceTextures, TheLimitsThemselvesAreAccepted) {
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"64 sections", [&] { Lay({.sections = 64}); }},
      {"a name starting WGT_eff1", [&] { Lay({.pieceName = "WGT_eff1_cloth"}); }},
      {"min + 8 equal to the texture count", [&] { Lay({.textureCount = 48}); }},
      {"indices from 0", [&] { Lay({.indices = {7, 6, 5, 4, 3, 2, 1, 0}, .textureCount = 8}); }},
      {"offsets at the table's end and the block's last byte", [&] { LayList({0x40, 0, 0x3FF, 0}); }},
      {"a table ending at 1 KiB", [&] { LayList({0x400, 0x500, 0, 0x7FF}, 0x3F0, 0x800); }},
  };
  // Every case starts again from the default model and list, so each one changes exactly one
  // thing.
  for (const auto& [name, change] : cases) {
    Lay(PieceModelShape{});
    LayList({0x100, 0x200, 0, 0x300});
    change();
    EXPECT_TRUE(Find().has_value()) << name;
  }
}

TEST_F(PieceTextures, AMalformedModelOrListKeepsTheCommonWhitePiecesAndUsesNoPage) {
  const auto before = Find();
  ASSERT_TRUE(before.has_value());
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"seven distinct indices", [&] { Lay({.indices = {40, 41, 42, 43, 44, 45, 46, 46}}); }},
      {"eight indices with a gap", [&] { Lay({.indices = {40, 41, 42, 43, 44, 45, 46, 48}, .textureCount = 60}); }},
      {"no WGT_eff object", [&] { Lay({.pieceName = "WGT_efx"}); }},
      {"a name that only starts WGT_eff", [&] { Lay({.pieceName = "WGT_effX"}); }},
      {"7 parts", [&] { Lay({.indices = {40, 41, 42, 43, 44, 45, 46}}); }},
      {"9 parts", [&] { Lay({.indices = {40, 41, 42, 43, 44, 45, 46, 47, 48}, .textureCount = 60}); }},
      {"min + 8 above the texture count", [&] { Lay({.textureCount = 47}); }},
      {"65 sections", [&] { Lay({.sections = 65}); }},
      {"one section", [&] { Lay({.sections = 1}); }},
      {"a part with a zero used word", [&] { PutModelWord(kFirstPart + 3 * kPartBytes + 0x0C, 0); }},
      {"a part past the block", [&] { PutModelWord(kPieceObject + 0x60 + 12, 0x3000); }},
      {"a texture index past the block", [&] { PutModelWord(kFirstPart + 0x10, 0x2FF0); }},
      {"a texture block past the block", [&] { PutModelWord(kSectionTable + 4, 0x2FFE); }},
      {"no geometry tag", [&] { Model()[kGeometry + 5] = 'x'; }},
      {"no texture tag", [&] { Model()[kTextures + 3] = 'x'; }},
      {"a list over 1 KiB", [&] { LayList({0x500, 0x600, 0, 0x700}, 0x3F8, 0x800); }},
      {"a list offset inside the table", [&] { LayList({0x100, 0x200, 0x3C, 0x300}); }},
      {"a list offset past the block", [&] { LayList({0x100, 0x200, 0, kListBytes}); }},
      {"a list of one section", [&] { LayList({0x100}); }},
      {"a list of 65 sections", [&] { LayList(std::vector<uint32_t>(65, 0)); }},
  };
  for (const auto& [name, change] : cases) {
    Lay(PieceModelShape{});
    LayList({0x100, 0x200, 0, 0x300});
    change();
    // Drains earlier lines, so the comparison below sees only this refusal's line.
    Pushed();
    EXPECT_FALSE(Find().has_value()) << name;
    EXPECT_EQ(Pushed(), (std::vector<std::string>{kWhitePieces})) << name;
  }
  Lay(PieceModelShape{});
  LayList({0x100, 0x200, 0, 0x300});
  const auto after = Find();
  ASSERT_TRUE(after.has_value());
  // A refusal takes no page. The next success therefore takes the page after `before`, or the one
  // 15 pages back if the ring of 16 pages wraps there.
  const uint32_t next = before->list + kPageBytes;
  EXPECT_TRUE(after->list == next || after->list == before->list - 15 * kPageBytes) << "the page after the last one";
}

// Sixteen successes take sixteen distinct pages, and the seventeenth comes back to the first.
TEST_F(PieceTextures, TheSeventeenthSuccessReusesTheFirstPage) {
  std::vector<uint32_t> pages;
  for (int i = 0; i < 17; ++i) {
    const auto found = Find();
    ASSERT_TRUE(found.has_value()) << i;
    pages.push_back(found->list);
  }
  for (size_t i = 0; i < 16; ++i) {
    for (size_t j = 0; j < i; ++j) EXPECT_NE(pages[i], pages[j]) << i << " " << j;
  }
  EXPECT_EQ(pages[16], pages[0]);
}

}  // namespace
}  // namespace vesk::test::fx
