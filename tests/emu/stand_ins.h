// Emulated callees for the convention tests: a host routine, a Direct3D method or a
// foreign class slot that a product function calls. Each counts its calls, keeps ECX, EDX
// and its first stack words, scratches what a callee may, answers the EAX the test sets
// and removes the stack bytes its convention gives, so that a caller that pushed other
// bytes, or read more than AL of a bool, shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/emu/emu_test.h"
#include "tests/emu/table_rows.h"

namespace emu {

// Where a stand-in keeps what it saw: {calls, answer, ECX, EDX, out word index, out
// value, the answer's high word (EDX), the stack words from the first argument on}.
struct StandIn {
  uint64_t code = 0;
  uint64_t record = 0;
  uint32_t words = 0;

  static constexpr uint32_t kCalls = 0, kAnswer = 4, kEcx = 8, kEdx = 12, kOutIndex = 16, kOutValue = 20,
                            kAnswerHigh = 24, kWords = 28;

  uint32_t Calls(Machine& m) const { return m.Load<uint32_t>(record + kCalls); }
  uint32_t Ecx(Machine& m) const { return m.Load<uint32_t>(record + kEcx); }
  uint32_t Edx(Machine& m) const { return m.Load<uint32_t>(record + kEdx); }
  // Stack word i of the last call (0: the first argument above the return address).
  uint32_t Word(Machine& m, uint32_t i) const { return m.Load<uint32_t>(record + kWords + 4 * i); }
  void Answer(Machine& m, uint32_t eax) const { m.Store<uint32_t>(record + kAnswer, eax); }
  // A bool answered the way the host answers it: in AL, the rest of EAX left dirty.
  void AnswerAl(Machine& m, bool value) const { Answer(m, 0x5A5A5A00u | (value ? 1u : 0u)); }
  // A 64-bit answer in EDX:EAX.
  void Answer64(Machine& m, uint64_t value) const {
    Answer(m, static_cast<uint32_t>(value));
    m.Store<uint32_t>(record + kAnswerHigh, static_cast<uint32_t>(value >> 32));
  }
  // Each call stores value through the pointer in stack word i (an out argument).
  void Out(Machine& m, uint32_t i, uint32_t value) const {
    m.Store<uint32_t>(record + kOutIndex, i + 1);
    m.Store<uint32_t>(record + kOutValue, value);
  }
  void Reset(Machine& m) const { m.Store<uint32_t>(record + kCalls, 0); }
};

// A stand-in that keeps `words` stack words and removes `pops` bytes of them.
inline StandIn MakeStandIn(Machine& m, uint32_t words, uint16_t pops) {
  StandIn s;
  s.words = words;
  s.record = m.Alloc(StandIn::kWords + 4 * (words + 1));
  const uint64_t r = s.record;
  m.Store<uint32_t>(r + StandIn::kAnswerHigh, 0x5A5A5A5A);  // EDX scratched unless an answer sets it
  Code code;
  code({0xFF, 0x05}).U32(r + StandIn::kCalls)  // inc dword [calls]
      ({0x89, 0x0D}).U32(r + StandIn::kEcx)    // mov [ecx slot], ecx
      ({0x89, 0x15}).U32(r + StandIn::kEdx);   // mov [edx slot], edx
  for (uint32_t i = 0; i < words; ++i) {
    code({0x8B, 0x44, 0x24, static_cast<uint8_t>(4 + 4 * i)})  // mov eax, [esp+4+4i]
        ({0xA3}).U32(r + StandIn::kWords + 4 * i);              // mov [word i], eax
  }
  code({0x8B, 0x0D}).U32(r + StandIn::kOutIndex)  // mov ecx, [out index]
      ({0x85, 0xC9})                              // test ecx, ecx
      ({0x74, 0x0B})                              // jz +11
      ({0x8B, 0x04, 0x8C})                        // mov eax, [esp+ecx*4]
      ({0x8B, 0x15}).U32(r + StandIn::kOutValue)  // mov edx, [out value]
      ({0x89, 0x10})                              // mov [eax], edx
      .Append(Scratch())
      ({0xFC})                                     // cld: a callee returns with the direction flag clear
      ({0x8B, 0x15}).U32(r + StandIn::kAnswerHigh)  // mov edx, [answer high]
      ({0xA1}).U32(r + StandIn::kAnswer);          // mov eax, [answer]
  if (pops == 0) {
    code({0xC3});  // ret
  } else {
    code({0xC2, static_cast<uint8_t>(pops), static_cast<uint8_t>(pops >> 8)});  // ret pops
  }
  s.code = m.PutCode(code.bytes());
  return s;
}

// A stand-in reached at a host offset: a jump there leads to it (host routines may lie
// closer together than a stand-in is long).
inline StandIn HostStandIn(Machine& m, uint32_t offset, uint32_t words, uint16_t pops) {
  const StandIn s = MakeStandIn(m, words, pops);
  m.Write(kHostBase + offset, Code()({0xE9}).U32(s.code - (kHostBase + offset + 5)).bytes());
  return s;
}

// Runs a worker thread procedure until it reaches its poll loop: its first Sleep ends
// the run. "" when it got there, else what stopped it.
inline std::string RunUntilPolling(Machine& m, uint64_t worker) {
  m.Provide("Sleep", 4, [](Machine& machine, const Args&) {
    machine.StopWith("polling");
    return 0;
  });
  std::string outcome = "the worker returned";
  try {
    m.Call(worker, {0});
  } catch (const std::runtime_error& stopped) {
    const std::string why = stopped.what();
    outcome = why.find("polling") != std::string::npos ? "" : why;
  }
  m.Provide("Sleep", 4, [](Machine&, const Args&) { return 0; });
  return outcome;
}

// One call into the host through a product function that wraps it: the wrapper (a
// plain cdecl function of the product) and its arguments; the host routine at `offset`
// and what it must see: ECX (this-call, or kNoEcx), its stack words, the bytes it
// removes as its convention gives.
// The host's byte stream of its sync machinery, as its callbacks see it: the object's +0
// its class table, whose slots 1 (write) and 2 (read) move one byte through the buffer
// (this-call, the byte or where to put it on the stack, ret 4); +4 the write cursor and
// +8 the read cursor, both at the buffer's start.
struct ByteStream {
  uint64_t object, buffer;
};
inline ByteStream MakeByteStream(Machine& m) {
  const std::vector<uint8_t> writeByte = {
      0x8B, 0x41, 0x04,        // mov eax, [ecx+4]
      0x8A, 0x54, 0x24, 0x04,  // mov dl, [esp+4]
      0x88, 0x10,              // mov [eax], dl
      0xFF, 0x41, 0x04,        // inc dword [ecx+4]
      0xC2, 0x04, 0x00,        // ret 4
  };
  const std::vector<uint8_t> readByte = {
      0x8B, 0x41, 0x08,        // mov eax, [ecx+8]
      0x8A, 0x10,              // mov dl, [eax]
      0x8B, 0x44, 0x24, 0x04,  // mov eax, [esp+4]
      0x88, 0x10,              // mov [eax], dl
      0xFF, 0x41, 0x08,        // inc dword [ecx+8]
      0xC2, 0x04, 0x00,        // ret 4
  };
  const uint64_t table = m.Alloc(16);
  m.Store<uint32_t>(table + 4, static_cast<uint32_t>(m.PutCode(writeByte)));
  m.Store<uint32_t>(table + 8, static_cast<uint32_t>(m.PutCode(readByte)));
  const ByteStream stream{m.Alloc(16), m.Alloc(16)};
  m.Store<uint32_t>(stream.object, static_cast<uint32_t>(table));
  m.Store<uint32_t>(stream.object + 4, static_cast<uint32_t>(stream.buffer));
  m.Store<uint32_t>(stream.object + 8, static_cast<uint32_t>(stream.buffer));
  return stream;
}

inline constexpr uint64_t kNoEcx = ~uint64_t{0};
struct HostCall {
  const char* wrapper;
  std::vector<uint64_t> arguments;
  uint32_t offset;
  uint64_t ecx;
  std::vector<uint32_t> words;
  uint16_t pops;
};

// Makes the call against a stand-in answering `answer`, checks the routine saw it once
// as given and the wrapper's caller finds its stack and callee-saved registers back;
// the wrapper's EAX.
inline uint64_t ExpectHostCall(Machine& m, const HostCall& c, uint32_t answer) {
  const StandIn routine = HostStandIn(m, c.offset, static_cast<uint32_t>(c.words.size()), c.pops);
  routine.Answer(m, answer);
  WriteRegisters(m, kMarkers);
  const uint64_t eax = m.Call(m.Function(c.wrapper), c.arguments);
  EXPECT_EQ(routine.Calls(m), 1u) << c.wrapper;
  if (c.ecx != kNoEcx) EXPECT_EQ(routine.Ecx(m), c.ecx) << c.wrapper;
  for (uint32_t i = 0; i < c.words.size(); ++i) EXPECT_EQ(routine.Word(m, i), c.words[i]) << c.wrapper << " word " << i;
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << c.wrapper;
  ExpectCalleeSavedKept(m, kMarkers);
  return eax;
}

// How an interface's methods take `this`: on the stack, removed with the arguments (a
// COM interface, stdcall), or in ECX (a C++ interface such as Steam's, this-call).
enum class ThisIn { Stack, Ecx };

// A COM object whose method table holds one stand-in per method, each removing its
// arguments (and `this` when it is on the stack) as the interface declares them.
class FakeCom {
 public:
  // argumentCounts[i]: the stack words of method i, `this` not counted.
  FakeCom(Machine& m, const std::vector<uint8_t>& argumentCounts, ThisIn thisIn = ThisIn::Stack) {
    table_ = m.Alloc(4 * argumentCounts.size());
    for (size_t i = 0; i < argumentCounts.size(); ++i) {
      const uint32_t words = argumentCounts[i] + (thisIn == ThisIn::Stack ? 1u : 0u);
      methods_.push_back(MakeStandIn(m, words, static_cast<uint16_t>(4 * words)));
      m.Store<uint32_t>(table_ + 4 * i, static_cast<uint32_t>(methods_.back().code));
    }
    object_ = m.Alloc(64);
    m.Store<uint32_t>(object_, static_cast<uint32_t>(table_));
  }
  uint64_t object() const { return object_; }
  uint64_t table() const { return table_; }
  const StandIn& method(size_t slot) const { return methods_.at(slot); }
  // What the object's slot holds now (a hook placed there, or the stand-in).
  uint64_t SlotValue(Machine& m, size_t slot) const { return m.Load<uint32_t>(table_ + 4 * slot); }

