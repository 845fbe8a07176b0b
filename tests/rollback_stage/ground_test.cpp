// The ground-vector scanner over byte strings in both forms, and the ground entries of
// a stage object laid out in low memory: the vector's length rules and the restore that
// writes nothing once the vector moved.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rollback/stage/stores/ground_entries.h"
#include "rollback/stage/stores/ground_scan.h"
#include "stage_test.h"

namespace vesk::rollback {
namespace {

// Where the code under scan sits, and the call target the host's ray query has.
constexpr uint32_t kCode = 0x500000;
// Call target the scanner is asked to match: PutRelaxed encodes each call's displacement so that,
// with the bytes sitting at kCode, the call lands here.
constexpr uint32_t kRayQuery = 0x463DD20;
// Filler for the rest of the buffer. It matches none of the terminators the cases check (C2, C3,
// CC CC CC), so only the placed bytes decide a case.
constexpr uint8_t kFiller = 0x90;
// Length of every scanned buffer. The cases put the last strict start at 319 and the last relaxed
// start at 752, both well inside it.
constexpr size_t kBufferBytes = 800;

// mov r, [base + 0x9C] with the given ModRM byte, then add (the bytes given), push r and
// call target, from position at.
void PutRelaxed(std::vector<uint8_t>& code, size_t at, uint8_t modrm, std::vector<uint8_t> add, uint8_t push,
                uint32_t target = kRayQuery) {
  // The ModRM byte chooses the register and the base. 0x81 is eax with [ecx + disp32], 0x8E is ecx
  // with [esi + disp32], 0x96 is edx with [esi + disp32], 0x8C asks for a SIB byte, and 0x4E takes
  // an 8-bit displacement.
  std::vector<uint8_t> bytes = {0x8B, modrm, 0x9C, 0x00, 0x00, 0x00};
  bytes.insert(bytes.end(), add.begin(), add.end());
  bytes.push_back(push);
  bytes.push_back(0xE8);
  // The call's rel32 counts from the end of its own 4 bytes, and bytes.size() stops at E8, hence
  // the +4. For PutStrict at 0: 6 + 5 + 1 + 1 = 13, so callEnd is 17.
  const size_t callEnd = at + bytes.size() + 4;
  // The unsigned subtraction wraps, so a target below the call gives its two's-complement negative
  // displacement. For the strict case at 0: 0x463DD20 - 0x500011 = 0x413DD0F.
  const uint32_t rel = target - static_cast<uint32_t>(kCode + callEnd);
  // Emits the displacement low byte first, as x86 reads it.
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(rel >> shift));
  // The caller keeps at plus the pattern length inside code. The relaxed imm8 form is 15 bytes, so
  // at 752 it ends at byte 767.
  std::memcpy(&code[at], bytes.data(), bytes.size());
}

// mov eax, [ecx + 0x9C]; add eax, k; push eax; call target.
void PutStrict(std::vector<uint8_t>& code, size_t at, uint32_t k, uint32_t target = kRayQuery) {
  // 05 imm32 is the short add-to-eax form. The strict pattern is built from it, with ModRM 0x81
  // and push eax (0x50).
  std::vector<uint8_t> add = {0x05, 0, 0, 0, 0};
  // Copies k in the machine's byte order, which is the little-endian order the encoding needs on
  // x86.
  std::memcpy(&add[1], &k, 4);
  PutRelaxed(code, at, 0x81, add, 0x50, target);
}

// Builds opcode, ModRM and imm32, e.g. 81 C1 imm32 for add ecx, imm32.
std::vector<uint8_t> Add32(uint8_t opcode, uint8_t reg, uint32_t k) {
  std::vector<uint8_t> add = {opcode, reg, 0, 0, 0, 0};
  std::memcpy(&add[2], &k, 4);
  return add;
}

// One scanner case: lay writes into a filler buffer, and expected is the offset the scan must
// return, with 0 meaning no match.
struct ScanCase {
  const char* name;
  bool relaxed;
  void (*lay)(std::vector<uint8_t>&);
  uint32_t expected;
};

// The strict cases accept K from 64 to 4095, calls only to kRayQuery, and starts up to 319. The
// relaxed cases add other registers, the imm8 add from 64 to 127, and starts up to 752.
const ScanCase kScanCases[] = {
    {"strict at the start", false, [](auto& c) { PutStrict(c, 0, 0x120); }, 0x120},
    {"strict K of 63", false, [](auto& c) { PutStrict(c, 0, 63); }, 0},
    {"strict K of 64", false, [](auto& c) { PutStrict(c, 0, 64); }, 64},
    {"strict K of 4095", false, [](auto& c) { PutStrict(c, 0, 4095); }, 4095},
    {"strict K of 4096", false, [](auto& c) { PutStrict(c, 0, 4096); }, 0},
    {"strict call elsewhere", false, [](auto& c) { PutStrict(c, 0, 0x120, kRayQuery + 1); }, 0},
    {"strict at start 319", false, [](auto& c) { PutStrict(c, 319, 0x120); }, 0x120},
    {"strict at start 320", false, [](auto& c) { PutStrict(c, 320, 0x120); }, 0},
    {"C2 ends the strict scan at once", false,
     [](auto& c) {
       // A C2 at byte 1 stops the strict scan before the pattern at 20 is reached.
       c[1] = 0xC2;
       PutStrict(c, 20, 0x120);
     },
     0},
    {"C3 in the first 64 bytes does not end it", false,
     [](auto& c) {
       // A C3 at byte 64 is passed over, while one at byte 65 ends the strict scan.
       c[64] = 0xC3;
       PutStrict(c, 80, 0x120);
     },
     0x120},
    {"C3 past 64 bytes ends it", false,
     [](auto& c) {
       c[65] = 0xC3;
       PutStrict(c, 80, 0x120);
     },
     0},
    {"other registers are not the strict form", false,
     [](auto& c) { PutRelaxed(c, 0, 0x8E, Add32(0x81, 0xC1, 0x120), 0x51); }, 0},
    {"strict form in the relaxed scan", true, [](auto& c) { PutStrict(c, 0, 0x120); }, 0x120},
    {"mov ecx, [esi + 0x9C]; add ecx, imm32", true,
     [](auto& c) { PutRelaxed(c, 10, 0x8E, Add32(0x81, 0xC1, 0x200), 0x51); }, 0x200},
    {"add edx, imm8", true, [](auto& c) { PutRelaxed(c, 10, 0x96, {0x83, 0xC2, 0x70}, 0x52); }, 0x70},
    {"imm8 of 64", true, [](auto& c) { PutRelaxed(c, 10, 0x96, {0x83, 0xC2, 0x40}, 0x52); }, 64},
    {"imm8 of 63", true, [](auto& c) { PutRelaxed(c, 10, 0x96, {0x83, 0xC2, 0x3F}, 0x52); }, 0},
    {"negative imm8", true, [](auto& c) { PutRelaxed(c, 10, 0x96, {0x83, 0xC2, 0x80}, 0x52); }, 0},
    {"05 only for eax", true, [](auto& c) { PutRelaxed(c, 10, 0x8E, {0x05, 0x20, 0x01, 0, 0}, 0x51); }, 0},
    {"push of another register", true,
     [](auto& c) { PutRelaxed(c, 10, 0x8E, Add32(0x81, 0xC1, 0x200), 0x52); }, 0},
    {"SIB addressing", true, [](auto& c) { PutRelaxed(c, 10, 0x8C, Add32(0x81, 0xC1, 0x200), 0x51); }, 0},
    {"8-bit displacement", true, [](auto& c) { PutRelaxed(c, 10, 0x4E, Add32(0x81, 0xC1, 0x200), 0x51); }, 0},
    {"CC CC CC ends the relaxed scan", true,
     [](auto& c) {
       // Three CC bytes in a row end the relaxed scan. Two do not, as the next case shows.
       c[3] = c[4] = c[5] = 0xCC;
       PutStrict(c, 20, 0x120);
     },
     0},
    {"CC CC does not", true,
     [](auto& c) {
       c[3] = c[4] = 0xCC;
       PutStrict(c, 20, 0x120);
     },
     0x120},
    {"C2 does not end the relaxed scan", true,
     [](auto& c) {
       c[1] = 0xC2;
       PutStrict(c, 20, 0x120);
     },
     0x120},
    {"relaxed at start 752", true, [](auto& c) { PutRelaxed(c, 752, 0x96, {0x83, 0xC2, 0x70}, 0x52); }, 0x70},
    {"relaxed at start 753", true, [](auto& c) { PutRelaxed(c, 753, 0x96, {0x83, 0xC2, 0x70}, 0x52); }, 0},
};

// A fresh filler buffer for each case keeps one case's bytes out of the next.
TEST(GroundScan, Table) {
  for (const ScanCase& c : kScanCases) {
    std::vector<uint8_t> code(kBufferBytes, kFiller);
    c.lay(code);
    EXPECT_EQ(ScanGroundVectorOffset(code.data(), kCode, kRayQuery, c.relaxed), c.expected) << c.name;
  }
}

// A stage object with one element whose class's slot-9 method holds the strict
// pattern, and the object at the element's +0x9C holding the vector at +K.
class GroundTest : public StageTest {
 protected:
  // The K carried by the strict pattern, and so the offset in holder_ of the vector's begin and
  // end words.
  static constexpr uint32_t kOffset = 0x140;

