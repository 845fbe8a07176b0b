// The hook points the install fills: the shared fall-row function's answers, the check
// of each kind's interface copy on slot 96, and that this build fills both.
#include <cstring>

#include "maps/extra_stages/host/host_install.h"
#include "maps/extra_stages/installer/install_hooks.h"
#include "testsupport/fake_host.h"
#include "tests/maps_audio/audio_fixture.h"

namespace audiotest {
namespace {

using vesk::test::WriteHostU32;

// A host offset for the native interface table that NativeTable fills.
constexpr uint32_t kTable = 0x9AF4BC;

// The host's fall-row table: the index byte, and entry index with its two kind bytes and
// its sound.
void FallRow(uint8_t index, uint8_t kindA, uint8_t kindB, uint16_t sound) {
  vesk::test::Host(hostoff::WallIndex)[0] = index;
  // An index above 7 has no entry, so 8 stands for a row with no entry; entries are 88 bytes, with
  // kind bytes at +2 and +0x42 and the sound at +0x40.
  if (index > 7) return;
  uint8_t* entry = vesk::test::Host(hostoff::FallEntries + 88 * index);
  std::memset(entry, 0, 88);
  entry[2] = kindA;
  entry[0x42] = kindB;
  std::memcpy(entry + 0x40, &sound, 2);
}

struct FallCase {
  const char* what;
  uint8_t index, kindA, kindB;
  uint16_t entrySound;
  uint16_t sound;
  bool answer;
};

TEST_F(AudioTest, TheFallRowHookAnswersAsTheHostWithoutAnAzuchiChain) {
  // Worked case: index 3 with kind 6 at +2 and entry sound 37 answers true for 37 and false for
  // 65535; with an entry but no kind 6, only 65535 answers true.
  const FallCase cases[] = {
      {"index 8", 8, 6, 6, 37, 37, false},
      {"index 8, no sound", 8, 0, 0, 0, 65535, false},
      {"index 7, no kind 6: only 65535", 7, 5, 0, 37, 65535, true},
      {"index 7, no kind 6, sound 37", 7, 5, 0, 37, 37, false},
      {"kind 6 at +2: the entry's sound", 3, 6, 0, 37, 37, true},
      {"kind 6 at +2, 65535", 3, 6, 0, 37, 65535, false},
      {"kind 6 at +0x42: the entry's sound", 0, 0, 6, 12, 12, true},
      {"kind 6 at +0x42, another sound", 0, 0, 6, 12, 13, false},
  };
  for (const FallCase& c : cases) {
    FallRow(c.index, c.kindA, c.kindB, c.entrySound);
    EXPECT_EQ(SharedFallRowHook(c.sound), c.answer) << c.what;
  }
  // A FIREWORKS chain does not redirect the shared row.
  stage = 18;
  ASSERT_EQ(InstallDonorSounds(AudioProfile::Fireworks, LayHost(8)), nullptr);
  FallRow(8, 0, 0, 0);
  EXPECT_FALSE(SharedFallRowHook(37));
}

TEST_F(AudioTest, WithAnAzuchiChainOnlySound37ChangesItsAnswer) {
  for (auto [profile, id] : {std::pair{AudioProfile::Azuchi1, 23u}, std::pair{AudioProfile::Azuchi2, 32u}}) {
    SCOPED_TRACE(ProfileOf(profile).name);
    stage = id;
    const uint32_t host = LayHost(8);
    ASSERT_EQ(InstallDonorSounds(profile, host), nullptr);
    FallRow(8, 0, 0, 0);
    // With an AZUCHI chain and no entry, 37 turns true while 38 and 65535 stay false; with entry 1
    // present, 65535 answers true as without a chain.
    EXPECT_TRUE(SharedFallRowHook(37));
    EXPECT_FALSE(SharedFallRowHook(38));
    EXPECT_FALSE(SharedFallRowHook(65535));
    FallRow(1, 0, 0, 0);
    EXPECT_TRUE(SharedFallRowHook(65535));
    RestoreDonorSounds(host);
    FallRow(8, 0, 0, 0);
    // After the restore the chain is gone, so 37 answers false again.
    EXPECT_FALSE(SharedFallRowHook(37));
  }
}

// A native table of count slots; slot 96 holds native.
void NativeTable(uint32_t count, uint32_t native) {
  // Each slot holds a distinct fake address, H(0x100000 + 0x10 * slot); slot 96 exists only when
  // the table has 97 or more slots.
  for (uint32_t slot = 0; slot < count; ++slot) WriteHostU32(kTable + 4 * slot, H(0x100000 + 0x10 * slot));
  if (count > 96) WriteHostU32(kTable + 4 * 96, native);
}

struct SlotCase {
  const char* what;
  bool consoleAudio;
  uint32_t slots;
  uint32_t native;
  bool replaced;
  bool switchOff;
};

TEST_F(AudioTest, TheInterfaceCheckTakesSlot96OrTurnsTheKindsSoundsOff) {
  // Only 97 slots with the expected native at slot 96 replace the copy's slot 96 with H(0x25C0A0);
  // another native or too few slots switch the kind's sounds off and log once; with console audio
  // off nothing changes and nothing is logged.
  const SlotCase cases[] = {
      {"the expected native", true, 97, H(0x840C40), true, false},
      {"another native", true, 97, H(0x840C50), false, true},
      {"96 slots", true, 96, H(0x840C40), false, true},
      {"console audio off", false, 97, H(0x840C50), false, false},
  };
  // Indexed by kind, pairing kinds 0, 1 and 2 with the TITAN, AZUCHI1 and FIREWORKS switches.
  const EsKey switches[] = {EsKey::Gimmicks_TITAN_Sounds, EsKey::Gimmicks_AZUCHI1_Sounds,
                            EsKey::Gimmicks_FIREWORKS_Sounds};
  for (const SlotCase& c : cases) {
    for (uint32_t kind = 0; kind < 3; ++kind) {
      SCOPED_TRACE(std::string(c.what) + ", kind " + std::to_string(kind));
      // Reset each pass so a kind switched off in an earlier case does not carry into the next.
      ResetConsoleAudioForTest();
      Gimmicks(c.consoleAudio ? "Console_Audio=1\r\n" : "Console_Audio=0\r\n");
      NativeTable(c.slots, c.native);
      StageInterfaceCopy copy{};
      // A marker value, so an untouched slot 96 can be told from a replaced one.
      copy.slots[96] = 0x5A5A5A5A;
      const size_t linesBefore = LogTexts().size();
      ConsoleAudioSlotCheck(copy, H(kTable), c.slots, kind);
      EXPECT_EQ(copy.slots[96], c.replaced ? H(0x25C0A0) : 0x5A5A5A5Au);
      EXPECT_EQ(GimmickSwitch(switches[kind]), !c.switchOff);
      EXPECT_EQ(ProfileSoundsOn(static_cast<AudioProfile>(kind)), !c.switchOff);
      EXPECT_EQ(LogTexts().size() - linesBefore, c.switchOff ? 1u : 0u);
    }
  }
  // Two switching cases times three kinds gives six lines.
  EXPECT_EQ(Logged("Console audio candidate disabled for one map: native container interface differs."), 6u);
}

TEST_F(AudioTest, AKindTurnedOffByTheCheckStaysOffWhenItsSwitchIsReadAgain) {
  Gimmicks("Console_Audio=1\r\n");
  NativeTable(97, H(0x840C50));
  StageInterfaceCopy copy{};
  ConsoleAudioSlotCheck(copy, H(kTable), 97, 0);
  // Reading the TITAN switch again must not undo the check's off, so selecting at stage 28 below
  // takes no slots.
  ReadGimmickSwitch(EsKey::Gimmicks_TITAN_Sounds);
  EXPECT_FALSE(ProfileSoundsOn(AudioProfile::Titan));
  const uint32_t host = LayHost(8);
  SetConsoleAudioHost(AudioProfile::Titan, host);
  stage = 28;
  SelectConsoleAudio();
  EXPECT_EQ(DonorOwnerNow(), DonorOwner::Free);
}

TEST(AudioHooks, ThisBuildFillsBothHookPoints) {
  // The built hook table and host class entries must point at the functions these tests call
  // directly.
  EXPECT_EQ(BuiltInstallHooks().sharedFallRowHook, reinterpret_cast<const void*>(&SharedFallRowHook));
  EXPECT_EQ(BuiltHostClassEntries().interfaceSlots.consoleAudioSlotCheck, &ConsoleAudioSlotCheck);
}

}  // namespace
}  // namespace audiotest
