// The costume pieces in the fake host: every check before the allocation, an effect
// without emitter lists given back to the host, a created effect heading the actor list
// with its two bank packs of four channels, its updates and draws, the victim's own
// textures, and the diagnostics and timing lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <thread>

#include "extra/costume/effects/costume_pieces.h"
#include "extra/costume/events/render/reset_observer.h"
#include "extra/costume/glue/glue_state.h"
#include "extra/costume/glue/runtime_glue.h"
#include "tests/extra_costume_effects/effects_fixture.h"
#include "tests/extra_costume_effects/piece_model.h"
#include "testsupport/fake_host.h"

namespace vesk::test::fx {
namespace {

using namespace vesk::extra;

// The routines the pieces compare, with the supported build's first bytes.
struct Prologue {
  // The host offset where the routine starts.
  uint32_t offset;
  // The bytes expected there. SetUp writes them, and the refusal test changes only the last one.
  std::vector<uint8_t> bytes;
};
const std::vector<Prologue> kPrologues = {
    {0x455780, {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x08}},                    // GameAlloc
    {0x4557B0, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08}},                    // GameFree
    {0x4453D0, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x10}},                    // GameEffectConstruct
    {0x13DB00, {0x55, 0x8B, 0xEC, 0x6A, 0xFF, 0x68}},                    // GameEffectSlot0
    {0x17EDD0, {0x55, 0x8B, 0xEC}},                                      // GameEffectSlot1
    {0x264E0, {0x55, 0x8B, 0xEC, 0x53, 0x8B, 0x5D}},                     // GameEffectCall2
    {0x7B97F0, {0xD9, 0xEE, 0xD9, 0x51, 0x58, 0xD9}},                    // GameEffectSpawn
    {0x7BDA60, {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x08}},                    // GameEffectEmitter
    {0x43020, {0x55, 0x8B, 0xEC, 0x81, 0xEC, 0x64, 0x01, 0x00, 0x00}},  // GamePieceChannel
};
constexpr uint32_t kClassWordA = 0xCB38FC;  // holds the address of host offset 0x21A40
constexpr uint32_t kClassWordB = 0xCB3900;  // holds the address of host offset 0x1754D0

// The pieces bank record and work pack sit in free host space, apart from the Schoolgirl ones.
constexpr uint32_t kPiecesRecord = 0x1E80000;
constexpr uint32_t kPiecesWorkPack = 0x1E90000;
constexpr uint32_t kArgument = 0x1EA0000;  // the host's update argument: dt, a second float, a tick
// Offsets of the work pack's two bank packs, matching the words written at work pack +0x50 and
// +0x54.
constexpr uint32_t kPacks[] = {0x60, 0x560};
// Offsets of the four channels inside each bank pack. Across both packs they get texture slots
// 0..7.
constexpr uint32_t kChannels[] = {0x2A0, 0x300, 0x360, 0x3C0};
constexpr uint32_t kReturnSite = 0x12345678;
constexpr uint32_t kOtherClass = 0x00B20000;
constexpr uintptr_t kDrawArgument = 0xD1;

constexpr char kQueued[] =
    "OFFLINE original destruction candidate queued: eight root-relative texture channels via443020; runtime fidelity "
    "unvalidated.";
constexpr char kWhitePieces[] = "Costume pieces: victim WGT_eff not usable, common white pieces kept.";

class Pieces : public EffectsTest {
 protected:
  void SetUp() override {
    // The fake is switched to answer the pieces key with the pieces record and work pack. The
    // victim is the side 1 fighter.
    EffectsTest::SetUp();
    victim_ = &Fighter(1, destruction_, Intact(), 9);
    for (const Prologue& p : kPrologues) WriteHost(p.offset, p.bytes);
    WriteHostU32(kClassWordA, At(0x21A40));
    WriteHostU32(kClassWordB, At(0x1754D0));
    LayPiecesBank();
    Fake().key = kPiecesTestKey;
    Fake().record = At(kPiecesRecord);
    Fake().workPack = At(kPiecesWorkPack);
    // A single child of an unrelated class, so creation still finds a first list to walk.
    LayChildren({kOtherClass});
    Pushed();
  }

