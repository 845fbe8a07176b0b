// The takeover's panels drawn by DrawTakeoverOverlay on a real Direct3D 9 device
// (wine's, under Xvfb) and read back from the back buffer: where each panel lands, the
// fighters' faces taken from the host's own textures, the device's states kept, and
// the texture uploaded again only when what it shows changed.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/host/host_address.h"
#include "rollback/frame/shared_state.h"
#include "rollback/indicator/face_picture.h"
#include "rollback/indicator/present_images.h"
#include "rollback/indicator/takeover_overlay.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/memory/host_memory.h"
#include "rollback/net/online/online_state.h"
#include "rollback/takeover/control/take_release.h"
#include "rollback/takeover/control/takeover_state.h"
#include "rollback/takeover/panels/takeover_panels.h"
#include "rollback/takeover/takeover_sites.h"
#include "testsupport/fake_host.h"

namespace vesk::rollback {
namespace {

using test::BackBuffer;
using test::ReadBackBuffer;
using test::TestDevice;
using test::WriteHostU32;

constexpr UINT kWidth = 640;
constexpr UINT kHeight = 360;
constexpr D3DCOLOR kClear = D3DCOLOR_XRGB(0xC8, 0x64, 0x32);
constexpr uint32_t kClearRgb = kClear & 0xFFFFFF;

// Free places of the host image.
constexpr uint32_t kManager = 0x2000000;
constexpr uint32_t kReplayData = 0x2000100;
constexpr uint32_t kFaceObjects = 0x2000200;  // 32 bytes per picture id
constexpr uint32_t kImageEntries = 0x2000400;
constexpr uint32_t kResource = 0x2000500;
// Each fighter gets 32 bytes of cells from here: a picture chain at +0 and a palette chain at +16,
// each using two words.
constexpr uint32_t kCells = 0x2000700;
constexpr uint32_t kPrompt = 0x2001000;

// Written into the replay header as the two fighters' characters; because GamePictureOfCharacter
// is planted to return its argument, they are also the picture ids that index kFaceObjects.
constexpr uint8_t kCharacters[2] = {3, 7};
// The fraction of a fighter times this row count picks the palette row: 0.5 x 8 = 4 and 0.25 x 8 =
// 2.
constexpr uint32_t kPaletteRows = 8;
constexpr float kFractions[2] = {0.5f, 0.25f};  // rows 4 and 2
// The picture texture stores these as L8 values, and they pick the palette column its colour is
// read from.
constexpr uint8_t kTopIndex[2] = {10, 30};       // the pictures' upper and lower halves
constexpr uint8_t kBottomIndex[2] = {200, 150};

// Palette colour of index i in row r, opaque.
constexpr uint32_t PaletteColour(uint32_t row, uint32_t index) {
  // Red is the row times 40, green the index, blue 255 minus the index, so each row and index in
  // use has its own colour: row 4, index 10 gives 0xFFA00AF5.
  return 0xFF000000u | (row * 40) << 16 | index << 8 | (255 - index);
}

// One device shared by every test, made on first use and deleted only in TearDownTestSuite, so
// device state one test sets can be seen by the next.
TestDevice* g_device = nullptr;
TestDevice& Device() {
  if (g_device == nullptr) g_device = new TestDevice(kWidth, kHeight);
  return *g_device;
}

// Turns a process pointer into the 32-bit value the host image stores, and aborts the process when
// ToHostPointer cannot express it, so a wrong value is never written.
uint32_t Narrow(const void* pointer) {
  uint32_t value = 0;
  if (!ToHostPointer(reinterpret_cast<uintptr_t>(pointer), &value)) std::abort();
  return value;
}

// x86-64 host functions: the first argument in ECX, the answer in EAX.
void WriteHostFunctions() {
  test::WriteHostCode(GameMenuCueActive, {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3});  // mov eax, 1; ret
  test::WriteHostCode(GamePictureOfCharacter, {0x89, 0xC8, 0xC3});             // mov eax, ecx; ret
  // The face texture answer is kFaceObjects + 32 x id, matching that table's 32-byte stride: id 3
  // gives kFaceObjects + 96. The address goes into the instruction's immediate low byte first.
  const uint32_t objects = static_cast<uint32_t>(HostAt(kFaceObjects));
  // mov eax, ecx; shl eax, 5; add eax, objects; ret
  test::WriteHostCode(GameFaceTexture, {0x89, 0xC8, 0xC1, 0xE0, 0x05, 0x05, static_cast<uint8_t>(objects),
                                        static_cast<uint8_t>(objects >> 8), static_cast<uint8_t>(objects >> 16),
                                        static_cast<uint8_t>(objects >> 24), 0xC3});
}

// Every test starts with a replay playing, both player blocks human, the round menu closed, the
// takeover active, and no stale overlay texture.
class PanelDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Device().device, nullptr);
    device_ = Device().device;
    // Both the memory reader and the takeover code resolve host offsets against the fake host's
    // base, so both are given the same one.
    ResetTakeoverState();
    ResetOverlayCanvas();
    SetHostBase(HostBase());
    SetTakeoverHostBase(HostBase());
    PhaseActive.store(0);
    NetcodeDriving.store(0);
    // Setting either asleep word hides the whole overlay, as
    // NothingIsDrawnWhileAsleepOrWithoutAReplay shows, so both start cleared.
    for (const uint32_t word : {kAsleepWordA, kAsleepWordB}) WriteHostU32(word, 0);
    // The recorder pointer leads to kManager, and the mode stored there says a replay is playing;
    // clearing either one hides the overlay.
    WriteHostU32(kManager + kRecorderMode, kReplayPlayingState);
    WriteHostU32(kGameRecorderPtr, static_cast<uint32_t>(HostAt(kManager)));
    WriteHostU32(kGamePlayerBlocks, kHumanFighter);
    WriteHostU32(kGamePlayerBlocks + kPlayerBlockSize, kHumanFighter);
    RoundMenu.open.store(0);
    TakeoverActive.store(1);
  }
  void TearDown() override {
    // Only textures made by MakeTexture are released here; the shared device lives until the suite
    // ends.
    for (IDirect3DTexture9* texture : textures_) texture->Release();
  }

  // The overlay's texture, then the device, go before the process ends: Wine's exit would
  // cut a live device's render thread off with its GL context current.
  static void TearDownTestSuite() {
    ResetOverlayCanvas();
    delete g_device;
    g_device = nullptr;
  }

  // The clear comes first, so any pixel that is not kClearRgb afterwards was drawn by the overlay.
  // The resize keeps At in bounds when the read-back fails, and the EXPECTs above have already
  // recorded that failure.
  BackBuffer Draw() {
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
    DrawTakeoverOverlay(device_);
    BackBuffer back;
    EXPECT_TRUE(ReadBackBuffer(device_, &back));
    EXPECT_EQ(back.pixels.size(), static_cast<size_t>(kWidth) * kHeight);
    back.pixels.resize(static_cast<size_t>(kWidth) * kHeight);
    return back;
  }
  // Pixels are row-major, kWidth per row, and the alpha byte is dropped so they can be compared
  // with kClearRgb.
  static uint32_t At(const BackBuffer& back, int x, int y) { return back.pixels[y * kWidth + x] & 0xFFFFFF; }
  // Pixels outside [left, right) x [top, bottom) that are not the clear colour.
  static int ChangedOutside(const BackBuffer& back, int left, int top, int right, int bottom) {
    // An empty rectangle such as (0, 0, 0, 0) excludes nothing, so every changed pixel of the
    // frame is counted.
    int changed = 0;
    for (int y = 0; y < static_cast<int>(kHeight); ++y)
      for (int x = 0; x < static_cast<int>(kWidth); ++x)
        if ((x < left || x >= right || y < top || y >= bottom) && At(back, x, y) != kClearRgb) ++changed;
    return changed;
  }

  // The managed pool lets the tests lock and fill the texture; each one made is kept in textures_
  // so TearDown releases it.
  IDirect3DTexture9* MakeTexture(UINT w, UINT h, D3DFORMAT format) {
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device_->CreateTexture(w, h, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    if (texture != nullptr) textures_.push_back(texture);
    return texture;
  }

  // Fighter f's picture (upper half one index, lower half another) and palette, behind
  // the host's image table as the host keeps them.
  void WriteFaceTextures() {
    // The overlay reaches the faces through this chain: image table with one entry, entry +12 to
    // the resource, then values laid at kResource + 32 and kResource + 0x44 that equal the
    // distances from kResource to the next link (0x40) and to the texinfo block (0x80).
    WriteHostFunctions();
    WriteHostU32(GameImageTableCount, 1);
    WriteHostU32(GameImageTableEntries, static_cast<uint32_t>(HostAt(kImageEntries)));
    WriteHostU32(kImageEntries + 12, static_cast<uint32_t>(HostAt(kResource)));
    WriteHostU32(kResource + 32, 0x40);
    WriteHostU32(kResource + 0x40 + 4, 0x80);
    const uint32_t texinfo = kResource + 0x80;
    // A NUL-ended texinfo tag, with a record count of 2 at +16, one record per fighter.
    test::WriteHost(texinfo, {'t', 'e', 'x', 'i', 'n', 'f', 'o', 0});
    WriteHostU32(texinfo + 16, 2);
    for (uint32_t f = 0; f < 2; ++f) {
      // The face object of each character holds, at +20, the texinfo record of its fighter: 0 for
      // the first and 1 for the second.
      WriteHostU32(kFaceObjects + 32 * kCharacters[f] + 20, f);  // the texinfo index
      IDirect3DTexture9* picture = MakeTexture(kFaceWidth, kFaceHeight, D3DFMT_L8);
      IDirect3DTexture9* palette = MakeTexture(kPaletteWidth, kPaletteRows, D3DFMT_A8R8G8B8);
      ASSERT_TRUE(picture != nullptr && palette != nullptr);
      D3DLOCKED_RECT locked{};
      ASSERT_EQ(picture->LockRect(0, &locked, nullptr, 0), D3D_OK);
      // Rows are filled one at a time through Pitch, which may be wider than kFaceWidth; the upper
      // half gets kTopIndex and the lower half kBottomIndex.
      for (int y = 0; y < kFaceHeight; ++y)
        std::memset(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch,
                    y < kFaceHeight / 2 ? kTopIndex[f] : kBottomIndex[f], kFaceWidth);
      picture->UnlockRect(0);
      ASSERT_EQ(palette->LockRect(0, &locked, nullptr, 0), D3D_OK);
      for (uint32_t row = 0; row < kPaletteRows; ++row)
        for (uint32_t i = 0; i < kPaletteWidth; ++i)
          reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + row * locked.Pitch)[i] =
              PaletteColour(row, i);
      palette->UnlockRect(0);
      // Records are 12 bytes from texinfo + 32: the picture chain field, the palette chain field,
      // then the palette fraction as raw float bits.
      const uint32_t record = texinfo + 32 + 12 * f;
      WriteTriple(record, kCells + 32 * f, picture);
      WriteTriple(record + 4, kCells + 32 * f + 16, palette);
      std::memcpy(test::Host(record + 8), &kFractions[f], sizeof(float));
    }
  }
  // field -> cell -> cell + 4 -> the texture.
  static void WriteTriple(uint32_t field, uint32_t cell, IDirect3DTexture9* texture) {
    // Writes two hops: field to cell, cell to cell + 4, and cell + 4 holds the narrowed texture
    // pointer.
    WriteHostU32(field, static_cast<uint32_t>(HostAt(cell)));
    WriteHostU32(cell, static_cast<uint32_t>(HostAt(cell + 4)));
    WriteHostU32(cell + 4, Narrow(texture));
  }
  void WriteReplayHeader(const char magic[4], uint8_t first, uint8_t second) {
    // The manager's first word points at the header: four mark bytes, then one byte for each
    // fighter's character at the kHeaderCharacter offsets.
    WriteHostU32(kManager, static_cast<uint32_t>(HostAt(kReplayData)));
    std::memcpy(test::Host(kReplayData), magic, 4);
    test::WriteHost(kReplayData + kHeaderCharacter[0], {first});
    test::WriteHost(kReplayData + kHeaderCharacter[1], {second});
    // Header.read is cleared so that ReadReplayHeader parses the header just written instead of
    // keeping an earlier result.
    Header.read.store(0);
    ReadReplayHeader();
  }
  // The choice as taking control opens it while the host's face cue runs.
  void OpenChoice() {
    // Faces wanted and not yet loaded, with the cue seen running, so the next draw loads them for
    // the choice panel opened for player 0.
    Faces.wanted.store(1);
    Faces.cueState.store(kCueFoundRunning);
    Faces.loaded.store(0);
    ChoicePlayer.store(0);
    ChoiceOpen.store(1);
  }

  IDirect3DDevice9* device_ = nullptr;
  std::vector<IDirect3DTexture9*> textures_;
};

