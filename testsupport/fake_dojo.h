// The host's Dojo stage class as the stock game holds it, for the console-stage host
// tests: its class table, its init (the stock bytes, from their hexadecimal text), and
// a constructor and factory that hold the stock bytes at every place the host classes
// rely on and run as real x86-32 code in between. Header-only: the fake host and the
// emulator tests lay the same bytes at the same host offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vesk::test::dojo {

inline constexpr uint32_t GameDojoVtbl = 0x9AFD64;
inline constexpr uint32_t GameDojoInit = 0x2871B0;
inline constexpr uint32_t GameDojoCtor = 0x287870;
inline constexpr uint32_t GameDojoFactory = 0x2879A0;
inline constexpr uint32_t GameDojoFinalize = 0x598D90;
inline constexpr uint32_t GameHostExtraRegister = 0x598CF0;
inline constexpr uint32_t GameDojoInitTail = 0x599930;
inline constexpr uint32_t GameDojoNodeNames = 0x9AF640;
inline constexpr uint32_t GameStageInterfaceVtbl = 0x9AF4BC;
inline constexpr uint32_t GameDojoRelease = 0x287210;
inline constexpr uint32_t GameDojoUpdate = 0x287120;
inline constexpr uint32_t GameEmptyMethod = 0x81A530;

// The type word and the 8 slots, as host offsets: the word before the table holds
// 0xC52F50; slots 0x287A30, the init, the release, the empty method three times, the
// update, 0x287860.
inline constexpr uint32_t kVtblWords[9] = {0xC52F50,        0x287A30,        GameDojoInit,
                                           GameDojoRelease, GameEmptyMethod, GameEmptyMethod,
                                           GameEmptyMethod, GameDojoUpdate,  0x287860};

inline constexpr char kInitHex[] =
    "568bf1578d4e2ce8c45a31008d8e1c010000e8098331008b460c8b402085c0741250e849d714006a006a00e850cd140083c40ce8489b"
    "30006a00e89130100056e88bd23e008b4e2c8b81100700008b481c83c4086a00e8252731005f5ec3";
inline constexpr size_t kInitCalls[8] = {7, 18, 34, 43, 51, 58, 64, 86};

inline std::vector<uint8_t> InitBytes() {
  std::vector<uint8_t> bytes;
  const std::string hex = kInitHex;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// The calls of the fake constructor: at +0x3B, +0x57, +0x89, +0xBA (with the node
// description in its caller's frame at [ebp-28], [ebp-24], [ebp-20]) and +0xCC, then
// the finalize call at +0xD6 with (object, first argument).
inline constexpr size_t kCtorCalls[6] = {0x3B, 0x57, 0x89, 0xBA, 0xCC, 0xD6};
inline constexpr uint32_t kCtorCallees[6] = {0x5A0000, 0x5A0100, 0x5A0200, 0x5A0300, 0x5A0400, GameDojoFinalize};
inline constexpr uint32_t kNodeBinder = 0x5A0300;
// The constructor stores the interface table's address in the object's interface at +0x64.
inline constexpr uint32_t kInterfaceField = 0x64;
// The allocator the fake factory calls through a pointer at this host offset.
inline constexpr uint32_t GameAllocSlot = 0x9A0100;

class CodeImage {
 public:
  CodeImage(uint32_t hostBase, uint32_t offset, size_t size) : base_(hostBase), offset_(offset), bytes_(size, 0x90) {}
  CodeImage& At(size_t at) {
    at_ = at;
    return *this;
  }
  CodeImage& Put(std::initializer_list<uint8_t> bytes) {
    for (uint8_t byte : bytes) bytes_.at(at_++) = byte;
    return *this;
  }
  CodeImage& U32(uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.at(at_++) = static_cast<uint8_t>(value >> (8 * i));
    return *this;
  }
  // E8 to a host offset.
  CodeImage& Call(uint32_t target) {
    const uint32_t next = base_ + offset_ + static_cast<uint32_t>(at_) + 5;
    return Put({0xE8}).U32(base_ + target - next);
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  uint32_t base_;
  uint32_t offset_;
  std::vector<uint8_t> bytes_;
  size_t at_ = 0;
};

// thiscall (object; three arguments), ret 12; NOPs between the pieces.
inline std::vector<uint8_t> CtorBytes(uint32_t hostBase) {
  CodeImage code(hostBase, GameDojoCtor, 300);
  code.At(0x00).Put({0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x30, 0x56, 0x57, 0x8B, 0xF1});  // frame; esi = object
  code.At(0x3B).Call(kCtorCallees[0]);
  code.At(0x51).Put({0xC7, 0x06}).U32(hostBase + GameDojoVtbl);  // mov [esi], class table
  code.At(0x57).Call(kCtorCallees[1]);
  code.At(0x5C).Put({0xC7, 0x46, kInterfaceField}).U32(hostBase + GameStageInterfaceVtbl);  // mov [esi+64], table
  code.At(0x89).Call(kCtorCallees[2]);
  code.At(0xA5).Put({0xC7, 0x45, 0xD8}).U32(0xA50D0001);                    // first node id
  code.At(0xAC).Put({0xC7, 0x45, 0xDC}).U32(0xA50D01C5);                    // end node id
  code.At(0xB3).Put({0xC7, 0x45, 0xE0}).U32(hostBase + GameDojoNodeNames);  // node-name table
  code.At(0xBA).Call(kCtorCallees[3]);
  code.At(0xCC).Call(kCtorCallees[4]);
  code.At(0xD2).Put({0xFF, 0x75, 0x08, 0x56});                           // push [ebp+8]; push esi
  code.At(0xD6).Call(GameDojoFinalize).Put({0x83, 0xC4, 0x08});          // add esp, 8
  code.At(0x124).Put({0x8B, 0xC6, 0x5F, 0x5E, 0xC9, 0xC2, 0x0C, 0x00});  // eax = object; ret 12
  return code.Bytes();
}

// cdecl (four arguments): allocates 0x130 bytes (the size at +0x32) and runs the
// constructor on them with the first three (the call at +0x65); the object or 0.
inline std::vector<uint8_t> FactoryBytes(uint32_t hostBase) {
  CodeImage code(hostBase, GameDojoFactory, 138);
  code.At(0x00).Put({0x55, 0x8B, 0xEC, 0x56});                                // push ebp; mov ebp, esp; push esi
  code.At(0x31).Put({0x68}).U32(0x130);                                       // push 130
  code.Put({0xFF, 0x15}).U32(hostBase + GameAllocSlot);                       // call [alloc]
  code.Put({0x83, 0xC4, 0x04, 0x85, 0xC0, 0x74, 0x2A});                       // add esp, 4; test; je null
  code.At(0x5A).Put({0xFF, 0x75, 0x10, 0xFF, 0x75, 0x0C, 0xFF, 0x75, 0x08});  // the first three arguments
  code.Put({0x8B, 0xC8});                                                     // mov ecx, eax
  code.At(0x65).Call(GameDojoCtor);
  code.Put({0x5E, 0x5D, 0xC3});                       // pop esi; pop ebp; ret
  code.At(0x6D).Put({0x33, 0xC0, 0x5E, 0x5D, 0xC3});  // null: xor eax, eax; ...; ret
  return code.Bytes();
}

}  // namespace vesk::test::dojo
