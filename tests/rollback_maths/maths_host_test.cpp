// Rows 14 and 15 in the fake host: the three code sites patched on their stock bytes
// and read back in the i686 encoding, a differing site left alone; the D3DX import
// slots replaced through a PE32 import directory laid into host memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "rollback/maths/det_replacements.h"
#include "rollback/maths/maths_rows.h"
#include "rollback/memory/host_memory.h"
#include "testsupport/fake_host.h"

namespace vesk::rollback {
namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kCosine = {0x55, 0x8B, 0xEC, 0x83, 0xE4, 0xF8, 0xD9, 0x45, 0x08, 0xD9, 0xFF, 0x8B, 0xE5, 0x5D, 0xC3};
const Bytes kSine = {0x55, 0x8B, 0xEC, 0x83, 0xE4, 0xF8, 0xD9, 0x45, 0x08, 0xD9, 0xFE, 0x8B, 0xE5, 0x5D, 0xC3};
const Bytes kArcTangent = {0xD9, 0xF3, 0xD9, 0x5C, 0x24, 0x18};

const uint8_t* At(uintptr_t address) { return reinterpret_cast<const uint8_t*>(address); }
uintptr_t Target(uint32_t site) { return DecodeRel32Target(HostAt(site), test::Host(site)); }
uintptr_t TargetAt(uintptr_t instruction) { return DecodeRel32Target(instruction, At(instruction)); }
uint32_t U32At(uintptr_t address) {
  uint32_t value = 0;
  std::memcpy(&value, At(address), sizeof value);
  return value;
}
uint32_t Low(const void* address) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)); }

class MathsSites : public ::testing::Test {
 protected:
  void SetUp() override {
    SetHostBase(HostBase());
    test::WriteHost(kGameCosine, kCosine);
    test::WriteHost(kGameSine, kSine);
    test::WriteHost(kGameArcTangent, kArcTangent);
  }
};

TEST_F(MathsSites, EachSiteLeadsToItsStub) {
  ASSERT_TRUE(InstallMathsSites(HostBase()));

  EXPECT_EQ(test::ReadHost(kGameCosine, 1), Bytes{0xE9});
  EXPECT_EQ(test::ReadHost(kGameCosine + 5, 10), Bytes(kCosine.begin() + 5, kCosine.end()));
  const uintptr_t cosine = Target(kGameCosine);
  EXPECT_EQ(Bytes(At(cosine), At(cosine) + 2), (Bytes{0x83, 0x3D}));
  EXPECT_EQ(U32At(cosine + 2), Low(&DetMathSwitch));
  EXPECT_EQ(At(cosine + 14)[0], 0xFF);  // fcos
  EXPECT_EQ(TargetAt(cosine + 16), reinterpret_cast<uintptr_t>(&DetCosValue));

  const uintptr_t sine = Target(kGameSine);
  EXPECT_EQ(At(sine + 14)[0], 0xFE);  // fsin
  EXPECT_EQ(TargetAt(sine + 16), reinterpret_cast<uintptr_t>(&DetSinValue));

  // fpatan; fstp became call DetAtan2 and one NOP.
  EXPECT_EQ(test::ReadHost(kGameArcTangent, 1), Bytes{0xE8});
  EXPECT_EQ(test::ReadHost(kGameArcTangent + 5, 1), Bytes{0x90});
  const uintptr_t arcTangent = Target(kGameArcTangent);
  EXPECT_EQ(At(arcTangent)[0], 0x9C);
  EXPECT_EQ(U32At(arcTangent + 3), Low(&DetMathSwitch));
  EXPECT_EQ(TargetAt(arcTangent + 90), reinterpret_cast<uintptr_t>(&DetAtan2Store));
}

TEST_F(MathsSites, ADifferingSiteKeepsTheHostsCode) {
  Bytes other = kSine;
  other[10] = 0xFC;  // frndint where the sine should be
  test::WriteHost(kGameSine, other);
  test::WriteHost(kGameArcTangent, {0xD9, 0xF3, 0xD9, 0x5C, 0x24, 0x14});
  ASSERT_TRUE(InstallMathsSites(HostBase()));
  EXPECT_EQ(test::ReadHost(kGameCosine, 1), Bytes{0xE9});
  EXPECT_EQ(test::ReadHost(kGameSine, other.size()), other);
  EXPECT_EQ(test::ReadHost(kGameArcTangent, 6), (Bytes{0xD9, 0xF3, 0xD9, 0x5C, 0x24, 0x14}));

  test::WriteHost(kGameCosine, other);
  test::WriteHost(kGameSine, other);
  EXPECT_FALSE(InstallMathsSites(HostBase()));
  EXPECT_EQ(test::ReadHost(kGameCosine, other.size()), other);
}

