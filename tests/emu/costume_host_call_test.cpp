// VeskExtra's calls into the game for the costume effects, each through the product's
// own wrapper as the effects make them: cdecl routines leave their arguments to the
// caller, this-call routines take the object in ECX and remove their stack arguments.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/emu/stand_ins.h"

namespace emu {
namespace {

constexpr uint32_t kAnswer = 0x0BADC0DE;

TEST_F(X86Test, TheCostumeEffectsCallTheGameWithEachRoutinesConvention) {
  m.Call("SetCostumeHostBase", {kHostBase});
  const std::vector<HostCall> calls = {
      {"CostumeFxHost::HostAlloc", {0x120}, 0x455780, kNoEcx, {0x120}, 0},
      {"CostumeFxHost::HostFree", {0x0303B000}, 0x4557B0, kNoEcx, {0x0303B000}, 0},
      {"CostumeFxHost::HostEffectConstruct", {0x0303C000, 0x2100, 0x2200}, 0x4453D0, 0x0303C000,
       {0x2100, 0x2200, 0}, 12},
      {"CostumeFxHost::HostEffectSlot0", {0x0303C000}, 0x13DB00, 0x0303C000, {0}, 4},
      {"CostumeFxHost::HostEffectSlot1", {0x0303C000, 0x0303D000}, 0x17EDD0, 0x0303C000, {0x0303D000}, 4},
      {"CostumeFxHost::HostEffectCall2", {0x0303C018, 0x0303D000}, 0x264E0, 0x0303C018, {0x0303D000}, 4},
      {"CostumeFxHost::HostEffectSpawn", {0x0303E000}, 0x7B97F0, 0x0303E000, {}, 0},
      {"CostumeFxHost::HostEffectEmitter", {0x0303F000, 0x60}, 0x7BDA60, 0x0303F000, {0x60}, 4},
      {"CostumeFxHost::HostEffectBankFind", {0x2300, 0x0303F100}, 0x7BBB70, kNoEcx, {0x2300, 0x0303F100}, 0},
      {"CostumeFxHost::HostEffectBankGet", {0x2400}, 0x7BBB10, kNoEcx, {0x2400}, 0},
      {"CostumeFxHost::HostSchoolgirlChannelA", {0x1, 0x2, 0x3}, 0x42D40, kNoEcx, {0x1, 0x2, 0x3}, 0},
      {"CostumeFxHost::HostSchoolgirlChannelB", {0x4, 0x5, 0x6}, 0x42BE0, kNoEcx, {0x4, 0x5, 0x6}, 0},
      {"CostumeFxHost::HostPieceChannel", {0x7, 0x8, 0x9}, 0x43020, kNoEcx, {0x7, 0x8, 0x9}, 0},
      {"CostumeFxHost::HostSphereDraw", {0, 0x03040000, 0x0303D000}, 0x2D820, 0x03040000, {0x0303D000}, 4},
      {"CostumeFxHost::HostSphereDraw", {1, 0x03040000, 0x0303D000}, 0x2D8B0, 0x03040000, {0x0303D000}, 4},
      {"CostumeFxHost::HostActorNodePosition", {0x03041000, 0x2500, 12}, 0x4A3E60, kNoEcx, {0x03041000, 0x2500, 12},
       0},
  };
  for (const HostCall& call : calls) ExpectHostCall(m, call, kAnswer);
}

}  // namespace
}  // namespace emu
