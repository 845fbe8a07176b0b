/*
 * Builds the bytes of the stage-availability stub and of the jump that sends the host function's
 * prologue to it. The stub returns true in al when the first argument is kDangerZoneStage;
 * otherwise it replays the stock prologue and jumps back behind it.
 */
#include "maps/danger_zone/availability_stub.h"

#include "common/code/stub_builder.h"
#include "common/code/x86_code.h"
#include "maps/frame/host_tables.h"

namespace TarnMaps::DangerZone {
namespace {

constexpr uint8_t kCompareFirstArgument[] = {0x83, 0x7C, 0x24, 0x04};  // cmp dword [esp+4], imm8
constexpr uint8_t kSkipAnswer[] = {0x75, 0x03};                        // jne over the answer
constexpr uint8_t kAnswerAvailable[] = {0xB0, 0x01, 0xC3};             // mov al, 1; ret
// cmp with an imm8 sign-extends the byte, so a stage above 0x7F would be compared as a negative
// value.
static_assert(kDangerZoneStage <= 0x7F, "compared as a sign-extended imm8");

}  // namespace

const uint8_t kMenuSiteStock[kMenuSiteLength] = {0x55, 0x8B, 0xEC, 0x56, 0x8B, 0x75, 0x08};

std::vector<uint8_t> BuildAvailabilityStub(uintptr_t stubAt, uintptr_t siteAt) {
  // The replayed prologue is kMenuSiteStock byte for byte. The closing jump targets siteAt + 7,
  // the first byte after the overwritten prologue.
  return vesk::StubBuilder(stubAt)
      .Bytes(kCompareFirstArgument)
      .Bytes({static_cast<uint8_t>(kDangerZoneStage)})
      .Bytes(kSkipAnswer)
      .Bytes(kAnswerAvailable)
      .Bytes(kMenuSiteStock)
      .Rel32(vesk::kOpJump, siteAt + kMenuSiteLength)
      .Take();
}

bool BuildMenuSiteJump(uintptr_t siteAt, uintptr_t stubAt, uint8_t out[kMenuSiteLength]) {
  return vesk::BuildJumpPatch(siteAt, stubAt, kMenuSiteLength, out);
}

}  // namespace TarnMaps::DangerZone
