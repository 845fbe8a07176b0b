// The Crimson-VFX part on the fake host: the wait for the host's functions, class table,
// stage query and free callback slots (the test's own host data in place of the
// unrecorded one), the eight callbacks by compare-and-exchange with their undo, the
// generic handlers as their descriptors fill, and the recipe file's effect on the lines.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "maps/crimson_vfx/crimson_vfx.h"
#include "maps/crimson_vfx/vfx_draw.h"
#include "maps/crimson_vfx/vfx_effects.h"
#include "maps/crimson_vfx/vfx_log.h"
#include "maps/crimson_vfx/vfx_registration.h"
#include "maps/crimson_vfx/vfx_tables.h"
#include "testsupport/fake_host.h"
#include "tests/native/crimson_vfx/recipe_builder.h"

namespace {

using namespace TarnMaps::CrimsonVfx;
using namespace vesk::recipetest;
using vesk::test::ReadHostU32;
using vesk::test::WriteHost;
using vesk::test::WriteHostU32;

// Free host offsets for the test's functions and descriptors.
constexpr uint32_t kSiteArea = 0x1A00000;
// Descriptors sit kDescriptorStep apart, with the id at +0, the slot at +4 and the bank key at
// +0xC.
constexpr uint32_t kCallbackArea = 0x1A10000;
constexpr uint32_t kHandlerArea = 0x1A20000;
constexpr uint32_t kDescriptorStep = 0x20;
// The host's effect-actor class table, its draw entry, the stage query and scene.
constexpr uint32_t kActorTable = 0x96F80C;
constexpr uint32_t kStockDraw = 0x154E30;
constexpr uint32_t kStageQuery = 0x596570;
constexpr uint32_t kScenePointer = 0x2072580;
constexpr uint32_t kUploader = 0x82F860;

constexpr char kRefusedLine[] = "Refused: missing Crimson or unexpected native functions/descriptor (after 2 min).";
constexpr char kMissingLine[] =
    "Generic PS4 recipes missing (maps\\VeskStages\\CrimsonVFX.kvsd): generic effects off.";
constexpr char kIncompleteLine[] = "Refused: callback registration incomplete; restored our slots.";
// The upload worker's one line, whichever way it ends.
constexpr char kUploadLine[] = "v35 mapped pixel uploads";

uint32_t Value(const void* function) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(function)); }
uint32_t SlotOf(uint32_t descriptor) { return descriptor + 4; }

class VfxPartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each code site gets 16 bytes of room; lengths alternate 7 for even indexes and 8 for odd
    // ones, and byte 5 holds the index, so no two sites are alike; the same bytes go to the host
    // and into sites_, so every site matches until a case changes one.
    for (size_t i = 0; i < kCodeSites; ++i) {
      CodeSite& site = sites_[i];
      site.offset = kSiteArea + 16 * static_cast<uint32_t>(i);
      site.length = static_cast<uint8_t>(i % 2 == 0 ? 7 : 8);
      const uint8_t bytes[8] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, static_cast<uint8_t>(i), 0x56, 0x57};
      std::copy(bytes, bytes + site.length, site.bytes);
      WriteHost(site.offset, std::vector<uint8_t>(bytes, bytes + site.length));
    }
    for (size_t i = 0; i < kCallbackRows; ++i) {
      const uint32_t at = kCallbackArea + kDescriptorStep * static_cast<uint32_t>(i);
      // Each row gets a distinct bank key, 0xB0000000 + index; the row and the host's id and key
      // words agree, and the slot starts free.
      callbacks_[i] = {kCallbackIds[i], at, at + 0x10, 0xB0000000u + static_cast<uint32_t>(i)};
      WriteHostU32(at, kCallbackIds[i]);
      WriteHostU32(SlotOf(at), 0);
      WriteHostU32(at + 0xC, callbacks_[i].bankKey);
    }
    for (size_t i = 0; i < kHandlerRows; ++i) {
      // Handler descriptors start with their id and an empty slot; clearing the id later makes a
      // descriptor count as not yet filled.
      handlers_[i] = {kHandlerIds[i], kHandlerArea + kDescriptorStep * static_cast<uint32_t>(i)};
      WriteHostU32(handlers_[i].descriptorOffset, kHandlerIds[i]);
      WriteHostU32(SlotOf(handlers_[i].descriptorOffset), 0);
    }
    // Seven filler entries, then entry 2 at +8 points at the stock draw's host address; a refused
    // case writes back 0x00A00002, the filler value, to break exactly that link.
    for (uint32_t entry = 0; entry < 7; ++entry) WriteHostU32(kActorTable + 4 * entry, 0x00A00000 + entry);
    WriteHostU32(kActorTable + 8, static_cast<uint32_t>(vesk::HostAt(kStockDraw)));
    const uint32_t scene = static_cast<uint32_t>(vesk::HostAt(kScenePointer));
    // The scene pointer's host address is embedded lowest byte first at bytes 1 to 4.
    WriteHost(kStageQuery, {0xA1, uint8_t(scene), uint8_t(scene >> 8), uint8_t(scene >> 16), uint8_t(scene >> 24),
                            0x8B, 0x40, 0x0C, 0xC3});
    WriteHost(kUploader, std::vector<uint8_t>(6, 0));
    // The part uses the fixture's tables in place of the recorded HostData, which never matches;
    // TearDown clears this so later tests see the recorded data again.
    SetHostDataForTest(&data_);
  }
  void TearDown() override { SetHostDataForTest(nullptr); }

  std::string Folder() const { return game_.Path().string() + "\\"; }
  void WriteRecipes(const std::vector<uint8_t>& image) const {
    game_.Write(kRecipeFile, std::string(image.begin(), image.end()));
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    const std::string relative = std::string("Tarn-Logs\\") + "Tarn-Crimson-VFX.log";
    if (!game_.Exists(relative)) return lines;
    std::istringstream in(game_.Read(relative));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The lines of the part's own thread, in its order: the workers it starts write theirs
  // whenever the scheduler lets them.
  std::vector<std::string> PartLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : Lines()) {
      // rfind(text, 0) == 0 is a prefix test; upload-worker lines are dropped because where they
      // fall among the part's lines depends on scheduling.
      if (line.rfind(kUploadLine, 0) != 0) lines.push_back(line);
    }
    return lines;
  }
  bool HasLine(const std::string& text) const {
    for (const std::string& line : Lines()) {
      if (line == text) return true;
    }
    return false;
  }
  bool HasLineStarting(const std::string& text) const {
    for (const std::string& line : Lines()) {
      if (line.rfind(text, 0) == 0) return true;
    }
    return false;
  }
  // The worker threads end with these lines; the next test may not start before.
  void WaitForWorkers(bool handlers) const {
    // The upload worker always ends with its line; the handler worker's v13 summary is awaited
    // only when recipes were present.
    EXPECT_TRUE(vesk::test::WaitUntil([&] { return HasLineStarting(kUploadLine); },
                                      vesk::test::kGenerousWaitMs));
    if (!handlers) return;
    EXPECT_TRUE(vesk::test::WaitUntil([&] { return HasLineStarting("CRM VFX v13: "); }, vesk::test::kGenerousWaitMs));
  }
  // A worker's last line may be seen before its writer has closed the file.
  void RemoveLog() const {
    const auto log = game_.Path() / "Tarn-Logs" / "Tarn-Crimson-VFX.log";
    EXPECT_TRUE(vesk::test::WaitUntil(
        [&] {
          // Retried until removal succeeds, so the next case starts with an empty log instead of
          // failing on a file still held open.
          std::error_code error;
          std::filesystem::remove(log, error);
          return !error;
        },
        vesk::test::kGenerousWaitMs));
  }
  void ExpectCallbacksRegistered() const {
    for (size_t i = 0; i < kCallbackRows; ++i)
      EXPECT_EQ(ReadHostU32(SlotOf(callbacks_[i].descriptorOffset)), Value(reinterpret_cast<const void*>(kCallbackEntries[i])))
          << kCallbackIds[i];
  }
  void ExpectCallbackSlotsFree() const {
    // The slot index is streamed so a failure names the row.
    for (size_t i = 0; i < kCallbackRows; ++i) EXPECT_EQ(ReadHostU32(SlotOf(callbacks_[i].descriptorOffset)), 0u) << i;
  }

  vesk::test::GameFolder game_;
  std::array<CodeSite, kCodeSites> sites_{};
  std::array<EffectDescriptor, kCallbackRows> callbacks_{};
  std::array<HandlerDescriptor, kHandlerRows> handlers_{};
  // Declared after the three arrays, so they are constructed before data_ is built from them.
  VfxHostData data_{sites_, callbacks_, handlers_};
};

