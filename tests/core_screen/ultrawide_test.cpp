// Ultrawide with the module's objects linked in: the handlers as tables of exact float
// bits worked out from their formulas, the hook block's bytes, and the installation on
// the fake host's stock sites.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <vector>

#include "core/display/ultrawide.h"
#include "tests/core_screen/ultrawide_sites.h"

namespace vesk::test {
namespace {

// Host memory standing in for the records the host's registers point to.
constexpr uint32_t kRecord = 0x1F00000;
constexpr uint32_t kUntouched = 0xCDCDCDCD;
constexpr uint32_t kAspect169 = 0x3FE38E39;  // 1.7777778f

uint32_t HostU32(uint32_t offset) { return ReadHostU32(offset); }

void FillRecord() {
  for (uint32_t i = 0; i < 0x100; i += 4) WriteHostU32(kRecord + i, kUntouched);
}

uint32_t Bits(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

uint32_t Low(uintptr_t address) { return static_cast<uint32_t>(address); }

// What the host's resolution code holds when it reaches the hook.
UltrawideRegistres ResolutionSeen(uint32_t width, uint32_t height) {
  UltrawideRegistres r = {};
  r.edx = width;
  r.edi = height;
  r.ecx = Low(HostAddress(kRecord));
  r.ebx = 0x1234;
  return r;
}

void SeeResolution(uint32_t width, uint32_t height) {
  Ultrawide_Regler(false, {});
  UltrawideRegistres r = ResolutionSeen(width, height);
  Ultrawide_Resolution(&r);
}

TEST(UltrawideHandlers, WithoutCustomResolutionTheResolutionHookOnlyTracksTheAspect) {
  FillRecord();
  Ultrawide_Regler(false, {});
  EXPECT_EQ(Bits(Ultrawide_Aspect()), kAspect169);
  UltrawideRegistres r = ResolutionSeen(2560, 1080);
  const UltrawideRegistres before = r;
  Ultrawide_Resolution(&r);
  EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
  EXPECT_EQ(HostU32(kRecord + 0xC), kUntouched);
  EXPECT_EQ(HostU32(kRecord + 0x10), kUntouched);
  EXPECT_EQ(Bits(Ultrawide_Aspect()), 0x4017B426u);  // 2560 / 1080
  EXPECT_EQ(Bits(Ultrawide_Ratio()), 0x3FAAAAABu);   // that / 1.7777778

  // A size with a zero side is kept as seen but changes no aspect.
  r = ResolutionSeen(1280, 0);
  Ultrawide_Resolution(&r);
  EXPECT_EQ(Bits(Ultrawide_Aspect()), 0x4017B426u);
}

TEST(UltrawideHandlers, WithCustomResolutionTheRenderSizeIsForcedInTheRegistersAndTheRecord) {
  FillRecord();
  Ultrawide_Regler(true, {1280, 1024});
  UltrawideRegistres r = ResolutionSeen(1920, 1080);
  Ultrawide_Resolution(&r);
  EXPECT_EQ(r.edx, 1280u);
  EXPECT_EQ(r.edi, 1024u);
  EXPECT_EQ(HostU32(kRecord + 0xC), 1280u);
  EXPECT_EQ(HostU32(kRecord + 0x10), 1024u);
  EXPECT_EQ(HostU32(kRecord + 0x8), kUntouched);
  EXPECT_EQ(HostU32(kRecord + 0x14), kUntouched);
  EXPECT_EQ(r.ebx, 0x1234u);
  EXPECT_EQ(Bits(Ultrawide_Aspect()), 0x3FA00000u);  // 1.25
  EXPECT_EQ(Bits(Ultrawide_Ratio()), 0x3F340000u);   // 0.703125
}

struct CasEcran {
  uint32_t largeur, hauteur;
  uint32_t camera;
  uint32_t hud1[4];  // at EBX+8, +0x38, +0x1C, +0x3C
  uint32_t hud2Edx, hud2Ecx;
  uint32_t hud3Esi, hud3Ecx;
  uint32_t hud4[4];  // at EBP-0x18, -0x10, -0x14, -0xC
};

constexpr uint32_t kEdx = 77, kEsi = 55, kEcx = 1000;
constexpr uint32_t kU = kUntouched;

// Every value from the formulas in 32-bit floats, each operation rounded on its own.
const CasEcran kCasEcran[] = {
    // 2560 x 1080, aspect 2.3703704, ratio 1.3333334: the wide branches.
    {2560, 1080, 0x4017B426, {0x3A99999A, 0xBF402667, kU, kU}, 1706, kEcx + 213, kEsi, kEcx,
     {0xBF400000, 0x3F400000, kU, kU}},
    // 1280 x 1024, aspect 1.25, ratio 0.703125: the narrow branches and Hud3.
    {1280, 1024, 0x3FA00000, {kU, kU, 0xBB000000, 0x3F33C000}, kEdx, kEcx, 1024, kEcx + 152,
     {kU, kU, 0x3F340000, 0xBF340000}},
    // 1920 x 1080 is exactly 16:9: Hud2 and Hud3 leave it alone.
    {1920, 1080, kAspect169, {kU, kU, 0xBB360B61, 0x3F7FA4FA}, kEdx, kEcx, kEsi, kEcx,
     {kU, kU, 0x3F800000, 0xBF800000}},
};

TEST(UltrawideHandlers, CameraAndHudTakeTheirBranchesByAspect) {
  const uint32_t record = Low(HostAddress(kRecord));
  const uint32_t frame = record + 0x80;
  for (const CasEcran& c : kCasEcran) {
    SCOPED_TRACE(testing::Message() << c.largeur << "x" << c.hauteur);
    FillRecord();
    SeeResolution(c.largeur, c.hauteur);

    UltrawideRegistres r = {};
    r.eax = record;
    Ultrawide_Camera(&r);
    EXPECT_EQ(HostU32(kRecord + 0xC4), c.camera);

    r = {};
    r.ebx = record;
    Ultrawide_Hud1(&r);
    const uint32_t hud1[] = {0x8, 0x38, 0x1C, 0x3C};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(HostU32(kRecord + hud1[i]), c.hud1[i]) << std::hex << hud1[i];

    r = {};
    r.edx = kEdx;
    r.ecx = kEcx;
    r.esi = kEsi;
    Ultrawide_Hud2(&r);
    EXPECT_EQ(r.edx, c.hud2Edx);
    EXPECT_EQ(r.ecx, c.hud2Ecx);
    r.edx = kEdx;
    r.ecx = kEcx;
    Ultrawide_Hud3(&r);
    EXPECT_EQ(r.esi, c.hud3Esi);
    EXPECT_EQ(r.ecx, c.hud3Ecx);
    EXPECT_EQ(r.edx, kEdx);

    r = {};
    r.ebp = frame;
    Ultrawide_Hud4(&r);
    const uint32_t hud4[] = {0x18, 0x10, 0x14, 0xC};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(HostU32(kRecord + 0x80 - hud4[i]), c.hud4[i]) << std::hex << hud4[i];
  }
}

TEST(UltrawideHandlers, TheHudIntegersTruncateTowardZero) {
  // 1366 x 1024: 1280 / 1.3339844 = 959.5315, its half-excess over 720 is 119.76575.
  SeeResolution(1366, 1024);
  UltrawideRegistres r = {};
  r.ecx = static_cast<uint32_t>(-500);
  Ultrawide_Hud3(&r);
  EXPECT_EQ(r.esi, 959u);
  EXPECT_EQ(static_cast<int32_t>(r.ecx), -500 + 119);
}

TEST(UltrawideRegles, AWidthOrHeightBelowOneIsTheDesktops) {
  const struct {
    UltrawideTaille reglee, attendue;
  } cas[] = {{{2560, 1080}, {2560, 1080}}, {{0, 1080}, {1920, 1080}}, {{2560, -3}, {2560, 1200}},
             {{0, 0}, {1920, 1200}},       {{1, 1}, {1, 1}}};
  for (const auto& c : cas) {
    const UltrawideTaille t = Ultrawide_Taille(c.reglee, {1920, 1200});
    EXPECT_EQ(t.largeur, c.attendue.largeur) << c.reglee.largeur;
    EXPECT_EQ(t.hauteur, c.attendue.hauteur) << c.reglee.hauteur;
  }
}

// The block before the site's bytes: pushfd, pushad, mov ebp, esp, sub esp, 0x210,
// and esp, -16, fxsave [esp], push ebp, then E8 rel32.
std::vector<uint8_t> Prologue() {
  return {0x9C, 0x60, 0x89, 0xE5, 0x81, 0xEC, 0x10, 0x02, 0x00, 0x00, 0x83, 0xE4, 0xF0, 0x0F, 0xAE, 0x04, 0x24, 0x55};
}
// add esp, 4; fxrstor [esp]; mov esp, ebp; popad; popfd.
std::vector<uint8_t> Epilogue() { return {0x83, 0xC4, 0x04, 0x0F, 0xAE, 0x0C, 0x24, 0x89, 0xEC, 0x61, 0x9D}; }

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(UltrawideBloc, TheHudBlockOf7D067BMovesItsJnzToKeepTheHostTarget) {
  const std::vector<uint8_t> site = {0x80, 0x7B, 0x7C, 0x00, 0x0F, 0x85, 0xA9, 0x01, 0x00, 0x00};
  // Block at 0xA00000, handler at 0x10001000, site 0xBD067B (jnz target 0xBD082E).
  const std::vector<uint8_t> expected = Join({Prologue(),
                                             {0xE8, 0xE9, 0x0F, 0x60, 0x0F},
                                             Epilogue(),
                                             {0x80, 0x7B, 0x7C, 0x00, 0x0F, 0x85, 0x02, 0x08, 0x1D, 0x00},
                                             {0xE9, 0x54, 0x06, 0x1D, 0x00}});
  EXPECT_EQ(Ultrawide_OctetsBloc(0xA00000, 0xBD067B, site, 6, 0x10001000), expected);
}

TEST(UltrawideBloc, TheHudBlockOf259983ReplaysItsBytesAsTheyStand) {
  const std::vector<uint8_t> site = {0x89, 0x55, 0x08, 0x56, 0x8B, 0x35, 0x78, 0x56, 0x34, 0x12};
  // Block at 0xA00080, handler at 0x10002000, back to 0x65998D below the block.
  const std::vector<uint8_t> expected =
      Join({Prologue(), {0xE8, 0x69, 0x1F, 0x60, 0x0F}, Epilogue(), site, {0xE9, 0xDC, 0x98, 0xC5, 0xFF}});
  EXPECT_EQ(Ultrawide_OctetsBloc(0xA00080, 0x659983, site, -1, 0x10002000), expected);
}

TEST(UltrawideBloc, LengthsOutsideFiveToTwelveAndAnOperandPastTheEndBuildNothing) {
  const std::vector<uint8_t> bytes(13, 0x90);
  EXPECT_TRUE(Ultrawide_OctetsBloc(0xA00000, 0x500000, {bytes.data(), 4}, -1, 0x10001000).empty());
  EXPECT_FALSE(Ultrawide_OctetsBloc(0xA00000, 0x500000, {bytes.data(), 5}, -1, 0x10001000).empty());
  EXPECT_FALSE(Ultrawide_OctetsBloc(0xA00000, 0x500000, {bytes.data(), 12}, -1, 0x10001000).empty());
  EXPECT_TRUE(Ultrawide_OctetsBloc(0xA00000, 0x500000, {bytes.data(), 13}, -1, 0x10001000).empty());
  EXPECT_FALSE(Ultrawide_OctetsBloc(0xA00000, 0x500000, {bytes.data(), 10}, 6, 0x10001000).empty());
  EXPECT_TRUE(Ultrawide_OctetsBloc(0xA00000, 0x500000, {bytes.data(), 10}, 7, 0x10001000).empty());
}

// A hooked site: E9 to a read-only executable block below 2 GiB, 90 over the rest; the
// block calls the handler, replays `replayed` and jumps back to site + length.
void ExpectHooked(uint32_t offset, const std::vector<uint8_t>& replayed, GestionnaireUltrawide handler) {
  SCOPED_TRACE(testing::Message() << std::hex << offset);
  ASSERT_EQ(Host(offset)[0], 0xE9);
  for (size_t i = 5; i < replayed.size(); ++i) EXPECT_EQ(Host(offset)[i], 0x90) << i;
  const uintptr_t block = JumpTarget(offset);
  EXPECT_LT(block, 0x80000000u);
  MEMORY_BASIC_INFORMATION info = {};
  ASSERT_NE(VirtualQuery(reinterpret_cast<void*>(block), &info, sizeof info), 0u);
  EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_EXECUTE_READ));
  const auto* b = reinterpret_cast<const uint8_t*>(block);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 18), Prologue());
  int32_t rel = 0;
  std::memcpy(&rel, b + 19, sizeof rel);
  EXPECT_EQ(block + 23 + static_cast<intptr_t>(rel), reinterpret_cast<uintptr_t>(handler));
  EXPECT_EQ(std::vector<uint8_t>(b + 23, b + 34), Epilogue());
  EXPECT_EQ(std::vector<uint8_t>(b + 34, b + 34 + replayed.size()), replayed);
  const uint8_t* back = b + 34 + replayed.size();
  EXPECT_EQ(back[0], 0xE9);
  std::memcpy(&rel, back + 1, sizeof rel);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(back) + 5 + static_cast<intptr_t>(rel), HostAddress(offset) + replayed.size());
}

