// The transformation sound behind the hooks the other plug-ins place on the host's
// sound entry: the real VeskRollback.asi loaded into the fake host (its wrapper on the
// entry, its filter and slots in its image), alone or in front of a module named
// VeskTools.asi whose menu filter lies in its image and whose trampoline starts a
// private block of its own. One plug-in load per process: one CTest entry per fixture.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/code/x86_code.h"
#include "tests/extra_costume_transition/transition_fixture.h"
#include "tests/extra_kit/hex_bytes.h"
#include "tests/rollback/plugin_start.h"
#include "testsupport/fake_host.h"

namespace vesk::test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kElsewhere = 0x1F00000;  // executable host pages: code of the test's own image
constexpr uint32_t kElsewhereToo = 0x1F00100;

constexpr const char* kFallbackLine = "Audio bridge validated: current rollback native fallback.";

// VeskRollback as the ASI loader loads it, held by a test of another fixture.
class RollbackLoader : public rollback::PluginStart {
 public:
  void Prepare() { SetUp(); }
  void Load() { LoadAndWait("Pret : "); }
  bool Owns(uintptr_t address) const { return InPlugin(address); }
  GameFolder& Folder() { return folder_; }

 private:
  void TestBody() override {}
};

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

uintptr_t HostAddress(uint32_t offset) { return reinterpret_cast<uintptr_t>(Host(offset)); }
uintptr_t Entry() { return HostAddress(kSoundEntry); }

uint32_t Word(uintptr_t address) {
  uint32_t value = 0;
  std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof value);
  return value;
}
void SetWord(uintptr_t address, uint32_t value) { std::memcpy(reinterpret_cast<void*>(address), &value, sizeof value); }
uint32_t Low(uintptr_t address) { return static_cast<uint32_t>(address); }

Bytes Rel32(uint8_t opcode, uintptr_t site, uintptr_t target) {
  uint8_t out[kRel32Size] = {};
  EXPECT_TRUE(EncodeRel32(opcode, site, target, out));
  return Bytes(out, out + kRel32Size);
}

// The entry's jump to target and its one nop; the other 7 stock bytes stay.
void JumpFromEntry(uintptr_t target) {
  Bytes jump = Rel32(0xE9, Entry(), target);
  jump.push_back(0x90);
  WriteHostCode(kSoundEntry, jump);
}

uintptr_t JumpTarget(uintptr_t site) { return DecodeRel32Target(site, reinterpret_cast<const uint8_t*>(site)); }

void WriteCode(uintptr_t at, const Bytes& bytes) {
  std::memcpy(reinterpret_cast<void*>(at), bytes.data(), bytes.size());
  FlushInstructionCache(GetCurrentProcess(), reinterpret_cast<void*>(at), bytes.size());
}

// The stock prologue's first 6 bytes, then a jump to entry + 6, standing at at.
Bytes Trampoline(uintptr_t at) {
  Bytes bytes = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x0C};
  const Bytes jump = Rel32(0xE9, at + 6, Entry() + 6);
  bytes.insert(bytes.end(), jump.begin(), jump.end());
  return bytes;
}

std::string ValidatedLine(const char* kind, uintptr_t owner, uintptr_t target, uintptr_t slot, uintptr_t continuation) {
  char line[192];
  std::snprintf(line, sizeof line,
                "Audio bridge validated kind=%s owner=%p target=%p offset=%X slot=%p continuation=%p", kind,
                reinterpret_cast<void*>(owner), reinterpret_cast<void*>(target), static_cast<unsigned>(target - owner),
                reinterpret_cast<void*>(slot), reinterpret_cast<void*>(continuation));
  return line;
}

class BridgeTest : public TransitionTest {
 protected:
  void SetUp() override {
    TransitionTest::SetUp();
    rollback_.Prepare();
    LayStockEntry();
  }

  // Played: the cue held our script during the one call, and the empty one after.
  void ExpectPlayed(const std::string& bridgeLine) {
    Calls().clear();
    Play();
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].cueDuring, OurScript());
    EXPECT_EQ(CueWord(), EmptyScript());
    EXPECT_EQ(Pushed(), (std::vector<std::string>{bridgeLine, PlayedLine(kHandle, true)}));
  }

  struct Row {
    const char* name;
    std::function<void()> change;
    std::function<void()> undo;
    const char* line;
  };
  // Each broken link rejected with its line, then the guard's with signature=0, and
  // no call; the link mended, the sound plays again.
  void ExpectRejected(const Row& row, const std::string& validLine) {
    row.change();
    Calls().clear();
    Play();
    EXPECT_TRUE(Calls().empty()) << row.name;
    EXPECT_EQ(Pushed(), (std::vector<std::string>{row.line, GuardLine(true, true, true, false, 4)})) << row.name;
    row.undo();
    ExpectPlayed(validLine);
  }

  RollbackLoader rollback_;
};

using RealRollback = BridgeTest;

