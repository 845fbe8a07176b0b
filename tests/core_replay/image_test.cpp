// The replay menu's pictures over a picture table laid into the fake host as the host
// keeps it, with real L8 index and A8R8G8B8 palette textures of a Direct3D 9 device:
// every copied pixel is the palette row's colour of its index.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "core/replay/replay_etat.h"
#include "core/replay/replay_images.h"
#include "tests/core_replay/replay_host.h"
#include "tests/rollback_loop/host_code.h"
#include "testsupport/fake_host.h"

namespace replay_test {
namespace {

// The picture table, written from the host's layout at free host offsets.
constexpr uint32_t kRows = 0x2100000;      // 40-byte group rows
// The group's block: its word at +32 holds the sub-block offset kO1, and the sub-block's word at
// +4 holds kO2. kO2 is texinfo's offset from this block, so the texinfo header lands at 0x2110100.
constexpr uint32_t kBlock = 0x2110000;     // the group's block
constexpr uint32_t kO1 = 0x40;             // block + 32: the sub-block's offset
constexpr uint32_t kO2 = 0x100;            // sub-block + 4: texinfo's offset from the block
// Each entry k uses 0x100 bytes here: the index chain's handle at +0 and the palette chain's at
// +0x80, each followed 0x40 later by its 64-byte block. Entries 0 and 1 therefore fill 0x000 to
// 0x1FF without overlap.
constexpr uint32_t kHandles = 0x2112000;   // handles and 64-byte texture blocks
// Resource records sit 48 bytes apart. FaceTexture hands out record k's host address, and
// WriteTable puts k at its offset 20. The "index past the entries" case shows that value is
// checked against texinfo's entry count.
constexpr uint32_t kRecords = 0x2113000;   // resource records
// The group in the high 16 bits of kFace and kStage. Its row sits at kRows + 40 * 0xCA, and a
// group count of kGroup + 1 makes it the last row in range.
constexpr uint32_t kGroup = 0xCA;
constexpr uint32_t kFace = 0x00CA0005;     // k = 0: a 93 x 54 picture
constexpr uint32_t kStage = 0x00CA0006;    // k = 1: a 124 x 72 picture
constexpr uint32_t kEntries = 2;
// Rows of the 256-wide palette texture; row r holds Colour(i, r) at column i.
constexpr UINT kPaletteRows = 8;
// The row every entry selects. WriteF32 stores (5 + 0.5) / 8 = 0.6875, the row's centre as a
// texture coordinate, and ExpectPicture wants row 5's colours.
constexpr uint32_t kRow = 5;

// Texinfo's header address, kBlock + kO2 = 0x2110100, where the tag and (at +16) the entry count
// go.
uint32_t Info() { return kBlock + kO2; }
// Entries are 12 bytes each, starting at texinfo + 32: index-texture handle, palette handle, then
// palette row as a float. Entry(1) is 0x211012C.
uint32_t Entry(uint32_t k) { return Info() + 32 + 12 * k; }

// An opaque colour with red = row, green = index and blue = 255 - index, so each (index, row) pair
// differs; index 3 in row 5 gives 0xFF0503FC.
uint32_t Colour(uint32_t index, uint32_t row) { return 0xFF000000u | row << 16 | index << 8 | (255 - index); }
// The cast wraps the pattern to a byte, so all 256 values occur; at (92, 53) it is 1333 mod 256 =
// 53.
uint8_t IndexAt(int x, int y) { return static_cast<uint8_t>(x * 7 + y * 13); }

// Planted as the host's texture lookup: each known picture id gets its resource record's host
// address and any other id gets 0, which the "no resource record" case (0x00CA0007) relies on.
uint32_t FaceTexture(uint32_t id) {
  if (id == kFace) return HostAddress(kRecords);
  if (id == kStage) return HostAddress(kRecords + 48);
  return 0;
}

void WriteF32(uint32_t offset, float value) { vesk::rollback::WriteHostF32(offset, value); }

// Calls seen by the planted cue functions. active is what CueActive reports for kGroup, where 0
// means the host has not loaded it yet.
struct CueCalls {
  int cues = 0, stops = 0;
  uint32_t cueArguments[3] = {};
  uint32_t active = 0;
};
CueCalls g_calls;
// Counts the cue and keeps its last three arguments; always returns 1.
uint32_t Cue(uint32_t group, uint32_t a, uint32_t b) {
  ++g_calls.cues;
  g_calls.cueArguments[0] = group;
  g_calls.cueArguments[1] = a;
  g_calls.cueArguments[2] = b;
  return 1;
}
uint32_t CueActive(uint32_t group) { return group == kGroup ? g_calls.active : 0; }
// A stop of kGroup counts 1 and any other group counts 100, so a stray stop pushes the count far
// past the 1 the stage test expects.
uint32_t CueStop(uint32_t group) {
  g_calls.stops += group == kGroup ? 1 : 100;
  return 0;
}
// Stage 10 maps to kStage and every other stage to a picture in group 0x12, which the stage test
// expects to be refused as not kGroup.
uint32_t StagePicture(uint32_t stage) { return stage == 10 ? kStage : 0x00120001; }
// Only character 40 has a picture; 0xFFFFFFFF means none, as in NoPicture.
uint32_t CharacterPicture(uint32_t character) { return character == 40 ? kFace : 0xFFFFFFFF; }
// Planted back at the end of the face test, so later tests find no character pictures.
uint32_t NoPicture(uint32_t) { return 0xFFFFFFFF; }

class ReplayPictures : public ::testing::Test {
 protected:
  // Runs once per suite. The device must exist before the three textures are made, and the host
  // functions planted here stay in place for every test.
  static void SetUpTestSuite() {
    StartOnce();
    device_ = new vesk::test::HostDevice;
    // An ASSERT in a void function only returns from it, leaving the textures null.
    ASSERT_TRUE(device_->Create());
    index_[0] = IndexTexture(93, 54);
    index_[1] = IndexTexture(124, 72);
    palette_ = PaletteTexture();
    using vesk::rollback::PlantHostFunction;
    PlantHostFunction(kFaceTexture, reinterpret_cast<const void*>(&FaceTexture));
    PlantHostFunction(kCue, reinterpret_cast<const void*>(&Cue));
    PlantHostFunction(kCueActive, reinterpret_cast<const void*>(&CueActive));
    PlantHostFunction(kCueStop, reinterpret_cast<const void*>(&CueStop));
    PlantHostFunction(kStagePicture, reinterpret_cast<const void*>(&StagePicture));
  }

