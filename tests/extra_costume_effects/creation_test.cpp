// The Schoolgirl effect's creation in the fake host: every check comes before the
// allocation (an unrecorded key never reaches the host's bank), and a created effect
// heads the host's actor list with the private class, the reset count and its twelve
// channels.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>

#include "extra/costume/effects/child_draw.h"
#include "extra/costume/effects/schoolgirl_particles.h"
#include "extra/costume/events/render/reset_observer.h"
#include "extra/costume/glue/glue_state.h"
#include "tests/extra_costume_effects/effects_fixture.h"
#include "tests/extra_costume_glue/glue_host.h"
#include "testsupport/fake_host.h"

namespace vesk::test::fx {
namespace {

using namespace vesk::extra;

// Three ResetObserverAfter calls with this site produce the reset count of 3 that the created
// effect records at +0xD0.
constexpr uint32_t kReturnSite = 0x12345678;  // not a known reset site

class Creation : public EffectsTest {
 protected:
  // Takes a snapshot of the fixture's fighter, expecting that to succeed, then passes the given
  // model address to the creation routine and returns its answer.
  bool Create(uint32_t model) {
    ActorSnapshot snapshot{};
    EXPECT_TRUE(TakeActorSnapshot(fighter_->Address(), &snapshot));
    return CreateSchoolgirlParticles(snapshot, kOwnerObject, model);
  }

  // Refused: false, nothing allocated, the list untouched, nothing said.
  void ExpectRefused(const std::string& why) {
    // Earlier calls and lines are dropped first, so the checks below see only this attempt.
    ForgetCalls();
    Pushed();
    // Always offers the valid common model, so any refusal comes from the changed state alone.
    EXPECT_FALSE(Create(At(kCommonModel))) << why;
    EXPECT_TRUE(CallsTo("GameAlloc").empty()) << why;
    EXPECT_EQ(ReadHostU32(GameActorList), At(kOldHead)) << why;
    EXPECT_TRUE(Pushed().empty()) << why;
  }
};

// The eleven words are exactly the ones LayBank writes into the record, the work pack and the bank
// pack. Each is shifted down and up by one, 22 attempts in all. LayBank runs before each attempt,
// so only one word differs at a time.
TEST_F(Creation, EachLayoutWordOffByOneRefusesBeforeTheAllocation) {
  const uint32_t words[] = {kBankRecord + 0x10, kBankRecord + 0x14, kBankRecord + 0x18, kBankRecord + 0x1C,
                            kWorkPack + 0x0C,   kWorkPack + 0x24,   kWorkPack + 0x60 + 0x0C, kWorkPack + 0x60 + 0x14,
                            kWorkPack + 0x60 + 0x18, kWorkPack + 0x60 + 0x1C, kWorkPack + 0x60 + 0x24};
  for (uint32_t word : words) {
    for (int delta : {-1, 1}) {
      LayBank();
      WriteHostU32(word, ReadHostU32(word) + static_cast<uint32_t>(delta));
      ExpectRefused("word at " + std::to_string(word) + " moved by " + std::to_string(delta));
    }
  }
}

TEST_F(Creation, EitherPackTagOrTheCommonModelsMagicChangedRefuses) {
  // Replaces the eighth byte of the work pack's text; LayBank is then called to restore it before
  // the next change.
  WriteHost(kWorkPack + 7, {'c'});
  ExpectRefused("WorkPacc");
  LayBank();
  // Replaces the first byte of the bank pack's text.
  WriteHost(kWorkPack + 0x60, {'b'});
  ExpectRefused("bankPack");
  LayBank();
  // Replaces the fourth byte of the common model's magic.
  WriteHost(kCommonModel + 3, {'!'});
  ExpectRefused("TMC!");
}

TEST_F(Creation, AChangedPrologueOfEitherChannelRoutineOrTheNativeUpdateRefuses) {
  for (uint32_t routine : {GameSchoolgirlChannelA, GameSchoolgirlChannelB, GameEffectSlot1}) {
    // Changes the third byte of the prologue that SetUp laid, then puts the original byte back
    // before the next routine is tried.
    WriteHost(routine + 2, {0xE5});
    ExpectRefused("routine " + std::to_string(routine));
    WriteHost(routine + 2, {0xEC});
  }
}

TEST_F(Creation, AnUnreadableOrMissingRecordRefuses) {
  // The page is restored right after, so the second case fails only on its own change.
  vesk::extra::test::ProtectHostPage(kBankRecord, PAGE_NOACCESS);
  ExpectRefused("record unreadable");
  vesk::extra::test::ProtectHostPage(kBankRecord, PAGE_READWRITE);
  // BankFind returns this override in place of the laid record, so the lookup hands back address
  // 0x10.
  Fake().record = 0x10;
  ExpectRefused("record at 0x10");
}

// Without a key installed, the bank is never asked. Each other key tried here is asked exactly
// once and refused: the pieces' key, or the Schoolgirl key with its check or its last identifier
// byte flipped.
TEST_F(Creation, OnlyARecordedKeyIsHandedToTheBankAndOnlyTheSchoolgirlKeyFindsTheEffect) {
  EffectKeyData otherCheck = kSchoolgirlTestKey;
  otherCheck.check ^= 1;
  EffectKeyData otherByte = kSchoolgirlTestKey;
  otherByte.identifier[kEffectIdentifierBytes - 1] ^= 1;
  struct Case {
    const char* what;
    const EffectKeyData* key;  // null: the shipped key, not recorded
    size_t finds;
  };
  for (const Case& c : {Case{"not recorded", nullptr, 0}, Case{"the pieces' key", &kPiecesTestKey, 1},
                        Case{"another check", &otherCheck, 1}, Case{"another last byte", &otherByte, 1}}) {
    UseEffectKeysForTests(c.key, &kPiecesTestKey);
    ExpectRefused(c.what);
    EXPECT_EQ(CallsTo("GameEffectBankFind").size(), c.finds) << c.what;
  }
}

// With the switch off, or with a null model, not a single host routine is called.
TEST_F(Creation, WithoutTheSwitchOrACommonModelNothingIsLookedUp) {
  Glue().originalSchoolgirlParticles.store(false);
  ExpectRefused("switch off");
  EXPECT_TRUE(Calls().empty());
  Glue().originalSchoolgirlParticles.store(true);
  ForgetCalls();
  EXPECT_FALSE(Create(0));
  EXPECT_TRUE(Calls().empty());
}

TEST_F(Creation, TheRecordHeadsTheActorListWithThePrivateClassTheResetCountAndTwelveChannels) {
  for (int i = 0; i < 3; ++i) ResetObserverAfter(kReturnSite);
  LayChildren({At(GameSphereClass)});
  const uint32_t instance = Created();
  // The allocated record is a 12-byte list node (next, a zero word, the instance) followed by the
  // instance. Created returns the list head plus 12.
  const uint32_t record = instance - 12;

  const auto find = CallsTo("GameEffectBankFind");
  ASSERT_EQ(find.size(), 1u);
  EXPECT_EQ(find[0].self, At(kCommonModel));
  EXPECT_EQ(find[0].args, (std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(kSchoolgirlTestKey.identifier),
                                                  kSchoolgirlTestKey.check}))
      << "the key names its 20-byte identifier and its check value";
  EXPECT_EQ(CallsTo("GameEffectBankGet")[0].self, At(kBankRecord));
  ASSERT_EQ(CallsTo("GameAlloc").size(), 1u);
  // 228 bytes in one allocation, which the fake allocator places at kBlocks.
  EXPECT_EQ(CallsTo("GameAlloc")[0].args, (std::vector<uintptr_t>{228}));
  EXPECT_EQ(record, At(kBlocks));
  EXPECT_EQ(Word(record), At(kOldHead)) << "the old head follows";
  EXPECT_EQ(Word(record + 4), 0u);
  EXPECT_EQ(Word(record + 8), instance);
  const auto construct = CallsTo("GameEffectConstruct");
  ASSERT_EQ(construct.size(), 1u);
  EXPECT_EQ(construct[0].self, instance);
  EXPECT_EQ(construct[0].args, (std::vector<uintptr_t>{fighter_->Address(), kOwnerObject, 0}));

