/*
 * Builds the fake host that the installer tests run against. VeloSites pairs each patch offset
 * with its stock bytes and with the bytes expected after installation, computed from HostAt and
 * from target addresses owned by the tests. LayStockHost writes those stock bytes, the limit
 * constant and the native tables. InstallTest::SetUp lays that host, points the engine at the
 * matching digests and targets, writes the kvsd and settings files, and captures log lines into a
 * shared list. Run then drives the installer with the folder's paths, and TearDown disconnects the
 * capture and lays the stock host again.
 */
#include "tests/extra_velo_install/install_fixture.h"

#include <algorithm>
#include <cstring>

#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "extra/physics/velo/velo_access.h"
#include "extra/physics/velo/velo_changes.h"
#include "extra/physics/velo/velo_engine.h"
#include "extra/physics/velo/velo_install.h"
#include "extra/physics/velo/velo_menu.h"
#include "tests/extra_velo/velo_fixture.h"
#include "tests/native/kvsd/kvsd_builder.h"

namespace vesk::test {
namespace {

// The seven engine targets sit 0x10 apart from this base, for example EngineTarget(6) =
// HostAt(0x1E00060), so they stay below the menu base 0x100 higher.
constexpr uint32_t kTargetsOffset = 0x1E00000;
constexpr uint32_t kMenuTargetsOffset = 0x1E00100;
constexpr uint32_t kTargetStep = 0x10;
// LayStockHost stores 0.04 here, and the stock bytes of both fld sites embed this address as their
// operand.
constexpr uint32_t kConstant = 0xC3AEA8;
// Only the stock bytes of the last site embed this address.
constexpr uint32_t kModeWord = 0xF744AC;

// File-scope because Capture must be a plain function pointer for CaptureVeloLogForTests.
std::vector<std::string> g_lines;
void Capture(const char* line) { g_lines.emplace_back(line); }

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The five-byte rel32 form followed by 0x90 up to length, so the replacement covers exactly the
// stock bytes. For example, the press site's length of 58 leaves 53 fill bytes. A length under 5
// would cut the displacement.
Bytes JumpFill(uint32_t offset, uintptr_t target, size_t length) {
  Bytes bytes = Rel32(0xE9, HostAt(offset), target);
  bytes.resize(length, 0x90);
  return bytes;
}

// These 58 stock bytes are replaced as one block by a JumpFill of the same length.
const Bytes kPress = {0x8B, 0x4D, 0xF0, 0xF3, 0x0F, 0x7E, 0x4D, 0xB8, 0x8B, 0x41, 0x48, 0xF3, 0x0F, 0x10, 0x55,
                      0xB8, 0xF3, 0x0F, 0x10, 0xAD, 0xFC, 0xFE, 0xFF, 0xFF, 0xF3, 0x0F, 0x10, 0xB5, 0x0C, 0xFF,
                      0xFF, 0xFF, 0x66, 0x0F, 0xD6, 0x8D, 0xD0, 0xFE, 0xFF, 0xFF, 0xF3, 0x0F, 0x7E, 0x4D, 0xC0,
                      0x8D, 0x04, 0x80, 0x66, 0x0F, 0xD6, 0x8D, 0xD8, 0xFE, 0xFF, 0xFF, 0x03, 0xC0};
// This prologue is shared by four menu sites, and kRefreshPrologue by two; each is replaced by a
// jump padded to its own length.
const Bytes kMenuPrologue = {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08};
const Bytes kRefreshPrologue = {0x55, 0x8B, 0xEC, 0x51, 0x56};

}  // namespace

// The displacement is counted from the end of the five-byte instruction. For example, site 0x1000
// and target 0x2000 give rel 0xFFB and the bytes op, FB, 0F, 00, 00.
Bytes Rel32(uint8_t opcode, uintptr_t site, uintptr_t target) {
  const auto rel = static_cast<uint32_t>(target - site - 5);
  return Concat({opcode}, Le32(rel));
}

// Low byte first: 0x12345678 becomes 78 56 34 12.
Bytes Le32(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

// Decodes the displacement from the live bytes at the site address itself.
uintptr_t JumpTarget(uintptr_t site) { return DecodeRel32Target(site, reinterpret_cast<const uint8_t*>(site)); }

uintptr_t EngineTarget(int i) { return HostAt(kTargetsOffset + kTargetStep * i); }
uintptr_t MenuTarget(int i) { return HostAt(kMenuTargetsOffset + kTargetStep * i); }

// Rebuilt on each call because the bytes embed absolute addresses from HostAt. The order is queue
// order, so index i is change i + 1. The fld sites keep their two opcode bytes and only swap the
// four-byte operand from the constant to an engine target.
std::vector<VeloSite> VeloSites() {
  const Bytes fld = Concat({0xD9, 0x05}, Le32(static_cast<uint32_t>(HostAt(kConstant))));
  return {
      {0xC4859, fld, Concat({0xD9, 0x05}, Le32(static_cast<uint32_t>(EngineTarget(0))))},
      {0xC4A79, fld, Concat({0xD9, 0x05}, Le32(static_cast<uint32_t>(EngineTarget(1))))},
      {0xC48BC, {0xE8, 0x6F, 0xDE, 0xFF, 0xFF}, Rel32(0xE8, HostAt(0xC48BC), EngineTarget(2))},
      {0xC552E, kPress, JumpFill(0xC552E, EngineTarget(3), 58)},
      {0xC6730, {0x55, 0x8B, 0xEC, 0x6A, 0xFF}, JumpFill(0xC6730, EngineTarget(4), 5)},
      {0xC6520, {0x53, 0x8B, 0xD9, 0x80, 0x3B, 0x00}, JumpFill(0xC6520, EngineTarget(5), 6)},
      {0xC64D0, {0x55, 0x8B, 0xEC, 0x56, 0x8B, 0xF1}, JumpFill(0xC64D0, EngineTarget(6), 6)},
      {0x7D9060, kMenuPrologue, JumpFill(0x7D9060, MenuTarget(0), 6)},
      {0x6CAAC0, kMenuPrologue, JumpFill(0x6CAAC0, MenuTarget(1), 6)},
      {0x6CA790, kMenuPrologue, JumpFill(0x6CA790, MenuTarget(2), 6)},
      {0x6CA2C0, {0x56, 0x57, 0x8B, 0xF1, 0xBF, 0x8D, 0x00, 0x00, 0x00}, JumpFill(0x6CA2C0, MenuTarget(3), 9)},
      {0x6CC290, kRefreshPrologue, JumpFill(0x6CC290, MenuTarget(4), 5)},
      {0x6CB8C0, kRefreshPrologue, JumpFill(0x6CB8C0, MenuTarget(5), 5)},
      {0xBE2A0, kMenuPrologue, JumpFill(0xBE2A0, MenuTarget(6), 6)},
      {0xBE130, Concat(Concat({0xA1}, Le32(static_cast<uint32_t>(HostAt(kModeWord)))), {0xC3}),
       JumpFill(0xBE130, MenuTarget(7), 6)},
  };
}

// The sites are written first, then the constant; memcpy copies the float's bits into a u32
// without aliasing casts.
void LayStockHost() {
  for (const VeloSite& site : VeloSites()) WriteHostCode(site.offset, site.stock);
  const float limit = 0.04f;
  uint32_t bits;
  std::memcpy(&bits, &limit, sizeof bits);
  WriteHostU32(kConstant, bits);
  WriteNativeHostTables();
}

// The digests come from NativeDigests so they match the tables LayStockHost just wrote. The change
// list and VeloFlag are cleared before anything runs. Capture is registered last, so g_lines holds
// only lines produced by the test body.
void InstallTest::SetUp() {
  SetEnvironmentVariableA("VESK_TEST_WAIT_DIVISOR", "50");
  LayStockHost();
  extra::PS4Velo::SetHostDigestsForTests(NativeDigests());
  extra::SetVeloEngineTargetsForTests({EngineTarget(0), EngineTarget(1), EngineTarget(2), EngineTarget(3),
                                       EngineTarget(4), EngineTarget(5), EngineTarget(6)});
  extra::SetVeloMenuDetoursForTests({MenuTarget(0),
                                     MenuTarget(1),
                                     MenuTarget(2),
                                     {MenuTarget(3), MenuTarget(4), MenuTarget(5)},
                                     MenuTarget(6),
                                     MenuTarget(7)});
  extra::ChangeList().clear();
  VeloFlag = 0;
  // Three fiches, which matches the "3 fiches" that the Installed line reports.
  const std::vector<uint8_t> file =
      kvsdtest::File(VeloBlocks({{3, 0, 1, 1, 1}, {3, 1, 1, 1, 1}, {4, 0, 0, 0, 0}}, {{1, {0, 2}}, {5, {2, 1}}}));
  game_.Write("maps\\VeskStages\\SoftEngineVelo.kvsd", std::string(file.begin(), file.end()));
  WriteSettings("");
  g_lines.clear();
  extra::CaptureVeloLogForTests(Capture);
}

// The stock host is laid again even after a successful commit, so the next test starts from the
// stock bytes, with the shipped digests restored.
void InstallTest::TearDown() {
  extra::CaptureVeloLogForTests(nullptr);
  extra::PS4Velo::SetHostDigestsForTests(extra::kShippedHostDigests);
  extra::ChangeList().clear();
  LayStockHost();
  VeloFlag = 0;
}

// Log=0 always comes first; each test appends its own sections after it.
void InstallTest::WriteSettings(const std::string& text) {
  game_.Write("scripts/VeskExtra.ini", "[VeskExtra]\r\nLog=0\r\n" + text);
}

// The folder is passed with a trailing backslash; the ini is passed as a full path.
void InstallTest::Run() {
  const std::string ini = (game_.Path() / "scripts" / "VeskExtra.ini").string();
  const std::string folder = game_.Path().string() + "\\";
  extra::RunSoftEngineForTests(ini.c_str(), folder.c_str());
}

std::vector<std::string>& InstallTest::Lines() { return g_lines; }

// Matches whole lines only; a line that merely contains the text does not count.
bool InstallTest::Logged(const std::string& line) const {
  return std::find(g_lines.begin(), g_lines.end(), line) != g_lines.end();
}

void InstallTest::ExpectStock() const {
  for (const VeloSite& site : VeloSites())
    EXPECT_EQ(ReadHost(site.offset, site.stock.size()), site.stock) << std::hex << site.offset;
}

// Skips only the index given. Passing sites.size() (15) checks every site, while the default 6
// leaves the actor update site to callers that check it themselves.
void InstallTest::ExpectInstalled(size_t actorUpdate) const {
  const std::vector<VeloSite> sites = VeloSites();
  for (size_t i = 0; i < sites.size(); ++i) {
    if (i == actorUpdate) continue;
    EXPECT_EQ(ReadHost(sites[i].offset, sites[i].installed.size()), sites[i].installed) << std::hex << sites[i].offset;
  }
}

}  // namespace vesk::test