std::vector<uint8_t> Stock(uint32_t offset) {
  for (const UltrawideSite& s : kUltrawideSites)
    if (s.offset == offset) return s.stock;
  return {};
}

TEST(UltrawidePose, WithoutCustomResolutionNeitherTheJumpNorTheCameraHookButTheResolutionAndHud) {
  WriteUltrawideStock();
  ASSERT_TRUE(Ultrawide_SitesStock());
  const UltrawideCompte compte = Ultrawide_Installer({false, {2560, 1080}, true});
  EXPECT_EQ(compte.resolution, 3);
  EXPECT_EQ(compte.hud, 4);
  EXPECT_EQ(ReadHost(0x834FFE, 2), Stock(0x834FFE));
  EXPECT_EQ(ReadHost(0x37B6B4, 8), Stock(0x37B6B4));
  ExpectHooked(0x3F5621, {0x90, 0x90, 0x89, 0x79, 0x18}, &Ultrawide_Resolution);
  ExpectHooked(0x259983, Stock(0x259983), &Ultrawide_Hud1);
  ExpectHooked(0x2599C1, Stock(0x2599C1), &Ultrawide_Hud2);
  ExpectHooked(0x746C10, Stock(0x746C10), &Ultrawide_Hud4);
  // The jnz keeps its host target 0x7D082E from the block.
  const uintptr_t block = JumpTarget(0x7D067B);
  int32_t rel = 0;
  std::memcpy(&rel, reinterpret_cast<const uint8_t*>(block) + 34 + 6, sizeof rel);
  EXPECT_EQ(block + 34 + 10 + static_cast<intptr_t>(rel), HostAddress(0x7D082E));
  EXPECT_FALSE(Ultrawide_SitesStock());
}

