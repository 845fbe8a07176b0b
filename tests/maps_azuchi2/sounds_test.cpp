// The AZUCHI2 sound set on the fake host's sound tables: the install's refusals in their
// order (the stage pack's offsets and cue numbers among them), each one line and nothing
// written; the install itself, and the slots given back byte for byte on the first frame
// of another stage; one attempt per stay on stage 32.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/azuchi2/roof_update.h"
#include "maps/extra_stages/core/stage_data.h"
#include "tests/maps_audio/audio_fixture.h"
#include "testsupport/fake_host.h"

namespace audiotest {
namespace {

using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;

// Frames on stage 32 try the install; the first frame on any other stage, such as 28, gives the
// slots back.
constexpr uint32_t kRoofStage = 32, kOtherStage = 28;
// The first donor cue and sound record the set takes. The last ones checked are kFirstCue + 16 =
// 6431 and kFirstSound + 23 = 12146.
constexpr uint32_t kFirstCue = 6415, kFirstSound = 12123;
// Cue offsets must stay below kBlobBytes: the cue-guard check refuses offset 367 and accepts 366.
constexpr uint32_t kCues = 17, kSounds = 24, kEvents = 12, kBlobBytes = 367;
// kStayWord is a word in the host object that the tests zero before each new attempt; it reads 0
// after a frame on another stage. The byte at kAudioGroup is logged in hex at the end of every
// sounds line.
constexpr uint32_t kStayWord = 0x17C, kAudioGroup = 0x120;
// The success reason, with the three counts of kSounds, kCues and kEvents.
constexpr char kInstalled[] = "24 sounds, 17 cues, 12 event slots installed";

// Each step the update passes on to the host's own update slot is recorded here, so a test can
// tell that a frame went on whether the set was refused or installed.
std::vector<float> g_steps;
void VESK_THISCALL HostUpdateSeen(uintptr_t, float step) { g_steps.push_back(step); }
void VESK_THISCALL HostTeardownSeen(uintptr_t) {}
const Azuchi2HostSlots kSeenSlots = {&HostUpdateSeen, &HostTeardownSeen};

// The cue offsets laid in the stage pack are 20 * k modulo 367. For k below 17 this never wraps;
// the last one, k = 16, is 320.
uint16_t Offset(uint32_t k) { return static_cast<uint16_t>((20 * k) % kBlobBytes); }
// The event row entries are (3k + 1) modulo 17, so each stays below kCues. For example, k = 5
// gives 16 and k = 11 gives 34 % 17 = 0.
uint8_t RowEntry(uint32_t k) { return static_cast<uint8_t>((3 * k + 1) % kCues); }

// Writes the u16 offset of cue k at byte 2k of the cue offset table, in native byte order.
void PutOffset(uint32_t k, uint16_t value) { std::memcpy(TableBytes(StageTable::Az2CueOff).data() + 2 * k, &value, 2); }

class Azuchi2SoundsTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    // The AZUCHI2_Sounds gimmick is switched on, so the update tries the install at all; see the
    // Console_Audio test for the case where it stays out.
    Gimmicks("AZUCHI2_Sounds=1\r\n");
    std::span<uint8_t> sounds = TableBytes(StageTable::Az2Sounds);
    // The sound rows and the blob are filled with patterns that depend on the index, so a
    // misplaced byte shows up in a comparison.
    for (size_t i = 0; i < sounds.size(); ++i) sounds[i] = static_cast<uint8_t>(0xC0 ^ (7 * i));
    std::span<uint8_t> blob = TableBytes(StageTable::Az2CueBlob);
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(0x31 + i);
    for (uint32_t k = 0; k < kCues; ++k) PutOffset(k, Offset(k));
    for (uint32_t k = 0; k < kEvents; ++k) TableBytes(StageTable::Az2SoundRow)[k] = RowEntry(k);
    host_ = LayHost(4);
    // Sets the audio group byte to 0x20, which Line() expects as "group=20".
    vesk::test::Host(kHostObjectAt + kAudioGroup)[0] = 0x20;
    g_steps.clear();
    // The host slots are replaced with the recording ones after g_steps is cleared; TearDown
    // clears them before the base teardown.
    SetAzuchi2HostSlotsForTest(&kSeenSlots);
  }
  void TearDown() override {
    SetAzuchi2HostSlotsForTest(nullptr);
    AudioTest::TearDown();
  }
  // Sets the current stage, then runs one update of the roof host with a step of 0.5.
  void Frame(uint32_t onStage) {
    stage = onStage;
    UpdateAzuchi2(host_, 0.5f);
  }
  // The host's sound tables; the roof host's own object, which the update keeps writing,
  // left aside.
  std::vector<uint8_t> Tables() const {
    // The snapshot covers the host's area. The 0x180 bytes of the host object are cut out because
    // the update writes into them every frame; the stay word at 0x17C is the last word of that
    // span.
    std::vector<uint8_t> bytes = Snapshot();
    const size_t object = kHostObjectAt - kAreaAt;
    bytes.erase(bytes.begin() + object, bytes.begin() + object + 0x180);
    return bytes;
  }
  size_t SoundLines() const {
    size_t count = 0;
    // rfind with position 0 only matches at the start, so this is a prefix test.
    for (const std::string& line : LogTexts()) count += line.rfind("AZUCHI2 sounds: ", 0) == 0 ? 1 : 0;
    return count;
  }
  // The 20 comes from the audio group byte SetUp writes.
  static std::string Line(const std::string& reason) {
    return "AZUCHI2 sounds: " + reason + "; native audio group=20.";
  }
  uint32_t host_ = 0;
};