  static void LayPiecesBank() {
    std::memset(Host(kPiecesRecord), 0, 0xA38);
    std::memset(Host(kPiecesWorkPack), 0, 0xA60);
    for (const auto& [offset, value] : {std::pair{0x10u, 28u}, {0x14u, 2u}, {0x18u, 94u}, {0x1Cu, 214u}})
      WriteHostU32(kPiecesRecord + offset, value);
    std::memcpy(Host(kPiecesWorkPack), "WorkPack", 8);
    for (const auto& [offset, value] :
         {std::pair{0x0Cu, 0xA60u}, {0x18u, 2u}, {0x1Cu, 1u}, {0x24u, 0x50u}, {0x50u, 0x60u}, {0x54u, 0x560u}})
      WriteHostU32(kPiecesWorkPack + offset, value);
    uint32_t slot = 0;
    for (uint32_t pack : kPacks) {
      std::memcpy(Host(kPiecesWorkPack + pack), "BankPack", 8);
      for (const auto& [offset, value] : {std::pair{0x0Cu, 0x500u}, {0x18u, 4u}, {0x1Cu, 0x18u}, {0x24u, 0x2A0u}})
        WriteHostU32(kPiecesWorkPack + pack + offset, value);
      for (uint32_t channel : kChannels) {
        const uint32_t at = kPiecesWorkPack + pack + channel;
        // Each channel gets the words 1, slot, 1, 1. The slot counts up from 0 across both packs,
        // so slots never repeat and never reach 8.
        WriteHostU32(at, 1);
        WriteHostU32(at + 4, slot++);
        WriteHostU32(at + 8, 1);
        WriteHostU32(at + 12, 1);
      }
    }
  }

  // Snapshots the victim first, since CreateCostumePieces works from a snapshot rather than a live
  // actor.
  bool Create(const FakeActor& victim) {
    ActorSnapshot snapshot{};
    EXPECT_TRUE(TakeActorSnapshot(victim.Address(), &snapshot));
    return CreateCostumePieces(snapshot, kOwnerObject, At(kCommonModel));
  }

  uint32_t Created() {
    // FillAgain comes first, so each creation, including a second one, gets a first emitter list.
    FillAgain();
    EXPECT_TRUE(Create(*victim_));
    // The new record heads the actor list, and its instance starts 12 bytes in.
    return ReadHostU32(GameActorList) + 12;
  }

  // Refused: false, nothing allocated, the list untouched.
  void ExpectRefused(const std::string& why, const FakeActor* victim = nullptr) {
    ForgetCalls();
    EXPECT_FALSE(Create(victim != nullptr ? *victim : *victim_)) << why;
    EXPECT_TRUE(CallsTo("GameAlloc").empty()) << why;
    EXPECT_EQ(ReadHostU32(GameActorList), At(kOldHead)) << why;
  }

  std::vector<float> Position(uint32_t instance) {
    // Only x, y and z are compared here. The fake's defaults (1, 2, 3) show that no move happened.
    return {FloatAt(instance + 0x2C + 48), FloatAt(instance + 0x2C + 52), FloatAt(instance + 0x2C + 56)};
  }
  static float Life(uint32_t instance) { return FloatAt(instance + 0xC0); }
  // Fills the update argument: the step, a second float of 0.5, and tick 77. These are the values
  // the diagnostic line prints as delta=…/0.5000 tick=77.
  static uintptr_t Step(float dt) {
    PutFloat(At(kArgument), dt);
    PutFloat(At(kArgument + 4), 0.5f);
    PutWord(At(kArgument + 8), 77);
    return At(kArgument);
  }
  static std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
      if (line.starts_with(prefix)) found.push_back(line);
    }
    return found;
  }

  const FakeActor* victim_ = nullptr;
};

