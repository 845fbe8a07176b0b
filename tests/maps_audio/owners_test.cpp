// Who holds the borrowed slots: the TITAN donor with console audio off, its delayed
// install once the AZUCHI2 sounds give the slots back, and the per-frame choice with
// console audio on, with its ambience steps.
#include <cstring>
#include <vector>

#include "common/host/host_address.h"
#include "maps/extra_stages/core/stage_data.h"
#include "maps/extra_stages/installer/install_state.h"
#include "testsupport/fake_host.h"
#include "testsupport/fake_stages.h"
#include "tests/maps_audio/audio_fixture.h"

namespace audiotest {
namespace {

using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;

// What the planted host functions were called with; query is the ambience query's answer, true
// unless a test sets it false.
struct Recorded {
  std::vector<std::vector<uintptr_t>> restarts;
  std::vector<std::vector<uintptr_t>> sounds;
  bool query = true;
};
Recorded g_seen;

void RestartStandIn(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) { g_seen.restarts.push_back({a, b, c, d}); }
bool QueryStandIn() { return g_seen.query; }
void NodeSoundStandIn(uintptr_t event, uintptr_t node, uintptr_t a, uintptr_t b) {
  g_seen.sounds.push_back({event, node, a, b});
}

class OwnersTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    g_seen = {};
    namespace fake = vesk::test::stages;
    fake::PlantHostFunction(hostoff::AmbienceRestart, reinterpret_cast<const void*>(&RestartStandIn));
    fake::PlantHostFunction(hostoff::AmbienceQuery, reinterpret_cast<const void*>(&QueryStandIn));
    fake::PlantHostFunction(hostoff::NodeSound, reinterpret_cast<const void*>(&NodeSoundStandIn));
  }

  // The AZUCHI2 sound set as its install leaves it: every place saved, then written.
  void HoldAzuchi2(uint32_t host) {
    // Every saved value is read before its place is written, so a later restore of this set
    // returns the stock bytes. 0x190F + k are cue ids 6415 to 6426, and each of the 24 records
    // keeps 38 bytes while its first 24 become 0xEE.
    Azuchi2SoundSet& set = Azuchi2Sounds();
    for (uint32_t i = 0; i < 3; ++i) set.bank.words[i] = ReadHostU32(hostoff::BankRecord + 4 * i);
    WriteHostU32(hostoff::BankRecord + 4, AudioOf(32));
    WriteHostU32(hostoff::BankRecord + 8, AudioOf(32));
    for (uint32_t k = 0; k < 12; ++k) {
      const uint32_t at = kRowsAt + 512 * 32 + 4 * k;
      set.events[k] = {H(at), ReadHostU32(at)};
      WriteHostU32(at, 0x190F + k);
    }
    for (uint32_t k = 0; k < 17; ++k) {
      const uint32_t at = kCuesAt + 8 * (6415 + k);
      set.cues[k] = {H(at), ReadHostU32(at)};
      WriteHostU32(at, H(kAreaAt + k));
    }
    for (uint32_t i = 0; i < 24; ++i) {
      set.sounds[i].address = H(Record(12123 + i));
      std::memcpy(set.sounds[i].bytes, vesk::test::Host(Record(12123 + i)), 38);
      std::memset(vesk::test::Host(Record(12123 + i)), 0xEE, 24);
    }
    set.installed = true;
    set.host = host;
    SetDonorOwner(DonorOwner::Azuchi2);
  }
};

TEST_F(OwnersTest, WithConsoleAudioOffOnlyTheTitanDonorBorrowsTheSlots) {
  Gimmicks("Console_Audio=0\r\n");
  const uint32_t host = LayHost(8);
  for (AudioProfile profile : {AudioProfile::Titan, AudioProfile::Azuchi1, AudioProfile::Fireworks}) {
    SetConsoleAudioHost(profile, host);
  }
  const std::vector<uint8_t> stock = Snapshot();
  // With console audio off, no stage among 18, 23 and 28 takes the slots, and the TITAN donor can
  // still install afterwards.
  for (uint32_t current : {18u, 23u, 28u}) {
    stage = current;
    SelectConsoleAudio();
  }
  EXPECT_EQ(Snapshot(), stock) << Differences(Snapshot(), stock);
  EXPECT_EQ(DonorOwnerNow(), DonorOwner::Free);
  EXPECT_EQ(InstallSoundDonor(kTitanBank), nullptr);
  EXPECT_EQ(DonorOwnerNow(), DonorOwner::Titan);
}

