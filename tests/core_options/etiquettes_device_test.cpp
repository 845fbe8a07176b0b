// The label pictures on a real Direct3D 9 device (wine's, under Xvfb). The fake host
// holds sheet-38 pictures made here: L8 index textures 26 rows high and 256-wide
// palettes whose letter columns each carry a colour of their own, with partly
// transparent edges, reached through the image table, texinfo entries and handles laid
// as the host lays them. The composed pictures are read back from the slots' textures
// and compared with a composition written here from the letters' definitions.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "common/memory/low_memory.h"
#include "common/memory/memory_region.h"
#include "core/options/mod_options_etiquettes.h"
#include "core/options/mod_options_menu_hooks.h"
#include "core/options/mod_options_poser.h"
#include "tests/core_options/options_fixture.h"
#include "testsupport/tests_end.h"

namespace vesk::test {
namespace {

constexpr uint32_t kTrainingA = 0xF8F208, kTrainingB = 0xF8189C;
constexpr uint32_t kMenuState = 0xF8A7AC;
// LayPictures writes 39 groups, and the 40-byte row of group 38 points at kBlock. The lookup test
// sets the count to 38, leaving group 38 out of range, and the lookup must then fail.
constexpr uint32_t kGroups = 0x20825D4, kRows = 0x20825D8;
// The lookup test overwrites the code at this place with a jump, which is reached when
// mo_record_suite is 0.
constexpr uint32_t kFaceTexture = 0x7CF680;
// 48-byte rows, zeroed in SetUp. The main-menu test fills row 5 with the sheets it accepts.
constexpr uint32_t kSheetTable = 0xEC34A8;
// The decide test replaces the first byte here with a return, so calling it comes straight back,
// and writes 0 back afterwards.
constexpr uint32_t kSoundEntry = 0x557C40;

// Free places of the host image.
constexpr uint32_t kRowTable = 0x1900000;
// The block's word at +0x20 holds kO1, and the word at kO1+4 holds kO2, so the section named
// "texinfo" sits at kBlock + kO2.
constexpr uint32_t kBlock = 0x1901000, kO1 = 0x40, kO2 = 0x100;
constexpr uint32_t kSection = kBlock + kO2;
// One 48-byte record per picture, in kPictures order. FakeRecord hands these out.
constexpr uint32_t kRecords = 0x1902000;
// 0x100 bytes per picture: the index handle is at the start and the palette handle at +0x80.
constexpr uint32_t kCells = 0x1903000;
constexpr uint32_t kItem = 0x1904000;
// A host place with no texture laid on it, used where a texture is expected.
constexpr uint32_t kNotATexture = 0x1905000;
// Picture i uses texinfo entry kFirstK + i, and every such entry stays below the count written
// into the section.
constexpr uint32_t kFirstK = 50, kTexinfoCount = 60;
// A slot's own two textures, as the composition made them.
constexpr uint32_t kSlotOwnIndex = 0xDC, kSlotOwnPalette = 0xE0;

// The index textures hold 408 columns, which is also the widest picture a label may take.
constexpr int kPictureWidth = 408;
// 0.4 × 8 = 3.2 falls in palette row 3. MakePalette puts the true colours only in that row.
constexpr float kFraction = 0.4f;  // row 3 of 8
constexpr int kTrueRow = 3;
// Colour 0 is transparent and index 0 in every palette. kNoise is the opaque colour of columns
// that belong to no letter, and it takes index 255.
constexpr uint32_t kTransparent = 0x00FFFFFF;
constexpr uint32_t kNoise = 0xFF00FF00;
constexpr uint8_t kNoiseIndex = 255;

// The letters as the host's pictures hold them: picture, first column, end column of
// the upright strip (the picture's column c of row r lies at 4 + c + s(r)).
struct Letter {
  char c;
  uint32_t image;
  int first, end;
};
// Each letter's strip columns run from first up to but not including end. For example, E takes
// columns 63 to 79 of 0x260008, 17 columns, and its composed advance is 18.
const Letter kLetters[] = {
    {'E', 0x260008, 63, 80},   {'X', 0x260008, 81, 102},  {'I', 0x260008, 103, 110}, {'T', 0x260008, 111, 129},
    {'F', 0x260000, 30, 46},   {'H', 0x260000, 74, 93},   {'S', 0x260018, 5, 24},    {'O', 0x260018, 25, 44},
    {'U', 0x260018, 45, 64},   {'N', 0x260018, 65, 85},   {'D', 0x260018, 86, 106},  {'W', 0x260033, 25, 48},
    {'A', 0x260033, 66, 84},   {'R', 0x260033, 220, 239}, {'C', 0x26001B, 5, 23},    {'P', 0x260003, 30, 47},
    {'K', 0x26000B, 173, 192}, {'B', 0x260035, 6, 25},    {'L', 0x260002, 60, 77},
};
const uint32_t kPictures[] = {0x260008, 0x260000, 0x260018, 0x260033, 0x26001B,
                              0x260003, 0x26000B, 0x260035, 0x260002};
constexpr int kPictureCount = 9;
// Per-row shift across the 26 rows. Row 0's picture column 0 shows strip column 0 (4 + 0 − 4), and
// row 25's column 0 shows strip column 7.
const int kSlant[26] = {-4, -3, -3, -3, -2, -2, -2, -2, -1, -1, -1, -1, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3};

// Gives the picture's position in kPictures, which fixes its record and cells, or -1 for an image
// that is not listed.
int PictureNumber(uint32_t image) {
  for (int i = 0; i < kPictureCount; ++i)
    if (kPictures[i] == image) return i;
  return -1;
}

// The colour the host's label shows at row r, strip column u.
uint32_t Colour(uint32_t image, int r, int u) {
  // Colours give each letter column a colour of its own: red comes from the letter's position in
  // kLetters, green from the column within the letter, blue from the image's low byte. For E's
  // second column (l 0, j 1) the colour is 0xFF070E08. The top and bottom rows are transparent,
  // and the first and last column of each letter have alpha 0x80.
  for (int l = 0; l < static_cast<int>(std::size(kLetters)); ++l) {
    const Letter &e = kLetters[l];
    if (e.image != image || u < e.first || u >= e.end) continue;
    if (r == 0 || r == 25) return kTransparent;
    const int j = u - e.first;
    uint32_t alpha = j == 0 || j == e.end - e.first - 1 ? 0x80 : 0xFF;
    // Picture 0x260018 gets weak alpha in rows 13 to 15 on odd columns. This is what decides which
    // picture wins in the middle rows of '5'.
    if (image == 0x260018 && r >= 13 && r <= 15 && j % 2 == 1) alpha = 0x40;
    return alpha << 24 | static_cast<uint32_t>(l * 13 + 7) << 16 | static_cast<uint32_t>(j * 11 + 3) << 8 |
           (image & 0xFF);
  }
  return kNoise;
}

// The upright strip as the module must see it: columns no picture column lands on
// stay clear.
uint32_t Strip(uint32_t image, int r, int u) {
  // Inverts the slant. Strip columns that fall outside the 408 picture columns of this row read as
  // clear, because the picture holds nothing for them.
  const int c = u - 4 - kSlant[r];
  return c >= 0 && c < kPictureWidth ? Colour(image, r, u) : 0;
}

// Compares only the alpha bytes.
bool MoreOpaque(uint32_t a, uint32_t b) { return (a >> 24) > (b >> 24); }

struct Composed {
  int used = 0, width = 0;
  std::vector<uint32_t> pixels;  // 26 rows of width
};

// Lays the word on a 420-column strip, keeping the more opaque pixel where letters overlap. A
// space advances 9. '-' copies six rows of T's columns 113 to 122 into rows 10 to 15 and advances
// 11. '5' takes E's columns above row 13 and S's below row 15, uses the more opaque of the two in
// between, and advances 18. Other letters advance their width plus 1. A character with no entry
// adds nothing.
Composed Compose(const std::string &text) {
  std::vector<uint32_t> word(26 * 420, 0);
  auto at = [&](int r, int c) -> uint32_t & { return word[r * 420 + c]; };
  int x = 0;
  for (char ch : text) {
    if (ch == ' ') {
      x += 9;
    } else if (ch == '-') {
      for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 10 && x + c < 420; ++c) at(10 + r, x + c) = Strip(0x260008, 4 + r, 113 + c);
      x += 11;
    } else if (ch == '5') {
      for (int r = 0; r < 26; ++r)
        for (int c = 0; c < 17 && x + c < 420; ++c) {
          const uint32_t a = Strip(0x260008, r, 63 + c), b = Strip(0x260018, r, 5 + c);
          const uint32_t pick = r < 13 ? a : r > 15 ? b : MoreOpaque(a, b) ? a : b;
          if (MoreOpaque(pick, at(r, x + c))) at(r, x + c) = pick;
        }
      x += 18;
    } else {
      for (const Letter &l : kLetters) {
        if (l.c != ch) continue;
        for (int r = 0; r < 26; ++r)
          for (int u = l.first; u < l.end && x + u - l.first < 420; ++u)
            if (MoreOpaque(Strip(l.image, r, u), at(r, x + u - l.first))) at(r, x + u - l.first) = Strip(l.image, r, u);
        x += l.end - l.first + 1;
      }
    }
  }
  Composed out;
  // Each advance includes one gap column, so the last used column is x − 1. An empty text gives
  // -1.
  out.used = x - 1;
  // Labels are at least 274 wide. From x = 276 up, the width is x + 1; the widest test word
  // reaches x 407 and gets 408.
  out.width = x >= 276 ? x + 1 : 274;
  // Centres the used columns; for EXTRA OPTIONS, (274 − 232) / 2 = 21.
  const int offset = (out.width - out.used) / 2;
  out.pixels.assign(26 * out.width, 0);
  // Each picture column takes the one word column that lands on it.
  for (int r = 0; r < 26; ++r)
    for (int d = 0; d < out.width; ++d) {
      // Output column d of row r reads word column d − offset + 1 + s(r). Only opaque word pixels
      // are written, so the rest stays 0.
      const int c = d - offset + 1 + kSlant[r];
      if (c >= 0 && c < 420 && (at(r, c) >> 24) != 0) out.pixels[r * out.width + d] = at(r, c);
    }
  return out;
}

// Counts the distinct visible colours, the number the composer logs.
int Colours(const Composed &p) {
  std::set<uint32_t> seen;
  for (uint32_t v : p.pixels)
    if ((v >> 24) != 0) seen.insert(v);
  return static_cast<int>(seen.size());
}

// One device for the whole run, created on first use. It is deleted by the end-of-tests hook
// below.
TestDevice *g_device = nullptr;
TestDevice &Device() {
  if (g_device == nullptr) g_device = new TestDevice(640, 480);
  return *g_device;
}

// Each test lets go of the textures it and the composition made.
const auto *const g_released = AtTheTestsEnd([] {
  delete g_device;
  g_device = nullptr;
});

// Turns a process pointer into the host's 32-bit form. The test fails when the pointer has none.
uint32_t Narrow(const void *p) {
  uint32_t v = 0;
  EXPECT_TRUE(ToHostPointer(reinterpret_cast<uintptr_t>(p), &v));
  return v;
}
uint32_t HostAddress(uint32_t offset) { return static_cast<uint32_t>(HostAt(offset)); }

// When set, FakeRecord gives no record for the model picture 0x260008.
uint32_t g_hideModel = 0;
// Installed as mo_record_suite by SetUp. It answers with the record address of a listed picture,
// or 0.
uint32_t FakeRecord(uint32_t image) {
  const int i = PictureNumber(image);
  if (i < 0 || (g_hideModel && image == 0x260008)) return 0;
  return HostAddress(kRecords + 48 * i);
}
// Ignores its arguments and answers kItem. The decide test writes 97 at kItem + 4.
uint32_t Item(uint32_t, uint32_t) { return HostAddress(kItem); }

uint32_t U32(uintptr_t address) {
  uint32_t v;
  std::memcpy(&v, reinterpret_cast<const void *>(address), 4);
  return v;
}

struct ReadBack {
  UINT width = 0;
  std::vector<uint8_t> index;
  std::vector<uint32_t> palette;  // 8 rows of 256
};
// Checks the formats the composer must produce, then copies 26 index rows of di.Width bytes and 8
// palette rows of 256 colours. Each row is read by the locked pitch, which may exceed the width.
ReadBack Read(uint32_t indexTexture, uint32_t paletteTexture) {
  ReadBack out;
  auto *i = reinterpret_cast<IDirect3DTexture9 *>(HostPointer(indexTexture));
  auto *p = reinterpret_cast<IDirect3DTexture9 *>(HostPointer(paletteTexture));
  D3DSURFACE_DESC di{}, dp{};
  EXPECT_EQ(i->GetLevelDesc(0, &di), D3D_OK);
  EXPECT_EQ(p->GetLevelDesc(0, &dp), D3D_OK);
  EXPECT_EQ(di.Format, D3DFMT_L8);
  EXPECT_EQ(di.Height, 26u);
  EXPECT_EQ(di.Pool, D3DPOOL_MANAGED);
  EXPECT_EQ(dp.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(dp.Width, 256u);
  EXPECT_EQ(dp.Height, 8u);
  out.width = di.Width;
  D3DLOCKED_RECT l{};
  EXPECT_EQ(i->LockRect(0, &l, nullptr, D3DLOCK_READONLY), D3D_OK);
  for (int r = 0; r < 26; ++r)
    out.index.insert(out.index.end(), static_cast<uint8_t *>(l.pBits) + r * l.Pitch,
                     static_cast<uint8_t *>(l.pBits) + r * l.Pitch + di.Width);
  i->UnlockRect(0);
  EXPECT_EQ(p->LockRect(0, &l, nullptr, D3DLOCK_READONLY), D3D_OK);
  for (int r = 0; r < 8; ++r) {
    const auto *row = reinterpret_cast<const uint32_t *>(static_cast<uint8_t *>(l.pBits) + r * l.Pitch);
    out.palette.insert(out.palette.end(), row, row + 256);
  }
  p->UnlockRect(0);
  return out;
}

class Labels : public OptionsFolder {
 protected:
  // Each test starts offline on the main menu with the pictures freshly laid and the label state
  // reset. The slot memory is allocated once and kept across tests, so its pointers remain the
  // same ones the host is given.
  void SetUp() override {
    OptionsFolder::SetUp();
    ASSERT_NE(Device().device, nullptr);
    device_ = Device().device;
    WriteHostU32(kTrainingA, 0);
    WriteHostU32(kTrainingB, 0);
    WriteHostU32(kMenuState, 9);
    WriteHost(kSheetTable, std::vector<uint8_t>(48 * 48, 0));
    LayPictures();
    g_hideModel = 0;
    mo_record_suite = reinterpret_cast<uintptr_t>(&FakeRecord);
    g_moEtiquettesPretes = 0;
    if (g_etiquettes.slots == nullptr)
      g_etiquettes.slots = static_cast<uint8_t *>(AllocateLow(kSlotsEtiquettes * kTailleSlot, PAGE_READWRITE));
    g_etiquettes.demarree = 0;
    g_etiquettes.nbEtiquettes = 1;
    g_etiquettes.baseTitres = 0;
    g_etiquettes.nbImages = 0;
    g_etiquettes.d3d9 = 0;
    g_etiquettes.finD3d9 = 0;
  }
  // Composed textures are released before the fixture's own ones. indexes_ is cleared so the next
  // test's textures rebuild their colour numbering.
  void TearDown() override {
    mo_record_suite = 0;
    g_moEtiquettesPretes = 0;
    g_lieuxModOptions = {};
    ReleaseComposedTextures();
    for (IDirect3DTexture9 *t : textures_) t->Release();
    textures_.clear();
    indexes_.clear();
    OptionsFolder::TearDown();
  }

  // What the composition step finds for itself, for the calls made here directly.
  static void KnowD3d9() {
    const auto d3d9 = reinterpret_cast<uintptr_t>(GetModuleHandleA("d3d9.dll"));
    g_etiquettes.d3d9 = d3d9;
    // Gives the start and end of d3d9.dll in memory. This is the range ModOptions_VerifierTexture
    // checks a texture's class table against.
    g_etiquettes.finD3d9 = d3d9 + ImageSize(d3d9);
  }

  // Managed-pool textures, kept in textures_ so TearDown releases them.
  IDirect3DTexture9 *MakeTexture(UINT w, UINT h, D3DFORMAT format) {
    IDirect3DTexture9 *t = nullptr;
    EXPECT_EQ(device_->CreateTexture(w, h, 1, 0, format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    if (t != nullptr) textures_.push_back(t);
    return t;
  }

  // Lays the chain the lookup follows: row table, group 38's row (+12), block, the section named
  // "texinfo" with its count at +0x10, and 12-byte entries from +0x20. Each entry holds an index
  // handle, a palette handle and the fraction.
  void LayPictures() {
    WriteHostU32(kGroups, 39);
    WriteHostU32(kRows, HostAddress(kRowTable));
    WriteHostU32(kRowTable + 40 * 38 + 12, HostAddress(kBlock));
    WriteHostU32(kBlock + 0x20, kO1);
    WriteHostU32(kBlock + kO1 + 4, kO2);
    WriteHost(kSection, {'t', 'e', 'x', 'i', 'n', 'f', 'o', 0});
    WriteHostU32(kSection + 0x10, kTexinfoCount);
    for (int i = 0; i < kPictureCount; ++i) {
      const uint32_t record = kRecords + 48 * i;
      // Every record and cell gets distinct filler bytes, so the slot test can compare copies byte
      // for byte. Each record's +0x14 holds its texinfo index.
      for (uint32_t b = 0; b < 48; ++b) WriteHost(record + b, {static_cast<uint8_t>(0xA0 + i + b)});
      WriteHostU32(record + 0x14, kFirstK + i);
      const uint32_t cells = kCells + 0x100 * i;
      for (uint32_t b = 0; b < 0x100; ++b) WriteHost(cells + b, {static_cast<uint8_t>(0x30 + b)});
      LayHandle(cells, MakeIndex(kPictures[i]));
      LayHandle(cells + 0x80, MakePalette(kPictures[i]));
      const uint32_t entry = kSection + 0x20 + 12 * (kFirstK + i);
      WriteHostU32(entry, HostAddress(cells));
      WriteHostU32(entry + 4, HostAddress(cells + 0x80));
      std::memcpy(Host(entry + 8), &kFraction, 4);
    }
  }
  // handle -> +8 of its 64-byte block -> the texture.
  static void LayHandle(uint32_t handle, IDirect3DTexture9 *texture) {
    WriteHostU32(handle, HostAddress(handle + 0x20 + 8));
    WriteHostU32(handle + 0x20 + 8, Narrow(texture));
  }

  // Index of each colour of a picture; 0 transparent, 255 the columns between letters.
  std::map<uint32_t, uint8_t> &Indexes(uint32_t image) {
    std::map<uint32_t, uint8_t> &m = indexes_[image];
    if (!m.empty()) return m;
    m[kTransparent] = 0;
    m[kNoise] = kNoiseIndex;
    // Visible colours are numbered from 1 in row-major first-seen order, and must stay below 255.
    uint8_t next = 1;
    for (int r = 0; r < 26; ++r)
      for (int u = 0; u < 420; ++u)
        if (!m.count(Colour(image, r, u))) m[Colour(image, r, u)] = next++;
    EXPECT_LT(next, kNoiseIndex);
    return m;
  }
  // Stores the picture slanted: column c of row r holds the index of strip column 4 + c + s(r).
  IDirect3DTexture9 *MakeIndex(uint32_t image) {
    IDirect3DTexture9 *t = MakeTexture(kPictureWidth, 26, D3DFMT_L8);
    D3DLOCKED_RECT l{};
    EXPECT_EQ(t->LockRect(0, &l, nullptr, 0), D3D_OK);
    for (int r = 0; r < 26; ++r)
      for (int c = 0; c < kPictureWidth; ++c)
        static_cast<uint8_t *>(l.pBits)[r * l.Pitch + c] = Indexes(image)[Colour(image, r, 4 + c + kSlant[r])];
    t->UnlockRect(0);
    return t;
  }
  IDirect3DTexture9 *MakePalette(uint32_t image) {
    IDirect3DTexture9 *t = MakeTexture(256, 8, D3DFMT_A8R8G8B8);
    D3DLOCKED_RECT l{};
    EXPECT_EQ(t->LockRect(0, &l, nullptr, 0), D3D_OK);
    for (int r = 0; r < 8; ++r) {
      auto *row = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(l.pBits) + r * l.Pitch);
      // Unused indexes are filled with opaque blue. The other rows hold the label colours with RGB
      // inverted, so reading the wrong row fails the comparison.
      for (int i = 0; i < 256; ++i) row[i] = 0xFF0000FF;
      // Only the row the fraction picks holds the label's colours.
      for (const auto &[colour, index] : Indexes(image)) row[index] = r == kTrueRow ? colour : colour ^ 0x00FFFFFF;
    }
    t->UnlockRect(0);
    return t;
  }

  static uint8_t *Slot(int k) { return g_etiquettes.slots + kTailleSlot * k; }
  static uint32_t SlotU32(int k, uint32_t offset) { return U32(reinterpret_cast<uintptr_t>(Slot(k) + offset)); }

  // The textures each slot was composed with, held by the host in the game for the
  // process; here every test composes afresh.
  static void ReleaseComposedTextures() {
    if (g_etiquettes.slots == nullptr) return;
    for (int k = 0; k < kSlotsEtiquettes; ++k)
      for (uint32_t own : {kSlotOwnIndex, kSlotOwnPalette}) {
        const uint32_t texture = SlotU32(k, own);
        if (texture == 0) continue;
        reinterpret_cast<IDirect3DTexture9 *>(HostPointer(texture))->Release();
        std::memset(Slot(k) + own, 0, sizeof texture);
      }
  }

  // Composes from the model picture 0x260008, the same one FakeRecord can hide, and returns the
  // composer's result.
  int ComposeInto(int slot, const char *text) {
    uintptr_t record = 0;
    const uintptr_t entry = ModOptions_TrouverTexinfo(0x260008, &record);
    EXPECT_NE(entry, 0u);
    return ModOptions_ComposerEtiquette(slot, text, record, entry, device_);
  }

  // Every pixel of the slot's picture against the composition written here.
  void ExpectPicture(int slot, const Composed &want) {
    const ReadBack got = Read(SlotU32(slot, kSlotOwnIndex), SlotU32(slot, kSlotOwnPalette));
    ASSERT_EQ(got.width, static_cast<UINT>(want.width));
    // All 8 rows of the composed palette must be equal, so any fraction gives the same colours,
    // and index 0 must be 0.
    for (int r = 1; r < 8; ++r)
      EXPECT_TRUE(std::equal(got.palette.begin(), got.palette.begin() + 256, got.palette.begin() + 256 * r)) << r;
    EXPECT_EQ(got.palette[0], 0u);
    int wrong = 0;
    for (size_t i = 0; i < want.pixels.size(); ++i) {
      const uint32_t v = want.pixels[i];
      // A clear pixel must use index 0. A visible one must use a non-zero index whose palette
      // colour is exactly the expected one. Only the first 5 mismatches are reported.
      const bool ok = (v >> 24) == 0 ? got.index[i] == 0 : got.index[i] != 0 && got.palette[got.index[i]] == v;
      if (!ok && ++wrong <= 5)
        ADD_FAILURE() << "row " << i / want.width << " column " << i % want.width << std::hex << " want " << v
                      << " index " << int(got.index[i]) << " colour " << got.palette[got.index[i]];
    }
    EXPECT_EQ(wrong, 0);
  }

  // Empty Ligne keys and empty Fichier for sections 2 to 80 leave only option 1. It reads A=0 from
  // two.ini with Defaut=0, so it starts off.
  void LoadLines(const std::string &ecran, const std::string &option) {
    game_.Write("two.ini", "[S]\r\nA=0\r\n");
    std::string ini = "[ModOptionsLignes]\r\n";
    for (int k = 1; k <= 8; ++k) ini += "Ligne" + std::to_string(k) + "=\r\n";
    for (int n = 2; n <= 80; ++n) ini += "[ModOption" + std::to_string(n) + "]\r\nFichier=\r\n";
    ASSERT_TRUE(Load(ini + "[ModOptions]\r\nEcran=" + ecran + "\r\n[ModOption1]\r\nNom=" + option +
                     "\r\nFichier=two.ini\r\nSection=S\r\nCles=A\r\nDefaut=0\r\n"));
  }
  size_t Count(const std::string &text) const {
    const std::string log = Log();
    size_t n = 0;
    // Searching from at + 1 counts overlapping occurrences too.
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  IDirect3DDevice9 *device_ = nullptr;
  std::vector<IDirect3DTexture9 *> textures_;
  std::map<uint32_t, std::map<uint32_t, uint8_t>> indexes_;
};

// All three words fit within 274, so the pictures are 274 wide and differ only in their centring.
TEST_F(Labels, TheThreeWordsMatchACompositionWrittenApart) {
  KnowD3d9();
  struct Case {
    const char *text;
    int used;
  } cases[] = {{"EXTRA OPTIONS", 232}, {"ROLLBACK", 153}, {"EXTRA CONTENT", 243}};
  for (int k = 0; k < 3; ++k) {
    const Composed want = Compose(cases[k].text);
    ASSERT_EQ(want.used, cases[k].used);
    ASSERT_EQ(want.width, 274);
    ASSERT_EQ(ComposeInto(k, cases[k].text), 1) << Log();
    EXPECT_TRUE(Logged("Etiquette \"" + std::string(cases[k].text) + "\" composee avec les lettres du jeu (" +
                       std::to_string(cases[k].used) + " colonnes sur 274, " + std::to_string(Colours(want)) +
                       " couleurs)."))
        << Log();
    ExpectPicture(k, want);
  }
  EXPECT_EQ((274 - 232) / 2, 21) << "EXTRA OPTIONS sits 21 columns in";
}

TEST_F(Labels, DashAndFiveAreSetFromTheirPictures) {
  KnowD3d9();
  ASSERT_EQ(ComposeInto(4, "X-5 E"), 1) << Log();
  ExpectPicture(4, Compose("X-5 E"));
}

// The slot copies the model record, but its +0x14 is 2032 + slot (0x7F2 for slot 2). At +0x30 and
// +0x34 it points to two handles inside itself, and at +0x38 it holds 0.0625. Each handle's first
// word points 8 bytes into its own 64-byte block, the same shape as LayHandle.
TEST_F(Labels, TheSlotIsWhatTheHostReadsAsRecordAndTexinfo) {
  KnowD3d9();
  ASSERT_EQ(ComposeInto(2, "TOOLS"), 1);
  const uint8_t *s = Slot(2);
  const uint32_t base = Narrow(s);
  std::vector<uint8_t> record = ReadHost(kRecords, 48);
  std::memcpy(record.data() + 0x14, "\xF2\x07\x00\x00", 4);  // 2032 + 2
  EXPECT_EQ(std::vector<uint8_t>(s, s + 48), record);
  EXPECT_EQ(SlotU32(2, 0x30), base + 0x3C);
  EXPECT_EQ(SlotU32(2, 0x34), base + 0x8C);
  float fraction = 0;
  std::memcpy(&fraction, s + 0x38, 4);
  EXPECT_EQ(fraction, 0.0625f);
  const uint32_t handles[2][6] = {{0x3C, 0x54, 0x3004, 0x4C, 0xDC, kCells}, {0x8C, 0xA4, 0x3005, 0x9C, 0xE0, kCells + 0x80}};
  for (const auto &h : handles) {
    EXPECT_EQ(SlotU32(2, h[0]), base + h[1]);
    EXPECT_EQ(SlotU32(2, h[0] + 4), 1u);
    EXPECT_EQ(SlotU32(2, h[0] + 8), h[2]);
    EXPECT_EQ(SlotU32(2, h[0] + 12), base + h[3]);
    // The model's block: the 64 bytes from 8 before where its handle points.
    std::vector<uint8_t> block = ReadHost(h[5] + 0x20, 64);
    // The block is the model's 64 bytes, except that +4 is changed and +8 holds the texture shown,
    // taken from the slot's +0xDC or +0xE0.
    std::memcpy(block.data() + 4, "\x00\x00\x01\x00", 4);
    const uint32_t shown = SlotU32(2, h[4]);
    std::memcpy(block.data() + 8, &shown, 4);
    EXPECT_EQ(std::vector<uint8_t>(s + h[3], s + h[3] + 64), block);
  }
  // The host follows the texinfo entry three times to the textures.
  const auto follow = [](uint32_t a) { return U32(HostPointer(U32(HostPointer(U32(HostPointer(a)))))); };
  EXPECT_EQ(follow(base + 0x30), SlotU32(2, 0xDC));
  EXPECT_EQ(follow(base + 0x34), SlotU32(2, 0xE0));
}

TEST_F(Labels, TheWidestWordAndTheEmptyText) {
  KnowD3d9();
  ASSERT_EQ(ComposeInto(0, ""), 1);
  EXPECT_TRUE(Logged("Etiquette \"\" composee avec les lettres du jeu (-1 colonnes sur 274, 0 couleurs)."));
  const ReadBack empty = Read(SlotU32(0, 0xDC), SlotU32(0, 0xE0));
  EXPECT_EQ(empty.width, 274u);
  EXPECT_EQ(empty.index, std::vector<uint8_t>(274 * 26, 0));
  // 19 O, an E and a space end at 407: the widest picture, 408 columns.
  const std::string widest = std::string(19, 'O') + "E ";
  ASSERT_EQ(ComposeInto(1, widest.c_str()), 1);
  ExpectPicture(1, Compose(widest));
  EXPECT_EQ(Compose(widest).width, 408);
  // 20 O and an I end at 408.
  const std::string tooWide = std::string(20, 'O') + "I";
  EXPECT_EQ(ComposeInto(2, tooWide.c_str()), 0);
  EXPECT_TRUE(Logged("Mot \"" + tooWide + "\" trop long (407 colonnes)."));
}

// Composing needs menu state 9 and both training words at 0. Two lines give labels 0 and 1: EXTRA
// OPTIONS and ROLLBACK ON, with ROLLBACK OFF in slot 10.
TEST_F(Labels, TheMainMenuComposesOnceOfflineAndTheLookupsAnswer) {
  LoadLines("0", "Rollback");
  ASSERT_EQ(g_modOptions.nbLignes, 2);
  uint32_t id = 0x2607F0;
  WriteHostU32(kMenuState, 8);
  mo_tick();
  EXPECT_EQ(g_moEtiquettesPretes, 0) << "not the main menu";
  EXPECT_EQ(mo_record_c(&id), 0) << "before the labels are ready";
  WriteHostU32(kTrainingB, 1);
  WriteHostU32(kMenuState, 9);
  mo_tick();
  EXPECT_EQ(g_moEtiquettesPretes, 0) << "online";
  WriteHostU32(kTrainingB, 0);
  mo_tick();
  ASSERT_EQ(g_moEtiquettesPretes, 1) << Log();
  EXPECT_TRUE(Logged("Etiquette \"EXTRA OPTIONS\" composee avec les lettres du jeu (232 colonnes sur 274, " +
                     std::to_string(Colours(Compose("EXTRA OPTIONS"))) + " couleurs)."));
  EXPECT_EQ(Count("composee avec les lettres du jeu"), 3u) << "the line, its ON and OFF pictures";
  ExpectPicture(1, Compose("ROLLBACK ON"));
  ExpectPicture(10, Compose("ROLLBACK OFF"));
  EXPECT_EQ(g_etiquettes.nbEtiquettes, 2);
  EXPECT_EQ(g_etiquettes.baseTitres, 0);
  // The option is off: its line shows the OFF picture.
  EXPECT_EQ(SlotU32(1, 0x54), SlotU32(10, 0xDC));
  EXPECT_EQ(SlotU32(1, 0xA4), SlotU32(10, 0xE0));
  mo_tick();
  EXPECT_EQ(Count("composee avec les lettres du jeu"), 3u) << "once for the process";

  // sheet 0x27 is the label sheet of another language.
  const uint32_t languages[11] = {2, 38, 38, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E};
  std::memcpy(Host(kSheetTable + 48 * 5), languages, sizeof languages);
  struct Lookup {
    uint32_t id;
    int slot;  // -1: the host's
  } lookups[] = {{0x2607F0, 0}, {0x2607F1, 1}, {0x2607F2, -1}, {0x2607EF, -1}, {0x0007F0, -1},
                 {0x2707F1, 1}, {0x2E07F0, 0}, {0x2F07F0, -1}, {0x26080A, -1}};
  for (const Lookup &l : lookups) {
    uint32_t record = l.id, texinfo = l.id;
    EXPECT_EQ(mo_record_c(&record), l.slot >= 0) << std::hex << l.id;
    EXPECT_EQ(mo_texinfo_c(&texinfo), l.slot >= 0) << std::hex << l.id;
    if (l.slot < 0) continue;
    EXPECT_EQ(record, Narrow(Slot(l.slot)));
    // The texinfo answer is the slot's address plus 0x30, where its entry starts.
    EXPECT_EQ(texinfo, Narrow(Slot(l.slot)) + 0x30);
  }

  // Choosing the line turns the option on, and its line shows its own picture again.
  DWORD old;
  VirtualProtect(Host(kSoundEntry), 1, PAGE_EXECUTE_READWRITE, &old);
  WriteHost(kSoundEntry, {0xC3});
  // menuItem is stored as an offset from the host's base, so the host calls Item.
  g_lieuxModOptions.menuItem = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&Item)) - HostAddress(0);
  WriteHostU32(kItem + 4, 97);
  ASSERT_EQ(mo_decide_c(1, 2), 1);
  EXPECT_EQ(SlotU32(1, 0x54), SlotU32(1, 0xDC));
  EXPECT_EQ(SlotU32(1, 0xA4), SlotU32(1, 0xE0));
  ASSERT_EQ(mo_decide_c(1, 2), 1);
  EXPECT_EQ(SlotU32(1, 0x54), SlotU32(10, 0xDC));
  EXPECT_EQ(SlotU32(1, 0xA4), SlotU32(10, 0xE0));
  WriteHost(kSoundEntry, {0x00});
}

TEST_F(Labels, TheOptionsScreenGetsThePageTitlesAfterTheLines) {
  LoadLines("72", "Rollback");
  ASSERT_EQ(g_modOptions.nbLignes, 1);
  mo_tick();
  ASSERT_EQ(g_moEtiquettesPretes, 1) << Log();
  EXPECT_EQ(g_etiquettes.baseTitres, 1);
  EXPECT_EQ(g_etiquettes.nbEtiquettes, 4);
  ExpectPicture(1, Compose("TOOLS"));
  ExpectPicture(2, Compose("ROLLBACK"));
  ExpectPicture(3, Compose("EXTRA CONTENT"));
  uint32_t id = 0x2607F3;
  EXPECT_EQ(mo_record_c(&id), 1);
  id = 0x2607F4;
  EXPECT_EQ(mo_record_c(&id), 0);
}

TEST_F(Labels, MoreThanSixLinesLeaveTheTitlesOut) {
  std::string ini = "[ModOptionsLignes]\r\n";
  for (int k = 1; k <= 8; ++k) ini += "Ligne" + std::to_string(k) + "=" + (k <= 6 ? "BLOCK" : "") + "\r\n";
  for (int n = 2; n <= 80; ++n) ini += "[ModOption" + std::to_string(n) + "]\r\nFichier=\r\n";
  game_.Write("two.ini", "[S]\r\nA=0\r\n");
  ASSERT_TRUE(Load(ini + "[ModOptions]\r\nEcran=72\r\n[ModOption1]\r\nNom=Rollback\r\nFichier=two.ini\r\n"
                         "Section=S\r\nCles=A\r\n"));
  ASSERT_EQ(g_modOptions.nbLignes, 7) << Log();
  mo_tick();
  ASSERT_EQ(g_moEtiquettesPretes, 1) << Log();
  EXPECT_EQ(g_etiquettes.baseTitres, 0);
  EXPECT_EQ(g_etiquettes.nbEtiquettes, 7);
  EXPECT_EQ(Count("composee avec les lettres du jeu"), 7u);
  uint32_t id = 0x2607F6;
  EXPECT_EQ(mo_record_c(&id), 1);
  id = 0x2607F7;
  EXPECT_EQ(mo_record_c(&id), 0);
}

TEST_F(Labels, ARefusedCharacterEndsCompositionForTheProcess) {
  struct Case {
    const char *label;
    const char *line;
  } cases[] = {{"ROLLBACk ON", "Lettre 'k' introuvable (ou etiquette pas chargee)."},
               {"TAG ON", "Lettre 'G' introuvable (ou etiquette pas chargee)."},
               {"ROLLBACK 4", "Lettre '4' introuvable (ou etiquette pas chargee)."}};
  // Each case runs its own SetUp and TearDown, so every refusal starts from a fresh state.
  for (const Case &c : cases) {
    SetUp();
    LoadLines("0", "Rollback");
    std::strcpy(g_modOptions.lignes[1].libelle, c.label);
    mo_tick();
    EXPECT_TRUE(Logged(c.line)) << Log();
    EXPECT_EQ(g_moEtiquettesPretes, 0);
    EXPECT_EQ(g_etiquettes.demarree, 1);
    // The cause gone, still no second attempt.
    std::strcpy(g_modOptions.lignes[1].libelle, "ROLLBACK ON");
    const size_t composed = Count("composee avec les lettres du jeu");
    mo_tick();
    EXPECT_EQ(Count("composee avec les lettres du jeu"), composed);
    EXPECT_EQ(g_moEtiquettesPretes, 0);
    uint32_t id = 0x2607F0;
    EXPECT_EQ(mo_record_c(&id), 0);
    TearDown();
  }
}

// While the model has no record nothing is started or logged, and the next tick tries again. A
// handle that leads to something other than a texture ends the attempt for the process.
TEST_F(Labels, AMissingModelIsWaitedForAndAModelThatIsNoTextureIsFinal) {
  LoadLines("0", "Rollback");
  g_hideModel = 1;
  const size_t before = Log().size();
  mo_tick();
  EXPECT_EQ(g_etiquettes.demarree, 0);
  EXPECT_EQ(Log().size(), before) << "nothing logged while the model picture is missing";
  g_hideModel = 0;
  // The model's index handle leads to a block that holds no texture.
  WriteHostU32(kCells + 0x28, HostAddress(kNotATexture));
  mo_tick();
  EXPECT_TRUE(Logged("Modele : texture inattendue."));
  EXPECT_EQ(g_etiquettes.demarree, 1);
  EXPECT_EQ(g_moEtiquettesPretes, 0);
}

// Patches the host code with mov rax, imm64 followed by jmp rax, aimed at FakeRecord. The refusals
// cover a texinfo index equal to the count, group 38 with only 38 groups, a name with 'x' at byte
// 6, and a section offset of 0.
TEST_F(Labels, TheTexinfoLookupThroughTheHostsFaceTextureAndItsRefusals) {
  // No continuation stored yet: GameFaceTexture answers.
  mo_record_suite = 0;
  const uint64_t target = reinterpret_cast<uintptr_t>(&FakeRecord);
  std::vector<uint8_t> jump = {0x48, 0xB8};
  for (int b = 0; b < 8; ++b) jump.push_back(static_cast<uint8_t>(target >> (8 * b)));
  jump.insert(jump.end(), {0xFF, 0xE0});
  WriteHostCode(kFaceTexture, jump);
  uintptr_t record = 0;
  EXPECT_EQ(ModOptions_TrouverTexinfo(0x260018, &record), HostAt(kSection + 0x20 + 12 * (kFirstK + 2)));
  EXPECT_EQ(record, HostAt(kRecords + 48 * 2));
  EXPECT_EQ(ModOptions_TrouverTexinfo(0x123456, nullptr), 0u) << "no record";
  WriteHostU32(kRecords + 0x14, kTexinfoCount);
  EXPECT_EQ(ModOptions_TrouverTexinfo(0x260008, nullptr), 0u) << "k at the count";
  WriteHostU32(kRecords + 0x14, kTexinfoCount - 1);
  EXPECT_NE(ModOptions_TrouverTexinfo(0x260008, nullptr), 0u) << "k below the count";
  WriteHostU32(kGroups, 38);
  EXPECT_EQ(ModOptions_TrouverTexinfo(0x260008, nullptr), 0u) << "group 38 of 38";
  WriteHostU32(kGroups, 39);
  WriteHost(kSection + 6, {'x'});
  EXPECT_EQ(ModOptions_TrouverTexinfo(0x260008, nullptr), 0u) << "not texinfo";
  WriteHost(kSection + 6, {'o'});
  WriteHostU32(kBlock + kO1 + 4, 0);
  EXPECT_EQ(ModOptions_TrouverTexinfo(0x260008, nullptr), 0u) << "no section";
}

// A pointer passes only if it is 4-aligned, at or above 0x10000, and its class table lies inside
// d3d9.dll and belongs to a texture; a surface is refused.
TEST_F(Labels, OnlyDirect3DTexturesPass) {
  KnowD3d9();
  IDirect3DTexture9 *t = MakeTexture(16, 16, D3DFMT_L8);
  const auto p = reinterpret_cast<uintptr_t>(t);
  EXPECT_EQ(ModOptions_VerifierTexture(p), p);
  EXPECT_EQ(ModOptions_VerifierTexture(p + 2), 0u) << "not 4-aligned";
  EXPECT_EQ(ModOptions_VerifierTexture(0xFFFC), 0u) << "below 0x10000";
  EXPECT_EQ(ModOptions_VerifierTexture(HostAt(kNotATexture)), 0u) << "no class table in d3d9.dll";
  IDirect3DSurface9 *surface = nullptr;
  ASSERT_EQ(t->GetSurfaceLevel(0, &surface), D3D_OK);
  EXPECT_EQ(ModOptions_VerifierTexture(reinterpret_cast<uintptr_t>(surface)), 0u) << "a surface, not a texture";
  surface->Release();
}

}  // namespace
}  // namespace vesk::test