// 640 x 360: the bar is 23 rows from 275 (0.765 x 360 = 275.4, drawn from 274.5).
constexpr int kBarTop = 275;
constexpr int kBarBottom = 298;

// Takeover player 0, so the control bar is drawn for the first fighter.
TEST_F(PanelDeviceTest, TheControlBarDarkensItsRowsToTheBlendAndLeavesTheRest) {
  TakeoverPlayer.store(0);
  const BackBuffer back = Draw();
  // Left of the fade bar (3 %) and the text (4 %) only the black fill of alpha 215.
  for (int y = kBarTop; y < kBarBottom; ++y) {
    const uint32_t pixel = At(back, 2, y);
    for (const int shift : {16, 8, 0}) {
      // Black at alpha 215 keeps 40/255 of each channel: red 200 gives 31, green 100 gives 15,
      // blue 50 gives 7, with a tolerance of 1.
      const int expected = static_cast<int>(((kClearRgb >> shift) & 0xFF) * 40 / 255);
      EXPECT_NEAR(static_cast<int>((pixel >> shift) & 0xFF), expected, 1) << "row " << y;
    }
  }
  // Nothing outside rows 275 to 297 may change.
  EXPECT_EQ(ChangedOutside(back, 0, kBarTop, kWidth, kBarBottom), 0);
  // The label and the buttons are drawn inside the bar.
  int bright = 0;
  for (int y = kBarTop; y < kBarBottom; ++y)
    for (int x = 0; x < static_cast<int>(kWidth); ++x)
      if (((At(back, x, y) >> 8) & 0xFF) > 0x80) ++bright;
  EXPECT_GT(bright, 20);
}