// Each check broken at once; mending them one by one in their order shows each reason in
// turn, one line per attempt and not one byte of the host's tables changed.
TEST_F(Azuchi2SoundsTest, TheRefusalsComeInTheirOrderAndWriteNothing) {
  struct Check {
    std::string reason;
    std::function<void()> breakIt, mend;
  };
  // The word at +4 of the last donor cue's 8-byte entry, for cue 6431. The check wants 84 there,
  // and CueSize reads 84 for each cue after the install.
  const uint32_t lastCue = kCuesAt + 8 * (kFirstCue + kCues - 1) + 4;
  // The word at +26 of the last donor sound record, for record 12146. It must hold 0x00900000 plus
  // the record's number.
  const uint32_t lastSound = Record(kFirstSound + kSounds - 1) + 26;
  // The checks are listed in the order the install tests them. Two entries share the
  // "bank/resource differ" reason, so its line is logged twice in all.
  const std::vector<Check> checks = {
      {"donor in use by another stage", [] { SetDonorOwner(DonorOwner::Titan); },
       [] { SetDonorOwner(DonorOwner::Free); }},
      {"bank/resource differ", [] { WriteHostU32(hostoff::BankRecord + 8, 22740); },
       [] { WriteHostU32(hostoff::BankRecord + 8, 22741); }},
      {"bank/resource differ", [] { WriteHostU32(hostoff::AudioTable + 4 * kRoofStage, 65535); },
       [] { WriteHostU32(hostoff::AudioTable + 4 * kRoofStage, AudioOf(kRoofStage)); }},
      {"owner/tables not loaded", [] { WriteHostU32(hostoff::SoundTablePtr, 0); },
       [] { WriteHostU32(hostoff::SoundTablePtr, H(kSoundsAt)); }},
      {"donor cues differ", [=] { WriteHostU32(lastCue, 83); }, [=] { WriteHostU32(lastCue, 84); }},
      {"donor sounds differ", [=] { WriteHostU32(lastSound, 0x00900000); },
       [=] { WriteHostU32(lastSound, 0x00900000 + kFirstSound + kSounds - 1); }},
      {"stage row not empty", [] { WriteHostU32(kRowsAt + 512 * kRoofStage + 4 * (kEvents - 1), 6415); },
       [] { WriteHostU32(kRowsAt + 512 * kRoofStage + 4 * (kEvents - 1), 0xFFFFFFFF); }},
      {"cue guard", [] { PutOffset(kCues - 1, kBlobBytes); }, [] { PutOffset(kCues - 1, kBlobBytes - 1); }},
      {"row guard", [] { TableBytes(StageTable::Az2SoundRow)[kEvents - 1] = kCues; },
       [] { TableBytes(StageTable::Az2SoundRow)[kEvents - 1] = kCues - 1; }},
  };
  // Every check is broken before the first frame, so each frame can only report the earliest check
  // still broken. Mending that one after the frame brings out the next, which proves the order.
  for (const Check& check : checks) check.breakIt();
  for (size_t i = 0; i < checks.size(); ++i) {
    // The stay word is zeroed so that this frame counts as a fresh attempt; without it, the stay
    // would allow only one try.
    WriteHostU32(kHostObjectAt + kStayWord, 0);
    const std::vector<uint8_t> before = Tables();
    const size_t lines = SoundLines();
    Frame(kRoofStage);
    EXPECT_EQ(SoundLines(), lines + 1) << checks[i].reason;
    // Index 2 has the same reason as index 1, so its line has been logged twice by now.
    EXPECT_EQ(Logged(Line(checks[i].reason)), i == 2 ? 2u : 1u) << checks[i].reason;
    EXPECT_EQ(Tables(), before) << checks[i].reason << ": " << Differences(Tables(), before);
    EXPECT_FALSE(Azuchi2Sounds().installed);
    checks[i].mend();
  }
  // With every check mended, one more fresh attempt installs the set.
  WriteHostU32(kHostObjectAt + kStayWord, 0);
  Frame(kRoofStage);
  EXPECT_EQ(Logged(Line(kInstalled)), 1u);
  // The limits' other sides: offset 366 and cue 16 are taken.
  EXPECT_EQ(Cue(kFirstCue + kCues - 1), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Azuchi2Sounds().blob + 366)));
  EXPECT_EQ(RowWord(kRoofStage, kEvents - 1), kFirstCue + 16);
  // There were nine refused frames and one installing frame: ten steps in all.
  EXPECT_EQ(g_steps.size(), checks.size() + 1);  // every frame went on into the host's update
}