TEST(UltrawidePose, WithAWidthAndHeightBelowOneTheDesktopsSizeIsForcedAndTheHudLeftWithoutFixHud) {
  DEVMODEW desktop = {};
  desktop.dmSize = sizeof desktop;
  ASSERT_TRUE(EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &desktop));
  WriteUltrawideStock();
  const UltrawideCompte compte = Ultrawide_Installer({true, {0, -1}, false});
  EXPECT_EQ(compte.resolution, 5);
  EXPECT_EQ(compte.hud, 0);
  EXPECT_EQ(ReadHost(0x834FFE, 2), (std::vector<uint8_t>{0xEB, 0x0E}));
  ExpectHooked(0x37B6B4, Stock(0x37B6B4), &Ultrawide_Camera);
  ExpectHooked(0x3F5621, {0x90, 0x90, 0x89, 0x79, 0x18}, &Ultrawide_Resolution);
  for (uint32_t hud : {0x259983u, 0x2599C1u, 0x7D067Bu, 0x746C10u})
    EXPECT_EQ(ReadHost(hud, Stock(hud).size()), Stock(hud)) << std::hex << hud;

  FillRecord();
  UltrawideRegistres r = ResolutionSeen(800, 600);
  Ultrawide_Resolution(&r);
  EXPECT_EQ(r.edx, desktop.dmPelsWidth);
  EXPECT_EQ(r.edi, desktop.dmPelsHeight);
  EXPECT_EQ(HostU32(kRecord + 0xC), desktop.dmPelsWidth);
}

}  // namespace
}  // namespace vesk::test