// A PE32 import directory in unused host memory (offsets are RVAs from the host base).
constexpr uint32_t kImports = 0x2180000;
constexpr uint32_t kStrings = kImports + 0x200;
constexpr uint32_t kTables = kImports + 0x400;

class D3dxImports : public ::testing::Test {
 protected:
  void SetUp() override {
    SetHostBase(HostBase());
    std::memset(test::Host(kImports), 0, 0x1000);
    next_ = kStrings;
  }
  void TearDown() override {
    for (uint32_t& replaced : ReplacedD3dx) replaced = 0;
  }

  uint32_t String(const std::string& text) {
    const uint32_t at = next_;
    std::memcpy(test::Host(at), text.c_str(), text.size() + 1);
    next_ += static_cast<uint32_t>(text.size()) + 1;
    return at;
  }
  // A hint and a name.
  uint32_t Name(const std::string& name) { return String(std::string("\x01\x00", 2) + name); }
  void Table(uint32_t at, const std::vector<uint32_t>& entries) {
    for (size_t i = 0; i < entries.size(); ++i) test::WriteHostU32(at + 4 * static_cast<uint32_t>(i), entries[i]);
  }
  void Descriptor(int index, uint32_t names, uint32_t module, uint32_t slots) {
    const uint32_t at = kImports + 20 * index;
    test::WriteHostU32(at, names);
    test::WriteHostU32(at + 12, module);
    test::WriteHostU32(at + 16, slots);
  }

  uint32_t next_ = 0;
};

TEST_F(D3dxImports, OurNamesOfTheLibraryAreReplacedAndKept) {
  const uint32_t multiply = Name("D3DXMatrixMultiply");
  const uint32_t transpose = Name("D3DXMatrixTranspose");
  const uint32_t plane = Name("D3DXPlaneFromPoints");
  const uint32_t inverse = Name("D3DXMatrixInverse");
  // Another module importing a name of ours is left alone.
  Table(kTables, {multiply, 0});
  Table(kTables + 0x10, {0x1111, 0});
  Descriptor(0, kTables, String("KERNEL32.dll"), kTables + 0x10);
  // The library, named in capitals, with an import by ordinal first.
  Table(kTables + 0x20, {0x80000005, multiply, transpose, plane, 0});
  Table(kTables + 0x40, {0xA1, 0xA2, 0xA3, 0xA4, 0});
  Descriptor(1, kTables + 0x20, String("D3DX9_43.DLL"), kTables + 0x40);
  // A descriptor without a name table: the address table names the imports.
  Table(kTables + 0x60, {inverse, 0});
  Descriptor(2, 0, String("d3dx9_43.dll"), kTables + 0x60);

  ASSERT_TRUE(ReplaceD3dxImportsAt(HostBase(), kImports));
  EXPECT_EQ(test::ReadHostU32(kTables + 0x10), 0x1111u);
  EXPECT_EQ(test::ReadHostU32(kTables + 0x40), 0xA1u);
  EXPECT_EQ(test::ReadHostU32(kTables + 0x44), Low(reinterpret_cast<const void*>(&DetMatrixMultiply)));
  EXPECT_EQ(test::ReadHostU32(kTables + 0x48), 0xA3u);
  EXPECT_EQ(test::ReadHostU32(kTables + 0x4C), Low(reinterpret_cast<const void*>(&DetPlaneFromPoints)));
  EXPECT_EQ(test::ReadHostU32(kTables + 0x60), Low(reinterpret_cast<const void*>(&DetMatrixInverse)));
  EXPECT_EQ(ReplacedD3dx[kD3dxMatrixMultiply], 0xA2u);
  EXPECT_EQ(ReplacedD3dx[kD3dxPlaneFromPoints], 0xA4u);
  EXPECT_EQ(ReplacedD3dx[kD3dxMatrixInverse], inverse);
  EXPECT_EQ(ReplacedD3dx[kD3dxMatrixRotationAxis], 0u);
  EXPECT_EQ(ReplacedD3dx[kD3dxQuaternionRotationMatrix], 0u);
}

TEST_F(D3dxImports, NothingToReplace) {
  Table(kTables, {Name("D3DXMatrixTranspose"), 0});
  Table(kTables + 0x10, {0xB1, 0});
  Descriptor(0, kTables, String("d3dx9_43.dll"), kTables + 0x10);
  EXPECT_FALSE(ReplaceD3dxImportsAt(HostBase(), kImports));
  EXPECT_EQ(test::ReadHostU32(kTables + 0x10), 0xB1u);
  // The test image's own header is not the 32-bit game's: the row finds no directory.
  EXPECT_FALSE(ReplaceD3dxImports(HostBase()));
}

}  // namespace
}  // namespace vesk::rollback
