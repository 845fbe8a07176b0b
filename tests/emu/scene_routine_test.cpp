// The TITAN scene effects' routine copies run as the host runs module code: stand-in
// routines at the host offsets of the three copied routines, their listed calls aimed
// at emulated host functions, the host's checked bytes in place. Copy A, entered as
// cdecl, reaches its five callees and, through the table operand it now holds, slot 1
// of the scene class record (RotateOnlyTransform, cdecl). Copy C, entered this-call
// with one stack argument, reaches TranslatedMatrixCall in place of its first callee,
// which hands the host's module draw the translated matrix, then its two other callees.
#include <cstring>
#include <vector>

#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t At(uint32_t offset) { return kHostBase + offset; }

// The host places the copies are checked against (the test's own reading of the host).
constexpr uint32_t kTableA = 0xCB3A70, kTableASlot0 = 0x21A40, kTableASlot1 = 0x1754D0;
constexpr uint32_t kTableC = 0x96DE24;
constexpr uint32_t kDrawMatrix = 0x216E0;
constexpr uint32_t kShared = 0x85B156;

struct Routine {
  uint32_t start, bytes;
  std::vector<uint32_t> sites, callees;
  uint32_t operand;  // 0: none
  uint32_t classCall;  // where copy A and B call slot 1 of the table the operand names
  uint32_t end;        // where the closing return stands
};
const Routine kA = {0x63120, 169, {0x6314B, 0x63162, 0x6317E, 0x631B3, 0x631C0},
                    {0x189B80, 0x7BF1A0, 0x7BEC60, 0x62040, kShared}, 0x6317A, 0x63183, 0x631C8};
const Routine kB = {0x638D0, 183, {0x63909, 0x63920, 0x6393C, 0x63971, 0x6397E},
                    {0x86320, 0x7BF1A0, 0x7BEC60, 0x62580, kShared}, 0x63931, 0x63935, 0x63986};
const Routine kC = {0x567E0, 210, {0x5688E, 0x56897, 0x568A7}, {0x21720, 0x23E10, kShared}, 0, 0, 0x568AF};

// Data the stand-in C hands its first call (host offsets, free in the image).
constexpr uint32_t kOut = 0x1D00000, kVector = 0x1D00100, kMatrix = 0x1D00200;
constexpr uint32_t kExtra = 0x0E0E0E0E;
constexpr uint32_t kRenderArgument = 0x0A0A0A0A;

void Put(std::vector<uint8_t>& r, uint32_t at, std::initializer_list<uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), r.begin() + at);
}
void PutU32(std::vector<uint8_t>& r, uint32_t at, uint32_t value) { std::memcpy(r.data() + at, &value, 4); }

// A and B (cdecl: out, module, in): push esi; push ebp; mov ebp, esp; the calls in a row
// over NOP filler; before the operand, the three arguments pushed; the operand is
// mov esi, table; after it call [esi+4]; add esp, 12; at the end pop ebp; pop esi; ret.
std::vector<uint8_t> StandIn(const Routine& r) {
  std::vector<uint8_t> code(r.bytes, 0x90);
  Put(code, 0, {0x56, 0x55, 0x8B, 0xEC});
  for (size_t i = 0; i < r.sites.size(); ++i) {
    const uint32_t at = r.sites[i] - r.start;
    code[at] = 0xE8;
    PutU32(code, at + 1, static_cast<uint32_t>(r.callees[i] - (r.sites[i] + 5)));
  }
  const uint32_t operand = r.operand - r.start;
  Put(code, operand - 10, {0xFF, 0x75, 0x14, 0xFF, 0x75, 0x10, 0xFF, 0x75, 0x0C});  // push in, module, out
  code[operand - 1] = 0xBE;                                                          // mov esi, imm32
  PutU32(code, operand, static_cast<uint32_t>(At(kTableA)));
  Put(code, r.classCall - r.start, {0xFF, 0x56, 0x04, 0x83, 0xC4, 0x0C});  // call [esi+4]; add esp, 12
  Put(code, r.end - r.start - 2, {0x5D, 0x5E, 0xC3});
  return code;
}

