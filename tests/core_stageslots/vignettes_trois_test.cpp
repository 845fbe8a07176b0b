// Three thumbnails on a real Direct3D 9 device: files of 9951 and 9953 bytes refused,
// two stages sharing one file, no record or texinfo hook, and the host's pictures
// painted on the first frame of a visit and again at every 60th.
#include <gtest/gtest.h>

#include <vector>

#include "tests/core_stageslots/vignettes_host.h"
#include "testsupport/tests_end.h"

namespace vesk::test::vignettes {
namespace {

// Suite state kept in one function-local static, so every test and the end-of-tests release below
// see the same folder, device and host pictures.
struct Etat {
  std::wstring dossier;
  TestDevice* device = nullptr;
  std::vector<TexturesImage> hote;
};
Etat& E() {
  static Etat etat;
  return etat;
}

// Initializing this namespace-scope constant registers the release of the device and the host's
// pictures during static initialization; the pointer itself is never read.
const auto* const g_lache = AtTheTestsEnd([] { LacherDevice(E().device, E().hote); });

class Trois : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Etat& e = E();
    e.dossier = DossierTemporaire(L"vignettes3_");
    EcrireFichier(e.dossier + L"danger_zone.raw8", Raw8(1));
    // Raw8(1) is 124 × 72 index bytes plus a 1024-byte palette, 9952 bytes in all (see the checks
    // at 75 and 77), so these two files sit one byte on either side of it.
    EcrireFichier(e.dossier + L"crimson.raw8", Raw8(2, 9951));
    EcrireFichier(e.dossier + L"crimson_2.raw8", Raw8(3, 9953));
    EcrireFichier(e.dossier + L"fireworks.raw8", Raw8(4));
    EcrireFichier(e.dossier + L"AZUCHI.RAW8", Raw8(5));
    OuvrirJournal(e.dossier);
    e.device = new TestDevice(640, 480);
    // Without a device the suite stops here; SetUp then fails each test on its own instead of
    // letting it dereference an empty device.
    if (e.device->device == nullptr) return;
    e.hote = PoserImages(e.device->device);
    // The folder is set before EtapeNiveaux, and the tests only read the journal and tables this
    // step leaves behind.
    StageSlots_DossierVignettes(e.dossier.c_str());
    EtapeNiveaux();
  }
  void SetUp() override { ASSERT_NE(E().device->device, nullptr); }
};

TEST_F(Trois, WrongSizesAreUnreadableAndSharedFilesShareOneRecord) {
  const std::string journal = LireJournal();
  // 13238297 is 0xCA0019, the record checked at 56; 13238299 and 13238300 are 0xCA001B and
  // 0xCA001C.
  EXPECT_TRUE(Note("vignette 43 13238297 0")) << journal;
  EXPECT_TRUE(Note("vignette_illisible 44 0 0")) << "9951 bytes";
  EXPECT_TRUE(Note("vignette_illisible 45 0 0")) << "9953 bytes";
  EXPECT_TRUE(Note("vignette 18 13238299 0"));
  EXPECT_TRUE(Note("vignette 23 13238300 0"));
  // Stage 67 reuses stage 23's record (same value at 58 and 59) and writes no line of its own.
  EXPECT_EQ(journal.find(" StageSlots vignette 67 "), std::string::npos);
  // Five files written, two refused: three records.
  EXPECT_EQ(StageSlots_VignettesChargees(), 3);
  EXPECT_EQ(g_tablesNiveaux.images[43], 0xCA0019u);
  EXPECT_EQ(g_tablesNiveaux.images[18], 0xCA001Bu);
  EXPECT_EQ(g_tablesNiveaux.images[23], 0xCA001Cu);
  EXPECT_EQ(g_tablesNiveaux.images[67], 0xCA001Cu);
  EXPECT_EQ(g_tablesNiveaux.images[44], 0u);
}

TEST_F(Trois, ThreeThumbnailsPlaceNoLookupHook) {
  EXPECT_TRUE(Note("vignettes_crochet 1 0 0")) << LireJournal();
  // Slot 7 of both tables still holds its stock entry, so no lookup hook was written.
  EXPECT_EQ(ReadHost(kImageRecord, 7), kEntreeImage);
  EXPECT_EQ(ReadHost(kImageTexinfo, 7), kEntreeImage);
  EXPECT_EQ(LireJournal().find("images_virtuelles"), std::string::npos);
}

