// The variants built on a real Direct3D 9 device from six small skin shaders, with a
// module named d3dx9_43.dll loaded as the game loads its own: the disassembly is the
// fixture's listing in the game library's form, the assembly wine's own assembler.
// Each variant must be the hand-written one (assembled apart) byte for byte, the device
// must take it, and drawn into four targets it must write what the rules say.
#include <gtest/gtest.h>

#include <d3d9.h>
#include <windows.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/data/hash.h"
#include "extra/skin/skin_variants.h"
#include "extra/skin/vori_zur.h"
#include "testsupport/fake_host.h"
#include "tests/extra_skin/skin_shaders.h"

namespace vesk::extra::VoriZUR {
namespace {

using skintest::AssembleApart;
using skintest::Bytes;

// Lines reported through the observer seam. SetUp clears it for each test, and the failure test
// clears it again before every case.
std::vector<std::string> gLines;
void Collect(const char* line) { gLines.push_back(line); }

// Reads in binary so the listing reaches the assembler byte for byte, line ends included.
std::string ReadFixture(const std::string& name) {
  std::string path = SKIN_FIXTURES;
  path += '/';
  path += name;
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// FNV-1a 64-bit over the whole buffer. The rows' stockDigest and variantDigest are computed the
// same way, so the fixtures match them.
uint64_t Digest(const Bytes& bytes) { return Fnv1a64(bytes.data(), bytes.size()); }

// The stand-in's own controls.
struct StandIn {
  // Sets the text and HRESULT the next disassembly hands back; the failure test passes E_FAIL to
  // make that call fail.
  void (*setListing)(const char*, HRESULT);
  // The address the last disassembly read from; the first test compares it with the process's kept
  // stock bytes.
  const void* (*disassembledFrom)();
  // A running count of disassemblies, compared as a difference because it is never reset between
  // tests.
  int (*disassemblies)();
  // A running count of released listings; each successful build must add exactly one.
  int (*listingsReleased)();
};

// Casts the named export to F; GetProcAddress gives null for a name the module lacks.
template <typename F>
F Export(HMODULE module, const char* name) {
  return reinterpret_cast<F>(GetProcAddress(module, name));
}

// Row order for the table; each label also names the fixtures "<label>.asm" and
// "<label>.expected.asm".
const char* const kLabels[kSkinShaderRows] = {"ps_d5b400", "ps_d5c850", "ps_d5de70",
                                              "ps_d5f570", "ps_d60e50", "ps_d626c0"};

class SkinVariantDevice : public ::testing::Test {
 protected:
  // Runs once for the suite. For each row it reads the listing, assembles it into the stock
  // bytecode, and assembles the hand-written expected listing. It then fills rows_ with the sizes
  // and digests of both, so recognition and the reference check accept exactly these shaders.
  static void SetUpTestSuite() {
    d3dx_ = LoadLibraryA(STAND_IN_D3DX);
    ASSERT_NE(d3dx_, nullptr);
    standIn_ = {Export<void (*)(const char*, HRESULT)>(d3dx_, "StandIn_SetListing"),
                Export<const void* (*)()>(d3dx_, "StandIn_DisassembledFrom"),
                Export<int (*)()>(d3dx_, "StandIn_Disassemblies"), Export<int (*)()>(d3dx_, "StandIn_ListingsReleased")};
    std::set<size_t> sizes;
    for (int row = 0; row < kSkinShaderRows; ++row) {
      listing_[row] = ReadFixture(std::string(kLabels[row]) + ".asm");
      stock_[row] = AssembleApart(listing_[row]);
      expected_[row] = AssembleApart(ReadFixture(std::string(kLabels[row]) + ".expected.asm"));
      ASSERT_FALSE(stock_[row].empty()) << kLabels[row];
      ASSERT_FALSE(expected_[row].empty()) << kLabels[row];
      sizes.insert(stock_[row].size());
      rows_[row] = {static_cast<uint32_t>(stock_[row].size()), Digest(stock_[row]), kLabels[row],
                    static_cast<uint32_t>(expected_[row].size()), Digest(expected_[row])};
    }
    // Recognition looks up a row by stock size before hashing, so all six sizes must differ, or
    // two rows would compete.
    ASSERT_EQ(sizes.size(), static_cast<size_t>(kSkinShaderRows))
        << "the size alone selects the row: " << testing::PrintToString(sizes);
  }

  void SetUp() override {
    // The module loaded in the suite setup must be findable under this name, because the build
    // refuses when no d3dx9_43 is loaded.
    ASSERT_NE(GetModuleHandleA("d3dx9_43.dll"), nullptr);
    ASSERT_NE(device_.device, nullptr) << "no Direct3D 9 device on this display";
    gLines.clear();
    TestSeams seams;
    seams.observer = Collect;
    SetTestSeams(seams);
    // Every test starts from the suite's rows; a test may swap in its own table and puts rows_
    // back.
    SetSkinShaderTableForTest(&rows_);
  }
  void TearDown() override {
    for (IDirect3DPixelShader9* shader : created_) shader->Release();
    SetSkinShaderTableForTest(nullptr);  // releases the variants while the device lives
    SetTestSeams({});
  }

  // Uses EXPECT rather than ASSERT so a failed creation returns null to the caller. Only created
  // shaders are recorded, and TearDown releases them.
  IDirect3DPixelShader9* Create(const Bytes& bytes) {
    IDirect3DPixelShader9* shader = nullptr;
    EXPECT_EQ(device_.device->CreatePixelShader(reinterpret_cast<const DWORD*>(bytes.data()), &shader), D3D_OK);
    if (shader != nullptr) created_.push_back(shader);
    return shader;
  }
  // The game sets the row's shader: recognised, with the fixture as its listing.
  void Recognised(int row) {
    // An ASSERT here ends only this helper, not the test. The listing is set after recognition so
    // the next build disassembles this row's fixture text.
    ASSERT_EQ(RecogniseSkinShader(Create(stock_[row])), row);
    standIn_.setListing(listing_[row].c_str(), S_OK);
  }
  // The usual two GetFunction calls: the first, with null data, gives the size; the second copies
  // that many bytes.
  static Bytes Function(IDirect3DPixelShader9* shader) {
    UINT size = 0;
    shader->GetFunction(nullptr, &size);
    Bytes bytes(size);
    shader->GetFunction(bytes.data(), &size);
    return bytes;
  }
  // Formats an expected log line from a label and a size printed with %u. Any text past 159
  // characters is cut by snprintf.
  static std::string Line(const char* format, const char* label, size_t size) {
    char line[160];
    std::snprintf(line, sizeof line, format, label, static_cast<unsigned>(size));
    return line;
  }

  // Static inline members are shared by every test, so the suite setup fills them once.
  static inline HMODULE d3dx_ = nullptr;
  static inline StandIn standIn_{};
  static inline std::array<std::string, kSkinShaderRows> listing_;
  static inline std::array<Bytes, kSkinShaderRows> stock_, expected_;
  static inline SkinShaderRows rows_{};
  // A 64x64 device made afresh for each test; SetUp fails the test if it could not be created.
  test::TestDevice device_{64, 64};
  std::vector<IDirect3DPixelShader9*> created_;
};

// The release count is taken before each build, so the check after it sees exactly one more
// released listing per row. The disassembled address must equal SkinStockBytecode(row).data(),
// which shows the build reads the bytes kept at recognition.
TEST_F(SkinVariantDevice, EachRowsVariantIsTheHandWrittenOneByteForByteAndTheDeviceTakesIt) {
  for (int row = 0; row < kSkinShaderRows; ++row) {
    SCOPED_TRACE(kLabels[row]);
    Recognised(row);
    const int released = standIn_.listingsReleased();
    IDirect3DPixelShader9* variant = SkinVariantFor(device_.device, row);
    // On failure, the last log line says why the build refused.
    ASSERT_NE(variant, nullptr) << (gLines.empty() ? "" : gLines.back());
    EXPECT_EQ(Function(variant), expected_[row]);
    EXPECT_EQ(standIn_.disassembledFrom(), SkinStockBytecode(row).data());
    EXPECT_EQ(standIn_.listingsReleased(), released + 1);
    EXPECT_EQ(gLines.back(),
              Line("Variante %s fabriquee (%u octets, identique a la reference)", kLabels[row], expected_[row].size()));
  }
}

// Both objects map to row 2, and one disassembly serves both. After the reset pair the map is
// empty, so recognising the second object reads its bytes again. The variant is then created
// without any new disassembly, because the count still shows only the first one.
TEST_F(SkinVariantDevice, TwoObjectsOfOneBytecodeShareOneVariantAndAResetCreatesItAgainWithoutARebuild) {
  IDirect3DPixelShader9* first = Create(stock_[2]);
  IDirect3DPixelShader9* second = Create(stock_[2]);
  ASSERT_EQ(RecogniseSkinShader(first), 2);
  ASSERT_EQ(RecogniseSkinShader(second), 2);
  standIn_.setListing(listing_[2].c_str(), S_OK);
  const int disassemblies = standIn_.disassemblies();
  IDirect3DPixelShader9* variant = SkinVariantFor(device_.device, RecogniseSkinShader(first));
  ASSERT_NE(variant, nullptr);
  EXPECT_EQ(SkinVariantFor(device_.device, RecogniseSkinShader(second)), variant);
  EXPECT_EQ(standIn_.disassemblies(), disassemblies + 1);

  ReleaseSkinVariants();  // what the device reset does
  ClearSkinShaderMap();
  EXPECT_EQ(SkinShaderMapSize(), 0u);
  EXPECT_EQ(RecogniseSkinShader(second), 2);
  IDirect3DPixelShader9* again = SkinVariantFor(device_.device, 2);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Function(again), expected_[2]);
  EXPECT_EQ(standIn_.disassemblies(), disassemblies + 1) << "the bytecode is kept for the process";
}

// Flipping the low bit of the middle byte changes the digest the table expects. The build's real
// output then no longer matches, and it is refused with the reference-mismatch line.
TEST_F(SkinVariantDevice, AVariantOneByteOffTheReferenceIsRefused) {
  SkinShaderRows rows = rows_;
  Bytes off = expected_[0];
  off[off.size() / 2] ^= 1;
  rows[0].variantDigest = Digest(off);
  SetSkinShaderTableForTest(&rows);
  Recognised(0);
  EXPECT_EQ(SkinVariantFor(device_.device, 0), nullptr);
  EXPECT_EQ(gLines.back(), Line("Variante %s : resultat different de la reference (%u octets) ; SSS inactif",
                                kLabels[0], expected_[0].size()));
  // Restores the suite's table before TearDown clears it.
  SetSkinShaderTableForTest(&rows_);
}

// Each case changes one thing in row 1's listing. A failed disassembly, a listing without the
// blend's max, a def of the reserved c222 and an unknown instruction must each log exactly one
// line and return null. The last step shows a failure is not remembered.
TEST_F(SkinVariantDevice, EachFailureOfTheD3dxCallsOrTheRulesHasItsLineAndLeavesNoVariant) {
  const std::string listing = listing_[1];
  const std::string noBlendMax = [&] {
    std::string text = listing;
    const size_t max = text.find("    max r7.xyz");
    // Erases from the start of the max line through its own '\n', the +1, so no empty line is left
    // behind.
    text.erase(max, text.find('\n', max) + 1 - max);
    return text;
  }();
  const struct {
    std::string listing;
    HRESULT result;
    std::string line;
  } cases[] = {
      {listing, E_FAIL, "Variante ps_d5c850 : desassemblage refuse"},
      {noBlendMax, S_OK, "Variante ps_d5c850 : motifs absents (profondeur 1 melange 0 sortie 1)"},
      {listing + "    def c222, 1, 1, 1, 1\n", S_OK, "Variante ps_d5c850 : registres reserves deja utilises"},
      {listing + "    bogus r1, r2\n", S_OK, "Variante ps_d5c850 : assemblage refuse"},
  };
  Recognised(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    standIn_.setListing(c.listing.c_str(), c.result);
    gLines.clear();
    EXPECT_EQ(SkinVariantFor(device_.device, 1), nullptr);
    EXPECT_EQ(gLines, std::vector<std::string>{c.line});
  }
  standIn_.setListing(listing.c_str(), S_OK);  // the next try builds it
  EXPECT_NE(SkinVariantFor(device_.device, 1), nullptr);
}

// The four targets the variant writes, read back after one full-screen quad.
class SkinVariantTargets : public SkinVariantDevice {
 protected:
  // 4x4 targets put the read pixel at (2, 2). Four targets match the variant's oC0 to oC3.
  static constexpr UINT kSide = 4;
  static constexpr int kTargets = 4;
  using Pixel = std::array<float, 4>;

