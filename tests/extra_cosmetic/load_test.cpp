// VeskExtra loads into a host of the supported build: the cosmetic thread reads the
// gradient (7 is read as 3), takes the texture import slot, and hooks the four title
// functions whose bytes are the expected ones; the fifth, with other bytes, stays as it
// was. The jumps, the hooks and the trampolines are read back.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <vector>

#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "extra/cosmetic/cosmetic.h"
#include "extra/cosmetic/custom_titles.h"
#include "extra/training/vozoro_zudozivu/vozoro_zudozivu.h"
#include "tests/extra/extra_install.h"

namespace vesk::extra::test {
namespace {

using namespace vesk::test;
using namespace vesk::extra::Cosmetic;

constexpr char kIni[] = "[VeskExtra]\r\nLog=1\r\n[LifeBar]\r\nGradient=7\r\n";
// A host import that is never called here.
constexpr uint32_t kStockImport = 0x00A01234;
// The four entry blocks of the title functions, and the fifth with mov esi, edx where
// the supported build has mov esi, ecx.
const std::vector<uint8_t> kTitleEntry{0x55, 0x8B, 0xEC, 0x6A, 0xFF, 0x68, 0x44, 0x33, 0x22, 0x11, 0x8B, 0x45};
const std::vector<uint8_t> kOtherOwnedEntry{0x55, 0x8B, 0xEC, 0x56, 0x8B, 0xF2, 0x8B, 0x45};
constexpr size_t kOwnedSite = 4;

struct Loaded {
  ExtraInstall install{kIni};
  HMODULE module = nullptr;
  Loaded() {
    WriteStockIdentity();
    WriteHostU32(GameTextureLoadSlot, kStockImport);
    for (size_t i = 0; i < kTitleSiteCount; ++i)
      WriteHost(kTitleSites[i].offset, i == kOwnedSite ? kOtherOwnedEntry : kTitleEntry);
    module = install.Load();
  }
};

Loaded& Extra() {
  static Loaded loaded;
  return loaded;
}

// The host accepted, the training module's worker makes its first Direct3D object while
// these tests run. Under wine a thread still inside Direct3D's first initialisation
// when the process ends is killed there and crashes the process's exit (a bare
// Direct3DCreate9 in a thread does the same), so the host ends only after that worker
// is past it: its line after the Direct3D step, either way.
class TrainingWorkerSettles : public ::testing::Environment {
 public:
  void TearDown() override {
    const std::string tag = VozoroZudozivu::kTag;
    EXPECT_TRUE(vesk::test::WaitUntil(
        [&] {
          for (const std::string& line : Extra().install.TagLines(tag))
            if (line == "pret 0 0 0" || line == "d3d9_indisponible 0 0 0") return true;
          return false;
        },
        vesk::test::kGenerousWaitMs));
  }
};

const auto* const g_settles = ::testing::AddGlobalTestEnvironment(new TrainingWorkerSettles);

bool InModule(HMODULE module, uintptr_t address) {
  MEMORY_BASIC_INFORMATION info{};
  return VirtualQuery(reinterpret_cast<void*>(address), &info, sizeof info) != 0 && info.AllocationBase == module;
}

TEST(CosmeticLoad, TheThreadLogsEachDecision) {
  ASSERT_NE(Extra().module, nullptr);
  ASSERT_TRUE(Extra().install.WaitForLine("VeskExtra titres 4 8"));
  EXPECT_EQ(Extra().install.TagLines("VeskExtra"),
            (std::vector<std::string>{"debut 1.3.1 0 0", "degrade barre de vie 3 0", "textures 1 0", "titres 4 8"}));
}

TEST(CosmeticLoad, TheImportSlotLeadsToThePlugin) {
  ASSERT_TRUE(Extra().install.WaitForLine("VeskExtra titres 4 8"));
  const uint32_t slot = ReadHostU32(GameTextureLoadSlot);
  EXPECT_NE(slot, kStockImport);
  EXPECT_TRUE(InModule(Extra().module, HostPointer(slot)));
}

// Each site: E9 to its hook, then 90 up to 10 bytes. The hook starts
// 8B 44 24 04 2D 0B 04 00 00 83 F8 13 0F 87 (mov eax, [esp+4]; sub eax, 1035;
// cmp eax, 19; ja) and ends in FF 25 with its trampoline cell; the trampoline holds the
// site's first 10 bytes and E9 back to site + 10.
TEST(CosmeticLoad, EachExpectedTitleSiteJumpsToAHookWhoseTrampolineRunsTheHostBytes) {
  ASSERT_TRUE(Extra().install.WaitForLine("VeskExtra titres 4 8"));
  const std::vector<uint8_t> head{0x8B, 0x44, 0x24, 0x04, 0x2D, 0x0B, 0x04, 0x00, 0x00, 0x83, 0xF8, 0x13, 0x0F, 0x87};
  // Where each hook's jmp [cell] lies: 33 bytes of test, then the answer and its return.
  const size_t fallbackAt[] = {39, 37, 38, 37};
  for (size_t i = 0; i < kOwnedSite; ++i) {
    const uintptr_t site = HostAt(kTitleSites[i].offset);
    const std::vector<uint8_t> patched = ReadHost(kTitleSites[i].offset, 12);
    ASSERT_EQ(patched[0], kOpJump) << kTitleSites[i].name;
    EXPECT_EQ(std::vector<uint8_t>(patched.begin() + 5, patched.begin() + 10), std::vector<uint8_t>(5, kOpNop));
    EXPECT_EQ(patched[10], 0x8B);  // past the stolen bytes: untouched
    const uintptr_t hook = DecodeRel32Target(site, patched.data());
    std::vector<uint8_t> hookBytes(fallbackAt[i] + 6);
    std::memcpy(hookBytes.data(), reinterpret_cast<const void*>(hook), hookBytes.size());
    EXPECT_EQ(std::vector<uint8_t>(hookBytes.begin(), hookBytes.begin() + head.size()), head);
    ASSERT_EQ(hookBytes[fallbackAt[i]], 0xFF);
    ASSERT_EQ(hookBytes[fallbackAt[i] + 1], 0x25);
    uint32_t cell = 0;
    std::memcpy(&cell, &hookBytes[fallbackAt[i] + 2], 4);
    uint32_t trampoline = 0;
    std::memcpy(&trampoline, reinterpret_cast<const void*>(HostPointer(cell)), 4);
    uint8_t copied[15] = {};
    std::memcpy(copied, reinterpret_cast<const void*>(HostPointer(trampoline)), sizeof copied);
    EXPECT_EQ(std::vector<uint8_t>(copied, copied + 10), std::vector<uint8_t>(kTitleEntry.begin(), kTitleEntry.begin() + 10));
    ASSERT_EQ(copied[10], kOpJump);
    EXPECT_EQ(DecodeRel32Target(HostPointer(trampoline) + 10, copied + 10), site + 10);
  }
}

TEST(CosmeticLoad, ATitleSiteWithOtherBytesIsLeftAsItWas) {
  ASSERT_TRUE(Extra().install.WaitForLine("VeskExtra titres 4 8"));
  EXPECT_EQ(ReadHost(kTitleSites[kOwnedSite].offset, kOtherOwnedEntry.size()), kOtherOwnedEntry);
}

}  // namespace
}  // namespace vesk::extra::test