TEST_F(Trois, TheHostsPicturesArePaintedOnTheFirstFrameAndAgainEvery60th) {
  Menu menu;
  menu_update_before(menu.Adresse());
  const std::vector<uint8_t> fichier = Raw8(1);
  const TexturesImage& t = E().hote[0];
  std::vector<uint8_t> indices = Relire(t.index, 124, 72);
  // The painted index bytes must equal the first 8928 bytes of the file, and the palette the 1024
  // bytes after them.
  EXPECT_TRUE(std::equal(indices.begin(), indices.end(), fichier.begin()));
  const std::vector<uint8_t> palette = Relire(t.palette, 1024, 1);
  EXPECT_TRUE(std::equal(palette.begin(), palette.end(), fichier.begin() + 8928));

  // The host reloads its picture: the next recheck paints it again, without a new line.
  D3DLOCKED_RECT l{};
  ASSERT_EQ(t.index->LockRect(0, &l, nullptr, 0), D3D_OK);
  // Rows are filled one at a time through Pitch, since a locked row may be wider than 124 bytes.
  for (int y = 0; y < 72; ++y) std::memset(static_cast<uint8_t*>(l.pBits) + y * l.Pitch, 0x11, 124);
  t.index->UnlockRect(0);
  // The visit's next frames, counted here (the menu's own count would start a new visit
  // after a pause of the test's thread).
  uint32_t images = 1;
  while (images < 59) StageSlots_PeindreVignettes(images);
  // Up to frame 59 the overwritten picture stays as the test left it; only the 60th frame repaints
  // it.
  EXPECT_EQ(Relire(t.index, 124, 72), std::vector<uint8_t>(8928, 0x11)) << "frame 59";
  StageSlots_PeindreVignettes(images);
  indices = Relire(t.index, 124, 72);
  EXPECT_TRUE(std::equal(indices.begin(), indices.end(), fichier.begin())) << "frame 60";
  // The repaint at frame 60 adds no journal line.
  EXPECT_EQ(Compte("vignette_peinte 13238297 0 0"), 1u);
}

TEST_F(Trois, AMissingHostPictureIsLoggedAtTheVisitsFrame600Only) {
  // Hides record 0xCA001B so its host picture is missing for this visit.
  g_cacherImage = 0xCA001B;
  StageSlots_NouvelleVisite();
  uint32_t images = 0;
  while (images < 599) StageSlots_PeindreVignettes(images);
  EXPECT_EQ(Compte("vignette_sans_fiche 13238299 0 0"), 0u);
  StageSlots_PeindreVignettes(images);
  EXPECT_EQ(Compte("vignette_sans_fiche 13238299 0 0"), 1u) << LireJournal();
  // The new visit paints stage 43 again on its first frame, hence a second line.
  EXPECT_EQ(Compte("vignette_peinte 13238297 0 0"), 2u) << "painted again in the new visit";
  // Reset so the last test sees every host picture.
  g_cacherImage = 0;
}

}  // namespace
}  // namespace vesk::test::vignettes

namespace vesk::test::vignettes {
namespace {

// Last in this executable: it fills the records up to 19.
TEST_F(Trois, ATwentiethDistinctFileIsRefusedWhileKnownOnesAreStillShared) {
  // Sixteen new files on top of the three records make nineteen.
  for (int i = 0; i < 16; ++i) {
    const std::wstring nom = L"plus" + std::to_wstring(i) + L".raw8";
    EcrireFichier(E().dossier + nom, Raw8(10 + i));
    EXPECT_TRUE(StageSlots_ChargerVignette(50 + i, nom)) << i;
  }
  EXPECT_EQ(StageSlots_VignettesChargees(), 19);
  EXPECT_TRUE(Note("vignette 65 13238543 0")) << "record 18: 0xCA010F";
  EcrireFichier(E().dossier + L"plus16.raw8", Raw8(30));
  EXPECT_FALSE(StageSlots_ChargerVignette(66, L"plus16.raw8"));
  EXPECT_TRUE(Note("vignettes_trop_nombreuses 66 19 0")) << LireJournal();
  // A known file, named in another case, is shared with stage 43's record rather than counted as a
  // twentieth.
  EXPECT_TRUE(StageSlots_ChargerVignette(70, L"Danger_Zone.raw8")) << "a known file, any case";
  EXPECT_EQ(g_tablesNiveaux.images[70], 0xCA0019u);
}

}  // namespace
}  // namespace vesk::test::vignettes
