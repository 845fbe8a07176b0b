// VeskExtra loads into a host of the supported build whose device already exists: the
// device finder hooks its Present, a later device of the same class goes through the
// CreateDevice hook without a second hook, the dummy's AI call leads to the module's
// hook, and the save file's cleared challenges are counted.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <cstring>
#include <memory>

#include "common/host/host_address.h"
#include "common/memory/memory_region.h"
#include "extra/training/vozoro_zudozivu/vozoro_zudozivu.h"
#include "tests/extra_vozoro/vozoro_install.h"
#include "testsupport/tests_end.h"

namespace vesk::extra::test {
namespace {

using namespace vesk::extra::VozoroZudozivu;
using vesk::test::ReadHost;

// The install is given this save text, and the worker reports it in its defi_sauvegarde line.
constexpr char kSave[] = "3 7 120\n3 7 120\n4 7 121\nI 7 500 2\nD 7 500 -12\n9 9 0\n";

// Loaded is built once, on first use. The stock identity and stock call bytes are written, the
// host device is created and published, and only then is the module loaded, so the module meets a
// device that already exists. If creation fails, module stays null.
struct Loaded {
  std::unique_ptr<vesk::test::HostDevice> first = std::make_unique<vesk::test::HostDevice>();
  VozoroInstall install{kSave};
  HMODULE module = nullptr;
  Loaded() {
    vesk::test::WriteStockIdentity();
    vesk::test::WriteHost(GameDummyAiCall, {std::begin(kDummyAiCallStock), std::end(kDummyAiCallStock)});
    if (!first->Create()) return;
    first->Publish();
    module = install.Load();
  }
};

Loaded& Extra() {
  static Loaded loaded;
  return loaded;
}

const auto* const g_deviceGoes = vesk::test::AtTheTestsEnd([] { Extra().first.reset(); });

// An address belongs to the module when it lies in [base, base + image size).
bool InsideModule(HMODULE module, uintptr_t address) {
  const auto base = reinterpret_cast<uintptr_t>(module);
  return address >= base && address < base + ImageSize(base);
}

TEST(VozoroLoad, TheWorkerLogsEachDecisionInOrder) {
  ASSERT_NE(Extra().module, nullptr);
  ASSERT_TRUE(Extra().install.WaitForLine("defi_sauvegarde 2 0 0"));
  std::vector<std::string> worker;
  for (const std::string& line : Extra().install.Lines())
    if (line.rfind("affichage_", 0) != 0) worker.push_back(line);
  EXPECT_EQ(worker, (std::vector<std::string>{"debut 0.67-test 0 0 0", "pret 0 0 0", "crochet_ia_dummy 1 0 0",
                                              "defi_sauvegarde 2 0 0"}));
}

TEST(VozoroLoad, TheDummyAiCallLeadsToTheModulesHook) {
  ASSERT_TRUE(Extra().install.WaitForLine("crochet_ia_dummy 1 0 0"));
  const auto hook = reinterpret_cast<uintptr_t>(GetProcAddress(Extra().module, "Punish_DummyAiHook"));
  ASSERT_NE(hook, 0u);
  // E8 takes a 32-bit displacement measured from the end of its 5-byte instruction: a call at
  // 0x401000 to 0x10002000 holds 0x10002000 − 0x401005.
  const int32_t rel = static_cast<int32_t>(hook - (HostAt(GameDummyAiCall) + 5));
  std::vector<uint8_t> expected{0xE8, 0, 0, 0, 0};
  std::memcpy(&expected[1], &rel, sizeof rel);
  EXPECT_EQ(ReadHost(GameDummyAiCall, 5), expected);
}

TEST(VozoroLoad, TheFinderHooksTheHostsDeviceAndALaterDeviceOfItsClassIsNotHookedAgain) {
  ASSERT_TRUE(Extra().install.WaitForLine("affichage_filet 1 0 0"));
  IDirect3DDevice9* device = Extra().first->Device();
  // A COM object's first word points at its method table, so these lines read the replaced Present
  // and CreateDevice entries.
  const uintptr_t* deviceMethods = *reinterpret_cast<uintptr_t* const*>(device);
  EXPECT_TRUE(InsideModule(Extra().module, deviceMethods[kPresentSlot]));
  const uintptr_t* direct3dMethods = *reinterpret_cast<uintptr_t* const*>(Extra().first->Direct3D());
  EXPECT_TRUE(InsideModule(Extra().module, direct3dMethods[vesk::kDirect3DCreateDeviceSlot]));

  vesk::test::HostDevice later;
  ASSERT_TRUE(later.Create());
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // The Present and the pause give any second hook time to log before the lines are read, and
  // exactly one "affichage_accroche" must appear.
  Sleep(200);
  std::vector<std::string> hooked;
  for (const std::string& line : Extra().install.Lines())
    if (line.rfind("affichage_", 0) == 0) hooked.push_back(line);
  EXPECT_EQ(hooked, (std::vector<std::string>{"affichage_accroche 1 0 0", "affichage_filet 1 0 0"}));
}

}  // namespace
}  // namespace vesk::extra::test
