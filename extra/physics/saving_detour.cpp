#include "extra/physics/saving_detour.h"

#include "common/code/x86_code.h"

namespace vesk::extra {
namespace {

constexpr uint8_t kXmmCount = 8;
constexpr uint8_t kXmmSlot = 16;

// movdqu [esp + 16*i], xmm_i (store 7F) or movdqu xmm_i, [esp + 16*i] (load 6F):
// F3 0F op 04 24 for i = 0, F3 0F op (44 | i<<3) 24 disp8 otherwise.
void AppendXmmMoves(std::vector<uint8_t>& out, uint8_t op) {
  for (uint8_t i = 0; i < kXmmCount; ++i) {
    if (i == 0) {
      AppendBytes(out, {0xF3, 0x0F, op, 0x04, 0x24});
    } else {
      AppendBytes(out, {0xF3, 0x0F, op, static_cast<uint8_t>(0x44 | (i << 3)), 0x24, static_cast<uint8_t>(i * kXmmSlot)});
    }
  }
}

bool AppendRel32(std::vector<uint8_t>& out, uint8_t opcode, uintptr_t blockAddress, uintptr_t target) {
  uint8_t bytes[kRel32Size];
  if (!EncodeRel32(opcode, blockAddress + out.size(), target, bytes)) return false;
  out.insert(out.end(), bytes, bytes + kRel32Size);
  return true;
}

}  // namespace

std::vector<uint8_t> BuildSavingBlock(uintptr_t blockAddress, uintptr_t handler, const uint8_t* displaced, size_t n,
                                      uintptr_t site) {
  if (displaced == nullptr || n < kSavingDetourMin || n > kSavingDetourMax) return {};
  std::vector<uint8_t> block;
  block.reserve(kSavingBlockHead + n + kSavingBlockTail);
  AppendBytes(block, {0x60, 0x9C});                          // pushad; pushfd
  AppendBytes(block, {0x81, 0xEC, 0x80, 0x00, 0x00, 0x00});  // sub esp, 128
  AppendXmmMoves(block, 0x7F);
  AppendBytes(block, {0x55});  // push ebp: the handler's argument
  if (!AppendRel32(block, kOpCall, blockAddress, handler)) return {};
  AppendBytes(block, {0x83, 0xC4, 0x04});  // add esp, 4
  AppendXmmMoves(block, 0x6F);
  AppendBytes(block, {0x81, 0xC4, 0x80, 0x00, 0x00, 0x00});  // add esp, 128
  AppendBytes(block, {0x9D, 0x61});                          // popfd; popad
  block.insert(block.end(), displaced, displaced + n);
  if (!AppendRel32(block, kOpJump, blockAddress, site + n)) return {};
  return block;
}

}  // namespace vesk::extra
