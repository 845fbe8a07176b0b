// The DNZ-Name part on the fake host: the name function's jump and stub in the shape the
// Crimson part recognises and the extra-stage part waits for, and each refusal with the
// host left as it was.
#include "maps/danger_zone/dnz_name.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "maps/danger_zone/danger_zone.h"
#include "maps/danger_zone/dnz_complete.h"
#include "maps/extra_stages/installer/plan/host_sites.h"
#include "tests/maps_danger_zone/menu_parts_fixture.h"

namespace dztest {
namespace {

using namespace TarnMaps::DangerZone;
using vesk::test::Host;
using vesk::test::ReadHost;

constexpr char kLog[] = "Tarn-DNZ-Name.log";
constexpr char kStartup[] = "Startup: DNZ name only; no texture, sprite or resource edits.";
constexpr char kApplied[] = "Applied: THE DANGER ZONE name only.";
constexpr char kRefused[] = "Refused: menu metadata or code differs.";
const Bytes kStockPrologue = {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08};

uint32_t Rel32Target(uint32_t at, const Bytes& bytes, size_t opcodeAt) {
  int32_t rel = 0;
  std::memcpy(&rel, bytes.data() + opcodeAt + 1, 4);
  return static_cast<uint32_t>(at + opcodeAt + 5 + rel);
}

Bytes HostBytesAt(uint32_t address, size_t count) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(vesk::HostPointer(address));
  return Bytes(bytes, bytes + count);
}

std::string OwnPath() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

class DnzNameRun : public MenuPartsHost {
 protected:
  bool Run() {
    std::error_code ignored;
    std::filesystem::remove(game.Path() / "Tarn-Logs" / kLog, ignored);
    return RunDnzName(Folder());
  }
  std::vector<std::string> Log() const { return LogLines(kLog); }
};

// The name shape: 83 7C 24 04 2B (cmp dword [esp+4], 43), 75 06, B8 and a text address,
// C3, the stock prologue 55 8B EC 8B 45 08, then E9 whose target (stub + 24 + rel32) is
// the site + 6. Returns the stub's address; the site holds E9 to it and one NOP.
uint32_t ExpectNameShape() {
  const uint32_t site = HostAddress(kNameSite);
  const Bytes jump = ReadHost(kNameSite, 6);
  EXPECT_EQ(jump[0], 0xE9);
  EXPECT_EQ(jump[5], 0x90);
  const uint32_t stubAt = Rel32Target(site, jump, 0);
  const Bytes stub = HostBytesAt(stubAt, 24);
  EXPECT_EQ(Bytes(stub.begin(), stub.begin() + 8), (Bytes{0x83, 0x7C, 0x24, 0x04, 0x2B, 0x75, 0x06, 0xB8}));
  EXPECT_EQ(Bytes(stub.begin() + 12, stub.begin() + 19), (Bytes{0xC3, 0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08}));
  EXPECT_EQ(stub[19], 0xE9);
  EXPECT_EQ(Rel32Target(stubAt, stub, 19), site + 6);
  uint32_t text = 0;
  std::memcpy(&text, stub.data() + 8, 4);
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(vesk::HostPointer(text))), L"THE DANGER ZONE");
  return stubAt;
}

TEST_F(DnzNameRun, Stage43IsNamedByAStubInTheShapeTheOtherPartsRecognise) {
  ASSERT_TRUE(Run());
  EXPECT_EQ(Log(), (std::vector<std::string>{kStartup, kApplied}));
  const uint32_t stubAt = ExpectNameShape();
  EXPECT_EQ(ReadHost(kNameSite + 6, 3), (Bytes{0x8B, 0x04, 0x85}));  // the function behind the jump
  MEMORY_BASIC_INFORMATION page{};
  ASSERT_NE(VirtualQuery(reinterpret_cast<const void*>(vesk::HostPointer(stubAt)), &page, sizeof page), 0u);
  EXPECT_EQ(page.Protect, static_cast<DWORD>(PAGE_EXECUTE_READ));
}

// With DNZ-Complete's availability jump beside it, the extra-stage part takes both
// jumps' targets as the heads of its answer chains.
TEST_F(DnzNameRun, AfterDnzCompleteTheExtraStageGatewaysTakeBothJumps) {
  WritePack();
  WriteMixes();
  ASSERT_TRUE(RunDangerZone(Folder(), OwnPath()));
  ASSERT_TRUE(RunDnzComplete(Folder()));
  ASSERT_TRUE(Run());
  const uint32_t nameStub = ExpectNameShape();
  const Bytes availabilityJump = ReadHost(0x724D50, 5);
  TarnMaps::ExtraStages::GatewayTargets targets;
  ASSERT_TRUE(TarnMaps::ExtraStages::ReadGatewayTargets(vesk::HostAt(0), &targets));
  EXPECT_EQ(targets.name, nameStub);
  EXPECT_EQ(targets.availability, Rel32Target(HostAddress(0x724D50), availabilityJump, 0));
}

