#include "tests/maps_runtime/init_fixture.h"

#include <algorithm>
#include <sstream>

#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/installer/install_state.h"
#include "tests/maps_stages/stages_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;

// Passed to RunExtraStages as the install step; it does nothing and reports success, so the run
// can reach the Installed state.
bool InstallNothing() { return true; }

std::vector<HostCall>* g_calls = nullptr;

// Planted at kSolidInit: it records a call with no object and the solids and nodes arguments,
// pushing onto the host.calls vector that SetUpHost points g_calls at.
void SolidInit(uintptr_t solids, uintptr_t nodes) { g_calls->push_back({kSolidInit, 0, {solids, nodes}}); }

}  // namespace

void HostInitTest::SetUpHost(uint32_t nodes) {
  RuntimeTest::SetUp();
  vesk::test::WriteStockIdentity();
  vesk::test::stages::WriteDependencyChanges();
  const stagepack::Pack pack = stagepack::MakePack();
  const std::vector<uint8_t> image = pack.Image();
  game_.Write(stagetest::kPackFile, std::string(image.begin(), image.end()));
  Settings("");
  // The run writes the part's settings path and tables; being an ASSERT in a void method, a
  // failure here returns before the host is laid.
  ASSERT_EQ(RunExtraStages(game_.Path().string() + "\\", &InstallNothing), InstallerState::Installed);
  Settings("");  // read again from the part's own settings path
  SetHostBase(vesk::HostBase());
  g_calls = &host.calls;
  vesk::test::stages::PlantHostFunction(kSolidInit, reinterpret_cast<const void*>(&SolidInit));
  ResetConsoleAudioForTest();
  // Taken before LayHost so that TearDown can bring the live count back to exactly this value.
  liveBefore_ = LiveHostCount();
  LayHost(nodes);
  std::memset(vesk::test::Host(kHostAt + 0x130), 0xEE, 0x50);  // the extension as the factory leaves it
  WriteHostU32(kHostAt + 0x14C, 0);
  // The solid and sync slots are given different indices, 1 and 2, so that a test can tell which
  // one an initialiser used.
  WriteHostU32(kSolidSlotIndex, 1);
  WriteHostU32(kSyncSlotIndex, 2);
  Components(4);
  WriteHostU32(console::GameActorList, 0);
}

void HostInitTest::TearDown() {
  while (LiveHostCount() > liveBefore_) LiveHostRemoved();
  ResetConsoleAudioForTest();
  g_calls = nullptr;
  RuntimeTest::TearDown();
}

void HostInitTest::Settings(const std::string& gimmicks) {
  game_.Write(stagetest::kSettings,
              stagetest::WithBaseline(std::string(stagetest::kLogOn) + "[Gimmicks]\r\n" + gimmicks));
  // Every EsKey switch is read again so that the values the code uses follow the file just
  // written.
  for (size_t key = 0; key < static_cast<size_t>(EsKey::Count); ++key) ReadGimmickSwitch(static_cast<EsKey>(key));
}

void HostInitTest::Components(uint32_t count) {
  std::memset(vesk::test::Host(kComponentsAt), 0, 64);
  WriteHostU32(kHostAt + 0x10, Address(kComponentsAt));
  // The array is a begin/end pair at host+0x10 and +0x14; with count 4 the end lies 16 bytes past
  // the begin.
  WriteHostU32(kHostAt + 0x14, Address(kComponentsAt) + 4 * count);
}

uint32_t HostInitTest::Component(uint32_t i) { return ReadHostU32(kComponentsAt + 4 * i); }

std::vector<std::string> HostInitTest::Log() const {
  std::vector<std::string> texts;
  std::istringstream in(game_.Read(stagetest::kLogFile));
  // The first nine characters of each longer line are dropped, so tests compare text alone; a line
  // of nine characters or fewer is kept whole.
  for (std::string line; std::getline(in, line);) texts.push_back(line.size() > 9 ? line.substr(9) : line);
  return texts;
}

std::vector<std::string> HostInitTest::InitLog() {
  std::vector<std::string> lines = Log();
  // The min keeps erase in range if the log has fewer lines than already seen. Example: 12 lines
  // with logSeen_ 10 returns the last 2 and leaves logSeen_ at 12.
  lines.erase(lines.begin(), lines.begin() + std::min(lines.size(), logSeen_));
  logSeen_ += lines.size();
  return lines;
}

std::vector<std::string> HostInitTest::RunInit(void (*init)(uintptr_t host)) {
  // Both calls discard what came before, so the result and host.calls hold only what init itself
  // produced.
  InitLog();
  host.TakeCalls();
  init(HostObject());
  return InitLog();
}

// Filters without removing anything from host.calls.
std::vector<HostCall> HostInitTest::CallsOf(uint32_t function) {
  std::vector<HostCall> of;
  for (const HostCall& call : host.calls) {
    if (call.function == function) of.push_back(call);
  }
  return of;
}

bool Has(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

bool HasPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  // rfind from position 0 only finds a match starting at the front, so this is a starts-with test.
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

}  // namespace TarnMaps::ExtraStages::runtime_test