TEST_F(OwnersTest, TheAzuchi2SoundsRefuseTitanUntilTheDelayedInstallTakesOver) {
  Gimmicks("Console_Audio=0\r\nTITAN_Sounds=1\r\n");
  SetStageId(ConsoleStage::Titan, 28);
  const uint32_t titan = LayHost(8);
  const std::vector<uint8_t> stock = Snapshot();
  // The AZUCHI2 set is held for a different host, titan + 0x1000, so it is not the TITAN host.
  HoldAzuchi2(titan + 0x1000);
  const std::vector<uint8_t> held = Snapshot();
  EXPECT_STREQ(InstallSoundDonor(kTitanBank), "donor in use by another stage");
  EXPECT_EQ(Snapshot(), held);
  TitanDonor().pending = titan;

  // Each call differs from the pending install in one thing: the host or the stage. Neither may
  // hand over or clear pending.
  InstallTitanSoundsDelayed(28, titan + 4);  // another TITAN host is live now
  InstallTitanSoundsDelayed(23, titan);      // another stage plays
  EXPECT_EQ(DonorOwnerNow(), DonorOwner::Azuchi2);
  EXPECT_EQ(TitanDonor().pending, titan);

  // With stage 28 and the pending host, the AZUCHI2 slots are restored first and the TITAN then
  // installs on them.
  InstallTitanSoundsDelayed(28, titan);
  EXPECT_EQ(DonorOwnerNow(), DonorOwner::Titan);
  EXPECT_EQ(TitanDonor().host, titan);
  EXPECT_EQ(TitanDonor().pending, 0u);
  EXPECT_FALSE(Azuchi2Sounds().installed);
  EXPECT_EQ(Logged("AZUCHI2 sounds: Crimson slots restored."), 1u);
  EXPECT_EQ(Logged("TITAN sounds: installed after Azuchi 2 handover."), 1u);
  RestoreTitanSoundSlots();
  // The AZUCHI2 restore already gave its bytes back, so undoing the TITAN install returns the
  // stock snapshot.
  EXPECT_EQ(Snapshot(), stock) << Differences(Snapshot(), stock);
}

TEST_F(OwnersTest, ADelayedInstallThatIsRefusedSaysSoAndForgetsTheHost) {
  Gimmicks("Console_Audio=0\r\n");
  SetStageId(ConsoleStage::Titan, 28);
  // Entry 65535 for bank 49 makes the install refuse, as in the TITAN refusal cases.
  WriteHostU32(hostoff::AudioTable + 4 * kTitanBank, 65535);
  const uint32_t titan = LayHost(8);
  TitanDonor().pending = titan;
  InstallTitanSoundsDelayed(28, titan);
  EXPECT_EQ(Logged("TITAN sounds: delayed install refused."), 1u);
  EXPECT_EQ(TitanDonor().pending, 0u);
  EXPECT_EQ(DonorOwnerNow(), DonorOwner::Free);
}

TEST_F(OwnersTest, WithConsoleAudioOnTheStagePlayingTakesTheSlotsAndACrimsonStageGetsThemBack) {
  Gimmicks("Console_Audio=1\r\n");
  const uint32_t host = LayHost(8);
  SetConsoleAudioHost(AudioProfile::Titan, host);
  const std::vector<uint8_t> stock = Snapshot();
  stage = 28;
  SelectConsoleAudio();
  EXPECT_TRUE(ConsoleChainActive(host, AudioProfile::Titan));
  EXPECT_EQ(Logged("Titan audio candidate: original stage sound chain active."), 1u);
  SelectConsoleAudio();  // installed: no second line
  EXPECT_EQ(Logged("Titan audio candidate: original stage sound chain active."), 1u);

  // Stage 44 has no console host here, so selecting it gives the slots back.
  stage = 44;
  SelectConsoleAudio();
  EXPECT_EQ(DonorOwnerNow(), DonorOwner::Free);
  EXPECT_EQ(Snapshot(), stock) << Differences(Snapshot(), stock);
}

TEST_F(OwnersTest, TheConsoleChoiceGivesAnEarlierOwnersSlotsBackBeforeItInstalls) {
  Gimmicks("Console_Audio=1\r\n");
  const uint32_t host = LayHost(8);
  SetConsoleAudioHost(AudioProfile::Azuchi1, host);
  const std::vector<uint8_t> stock = Snapshot();
  // The TITAN donor holds the slots before the AZUCHI1 selection, which must restore it and log
  // that before installing its own.
  ASSERT_EQ(InstallSoundDonor(kTitanBank), nullptr);
  stage = 23;
  SelectConsoleAudio();
  EXPECT_EQ(Logged("TITAN sounds: Crimson slots restored."), 1u);
  EXPECT_TRUE(ConsoleChainActive(host, AudioProfile::Azuchi1));
  RestoreDonorSounds(host);
  // Stock comes back only if both the TITAN save and the AZUCHI1 save were undone.
  EXPECT_EQ(Snapshot(), stock) << Differences(Snapshot(), stock);
}

