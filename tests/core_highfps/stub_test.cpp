// The x86-32 entries in front of HighFps' replacements, by their bytes.
#include <gtest/gtest.h>

#include <vector>

#include "core/display/high_fps_stub.h"

namespace {

// Expected bytes: save ecx and edx, call the replacement, restore them, then test eax; on zero the
// je skips the three-byte xor eax,eax; ret and lands on the jmp through the pointer stored at the
// third address, otherwise the entry returns zero.
TEST(HighFpsEntrees, TheForwardingEntryKeepsEcxEdxAndTheStackForTheHostFunction) {
  // call: 0x10001000 - (0x10000002 + 5) = 0xFF9.
  const std::vector<uint8_t> attendus = {0x51, 0x52, 0xE8, 0xF9, 0x0F, 0x00, 0x00, 0x5A, 0x59, 0x85, 0xC0,
                                         0x74, 0x03, 0x31, 0xC0, 0xC3, 0xFF, 0x25, 0x00, 0x20, 0x00, 0x10};
  EXPECT_EQ(HighFps_EntreeTransmise(0x10000000, 0x10001000, 0x10002000), attendus);
}

// push edx, call, pop edx, ret; the rel32 0xFFFFFEFA is -0x106 in little-endian two's complement.
TEST(HighFpsEntrees, TheStepEntryKeepsEdx) {
  // call: 0x1FFFFF00 - (0x20000001 + 5) = -0x106.
  const std::vector<uint8_t> attendus = {0x52, 0xE8, 0xFA, 0xFE, 0xFF, 0xFF, 0x5A, 0xC3};
  EXPECT_EQ(HighFps_EntreeEdxGarde(0x20000000, 0x1FFFFF00), attendus);
}

#if defined(__x86_64__)
// A call target whose rel32 overflows, or a jump operand above 4 GiB, gives an empty vector
// instead of bytes.
TEST(HighFpsEntrees, NothingWhenATargetIsOutOfReach) {
  EXPECT_TRUE(HighFps_EntreeTransmise(0x10000000, 0x300000000, 0x10002000).empty());
  EXPECT_TRUE(HighFps_EntreeTransmise(0x10000000, 0x10001000, 0x100000000).empty());
  EXPECT_TRUE(HighFps_EntreeEdxGarde(0x10000000, 0x300000000).empty());
}
#endif

}  // namespace
