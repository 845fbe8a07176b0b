// A plug-in folder longer than 243 characters: VeskExtra starts nothing at all.
#include <gtest/gtest.h>

#include "extra/physics/bust_press.h"
#include "tests/extra/extra_install.h"

namespace vesk::extra::test {
namespace {

using namespace vesk::test;

TEST(ExtraPath, AFolderOf244CharactersStartsNothing) {
  const std::vector<uint8_t> costume = Bytes(BustPress::kCostumeJumpStock);
  WriteHost(BustPress::GamePressCostumeJump, costume);

  ExtraInstall install("[VeskExtra]\r\nLog=1\r\n", 244);
  const HMODULE module = install.Load();
  ASSERT_NE(module, nullptr);
  char name[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(module, name, MAX_PATH);
  ASSERT_EQ(std::string(name, length).rfind('\\') + 1, 244u) << name;

  const auto extraIni = reinterpret_cast<const char* (*)()>(GetProcAddress(module, "Extra_Ini"));
  ASSERT_NE(extraIni, nullptr);
  EXPECT_STREQ(extraIni(), "");
  Sleep(300);  // BustPress, had it started, would have patched by now
  EXPECT_FALSE(install.LogExists());
  EXPECT_EQ(ReadHost(BustPress::GamePressCostumeJump, 6), costume);
}

}  // namespace
}  // namespace vesk::extra::test
