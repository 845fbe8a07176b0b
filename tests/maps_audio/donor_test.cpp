// The donor installs on the fake host's sound tables: what they write, that their
// restores give every byte back, and their refusals in order, each leaving the tables
// as they were.
#include <cstring>
#include <functional>
#include <span>

#include "common/host/host_address.h"
#include "maps/extra_stages/core/stage_data.h"
#include "testsupport/fake_host.h"
#include "tests/maps_audio/audio_fixture.h"

namespace audiotest {
namespace {

using vesk::test::ReadHost;
using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;

// Copies the index-th two-byte entry out of a stage pack table with memcpy, so an entry at any
// byte offset is read without an aligned cast; index 27 reads table bytes 54 and 55.
uint16_t PackU16(StageTable table, uint32_t index) {
  uint16_t value = 0;
  std::memcpy(&value, TableBytes(table).data() + 2 * index, 2);
  return value;
}

// Turns a host offset into a byte pointer through vesk::HostPointer, so cue data written by the
// install can be compared with memcmp in place.
uint8_t* HostBytes(uint32_t address) { return reinterpret_cast<uint8_t*>(vesk::HostPointer(address)); }

// A donor record after the install: the profile sound's bytes 0..23 at +0, its u16 at
// 24 at +30, its u32 at 26 at +32 and its u16 at 30 at +36; +24..+29 (the id and the
// mark among them) and everything from +38 as the host had them.
void ExpectRecordFilled(uint32_t recordOffset, const uint8_t* sound, const std::vector<uint8_t>& before) {
  // Expected starts as the record's bytes from before the install, so every byte the install must
  // leave alone is checked against its old value; the four copies then lay the 32-byte profile
  // sound over it, e.g. sound bytes 26..29 land at record bytes 32..35.
  const std::vector<uint8_t> after = ReadHost(recordOffset, kRecordBytes);
  std::vector<uint8_t> expected = before;
  std::memcpy(expected.data(), sound, 24);
  std::memcpy(expected.data() + 30, sound + 24, 2);
  std::memcpy(expected.data() + 32, sound + 26, 4);
  std::memcpy(expected.data() + 36, sound + 30, 2);
  EXPECT_EQ(after, expected);
}

TEST_F(AudioTest, TheTitanDonorFillsTheSlotsAndItsRestoreGivesEveryByteBack) {
  // Taken before any install, so the restore below is checked against every byte of the sound
  // area, the bank record and the audio table.
  const std::vector<uint8_t> stock = Snapshot();
  // Sounds 12123 and 12166 are the first and the 44th donor records (12166 - 12123 = 43), the two
  // ends of the TITAN's 44 sounds.
  const std::vector<uint8_t> record0 = ReadHost(Record(12123), kRecordBytes);
  const std::vector<uint8_t> record43 = ReadHost(Record(12166), kRecordBytes);
  ASSERT_EQ(InstallSoundDonor(kTitanBank), nullptr);

  EXPECT_EQ(DonorOwnerNow(), DonorOwner::Titan);
  EXPECT_EQ(Bank(), (std::vector<uint32_t>{0, AudioOf(kTitanBank), AudioOf(kTitanBank)}));
  const std::span<const uint8_t> blob = TableBytes(StageTable::AoTCueBlob);
  // Cues 0, 1 and 27 are the first, second and last of the 28 TITAN cues; each cue's data must
  // match the blob from its offset up to byte 506.
  for (uint32_t k : {0u, 1u, 27u}) {
    const uint32_t offset = PackU16(StageTable::AoTCueOff, k);
    EXPECT_EQ(std::memcmp(HostBytes(Cue(6415 + k)), blob.data() + offset, 506 - offset), 0) << k;
    EXPECT_EQ(CueSize(6415 + k), 84u);
  }
  // Id 6443 is 6415 + 28, one past the TITAN cues, so it must still point at donor cue 28, 84 * 28
  // bytes into the cue data.
  EXPECT_EQ(Cue(6443), H(kCueDataAt + 84 * 28));  // the 29th cue is not the TITAN's
  // Each row word is the first cue id plus the pack's row byte: a row byte of 5 gives cue 6420.
  // The 23 words are closed by 0xFFFFFFFF.
  for (uint32_t k = 0; k < 23; ++k) EXPECT_EQ(RowWord(kTitanBank, k), 6415u + TableBytes(StageTable::AoTRow)[k]);
  EXPECT_EQ(RowWord(kTitanBank, 23), 0xFFFFFFFFu);
  const uint8_t* sounds = TableBytes(StageTable::AoTSounds).data();
  ExpectRecordFilled(Record(12123), sounds, record0);
  ExpectRecordFilled(Record(12166), sounds + 32 * 43, record43);
  // Record 12167 is one past the 44 TITAN sounds, so its first byte keeps the fixture's 0x40 + 3 *
  // 44 = 0xC4.
  EXPECT_EQ(ReadHost(Record(12167), kRecordBytes)[0], uint8_t(0x40 + 3 * 44));

  // A host is set first so the test can see the restore clear it back to 0.
  TitanDonor().host = H(kHostObjectAt);
  RestoreTitanSoundSlots();
  EXPECT_EQ(Snapshot(), stock) << Differences(Snapshot(), stock);
  EXPECT_EQ(DonorOwnerNow(), DonorOwner::Free);
  EXPECT_FALSE(TitanDonor().installed);
  EXPECT_EQ(TitanDonor().host, 0u);
  EXPECT_EQ(Logged("TITAN sounds: Crimson slots restored."), 1u);
}

TEST_F(AudioTest, ASecondTitanInstallIsAlreadyOnAndChangesNothing) {
  ASSERT_EQ(InstallSoundDonor(kTitanBank), nullptr);
  const std::vector<uint8_t> installed = Snapshot();
  EXPECT_STREQ(InstallSoundDonor(kTitanBank), "already on");
  EXPECT_EQ(Snapshot(), installed);
}

struct Fault {
  const char* text;
  std::function<void()> apply;
};

// Each case applies its own fault and every later one: the text shows which check
// comes first.
void ExpectRefusalsInOrder(const std::vector<Fault>& faults,
                           const std::function<const char*()>& install, const std::function<std::vector<uint8_t>()>& snapshot,
                           const std::function<void()>& reset) {
  // Case i applies faults i..end, so the install meets every later fault too; it must still answer
  // with fault i's text, which proves that check runs before all later ones. The snapshot is taken
  // after the faults, so only the install's own writes can make it differ.
  for (size_t i = 0; i < faults.size(); ++i) {
    reset();
    for (size_t j = i; j < faults.size(); ++j) faults[j].apply();
    const std::vector<uint8_t> before = snapshot();
    const char* refusal = install();
    EXPECT_STREQ(refusal, faults[i].text) << i;
    EXPECT_EQ(snapshot(), before) << faults[i].text;
  }
}

TEST_F(AudioTest, TheTitanDonorsRefusalsComeInOrderAndWriteNothing) {
  // Both bank checks share one text: bank record word 1 and the audio table entry of bank 49 each
  // break it. Offset 506 for cue 27 and row byte 28 are each one past the highest value the limit
  // test accepts.
  const std::vector<Fault> faults = {
      {"donor in use by another stage", [] { SetDonorOwner(DonorOwner::Azuchi2); }},
      {"bank/resource differ", [] { WriteHostU32(hostoff::BankRecord + 4, 22742); }},
      {"bank/resource differ", [] { WriteHostU32(hostoff::AudioTable + 4 * kTitanBank, 65535); }},
      {"sound tables not loaded", [] { WriteHostU32(hostoff::SoundTablePtr, 0); }},
      {"donor cues differ", [] { WriteHostU32(kCuesAt + 8 * 6442 + 4, 83); }},
      {"donor sounds differ", [] { *reinterpret_cast<uint16_t*>(vesk::test::Host(Record(12166) + 26)) = 12000; }},
      {"stage row not empty", [] { WriteHostU32(kRowsAt + 512 * kTitanBank + 4 * 5, 6500); }},
      {"cue guard", [] {
         const uint16_t offset = 506;
         std::memcpy(TableBytes(StageTable::AoTCueOff).data() + 2 * 27, &offset, 2);
       }},
      {"row guard", [] { TableBytes(StageTable::AoTRow)[22] = 28; }},
  };
  const auto install = [] { return InstallSoundDonor(kTitanBank); };
  // SetUp runs again to lay the stock tables and settings anew, so each case starts from the same
  // host with no donor owner.
  const auto reset = [this] {
    ResetConsoleAudioForTest();
    SetUp();
  };
  // The owner byte is appended so a refusal that still took ownership also fails the comparison.
  const auto snapshot = [this] {
    std::vector<uint8_t> bytes = Snapshot();
    bytes.push_back(static_cast<uint8_t>(DonorOwnerNow()));
    return bytes;
  };
  ExpectRefusalsInOrder(faults, install, snapshot, reset);
}

TEST_F(AudioTest, ValuesAtTheirLimitsPassTheTitanDonorsGuards) {
  // Row byte 27 names the 28th and last TITAN cue and offset 505 is the last accepted cue offset;
  // row word 22 must then read 6415 + 27 = 6442.
  TableBytes(StageTable::AoTRow)[22] = 27;
  const uint16_t last = 505;
  std::memcpy(TableBytes(StageTable::AoTCueOff).data() + 2 * 27, &last, 2);
  ASSERT_EQ(InstallSoundDonor(kTitanBank), nullptr);
  EXPECT_EQ(RowWord(kTitanBank, 22), 6442u);
}

// Per profile: the stage id it plays on, its sound, cue and row counts, and the cue the shared
// fall row gets.
struct ProfileCase {
  AudioProfile profile;
  uint32_t stage, sounds, cues, rows;
  uint32_t fallCue;  // 0: the shared fall row stays
};

TEST_F(AudioTest, EachProfileFillsTheSlotsAndItsRestoreGivesEveryByteBack) {
  const ProfileCase cases[] = {
      {AudioProfile::Titan, 28, 44, 28, 23, 0},
      {AudioProfile::Azuchi1, 23, 13, 9, 7, 6423},
      {AudioProfile::Fireworks, 18, 62, 36, 21, 0},
      {AudioProfile::Azuchi2, 32, 25, 18, 12, 6432},
  };
  // One host serves all four profiles; each pass restores before the next, and each takes its own
  // stock snapshot.
  const uint32_t host = LayHost(8);
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE(ProfileOf(c.profile).name);
    stage = c.stage;
    const std::vector<uint8_t> stock = Snapshot();
    ASSERT_EQ(InstallDonorSounds(c.profile, host), nullptr);
    EXPECT_TRUE(ConsoleChainActive(host, c.profile));
    EXPECT_EQ(DonorOwnerNow(), DonorOwner::Generic);
    EXPECT_EQ(Bank(), (std::vector<uint32_t>{0, AudioOf(c.stage), AudioOf(c.stage)}));
    const ConsoleAudioProfile& profile = ProfileOf(c.profile);
    for (uint32_t k = 0; k < c.rows; ++k) EXPECT_EQ(RowWord(c.stage, k), 6415u + TableBytes(profile.row)[k]);
    EXPECT_EQ(RowWord(c.stage, c.rows), 0xFFFFFFFFu);
    // Word 100 is far past any profile's row length, so 0xFFFFFFFF there shows the install fills
    // the whole 128-word row, not one terminator.
    EXPECT_EQ(RowWord(c.stage, 100), 0xFFFFFFFFu);  // the whole row is the console stage's
    const uint32_t lastCue = c.cues - 1;
    const uint32_t offset = PackU16(profile.offsets, lastCue);
    // Only the first byte of the last cue's data is compared with the blob byte at that cue's
    // offset.
    EXPECT_EQ(*HostBytes(Cue(6415 + lastCue)), TableBytes(profile.blob)[offset]);
    // FIREWORKS uses all 36 donor cues, so only the others have a following id that must still
    // point at its donor cue data.
    if (c.cues < kDonorCues) EXPECT_EQ(Cue(6415 + c.cues), H(kCueDataAt + 84 * c.cues));
    // The fall cues are each profile's last cue: 6415 + 8 = 6423 for AZUCHI1's 9 cues and 6415 +
    // 17 = 6432 for AZUCHI2's 18.
    EXPECT_EQ(RowWord(37, 1), c.fallCue != 0 ? c.fallCue : kFallRowNative);
    // Position record 2 (sound 2, three points) goes in; records 0 (no points) and 1
    // (a sound beyond the count) do not; AZUCHI1 takes none, AZUCHI2 has only 0 and 1.
    const uint32_t word0 = ReadHostU32(Record(12125));
    if (c.profile == AudioProfile::Azuchi1 || c.profile == AudioProfile::Azuchi2) {
      EXPECT_EQ(word0 & 0xFF, uint32_t(TableBytes(profile.sounds)[64]));
    } else {
      // Otherwise the word is a host address of a float block: three six-float points (3, 2, -3),
      // (3, 3, -3) and (3, 4, -3) with zeroes after each, followed by a zero float.
      const float* block = reinterpret_cast<const float*>(vesk::HostPointer(word0));
      const float expected[] = {3.0f, 2.0f, -3.0f, 0, 0, 0, 3.0f, 3.0f, -3.0f, 0, 0, 0, 3.0f, 4.0f, -3.0f, 0, 0, 0};
      EXPECT_EQ(std::memcmp(block, expected, sizeof expected), 0);
      EXPECT_EQ(block[18], 0.0f);
    }

    // Host + 1 is not the host that installed, so the restore must leave the owner Generic.
    RestoreDonorSounds(host + 1);  // another host: nothing
    EXPECT_EQ(DonorOwnerNow(), DonorOwner::Generic);
    RestoreDonorSounds(host);
    EXPECT_EQ(Snapshot(), stock) << Differences(Snapshot(), stock);
    EXPECT_EQ(DonorOwnerNow(), DonorOwner::Free);
    EXPECT_FALSE(ConsoleChainActive(host, c.profile));
  }
}

TEST_F(AudioTest, SoundPositionsOffLeaveTheRecordsFirstWordToTheProfile) {
  Gimmicks("CONSOLE_SoundPositions=0\r\n");
  stage = 18;
  ASSERT_EQ(InstallDonorSounds(AudioProfile::Fireworks, LayHost(8)), nullptr);
  // With positions off, the record's first four bytes are bytes 64..67 of the FIREWORKS sound
  // table, as the profile gives them.
  EXPECT_EQ(ReadHost(Record(12125), 4), std::vector<uint8_t>(TableBytes(StageTable::ConsoleFireworksSounds).begin() + 64,
                                                             TableBytes(StageTable::ConsoleFireworksSounds).begin() + 68));
}

TEST_F(AudioTest, TheGenericDonorsRefusalsComeInOrderAndWriteNothing) {
  const auto patch16 = [](StageTable table, uint32_t index, uint16_t value) {
    std::memcpy(TableBytes(table).data() + 2 * index, &value, 2);
  };
  // These cases run in this order. Stage 44 is not the FIREWORKS stage 18. Audio table entry 18 is
  // that stage's. Cue 6450 is 6415 + 35, the last of the 36 cues, and offset 844 is given to that
  // same cue. Sound 12184 is 12123 + 61, the last of the 62 sounds. Row byte 36 is one past the 36
  // cues.
  const std::vector<Fault> faults = {
      {"donor busy", [] { SetDonorOwner(DonorOwner::Titan); }},
      {"not active stage", [] { AudioTest::stage = 44; }},
      {"donor/resource differs", [] { WriteHostU32(hostoff::BankRecord, 1); }},
      {"donor/resource differs", [] { WriteHostU32(hostoff::AudioTable + 4 * 18, 22741); }},
      {"missing tables", [] { WriteHostU32(hostoff::RowsPtr, 0); }},
      {"cue guard", [] { WriteHostU32(kCuesAt + 8 * 6450 + 4, 83); }},
      {"cue guard", [&] { patch16(StageTable::ConsoleFireworksOffsets, 35, 844); }},
      {"sound guard", [] { *reinterpret_cast<uint16_t*>(vesk::test::Host(Record(12184) + 28)) = 145; }},
      {"sound guard", [] { WriteHostU32(kSoundsAt + 8 * 12184, 0); }},
      {"row guard", [] { TableBytes(StageTable::ConsoleFireworksRow)[20] = 36; }},
  };
  // Installs on the host object that reset lays with LayHost(8).
  const auto install = [] { return InstallDonorSounds(AudioProfile::Fireworks, H(kHostObjectAt)); };
  const auto reset = [this] {
    ResetConsoleAudioForTest();
    SetUp();
    // SetUp alone leaves no tagged host and no current stage, so reset lays both; then only the
    // applied faults stand between the install and success.
    LayHost(8);
    stage = 18;
  };
  const auto snapshot = [this] {
    std::vector<uint8_t> bytes = Snapshot();
    bytes.push_back(static_cast<uint8_t>(DonorOwnerNow()));
    return bytes;
  };
  ExpectRefusalsInOrder(faults, install, snapshot, reset);
}

}  // namespace
}  // namespace audiotest