  void SetUp() override {
    SkinVariantDevice::SetUp();
    // If the base SetUp failed, the device or table may be missing, so nothing more is set up.
    if (HasFatalFailure()) return;
    D3DCAPS9 caps{};
    device_.device->GetDeviceCaps(&caps);
    // The variant writes four colour outputs, so the device must bind four targets at once.
    ASSERT_GE(caps.NumSimultaneousRTs, static_cast<DWORD>(kTargets));
    for (IDirect3DSurface9*& target : targets_) {
      // Four-channel 32-bit float targets keep values such as 3 and 0.015625 exactly, so reads can
      // be compared at 1e-5.
      ASSERT_EQ(device_.device->CreateRenderTarget(kSide, kSide, D3DFMT_A32B32G32R32F, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                   &target, nullptr),
                D3D_OK);
    }
    // A vs_3_0 that passes position and texcoord through unchanged, so each pixel sees the quad's
    // texcoord as given.
    const Bytes vertex = AssembleApart(
        "vs_3_0\ndcl_position v0\ndcl_texcoord v1\ndcl_position o0\ndcl_texcoord o1\nmov o0, v0\nmov o1, v1\n");
    ASSERT_EQ(device_.device->CreateVertexShader(reinterpret_cast<const DWORD*>(vertex.data()), &vertexShader_),
              D3D_OK);
    // One 32-byte vertex: a float4 position at offset 0 and a float4 texcoord at offset 16,
    // matching the rows of quad below.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 16, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END()};
    ASSERT_EQ(device_.device->CreateVertexDeclaration(elements, &declaration_), D3D_OK);
  }
  void TearDown() override {
    for (IDirect3DSurface9* target : targets_) {
      if (target != nullptr) target->Release();
    }
    if (vertexShader_ != nullptr) vertexShader_->Release();
    if (declaration_ != nullptr) declaration_->Release();
    SkinVariantDevice::TearDown();
  }

