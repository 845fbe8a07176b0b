// The thumbnails end to end on a real Direct3D 9 device: the compiled table's files
// without danger_zone.raw8 (every later file moves up), a picture converted through the
// imaging component and one too small, the host's three pictures painted on the visit's
// first frame, and the virtual pictures reached through the record and texinfo lookups.
// The module's thumbnails live for the process: one load, then the checks.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "tests/core_stageslots/vignettes_host.h"
#include "testsupport/tests_end.h"

namespace vesk::test::vignettes {
namespace {

// First of the virtual picture ids; the tests reach the four virtual pictures as kIdsVirtuels + 0
// to + 3.
constexpr uint32_t kIdsVirtuels = 0xCA0100;

// The host's own lookups, as the continuations reach them.
std::vector<uint32_t> g_hote;
// Each id asked is pushed to g_hote in call order. The answer is 0x5000 plus the id's low 12 bits,
// so 0xCA0104 gives 0x5104 and the test can tell this lookup answered.
uint32_t RecordHote(uint32_t image) {
  g_hote.push_back(image);
  return 0x5000 + (image & 0xFFF);
}
uint32_t TexinfoHote(uint32_t image) {
  g_hote.push_back(image);
  return 0x6000 + (image & 0xFFF);
}

// A 24-bit bottom-up BMP of one colour.
std::vector<uint8_t> Bmp(int32_t w, int32_t h, uint8_t b, uint8_t g, uint8_t r) {
  // Each row is padded to a multiple of 4 bytes: a width of 61 gives 183 + 3 = 186, masked to 184,
  // while a width of 1240 gives 3720 unchanged.
  const uint32_t pas = (3 * w + 3) & ~3u;
  // The 54-byte header is the 14-byte file header followed by the 40-byte info header; the pixel
  // rows come right after it.
  const uint32_t taille = 54 + pas * h;
  std::vector<uint8_t> o(taille, 0);
  const auto u32 = [&](size_t at, uint32_t v) { std::memcpy(&o[at], &v, 4); };
  o[0] = 'B';
  o[1] = 'M';
  u32(2, taille);
  u32(10, 54);
  u32(14, 40);
  u32(18, static_cast<uint32_t>(w));
  u32(22, static_cast<uint32_t>(h));
  o[26] = 1;
  o[28] = 24;
  u32(34, pas * h);
  // A positive height makes the file bottom-up, but every pixel has the same colour, so row order
  // does not change the picture.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = &o[54 + y * pas + 3 * x];
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  return o;
}

// Both fixtures share this state through E(); a non-null device marks the suite setup as already
// done.
struct Etat {
  std::wstring dossier;
  TestDevice* device = nullptr;
  std::vector<TexturesImage> hote;
};
Etat& E() {
  static Etat etat;
  return etat;
}

// File i is written with Raw8(i + 1). The tests later rebuild the expected bytes from that seed:
// Raw8(4) to Raw8(6) are azuchi, azuchi_2 and titan.
const char* const kFichiers[] = {"crimson.raw8", "crimson_2.raw8", "fireworks.raw8",
                                 "azuchi.raw8",  "azuchi_2.raw8",  "titan.raw8"};

uint32_t U32(uint32_t adresse) { return vesk::LoadHostU32(vesk::HostPointer(adresse)); }

IDirect3DTexture9* Tex(uint32_t adresse) { return reinterpret_cast<IDirect3DTexture9*>(vesk::HostPointer(adresse)); }

// The virtual pictures' textures, which the host holds once built (four pictures, their
// groups' palettes shared), then the host's pictures and the device.
const auto* const g_lache = AtTheTestsEnd([] {
  // The set releases a shared palette texture only once, even when several virtual pictures point
  // at it.
  std::set<IDirect3DTexture9*> virtuelles;
  if (Note("images_virtuelles_pretes 4 0 0"))
    for (uint32_t v = 0; v < 4; ++v) {
      const uint32_t entree = texinfo_c(kIdsVirtuels + v);
      // The three reads follow texinfo entry -> handle -> block + 8 -> texture, as PoserPoignee
      // lays them out; entree + 4 leads to the palette.
      virtuelles.insert(Tex(U32(U32(U32(entree)))));
      virtuelles.insert(Tex(U32(U32(U32(entree + 4)))));
    }
  for (IDirect3DTexture9* t : virtuelles) t->Release();
  // The device is freed only after every texture made on it has been released.
  LacherDevice(E().device, E().hote);
});

class Vignettes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Etat& e = E();
    // Visite calls this setup again, so this check keeps the files, the log and the module load to
    // a single run.
    if (e.device != nullptr) return;
    e.dossier = DossierTemporaire(L"vignettes");
    for (int i = 0; i < 6; ++i) {
      const std::string nom = kFichiers[i];
      EcrireFichier(e.dossier + std::wstring(nom.begin(), nom.end()), Raw8(i + 1));
    }
    EcrireFichier(e.dossier + L"picture.bmp", Bmp(1240, 720, 40, 80, 160));
    // At 61 pixels this picture is narrower than the 62-pixel minimum crop, so its load is refused
    // and stage 49 logs it unreadable.
    EcrireFichier(e.dossier + L"petit.bmp", Bmp(61, 100, 40, 80, 160));
    OuvrirJournal(e.dossier);
    e.device = new TestDevice(640, 480);
    // Without a device the setup stops here; SetUp then fails each test instead of the tests
    // touching a null device.
    if (e.device->device == nullptr) return;
    // The host's pictures are laid before EtapeNiveaux and before the loads, so the module finds
    // the records and the texinfo section already in place.
    e.hote = PoserImages(e.device->device);
    // COM is initialised before any thumbnail is loaded.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    StageSlots_DossierVignettes(e.dossier.c_str());
    EtapeNiveaux();
    StageSlots_ChargerVignette(48, L"picture.bmp");
    StageSlots_ChargerVignette(49, L"petit.bmp");
  }
  void SetUp() override { ASSERT_NE(E().device->device, nullptr); }
};

