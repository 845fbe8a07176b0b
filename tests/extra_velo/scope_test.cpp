// The scope on the fake host: what is swapped in for one host call on one body object,
// and that every byte comes back.
#include <cstring>
#include <memory>

#include "tests/extra_velo/velo_fixture.h"

namespace vesk::test {
namespace {

using namespace vesk::extra;
using OursVelo::Scope;

// Character 1, costume 3: fiche 0 for form 0, fiche 1 for form 1 (all flags set);
// character 5, costume 4: fiche 2 with no flag set.
const std::vector<FicheSpec> kFiches = {{3, 0, 1, 1, 1, 7.5f, 0xD0, 0xE0},
                                        {3, 1, 1, 1, 1, 8.5f, 0xD1, 0xE1},
                                        {4, 0, 0, 0, 0, 9.5f, 0xD2, 0xE2}};

// A destruction costume of 24 nodes: node 2 is 0/1, node 4 is 1/0, node 6 keeps the host's byte in form 0.
const ModelSpec kCostume{"VELO_DLCU_001", kDestructionKind, 24, {{2, 0, 1}, {4, 1, 0}, {6, 2, 1}}, {{32, 4}, {64, 8}}};

// Each test starts from a loaded file and an active engine. Character 1 owns fiches 0..1 and
// character 5 owns fiche 2. The costume model is registered, and VeloFlag is 1. The base
// VeloTest::TearDown sets the flag back to 0.
class VeloScope : public VeloTest {
 protected:
  void SetUp() override {
    VeloTest::SetUp();
    // A refusal here ends the test before any scope runs, so every later expectation assumes the
    // tables were accepted.
    ASSERT_EQ(Load(VeloBlocks(kFiches, {{1, {0, 2}}, {5, {2, 1}}})), nullptr);
    tables_.Add(kCostume, costume_);
    SetVeloCostumeTablesForTests(&tables_.Tables());
    VeloFlag = 1;
  }

  // An actor of the character wearing the costume number, on a model no row knows.
  std::unique_ptr<FakeActor> Actor(uint32_t character, uint8_t costume, const FakeModel* model = nullptr) {
    // The actor has 24 node bytes of 0x10. Without a model argument it wears plain_, which no
    // table row names, so the log reports modele=natif. The costume byte is written into the
    // actor's own memory, and the scope reads it from there.
    auto actor = std::make_unique<FakeActor>(model ? *model : plain_, std::vector<uint8_t>(24, 0x10), character);
    static_cast<uint8_t*>(actor->Pointer())[kActorCostume] = costume;
    return actor;
  }