  // Releases each texture that was made before deleting the device that made them.
  static void TearDownTestSuite() {
    for (IDirect3DTexture9* t : {index_[0], index_[1], palette_}) {
      if (t) t->Release();
    }
    delete device_;
  }

  // The table is rewritten before every test because the refusal cases corrupt it; logFrom_ marks
  // where this test's log lines begin.
  void SetUp() override {
    WriteTable();
    logFrom_ = Log().size();
  }

  // Host fields are 32 bits, so a pointer above 4 GiB fails the test; the value is still truncated
  // and returned.
  static uint32_t Narrow(const void* pointer) {
    const auto address = reinterpret_cast<uintptr_t>(pointer);
    EXPECT_LE(address, 0xFFFFFFFFu) << "a host field holds 32 bits";
    return static_cast<uint32_t>(address);
  }

  // Fills a managed, lockable L8 texture with one IndexAt byte per pixel. Rows step by lock.Pitch,
  // which can exceed the width.
  static IDirect3DTexture9* IndexTexture(UINT w, UINT h) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(device_->Device()->CreateTexture(w, h, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    // Creation failed, and the EXPECT above has already marked the test failed.
    if (t == nullptr) return nullptr;
    D3DLOCKED_RECT lock{};
    EXPECT_EQ(t->LockRect(0, &lock, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < h; ++y) {
      auto* row = static_cast<uint8_t*>(lock.pBits) + y * lock.Pitch;
      for (UINT x = 0; x < w; ++x) row[x] = IndexAt(static_cast<int>(x), static_cast<int>(y));
    }
    t->UnlockRect(0);
    return t;
  }

  // 256 columns by kPaletteRows rows of A8R8G8B8, with the 32-bit pixel at column i of row r set
  // to Colour(i, r).
  static IDirect3DTexture9* PaletteTexture() {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(device_->Device()->CreateTexture(256, kPaletteRows, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3D_OK);
    if (t == nullptr) return nullptr;
    D3DLOCKED_RECT lock{};
    EXPECT_EQ(t->LockRect(0, &lock, nullptr, 0), D3D_OK);
    for (uint32_t r = 0; r < kPaletteRows; ++r) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lock.pBits) + r * lock.Pitch);
      for (uint32_t i = 0; i < 256; ++i) row[i] = Colour(i, r);
    }
    t->UnlockRect(0);
    return t;
  }