  // Lays the chain the scanner follows: stage +0x10/+0x14 bound a one-element array, the element's
  // +0 is its method table, slot 9 (+0x24) points at the code, and element +0x9C points at
  // holder_.
  void SetUp() override {
    StageTest::SetUp();
    const uint32_t stage = LayStage(kSpecialClassA);
    const uint32_t elements = memory_.Take(8);
    const uint32_t element = memory_.Take(0x100);
    const uint32_t methods = memory_.Take(0x40);
    const uint32_t code = memory_.Take(kBufferBytes);
    // Needs kOffset + 8 bytes so that both the begin and the end word fit.
    holder_ = memory_.Take(kOffset + 8);
    PokeU32(stage + 0x10, elements);
    PokeU32(stage + 0x14, elements + 4);
    PokeU32(elements, element);
    PokeU32(element, methods);
    PokeU32(element + 0x9C, holder_);
    PokeU32(methods + 0x24, code);
    std::vector<uint8_t> bytes(kBufferBytes, kFiller);
    // PutRelaxed computes displacements against kCode. Shifting the target by kCode - code yields
    // Host32(0x63DD20) - (code + callEnd), the displacement right for where the bytes really sit.
    PutStrict(bytes, 0, kOffset, Host32(0x63DD20) - code + kCode);
    std::memcpy(vesk::test::At(code), bytes.data(), bytes.size());
    // 9624 bytes is room for the longest length case, and objects_ holds two 188-byte objects.
    vector_ = memory_.Take(9624);
    objects_ = memory_.Take(2 * 188);
  }
  // Writes begin and end at holder_ + K, where the scanned offset leads FindGroundEntries.
  void SetVector(uint32_t begin, uint32_t bytes) {
    PokeU32(holder_ + kOffset, begin);
    PokeU32(holder_ + kOffset + 4, begin + bytes);
  }