  // Matches a fragment against every captured line, so a test can check part of a log line without
  // fixing its order or the rest of the text.
  static bool Contains(const std::string& text) {
    for (const std::string& line : Lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // Each source fills its records with its own byte: native 0x20+r or 0x30+r, console 0x60-based,
  // fiche 0xD_ or 0xE_. Checking a whole record for one byte therefore tells which source
  // currently occupies a slot.
  static bool Filled(uint32_t offset, size_t length, uint8_t value) {
    for (size_t i = 0; i < length; ++i) {
      if (*Host(offset + static_cast<uint32_t>(i)) != value) return false;
    }
    return true;
  }

  FakeModel plain_{0x1000, 9};
  FakeModel costume_{0x2000, 4};
  TableBuilder tables_;
};

// Native swing 3 lies in 0..4, so it runs as its console twin 3 + 5 = 8. With bal=1, record 8 is
// then overwritten by the fiche's 0xE0 bytes, while record 3 keeps its native 0x23. With def=1,
// press record 2 takes the fiche's 0xD0, while record 1 keeps 0x31.
TEST_F(VeloScope, NativeSwingThreeRunsAsEightWithTheFicheAndEverythingComesBack) {
  auto actor = Actor(1, 3);
  BodyObject object(actor->Address(), 3, 2);
  const std::vector<uint8_t> host = HostPhysicsBytes();
  const std::vector<uint8_t> fields = object.Bytes();
  {
    Scope scope(object.Address());
    EXPECT_EQ(object.U32(kBodySwingIndex), 8u);
    EXPECT_TRUE(Filled(kSwingTableOffset + 8 * 68, 68, 0xE0));  // the fiche's swing record (bal)
    EXPECT_TRUE(Filled(kSwingTableOffset + 3 * 68, 68, 0x23));  // the native record stays
    EXPECT_TRUE(Filled(kPressTableOffset + 2 * 76, 76, 0xD0));  // the fiche's press record (def)
    EXPECT_TRUE(Filled(kPressTableOffset + 1 * 76, 76, 0x31));
    EXPECT_EQ(object.Side(kBodySide0), std::vector<float>(7, 7.5f));  // the fiche's actor values (vib)
    EXPECT_EQ(object.Side(kBodySide1), std::vector<float>(7, 7.5f));
    // The mode word is 1 in the native tables and 2 while a scope holds the swap.
    EXPECT_EQ(ReadHostU32(kModeWordOffset), 2u);
    // Option bytes 64..95 take the file's 32 opt_velo bytes, 0xA0..0xBF. Byte 96 lies past them
    // and keeps the host's own value.
    EXPECT_EQ(*Host(GameOptionTable + 64), 0xA0);
    EXPECT_EQ(*Host(GameOptionTable + 95), 0xBF);
    EXPECT_EQ(*Host(GameOptionTable + 96), host[96]);
    // State record 10 natively holds 0.3 + 0.05·10 = 0.8, which the clamp 0.5 from the constants
    // block lowers.
    EXPECT_EQ(ReadF32(Host(kStateTableOffset + 10 * 20)), 0.5f);
    EXPECT_EQ(Velo_LimitB, kOptB);
    EXPECT_EQ(Velo_LimitC, kOptC);
    EXPECT_EQ(Velo_PressLimit, kOptPressLimit);
    EXPECT_EQ(Velo_PressScale, kOptPressScale);
    EXPECT_EQ(Velo_Split, 1);
    EXPECT_NE(Velo_Peak, nullptr);
  }
  // Leaving the scope restores every byte of the host span and all 0x400 object bytes. It also
  // puts the engine's globals back at their resting 0.04, 1.0, 0 and nullptr.
  EXPECT_EQ(HostPhysicsBytes(), host);
  EXPECT_EQ(object.Bytes(), fields);
  EXPECT_EQ(Velo_LimitB, 0.04f);
  EXPECT_EQ(Velo_LimitC, 0.04f);
  EXPECT_EQ(Velo_PressLimit, 0.04f);
  EXPECT_EQ(Velo_PressScale, 1.0f);
  EXPECT_EQ(Velo_Split, 0);
  EXPECT_EQ(Velo_Peak, nullptr);
  EXPECT_TRUE(Contains("personnage=1 costume=3 forme=0 fiche=0 vib=1 def=1 bal=1 modele=natif"));
}

TEST_F(VeloScope, SwingIndicesByRange) {
  struct Case {
    uint32_t native;
    uint32_t during;
  };
  // 0..4 run as their console twin, 5..9 as they are, above 9 nothing of the swing moves.
  for (const Case& c : {Case{0, 5}, Case{4, 9}, Case{5, 5}, Case{9, 9}, Case{10, 10}, Case{12, 12}}) {
    auto actor = Actor(2, 0);
    BodyObject object(actor->Address(), c.native, 0);
    const std::vector<uint8_t> swing = ReadHost(kSwingTableOffset, 680);
    {
      Scope scope(object.Address());
      EXPECT_EQ(object.U32(kBodySwingIndex), c.during) << c.native;
      if (c.native > 9) {
        EXPECT_EQ(ReadHost(kSwingTableOffset, 680), swing) << c.native;
      } else {
        EXPECT_TRUE(Filled(kSwingTableOffset + c.during * 68, 68, 0x60 + (c.during - 5))) << c.native;
      }
    }
    // The index and all ten swing records come back after each case, whichever branch the case
    // took.
    EXPECT_EQ(object.U32(kBodySwingIndex), c.native);
    EXPECT_EQ(ReadHost(kSwingTableOffset, 680), swing);
  }
}

// An unlisted character logs fiche=-1. The mode word, options, state constants and console swing
// record 6 (native 1 + 5) still swap, but the press record and side values stay native.
TEST_F(VeloScope, CharacterTwoGetsNoFicheButTheTablesSwap) {
  auto actor = Actor(2, 3);
  BodyObject object(actor->Address(), 1, 2);
  const std::vector<uint8_t> host = HostPhysicsBytes();
  const std::vector<uint8_t> fields = object.Bytes();
  {
    Scope scope(object.Address());
    EXPECT_EQ(ReadHostU32(kModeWordOffset), 2u);
    EXPECT_EQ(*Host(GameOptionTable + 64), 0xA0);
    EXPECT_EQ(ReadU32Le(Host(kStateTableOffset + 12)), 0x33333333u);
    EXPECT_TRUE(Filled(kSwingTableOffset + 6 * 68, 68, 0x61));  // kSwing[6]
    EXPECT_TRUE(Filled(kPressTableOffset + 2 * 76, 76, 0x32));  // native press
    EXPECT_EQ(object.Side(kBodySide0)[0], 1.0f);                // native values
  }
  EXPECT_EQ(HostPhysicsBytes(), host);
  EXPECT_EQ(object.Bytes(), fields);
  EXPECT_TRUE(Contains("personnage=2 costume=3 forme=0 fiche=-1 vib=0 def=0 bal=0 modele=natif"));
}

// The fiche's three flags are 0, so its 9.5 values, 0xD2 press and 0xE2 swing are not used.
// Side1's seventh value stays 11 + 6 = 17. Native swing 0 runs as console record 5.
TEST_F(VeloScope, AFicheWithoutFlagsKeepsTheNativeValuesAndPressRecord) {
  auto actor = Actor(5, 4);
  BodyObject object(actor->Address(), 0, 1);
  const std::vector<uint8_t> host = HostPhysicsBytes();
  {
    Scope scope(object.Address());
    EXPECT_EQ(object.Side(kBodySide0)[0], 1.0f);
    EXPECT_EQ(object.Side(kBodySide1)[6], 17.0f);
    EXPECT_TRUE(Filled(kPressTableOffset + 76, 76, 0x31));
    EXPECT_TRUE(Filled(kSwingTableOffset + 5 * 68, 68, 0x60));  // bal 0: kSwing[5], not the fiche's 0xE2
  }
  EXPECT_EQ(HostPhysicsBytes(), host);
  EXPECT_TRUE(Contains("personnage=5 costume=4 forme=0 fiche=2 vib=0 def=0 bal=0"));
}

TEST_F(VeloScope, TheFormComesFromTheNodeBytesAndAMixtureKeepsTheEarlierForm) {
  auto actor = Actor(1, 3, &costume_);
  BodyObject object(actor->Address(), 0, 0);
  // The value is read while the scope still holds the swap. The scope closes only after the float
  // has been copied out.
  const auto valuesFor = [&]() {
    Scope scope(object.Address());
    return object.Side(kBodySide0)[0];
  };
  // kCostume maps node 2 to form 0/1 and node 4 to form 1/0. With node 2 = 1 and node 4 = 0, both
  // say form 1, which selects fiche 1 and its 8.5 values.
  actor->Node(2) = 1;  // form 1
  actor->Node(4) = 0;
  EXPECT_EQ(valuesFor(), 8.5f);
  EXPECT_TRUE(Contains("forme=1 fiche=1 vib=1 def=1 bal=1 modele=VELO_DLCU_001"));
  // The two nodes now disagree, and the value stays 8.5, the form of the previous call.
  actor->Node(4) = 1;  // node 2 says form 1, node 4 form 0
  EXPECT_EQ(valuesFor(), 8.5f);
  actor->Node(2) = 0;  // form 0 (node 6's host byte is not looked at)
  EXPECT_EQ(valuesFor(), 7.5f);
  // Once the scope has closed, the native 1.0 is back.
  EXPECT_EQ(object.Side(kBodySide0)[0], 1.0f);
}

// Every object opens one scope, so each records its native values in a slot. Opening the
// seventeenth takes over the first object's slot.
TEST_F(VeloScope, ASeventeenthObjectTakesTheCountersSlot) {
  std::vector<std::unique_ptr<FakeActor>> actors;
  std::vector<std::unique_ptr<BodyObject>> objects;
  for (int i = 0; i < 17; ++i) {
    actors.push_back(Actor(2, 0));
    objects.push_back(std::make_unique<BodyObject>(actors.back()->Address(), 0, 0));
    Scope scope(objects.back()->Address());
  }
  // The first object's slot went to the 17th: its next call records it afresh, so the
  // values the host set meanwhile are the ones restored.
  objects[0]->SetSide(kBodySide0, 50.0f);
  { Scope scope(objects[0]->Address()); }
  // Object 0's slot was taken, so its next scope records 50 anew and restores 50. Object 5 still
  // holds its slot, so it restores the 1.0 first recorded even though the host set 60.
  EXPECT_EQ(objects[0]->Side(kBodySide0)[0], 50.0f);
  // An object that keeps its slot keeps the values first recorded for it.
  objects[5]->SetSide(kBodySide0, 60.0f);
  { Scope scope(objects[5]->Address()); }
  EXPECT_EQ(objects[5]->Side(kBodySide0)[0], 1.0f);
}

TEST_F(VeloScope, TheStateHookRecordsTheNativeValuesAfresh) {
  auto actor = Actor(2, 0);
  BodyObject object(actor->Address(), 0, 0);
  { Scope scope(object.Address()); }
  object.SetSide(kBodySide0, 30.0f);
  object.SetU32(kBodySwingIndex, 2);
  // The object first records native values 1.0 and swing 0. RecordActorState then replaces them
  // with the host's later 30 and 2. The next scope therefore runs swing 2 as 7 and restores 30 and
  // 2.
  RecordActorState(object.Address(), actor->Address());
  {
    Scope scope(object.Address());
    EXPECT_EQ(object.U32(kBodySwingIndex), 7u);
  }
  EXPECT_EQ(object.Side(kBodySide0)[0], 30.0f);
  EXPECT_EQ(object.U32(kBodySwingIndex), 2u);
}

TEST_F(VeloScope, NestedScopesAndTheNativeModeDoNothing) {
  auto actor = Actor(2, 0);
  BodyObject outer(actor->Address(), 1, 0);
  BodyObject inner(actor->Address(), 2, 0);
  const std::vector<uint8_t> host = HostPhysicsBytes();
  {
    Scope first(outer.Address());
    const std::vector<uint8_t> swapped = HostPhysicsBytes();
    {
      // The inner scope opens while the outer one is active. It changes nothing: swing 2 is not
      // turned into 7, and the host bytes stay as the outer scope left them.
      Scope second(inner.Address());
      EXPECT_EQ(inner.U32(kBodySwingIndex), 2u);
      EXPECT_EQ(HostPhysicsBytes(), swapped);
    }
    EXPECT_EQ(HostPhysicsBytes(), swapped);
  }
  EXPECT_EQ(HostPhysicsBytes(), host);

  // With VeloFlag at 0, a scope neither swaps tables nor moves the index. Native 1 stays 1.
  VeloFlag = 0;
  {
    Scope scope(outer.Address());
    EXPECT_EQ(HostPhysicsBytes(), host);
    EXPECT_EQ(outer.U32(kBodySwingIndex), 1u);
  }
  // The depth came back to 0: a scope swaps again.
  VeloFlag = 1;
  {
    Scope scope(outer.Address());
    EXPECT_EQ(outer.U32(kBodySwingIndex), 6u);
  }
}

// Four objects exercise the failure cases. One has word 0 set to 0 (BodyObject normally writes 1),
// one has actor address 0x10, one points at a released block, and one lies in a no-access block.
// None swaps, writes its index, or logs a line.
TEST_F(VeloScope, AnUnreadableOrDeadObjectOrActorSwapsNothing) {
  const std::vector<uint8_t> host = HostPhysicsBytes();
  auto actor = Actor(1, 3);
  BodyObject dead(actor->Address(), 1, 0);
  dead.SetU32(0, 0);
  BodyObject noActor(0x10, 1, 0);
  LowBlock freed(0x1000);
  const uint32_t freedAddress = freed.Address();
  freed.Release();
  BodyObject freedActor(freedAddress, 1, 0);
  BodyObject locked(actor->Address(), 1, 0);
  locked.Block().Protect(PAGE_NOACCESS);
  for (const uint32_t object : {dead.Address(), noActor.Address(), freedActor.Address(), locked.Address()}) {
    Scope scope(object);
    EXPECT_EQ(HostPhysicsBytes(), host) << std::hex << object;
  }
  EXPECT_EQ(dead.U32(kBodySwingIndex), 1u);
  EXPECT_TRUE(Lines().empty());
  // The protection is restored so the block's destructor and later tests can use the memory.
  locked.Block().Protect(PAGE_READWRITE);
}

TEST_F(VeloScope, WithoutBodyInputOnlyLimitCChanges) {
  // Only body input is off. Velo_LimitC still takes kOptC, while the press limit and scale,
  // LimitB, the split and the peak stay at their resting values.
  game_.Write("VeskExtra.ini", "[SoftEngineVelo]\r\nPS4LimitC=1\r\nPS4BodyInput=0\r\nPS4BodyEcho=1\r\n");
  ReloadEngineSettings(false);
  EXPECT_TRUE(Contains("Velo maison : PS4LimitC=1 PS4BodyInput=0 PS4BodyEcho=1 Metrics=0"));
  auto actor = Actor(1, 3);
  BodyObject object(actor->Address(), 0, 0);
  {
    Scope scope(object.Address());
    EXPECT_EQ(Velo_LimitC, kOptC);
    EXPECT_EQ(Velo_LimitB, 0.04f);
    EXPECT_EQ(Velo_PressLimit, 0.04f);
    EXPECT_EQ(Velo_PressScale, 1.0f);
    EXPECT_EQ(Velo_Split, 0);
    EXPECT_EQ(Velo_Peak, nullptr);
  }
  // Unchanged settings read again log nothing.
  const size_t lines = Lines().size();
  // Rereading settings that have not changed adds no log line.
  ReloadEngineSettings(false);
  EXPECT_EQ(Lines().size(), lines);
}

}  // namespace
}  // namespace vesk::test
