#include "extra/costume/glue/costume_stubs.h"

#include <initializer_list>

#include "common/code/x86_code.h"

namespace vesk::extra::CostumeStubs {
namespace {

constexpr uint8_t kPushfd = 0x9C;
constexpr uint8_t kPushad = 0x60;
constexpr uint8_t kPopad = 0x61;
constexpr uint8_t kPopfd = 0x9D;

// Appends code from `at` on; a displacement that does not fit spoils the whole result.
class Emitter {
 public:
  explicit Emitter(uintptr_t at) : at_(at) {}

  Emitter& Put(std::initializer_list<uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes);
    return *this;
  }
  Emitter& Put(std::span<const uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // E8 or E9 from the current place to target.
  Emitter& Rel32(uint8_t opcode, uintptr_t target) {
    uint8_t encoded[kRel32Size];
    ok_ = ok_ && EncodeRel32(opcode, at_ + bytes_.size(), target, encoded);
    return Put(std::span<const uint8_t>(encoded, kRel32Size));
  }
  // pushfd; pushad; before; call callee; after; popad; popfd.
  Emitter& SavedCall(std::initializer_list<uint8_t> before, uintptr_t callee, std::initializer_list<uint8_t> after) {
    return Put({kPushfd, kPushad}).Put(before).Rel32(kOpCall, callee).Put(after).Put({kPopad, kPopfd});
  }
  Bytes Take() { return ok_ ? std::move(bytes_) : Bytes{}; }

 private:
  uintptr_t at_;
  Bytes bytes_;
  bool ok_ = true;
};

}  // namespace

Bytes LocalPassStub(uintptr_t at, uintptr_t localPass, std::span<const uint8_t, kDlcTailLength> tail,
                    uintptr_t autoLinkTarget, uintptr_t continuation) {
  Emitter e(at);
  e.SavedCall({}, localPass, {});
  if (autoLinkTarget != 0) {
    e.Rel32(kOpCall, autoLinkTarget).Put({kOpNop});
  } else {
    e.Put(tail);
  }
  return e.Rel32(kOpJump, continuation).Take();
}

Bytes CommonLoadStub(uintptr_t at, uintptr_t applySizes, std::span<const uint8_t, kCommonLoadLength> load,
                     uintptr_t continuation) {
  return Emitter(at).SavedCall({}, applySizes, {}).Put(load).Rel32(kOpJump, continuation).Take();
}

Bytes Trampoline(uintptr_t at, std::span<const uint8_t> displaced, uintptr_t continuation) {
  return Emitter(at).Put(displaced).Rel32(kOpJump, continuation).Take();
}

Bytes ScriptRuleStub(uintptr_t at, ScriptCall call, uintptr_t callee, std::span<const uint8_t> displaced,
                     uintptr_t continuation) {
  Emitter e(at);
  switch (call) {
    case ScriptCall::kNothing:
      e.SavedCall({}, callee, {});
      break;
    case ScriptCall::kTwoStackArguments:
      // push [esp+0x2C] takes the second argument; the push moves esp, so the same
      // operand then takes the first.
      e.SavedCall({0xFF, 0x74, 0x24, 0x2C, 0xFF, 0x74, 0x24, 0x2C}, callee, {0x83, 0xC4, 0x08});
      break;
    case ScriptCall::kEcx:
      e.SavedCall({0x51}, callee, {0x83, 0xC4, 0x04});  // push ecx ... add esp, 4
      break;
    case ScriptCall::kFirstStackArgument:
      e.SavedCall({0xFF, 0x74, 0x24, 0x28}, callee, {0x83, 0xC4, 0x04});  // push [esp+0x28] ... add esp, 4
      break;
  }
  return e.Put(displaced).Rel32(kOpJump, continuation).Take();
}

Bytes JumpPatch(uintptr_t site, uintptr_t target, size_t n) {
  Bytes bytes(n);
  if (!BuildJumpPatch(site, target, n, bytes.data())) return {};
  return bytes;
}

Bytes CallPatch(uintptr_t site, uintptr_t target) { return Emitter(site).Rel32(kOpCall, target).Take(); }

}  // namespace vesk::extra::CostumeStubs