 private:
  uint64_t object_ = 0;
  uint64_t table_ = 0;
  std::vector<StandIn> methods_;
};

// The shape the SDK gives an interface method or SDK function (named as the library's
// interface_methods.cpp names it, "IDirect3DDevice9::Present"), independent of any
// declaration of the product's: its convention, stack bytes as the convention table
// counts them, answer, and the argument words it takes (`this` not counted).
struct InterfaceShape {
  std::string convention;
  uint32_t bytes = 0;
  Answer answer = Answer::Eax;
  uint32_t words = 0;
};

inline InterfaceShape ShapeOfInterfaceMethod(Machine& m, const std::string& method) {
  const uint64_t out = m.Alloc(16);
  if (m.Call("InterfaceMethodShape", {m.PutString(method), out}) == 0)
    throw std::runtime_error("no SDK method " + method + " in the library");
  static const char* const kConventions[] = {"", "cdecl", "stdcall", "thiscall"};
  static const Answer kAnswers[] = {Answer::Eax, Answer::Void, Answer::Eax, Answer::Al, Answer::St0, Answer::EdxEax};
  return {kConventions[m.Load<uint32_t>(out) & 3], m.Load<uint32_t>(out + 4), kAnswers[m.Load<uint32_t>(out + 8) % 6],
          m.Load<uint32_t>(out + 12)};
}

// Calls `method` of `object` (an SDK function: the function at `object`) as the game and
// the SDK call it: by a compiled i686 caller of the library, through the type the SDK
// gives the method (Direct3D's, DirectInput's, XAudio2's own headers, `this` on the
// stack; the Steam layer's this-call, `this` in ECX), with the argument words given
// (none: zero, or zeroed memory for a pointer). The callee must remove what that type
// has it remove and keep EBX, ESI, EDI and EBP. Its answer, EDX:EAX.
inline uint64_t CallInterfaceMethod(Machine& m, uint64_t object, const std::string& method,
                                    const std::optional<std::vector<uint64_t>>& arguments = std::nullopt) {
  uint64_t words = 0;
  if (arguments) {
    EXPECT_EQ(arguments->size(), ShapeOfInterfaceMethod(m, method).words) << method << ": its argument words";
    words = m.Alloc(4 * arguments->size() + 4);
    for (size_t i = 0; i < arguments->size(); ++i) m.Store<uint32_t>(words + 4 * i, static_cast<uint32_t>((*arguments)[i]));
  }
  const uint64_t imbalance = m.Alloc(4);
  WriteRegisters(m, kMarkers);
  const uint64_t eax = m.Call("EnterInterfaceMethod", {m.PutString(method), object, words, imbalance});
  const uint64_t edx = m.Get(UC_X86_REG_EDX);
  EXPECT_EQ(static_cast<int32_t>(m.Load<uint32_t>(imbalance)), 0)
      << method << ": the stack pointer moved across the call by that many bytes";
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << method;
  ExpectCalleeSavedKept(m, kMarkers);
  return (edx << 32) | (eax & 0xFFFFFFFF);
}

// The stack words of IDirect3DDevice9's 119 methods and IDirect3D9's 17, `this` not
// counted, in method-table order (every argument of these interfaces is 4 bytes).
inline const std::vector<uint8_t> kDeviceArguments = {
    2, 0, 0, 0, 0, 0, 1, 1, 2, 1, 3, 3, 1, 2, 2, 0, 1, 4, 4, 2,  // QueryInterface .. GetRasterStatus
    1, 3, 2, 8, 9, 7, 6, 6, 8, 8, 4, 2, 2, 2, 5, 3, 6, 2, 2, 1,  // SetDialogBoxMode .. SetDepthStencilSurface
    1, 0, 0, 6, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // GetDepthStencilSurface .. CreateStateBlock
    0, 1, 1, 1, 2, 2, 3, 3, 3, 3, 1, 2, 2, 1, 1, 1, 1, 1, 0, 1,  // BeginStateBlock .. SetNPatchMode
    0, 3, 6, 4, 8, 6, 2, 1, 1, 1, 1, 2, 1, 1, 3, 3, 3, 3, 3, 3,  // GetNPatchMode .. GetVertexShaderConstantB
    4, 4, 2, 2, 1, 1, 2, 1, 1, 3, 3, 3, 3, 3, 3, 3, 3, 1, 2};    // SetStreamSource .. CreateQuery
inline const std::vector<uint8_t> kDirect3DArguments = {2, 0, 0, 1, 0, 3, 2, 4, 2, 5, 6, 6, 5, 4, 3, 1, 6};

// IDirect3DDevice9 and IDirect3D9 slots the tests use.
namespace device_slot {
inline constexpr size_t kRelease = 2, kReset = 16, kPresent = 17, kGetBackBuffer = 18, kCreateTexture = 23,
                        kStretchRect = 34, kSetRenderTarget = 37, kGetRenderTarget = 38,
                        kSetDepthStencilSurface = 39, kSetTexture = 65, kDrawPrimitive = 81,
                        kDrawIndexedPrimitive = 82, kDrawPrimitiveUP = 83, kDrawIndexedPrimitiveUP = 84,
                        kSetVertexShader = 92, kSetVertexShaderConstantF = 94, kSetPixelShader = 107,
                        kSetPixelShaderConstantF = 109;
inline constexpr size_t kCreateDevice = 16;  // IDirect3D9
}  // namespace device_slot

}  // namespace emu