std::vector<uint8_t> GoodRecipeFile(std::vector<uint32_t> constructors = {kGoodConstructor}) {
  Recipe r;
  r.effectId = 617;
  // Layer fields in order: list key, row, block, count; block 2 is the constructor list built from
  // `constructors`, and the count matches its length.
  r.layers[0] = {kGoodListKey, 0, 2, static_cast<uint32_t>(constructors.size())};
  Recipe outside = r;
  outside.effectId = 501;
  // Effect 501 reads its layer from block 3, whose single constructor the part drops as outside
  // the game's code.
  outside.layers[0].block = 3;
  // Blocks: 0 the recipes, 1 the head, 2 and 3 the two constructor lists.
  return vesk::kvsdtest::File({Recipes({r, outside}), Head(), Constructors(constructors), Constructors({0x00401000})});
}

TEST_F(VfxPartTest, OnTheExpectedHostTheEightCallbacksAreRegisteredWithoutRecipes) {
  ASSERT_TRUE(RunCrimsonVfx(Folder(), vesk::HostBase()));
  ExpectCallbacksRegistered();
  WaitForWorkers(false);
  const std::vector<std::string> lines = PartLines();
  // lines[0] is the start line, [1] the missing-recipes line and [2] the callbacks line; anything
  // after them is left unchecked.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "CRM VFX v38-candidate start (validated actor fade index; isolated draw-budget stack; full impact density; "
            "neon and wall corrections; log level 1).");
  EXPECT_EQ(lines[1], kMissingLine);
  EXPECT_EQ(lines[2].rfind("CRM VFX v4: eight callbacks", 0), 0u);
  // Without recipes no generic handler is registered, so every handler slot stays 0.
  for (size_t i = 0; i < kHandlerRows; ++i) EXPECT_EQ(ReadHostU32(SlotOf(handlers_[i].descriptorOffset)), 0u) << i;
}

// What switches the generic effects off at load: a file the KvSD reader refuses, or a
// "GenericParts" that breaks a recipe rule.
TEST_F(VfxPartTest, ADamagedRecipeFileSwitchesTheGenericEffectsOff) {
  // Three images the load refuses: a block name of 64 bytes, one trailing byte after a good file,
  // and a recipe element size of 80.
  std::vector<uint8_t> longName = vesk::kvsdtest::Header(1);
  vesk::kvsdtest::PutBlock(longName, {std::string(64, 'G'), 0, {1, 2, 3, 4}});
  std::vector<uint8_t> trailing = GoodRecipeFile();
  trailing.push_back(0);
  Recipe r;
  r.effectId = 617;
  const std::vector<uint8_t> size80 = vesk::kvsdtest::File({Recipes({r}, 80), Head()});
  for (const auto& image : {longName, trailing, size80}) {
    // Each run registers the callbacks; clearing the slots lets the next run find them free again.
    for (const EffectDescriptor& row : callbacks_) WriteHostU32(SlotOf(row.descriptorOffset), 0);
    WriteRecipes(image);
    std::vector<uint32_t> dropped;
    // Each image is refused, yet the part still starts, with the generic effects off.
    EXPECT_FALSE(LoadKvsd(Folder(), &dropped));
    ASSERT_TRUE(RunCrimsonVfx(Folder(), vesk::HostBase()));
    WaitForWorkers(false);
    EXPECT_TRUE(HasLine(kMissingLine));
    // Clears this image's lines so HasLine sees only the next run's.
    RemoveLog();
  }
}

TEST_F(VfxPartTest, TheHandlersRegisterBesideAnOwnedDescriptorAndAnOutsideRecipeIsDropped) {
  WriteRecipes(GoodRecipeFile());
  const uint32_t owned = handlers_[3].descriptorOffset;  // effect 573
  // A foreign value in handler 3's slot: the part must skip that descriptor and leave the value
  // alone.
  WriteHostU32(SlotOf(owned), 0x0BADF00D);
  ASSERT_TRUE(RunCrimsonVfx(Folder(), vesk::HostBase()));
  WaitForWorkers(true);
  EXPECT_TRUE(HasLine("CRM VFX: recipe of effect 501 dropped: it points outside the game's code."));
  EXPECT_TRUE(HasLine("CRM VFX v6: descriptor 573 already owned; generic recipe skipped."));
  // 23 of 24, because descriptor 573 was already owned.
  EXPECT_TRUE(HasLine("CRM VFX v13: 23/24 generic PS4 recipes registered (CrimsonVFX.kvsd, deferred)."));
  EXPECT_FALSE(HasLine(kMissingLine));
  EXPECT_EQ(ReadHostU32(SlotOf(owned)), 0x0BADF00Du);
  for (size_t i = 0; i < kHandlerRows; ++i) {
    if (i == 3) continue;
    EXPECT_EQ(ReadHostU32(SlotOf(handlers_[i].descriptorOffset)), Value(reinterpret_cast<const void*>(kHandlerEntries[i])))
        << kHandlerIds[i];
  }
  ASSERT_NE(Recipes(), nullptr);
  // Of the file's two recipes only 617 stays; 501 was dropped.
  EXPECT_EQ(Recipes()->recipes.size(), 1u);
}

