// The x86-32 code of the console-stage host classes: copies of the host's Dojo code
// re-pointed for the place they run at, and the few pieces of our own around them.
//
// A class record is built in a buffer of ours for the host address it will occupy and
// copied there whole once it is complete, so a refused build writes nothing. Every
// relative call and jump goes through CodeCursor::PutRel32; a copied call is re-aimed
// by decoding its target at the host's address and encoding it again at the copy's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "maps/extra_stages/installer/transaction/code_block.h"

namespace TarnMaps::ExtraStages {

class ClassImage {
 public:
  // bytes: the buffer; address: the host address its first byte will have.
  ClassImage(std::span<uint8_t> bytes, uint32_t address) : bytes_(bytes), address_(address) {}

  uint32_t Address(uint32_t offset) const { return address_ + offset; }
  uint8_t* At(uint32_t offset) const { return bytes_.data() + offset; }
  std::span<const uint8_t> Bytes() const { return bytes_; }
  // A piece did not fit its place or a displacement did not fit in 32 bits.
  bool Failed() const { return failed_; }

  void PutU32(uint32_t offset, uint32_t value);
  void Put(uint32_t offset, std::span<const uint8_t> bytes);
  // A cursor over [offset, offset + size); Close() fails the image when it overran.
  CodeCursor Cursor(uint32_t offset, uint32_t size) const;
  void Close(const CodeCursor& cursor);
  // opcode (E8, E9) at offset with the rel32 that reaches target.
  void PutRel32(uint32_t offset, uint8_t opcode, uint32_t target);
  // The target of the E8 or E9 at offset.
  uint32_t Rel32Target(uint32_t offset) const;

  // Host code that runs at source, copied to offset; each listed call (an E8 at that
  // code offset) is re-aimed at the target it had at the host's address.
  void CopyCode(uint32_t offset, std::span<const uint8_t> code, uint32_t source, std::span<const size_t> calls);

 private:
  std::span<uint8_t> bytes_;
  uint32_t address_;
  bool failed_ = false;
};

// ---- the pieces of our own, appended at the cursor

// Behind the Dojo init's seventh call of a console-stage class: add esp, 8 (the two
// stacked arguments of that call); push esi (the object); mov eax, initialiser;
// call eax; add esp, 4; pop edi; pop esi; ret.
inline constexpr uint32_t kInitTailSize = 17;
void EmitInitialiserTail(CodeCursor& cursor, uint32_t initialiser);

// Behind the same call in the plain clone: the Dojo init's last call, made only when
// the node-array owner [[esi+2C]+710] exists:
//   mov ecx, [esi+2C]; mov eax, [ecx+710]; test eax, eax; je skip;
//   mov ecx, [eax+1C]; add esp, 8; push 0; call initTail; pop edi; pop esi; ret;
//   skip: add esp, 8; pop edi; pop esi; ret
inline constexpr uint32_t kGuardedTailSize = 35;
void EmitGuardedInitTail(CodeCursor& cursor, uint32_t initTail);

// The plain clone's factory: the four arguments pushed again ([esp+10] four times),
// call factory; add esp, 10; test eax, eax; je done; mov dword [eax], classTable;
// done: ret.
inline constexpr uint32_t kFactoryWrapperSize = 35;
void EmitFactoryWrapper(CodeCursor& cursor, uint32_t factory, uint32_t classTable);

// Between a console-stage constructor and the native finalize: mov eax, [esp+4]
// (the object); mov ecx, [esp+8]; mov dword [eax+off], 0 for the six extension words
// from +0x150; push ecx; lea edx, [eax+150]; push edx; push eax; call extraRegister;
// add esp, 0C; jmp finalize (with the arguments it was called with).
inline constexpr uint32_t kFinalizeStubSize = 90;
void EmitFinalizeStub(CodeCursor& cursor, uint32_t extraRegister, uint32_t finalize);

}  // namespace TarnMaps::ExtraStages