TEST_F(Vignettes, WithoutDangerZoneEveryLaterFileMovesUpOneRecord) {
  EXPECT_TRUE(Note("vignette_illisible 43 0 0")) << LireJournal();
  const struct {
    int stage;
    uint32_t id;
  } cas[] = {{44, 0xCA0019}, {45, 0xCA001B}, {18, 0xCA001C}, {23, 0xCA0100}, {68, 0xCA0101}, {28, 0xCA0102}, {48, 0xCA0103}};
  for (const auto& c : cas)
    EXPECT_TRUE(Note("vignette " + std::to_string(c.stage) + " " + std::to_string(c.id) + " 0")) << c.stage;
  // Stage 67 gets no line of its own; the later test checks it reuses 0xCA0100.
  EXPECT_EQ(LireJournal().find(" StageSlots vignette 67 "), std::string::npos) << "0x43 shares azuchi.raw8";
  EXPECT_TRUE(Note("vignette_illisible 49 0 0")) << "61 x 100 is too small";
  EXPECT_TRUE(Note("vignettes_crochet 1 0 0"));
  EXPECT_TRUE(Note("images_virtuelles_prevues 3 0 0"));
  // Seven loads: the six files plus picture.bmp.
  EXPECT_EQ(StageSlots_VignettesChargees(), 7);
  EXPECT_EQ(g_tablesNiveaux.images[44], 0xCA0019u);
  EXPECT_EQ(g_tablesNiveaux.images[45], 0xCA001Bu);
  EXPECT_EQ(g_tablesNiveaux.images[18], 0xCA001Cu);
}

TEST_F(Vignettes, TheLookupsJumpToTheirHooksFromTheHostsStockStarts) {
  for (uint32_t site : {kImageRecord, kImageTexinfo}) {
    const std::vector<uint8_t> octets = ReadHost(site, 7);
    EXPECT_EQ(octets[0], 0xE9) << std::hex << site;
  }
  // The jump's rel32 target is the site + 5 + rel, which must equal record_hook.
  const uint32_t rel = ReadHostU32(kImageRecord + 1);
  EXPECT_EQ(vesk::HostAt(kImageRecord) + 5 + static_cast<int32_t>(rel), reinterpret_cast<uintptr_t>(&record_hook));
}