TEST_F(VfxPartTest, AHandlerWhoseDescriptorFillsLaterIsRegisteredInALaterRound) {
  // Zeroing the id makes handler 5's descriptor look unfilled.
  WriteHostU32(handlers_[5].descriptorOffset, 0);
  HandlerRegistration registration(data_.handlers, kHandlerEntries);
  EXPECT_FALSE(registration.Round(vesk::HostBase()));
  // Every other handler registered in the first round; a round that leaves one out returns false.
  EXPECT_EQ(registration.Registered(), 23u);
  EXPECT_EQ(ReadHostU32(SlotOf(handlers_[5].descriptorOffset)), 0u);
  WriteHostU32(handlers_[5].descriptorOffset, kHandlerIds[5]);
  // A later round registers the missing one, and the count reaches 24.
  EXPECT_TRUE(registration.Round(vesk::HostBase()));
  EXPECT_EQ(registration.Registered(), 24u);
  EXPECT_EQ(ReadHostU32(SlotOf(handlers_[5].descriptorOffset)), Value(reinterpret_cast<const void*>(kHandlerEntries[5])));
}

TEST_F(VfxPartTest, AnOccupiedFourthSlotPutsTheFirstThreeBackAndRegistersNothing) {
  // An empty log prepared at level 1, so Lines() holds exactly what this call writes.
  game_.Write("Tarn-Logs\\Tarn-Crimson-VFX.log", "");
  VfxLogger().Prepare(Folder() + "Tarn-Logs\\Tarn-Crimson-VFX.log", 1, 0);
  WriteHostU32(SlotOf(callbacks_[3].descriptorOffset), 0x0BADF00D);
  // The slot at index 3 holds a value other than 0, so the call fails and the slots taken before
  // it are set back to 0.
  EXPECT_FALSE(RegisterCallbacks(vesk::HostBase(), data_.callbacks, kCallbackEntries));
  for (size_t i = 0; i < kCallbackRows; ++i) {
    // The foreign value in slot 3 is left as found.
    EXPECT_EQ(ReadHostU32(SlotOf(callbacks_[i].descriptorOffset)), i == 3 ? 0x0BADF00Du : 0u) << i;
  }
  EXPECT_EQ(Lines(), std::vector<std::string>{kIncompleteLine});
}

struct Unexpected {
  const char* what;
  uint32_t offset;
  uint32_t value;
};

// Any one thing the part does not find as expected keeps it waiting, then refuses with
// every slot as it was.
TEST_F(VfxPartTest, AnyUnexpectedHostWordRefusesAfterTheWaitAndWritesNothing) {
  // Each case changes one 32-bit word: the last byte of site 35 (odd index, so eight bytes long),
  // the class table's draw entry, the four bytes after the scene address in the stage query, row
  // 7's id, row 2's slot and row 5's bank key.
  const Unexpected cases[] = {
      {"a code site's byte", kSiteArea + 16 * 35 + 7, 0x90},
      {"the class table's draw entry", kActorTable + 8, 0x00A00002},
      {"the stage query's field", kStageQuery + 5, 0xC3104B8B},
      {"a descriptor's id", kCallbackArea + kDescriptorStep * 7, 1265},
      {"a slot already taken", kCallbackArea + kDescriptorStep * 2 + 4, 0x0BADF00D},
      {"a bank key", kCallbackArea + kDescriptorStep * 5 + 0xC, 0},
  };
  for (const Unexpected& c : cases) {
    // Rewrites every host word the fixture owns, undoing the previous case.
    SetUp();
    const uint32_t before = ReadHostU32(c.offset);
    WriteHostU32(c.offset, c.value);
    EXPECT_FALSE(RunCrimsonVfx(Folder(), vesk::HostBase())) << c.what;
    EXPECT_TRUE(HasLine(kRefusedLine)) << c.what;
    for (const EffectDescriptor& row : callbacks_) {
      const uint32_t slot = SlotOf(row.descriptorOffset);
      // The changed word may itself be a slot, as in the slot-already-taken case, and keeps its
      // written value.
      if (slot != c.offset) {
        EXPECT_EQ(ReadHostU32(slot), 0u) << c.what;
      }
    }
    WriteHostU32(c.offset, before);
    RemoveLog();
  }
}