TEST_F(Pieces, EveryCheckComesBeforeTheAllocation) {
  // fighter_ is the side 0 fighter, whose costume is of the transformation kind. It is refused
  // before anything else.
  ExpectRefused("a costume of the transformation kind", fighter_);
  for (uint32_t pack : kPacks) {
    for (uint32_t word : {0x0Cu, 0x18u, 0x1Cu, 0x24u}) {
      for (int delta : {-1, 1}) {
        LayPiecesBank();
        // Each checked word of each bank pack is moved by -1 and by +1, and both must be refused.
        WriteHostU32(kPiecesWorkPack + pack + word, ReadHostU32(kPiecesWorkPack + pack + word) + delta);
        ExpectRefused("bank pack " + std::to_string(pack) + " word " + std::to_string(word));
      }
    }
  }
  for (uint32_t word : {0x0Cu, 0x18u, 0x1Cu, 0x24u, 0x50u, 0x54u}) {
    LayPiecesBank();
    WriteHostU32(kPiecesWorkPack + word, ReadHostU32(kPiecesWorkPack + word) + 1);
    ExpectRefused("work pack word " + std::to_string(word));
  }
  LayPiecesBank();
  WriteHostU32(kPiecesRecord + 0x1C, 222);
  ExpectRefused("the Schoolgirl's texture base");
  LayPiecesBank();
  WriteHostU32(kPiecesWorkPack + 0x560 + 0x2A0 + 4, 0);
  ExpectRefused("two equal texture slots");
  LayPiecesBank();
  WriteHostU32(kPiecesWorkPack + 0x60 + 0x3C0 + 4, 8);
  ExpectRefused("a texture slot of 8");
  LayPiecesBank();
  WriteHostU32(kPiecesWorkPack + 0x60 + 0x300 + 8, 2);
  ExpectRefused("a channel word of 2");
  LayPiecesBank();
  for (const Prologue& p : kPrologues) {
    // Changing only the last expected byte of each prologue must be refused; the bytes are
    // restored right after.
    WriteHost(p.offset + static_cast<uint32_t>(p.bytes.size()) - 1, {0x90});
    ExpectRefused("the prologue at " + std::to_string(p.offset));
    WriteHost(p.offset, p.bytes);
  }
  for (uint32_t word : {kClassWordA, kClassWordB}) {
    // Moving either class word by one is refused; it is moved back before the next case.
    WriteHostU32(word, ReadHostU32(word) + 1);
    ExpectRefused("class word " + std::to_string(word));
    WriteHostU32(word, ReadHostU32(word) - 1);
  }
  WriteHost(kCommonModel, {'T', 'M', 'X'});
  ExpectRefused("a common model without TMC");
  WriteHost(kCommonModel, {'T', 'M', 'C'});
  Glue().originalSchoolgirlParticles.store(false);
  ExpectRefused("the switch off");
  Glue().originalSchoolgirlParticles.store(true);
  ForgetCalls();
  // After every single-change refusal, the unchanged layout still creates the effect.
  EXPECT_TRUE(Create(*victim_)) << "the laid bank itself is accepted";
}

TEST_F(Pieces, OnlyARecordedKeyIsHandedToTheBankAndOnlyThePiecesKeyFindsTheEffect) {
  struct Case {
    const char* what;
    const EffectKeyData* key;  // null: the shipped key, not recorded
    size_t finds;
  };
  // With no key recorded, the bank is never asked. The Schoolgirl key is asked once, but the fake
  // knows only the pieces key, so creation is still refused.
  for (const Case& c : {Case{"not recorded", nullptr, 0}, Case{"the Schoolgirl key", &kSchoolgirlTestKey, 1}}) {
    UseEffectKeysForTests(&kSchoolgirlTestKey, c.key);
    ExpectRefused(c.what);
    EXPECT_EQ(CallsTo("GameEffectBankFind").size(), c.finds) << c.what;
  }
  UseEffectKeysForTests(&kSchoolgirlTestKey, &kPiecesTestKey);
  ForgetCalls();
  EXPECT_TRUE(Create(*victim_));
  const auto find = CallsTo("GameEffectBankFind");
  ASSERT_EQ(find.size(), 1u);
  // The bank receives the identifier's address and the check value as separate arguments.
  EXPECT_EQ(find[0].args,
            (std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(kPiecesTestKey.identifier), kPiecesTestKey.check}));
}