// C (this-call: module; render argument): push esi; mov esi, ecx; the first call gets
// (out, v, m, extra) with ECX the module and its callee removes them; the other two take
// nothing; pop esi; ret 4.
std::vector<uint8_t> StandInC() {
  std::vector<uint8_t> code(kC.bytes, 0x90);
  Put(code, 0, {0x56, 0x8B, 0xF1});
  const uint32_t first = kC.sites[0] - kC.start;
  const uint32_t pushes = first - 22;
  code[pushes] = 0x68, PutU32(code, pushes + 1, kExtra);
  code[pushes + 5] = 0x68, PutU32(code, pushes + 6, static_cast<uint32_t>(At(kMatrix)));
  code[pushes + 10] = 0x68, PutU32(code, pushes + 11, static_cast<uint32_t>(At(kVector)));
  code[pushes + 15] = 0x68, PutU32(code, pushes + 16, static_cast<uint32_t>(At(kOut)));
  Put(code, pushes + 20, {0x8B, 0xCE});  // mov ecx, esi
  for (size_t i = 0; i < kC.sites.size(); ++i) {
    const uint32_t at = kC.sites[i] - kC.start;
    code[at] = 0xE8;
    PutU32(code, at + 1, static_cast<uint32_t>(kC.callees[i] - (kC.sites[i] + 5)));
  }
  Put(code, kC.end - kC.start - 1, {0x5E, 0xC2, 0x04, 0x00});
  return code;
}

class SceneRoutineTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    m.Call("SetExtraStagesHostBase", {kHostBase});
    journal_ = m.Alloc(4 * 32);
    cursor_ = m.Alloc(4);
    capture_ = m.Alloc(0x80);
    m.Store<uint32_t>(cursor_, static_cast<uint32_t>(journal_));
    m.Store<uint32_t>(At(kTableA), static_cast<uint32_t>(At(kTableASlot0)));
    m.Store<uint32_t>(At(kTableA + 4), static_cast<uint32_t>(At(kTableASlot1)));
    m.Store<uint32_t>(At(kTableC), 0x11110000);
    m.Store<uint32_t>(At(kTableC + 4), 0x22220000);
    m.Write(At(kA.start), StandIn(kA));
    m.Write(At(kB.start), StandIn(kB));
    m.Write(At(kC.start), StandInC());
    for (const Routine* r : {&kA, &kB}) {
      for (uint32_t callee : r->callees) Callee(callee, 0);
    }
    Callee(kC.callees[0], 16);
    Callee(kC.callees[1], 0);
    DrawMatrix();
  }

  // Notes its host offset in the journal, scratches EAX, ECX, EDX, removes `pops` bytes.
  void Callee(uint32_t offset, uint8_t pops) {
    Code code;
    code({0xA1}).U32(cursor_)                  // mov eax, [cursor]
        ({0xC7, 0x00}).U32(offset)              // mov dword [eax], offset
        ({0x83, 0x05}).U32(cursor_)({0x04})     // add dword [cursor], 4
        ({0xB9}).U32(0xDEAD)({0xBA}).U32(0xDEAD);
    if (pops == 0) {
      code({0xC3});
    } else {
      code({0xC2, pops, 0x00});
    }
    const uint64_t routine = m.PutCode(code.bytes());
    m.Write(At(offset), Code()({0xE9}).U32(routine - (At(offset) + 5)).bytes());
  }
  // GameModuleDrawMatrix (this-call; out, row, matrix, extra; ret 16): notes itself and
  // keeps ECX, out, extra, the 4 floats of the row and the 16 of the matrix.
  void DrawMatrix() {
    const uint64_t c = capture_;
    Code code;
    code({0x89, 0x0D}).U32(c)({0x56, 0x57})                                  // mov [c], ecx; push esi; push edi
        ({0x8B, 0x74, 0x24, 0x10})({0xBF}).U32(c + 0x10)({0xB9}).U32(4)({0xF3, 0xA5})     // row
        ({0x8B, 0x74, 0x24, 0x14})({0xBF}).U32(c + 0x20)({0xB9}).U32(16)({0xF3, 0xA5})    // matrix
        ({0x8B, 0x44, 0x24, 0x0C})({0xA3}).U32(c + 4)                       // out
        ({0x8B, 0x44, 0x24, 0x18})({0xA3}).U32(c + 8)                       // extra
        ({0xA1}).U32(cursor_)({0xC7, 0x00}).U32(kDrawMatrix)({0x83, 0x05}).U32(cursor_)({0x04})
        ({0x5F, 0x5E})({0xB9}).U32(0xDEAD)({0xBA}).U32(0xDEAD)({0xC2, 0x10, 0x00});
    const uint64_t routine = m.PutCode(code.bytes());
    m.Write(At(kDrawMatrix), Code()({0xE9}).U32(routine - (At(kDrawMatrix) + 5)).bytes());
  }
  std::vector<uint32_t> Journal() {
    std::vector<uint32_t> entries;
    for (uint64_t at = journal_; at < m.Load<uint32_t>(cursor_); at += 4) entries.push_back(m.Load<uint32_t>(at));
    m.Store<uint32_t>(cursor_, static_cast<uint32_t>(journal_));
    return entries;
  }
  std::vector<float> Floats(uint64_t at, size_t n) {
    std::vector<float> values(n);
    for (size_t i = 0; i < n; ++i) values[i] = m.Load<float>(at + 4 * i);
    return values;
  }
  void PutFloats(uint64_t at, std::initializer_list<float> values) {
    for (float v : values) m.Store<float>(at, v), at += 4;
  }
  uint64_t journal_ = 0, cursor_ = 0, capture_ = 0;
};

