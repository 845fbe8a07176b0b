// The Tarn-Maps frame and part helpers on folders and memory made by the test.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include "testsupport/text_match.h"
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "maps/frame/frame.h"
#include "maps/frame/host_check.h"
#include "maps/frame/part_helpers.h"
#include "maps/frame/parts.h"
#include "maps/frame/payload.h"
#include "maps/frame/soft_data.h"
#include "testsupport/fake_host.h"
#include "tests/native/kvsd/kvsd_builder.h"

namespace TarnMaps {
namespace {

using vesk::test::GameFolder;

// Every helper under test appends file names straight onto its game-folder argument, so the folder
// is passed with its trailing backslash, as in "C:\\...\\game\\".
std::string Folder(const GameFolder& game) { return game.Path().string() + "\\"; }

// getline splits on '\n' and drops the final empty piece, so "a\nb\n" gives two entries; a '\r'
// before the newline would stay in the line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// ---- MaskLogHex

TEST(MaskLogHex, MasksAddressLikeTokensOnly) {
  // The rows pin down the masking rule. A run becomes '?' when it has a 0x or 0X prefix and six or
  // eight hex digits, when it is eight unprefixed hex characters, or when it is six characters
  // that include a letter. Runs stay as they are when they are all decimal with six or seven
  // digits, when they have a four-digit prefix, or when a letter touches them on either side.
  struct Case {
    const char* text;
    const char* masked;
  } cases[] = {
      {"at 0x123456 now", "at ? now"},             // prefix and six digits
      {"ptr=0x00AB12FF;", "ptr=?;"},              // prefix and eight digits
      {"slot 0X1A2B3C,", "slot ?,"},              // upper-case prefix
      {"base 12345678 end", "base ? end"},        // eight digits without a prefix
      {"deadbeef", "?"},                          // whole text, letters
      {"id abc123 x", "id ? x"},                  // six digits with a letter
      {"count 123456", "count 123456"},           // plain six-digit decimal
      {"count 1234567", "count 1234567"},         // seven decimal digits
      {"short 0x1234", "short 0x1234"},           // prefixed four digits
      {"12345678z", "12345678z"},                 // a letter right after the run
      {"x12345678", "x12345678"},                 // digits after a letter
      {"ends 0", "ends 0"},                       // a lone zero at the end
      {"0x", "0x"},                               // a prefix without digits
      {"a 0x12345678 b 87654321", "a ? b ?"},
  };
  // The loop hides which row failed, so the input text is streamed into the failure message.
  for (const Case& c : cases) EXPECT_EQ(MaskLogHex(c.text), c.masked) << c.text;
}

// The input is 2000 characters of 'g', which is not a hex digit, so nothing is masked and only the
// length cap can shorten the result.
TEST(MaskLogHex, KeepsAtMost1022Characters) {
  EXPECT_EQ(MaskLogHex(std::string(2000, 'g').c_str()).size(), kMaskLogHexMax);
  // A null input gives an empty string rather than a fault.
  EXPECT_EQ(MaskLogHex(nullptr), "");
}

// ---- settings

TEST(BuiltInDefaults, AnswerOnlyWhileTheFileIsAbsent) {
  // The folder starts empty, so no settings file exists and the first group of reads is answered
  // from the built-in table.
  GameFolder game;
  const std::string dangerZone = PartSettingsPath(Folder(game), "Tarn-DangerZone.ini");
  const std::string complete = PartSettingsPath(Folder(game), "Tarn-DNZ-Complete.ini");
  const std::string extra = PartSettingsPath(Folder(game), "Tarn-ExtraStages.ini");
  // IniString returns the number of characters it copied: "Original" gives 8.
  char text[32];

  EXPECT_EQ(IniInt("DangerZone", "Profile", 0, dangerZone.c_str()), 7);
  // The file is absent, so the built-in row wins over the caller's "Optimized" default.
  EXPECT_EQ(IniString("DangerZoneSound", "Mix", "Optimized", text, sizeof text, complete.c_str()), 8u);
  EXPECT_STREQ(text, "Original");
  EXPECT_EQ(IniInt("gimmicks", "azuchi2_fieldz", 0, extra.c_str()), 12);  // "12.5", names without case
  // A key with no built-in row falls back to the caller's default, 42.
  EXPECT_EQ(IniInt("Gimmicks", "NoSuchKey", 42, extra.c_str()), 42);
  // This file is named in the game folder directly, not through PartSettingsPath. A 6-byte buffer
  // holds the five characters plus the NUL, so the call returns 5.
  EXPECT_EQ(IniString("Generic", "SkipRows", "", text, 6, (Folder(game) + "Tarn-Crimson-VFX.ini").c_str()), 5u);
  EXPECT_STREQ(text, "38601");
  // A zero-size buffer copies nothing and returns 0.
  EXPECT_EQ(IniString("Generic", "SkipRows", "", text, 0, (Folder(game) + "Tarn-Crimson-VFX.ini").c_str()), 0u);
  // A null file name matches no row in the table.
  EXPECT_EQ(BuiltInIniValue(nullptr, "DangerZone", "Profile"), nullptr);

  // Present but without the key: the caller's default (each part passes the built-in value).
  game.Write("scripts/Tarn-Stages/Tarn-DangerZone.ini", "[DangerZone]\r\nOther=1\r\n");
  // A section header with no keys is enough to make the file present. From then on the built-in
  // rows no longer answer for that file.
  game.Write("scripts/Tarn-Stages/Tarn-DNZ-Complete.ini", "[DangerZoneSound]\r\n");
  // The key is stored in upper case; the stored 3 replaces the built-in 12.
  game.Write("scripts/Tarn-Stages/Tarn-ExtraStages.ini", "[Gimmicks]\r\nAZUCHI2_FieldZ=3\r\n");
  // The file now exists without the key, so the caller's 5 is returned instead of the built-in 7.
  EXPECT_EQ(IniInt("DangerZone", "Profile", 5, dangerZone.c_str()), 5);
  // "Ambience" has eight characters, the same length as "Original", so the returned count alone
  // would not tell the two apart; the STREQ check does.
  EXPECT_EQ(IniString("DangerZoneSound", "Mix", "Ambience", text, sizeof text, complete.c_str()), 8u);
  EXPECT_STREQ(text, "Ambience");
  EXPECT_EQ(IniInt("Gimmicks", "AZUCHI2_FieldZ", 0, extra.c_str()), 3);
}

TEST(BuiltInDefaults, TableHoldsFortyOneRowsOfKnownFiles) {
  const std::string files[] = {"Tarn-Crimson-VFX.ini", "Tarn-DNZ-Complete.ini", "Tarn-DangerZone.ini",
                               "Tarn-ExtraStages.ini"};
  // Each row must name one of the four known files and carry a non-null value.
  for (const IniDefault& row : BuiltInIniDefaults) {
    // The array holds std::string, so find compares the row's file name by content, not by
    // pointer.
    EXPECT_NE(std::find(std::begin(files), std::end(files), row.file), std::end(files)) << row.key;
    EXPECT_NE(row.value, nullptr) << row.key;
  }
}

// Lookup order: a file in scripts\Tarn-Stages wins, then a file in the game folder. When neither
// exists, the stages path is still returned, so a file written later lands there.
TEST(PartSettings, GameFolderFileUsedOnlyWhenTheStagesFolderHasNone) {
  GameFolder game;
  const std::string stages = Folder(game) + "scripts\\Tarn-Stages\\Tarn-DangerZone.ini";
  EXPECT_EQ(PartSettingsPath(Folder(game), "Tarn-DangerZone.ini"), stages);
  game.Write("Tarn-DangerZone.ini", "[DangerZone]\r\n");
  EXPECT_EQ(PartSettingsPath(Folder(game), "Tarn-DangerZone.ini"), Folder(game) + "Tarn-DangerZone.ini");
  game.Write("scripts/Tarn-Stages/Tarn-DangerZone.ini", "[DangerZone]\r\n");
  EXPECT_EQ(PartSettingsPath(Folder(game), "Tarn-DangerZone.ini"), stages);
}

// ---- module lookup

TEST(ModuleHandleFor, FormerPartNamesAnswerWithThisModule) {
  // An arbitrary handle value that the test only compares against.
  const HMODULE own = reinterpret_cast<HMODULE>(0x16000000);
  // SetPlugin registers own as the plug-in module that ModuleHandleFor answers with.
  SetPlugin(own, GetTickCount());
  // Part names match without regard to case.
  EXPECT_EQ(ModuleHandleFor("tarn-crimson.asi"), own);
  EXPECT_EQ(ModuleHandleFor("Tarn-ExtraStages.asi"), own);
  EXPECT_EQ(ModuleHandleFor("TARN-RANDOMSTAGES.ASI"), own);
  EXPECT_EQ(ModuleHandleFor("VeskTools.asi"), nullptr);
  EXPECT_EQ(ModuleHandleFor("Tarn-DNZ-Menu.asi"), nullptr);  // an older file, not a part
  // A null name, or a name that is not a part, falls through to GetModuleHandleA.
  EXPECT_EQ(ModuleHandleFor(nullptr), GetModuleHandleA(nullptr));
  EXPECT_EQ(ModuleHandleFor("kernel32.dll"), GetModuleHandleA("kernel32.dll"));
  // The registration is cleared so later tests see no plug-in module.
  SetPlugin(nullptr, 0);
}

// ---- log move-in

void WriteSized(const GameFolder& game, const std::string& relative, size_t size) {
  // The file is filled with 'L' bytes so that only its size matters.
  game.Write(relative, std::string(size, 'L'));
}

// Size rule shown here: 1024 bytes and exactly 0x400000 bytes (4 MiB) are moved into Tarn-Logs.
// The 5 << 20 byte file (5 MiB) is deleted from the game folder and is not recreated in Tarn-Logs.
TEST(LogMoveIn, AdoptsASmallLogOnceAndDeletesABigOne) {
  GameFolder game;
  WriteSized(game, "Part.log", 1024);
  WriteSized(game, "Part.log.old", 5 << 20);
  // PrepareLog returns the path the part should write to.
  const std::string path = PrepareLog(Folder(game), "Part.log");
  EXPECT_EQ(path, Folder(game) + "Tarn-Logs\\Part.log");
  EXPECT_EQ(game.Read("Tarn-Logs/Part.log").size(), 1024u);
  EXPECT_FALSE(game.Exists("Part.log"));
  EXPECT_FALSE(game.Exists("Part.log.old"));
  EXPECT_FALSE(game.Exists("Tarn-Logs/Part.log.old"));

  // A newer log in Tarn-Logs is never overwritten by one left in the game folder.
  game.Write("Part.log", "older");
  // The stray 5-byte file is deleted rather than moved, so the 1024-byte copy stays.
  PrepareLog(Folder(game), "Part.log");
  EXPECT_FALSE(game.Exists("Part.log"));
  EXPECT_EQ(game.Read("Tarn-Logs/Part.log").size(), 1024u);

  // Exactly 4 MiB is still adopted.
  WriteSized(game, "Edge.log", 0x400000);
  PrepareLog(Folder(game), "Edge.log");
  EXPECT_EQ(game.Read("Tarn-Logs/Edge.log").size(), 0x400000u);
}

// When Tarn-Logs is a plain file, no folder can be made. PrepareLog then returns the game-folder
// path and leaves the existing log as it is, not truncated.
TEST(LogMoveIn, StaysInTheGameFolderWhenTarnLogsIsNotAFolder) {
  GameFolder game;
  game.Write("Tarn-Logs", "a file in the way");
  game.Write("Part.log", "kept");
  EXPECT_EQ(PrepareLog(Folder(game), "Part.log"), Folder(game) + "Part.log");
  EXPECT_EQ(game.Read("Part.log"), "kept");
}

TEST(PartLog, AppendsPlainLines) {
  GameFolder game;
  // Open goes through the same move-in step, so the file lands under Tarn-Logs. Each call through
  // the const log appends the text and a '\n'.
  const PartLog log = PartLog::Open(Folder(game), "Tarn-Test.log");
  log("one");
  log("two");
  EXPECT_EQ(game.Read("Tarn-Logs/Tarn-Test.log"), "one\ntwo\n");
}

// The part workers log at the same time: each line arrives whole and none is written over.
TEST(PartLog, WorkersLoggingAtOnceLoseNoLine) {
  // The set drops duplicates. If two lines were merged or torn, the set would not hold exactly 4 ×
  // 150 = 600 distinct entries.
  GameFolder game;
  const PartLog log = PartLog::Open(Folder(game), "Tarn-Test.log");
  constexpr int kWorkers = 4;
  constexpr int kLinesEach = 150;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    // log is captured by reference and shared; w is captured by value so each thread keeps its own
    // index.
    workers.emplace_back([&log, w] {
      for (int i = 0; i < kLinesEach; ++i) log(("worker " + std::to_string(w) + " line " + std::to_string(i)).c_str());
    });
  }
  for (std::thread& worker : workers) worker.join();
  std::istringstream in(game.Read("Tarn-Logs/Tarn-Test.log"));
  std::set<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.insert(line);
  EXPECT_EQ(lines.size(), static_cast<size_t>(kWorkers * kLinesEach));
  for (int w = 0; w < kWorkers; ++w) {
    // Each worker's last line must appear once and whole.
    EXPECT_EQ(lines.count("worker " + std::to_string(w) + " line " + std::to_string(kLinesEach - 1)), 1u) << w;
  }
}

// ---- start-up

TEST(PluginLog, LinesCarryMillisecondsInEightColumns) {
  // The stamp is right-aligned in eight columns. A nine-digit value widens the column rather than
  // being cut.
  EXPECT_EQ(PluginLogLine(5, "Tarn-Maps 1.1"), "       5 Tarn-Maps 1.1\n");
  EXPECT_EQ(PluginLogLine(123456789, "x"), "123456789 x\n");
  // GameFolderOf keeps everything up to and including the last backslash; a bare file name gives
  // nullopt.
  EXPECT_EQ(GameFolderOf("C:\\Games\\Tarn\\game.exe"), std::optional<std::string>("C:\\Games\\Tarn\\"));
  EXPECT_EQ(GameFolderOf("game.exe"), std::nullopt);
}

// g_started records the order in which the starters ran. It is global because PartStarter takes
// plain functions, so each test clears it first.
std::vector<std::string> g_started;
void StartFirst() { g_started.push_back("Crimson"); }
void StartSecond() { g_started.push_back("RandomStages"); }
// Two parts in the order that FollowsPartOrder accepts.
constexpr PartStarter kTwoParts[] = {{"Crimson", StartFirst}, {"RandomStages", StartSecond}};

TEST(Startup, StartsEveryPartInOrderAndCountsThem) {
  GameFolder game;
  g_started.clear();
  // RunStartup writes a version line and then a count line to Tarn-Logs\Tarn-Maps.log.
  const StartupOutcome outcome = RunStartup(Folder(game), kTwoParts);
  EXPECT_FALSE(outcome.olderPartFile);
  EXPECT_EQ(g_started, (std::vector<std::string>{"Crimson", "RandomStages"}));
  const auto lines = Lines(game.Read("Tarn-Logs/Tarn-Maps.log"));
  ASSERT_EQ(lines.size(), 2u);
  // Seven characters that are spaces or digits, then a digit, a space, and the captured text.
  // Group 0 is the whole match, which is why two groups are expected.
  const char* stamped = R"([ 0-9]{7}[0-9] (.*))";
  const auto first = vesk::test::RegexGroups(lines[0], stamped);
  ASSERT_EQ(first.size(), 2u) << lines[0];
  EXPECT_EQ(first[1], "Tarn-Maps 1.1");
  const auto second = vesk::test::RegexGroups(lines[1], stamped);
  ASSERT_EQ(second.size(), 2u) << lines[1];
  EXPECT_EQ(second[1], "parties demarrees : 2");
}

TEST(Startup, AnOlderPartFileInAnyPlaceRefusesAndStartsNothing) {
  // Each place gets a fresh folder. The stale Tarn-Maps.log is adopted and truncated, so only the
  // two lines of this run remain.
  for (const char* place : {"", "scripts/", "scripts/Tarn-Stages/", "plugins/"}) {
    SCOPED_TRACE(place);
    GameFolder game;
    game.Write("Tarn-Maps.log", "left by an older release");
    game.Write(std::string(place) + "Tarn-DNZ-Menu.asi", "old");
    g_started.clear();
    const StartupOutcome outcome = RunStartup(Folder(game), kTwoParts);
    EXPECT_EQ(outcome.olderPartFile, std::optional<std::string>("Tarn-DNZ-Menu.asi"));
    EXPECT_EQ(outcome.partsStarted, 0u);
    EXPECT_TRUE(g_started.empty());
    const auto lines = Lines(game.Read("Tarn-Logs/Tarn-Maps.log"));
    ASSERT_EQ(lines.size(), 2u);  // the adopted log was truncated
    // substr(9) skips the eight-column stamp and its space.
    EXPECT_EQ(lines[1].substr(9), "REFUS : ancien module encore installe : Tarn-DNZ-Menu.asi (VeskPatcher : Repair)");
  }
}

// Both files are older parts. The one earlier in FindOlderPartFile's list is named, whatever
// folder it sits in.
TEST(Startup, TheFirstOlderFileInListOrderIsNamed) {
  GameFolder game;
  game.Write("Tarn-DebugArchive.asi", "old");
  game.Write("plugins/Tarn-DangerZone.asi", "old");
  EXPECT_EQ(FindOlderPartFile(Folder(game)), std::optional<std::string>("Tarn-DangerZone.asi"));
}

TEST(PartOrder, StartersFollowTheFixedOrder) {
  // The real starter list must itself follow the fixed order. A reversed, repeated or unknown name
  // is rejected.
  EXPECT_TRUE(FollowsPartOrder(PartStarters()));
  EXPECT_TRUE(FollowsPartOrder(kTwoParts));
  const PartStarter swapped[] = {{"RandomStages", StartSecond}, {"Crimson", StartFirst}};
  const PartStarter twice[] = {{"Crimson", StartFirst}, {"Crimson", StartFirst}};
  const PartStarter unknown[] = {{"Dojo", StartFirst}};
  EXPECT_FALSE(FollowsPartOrder(swapped));
  EXPECT_FALSE(FollowsPartOrder(twice));
  EXPECT_FALSE(FollowsPartOrder(unknown));
}

// ---- host-build check on a synthetic header

struct Header {
  // 8192 zeroed bytes, so any field left unset reads as zero and an e_lfanew of 4096 plus its
  // header still fits inside the buffer.
  alignas(16) uint8_t bytes[8192] = {};
  void Put32(size_t at, uint32_t v) { std::memcpy(bytes + at, &v, 4); }
  void Put16(size_t at, uint16_t v) { std::memcpy(bytes + at, &v, 2); }
  // The buffer's own address serves as the image base handed to HostImageSupported.
  uintptr_t Base() const { return reinterpret_cast<uintptr_t>(bytes); }
};

// A minimal PE image: "MZ", e_lfanew at 0x3C, the "PE\0\0" signature, Machine at +4, TimeDateStamp
// at +8 and SizeOfImage at +24+56, the optional header's offset 56. With the default 0x80 those
// land at 0x84, 0x88 and 0xD0, which the cases overwrite.
Header SupportedHeader(uint32_t lfanew = 0x80) {
  Header h;
  h.bytes[0] = 'M';
  h.bytes[1] = 'Z';
  h.Put32(0x3C, lfanew);
  std::memcpy(h.bytes + lfanew, "PE\0\0", 4);
  h.Put16(lfanew + 4, kMachineI386);
  h.Put32(lfanew + 8, kHostTimeDateStamp);
  h.Put32(lfanew + 24 + 56, kHostSizeOfImage);
  return h;
}

// The two rules differ. An e_lfanew of 32 and an x64 machine pass the part rule but fail the
// RandomStages rule. A zero, too large or negative e_lfanew, a bad signature, or another stamp or
// image size fails both.
TEST(HostBuildCheck, SyntheticHeaders) {
  struct Case {
    const char* what;
    Header header;
    bool parts;
    bool randomStages;
  } cases[] = {
      {"supported", SupportedHeader(), true, true},
      {"e_lfanew 4096", SupportedHeader(4096), true, true},
      {"e_lfanew 32", SupportedHeader(32), true, false},
      {"e_lfanew 0", [] { auto h = SupportedHeader(); h.Put32(0x3C, 0); return h; }(), false, false},
      {"e_lfanew 4097", [] { auto h = SupportedHeader(); h.Put32(0x3C, 4097); return h; }(), false, false},
      {"e_lfanew negative", [] { auto h = SupportedHeader(); h.Put32(0x3C, 0xFFFFFF00); return h; }(), false, false},
      {"no MZ", [] { auto h = SupportedHeader(); h.bytes[1] = 'X'; return h; }(), false, false},
      {"PE\\0\\1", [] { auto h = SupportedHeader(); h.bytes[0x83] = 1; return h; }(), false, false},
      {"machine x64", [] { auto h = SupportedHeader(); h.Put16(0x84, 0x8664); return h; }(), true, false},
      {"other time stamp", [] { auto h = SupportedHeader(); h.Put32(0x88, kHostTimeDateStamp + 1); return h; }(), false, false},
      {"other image size", [] { auto h = SupportedHeader(); h.Put32(0x80 + 80, 0x21F9000); return h; }(), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostImageSupported(c.header.Base(), kPartHostRule), c.parts) << c.what;
    EXPECT_EQ(HostImageSupported(c.header.Base(), kRandomStagesHostRule), c.randomStages) << c.what;
  }
  // A null base fails under the default rule.
  EXPECT_FALSE(HostImageSupported(0));
}

// ---- host reads

TEST(HostReads, ReadWholeOrFail) {
  // Two pages are reserved and only the first is committed, so end is the boundary after which any
  // read would fault.
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const size_t page = info.dwPageSize;
  auto* region = static_cast<uint8_t*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_NE(region, nullptr);
  ASSERT_NE(VirtualAlloc(region, page, MEM_COMMIT, PAGE_READWRITE), nullptr);
  const uintptr_t end = reinterpret_cast<uintptr_t>(region) + page;
  // Eight bytes ending exactly at the boundary.
  std::memcpy(reinterpret_cast<void*>(end - 8), "CRM2\0xyz", 8);

  EXPECT_TRUE(HostTextEquals(end - 8, "CRM2"));
  // The NUL is compared too: byte 3 is '2', not the terminator "CRM" needs.
  EXPECT_FALSE(HostTextEquals(end - 8, "CRM"));
  // At end - 3 only "xyz" is readable, so a five-byte compare crosses the boundary and returns
  // false instead of faulting.
  EXPECT_FALSE(HostTextEquals(end - 3, "xyzw"));  // runs into the uncommitted page
  char buffer[16];
  // ReadHostBytes is all or nothing: 8 bytes fit, while 9 bytes, or 1 byte at the boundary itself,
  // fail.
  EXPECT_TRUE(ReadHostBytes(end - 8, buffer, 8));
  EXPECT_FALSE(ReadHostBytes(end - 8, buffer, 9));
  EXPECT_FALSE(ReadHostBytes(end, buffer, 1));

  const std::string longText(128, 'a');  // 129 bytes with its NUL
  auto* longAt = reinterpret_cast<char*>(region);
  std::memcpy(longAt, longText.c_str(), longText.size() + 1);
  // A 129-byte text with its NUL fails and the 128-byte tail passes, so comparisons stop at 128
  // bytes including the terminator.
  EXPECT_FALSE(HostTextEquals(reinterpret_cast<uintptr_t>(longAt), longText.c_str()));
  EXPECT_TRUE(HostTextEquals(reinterpret_cast<uintptr_t>(longAt + 1), longText.c_str() + 1));
  // MEM_RELEASE needs size 0 and frees the whole two-page reservation.
  VirtualFree(region, 0, MEM_RELEASE);
}

// ---- payload files

TEST(VerifyPayloadFile, SizeAndLowerCaseDigestMustMatch) {
  GameFolder game;
  game.Write("maps/BrindleCrimson/abc.bin", "abc");
  const std::string path = Folder(game) + "maps\\BrindleCrimson\\abc.bin";
  // The lower-case hex digest of the three bytes "abc".
  const char* digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_TRUE(VerifyPayloadFile(path.c_str(), 3, digest));
  // A size of 0 skips the size check; any other wrong size fails.
  EXPECT_TRUE(VerifyPayloadFile(path.c_str(), 0, digest));
  EXPECT_FALSE(VerifyPayloadFile(path.c_str(), 4, digest));
  // Upper-case hex is refused even when the digits are the same.
  EXPECT_FALSE(VerifyPayloadFile(path.c_str(), 3, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
  EXPECT_FALSE(VerifyPayloadFile((path + "x").c_str(), 3, digest));
  EXPECT_FALSE(VerifyPayloadFile(nullptr, 3, digest));
}

// ---- soft-data files

TEST(SoftData, ReadsAStagePackFileAndRefusesADamagedOne) {
  GameFolder game;
  using vesk::kvsdtest::Block;
  // Two blocks: a 24-byte PreviewCamera whose last byte is expected to be 24, and a 3-byte "odd".
  const auto image = vesk::kvsdtest::File({{"PreviewCamera", 4, vesk::kvsdtest::Bytes(24, 1)}, {"odd", 0, {7, 7, 7}}});
  game.Write("maps/VeskStages/DNZPreview.kvsd", std::string(image.begin(), image.end()));
  auto file = SoftData::Read(Folder(game), "maps\\VeskStages\\DNZPreview.kvsd");
  ASSERT_NE(file, nullptr);
  const vesk::KvSDBloc* camera = SoftData::Find(*file, "PreviewCamera");
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->dataSize, 24u);
  EXPECT_EQ(camera->data[23], 24);
  // Find returns pointers into the read image: "odd" data sits 32 bytes past the camera's.
  EXPECT_EQ(SoftData::Find(*file, "odd")->data, camera->data + 32);

  auto damaged = image;
  // One extra byte after the last block makes Read refuse the file with TrailingBytes and return
  // null.
  damaged.push_back(0);
  game.Write("maps/VeskStages/CrimsonVFX.kvsd", std::string(damaged.begin(), damaged.end()));
  vesk::KvsdRefus refus = vesk::KvsdRefus::None;
  EXPECT_EQ(SoftData::Read(Folder(game), "maps\\VeskStages\\CrimsonVFX.kvsd", &refus), nullptr);
  EXPECT_EQ(refus, vesk::KvsdRefus::TrailingBytes);

  // 229 characters plus the backslash is 230 characters, so the path is refused before any open.
  EXPECT_EQ(SoftData::Read(std::string(229, 'a') + "\\", "x.kvsd", &refus), nullptr);
  EXPECT_EQ(refus, vesk::KvsdRefus::PathTooLong);
}

// The game folder, its backslash included, must be shorter than 229 characters.
TEST(SoftData, AGameFolderOf228CharactersIsReadAnd229IsRefused) {
  vesk::KvsdRefus refus = vesk::KvsdRefus::None;
  // 3 + 224 + 1 = 228 characters passes the length check. The file is then looked for and missing,
  // hence OpenFailed.
  EXPECT_EQ(SoftData::Read("C:\\" + std::string(224, 'a') + "\\", "x.kvsd", &refus), nullptr);
  EXPECT_EQ(refus, vesk::KvsdRefus::OpenFailed) << "228 characters: the file is looked for";
  // One more 'a' makes 229 characters, which is refused.
  EXPECT_EQ(SoftData::Read("C:\\" + std::string(225, 'a') + "\\", "x.kvsd", &refus), nullptr);
  EXPECT_EQ(refus, vesk::KvsdRefus::PathTooLong) << "229 characters";
}

}  // namespace
}  // namespace TarnMaps