  uint32_t holder_ = 0;
  uint32_t vector_ = 0;
  uint32_t objects_ = 0;
};

// Kept lengths are 24 and 9600, both multiples of 24. Rejected are 25 and 9599, which are not,
// 9624 just past 9600, and the empty 0.
TEST_F(GroundTest, VectorLengths) {
  struct {
    uint32_t bytes;
    bool kept;
  } const cases[] = {{24, true}, {9600, true}, {9624, false}, {25, false}, {9599, false}, {0, false}};
  for (const auto& c : cases) {
    SetVector(vector_, c.bytes);
    // Preset to 1 so a kept case shows the outputs were really written.
    uint32_t begin = 1;
    uint32_t end = 1;
    EXPECT_EQ(FindGroundEntries(&begin, &end), c.kept) << c.bytes;
    if (c.kept) {
      EXPECT_EQ(end - begin, c.bytes);
    }
  }
  // A vector starting at address 0 is refused even with a valid length.
  SetVector(0, 24);
  uint32_t begin = 0;
  uint32_t end = 0;
  EXPECT_FALSE(FindGroundEntries(&begin, &end));
}

// Entries are 24 bytes. Entry +8 names an object whose +100 word is stored, and entry 1's +16 word
// is stored as well.
TEST_F(GroundTest, RestoredWhileTheVectorStaysPut) {
  SetVector(vector_, 48);
  PokeU32(vector_ + 8, objects_);  // entry 0 names an object, entry 1 none
  PokeU32(objects_ + 100, 0x1234);
  // Entry 1's word at +16.
  PokeU32(vector_ + 24 + 16, 0x55);
  // Stores into ring slot 3. The restore must use the same slot.
  SaveGroundEntries(3);
  PokeU32(objects_ + 100, 0x9999);
  PokeU32(vector_ + 24 + 16, 0x66);
  RestoreGroundEntries(3);
  EXPECT_EQ(PeekWord(objects_ + 100), 0x1234u);
  EXPECT_EQ(PeekWord(vector_ + 24 + 16), 0x55u);

  // The end moved since the photo: nothing is written back.
  SaveGroundEntries(4);
  // The end moves from 48 to 24 bytes after slot 4 was stored, so restoring slot 4 writes nothing.
  SetVector(vector_, 24);
  PokeU32(vector_ + 8, objects_);
  PokeU32(objects_ + 100, 0x7777);
  RestoreGroundEntries(4);
  EXPECT_EQ(PeekWord(objects_ + 100), 0x7777u);
}

// A stage whose class is not a ground stage keeps no entries.
TEST_F(GroundTest, KeptOnlyOnTheGroundStages) {
  SetVector(vector_, 24);
  PokeU32(vector_ + 4, 0xAB);
  // Changes the stage object's class word to kSpecialClassB before the save, so slot 5 holds
  // nothing and 0xCD survives.
  PokeU32(PeekWord(ReadHostU32(kStageScenePtr) + 0xC), Host32(kSpecialClassB));
  SaveGroundEntries(5);
  PokeU32(vector_ + 4, 0xCD);
  RestoreGroundEntries(5);
  EXPECT_EQ(PeekWord(vector_ + 4), 0xCDu);
}

}  // namespace
}  // namespace vesk::rollback