TEST_F(DnzNameRun, AHostThatDiffersIsRefusedBeforeTheBankWait) {
  EmptyMenuBank();
  FlipTimeStamp();
  EXPECT_FALSE(Run());
  FlipTimeStamp();
  EXPECT_EQ(Log(), (std::vector<std::string>{kStartup, "Refused: host metadata or menu bank hash differs."}));
  EXPECT_EQ(ReadHost(kNameSite, 6), kStockPrologue);
}

// The bank filled only partly, or not yet: the wait runs out (30 s in the game).
TEST_F(DnzNameRun, ABankNotFilledIsRefusedAfterTheWait) {
  for (uint32_t filled : {0u, 1u}) {
    EmptyMenuBank();
    if (filled == 1) vesk::test::WriteHostU32(kMenuBank[0], 15631);
    EXPECT_FALSE(Run()) << filled;
    EXPECT_EQ(Log(), (std::vector<std::string>{kStartup, "Refused: menu resource bank not initialized."})) << filled;
    EXPECT_EQ(ReadHost(kNameSite, 6), kStockPrologue) << filled;
  }
}

// Another hook on the name function (or a different build of it) is left alone.
TEST_F(DnzNameRun, ANameFunctionThatIsNotStockIsLeftAlone) {
  for (size_t at : {0u, 5u}) {
    WriteNameSite();
    Host(kNameSite)[at] ^= 0xFF;
    const Bytes before = ReadHost(kNameSite, 6);
    EXPECT_FALSE(Run()) << at;
    EXPECT_EQ(Log(), (std::vector<std::string>{kStartup, kRefused})) << at;
    EXPECT_EQ(ReadHost(kNameSite, 6), before) << at;
  }
}

// The name function on a read-only view of a section: its bytes read, but it cannot
// be made writable, so the jump's write fails and the transaction says so.
TEST_F(DnzNameRun, AJumpThatCannotBeWrittenLeavesTheFunctionAsItWas) {
  HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x1000, nullptr);
  ASSERT_NE(section, nullptr);
  auto* writable = static_cast<uint8_t*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0x1000));
  auto* readOnly = static_cast<uint8_t*>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0x1000));
  ASSERT_NE(writable, nullptr);
  ASSERT_NE(readOnly, nullptr);
  ASSERT_LT(reinterpret_cast<uintptr_t>(readOnly), uintptr_t{0x80000000});  // in reach of a rel32
  std::memcpy(writable + 0xF0, kStockPrologue.data(), kStockPrologue.size());
  // A host whose name function lies in the view.
  const uintptr_t hostBase = reinterpret_cast<uintptr_t>(readOnly) + 0xF0 - kNameSite;

  const TarnMaps::PartLog log(FullPath("apply.log"));
  EXPECT_FALSE(ApplyDnzName(hostBase, log));
  EXPECT_EQ(game.Read("apply.log"), "Failed; all changed bytes restored.\n");
  EXPECT_EQ(Bytes(readOnly + 0xF0, readOnly + 0xF6), kStockPrologue);
  UnmapViewOfFile(readOnly);
  UnmapViewOfFile(writable);
  CloseHandle(section);
}

TEST_F(DnzNameRun, TheRecordIsTheSixByteJumpOverTheStockPrologue) {
  const uint32_t stubAt = 0x1F07000;
  NameRecord record;
  ASSERT_TRUE(BuildNameRecord(vesk::HostAt(0), vesk::HostAt(stubAt), &record));
  EXPECT_EQ(record.target, HostAddress(kNameSite));
  EXPECT_EQ(record.length, 6u);
  EXPECT_EQ(Bytes(record.expected, record.expected + 6), kStockPrologue);
  const int32_t rel = static_cast<int32_t>(stubAt - (kNameSite + 5));
  Bytes jump = {0xE9};
  for (int shift = 0; shift < 32; shift += 8) jump.push_back(static_cast<uint8_t>(rel >> shift));
  jump.push_back(0x90);
  EXPECT_EQ(Bytes(record.replacement, record.replacement + 6), jump);
}

}  // namespace
}  // namespace dztest