  // A texture three pointers away: handle -> +8 of a 64-byte block -> the texture.
  static uint32_t Chain(uint32_t at, IDirect3DTexture9* texture) {
    // The handle at `at` points to block + 8, which holds the texture pointer; an entry stores the
    // returned handle address. For at = kHandles, block + 8 is kHandles + 0x48.
    const uint32_t block = at + 0x40;
    vesk::test::WriteHostU32(at, HostAddress(block + 8));
    vesk::test::WriteHostU32(block + 8, Narrow(texture));
    return HostAddress(at);
  }

  // Lays out the whole path the lookup walks: group count and rows, the row's block, the sub-block
  // and texinfo offsets, texinfo's tag and entries, and each record's entry index.
  static void WriteTable() {
    using vesk::test::WriteHostU32;
    // A group count of kGroup + 1 keeps row kGroup in range; the "group past the table" case
    // writes kGroup to push it out.
    WriteHostU32(kImageGroups, kGroup + 1);
    WriteHostU32(kImageRows, HostAddress(kRows));
    // The block pointer sits at +12 of the 40-byte row.
    WriteHostU32(kRows + 40 * kGroup + 12, HostAddress(kBlock));
    WriteHostU32(kBlock + 32, kO1);
    WriteHostU32(kBlock + kO1 + 4, kO2);
    // An eight-byte tag including its NUL; the "not texinfo" case turns byte 7 into 'x'.
    vesk::test::WriteHost(Info(), {'t', 'e', 'x', 'i', 'n', 'f', 'o', 0});
    // The entry count at +16; writing 0 puts every record's index out of range.
    WriteHostU32(Info() + 16, kEntries);
    for (uint32_t k = 0; k < kEntries; ++k) {
      WriteHostU32(Entry(k), Chain(kHandles + 0x100 * k, index_[k]));
      WriteHostU32(Entry(k) + 4, Chain(kHandles + 0x100 * k + 0x80, palette_));
      // Each entry selects kRow through its centre coordinate 0.6875; the refusal cases write 1.0,
      // -0.2 and NaN here instead.
      WriteF32(Entry(k) + 8, (kRow + 0.5f) / kPaletteRows);
      // Record k names entry k, which ties kFace to the 93 x 54 entry and kStage to the 124 x 72
      // one.
      WriteHostU32(kRecords + 48 * k + 20, k);
    }
  }

  // Counts pixels off their expected colour, so a failure reports one number rather than one
  // message per pixel; pixels must hold w * h values.
  static void ExpectPicture(const std::vector<uint32_t>& pixels, int w, int h) {
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) wrong += pixels[y * w + x] != Colour(IndexAt(x, y), kRow) ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0);
  }

  // Searches only the log written since SetUp, so lines from earlier tests cannot match.
  bool Logged(const std::string& pattern) const { return std::regex_search(LogSince(logFrom_), std::regex(pattern)); }