TEST_F(PanelDeviceTest, TheTakeControlBoxShowsAtItsPlaceOnlyWithin300MsOfThePrompt) {
  // A prompt object with kPromptShown 0, menu state 0 and a prompt tick of now: inside the 300 ms
  // window.
  PromptObject.store(static_cast<uint32_t>(HostAt(kPrompt)));
  WriteHostU32(kPrompt + kPromptShown, 0);
  WriteHostU32(GameMenuState, 0);
  PromptTick.store(GetTickCount());
  // 0.785 x 640 = 502.4, 0.832 x 360 = 299.52; 108 x 19.
  BackBuffer back = Draw();
  EXPECT_EQ(ChangedOutside(back, 502, 299, 502 + 108, 299 + 19), 0);
  int drawn = 0;
  for (int y = 299; y < 318; ++y)
    for (int x = 502; x < 610; ++x)
      if (((At(back, x, y) >> 16) & 0xFF) < 0xB0 || ((At(back, x, y) >> 8) & 0xFF) > 0x80) ++drawn;
  EXPECT_GT(drawn, 10);

  // Menu states 0xFFFFFFFF and 11 each hide the box, so the whole frame must stay the clear
  // colour.
  for (const uint32_t menu : {0xFFFFFFFFu, 11u}) {
    WriteHostU32(GameMenuState, menu);
    EXPECT_EQ(ChangedOutside(Draw(), 0, 0, 0, 0), 0) << menu;
  }
  WriteHostU32(GameMenuState, 0);
  // A prompt 400 ms old is past the 300 ms window.
  PromptTick.store(GetTickCount() - 400);
  EXPECT_EQ(ChangedOutside(Draw(), 0, 0, 0, 0), 0);
}

