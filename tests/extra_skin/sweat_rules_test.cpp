// The sweat rules: which constant call carries the host's sweat, the value the device
// gets, when the once-a-second summary is due, the models text and the trace request
// file's name.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "extra/skin/skin_sweat.h"
#include "extra/skin/vori_zur.h"
#include "testsupport/fake_host.h"

namespace vesk::extra::VoriZUR {
namespace {

// A call counts only when its registers from start through start+count-1 include c62, so 61+2
// counts and 61+1 or 63+1 does not, and a count of zero never does. The cases also fix the
// overflowing ends: start 10 with count 0xFFFFFFFF counts, while start 0xFFFFFFFF with count 2
// does not. A null array is never looked at.
TEST(Sweat, OnlyACallThatSetsC62IsLookedAt) {
  const float data[4] = {};
  const struct {
    unsigned start, count;
    bool sets;
  } cases[] = {
      {62, 1, true},  {63, 1, false}, {0, 62, false}, {0, 63, true},       {61, 1, false},
      {61, 2, true},  {60, 0, false}, {62, 0, false}, {10, 0xFFFFFFFFu, true}, {0xFFFFFFFFu, 2, false},
  };
  for (const auto& c : cases) EXPECT_EQ(SetsSweatRegister(c.start, data, c.count), c.sets) << c.start << "+" << c.count;
  EXPECT_FALSE(SetsSweatRegister(62, nullptr, 1));
}

// z must stay within about 1e-4 of 0.25 and w within about 1e-4 of 0.75, so 0.25009 passes and
// 0.2502 fails. x+y must stay within about 1e-4 of 1, while x and y themselves may sit anywhere,
// even a hair below zero as with -0.00009 and 1.0.
TEST(Sweat, TheHostsSweatIsKnownByItsFixedZAndWAndXPlusYOne) {
  const struct {
    float c[4];
    bool sweat;
  } cases[] = {
      {{0.3f, 0.7f, 0.25f, 0.75f}, true},      {{0.3f, 0.7f, 0.2f, 0.75f}, false},
      {{0.3f, 0.7f, 0.25009f, 0.75f}, true},   {{0.3f, 0.7f, 0.2502f, 0.75f}, false},
      {{0.3f, 0.7f, 0.25f, 0.74991f}, true},   {{0.3f, 0.7f, 0.25f, 0.7498f}, false},
      {{0.3f, 0.7009f, 0.25f, 0.75f}, true},   {{0.3f, 0.702f, 0.25f, 0.75f}, false},
      {{0.0f, 1.0f, 0.25f, 0.75f}, true},      {{1.0f, 0.0f, 0.25f, 0.75f}, true},
      {{-0.00009f, 1.0f, 0.25f, 0.75f}, true}, {{-0.0002f, 1.0002f, 0.25f, 0.75f}, false},
      {{1.00009f, 0.0f, 0.25f, 0.75f}, true},  {{1.0002f, -0.0002f, 0.25f, 0.75f}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsHostSweat(c.c), c.sweat) << c.c[0] << " " << c.c[1] << " " << c.c[2] << " " << c.c[3];
}

// Only the sweat fields are set; every other SkinSettings field keeps its default.
SkinSettings Sweat(uint8_t enabled, float gain, float add, float max, float override) {
  SkinSettings s;
  s.sweatEnabled = enabled;
  s.gain = gain;
  s.add = add;
  s.max = max;
  s.override = override;
  return s;
}

// With gain 2, x=0.3 gives 0.6. An override of zero or more replaces the computed value. The
// result is then held within Max and within [0,1]: gain 5 gives 1.5, which becomes 1.0, and add
// -0.5 gives -0.2, which becomes 0. With consultEnabled set and Enabled=0, x passes unchanged;
// without consultEnabled the rule applies whatever Enabled says.
TEST(Sweat, TheValueFollowsOverrideOrGainAddMaxAndStaysWithinZeroAndOne) {
  const struct {
    SkinSettings s;
    float x;
    bool consultEnabled;
    float value;
  } cases[] = {
      {Sweat(1, 2, 0, 1, -1), 0.3f, true, 0.6f},      {Sweat(1, 2, 0, 1, 0.1f), 0.3f, true, 0.1f},
      {Sweat(1, 5, 0, 1, -1), 0.3f, true, 1.0f},      {Sweat(1, 5, 0, 2, -1), 0.3f, true, 1.0f},
      {Sweat(1, 1, 0, 0.5f, -1), 0.8f, true, 0.5f},   {Sweat(1, 1, -0.5f, 1, -1), 0.3f, true, 0.0f},
      {Sweat(1, 1, 0.25f, 1, -1), 0.5f, true, 0.75f}, {Sweat(1, 2, 0, 1, 0.0f), 0.3f, true, 0.0f},
      {Sweat(1, 2, 0, 1, 3.0f), 0.3f, true, 1.0f},    {Sweat(0, 2, 0, 1, 0.1f), 0.3f, true, 0.3f},
      {Sweat(0, 2, 0, 1, -1), 0.3f, false, 0.6f},     {Sweat(0, 2, 0, 1, 0.1f), 0.3f, false, 0.1f},
      {Sweat(1, 1, 0, 1, -1), -0.00005f, true, 0.0f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(SweatValue(c.x, c.s, c.consultEnabled), c.value) << c.x;
}

// The summary step as the Present hook plays it with Probe on.
bool Second(SweatMemory& memory, int32_t option, int32_t flag, uint32_t sends, float largest) {
  const SweatSecond second{option, flag, sends, largest};
  const bool due = SummaryDue(memory, second);
  if (due) {
    memory.quiet = 0;
    memory.lastLargest = largest;
  }
  RememberSecond(memory, second);
  return due;
}

TEST(SweatSummary, IsDueOnAChangeOnAMoveOfOneHundredthAndOnTheFifteenthQuietSecond) {
  SweatMemory memory;
  const struct {
    int32_t option, flag;
    uint32_t sends;
    float largest;
    bool due;
    const char* why;
  } seconds[] = {
      {0, 0, 0, -1.0f, true, "first second: option and flag differ from the start values"},
      {0, 0, 0, -1.0f, false, "a second without sends that changes nothing"},
      {0, 0, 4, 0.3f, true, "sends start"},
      {0, 0, 4, 0.309f, false, "moved by 0.009"},
      {0, 0, 4, 0.291f, false, "moved by 0.009 the other way"},
      {0, 0, 4, 0.3101f, true, "moved by 0.0101"},
      {0, 0, 4, 0.3f, true, "moved back by 0.0101"},
  };
  for (const auto& s : seconds) EXPECT_EQ(Second(memory, s.option, s.flag, s.sends, s.largest), s.due) << s.why;

  // 0.305 is only 0.005 from the 0.3 recorded at the last due second, so only the quiet count can
  // make these seconds due.
  for (int quiet = 1; quiet <= 14; ++quiet) EXPECT_FALSE(Second(memory, 0, 0, 4, 0.305f)) << quiet;
  EXPECT_TRUE(Second(memory, 0, 0, 4, 0.305f)) << "15th quiet second";
  EXPECT_FALSE(Second(memory, 0, 0, 4, 0.305f)) << "the count starts again";

  EXPECT_TRUE(Second(memory, 1, 0, 4, 0.3f)) << "option changed";
  EXPECT_TRUE(Second(memory, 1, 1, 4, 0.3f)) << "flag changed";
  EXPECT_FALSE(Second(memory, 1, 1, 4, 0.3f));
  EXPECT_TRUE(Second(memory, 1, 1, 0, -1.0f)) << "sends stop";
  // Seconds without sends never build up to a quiet summary, even after twenty of them.
  for (int quiet = 1; quiet <= 20; ++quiet) EXPECT_FALSE(Second(memory, 1, 1, 0, -1.0f)) << quiet;
  EXPECT_TRUE(Second(memory, 1, 1, 1, -1.0f)) << "sends start again";
}

// The move is measured on the values, not on the thousandths the summary prints.
TEST(SweatSummary, TheLargestValueMovesBy0Point01AcrossARoundingBoundaryToo) {
  // Exactly 0.01 is due and the float just below it is not, so a summary is due when the move is
  // at least 0.01.
  const float limit = 0.01f;
  const struct {
    float last, now;
    bool due;
    const char* why;
  } cases[] = {
      {0.2954f, 0.3046f, false, "0.0092 apart, printed 0.295 and 0.305"},
      {0.3046f, 0.2954f, false, "the same downwards"},
      {0.2954f, 0.3056f, true, "0.0102 apart"},
      {0.3056f, 0.2954f, true, "the same downwards"},
      {0.0f, limit, true, "exactly 0.01 apart"},
      {0.0f, std::nextafter(limit, 0.0f), false, "just under 0.01 apart"},
  };
  for (const auto& c : cases) {
    // Each case starts from memory whose option, flag and sends already match the new second, so
    // only the move of the largest value can make it due.
    SweatMemory memory;
    memory.lastOption = 0;
    memory.lastFlag = 0;
    memory.lastHadSends = true;
    memory.lastLargest = c.last;
    EXPECT_EQ(SummaryDue(memory, SweatSecond{0, 0, 4, c.now}), c.due) << c.why;
  }
}

std::string Models(const std::vector<ModelRecord>& records) {
  // The buffer starts zeroed, so an empty record list leaves an empty string; appending stops at
  // the first entry AppendModel refuses.
  char text[kModelsText] = {};
  for (const ModelRecord& r : records)
    if (!AppendModel(text, r)) break;
  return text;
}

// Each entry reads "J<player+1>/<slot> <value to 3 places>", so player 255 prints as J256. Eight
// wide values overflow the buffer. The text then holds exactly kModelsText-1 characters, which are
// the start of the full text, so the last entry appears cut off.
TEST(SweatSummary, TheModelsTextHoldsOneEntryARecordAndEndsWithAnEntryThatDoesNotFit) {
  EXPECT_EQ(Models({{0, 3, 0.5f}}), "J1/3 0.500");
  EXPECT_EQ(Models({{0, 3, 0.5f}, {1, 0, 0.25f}, {255, 255, -1.0f}}), "J1/3 0.500 J2/0 0.250 J256/255 -1.000");
  const std::vector<ModelRecord> wide(8, ModelRecord{1, 2, 1e30f});
  char whole[2048] = {};
  for (size_t i = 0; i < wide.size(); ++i)
    std::snprintf(whole + std::strlen(whole), sizeof whole - std::strlen(whole), "%sJ2/2 %.3f", i ? " " : "",
                  static_cast<double>(1e30f));
  const std::string text = Models(wide);
  EXPECT_EQ(text.size(), kModelsText - 1);
  EXPECT_EQ(text, std::string(whole).substr(0, kModelsText - 1));
}

// Model records in the fake host's image, chained from GameScenePtrB.
constexpr uint32_t kRecords = 0x2100000;
constexpr uint32_t kRecordSize = 0x100;
// This gives the pointer value the host itself would store for record n, so records can point at
// one another; the test fails if the image offset has no such value.
uint32_t RecordAddress(int n) {
  uint32_t address = 0;
  EXPECT_TRUE(ToHostPointer(HostAt(kRecords + n * kRecordSize), &address));
  return address;
}
void WriteRecord(int n, uint8_t player, uint8_t slot, float value, uint32_t next) {
  const uint32_t at = kRecords + n * kRecordSize;
  test::WriteHostU32(at + kModelNext, next);
  test::WriteHost(at + kModelSlot, {slot});
  test::WriteHost(at + kModelPlayer, {player});
  uint32_t bits = 0;
  // The float's bits are copied into an integer because only 32-bit integer writes are used here.
  std::memcpy(&bits, &value, sizeof bits);
  test::WriteHostU32(at + kModelValue, bits);
}
std::string ReadModels() {
  char text[kModelsText];
  ReadModelsText(HostBase(), text);
  return text;
}

// The head pointer at GameScenePtrB starts the walk. A null head prints "aucun", and ten chained
// records print only the first eight.
TEST(SweatSummary, TheModelListIsWalkedForEightReadableRecordsAtMost) {
  test::WriteHostU32(GameScenePtrB, 0);
  EXPECT_EQ(ReadModels(), "aucun");

  for (int n = 0; n < 10; ++n) WriteRecord(n, static_cast<uint8_t>(n), 1, 0.5f, RecordAddress(n + 1));
  // Record 9 is rewritten with a null next pointer, so the chain ends there.
  WriteRecord(9, 9, 1, 0.5f, 0);
  test::WriteHostU32(GameScenePtrB, RecordAddress(0));
  EXPECT_EQ(ReadModels(), "J1/1 0.500 J2/1 0.500 J3/1 0.500 J4/1 0.500 J5/1 0.500 J6/1 0.500 J7/1 0.500 J8/1 0.500");

  WriteRecord(1, 1, 7, 0.125f, 0x10);  // the next record lies in an unreadable page
  // The walk keeps what it read before the unreadable link and stops there.
  EXPECT_EQ(ReadModels(), "J1/1 0.500 J2/7 0.125");
  test::WriteHostU32(GameScenePtrB, 0x10);
  EXPECT_EQ(ReadModels(), "aucun");
  // The head is left null again, so later readers of the image find no models.
  test::WriteHostU32(GameScenePtrB, 0);
}

TEST(SweatProbe, EachDescriptionIsKeptOnceAndFortyEightAtMost) {
  ProbeList list;
  EXPECT_TRUE(list.Add({1, 3, 8, 8, 1, 21}));
  EXPECT_FALSE(list.Add({1, 3, 8, 8, 1, 21}));
  EXPECT_TRUE(list.Add({2, 3, 8, 8, 1, 21}));  // another stage
  EXPECT_TRUE(list.Add({1, 3, 8, 8, 1, 22}));  // another format
  // Entries that differ only in width are added until the list holds kMaxProbeEntries; after that,
  // even a new description is refused.
  for (uint32_t width = 100; list.Size() < kMaxProbeEntries; ++width) EXPECT_TRUE(list.Add({1, 3, width, 8, 1, 21}));
  EXPECT_FALSE(list.Add({3, 4, 1, 1, 1, 21}));
  EXPECT_STREQ(StageName(1), "carte de sueur");
  EXPECT_STREQ(StageName(2), "volume normales peau/gouttes");
  EXPECT_STREQ(StageName(3), "salete");
}

TEST(SkinTraceRequest, TheSettingsFilesExtensionBecomesTrace) {
  const struct {
    const char* ini;
    const char* request;
  } cases[] = {
      {"C:\\Game\\scripts\\VeskExtra.ini", "C:\\Game\\scripts\\VeskExtra.trace"},
      {"C:\\Game.v2\\scripts\\VeskExtra", "C:\\Game.v2\\scripts\\VeskExtra.trace"},
      {"/game/scripts.d/VeskExtra.ini", "/game/scripts.d/VeskExtra.trace"},
      {"VeskExtra.a.ini", "VeskExtra.a.trace"},
  };
  // The extension after the last separator is replaced, or appended when there is none. Dots in
  // folder names are left alone, and only the final dot of "VeskExtra.a.ini" counts.
  for (const auto& c : cases) {
    char out[MAX_PATH];
    TraceRequestPath(c.ini, out, sizeof out);
    EXPECT_STREQ(out, c.request) << c.ini;
  }
  // The 23-character result does not fit in 16 bytes, so the output is left empty rather than cut
  // short.
  char small[16];
  TraceRequestPath("C:\\Game\\VeskExtra.ini", small, sizeof small);
  EXPECT_STREQ(small, "");
}

}  // namespace
}  // namespace vesk::extra::VoriZUR
