/*
 * Emits the two hook entries as code placed at a given address, so that each rel32 call is encoded
 * relative to where the stub will actually run; the byte layouts follow the listings in the
 * header.
 */
#include "extra/costume/footer/footer_entries.h"

#include "common/code/stub_builder.h"
#include "common/code/x86_code.h"

namespace vesk::extra::Footer {
namespace {

constexpr uint8_t kPushEcx = 0x51;
constexpr uint8_t kPushEax = 0x50;
constexpr uint8_t kPopEax = 0x58;
constexpr uint8_t kPopEcx = 0x59;
constexpr uint8_t kRet = 0xC3;

}  // namespace

std::vector<uint8_t> BuildFooterUpdateEntry(uintptr_t at, uintptr_t host, uintptr_t after) {
  StubBuilder b(at);
  b.Bytes({kPushEcx}).Rel32(kOpCall, host).Bytes({kPushEax, 0xFF, 0x74, 0x24, 0x04});
  b.Rel32(kOpCall, after).Bytes({0x83, 0xC4, 0x04, kPopEax, kPopEcx, kRet});
  return b.Take();
}

// The second pair of pushes reads 4 bytes deeper than the first because the saved EAX now sits
// above the arguments.
std::vector<uint8_t> BuildFooterTextEntry(uintptr_t at, uintptr_t trampoline, uintptr_t after) {
  StubBuilder b(at);
  b.Bytes({0xFF, 0x74, 0x24, 0x08, 0xFF, 0x74, 0x24, 0x08}).Rel32(kOpCall, trampoline);
  b.Bytes({0x83, 0xC4, 0x08, kPushEax, 0xFF, 0x74, 0x24, 0x0C, 0xFF, 0x74, 0x24, 0x0C});
  b.Rel32(kOpCall, after).Bytes({0x83, 0xC4, 0x08, kPopEax, kRet});
  return b.Take();
}

}  // namespace vesk::extra::Footer