// The choice is 149 high from row 105 (s = 18): the faces 37 x 22 at x 194, the first
// from row 137, the second from row 167.
constexpr int kFaceX = 194;
constexpr int kFaceY[2] = {137, 167};

TEST_F(PanelDeviceTest, ThePlayerChoiceShowsBothFacesInTheirPaletteColours) {
  WriteFaceTextures();
  WriteReplayHeader("IBPR", kCharacters[0], kCharacters[1]);
  OpenChoice();
  // The choice panel's draw count must rise by exactly one for one Draw.
  const uint32_t draws = ChoiceDrawCount();
  const BackBuffer back = Draw();
  EXPECT_EQ(Faces.loaded.load(), 1u);
  // Both faces loaded gives 3; the next test sees 2 when only the second fighter's face loads and
  // 0 when none does.
  EXPECT_EQ(FaceState(), 3u);
  EXPECT_EQ(ChoiceDrawCount(), draws + 1);
  for (int f = 0; f < 2; ++f) {
    // Row = fraction x 8, that is 4 and 2. x + 18 lies inside the 37-wide face; y + 2 is in its
    // upper half and y + 19 in its lower half of 22 rows. Exact equality needs the palette colour
    // to reach the back buffer unchanged.
    const uint32_t row = static_cast<uint32_t>(kFractions[f] * kPaletteRows);
    EXPECT_EQ(At(back, kFaceX + 18, kFaceY[f] + 2), PaletteColour(row, kTopIndex[f]) & 0xFFFFFF) << f;
    EXPECT_EQ(At(back, kFaceX + 18, kFaceY[f] + 19), PaletteColour(row, kBottomIndex[f]) & 0xFFFFFF) << f;
  }
  // The choice panel covers only rows 105 to 253.
  EXPECT_EQ(ChangedOutside(back, 0, 105, kWidth, 105 + 149), 0);
}