  // Clears the bound targets, then draws a quad over them with texcoord (1, 1, 0, 0).
  void Draw(IDirect3DPixelShader9* shader, int bound, float marker) {
    IDirect3DDevice9* device = device_.device;
    // Slots from bound up are set to null, so the stock draw (bound 1) writes only target 0.
    for (int i = 0; i < kTargets; ++i) device->SetRenderTarget(i, i < bound ? targets_[i] : nullptr);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetVertexDeclaration(declaration_);
    device->SetVertexShader(vertexShader_);
    device->SetPixelShader(shader);
    const float skinMarker[4] = {marker, 0, 0, 0};
    // The marker goes to c222.x, which the variant copies into oC1.w.
    device->SetPixelShaderConstantF(222, skinMarker, 1);
    // Positions span clip space from -1 to 1 at z 0.5 and w 1. Every vertex has texcoord (1, 1, 0,
    // 0), so all pixels get the same input.
    const float quad[4][8] = {{-1, -1, 0.5f, 1, 1, 1, 0, 0},
                              {-1, 1, 0.5f, 1, 1, 1, 0, 0},
                              {1, -1, 0.5f, 1, 1, 1, 0, 0},
                              {1, 1, 0.5f, 1, 1, 1, 0, 0}};
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    device->EndScene();
    // Afterwards only target 0 stays bound.
    for (int i = 1; i < kTargets; ++i) device->SetRenderTarget(i, nullptr);
  }
  // The middle pixel of a target.
  Pixel Read(int target) {
    // Starts at -1 so a read that fails also fails the comparison.
    Pixel pixel{-1, -1, -1, -1};
    IDirect3DSurface9* copy = nullptr;
    if (FAILED(device_.device->CreateOffscreenPlainSurface(kSide, kSide, D3DFMT_A32B32G32R32F, D3DPOOL_SYSTEMMEM,
                                                          &copy, nullptr))) {
      ADD_FAILURE() << "no surface to read into";
      return pixel;
    }
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(device_.device->GetRenderTargetData(targets_[target], copy)) &&
        SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
      // Pitch is in bytes. Row 2 starts at 2 x Pitch, and column 2 is 2 x 16 = 32 bytes into it,
      // because each pixel is four 4-byte floats.
      const auto* row = static_cast<const uint8_t*>(locked.pBits) + (kSide / 2) * locked.Pitch;
      std::memcpy(pixel.data(), row + (kSide / 2) * sizeof(Pixel), sizeof(Pixel));
      copy->UnlockRect();
    } else {
      ADD_FAILURE() << "target " << target << " not read";
    }
    copy->Release();
    return pixel;
  }
  static void ExpectNear(const Pixel& got, const Pixel& expected, const char* what) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], expected[c], 1e-5) << what << " component " << c;
  }

  std::array<IDirect3DSurface9*, kTargets> targets_{};
  IDirect3DVertexShader9* vertexShader_ = nullptr;
  IDirect3DVertexDeclaration9* declaration_ = nullptr;
};