TEST_F(Pieces, WithBothListsEmptyTheInstanceIsDestroyedAndFreed) {
  // With no emitter lists filled, the instance is handed back to the host to destroy, and the
  // record is freed.
  Fake().channelsFill = false;
  EXPECT_FALSE(Create(*victim_));
  ExpectDiscarded();
}

TEST_F(Pieces, ACreatedEffectHeadsTheActorListWithFiveSecondsOfLifeAndTwoPacksOfFourChannels) {
  // Resets observed before creation do not stop the new effect: it is still running at +4.
  for (int i = 0; i < 2; ++i) ResetObserverAfter(kReturnSite);
  const uint32_t instance = Created();
  const uint32_t record = instance - 12;
  EXPECT_EQ(record, At(kBlocks));
  // The record links to the old head, so the rest of the actor list is kept behind it.
  EXPECT_EQ(Word(record), At(kOldHead));
  EXPECT_EQ(Word(record + 8), instance);
  // Five seconds of life, which every accepted update step then reduces.
  EXPECT_EQ(FloatAt(instance + 0xC0), 5.0f);
  EXPECT_EQ(Word(instance + 0x04), 1u);
  EXPECT_EQ(Word(instance + 0xD0), 2u);
  EXPECT_EQ(Word(instance + 0x18), At(GameEffectClassTable));
  EXPECT_EQ(CallsTo("GameEffectConstruct")[0].args, (std::vector<uintptr_t>{victim_->Address(), kOwnerObject, 0}));
  const uint32_t classPointer = Word(instance);
  // Slot 0 is the host's own, and slots 1 and 2 are the pieces update and draw.
  EXPECT_EQ(Word(classPointer), kHostEffectSlots + 1);
  EXPECT_EQ(Word(classPointer + 4), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&CostumePiecesUpdate)));
  EXPECT_EQ(Word(classPointer + 8), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&CostumePiecesDraw)));
  EXPECT_TRUE(CallsTo("GameEffectSlot0").empty());
  EXPECT_TRUE(CallsTo("GameFree").empty());

  const auto emitter = CallsTo("GameEffectEmitter");
  ASSERT_EQ(emitter.size(), 2u);
  // One emitter call per bank pack, in pack order, each with the count 1.
  EXPECT_EQ(emitter[0].args, (std::vector<uintptr_t>{At(kPiecesWorkPack + 0x60), 1}));
  EXPECT_EQ(emitter[1].args, (std::vector<uintptr_t>{At(kPiecesWorkPack + 0x560), 1}));
  const auto channels = CallsTo("PieceChannel");
  ASSERT_EQ(channels.size(), 8u);
  for (uint32_t i = 0; i < 8; ++i) {
    // Channel i uses channel i % 4 of the list, and pack i / 4's emitter.
    EXPECT_EQ(channels[i].args[0], At(kList) + kChannels[i % 4]) << i;
    EXPECT_EQ(channels[i].args[1], At(kList)) << i;
    EXPECT_EQ(channels[i].args[2], emitter[i / 4].self) << i;
    const std::vector<uintptr_t> key(channels[i].args.begin() + 3, channels[i].args.end());
    // The eight key words: four zeros, record +0x18 (94) and +0x1C (214), the texture list, and
    // the instance's +0x18.
    EXPECT_EQ(key, (std::vector<uintptr_t>{0, 0, 0, 0, 94, 214, At(kCommonModel), instance + 0x18})) << i;
  }

  char diagnostic[160];
  std::snprintf(diagnostic, sizeof diagnostic,
                "Destruction diagnostic phase=queued root=%p drawables=1 emitters=0 delta=0.0000/0.0000 tick=0",
                reinterpret_cast<void*>(static_cast<uintptr_t>(instance)));
  const std::vector<std::string> lines = Pushed();
  ASSERT_EQ(lines.size(), 4u);
  // The victim's model was never laid with pieces, so creation falls back to the common white
  // pieces.
  EXPECT_EQ(lines[0], kWhitePieces) << "the victim's model names no piece textures";
  EXPECT_EQ(lines[1], kQueued);
  EXPECT_EQ(lines[2], diagnostic);
  EXPECT_TRUE(lines[3].starts_with("Destruction CPU timing create thread=")) << lines[3];
  EXPECT_NE(lines[3].find(" calls=1 total_ms="), std::string::npos) << lines[3];
}