TEST_F(PanelDeviceTest, AHeaderWithoutItsMarkOrACharacterAbove48GivesNoFace) {
  WriteFaceTextures();
  // A header without the IBPR mark still counts as loaded, but gives no face at all.
  WriteReplayHeader("XBPR", kCharacters[0], kCharacters[1]);
  OpenChoice();
  BackBuffer back = Draw();
  EXPECT_EQ(Faces.loaded.load(), 1u);
  EXPECT_EQ(FaceState(), 0u);
  EXPECT_NE(At(back, kFaceX + 18, kFaceY[0] + 2), PaletteColour(4, kTopIndex[0]) & 0xFFFFFF);

  // Character 49 is above 48, so only the first fighter loses its face.
  WriteReplayHeader("IBPR", 49, kCharacters[1]);
  OpenChoice();
  back = Draw();
  EXPECT_EQ(FaceState(), 2u);  // the second fighter's face only
  EXPECT_NE(At(back, kFaceX + 18, kFaceY[0] + 2), PaletteColour(4, kTopIndex[0]) & 0xFFFFFF);
  EXPECT_EQ(At(back, kFaceX + 18, kFaceY[1] + 2), PaletteColour(2, kTopIndex[1]) & 0xFFFFFF);
}

TEST_F(PanelDeviceTest, TheDevicesStatesAfterTheBlitAreThoseBefore) {
  // States set away from their defaults, plus a bound texture, so that an overlay that leaves any
  // of them changed is caught by the snapshot comparison.
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  device_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  device_->SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
  device_->SetRenderState(D3DRS_TEXTUREFACTOR, 0x12345678);
  device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_ADD);
  device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  device_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  const D3DVIEWPORT9 viewport{10, 20, 300, 200, 0.25f, 0.75f};
  device_->SetViewport(&viewport);
  IDirect3DTexture9* own = MakeTexture(4, 4, D3DFMT_A8R8G8B8);
  device_->SetTexture(0, own);

  const D3DRENDERSTATETYPE renderStates[] = {
      D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_BLENDOP, D3DRS_ALPHATESTENABLE,
      D3DRS_ZENABLE, D3DRS_ZWRITEENABLE, D3DRS_STENCILENABLE, D3DRS_SCISSORTESTENABLE, D3DRS_CULLMODE,
      D3DRS_FOGENABLE, D3DRS_LIGHTING, D3DRS_COLORWRITEENABLE, D3DRS_SRGBWRITEENABLE, D3DRS_TEXTUREFACTOR};
  const D3DTEXTURESTAGESTATETYPE stageStates[] = {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_ALPHAOP,
                                                  D3DTSS_ALPHAARG1, D3DTSS_TEXCOORDINDEX,
                                                  D3DTSS_TEXTURETRANSFORMFLAGS};
  const D3DSAMPLERSTATETYPE samplerStates[] = {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER,
                                               D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_SRGBTEXTURE};
  // Each Get call runs through the comma operator before its value is pushed. Both texture stages
  // 0 and 1 are read, the bound texture is compared by identity, and the reference GetTexture adds
  // is released.
  auto snapshot = [&] {
    std::vector<DWORD> values;
    DWORD value = 0;
    for (const auto state : renderStates) values.push_back((device_->GetRenderState(state, &value), value));
    for (DWORD stage = 0; stage < 2; ++stage)
      for (const auto state : stageStates) values.push_back((device_->GetTextureStageState(stage, state, &value), value));
    for (const auto state : samplerStates) values.push_back((device_->GetSamplerState(0, state, &value), value));
    values.push_back((device_->GetFVF(&value), value));
    D3DVIEWPORT9 port{};
    device_->GetViewport(&port);
    values.insert(values.end(), {port.X, port.Y, port.Width, port.Height});
    IDirect3DBaseTexture9* bound = nullptr;
    device_->GetTexture(0, &bound);
    values.push_back(bound == own ? 1 : 0);
    if (bound != nullptr) bound->Release();
    return values;
  };
  const std::vector<DWORD> before = snapshot();
  const uint32_t uploads = OverlayUploadCount();
  TakeoverPlayer.store(0);
  DrawTakeoverOverlay(device_);
  // One upload proves the overlay really drew, with its own texture and states, in between the two
  // snapshots.
  EXPECT_EQ(OverlayUploadCount(), uploads + 1);
  EXPECT_EQ(snapshot(), before);
  // The shared device is put back to plain states and the full viewport for later tests, and the
  // texture TearDown releases is unbound first.
  device_->SetTexture(0, nullptr);
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  device_->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  const D3DVIEWPORT9 whole{0, 0, kWidth, kHeight, 0.0f, 1.0f};
  device_->SetViewport(&whole);
}