TEST_F(OwnersTest, ARefusalIsLoggedOncePerStageChange) {
  Gimmicks("Console_Audio=1\r\n");
  SetConsoleAudioHost(AudioProfile::Fireworks, LayHost(8));
  // Bank word 2 no longer names the stage's resource, so every install at stage 18 refuses.
  WriteHostU32(hostoff::BankRecord + 8, 22742);
  const std::string line = "Fireworks audio candidate: donor/resource differs.";
  stage = 18;
  // Three frames at the same stage log the refusal once; leaving for 44 and coming back logs it a
  // second time.
  for (int frame = 0; frame < 3; ++frame) SelectConsoleAudio();
  EXPECT_EQ(Logged(line), 1u);
  stage = 44;
  SelectConsoleAudio();
  stage = 18;
  SelectConsoleAudio();
  EXPECT_EQ(Logged(line), 2u);
}

TEST_F(OwnersTest, NoSlotsWithoutTheKindsSwitchOrATaggedHost) {
  SetConsoleAudioHost(AudioProfile::Fireworks, LayHost(8));
  const std::vector<uint8_t> stock = Snapshot();
  Gimmicks("Console_Audio=1\r\nFIREWORKS_Sounds=0\r\n");
  stage = 18;
  SelectConsoleAudio();
  Gimmicks("Console_Audio=1\r\n");
  // Clearing the tag word untags the host; it is written back before the snapshot so the
  // comparison sees only the selection's writes.
  WriteHostU32(kHostObjectAt + 0x14C, 0);
  SelectConsoleAudio();
  WriteHostU32(kHostObjectAt + 0x14C, 0x54495441);
  EXPECT_EQ(Snapshot(), stock) << Differences(Snapshot(), stock);
  EXPECT_EQ(DonorOwnerNow(), DonorOwner::Free);
  EXPECT_EQ(Logged("Fireworks audio candidate: original stage sound chain active."), 0u);
}

// The ambience object of the fake: {rows, count} at +0 and +4, its current row at +16.
void LayAmbience(uint32_t count) {
  WriteHostU32(hostoff::AmbiencePtr, H(kAmbienceAt));
  WriteHostU32(kAmbienceAt, H(kAmbienceRowsAt));
  WriteHostU32(kAmbienceAt + 4, count);
  WriteHostU32(kAmbienceAt + 16, 3);
  // Count rows of 28 bytes get distinct words; offset 508 is word 1 of row 18, which spans bytes
  // 504..531, and is cleared.
  for (uint32_t i = 0; i < 28 * count / 4; ++i) WriteHostU32(kAmbienceRowsAt + 4 * i, 0xA0000 + i);
  WriteHostU32(kAmbienceRowsAt + 508, 0);
}

TEST_F(OwnersTest, TheFireworksAmbienceRowsGoInWithTheChainAndBackWithIt) {
  Gimmicks("Console_Audio=1\r\n");
  SetAmbienceLayoutForTest(AmbienceLayout{0, 4});
  LayAmbience(20);
  const uint32_t host = LayHost(8);
  SetConsoleAudioHost(AudioProfile::Fireworks, host);
  stage = 18;
  SelectConsoleAudio();
  const uint32_t rows = ReadHostU32(kAmbienceAt);
  ASSERT_NE(rows, H(kAmbienceRowsAt));
  // The current row word at +16 is set to 0xFFFFFFFF while the copy is in.
  EXPECT_EQ(ReadHostU32(kAmbienceAt + 16), 0xFFFFFFFFu);
  const uint8_t* copy = reinterpret_cast<const uint8_t*>(vesk::HostPointer(rows));
  // The copy matches the host rows except bytes 528..531, the last word of row 18, which points at
  // a pair.
  EXPECT_EQ(std::memcmp(copy, vesk::test::Host(kAmbienceRowsAt), 528), 0);
  EXPECT_EQ(std::memcmp(copy + 532, vesk::test::Host(kAmbienceRowsAt + 532), 28 * 20 - 532), 0);
  uint32_t pair = 0;
  std::memcpy(&pair, copy + 528, 4);
  const uint32_t* pairWords = reinterpret_cast<const uint32_t*>(vesk::HostPointer(pair));
  // The pair is the FIREWORKS pack rows' address cut to 32 bits and the count 10.
  EXPECT_EQ(pairWords[0], static_cast<uint32_t>(reinterpret_cast<uintptr_t>(
                              TableBytes(StageTable::FireworksAmbientSoundRows).data())));
  EXPECT_EQ(pairWords[1], 10u);
  EXPECT_EQ(Logged("FIREWORKS ambience: ten original PS4 cue/gain rows installed."), 1u);
  SelectConsoleAudio();
  EXPECT_EQ(Logged("FIREWORKS ambience: ten original PS4 cue/gain rows installed."), 1u);

  stage = 44;
  SelectConsoleAudio();
  EXPECT_EQ(ReadHostU32(kAmbienceAt), H(kAmbienceRowsAt));
  EXPECT_EQ(ReadHostU32(kAmbienceAt + 16), 0xFFFFFFFFu);  // the byte back to 0xFF
  // Leaving for stage 44 puts the host rows back and calls the ambience restart once with (0, 0,
  // 0, 18).
  EXPECT_EQ(g_seen.restarts, (std::vector<std::vector<uintptr_t>>{{0, 0, 0, 18}}));
}