TEST_F(Pieces, TheVictimsOwnTexturesReplaceTheCommonOnesWhileCostumePiecesIsOn) {
  LayPieceModel(destruction_.Bytes(), destruction_.Size(), PieceModelShape{});
  LayPieceList(Host(kCommonModel), kListBytes, 0x30, {0x100, 0x200, 0, 0x300});
  const uint32_t instance = Created();
  const auto channels = CallsTo("PieceChannel");
  ASSERT_EQ(channels.size(), 8u);
  // Key word 6 is now a rebased copy of the list rather than the list itself.
  const uint32_t copy = static_cast<uint32_t>(channels[0].args[3 + 6]);
  EXPECT_NE(copy, At(kCommonModel));
  // Key word 5 becomes the victim's lowest piece index, 40, instead of the record's 214.
  EXPECT_EQ(channels[0].args[3 + 5], 40u) << "the victim's first piece texture";
  EXPECT_EQ(copy + Word(copy + 0x30 + 4), destruction_.Address() + kTextures);
  EXPECT_EQ(channels[7].args[3 + 6], copy) << "both packs";
  const std::vector<std::string> pushed = Pushed();
  ASSERT_FALSE(pushed.empty());
  EXPECT_EQ(pushed[0], "Costume pieces: WGT_eff textures 40..47 of victim TMC (PS4 CBDF20).");
  EXPECT_EQ(Word(instance + 4), 1u);

  // With this packed word (its last field 0), the victim's model is not looked at, and the common
  // list and texture base 214 are used.
  Glue().effectsWord.store(PackEffectsWord(80, 50, 50, 0));
  ForgetCalls();
  Created();
  const auto plain = CallsTo("PieceChannel");
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(plain[0].args[3 + 5], 214u);
  EXPECT_EQ(plain[0].args[3 + 6], At(kCommonModel));
  EXPECT_TRUE(Starting(Pushed(), "Costume pieces:").empty()) << "not looked for";
}

