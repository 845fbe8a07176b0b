/*
 * Builds the reset observer's entry thunk byte by byte through StubBuilder, anchored at `at`, the
 * address where the bytes will run, so that each Rel32 call is encoded against that position.
 */
#include "extra/costume/events/render/event_stubs.h"

#include "common/code/stub_builder.h"
#include "common/code/x86_code.h"

namespace vesk::extra::EventStubs {
namespace {

constexpr uint8_t kPushad = 0x60;
constexpr uint8_t kPopad = 0x61;
constexpr uint8_t kPushEax = 0x50;
constexpr uint8_t kPushEdx = 0x52;
constexpr uint8_t kPopEdx = 0x5A;
constexpr uint8_t kPopEax = 0x58;
constexpr uint8_t kRet = 0xC3;

}  // namespace

std::vector<uint8_t> ResetObserverThunk(uintptr_t at, uintptr_t before, uintptr_t trampoline, uintptr_t after) {
  StubBuilder b(at);
  b.Bytes({kPushad, 0xFF, 0x74, 0x24, 0x20}).Rel32(kOpCall, before).Bytes({0x83, 0xC4, 0x04, kPopad});
  // Each push lowers ESP by four, so the same [esp+0x10] reaches the next lower caller argument
  // and the copies end up in the caller's order. With four words the thunk is 55 bytes
  // (kResetThunkSize), and the add esp,0x10 after the trampoline call matches exactly four pushes.
  for (size_t i = 0; i < kResetArgumentWords; ++i) b.Bytes({0xFF, 0x74, 0x24, 0x10});
  b.Rel32(kOpCall, trampoline).Bytes({0x83, 0xC4, 0x10, kPushEax, kPushEdx, 0xFF, 0x74, 0x24, 0x08});
  b.Rel32(kOpCall, after).Bytes({0x83, 0xC4, 0x04, kPopEdx, kPopEax, kRet});
  return b.Take();
}

}  // namespace vesk::extra::EventStubs