TEST_F(OwnersTest, TheFireworksAmbienceNeedsItsRowCountAndAnEmptyRow18) {
  Gimmicks("Console_Audio=1\r\n");
  SetAmbienceLayoutForTest(AmbienceLayout{0, 4});
  const uint32_t host = LayHost(8);
  SetConsoleAudioHost(AudioProfile::Fireworks, host);
  stage = 18;
  // Counts 18 and 75 leave the host rows; 74 rows are taken only while word 508 of row 18 is zero.
  for (uint32_t count : {18u, 75u}) {
    LayAmbience(count);
    SelectConsoleAudio();
    EXPECT_EQ(ReadHostU32(kAmbienceAt), H(kAmbienceRowsAt)) << count;
  }
  LayAmbience(74);
  WriteHostU32(kAmbienceRowsAt + 508, 1);
  SelectConsoleAudio();
  EXPECT_EQ(ReadHostU32(kAmbienceAt), H(kAmbienceRowsAt));
  WriteHostU32(kAmbienceRowsAt + 508, 0);
  SelectConsoleAudio();
  EXPECT_NE(ReadHostU32(kAmbienceAt), H(kAmbienceRowsAt));
}

// The build's layout, not recorded.
TEST_F(OwnersTest, WithoutAKnownLayoutTheAmbienceObjectStaysTheHosts) {
  Gimmicks("Console_Audio=1\r\n");
  LayAmbience(20);
  SetConsoleAudioHost(AudioProfile::Fireworks, LayHost(8));
  stage = 18;
  SelectConsoleAudio();
  EXPECT_EQ(ReadHostU32(kAmbienceAt), H(kAmbienceRowsAt));
  // With no layout set, neither the rows pointer nor the current row 3 changes.
  EXPECT_EQ(ReadHostU32(kAmbienceAt + 16), 3u);
}

TEST_F(OwnersTest, TheAzuchi2TorchFiresStartOncePerHost) {
  Gimmicks("Console_Audio=1\r\nAZUCHI2_Sounds=1\r\n");
  // 370 nodes so node 369, the highest torch node, exists; +0x170 = 1 and byte 32 at +0x120 are
  // the states the next test changes.
  const uint32_t host = LayHost(370);
  WriteHostU32(kHostObjectAt + 0x170, 1);
  vesk::test::Host(kHostObjectAt + 0x120)[0] = 32;
  SetConsoleAudioHost(AudioProfile::Azuchi2, host);
  stage = 32;
  g_seen.query = false;
  // A false ambience query holds the torches back; once true, eight node sounds start with event
  // 0x40200001 and bit 2 at +0x17C is set.
  SelectConsoleAudio();
  EXPECT_TRUE(g_seen.sounds.empty());
  g_seen.query = true;
  SelectConsoleAudio();
  std::vector<std::vector<uintptr_t>> expected;
  for (uint32_t node : {326u, 336u, 346u, 356u, 366u, 367u, 368u, 369u}) {
    expected.push_back({0x40200001, H(kNodesAt + 0x10 * node), 1, 0});
  }
  EXPECT_EQ(g_seen.sounds, expected);
  EXPECT_EQ(vesk::test::Host(kHostObjectAt + 0x17C)[0] & 2, 2);
  // With that bit set, a further frame adds no sounds.
  SelectConsoleAudio();
  EXPECT_EQ(g_seen.sounds.size(), 8u);
}

TEST_F(OwnersTest, TheAzuchi2TorchFiresWaitForTheRoofAndTheAudioGroup) {
  Gimmicks("Console_Audio=1\r\nAZUCHI2_Sounds=1\r\n");
  const uint32_t host = LayHost(370);
  SetConsoleAudioHost(AudioProfile::Azuchi2, host);
  stage = 32;
  // +0x170 = 2, or byte 0xFF at +0x120, each holds the torches back and leaves bit 2 at +0x17C
  // clear.
  WriteHostU32(kHostObjectAt + 0x170, 2);
  SelectConsoleAudio();
  WriteHostU32(kHostObjectAt + 0x170, 1);
  vesk::test::Host(kHostObjectAt + 0x120)[0] = 0xFF;
  SelectConsoleAudio();
  EXPECT_TRUE(g_seen.sounds.empty());
  EXPECT_EQ(vesk::test::Host(kHostObjectAt + 0x17C)[0] & 2, 0);
}

}  // namespace
}  // namespace audiotest