  // The private class: the host's table with our update and draw in slots 1 and 2.
  const uint32_t classPointer = Word(instance);
  // The instance's class pointer differs from the host's, which points one word into the host
  // table.
  EXPECT_NE(classPointer, At(GameEffectClass + 4));
  // The private table keeps the same shift: word k of the class is host word k+1, so slot 3 reads
  // kHostEffectSlots+4. Only slots 1 and 2 are replaced.
  EXPECT_EQ(Word(classPointer - 4), kHostEffectSlots + 0);
  EXPECT_EQ(Word(classPointer), kHostEffectSlots + 1);
  EXPECT_EQ(Word(classPointer + 4), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&SchoolgirlEmitterUpdate)));
  EXPECT_EQ(Word(classPointer + 8), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&SchoolgirlEmitterDraw)));
  for (uint32_t slot = 3; slot < 7; ++slot) EXPECT_EQ(Word(classPointer + 4 * slot), kHostEffectSlots + 1 + slot);

  EXPECT_EQ(Word(instance + 0xD0), 3u) << "the reset count at creation";
  EXPECT_EQ(Word(instance + 0x18), At(GameEffectClassTable));
  EXPECT_EQ(Word(instance + 0x20), At(GameEffectClassTable));
  EXPECT_EQ(Word(instance + 0x04), 1u) << "alive with a first emitter list";
  EXPECT_EQ(Word(instance + 0x08), 0u) << "zeroed before construction";
  EXPECT_EQ(FloatAt(instance + 0x2C + 48), 1.0f);
  EXPECT_EQ(FloatAt(instance + 0x2C + 56), 3.0f);
  const auto position = CallsTo("GameActorNodePosition");
  ASSERT_FALSE(position.empty());
  // The fighter's node position is asked for node 2.
  EXPECT_EQ(position[0].args, (std::vector<uintptr_t>{fighter_->Address(), 2}));

  // The description handed over zeroed, and the channels over the list it gave.
  const auto emitter = CallsTo("GameEffectEmitter");
  ASSERT_EQ(emitter.size(), 1u);
  // The bank pack's address is passed, and the flag 1 means all 288 description bytes were zero.
  EXPECT_EQ(emitter[0].args, (std::vector<uintptr_t>{At(kWorkPack + 0x60), 1}));
  std::vector<std::string> order;
  uint32_t channel = 0;
  for (const Call& call : Calls()) {
    if (call.routine != "ChannelA" && call.routine != "ChannelB") continue;
    order.push_back(call.routine);
    const uint32_t list = At(kList);
    // Channel n's key block lies 0x70 bytes after the previous one. Channel 3's, for example, is
    // at list+0x410.
    EXPECT_EQ(call.args[0], list + 0x2C0 + 0x70 * channel) << channel;
    EXPECT_EQ(call.args[1], list) << channel;
    EXPECT_EQ(call.args[2], emitter[0].self) << "the same description";
    const std::vector<uintptr_t> key(call.args.begin() + 3, call.args.end());
    // 94 and 222 are the record words LayBank wrote at +0x18 and +0x1C. The last word points at
    // the instance's +0x18 field.
    EXPECT_EQ(key, (std::vector<uintptr_t>{0, 0, 0, 0, 94, 222, At(kCommonModel), instance + 0x18})) << channel;
    ++channel;
  }
  // Twelve channels, with ChannelA used only for channels 0 and 3.
  const std::vector<std::string> expected = {"ChannelA", "ChannelB", "ChannelB", "ChannelA", "ChannelB", "ChannelB",
                                             "ChannelB", "ChannelB", "ChannelB", "ChannelB", "ChannelB", "ChannelB"};
  EXPECT_EQ(order, expected);

  EXPECT_EQ(Word(Child(0)), SphereWrapperClass()) << "the wrappers attached at creation";
  char first[128];
  char fourth[128];
  const char* format = "Schoolgirl sphere emitter channel=%u first_list=%08X second_list=%08X";
  // Emitter lines are expected only for channels 0 and 3, each reporting the node list as its
  // first list and zero as its second.
  std::snprintf(first, sizeof first, format, 0u, At(kNodes), 0u);
  std::snprintf(fourth, sizeof fourth, format, 3u, At(kNodes), 0u);
  EXPECT_EQ(Pushed(), (std::vector<std::string>{
                          first, fourth, "Schoolgirl sphere camera-facing draw wrapper attached to native child instance.",
                          "Original Schoolgirl particles queued:12 channels; admitted online calls use isolated RNG."}));
}