TEST_F(Azuchi2SoundsTest, InstalledThenAnotherStageGivesTheSlotsBackByteForByte) {
  const std::vector<uint8_t> before = Tables();
  Frame(kRoofStage);
  ASSERT_EQ(Logged(Line(kInstalled)), 1u);
  const Azuchi2SoundSet& set = Azuchi2Sounds();
  EXPECT_TRUE(set.installed);
  EXPECT_EQ(set.host, host_);
  EXPECT_EQ(DonorOwnerNow(), DonorOwner::Azuchi2);
  // After the install, the bank record's three words read 0, then the roof stage's audio value
  // twice.
  EXPECT_EQ(Bank(), (std::vector<uint32_t>{0, AudioOf(kRoofStage), AudioOf(kRoofStage)}));
  // set.blob holds a copy of the stage pack's 367-byte blob.
  EXPECT_EQ(std::memcmp(set.blob, TableBytes(StageTable::Az2CueBlob).data(), kBlobBytes), 0);
  for (uint32_t k = 0; k < kCues; ++k) {
    // Each donor cue now points into the copy at its offset; for example, cue 6431 points at blob
    // + 320.
    EXPECT_EQ(Cue(kFirstCue + k), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(set.blob + Offset(k)))) << k;
    EXPECT_EQ(CueSize(kFirstCue + k), 84u) << k;
  }
  // 0x190F is 6415, kFirstCue, so each row word is the first cue plus that event's entry. For
  // example, event 5 gives 6415 + 16.
  for (uint32_t k = 0; k < kEvents; ++k) EXPECT_EQ(RowWord(kRoofStage, k), 0x190Fu + RowEntry(k)) << k;
  // The word after the last event stays at the 0xFFFFFFFF that the "stage row not empty" check
  // requires.
  EXPECT_EQ(RowWord(kRoofStage, kEvents), 0xFFFFFFFFu);
  // Record 23 from row 23: bytes 0..23, then the u16 at 24 to +0x1E, the u32 at 26 to
  // +0x20, the u16 at 30 to +0x24; its id and mark stay.
  const uint8_t* row = TableBytes(StageTable::Az2Sounds).data() + 32 * 23;
  const uint8_t* record = vesk::test::Host(Record(kFirstSound + 23));
  EXPECT_EQ(std::memcmp(record, row, 24), 0);
  EXPECT_EQ(std::memcmp(record + 0x1E, row + 24, 2), 0);
  EXPECT_EQ(std::memcmp(record + 0x20, row + 26, 4), 0);
  EXPECT_EQ(std::memcmp(record + 0x24, row + 30, 2), 0);
  // The donor mark at +26 keeps its value, 0x00900000 plus the record's number.
  EXPECT_EQ(ReadHostU32(Record(kFirstSound + 23) + 26), 0x00900000u + kFirstSound + 23);

  Frame(kRoofStage);  // still the roof: nothing given back
  EXPECT_TRUE(set.installed);
  // The first frame on another stage gives everything back.
  Frame(kOtherStage);
  EXPECT_FALSE(set.installed);
  EXPECT_EQ(DonorOwnerNow(), DonorOwner::Free);
  // After the return, every byte outside the host object equals the bytes before the install.
  EXPECT_EQ(Tables(), before) << Differences(Tables(), before);
  EXPECT_EQ(Logged("AZUCHI2 sounds: Crimson slots restored."), 1u);
}