class Visite : public Vignettes {
 protected:
  static void SetUpTestSuite() {
    Vignettes::SetUpTestSuite();
    if (E().device->device == nullptr) return;
    // The menu's first word is the stage-menu class address; one menu_update_before call is the
    // visit's first frame.
    Menu menu;
    menu_update_before(menu.Adresse());
  }
};

TEST_F(Visite, TheFirstFramePaintsTheHostsThreePicturesByteForByte) {
  // Each entry is the file index of host picture i. The -1 entry keeps the 0x11 index fill and the
  // 0x22 palette fill.
  const int fichiers[] = {0, -1, 1, 2};  // 0xCA001A is not the module's
  for (int i = 0; i < 4; ++i) {
    const TexturesImage& t = E().hote[i];
    // An L8 texture is 124 x 72 = 8928 bytes; the palette is 8 rows of 256 A8R8G8B8 entries, 1024
    // bytes each.
    const std::vector<uint8_t> indices = Relire(t.index, 124, 72);
    const std::vector<uint8_t> palette = Relire(t.palette, 1024, 8);
    ASSERT_EQ(indices.size(), 8928u);
    ASSERT_EQ(palette.size(), 8192u);
    if (fichiers[i] < 0) {
      EXPECT_EQ(indices, std::vector<uint8_t>(8928, 0x11));
      EXPECT_EQ(palette, std::vector<uint8_t>(8192, 0x22));
      continue;
    }
    const std::vector<uint8_t> fichier = Raw8(fichiers[i] + 1);
    EXPECT_TRUE(std::equal(indices.begin(), indices.end(), fichier.begin())) << i;
    for (int r = 0; r < 8; ++r) {
      const auto rangee = palette.begin() + 1024 * r;
      // Only the picture's own row kRangs[i] (0, 1, 2 or 7) takes the file's 1024 palette bytes
      // that follow its 8928 indices.
      if (r == kRangs[i])
        EXPECT_TRUE(std::equal(rangee, rangee + 1024, fichier.begin() + 8928)) << i;
      else
        EXPECT_EQ(std::vector<uint8_t>(rangee, rangee + 1024), std::vector<uint8_t>(1024, 0x22)) << i << " " << r;
    }
  }
  // The numbers are decimal ids and palette rows: 13238297 is 0xCA0019 on row 0. A count of 1
  // shows each picture is painted exactly once.
  EXPECT_EQ(Compte("vignette_peinte 13238297 0 0"), 1u) << LireJournal();
  EXPECT_EQ(Compte("vignette_peinte 13238299 2 0"), 1u);
  EXPECT_EQ(Compte("vignette_peinte 13238300 7 0"), 1u);
}