TEST_F(Creation, WithoutEmitterListsTheEffectIsLinkedStopped) {
  // With filling off, the channel routines never write a first list, so there are no emitters to
  // wrap.
  Fake().channelsFill = false;
  const uint32_t instance = Created();
  EXPECT_EQ(Word(instance + 0x04), 0u);
  EXPECT_EQ(Word(instance + 0xD4), 1u) << "nothing to wrap, and nothing more to come";
}

TEST_F(Creation, AnActorListThatCannotBeWrittenGetsTheEffectDestroyedAndFreed) {
  // The read-only list head makes linking fail after allocation and construction.
  vesk::extra::test::ProtectHostPage(GameActorList, PAGE_READONLY);
  ForgetCalls();
  Pushed();
  ActorSnapshot snapshot{};
  ASSERT_TRUE(TakeActorSnapshot(fighter_->Address(), &snapshot));
  const bool created = CreateSchoolgirlParticles(snapshot, kOwnerObject, At(kCommonModel));
  // Write access is given back right after the attempt.
  vesk::extra::test::ProtectHostPage(GameActorList, PAGE_READWRITE);
  EXPECT_FALSE(created);
  ExpectDiscarded();
  // A discarded effect must not report itself as queued.
  for (const std::string& line : Pushed()) EXPECT_EQ(line.find("particles queued"), std::string::npos) << line;
}

TEST_F(Creation, ARefusedAllocationLinksNothing) {
  // The fake allocator still records the request but returns 0.
  Fake().allocFails = true;
  ActorSnapshot snapshot{};
  ASSERT_TRUE(TakeActorSnapshot(fighter_->Address(), &snapshot));
  EXPECT_FALSE(CreateSchoolgirlParticles(snapshot, kOwnerObject, At(kCommonModel)));
  EXPECT_TRUE(CallsTo("GameEffectConstruct").empty());
  EXPECT_EQ(ReadHostU32(GameActorList), At(kOldHead));
}

}  // namespace
}  // namespace vesk::test::fx
