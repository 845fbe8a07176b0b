// VoriZUR's drawing rules: when a skin variant may be set, which render target 0 counts
// as the scene target, the blur's constants, and the close-up view scale read from the
// host's view object.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

#include "common/host/host_address.h"
#include "extra/skin/skin_drawing.h"
#include "extra/skin/vori_zur_state.h"
#include "testsupport/fake_host.h"

namespace vesk::extra::VoriZUR {
namespace {

TEST(SkinSubstitution, EveryConditionMustHold) {
  const struct {
    const char* name;
    uint8_t enabled;
    int32_t active;
    uint8_t failed;
    uint8_t hostTargets;
    int32_t mode;
    int row;
    bool substituted;
  } cases[] = {
      {"all hold", 1, 1, 0, 0, 0, 0, true},
      {"last row", 1, 1, 0, 0, 0, 5, true},
      {"Mode 7 draws normally", 1, 1, 0, 0, 7, 2, true},
      {"scattering off", 0, 1, 0, 0, 0, 0, false},
      {"toggled off", 1, 0, 0, 0, 0, 0, false},
      {"failed", 1, 1, 1, 0, 0, 0, false},
      {"the game uses render targets 1 to 3", 1, 1, 0, 1, 0, 0, false},
      {"Mode 3", 1, 1, 0, 0, 3, 0, false},
      {"not a skin shader", 1, 1, 0, 0, 0, -1, false},
  };
  // Each failing case changes one input from the first row: enabled off, active 0, failed set, the
  // game's own extra targets, Mode 3, or row -1. Mode 7 and row 5 still allow the variant.
  for (const auto& c : cases) {
    SkinSettings settings;
    settings.enabled = c.enabled;
    settings.mode = c.mode;
    VoriZurState state;
    state.active = c.active;
    state.sssFailed = c.failed;
    state.hostExtraTargets = c.hostTargets;
    EXPECT_EQ(MaySubstitute(settings, state, c.row), c.substituted) << c.name;
  }
}

TEST(SkinSceneTarget, OnlyTheKnownScenesSizeAndFormatWithoutMultisamplingCount) {
  VoriZurState state;
  state.sceneTargetKnown = 1;
  state.sceneTarget.Width = 1280;
  state.sceneTarget.Height = 720;
  state.sceneTarget.Format = D3DFMT_A8R8G8B8;
  const auto target = [](UINT w, UINT h, D3DFORMAT f, D3DMULTISAMPLE_TYPE m) {
    D3DSURFACE_DESC d{};
    d.Width = w;
    d.Height = h;
    d.Format = f;
    d.MultiSampleType = m;
    return d;
  };
  // Width, height and format must match the known scene exactly, and the target must not be
  // multisampled; one pixel off in either size fails.
  EXPECT_TRUE(OnSceneTarget(state, target(1280, 720, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE)));
  EXPECT_FALSE(OnSceneTarget(state, target(1279, 720, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE)));
  EXPECT_FALSE(OnSceneTarget(state, target(1280, 721, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE)));
  EXPECT_FALSE(OnSceneTarget(state, target(1280, 720, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE)));
  EXPECT_FALSE(OnSceneTarget(state, target(1280, 720, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES)));
  // A multisampled scene target is never the one the passes can blur.
  state.sceneTarget.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;
  EXPECT_FALSE(OnSceneTarget(state, target(1280, 720, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES)));
  // With the scene unknown no target counts, even one matching the stored description.
  state.sceneTargetKnown = 0;
  state.sceneTarget.MultiSampleType = D3DMULTISAMPLE_NONE;
  EXPECT_FALSE(OnSceneTarget(state, target(1280, 720, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE)));
}

TEST(SkinPassConstants, ParamRangeLimitAndTheKernelFollowTheSettings) {
  KernelTable kernel = {};
  // Each entry gets a distinct offset, so a shifted or partial copy into c[4] fails the memcmp.
  for (int i = 0; i < kKernelEntries; ++i) kernel[i][3] = static_cast<float>(i) + 0.5f;
  SkinSettings s;
  s.taps = 7;
  s.width = 1.5f;
  s.tolerance = 0.125f;
  s.closeUpFade = 1;
  s.debug = 0;
  PassConstants c = MakePassConstants(s, 0.5f, D3DFMT_A8R8G8B8, kernel);
  // With view scale 0.5 and settings Taps 7, Width 1.5, Tolerance 0.125, the constants are filled
  // as follows. c[0] carries taps and width, and c[1] the direction (1, 0). c[2] starts with the
  // view scale while CloseUpFade is on. c[3] holds the colour ceiling, then the tolerance, then
  // the debug flag.
  const float param[4] = {0, 7, 1.5f, 0.25f}, dir[4] = {1, 0, 0, 0}, range[4] = {0.5f, 1, 2, 0},
              limit[4] = {1, 0.125f, 0, 0};
  EXPECT_EQ(std::memcmp(c.c[0], param, sizeof param), 0);
  EXPECT_EQ(std::memcmp(c.c[1], dir, sizeof dir), 0);
  EXPECT_EQ(std::memcmp(c.c[2], range, sizeof range), 0);
  EXPECT_EQ(std::memcmp(c.c[3], limit, sizeof limit), 0);
  EXPECT_EQ(std::memcmp(c.c[4], kernel, sizeof kernel), 0);

  s.closeUpFade = 0;
  s.debug = 1;
  // A half-float scene raises the ceiling to 65504, the largest finite half-float value.
  c = MakePassConstants(s, 0.5f, D3DFMT_A16B16G16R16F, kernel);
  EXPECT_EQ(c.c[2][0], 0.0f);      // no close-up fade
  EXPECT_EQ(c.c[3][0], 65504.0f);  // a float scene
  EXPECT_EQ(c.c[3][2], 1.0f);      // debug tint
}

TEST(SkinPassConstants, TheColourCeilingIsOneForTheEightAndTenBitScenesOnly) {
  const struct {
    D3DFORMAT format;
    float ceiling;
  } cases[] = {{D3DFMT_A8R8G8B8, 1.0f},          {D3DFMT_X8R8G8B8, 1.0f},        {D3DFMT_A2B10G10R10, 1.0f},
               {D3DFMT_A2R10G10B10, 1.0f},       {D3DFMT_A16B16G16R16F, 65504.0f}, {D3DFMT_A32B32G32R32F, 65504.0f},
               {D3DFMT_R5G6B5, 65504.0f}};
  // Only the four 8- and 10-bit formats get 1; every other format in the table, R5G6B5 included,
  // gets 65504.
  for (const auto& c : cases) EXPECT_EQ(ColourCeiling(c.format), c.ceiling) << c.format;
}

// The view object lies in the host image; its page can be made unreadable.
constexpr uint32_t kViewObject = 0x2100000;
// The scale returned whenever no usable view value is read.
constexpr float kFar = 0.72806698f;

// Points the host's view pointer at `pointer` and writes the float's bits into the view object at
// kViewObject, whatever the pointer says. A bad pointer can thus be tried with a good value in
// place.
void PutView(uint32_t pointer, float value) {
  test::WriteHostU32(GameViewObjectPtr, pointer);
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  test::WriteHostU32(kViewObject + kViewValue, bits);
}

// The address at which the host sees kViewObject, which is what its view pointer must hold.
uint32_t ViewObject() { return static_cast<uint32_t>(HostAt(kViewObject)); }

TEST(SkinViewScale, TwoOverTheViewValueStrictlyBetweenFifthAndTwentyElseTheFarScale) {
  const struct {
    float value;
    float scale;
  } cases[] = {{4.0f, 0.5f},   {-4.0f, 0.5f}, {0.2f, kFar},     {20.0f, kFar},   {0.25f, 8.0f},
               {19.5f, 2.0f / 19.5f}, {0.0f, kFar}, {0.1f, kFar}, {25.0f, kFar}};
  // Scale = 2 / |value| for 0.2 < |value| < 20: 4 and -4 give 0.5, and 0.25 gives 8. Both bounds,
  // and 0, 0.1 and 25, give kFar.
  for (const auto& c : cases) {
    PutView(ViewObject(), c.value);
    EXPECT_FLOAT_EQ(SkinViewScale(), c.scale) << c.value;
  }
}

// VirtualProtect works on whole pages, so the offset is rounded down to its 4 KiB page; a failed
// ASSERT here ends only this helper.
void Protect(uint32_t offset, DWORD protection) {
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(test::Host(offset & ~0xFFFu), 0x1000, protection, &old));
}

TEST(SkinViewScale, ANullOrUnreadableViewGivesTheFarScale) {
  PutView(0, 4.0f);
  EXPECT_FLOAT_EQ(SkinViewScale(), kFar);
  PutView(0xFFFFFFF0u, 4.0f);  // the value would lie past the top of the host's space
  EXPECT_FLOAT_EQ(SkinViewScale(), kFar);

  PutView(ViewObject(), 4.0f);
  // Each protection is undone at once so later cases can write the view again; the last read
  // confirms the readable path still gives 0.5.
  Protect(kViewObject, PAGE_NOACCESS);
  EXPECT_FLOAT_EQ(SkinViewScale(), kFar);
  Protect(kViewObject, PAGE_READWRITE);

  Protect(GameViewObjectPtr, PAGE_NOACCESS);
  EXPECT_FLOAT_EQ(SkinViewScale(), kFar);
  Protect(GameViewObjectPtr, PAGE_READWRITE);

  EXPECT_FLOAT_EQ(SkinViewScale(), 0.5f);  // readable again
}

}  // namespace
}  // namespace vesk::extra::VoriZUR