TEST_F(Visite, VirtualIdsLeadThroughTheirRecordsToTheirOwnPixelsAndPaletteRows) {
  ASSERT_TRUE(Note("images_virtuelles_pretes 4 0 0")) << LireJournal();
  EXPECT_EQ(g_tablesNiveaux.images[23], 0xCA0100u);
  EXPECT_EQ(g_tablesNiveaux.images[67], 0xCA0100u);
  EXPECT_EQ(g_tablesNiveaux.images[68], 0xCA0101u);
  EXPECT_EQ(g_tablesNiveaux.images[28], 0xCA0102u);
  EXPECT_EQ(g_tablesNiveaux.images[48], 0xCA0103u);
  for (uint32_t v = 0; v < 4; ++v) {
    const uint32_t record = record_c(kIdsVirtuels + v);
    ASSERT_NE(record, 0u);
    const uint32_t entree = texinfo_c(kIdsVirtuels + v);
    // The texinfo entry sits 0x30 bytes into the virtual record.
    EXPECT_EQ(entree, record + 0x30);
    // The copy of 0xCA0019's record, its index in the group changed.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(vesk::HostPointer(record)), Host(Record(0)), 0x14), 0);
    EXPECT_EQ(U32(record + 0x14), 0x100 + v);
    float fraction;
    std::memcpy(&fraction, reinterpret_cast<const void*>(vesk::HostPointer(entree + 8)), 4);
    // For example v = 1 gives 1.5 / 8 = 0.1875, which is palette row 1.
    EXPECT_EQ(fraction, (v + 0.5f) / 8) << v;
    IDirect3DTexture9* index = Tex(U32(U32(U32(entree))));
    IDirect3DTexture9* palette = Tex(U32(U32(U32(entree + 4))));
    D3DSURFACE_DESC d{};
    ASSERT_EQ(index->GetLevelDesc(0, &d), D3D_OK);
    EXPECT_EQ(d.Format, D3DFMT_L8);
    EXPECT_EQ(d.Width, 124u);
    EXPECT_EQ(d.Height, 72u);
    const std::vector<uint8_t> indices = Relire(index, 124, 72);
    const std::vector<uint8_t> rangees = Relire(palette, 1024, 8);
    ASSERT_EQ(rangees.size(), 8192u);
    if (v < 3) {
      // Virtual pictures 0 to 2 are azuchi, azuchi_2 and titan (seeds 4 to 6), each with palette
      // row v; picture 3 is the converted bmp.
      const std::vector<uint8_t> fichier = Raw8(static_cast<int>(v) + 4);
      EXPECT_TRUE(std::equal(indices.begin(), indices.end(), fichier.begin())) << v;
      EXPECT_TRUE(std::equal(rangees.begin() + 1024 * v, rangees.begin() + 1024 * (v + 1), fichier.begin() + 8928));
    } else {
      // The converted picture: its frame and clear corners, its fixed entries.
      EXPECT_EQ(indices[0], 0);
      EXPECT_EQ(indices[123], 0);
      EXPECT_EQ(indices[1], 255);
      EXPECT_EQ(indices[124 * 35 + 1], 255);
      EXPECT_EQ(indices[124 * 71 + 123], 0);
      // Entry 0 is transparent white, and entry 255 is opaque.
      const std::vector<uint8_t> fixes = {255, 255, 255, 0};
      EXPECT_EQ(std::vector<uint8_t>(rangees.begin() + 1024 * 3, rangees.begin() + 1024 * 3 + 4), fixes);
      EXPECT_EQ(rangees[1024 * 3 + 4 * 255 + 3], 255);
    }
  }
  const std::vector<uint8_t> vides(1024 * 4, 0);
  const uint32_t entree = texinfo_c(kIdsVirtuels);
  // All four virtual pictures share one palette texture, so rows 4 to 7 carry no picture.
  const std::vector<uint8_t> rangees = Relire(Tex(U32(U32(U32(entree + 4)))), 1024, 8);
  EXPECT_EQ(std::vector<uint8_t>(rangees.begin() + 4096, rangees.end()), vides)
      << "rows without a virtual picture stay zero";
}

TEST_F(Visite, OtherIdsReachTheHostsOwnLookups) {
  // The host lookups are swapped out and put back at the end; only EXPECTs run in between, so the
  // restore always happens.
  const uintptr_t record = record_original, texinfo = texinfo_original;
  record_original = reinterpret_cast<uintptr_t>(&RecordHote);
  texinfo_original = reinterpret_cast<uintptr_t>(&TexinfoHote);
  g_hote.clear();
  // 0xCA0104 lies past the four loaded virtual pictures, and 0xCA00FF lies below their range.
  EXPECT_EQ(record_c(0xCA0104), 0x5104u) << "past the count";
  EXPECT_EQ(texinfo_c(0xCA0104), 0x6104u);
  EXPECT_EQ(record_c(0xCA0019), 0x5019u);
  EXPECT_EQ(texinfo_c(0xCA00FF), 0x60FFu);
  // Each call reaches the host lookup exactly once, in the order made.
  EXPECT_EQ(g_hote, (std::vector<uint32_t>{0xCA0104, 0xCA0104, 0xCA0019, 0xCA00FF}));
  record_original = record;
  texinfo_original = texinfo;
}

}  // namespace
}  // namespace vesk::test::vignettes