  static vesk::test::HostDevice* device_;
  static IDirect3DTexture9* index_[2];
  static IDirect3DTexture9* palette_;
  size_t logFrom_ = 0;
};

vesk::test::HostDevice* ReplayPictures::device_ = nullptr;
IDirect3DTexture9* ReplayPictures::index_[2] = {};
IDirect3DTexture9* ReplayPictures::palette_ = nullptr;

// The face is copied into a 93-wide, 54-high buffer; a return of 1 means it was copied, and
// success logs no image_non_reconnue.
TEST_F(ReplayPictures, EveryPixelIsThePaletteRowsColourOfItsIndex) {
  std::vector<uint32_t> pixels(93 * 54, 0);
  ASSERT_EQ(ReplayMenu_Image(kFace, 93, pixels.data(), 54), 1);
  ExpectPicture(pixels, 93, 54);
  EXPECT_FALSE(Logged("image_non_reconnue"));
}

// Each case breaks one link of the table or asks with a wrong id or width; logged says whether the
// refusal must appear in the log.
TEST_F(ReplayPictures, PicturesNotFoundOrOfAnotherShapeAreRefused) {
  struct Case {
    const char* what;
    void (*change)();
    uint32_t id;
    int width;
    bool logged;
  };
  const Case cases[] = {
      {"no picture", [] {}, 0xFFFFFFFF, 93, false},
      {"no resource record", [] {}, 0x00CA0007, 93, false},
      {"group past the table", [] { vesk::test::WriteHostU32(kImageGroups, kGroup); }, kFace, 93, true},
      {"no block", [] { vesk::test::WriteHostU32(kRows + 40 * kGroup + 12, 0); }, kFace, 93, true},
      {"no sub-block", [] { vesk::test::WriteHostU32(kBlock + 32, 0); }, kFace, 93, true},
      {"no texinfo offset", [] { vesk::test::WriteHostU32(kBlock + kO1 + 4, 0); }, kFace, 93, true},
      {"not texinfo", [] { vesk::test::Host(Info())[7] = 'x'; }, kFace, 93, true},
      {"index past the entries", [] { vesk::test::WriteHostU32(Info() + 16, 0); }, kFace, 93, true},
      {"another width", [] {}, kFace, 92, true},
      {"the index texture in the palette's place",
       [] { vesk::test::WriteHostU32(Entry(0) + 4, vesk::test::ReadHostU32(Entry(0))); }, kFace, 93, true},
      {"a null texture", [] { vesk::test::WriteHostU32(kHandles + 0x40 + 8, 0); }, kFace, 93, true},
      {"a texture below 64 KiB", [] { vesk::test::WriteHostU32(kHandles + 0x40 + 8, 0x8000); }, kFace, 93, true},
      {"the palette row past the palette", [] { WriteF32(Entry(0) + 8, 1.0f); }, kFace, 93, true},
      {"a negative palette row", [] { WriteF32(Entry(0) + 8, -0.2f); }, kFace, 93, true},
      {"no palette row", [] { WriteF32(Entry(0) + 8, std::numeric_limits<float>::quiet_NaN()); }, kFace, 93, true},
  };
  // Each case starts from a whole table and applies its one change; the buffer is prefilled with
  // 0x12345678.
  for (const Case& c : cases) {
    WriteTable();
    c.change();
    const size_t from = Log().size();
    std::vector<uint32_t> pixels(93 * 54, 0x12345678);
    EXPECT_EQ(ReplayMenu_Image(c.id, c.width, pixels.data(), 54), 0) << c.what;
    // The refusal line names the id in decimal. The two cases with no picture or no record must
    // not produce it.
    const std::string line = "ReplayMenu image_non_reconnue " + std::to_string(static_cast<long>(c.id)) + " 0 0";
    EXPECT_EQ(LogSince(from).find(line) != std::string::npos, c.logged) << c.what << "\n" << LogSince(from);
  }
}