TEST(VfxTablesTest, TheRecordedHostDataNeverMatches) {
  // The recorded data has every code site at length 0 and every descriptor at offset 0, so
  // ReadyToRegister refuses.
  for (const CodeSite& site : HostData().codeSites) EXPECT_EQ(site.length, 0u) << std::hex << site.offset;
  for (const EffectDescriptor& row : HostData().callbacks) EXPECT_EQ(row.descriptorOffset, 0u) << row.effectId;
  for (const HandlerDescriptor& row : HostData().handlers) EXPECT_EQ(row.descriptorOffset, 0u) << row.effectId;
  EXPECT_FALSE(ReadyToRegister(vesk::HostBase(), HostData()));
}

TEST(VfxDrawTest, TheRenderModePicksTheClassCopy) {
  const std::pair<uint32_t, DrawMethod> cases[] = {{0, DrawMethod::Sparks}, {1, DrawMethod::Bright},
                                                   {2, DrawMethod::Bright}, {3, DrawMethod::Colored},
                                                   {4, DrawMethod::Plain},  {5, DrawMethod::Faded},
                                                   {6, DrawMethod::Sparks}, {0xFFFFFFFF, DrawMethod::Sparks}};
  // Modes 1 and 2 share Bright; 0, 6 and the largest value fall back to Sparks.
  for (const auto& [mode, method] : cases) EXPECT_EQ(DrawMethodFor(mode), method) << mode;
}

TEST(VfxDrawTest, TheSparkBudgetKeepsEveryOtherKindAndEveryKthStandardParticle) {
  std::vector<SparkParticle> particles;
  // Every tenth particle (i = 0, 10, ..., 90) is of another kind; each value is its index, so
  // copy[] shows which particles were kept.
  for (uintptr_t i = 0; i < 100; ++i) particles.push_back({i, i % 10 != 0});  // 90 standard, 10 others
  uintptr_t copy[kSparkCopyMax];
  size_t copied = 0;
  // 90 standard particles at a budget of 32: k = 3, so 30 of them and the 10 others.
  ASSERT_TRUE(PlanSparkDraw(particles, true, 32, copy, &copied));
  EXPECT_EQ(copied, 40u);
  // Particle 0 is of another kind and kept; among the standard ones 1 is kept, 2 and 3 skipped, 4
  // kept, so every third from the first.
  EXPECT_EQ(copy[0], 0u);
  EXPECT_EQ(copy[1], 1u);
  EXPECT_EQ(copy[2], 4u);
  // Within the budget, or a list that did not end, is drawn as it stands.
  EXPECT_FALSE(PlanSparkDraw(particles, true, 90, copy, &copied));
  EXPECT_TRUE(PlanSparkDraw(particles, true, 89, copy, &copied));
  EXPECT_FALSE(PlanSparkDraw(particles, false, 32, copy, &copied));
  // The copy holds at most 640 entries.
  std::vector<SparkParticle> others(700, SparkParticle{1, false});
  others.push_back({2, true});
  others.push_back({3, true});
  // The 700 other-kind particles alone overflow the copy, so the plan stops at kSparkCopyMax.
  EXPECT_TRUE(PlanSparkDraw(others, true, 1, copy, &copied));
  EXPECT_EQ(copied, kSparkCopyMax);
  // Of the tried budgets only 32 and 512 are active; their neighbours 31 and 513 are not.
  for (int budget : {31, 32, 512, 513}) EXPECT_EQ(SparkBudgetActive(budget), budget == 32 || budget == 512) << budget;
}

TEST(VfxDrawTest, EachIdAndModeIsReportedOnceAndOnlyBelow1319) {
  // The first call for the pair (1318, 5) returns true and the repeat false; the same id with a
  // new mode is again a first.
  EXPECT_TRUE(FirstDraw(1318, 5));
  EXPECT_FALSE(FirstDraw(1318, 5));
  EXPECT_TRUE(FirstDraw(1318, 4));
  EXPECT_FALSE(FirstDraw(1319, 0));
}

TEST(VfxEffectsTest, ImpactDzIsAFiniteOffsetOfAtMostTwoFollowedOnlyByBlanks) {
  const std::pair<const char*, std::optional<float>> cases[] = {
      {"0", 0.0f},       {"-1", -1.0f},   {"2.0", 2.0f},      {"-2", -2.0f},    {"2.001", std::nullopt},
      {"0.5 \t", 0.5f},  {"0.5x", std::nullopt}, {"", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt}};
  for (const auto& [text, value] : cases) EXPECT_EQ(ParseImpactDz(text), value) << text;
  EXPECT_EQ(ExplosionDefinitions(true), 3u);
  EXPECT_EQ(ExplosionDefinitions(false), 2u);
}

}  // namespace
