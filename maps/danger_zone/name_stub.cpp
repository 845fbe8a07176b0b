/*
 * Builds the stub that answers the Danger Zone stage's name, and the jump that sends the host's
 * name function to that stub.
 */
#include "maps/danger_zone/name_stub.h"

#include "common/code/stub_builder.h"
#include "common/code/x86_code.h"
#include "maps/frame/host_tables.h"

namespace TarnMaps::DangerZone {
namespace {

constexpr uint8_t kCompareFirstArgument[] = {0x83, 0x7C, 0x24, 0x04};  // cmp dword [esp+4], imm8
constexpr uint8_t kSkipAnswer[] = {0x75, 0x06};                        // jne over the answer
constexpr uint8_t kMoveEax = 0xB8;                                     // mov eax, imm32
constexpr uint8_t kReturn = 0xC3;
// The cmp takes a sign-extended one-byte immediate, so only stage numbers up to 127 compare as
// themselves.
static_assert(kDangerZoneStage <= 0x7F, "compared as a sign-extended imm8");

}  // namespace

const uint8_t kNameSiteStock[kNameSiteLength] = {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08};

std::vector<uint8_t> BuildNameStub(uintptr_t stubAt, uintptr_t siteAt, uintptr_t textAt) {
  // The pieces come to 5+2+5+1+6+5 = 24 bytes; after the copied prologue the stub jumps back to
  // siteAt+6, just past the bytes the site jump replaced.
  return vesk::StubBuilder(stubAt)
      .Bytes(kCompareFirstArgument)
      .Bytes({static_cast<uint8_t>(kDangerZoneStage)})
      .Bytes(kSkipAnswer)
      .Bytes({kMoveEax})
      .Absolute(textAt)
      .Bytes({kReturn})
      .Bytes(kNameSiteStock)
      .Rel32(vesk::kOpJump, siteAt + kNameSiteLength)
      .Take();
}

bool BuildNameSiteJump(uintptr_t siteAt, uintptr_t stubAt, uint8_t out[kNameSiteLength]) {
  return vesk::BuildJumpPatch(siteAt, stubAt, kNameSiteLength, out);
}

}  // namespace TarnMaps::DangerZone