// A face is fetched through the planted CharacterPicture only on its first request, which sets
// requested and ok; a later request leaves even a changed pixel alone.
TEST_F(ReplayPictures, AFaceIsCopiedOnceWhenFirstAskedFor) {
  vesk::rollback::PlantHostFunction(kCharacterPicture, reinterpret_cast<const void*>(&CharacterPicture));
  Visage& face = g_replayMenu.visages[40];
  ASSERT_EQ(face.requested, 0);
  ReplayMenu_DemanderVisage(40);
  EXPECT_EQ(face.requested, 1);
  EXPECT_EQ(face.ok, 1);
  ExpectPicture(std::vector<uint32_t>(face.pixels, face.pixels + 93 * 54), 93, 54);
  // Zeroing one pixel shows whether the second request copies again.
  face.pixels[0] = 0;
  ReplayMenu_DemanderVisage(40);
  EXPECT_EQ(face.pixels[0], 0u) << "asked for once per process";
  ReplayMenu_DemanderVisage(49);  // past the character ids: nothing
  vesk::rollback::PlantHostFunction(kCharacterPicture, reinterpret_cast<const void*>(&NoPicture));
}

// Four entries on stages 10, 11, 10 and 80 are written under the menu's lock.
TEST_F(ReplayPictures, StagePicturesAreAskedForThenCopiedOnceTheHostHasThem) {
  EtatReplayMenu& e = g_replayMenu;
  EnterCriticalSection(&e.section);
  const uint8_t stages[] = {10, 11, 10, 80};
  for (size_t i = 0; i < 4; ++i) {
    std::memset(&e.liste.entrees[i], 0, sizeof e.liste.entrees[i]);
    e.liste.entrees[i].stage = stages[i];
  }
  e.liste.nombre = 4;
  LeaveCriticalSection(&e.section);

  // The planted functions share g_calls, so it starts empty here.
  g_calls = {};
  // While CueActive reports 0 the host is still loading: the two calls cue kGroup once with 0, 0
  // and copy nothing.
  ReplayMenu_Miniatures();
  ReplayMenu_Miniatures();
  EXPECT_EQ(g_calls.cues, 1) << "asked for once while the host loads";
  EXPECT_EQ(g_calls.cueArguments[0], kGroup);
  EXPECT_EQ(g_calls.cueArguments[1], 0u);
  EXPECT_EQ(g_calls.cueArguments[2], 0u);
  EXPECT_TRUE(Logged(R"(ReplayMenu miniatures_demandees 0 0 0\r?\n)"));
  EXPECT_EQ(e.miniatures[10].requested, 0);

  // The host now reports kGroup loaded. The next call stops the cue once, copies stage 10, marks
  // stage 11 requested while refusing its group-0x12 picture, and raises version.
  g_calls.active = 1;
  const long version = e.version;
  ReplayMenu_Miniatures();
  EXPECT_EQ(g_calls.stops, 1);
  EXPECT_EQ(e.miniatures[10].requested, 1);
  EXPECT_EQ(e.miniatures[10].ok, 1);
  ExpectPicture(std::vector<uint32_t>(e.miniatures[10].pixels, e.miniatures[10].pixels + 124 * 72), 124, 72);
  EXPECT_EQ(e.miniatures[11].requested, 1);
  EXPECT_EQ(e.miniatures[11].ok, 0) << "a picture of another group is not taken";
  EXPECT_TRUE(Logged(R"(ReplayMenu miniatures_copiees 1 0 0\r?\n)"));
  EXPECT_GT(e.version, version);

  // Every listed stage is now requested, so this call neither cues nor stops again.
  ReplayMenu_Miniatures();
  EXPECT_EQ(g_calls.cues, 1);
  EXPECT_EQ(g_calls.stops, 1) << "every stage was asked for: nothing more";
  // Empties the list so these entries do not carry into later tests.
  e.liste.nombre = 0;
}

}  // namespace
}  // namespace replay_test
