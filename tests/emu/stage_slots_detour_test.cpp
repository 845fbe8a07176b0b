// The stage slots' detour of a host function entry: the host calls the entry, the jump
// leads to the hook, and the continuation the hook calls runs the host's displaced
// prologue and goes on behind it, or, in front of another plug-in's jump, that plug-in's
// code.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kEntree = kHostBase + 0x1E00000;

// push ebp; mov ebp, esp; sub esp, 24 (the six displaced bytes), then
// mov eax, [ebp+8]; add eax, 1; mov esp, ebp; pop ebp; ret: returns x + 1.
Code FonctionHote() {
  return Code()({0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x18})({0x8B, 0x45, 0x08})({0x83, 0xC0, 0x01})({0x8B, 0xE5})({0x5D})(
      {0xC3});
}

// cdecl hook(x): continuation(x) * 10; it uses EBX and keeps it.
uint64_t Crochet(Machine& m, uint64_t suite) {
  return m.PutCode(Code()({0x53})                     // push ebx
                   ({0xFF, 0x74, 0x24, 0x08})          // push [esp+8]
                   ({0xBB}).U32(suite)                 // mov ebx, continuation
                   ({0xFF, 0xD3})                      // call ebx
                   ({0x83, 0xC4, 0x04})                // add esp, 4
                   ({0x6B, 0xC0, 0x0A})                // imul eax, eax, 10
                   ({0x5B})                            // pop ebx
                   ({0xC3})                            // ret
                   .bytes());
}

uint64_t Trampoline(Machine& m, const std::vector<uint8_t>& tete, uint64_t reprise) {
  const uint64_t at = m.PutCode(std::vector<uint8_t>(16, 0xCC));
  const uint64_t teteAt = m.Alloc(16);
  if (!tete.empty()) m.Write(teteAt, tete);
  const uint64_t out = m.Alloc(16);
  const uint64_t n = m.Call("StageSlotsDetourTrampoline", {at, teteAt, tete.size(), reprise, out});
  EXPECT_EQ(n, tete.size() + 5);
  m.Write(at, m.Read(out, n));
  return at;
}

// The jump the module writes at the entry: the product's patch, E9 rel32 to the hook
// and NOP over the rest of the replaced bytes.
void Saut(Machine& m, uint64_t vers, size_t n) {
  const uint64_t patch = m.Alloc(16);
  ASSERT_TRUE(ReturnedTrue(m.Call("BuildJumpPatch", {kEntree, vers, n, patch})));
  Code attendu = Code()({0xE9}).U32(vers - (kEntree + 5));
  for (size_t i = 5; i < n; ++i) attendu({0x90});
  EXPECT_EQ(m.Read(patch, n), attendu.bytes());
  m.Write(kEntree, m.Read(patch, n));
}

TEST_F(X86Test, TheDetourContinuationRunsTheDisplacedPrologueAndReturnsThroughTheHost) {
  m.Write(kEntree, FonctionHote().bytes());
  const std::vector<uint8_t> prologue = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x18};
  const uint64_t suite = Trampoline(m, prologue, kEntree + 6);
  Saut(m, Crochet(m, suite), 6);
  WriteRegisters(m, kMarkers);
  EXPECT_EQ(m.Call(kEntree, {4}), 50u);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
}

TEST_F(X86Test, InFrontOfAnotherPluginsJumpTheContinuationRunsItsCode) {
  // The other plug-in's code: mov eax, [esp+4]; add eax, 2; ret.
  const uint64_t autre = m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})({0x83, 0xC0, 0x02})({0xC3}).bytes());
  const uint64_t suite = Trampoline(m, {}, autre);
  Saut(m, Crochet(m, suite), 5);
  WriteRegisters(m, kMarkers);
  EXPECT_EQ(m.Call(kEntree, {4}), 60u);
  ExpectCalleeSavedKept(m, kMarkers);
}

}  // namespace
}  // namespace emu