TEST_F(Azuchi2SoundsTest, TheOwnersTeardownGivesTheSlotsBackAnotherHostsDoesNot) {
  const std::vector<uint8_t> before = Tables();
  Frame(kRoofStage);
  ASSERT_TRUE(Azuchi2Sounds().installed);
  // Teardown of a host that is not set.host leaves the set in place.
  TeardownAzuchi2(host_ + 0x200);
  EXPECT_TRUE(Azuchi2Sounds().installed);
  TeardownAzuchi2(host_);
  EXPECT_FALSE(Azuchi2Sounds().installed);
  EXPECT_EQ(Tables(), before) << Differences(Tables(), before);
}

TEST_F(Azuchi2SoundsTest, OneAttemptPerStayOnTheRoof) {
  SetDonorOwner(DonorOwner::Titan);
  // With the group byte at 0xFF, the refusal line gains an "(ambient waits for binding)" tail.
  vesk::test::Host(kHostObjectAt + kAudioGroup)[0] = 0xFF;
  const std::string refused =
      "AZUCHI2 sounds: donor in use by another stage; native audio group=FF (ambient waits for binding).";
  // Three frames on the roof in one stay give only one attempt and one line.
  for (int frame = 0; frame < 3; ++frame) Frame(kRoofStage);
  EXPECT_EQ(Logged(refused), 1u);
  Frame(kOtherStage);
  // Leaving the roof zeroes the stay word, so the next stay on the roof tries again.
  EXPECT_EQ(ReadHostU32(kHostObjectAt + kStayWord), 0u);
  Frame(kRoofStage);
  Frame(kRoofStage);
  EXPECT_EQ(Logged(refused), 2u);
  EXPECT_EQ(SoundLines(), 2u);
}

TEST_F(Azuchi2SoundsTest, WithConsoleAudioOnTheSetStaysOut) {
  // Console_Audio on as well keeps the set from trying: no sounds line and no byte changed.
  Gimmicks("AZUCHI2_Sounds=1\r\nConsole_Audio=1\r\n");
  const std::vector<uint8_t> before = Tables();
  Frame(kRoofStage);
  EXPECT_EQ(SoundLines(), 0u);
  EXPECT_EQ(Tables(), before);
}

}  // namespace
}  // namespace audiotest
