// Recognition of the other plug-ins' hooks on the host's sound entry.
#include <gtest/gtest.h>

#include <vector>

#include "extra/kit/audio_bridge.h"
#include "tests/extra_kit/hex_bytes.h"

namespace vesk::extra::AudioBridgeValidation {
namespace {

using test::HexBytes;
using Bytes = std::vector<uint8_t>;

// The shapes as the two plug-ins write them, with arbitrary address words.
Bytes RollbackWrapper() {
  // 43 bytes with one address word; the classifier cases change byte 11 and the last byte, 42.
  return HexBytes(
      "8B 44 24 04 8B 0C 24 60 51 50 E8 11 FF FF FF 83 C4 08 89 44 24 1C 61 85 C0 75 0C 55 8B EC 83 EC 0C FF 25 addr "
      "83 C8 FF C3",
      {0x10203040});
}

Bytes ToolsFilter() {
  // 38 bytes with two address words; byte 13 is the one the muting case changes.
  return HexBytes(
      "83 3D addr 00 74 14 81 7C 24 04 01 00 01 00 74 10 81 7C 24 04 1D 00 01 00 74 06 FF 25 addr 31 C0 C3",
      {0x6E001000, 0x6E001004});
}

Bytes ChainedWrapper(uint32_t alternative, uint32_t alternativeAgain) {
  // 58 bytes. The second and fourth address words are passed in, and the shape is recognised only
  // when they are equal, whatever the first and third hold.
  return HexBytes(
      "8B 44 24 04 8B 0C 24 60 51 50 E8 addr 83 C4 08 89 44 24 1C 61 85 C0 75 1B 83 3D addr 00 75 0C 55 8B EC 83 EC "
      "0C FF 25 addr FF 25 addr 83 C8 FF C3",
      {0x0000ABCD, alternative, 0x11C0FFEE, alternativeAgain});
}

// Takes the bytes by value, so each case changes its own copy.
Bytes With(Bytes bytes, size_t at, uint8_t value) {
  bytes[at] = value;
  return bytes;
}

TEST(AudioBridgeClassify, KnowsTheThreeShapesAndNothingElse) {
  const Bytes chained = ChainedWrapper(0x7A000010, 0x7A000010);
  Bytes foreign = HexBytes("55 8B EC 83 EC 0C 53 56 57 8B F9");
  foreign.resize(58, 0x90);
  const struct {
    const char* name;
    Bytes bytes;
    size_t length;
    int kind;
  } cases[] = {
      {"chained wrapper", chained, 58, kChainedWrapperShape},
      {"chained wrapper, other address words", ChainedWrapper(0, 0), 58, kChainedWrapperShape},
      {"chained wrapper whose slot words differ", ChainedWrapper(0x7A000010, 0x7A000014), 58, kNoShape},
      {"chained wrapper cut at 57 bytes", chained, 57, kNoShape},
      {"chained wrapper with another jump", With(chained, 26, 0x1C), 58, kNoShape},
      {"rollback wrapper", RollbackWrapper(), 43, kRollbackWrapperShape},
      {"rollback wrapper calling elsewhere", With(RollbackWrapper(), 11, 0x12), 43, kNoShape},
      {"rollback wrapper with another ending", With(RollbackWrapper(), 42, 0xC2), 43, kNoShape},
      {"rollback wrapper cut at 42 bytes", RollbackWrapper(), 42, kNoShape},
      {"tools filter", ToolsFilter(), 38, kToolsMenuFilterShape},
      {"tools filter muting another cue", With(ToolsFilter(), 13, 0x02), 38, kNoShape},
      {"tools filter cut at 37 bytes", ToolsFilter(), 37, kNoShape},
      {"foreign code", foreign, 58, kNoShape},
  };
  // The length is passed separately: each shape needs its full length (58, 43 or 38), and one byte
  // less gives kNoShape, as does a null pointer.
  for (const auto& c : cases) EXPECT_EQ(Classify(c.bytes.data(), c.length), c.kind) << c.name;
  EXPECT_EQ(Classify(nullptr, 58), kNoShape);
}

TEST(AudioBridgeClassify, ReadsLongerSpansAsTheirLeadingShape) {
  // The caller hands over 58 or 43 bytes whatever the shape; the rest is other code.
  Bytes filter = ToolsFilter();
  // Padding with 0xCC after the 38 filter bytes or the 43 wrapper bytes does not change the
  // answer.
  filter.resize(58, 0xCC);
  EXPECT_EQ(Classify(filter.data(), 43), kToolsMenuFilterShape);
  EXPECT_EQ(Classify(filter.data(), 58), kToolsMenuFilterShape);
  Bytes wrapper = RollbackWrapper();
  wrapper.resize(58, 0xCC);
  EXPECT_EQ(Classify(wrapper.data(), 58), kRollbackWrapperShape);
}

TEST(AudioBridgeTrampoline, IsTheCopiedPrologueAndAJumpBackPastIt) {
  const uint8_t prologue[] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x0C, 0x53, 0x56, 0x57, 0x8B, 0xF9, 0x33, 0xC0};
  const uintptr_t site = 0x957C40;
  const uintptr_t trampoline = 0x2F0000;
  // jmp at trampoline + 6, next instruction at + 11: rel32 = site + 6 - (trampoline + 11).
  const uint32_t rel32 = static_cast<uint32_t>(site + 6 - (trampoline + 11));
  // Six prologue bytes followed by a relative jump, 11 bytes in all.
  const Bytes good = HexBytes("55 8B EC 83 EC 0C E9 addr", {rel32});
  // Valid only when the first six trampoline bytes equal the prologue's, the jump byte is in place
  // and its target is site + 6. Prologues under six bytes, spans under eleven and a site one byte
  // off are refused. Prologue bytes past the sixth are not compared, so lengths 13 and 6 both
  // pass.
  const struct {
    const char* name;
    Bytes bytes;
    size_t length;
    uintptr_t site;
    size_t prologueLength;
    bool valid;
  } cases[] = {
      {"stock trampoline", good, 11, site, 13, true},
      {"six prologue bytes are enough", good, 11, site, 6, true},
      {"prologue under six bytes", good, 11, site, 5, false},
      {"trampoline under eleven bytes", good, 10, site, 13, false},
      {"jump to another place", good, 11, site + 1, 13, false},
      {"call instead of jump", With(good, 6, 0xE8), 11, site, 13, false},
      {"another first byte", With(good, 0, 0x56), 11, site, 13, false},
      {"another sixth byte", With(good, 5, 0x10), 11, site, 13, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ToolsTrampoline(c.bytes.data(), c.length, trampoline, c.site, prologue, c.prologueLength), c.valid)
        << c.name;
  // A null trampoline or a null prologue is refused.
  EXPECT_FALSE(ToolsTrampoline(nullptr, 11, trampoline, site, prologue, 13));
  EXPECT_FALSE(ToolsTrampoline(good.data(), 11, trampoline, site, nullptr, 13));
}

}  // namespace
}  // namespace vesk::extra::AudioBridgeValidation