TEST_F(Pieces, AStepAbove16NeitherMovesNorShortensLifeAndAFrameStepDoesBoth) {
  const uint32_t instance = Created();
  Fake().position[0] = 9.0f;
  ForgetCalls();
  // A step of 20 is above 16. The host's update still runs and its result is returned, but the
  // pieces neither move nor lose life.
  EXPECT_EQ(CostumePiecesUpdate(instance, Step(20.0f)), 0x51u);
  EXPECT_EQ(CallsTo("GameEffectSlot1").size(), 1u) << "the host's update still runs";
  EXPECT_EQ(Position(instance), (std::vector<float>{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(Life(instance), 5.0f);
  // Negative, NaN and infinite steps also leave life at 5.
  for (float bad : {-0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    CostumePiecesUpdate(instance, Step(bad));
    EXPECT_EQ(Life(instance), 5.0f) << bad;
  }
  CostumePiecesUpdate(instance, Step(16.0f));
  // Worked numbers: 5 - 16 = -11.
  EXPECT_EQ(Life(instance), -11.0f) << "16 itself is a step";
  PutFloat(instance + 0xC0, 5.0f);

  CostumePiecesUpdate(instance, Step(0.016f));
  EXPECT_EQ(Position(instance), (std::vector<float>{9.0f, 2.0f, 3.0f}));
  // Worked numbers: a frame step of 0.016 leaves 5 - 0.016 = 4.984, and x follows the fighter to
  // 9.
  EXPECT_FLOAT_EQ(Life(instance), 4.984f);
  EXPECT_EQ(Word(instance + 4), 1u);
}

TEST_F(Pieces, OnceLifeHasRunOutThePiecesStayWhereTheyAre) {
  const uint32_t instance = Created();
  // With life at 0, a frame step neither moves the pieces nor pushes life below 0.
  PutFloat(instance + 0xC0, 0.0f);
  Fake().position[0] = 9.0f;
  CostumePiecesUpdate(instance, Step(0.016f));
  EXPECT_EQ(Position(instance), (std::vector<float>{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(Life(instance), 0.0f);
  EXPECT_EQ(Word(instance + 4), 1u) << "still drawn";
}

TEST_F(Pieces, AHostResetStopsThemAtTheNextUpdateOrDraw) {
  const uint32_t instance = Created();
  ResetObserverAfter(kReturnSite);
  ForgetCalls();
  // A reset after creation stops the effect at once: the update returns 0 and life is left
  // untouched.
  EXPECT_EQ(CostumePiecesUpdate(instance, Step(0.016f)), 0u);
  EXPECT_EQ(Word(instance + 4), 0u);
  EXPECT_EQ(Life(instance), 5.0f);
  PutWord(instance + 4, 1);
  EXPECT_EQ(CostumePiecesDraw(instance, kDrawArgument), 0u);
  EXPECT_EQ(Word(instance + 4), 0u);
  EXPECT_TRUE(CallsTo("GameEffectSlot1").empty());
  EXPECT_TRUE(CallsTo("GameEffectCall2").empty());
}

TEST_F(Pieces, AnOwnerNoLongerItsSidesFighterStopsThem) {
  const uint32_t instance = Created();
  // Clears the side 1 slot, where the victim that the effect was constructed on stands.
  vesk::test::Answers().actors[1] = 0;
  ForgetCalls();
  CostumePiecesUpdate(instance, Step(0.016f));
  EXPECT_EQ(Word(instance + 4), 0u);
  EXPECT_TRUE(CallsTo("GameEffectSlot1").empty());
}

TEST_F(Pieces, TheDrawRunsOverAnUnchangedCopyOfTheContext) {
  const uint32_t instance = Created();
  Pushed();
  ForgetCalls();
  EXPECT_EQ(CostumePiecesDraw(instance, kDrawArgument), 0xC2u);
  const auto draw = CallsTo("GameEffectCall2");
  ASSERT_EQ(draw.size(), 1u);
  EXPECT_EQ(draw[0].self, instance + 0x18);
  EXPECT_NE(draw[0].args[1], At(kContext)) << "a copy";
  // The copy keeps the host's +0x70 as it was, 1.0. The Schoolgirl draw sets this word to 0.2
  // instead.
  EXPECT_EQ(draw[0].args[2], 0x3F800000u) << "its +0x70 as the host's";
  EXPECT_EQ(ReadHostU32(GameEffectSystemPtr), At(kContext));
  char diagnostic[160];
  std::snprintf(diagnostic, sizeof diagnostic,
                "Destruction diagnostic phase=draw root=%p drawables=1 emitters=0 delta=0.0000/0.0000 tick=0",
                reinterpret_cast<void*>(static_cast<uintptr_t>(instance)));
  EXPECT_EQ(Starting(Pushed(), "Destruction diagnostic"), (std::vector<std::string>{diagnostic}));
}

TEST_F(Pieces, NeverMoreThanSixDiagnosticLinesAndTheUpdateArgumentIsDescribed) {
  const uint32_t instance = Created();
  for (int i = 0; i < 10; ++i) CostumePiecesUpdate(instance, Step(20.0f));
  for (int i = 0; i < 3; ++i) CostumePiecesDraw(instance, kDrawArgument);
  const auto lines = Starting(Pushed(), "Destruction diagnostic");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_NE(lines[1].find("phase=updated "), std::string::npos) << lines[1];
  // The second line is the first update's, with the step of 20, the 0.5 and tick 77 from Step.
  EXPECT_NE(lines[1].find(" delta=20.0000/0.5000 tick=77"), std::string::npos) << lines[1];
  Created();
  EXPECT_TRUE(Starting(Pushed(), "Destruction diagnostic").empty()) << "not even for a new effect";
}

TEST_F(Pieces, CreationIsTimedAtOnceUpdatesAndDrawsOncePerSecondWindow) {
  const uint32_t instance = Created();
  EXPECT_EQ(Starting(Pushed(), "Destruction CPU timing create ").size(), 1u);
  ActorSnapshot snapshot{};
  ASSERT_TRUE(TakeActorSnapshot(fighter_->Address(), &snapshot));
  // A refused creation still prints its own create timing line.
  EXPECT_FALSE(CreateCostumePieces(snapshot, kOwnerObject, At(kCommonModel)));
  EXPECT_EQ(Starting(Pushed(), "Destruction CPU timing create ").size(), 1u) << "a refusal is timed too";

  // The first update opens a window and prints nothing.
  CostumePiecesUpdate(instance, Step(0.016f));  // the window opens
  CostumePiecesDraw(instance, kDrawArgument);
  Advance(999);
  CostumePiecesUpdate(instance, Step(0.016f));
  CostumePiecesDraw(instance, kDrawArgument);
  EXPECT_TRUE(Starting(Pushed(), "Destruction CPU timing").empty());
  Advance(1);
  CostumePiecesUpdate(instance, Step(0.016f));
  const auto update = Starting(Pushed(), "Destruction CPU timing");
  // Three update calls fall in the window: the opening one, the one at 999 ms, and the one at 1000
  // ms.
  ASSERT_EQ(update.size(), 1u);
  EXPECT_TRUE(update[0].starts_with("Destruction CPU timing update thread=")) << update[0];
  EXPECT_NE(update[0].find(" calls=3 total_ms="), std::string::npos) << update[0];
  EXPECT_TRUE(update[0].ends_with(" window_ms=1000")) << update[0];
  CostumePiecesDraw(instance, kDrawArgument);
  const auto draw = Starting(Pushed(), "Destruction CPU timing");
  ASSERT_EQ(draw.size(), 1u);
  EXPECT_TRUE(draw[0].starts_with("Destruction CPU timing draw thread=")) << draw[0];
  EXPECT_NE(draw[0].find(" calls=3 "), std::string::npos) << draw[0];

  // The next window counts from the line just printed, so 999 ms later there is still no line.
  Advance(999);
  CostumePiecesUpdate(instance, Step(0.016f));
  EXPECT_TRUE(Starting(Pushed(), "Destruction CPU timing").empty()) << "a new window from the last line";
  Advance(1);
  CostumePiecesUpdate(instance, Step(0.016f));
  const auto next = Starting(Pushed(), "Destruction CPU timing update");
  ASSERT_EQ(next.size(), 1u);
  // Two calls: the one at 999 ms and the one at 1000 ms.
  EXPECT_NE(next[0].find(" calls=2 "), std::string::npos) << next[0];
}

TEST_F(Pieces, EachThreadKeepsItsOwnWindow) {
  const uint32_t instance = Created();
  CostumePiecesUpdate(instance, Step(0.016f));  // this thread's window opens
  Pushed();
  Advance(1000);
  // The other thread's first call opens a window of its own. It does not count toward, or close,
  // this thread's window.
  std::thread other([instance] { CostumePiecesUpdate(instance, Step(0.016f)); });
  other.join();
  EXPECT_TRUE(Starting(Pushed(), "Destruction CPU timing").empty()) << "the other thread's first call opens its own";
  CostumePiecesUpdate(instance, Step(0.016f));
  const auto lines = Starting(Pushed(), "Destruction CPU timing update");
  ASSERT_EQ(lines.size(), 1u);
  // Only this thread's two calls are counted: the one that opened the window and this one.
  EXPECT_NE(lines[0].find(" calls=2 "), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace vesk::test::fx