// Row 0's fixture with texcoord 1: P = c12.xyz = (0.5, -0.25, 2), Q = r2.x = c13.x = 0.25,
// rB before the blend = c14.xyz = (0.125, 0.25, 0.375), Y = c15.xyz = (0.0625, 0.125,
// 0.1875), Z = c14.xyz, and the dp4 of c13 with c37 = 0.125 + 0.125 + 0.75 + 2 = 3.
TEST_F(SkinVariantTargets, TheVariantWritesTheStockColourAndTheLightFactorRestAndDepth) {
  // The marker lands in oC1.w, as 0.75 below.
  constexpr float kMarker = 0.75f;
  IDirect3DPixelShader9* stock = Create(stock_[0]);
  Recognised(0);
  IDirect3DPixelShader9* variant = SkinVariantFor(device_.device, 0);
  ASSERT_NE(variant, nullptr);

  Draw(stock, 1, kMarker);
  const Pixel stockColour = Read(0);
  // The blend gives (0.25, 0.1875, 0.875), kept by the max with 0; times Y plus Z.
  ExpectNear(stockColour, {0.140625f, 0.2734375f, 0.5390625f, 1}, "stock oC0");

  Draw(variant, kTargets, kMarker);
  // The variant must leave oC0 exactly as the stock shader writes it.
  ExpectNear(Read(0), stockColour, "oC0 as the stock shader's");
  ExpectNear(Read(1), {0.5f, 0, 2, kMarker}, "oC1 = (max(P, 0), c222.x)");
  ExpectNear(Read(2), {0.015625f, 0.03125f, 0.046875f, 3}, "oC2 = (Q x Y, depth)");
  // rB x Y + Z gives 0.125 x 0.0625 + 0.125 = 0.1328125, 0.25 x 0.125 + 0.25 = 0.28125 and 0.375 x
  // 0.1875 + 0.375 = 0.4453125. The w is 1, from c223.y.
  ExpectNear(Read(3), {0.1328125f, 0.28125f, 0.4453125f, 1}, "oC3 = (rB x Y + Z, 1)");
}

}  // namespace
}  // namespace vesk::extra::VoriZUR
