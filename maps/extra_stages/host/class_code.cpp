/*
 * Builds x86-32 code in a buffer laid out for the host address it will occupy, and appends the
 * plug-in's own pieces through a CodeCursor. No write leaves the buffer. A Put that would overrun
 * sets a sticky failed flag instead, and Close adds a cursor's overrun to the same flag, so a
 * builder can make all its writes and test Failed() once. CopyCode copies host code, then encodes
 * each listed call again at its new place so that it keeps its target.
 */
#include "maps/extra_stages/host/class_code.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "common/code/x86_code.h"
#include "maps/extra_stages/host/host_class.h"

namespace TarnMaps::ExtraStages {
namespace {

constexpr uint8_t kDropTwoArguments[] = {0x83, 0xC4, 0x08};            // add esp, 8
constexpr uint8_t kPushObject = 0x56;                                  // push esi
constexpr uint8_t kMoveEax = 0xB8;                                     // mov eax, imm32
constexpr uint8_t kCallEaxDropOne[] = {0xFF, 0xD0, 0x83, 0xC4, 0x04};  // call eax; add esp, 4
constexpr uint8_t kReturnFromInit[] = {0x5F, 0x5E, 0xC3};              // pop edi; pop esi; ret

constexpr uint8_t kOwnerTest[] = {0x8B, 0x4E, 0x2C,                    // mov ecx, [esi+2C]
                                  0x8B, 0x81, 0x10, 0x07, 0x00, 0x00,  // mov eax, [ecx+710]
                                  0x85, 0xC0,                          // test eax, eax
                                  0x74, 0x10};                         // je skip (16 bytes on)

constexpr uint8_t kOwnerCall[] = {0x8B, 0x48, 0x1C,  // mov ecx, [eax+1C]
                                  0x83, 0xC4, 0x08,  // add esp, 8
                                  0x6A, 0x00};       // push 0

constexpr uint8_t kPushFourthArgument[] = {0xFF, 0x74, 0x24, 0x10};  // push dword [esp+10]
constexpr uint32_t kFactoryArguments = 4;
constexpr uint8_t kWrapperCheck[] = {0x83, 0xC4, 0x10,  // add esp, 10
                                     0x85, 0xC0,        // test eax, eax
                                     0x74, 0x06,        // je done
                                     0xC7, 0x00};       // mov dword [eax], imm32
constexpr uint8_t kReturn = 0xC3;

constexpr uint8_t kLoadArguments[] = {0x8B, 0x44, 0x24, 0x04,   // mov eax, [esp+4]
                                      0x8B, 0x4C, 0x24, 0x08};  // mov ecx, [esp+8]
constexpr uint8_t kClearWord[] = {0xC7, 0x80};                  // mov dword [eax+disp32], imm32

constexpr uint8_t kPushRegisterArguments[] = {0x51,                                // push ecx
                                              0x8D, 0x90, 0x50, 0x01, 0x00, 0x00,  // lea edx, [eax+150]
                                              0x52,                                // push edx
                                              0x50};                               // push eax
constexpr uint8_t kDropThreeArguments[] = {0x83, 0xC4, 0x0C};                      // add esp, 0C
static_assert(offsetof(Ps4Host, extension) == 0x150, "the lea above");

}  // namespace

void ClassImage::PutU32(uint32_t offset, uint32_t value) {
  uint8_t bytes[sizeof value];
  PutCodeU32(bytes, value);
  Put(offset, bytes);
}

void ClassImage::Put(uint32_t offset, std::span<const uint8_t> bytes) {
  // Two comparisons so that offset + size cannot wrap: in a 219-byte buffer, 4 bytes at 217 fail
  // (4 > 2), while 4 bytes at 215 fit exactly.
  if (offset > bytes_.size() || bytes.size() > bytes_.size() - offset) {
    failed_ = true;
    return;
  }
  std::memcpy(At(offset), bytes.data(), bytes.size());
}

CodeCursor ClassImage::Cursor(uint32_t offset, uint32_t size) const {
  // Room is 0 at or past the end, and the cursor then starts at the buffer's base, so no pointer
  // beyond it is formed. Otherwise the size is clipped to the room, so a piece too long for its
  // place overruns the cursor and fails the image at Close.
  const size_t room = offset < bytes_.size() ? bytes_.size() - offset : 0;
  if (room == 0) return {bytes_.data(), Address(offset), 0};
  return {At(offset), Address(offset), static_cast<uint32_t>(std::min<size_t>(size, room))};
}

void ClassImage::Close(const CodeCursor& cursor) {
  if (cursor.Overrun()) failed_ = true;
}

void ClassImage::PutRel32(uint32_t offset, uint8_t opcode, uint32_t target) {
  CodeCursor cursor = Cursor(offset, vesk::kRel32Size);
  cursor.PutRel32(opcode, target);
  Close(cursor);
}

uint32_t ClassImage::Rel32Target(uint32_t offset) const {
  return static_cast<uint32_t>(vesk::DecodeRel32Target(Address(offset), At(offset)));
}

void ClassImage::CopyCode(uint32_t offset, std::span<const uint8_t> code, uint32_t source,
                          std::span<const size_t> calls) {
  Put(offset, code);
  if (failed_) return;
  for (size_t call : calls) {
    if (code[call] != vesk::kOpCall) continue;
    // Decoded at source + call, where the instruction runs in the host, then encoded again at the
    // copy's place. A call at code offset 7 copied to +0x40 keeps its target even though it moved.
    const auto target = static_cast<uint32_t>(vesk::DecodeRel32Target(uintptr_t{source} + call, code.data() + call));
    PutRel32(offset + static_cast<uint32_t>(call), vesk::kOpCall, target);
  }
}

// 3 + 1 + 1 + 4 + 5 + 3 = 17 bytes, which is kInitTailSize. The initialiser is reached through eax
// by absolute address, so nothing here needs re-aiming.
void EmitInitialiserTail(CodeCursor& cursor, uint32_t initialiser) {
  cursor.Put(kDropTwoArguments);
  cursor.Put({&kPushObject, 1});
  cursor.Put({&kMoveEax, 1});
  cursor.PutU32(initialiser);
  cursor.Put(kCallEaxDropOne);
  cursor.Put(kReturnFromInit);
}

// 13 + 8 + 5 + 3 + 3 + 3 = 35 bytes. The je's 16 skips the 8-byte owner call, the 5-byte call and
// the first 3-byte return, and lands on the second add esp, 8.
void EmitGuardedInitTail(CodeCursor& cursor, uint32_t initTail) {
  cursor.Put(kOwnerTest);
  cursor.Put(kOwnerCall);
  cursor.PutRel32(vesk::kOpCall, initTail);
  cursor.Put(kReturnFromInit);
  cursor.Put(kDropTwoArguments);
  cursor.Put(kReturnFromInit);
}

void EmitFactoryWrapper(CodeCursor& cursor, uint32_t factory, uint32_t classTable) {
  // Each push moves esp down 4, so [esp+10] names the fourth argument, then the third, and so on;
  // the four arguments go back on the stack in their order. With 5 + 9 + 4 + 1 bytes after them
  // the wrapper is 35 bytes, and the je's 6 skips the 6-byte store to reach the ret.
  for (uint32_t i = 0; i < kFactoryArguments; ++i) cursor.Put(kPushFourthArgument);
  cursor.PutRel32(vesk::kOpCall, factory);
  cursor.Put(kWrapperCheck);
  cursor.PutU32(classTable);
  cursor.Put({&kReturn, 1});
}

void EmitFinalizeStub(CodeCursor& cursor, uint32_t extraRegister, uint32_t finalize) {
  cursor.Put(kLoadArguments);
  // Six stores of 10 bytes each, for displacements 0x150 to 0x164. With 8 + 9 + 5 + 3 + 5 bytes
  // around them, the stub is 90 bytes.
  for (uint32_t word = 0; word < std::size(Ps4Host{}.extension); ++word) {
    cursor.Put(kClearWord);
    cursor.PutU32(static_cast<uint32_t>(offsetof(Ps4Host, extension)) + 4 * word);
    cursor.PutU32(0);
  }
  cursor.Put(kPushRegisterArguments);
  cursor.PutRel32(vesk::kOpCall, extraRegister);
  cursor.Put(kDropThreeArguments);
  // A jump, not a call, so the native finalize returns straight to the constructor copy with the
  // arguments that copy pushed.
  cursor.PutRel32(vesk::kOpJump, finalize);
}

}  // namespace TarnMaps::ExtraStages