TEST_F(RealRollback, ItsWrapperWithTheNativeFallbackLetsTheSoundPlay) {
  rollback_.Load();
  const uintptr_t wrapper = JumpTarget(Entry());
  ASSERT_TRUE(rollback_.Owns(wrapper));
  ExpectPlayed(kFallbackLine);

  const uintptr_t nativeSlot = Word(wrapper + 44);
  const Row rows[] = {
      {"a native slot other than entry + 6", [&] { SetWord(nativeSlot, Low(Entry() + 7)); },
       [&] { SetWord(nativeSlot, Low(Entry() + 6)); }, "Audio bridge rejected: chained rollback native fallback differs."},
      {"the same wrapper owned by another module",
       [&] {
         WriteHostCode(kElsewhere, Bytes(reinterpret_cast<const uint8_t*>(wrapper),
                                         reinterpret_cast<const uint8_t*>(wrapper) + 58));
         JumpFromEntry(HostAddress(kElsewhere));
       },
       [&] { JumpFromEntry(wrapper); }, "Audio bridge rejected: chained wrapper is not owned by VeskRollback."},
  };
  for (const Row& row : rows) ExpectRejected(row, kFallbackLine);
}

class ToolsChained : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    const HMODULE tools =
        LoadPlugin(rollback_.Folder().Copy(WindowsPath(TOOLS_STAND_IN_DLL), "scripts/VeskTools.asi"));
    ASSERT_NE(tools, nullptr);
    module_ = reinterpret_cast<uintptr_t>(tools);
    code_ = reinterpret_cast<uintptr_t>(Export<uint8_t* (*)()>(tools, "StandIn_Code")());
    words_ = reinterpret_cast<uintptr_t>(Export<uint32_t* (*)()>(tools, "StandIn_Words")());
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(reinterpret_cast<void*>(code_), 256, PAGE_EXECUTE_READWRITE, &old));
    WriteCode(code_, Filter(Cell()));
    WriteCode(trampoline_.Address(), Trampoline(trampoline_.Address()));
    trampoline_.Protect(PAGE_EXECUTE_READ);
    SetWord(Cell(), trampoline_.Address());
    JumpFromEntry(code_);
  }

  // The menu filter with its flag (the first word) and the cell it continues through.
  Bytes Filter(uintptr_t cell) const {
    return HexBytes("83 3D addr 00 74 14 81 7C 24 04 01 00 01 00 74 10 81 7C 24 04 1D 00 01 00 74 06 FF 25 addr 31 C0 C3",
                    {Low(words_), Low(cell)});
  }
  uintptr_t Cell() const { return words_ + 4; }
  std::string MenuLine() const { return ValidatedLine("tools-menu", module_, code_, Cell(), trampoline_.Address()); }

  uintptr_t module_ = 0;
  uintptr_t code_ = 0;
  uintptr_t words_ = 0;
  LowBlock trampoline_{16};
};

TEST_F(ToolsChained, TheMenuFilterIsValidatedOnTheEntryAndBehindTheRollbackWrapper) {
  // The filter straight on the entry.
  ExpectPlayed(MenuLine());

  // An older rollback wrapper on the entry, its native slot in its image; its filter
  // call has one fixed displacement, back into the image's code in front of it.
  const uintptr_t older = code_ + 128;
  const uintptr_t nativeSlot = words_ + 8;
  WriteCode(older, HexBytes("8B 44 24 04 8B 0C 24 60 51 50 E8 11 FF FF FF 83 C4 08 89 44 24 1C 61 85 C0 75 0C 55 8B EC "
                            "83 EC 0C FF 25 addr 83 C8 FF C3",
                            {Low(nativeSlot)}));
  SetWord(nativeSlot, Low(Entry() + 6));
  JumpFromEntry(older);
  ExpectPlayed(ValidatedLine("rollback", module_, older, nativeSlot, Entry() + 6));
  JumpFromEntry(code_);

  // VeskRollback chains in front of the filter: its alternative slot holds it.
  rollback_.Load();
  const uintptr_t chained = JumpTarget(Entry());
  ASSERT_TRUE(rollback_.Owns(chained));
  const uintptr_t alternativeSlot = Word(chained + 29);
  ASSERT_EQ(Word(alternativeSlot), Low(code_));
  ExpectPlayed(MenuLine());

  LowBlock privateCopy(16);
  const Row rows[] = {
      {"the filter in a module of another name",
       [&] {
         WriteHostCode(kElsewhere, Filter(Cell()));
         SetWord(alternativeSlot, Low(HostAddress(kElsewhere)));
       },
       [&] { SetWord(alternativeSlot, Low(code_)); },
       "Audio bridge rejected: rollback continuation is not a recognized VeskTools menu filter."},
      {"a trampoline inside an image",
       [&] {
         WriteHostCode(kElsewhereToo, Trampoline(HostAddress(kElsewhereToo)));
         SetWord(Cell(), Low(HostAddress(kElsewhereToo)));
       },
       [&] { SetWord(Cell(), trampoline_.Address()); },
       "Audio bridge rejected: menu flag owner or native trampoline differs."},
      {"a trampoline past the start of its block",
       [&] {
         WriteCode(privateCopy.Address() + 4, Trampoline(privateCopy.Address() + 4));
         privateCopy.Protect(PAGE_EXECUTE_READ);
         SetWord(Cell(), privateCopy.Address() + 4);
       },
       [&] { SetWord(Cell(), trampoline_.Address()); },
       "Audio bridge rejected: menu flag owner or native trampoline differs."},
      {"a misaligned slot", [&] { WriteCode(code_, Filter(Cell() + 1)); }, [&] { WriteCode(code_, Filter(Cell())); },
       "Audio bridge rejected: continuation slot is not aligned data in the wrapper image."},
  };
  for (const Row& row : rows) ExpectRejected(row, MenuLine());
}

}  // namespace
}  // namespace vesk::test