TEST_F(PanelDeviceTest, TheTextureIsUploadedAgainOnlyWhenAKeyChanges) {
  TakeoverPlayer.store(0);
  const uint32_t start = OverlayUploadCount();
  // Two draws with the same keys upload only once.
  Draw();
  Draw();
  EXPECT_EQ(OverlayUploadCount(), start + 1);
  // Changing the fighter the bar names is a key change.
  TakeoverPlayer.store(1);  // the bar names the other fighter
  Draw();
  EXPECT_EQ(OverlayUploadCount(), start + 2);

  // Each round menu field set here is a key: opening the menu uploads once, and each later change
  // of bankBits, currentIsLast or selection adds one upload.
  RoundMenu.rows.store(3);
  RoundMenu.bankBits.store(0x5);
  RoundMenu.current.store(1);
  RoundMenu.currentIsLast.store(0);
  RoundMenu.selection.store(1);
  RoundMenu.open.store(1);
  Draw();
  Draw();
  EXPECT_EQ(OverlayUploadCount(), start + 3);
  RoundMenu.bankBits.store(0x7);
  Draw();
  EXPECT_EQ(OverlayUploadCount(), start + 4);
  RoundMenu.currentIsLast.store(1);
  Draw();
  EXPECT_EQ(OverlayUploadCount(), start + 5);
  RoundMenu.selection.store(2);
  const BackBuffer back = Draw();
  EXPECT_EQ(OverlayUploadCount(), start + 6);
  // 0.6 x 360 = 216 rows from 72.
  EXPECT_EQ(ChangedOutside(back, 0, 72, kWidth, 72 + 216), 0);
  EXPECT_NE(At(back, 2, 100), kClearRgb);
  RoundMenu.open.store(0);
}

TEST_F(PanelDeviceTest, NothingIsDrawnWhileAsleepOrWithoutAReplay) {
  TakeoverPlayer.store(0);
  const uint32_t start = OverlayUploadCount();
  // Each of these three conditions alone leaves the frame untouched, and none of them uploads the
  // texture.
  WriteHostU32(kAsleepWordA, 1);
  EXPECT_EQ(ChangedOutside(Draw(), 0, 0, 0, 0), 0);
  WriteHostU32(kAsleepWordA, 0);
  WriteHostU32(kManager + kRecorderMode, 0);
  EXPECT_EQ(ChangedOutside(Draw(), 0, 0, 0, 0), 0);
  WriteHostU32(kGameRecorderPtr, 0);
  EXPECT_EQ(ChangedOutside(Draw(), 0, 0, 0, 0), 0);
  EXPECT_EQ(OverlayUploadCount(), start);
  // Shown again with the replay back.
  WriteHostU32(kManager + kRecorderMode, kReplayPlayingState);
  WriteHostU32(kGameRecorderPtr, static_cast<uint32_t>(HostAt(kManager)));
  EXPECT_GT(ChangedOutside(Draw(), 0, 0, 0, 0), 0);
}

}  // namespace
}  // namespace vesk::rollback