TEST_F(SceneRoutineTest, CopyAReachesItsCalleesAndTurnsThroughTheSceneRecord) {
  const std::vector<uint8_t> host = m.Read(At(kA.start), kA.bytes);
  ASSERT_EQ(m.Call("PrepareSceneRoutines", {}) & 0xFF, 1u);
  EXPECT_EQ(m.Read(At(kA.start), kA.bytes), host) << "host code untouched";
  const uint64_t copy = m.Call("SceneRoutineCopy", {0});
  ASSERT_NE(copy, 0u);
  EXPECT_EQ(m.Load<uint32_t>(copy + (kA.operand - kA.start)), m.Call("SceneModuleClassAAddress", {}));

  // The module's rows at +0x20, +0x30, +0x40; in = (1, 2, 3, 7).
  const uint64_t module = m.Alloc(0x60);
  PutFloats(module + 0x20, {1, 0, 0, 9});
  PutFloats(module + 0x30, {0, 2, 0, 9});
  PutFloats(module + 0x40, {1, 1, 3, 9});
  const uint64_t in = m.Alloc(16), out = m.Alloc(16);
  PutFloats(in, {1, 2, 3, 7});
  WriteRegisters(m, kMarkers);
  m.Call(copy, {out, module, in});
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);  // cdecl: the caller removes the arguments
  // 1 (1, 0, 0, 9) + 2 (0, 2, 0, 9) + 3 (1, 1, 3, 9), then w := 7.
  EXPECT_EQ(Floats(out, 4), (std::vector<float>{4, 7, 9, 7}));
  EXPECT_EQ(Journal(), kA.callees);
}

TEST_F(SceneRoutineTest, CopyCDrawsThroughTheTranslatedMatrixAndKeepsItsCallersFrame) {
  ASSERT_EQ(m.Call("PrepareSceneRoutines", {}) & 0xFF, 1u);
  const uint64_t copy = m.Call("SceneRoutineCopy", {2});
  ASSERT_NE(copy, 0u);
  // M rows (1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 2), (5, 6, 7, 1); v = (10, 20, 30).
  PutFloats(At(kMatrix), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 2, 5, 6, 7, 1});
  PutFloats(At(kVector), {10, 20, 30});
  const uint64_t module = m.Alloc(0x40);

  WriteRegisters(m, kMarkers);
  m.Set(UC_X86_REG_ECX, module);
  m.Call(copy, {kRenderArgument});
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 8);  // return address and the argument removed
  EXPECT_EQ(Journal(), (std::vector<uint32_t>{kDrawMatrix, kC.callees[1], kC.callees[2]}));
  EXPECT_EQ(m.Load<uint32_t>(capture_), module + 4);
  EXPECT_EQ(m.Load<uint32_t>(capture_ + 4), At(kOut));
  EXPECT_EQ(m.Load<uint32_t>(capture_ + 8), kExtra);
  // Each row plus its w times (10, 20, 30, 0); the row handed apart is the fourth.
  EXPECT_EQ(Floats(capture_ + 0x10, 4), (std::vector<float>{15, 26, 37, 1}));
  EXPECT_EQ(Floats(capture_ + 0x20, 16),
            (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 20, 40, 61, 2, 15, 26, 37, 1}));
}

TEST_F(SceneRoutineTest, AChangedClosingByteRefusesEveryTimeAndLeavesNoCopy) {
  m.Store<uint8_t>(At(0x63986), 0xC2);
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(m.Call("PrepareSceneRoutines", {}) & 0xFF, 0u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(m.Call("SceneRoutineCopy", {i}), 0u);
  }
  m.Store<uint8_t>(At(0x63986), 0xC3);
  EXPECT_EQ(m.Call("PrepareSceneRoutines", {}) & 0xFF, 1u);
}

}  // namespace
}  // namespace emu
