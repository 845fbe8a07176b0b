// The main-menu handlers in the fake host: the rewrite handed to the host as a
// new description offset, the host's own menu online or in another language,
// and a line's choice writing its option's file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/options/mod_options_menu.h"
#include "core/options/mod_options_menu_hooks.h"
#include "tests/core_options/options_fixture.h"

namespace vesk::test {
namespace {

constexpr uint32_t kTrainingA = 0xF8F208;
constexpr uint32_t kSheetTable = 0xEC34A8;
constexpr uint32_t kSoundEntry = 0x557C40;
constexpr uint32_t kObjet = 0x1700000, kArgument = 0x1700100, kDescription = 0x1800000;
constexpr uint32_t kH = 0x100;
constexpr uint32_t kItem = 0x1700200;

// The host pointer for a fake host offset, as the 32-bit value the handlers take and return.
uint32_t HostAddress(uint32_t offset) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Host(offset))); }

class MenuHost : public OptionsFolder {
 protected:
  void SetUp() override {
    OptionsFolder::SetUp();
    game_.Write("two.ini", "[S]\r\nA=0\r\n");
    std::string sansLignes = "[ModOptionsLignes]\r\n";
    for (int k = 1; k <= 8; ++k) sansLignes += "Ligne" + std::to_string(k) + "=\r\n";
    // The compiled table's own options stay out.
    for (int n = 2; n <= 80; ++n) sansLignes += "[ModOption" + std::to_string(n) + "]\r\nFichier=\r\n";
    ASSERT_TRUE(Load(sansLignes + "[ModOptions]\r\nEcran=0\r\nPosition=6\r\n[ModOption1]\r\nNom=Two\r\nFichier=two.ini\r\n"
                     "Section=S\r\nCles=A, B\r\nDefaut=0\r\n"));
    // The one option loads as two lines: the tests below use id 96 for the entry line and 97 for
    // the option line, with 98 past them.
    ASSERT_EQ(g_modOptions.nbLignes, 2);
    // The host's description at h + d: lists, lines and links after the header, at
    // offsets counted from d.
    const uint32_t d = HostAddress(kDescription) - kH;
    // The object's word at 0x60 holds d and the argument holds kH, so the argument's value plus d
    // lands on the description; the returned argument is checked the same way.
    WriteHostU32(kObjet + 0x60, d);
    WriteHostU32(kArgument, kH);
    const uint32_t entete[6] = {2, kH + 0x40, 10, kH + 0x70, 9, kH + 0x160};
    std::memcpy(Host(kDescription), entete, sizeof entete);
    const uint32_t listes[12] = {15, 0, 0, 0, 9, 0, 0x11, 0, 0, 0, 3, 0};
    std::memcpy(Host(kDescription + 0x40), listes, sizeof listes);
    for (uint32_t r = 0; r < 9; ++r) {
      const uint32_t ligne[6] = {15, 1 + r, 0, r, 0, 0};
      std::memcpy(Host(kDescription + 0x70 + 24 * r), ligne, sizeof ligne);
      const uint32_t lien[4] = {15, r, 0xFFFFFFFFu, 0};
      std::memcpy(Host(kDescription + 0x160 + 16 * r), lien, sizeof lien);
    }
    const uint32_t ligne11[6] = {0x11, 50, 0, 0, 0, 0};
    std::memcpy(Host(kDescription + 0x70 + 24 * 9), ligne11, sizeof ligne11);
    // Snapshot of the host's description, used to show that the build leaves it untouched.
    avant_ = ReadHost(kDescription, 0x200);
    g_lieuxModOptions = {};
    // menuItem is stored relative to the host base, so the module calls Item, which always answers
    // kItem; the tests write the chosen line's id at kItem + 4.
    g_lieuxModOptions.menuItem = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&Item)) - HostAddress(0);
  }
  // Clears what the tests set, so each test starts with kTrainingA at 0, no pictures ready and an
  // empty sheet table.
  void TearDown() override {
    g_lieuxModOptions = {};
    g_moEtiquettesPretes = 0;
    WriteHostU32(kTrainingA, 0);
    WriteHost(kSheetTable, std::vector<uint8_t>(48, 0));
    OptionsFolder::TearDown();
  }

  static uint32_t Item(uint32_t, uint32_t) { return HostAddress(kItem); }
  std::vector<uint8_t> avant_;
};

TEST_F(MenuHost, TheBuildGetsTheModulesCopyAndTheHostsDescriptionStays) {
  const uint32_t rendu = mo_build_note(HostAddress(kObjet), HostAddress(kArgument));
  ASSERT_NE(rendu, HostAddress(kArgument));
  const uint32_t d = ReadHostU32(kObjet + 0x60);
  const uint8_t *bloc = ModOptions_Bloc();
  // The returned argument's word plus d points at the module's block, its own copy of the
  // description.
  EXPECT_EQ(*reinterpret_cast<const uint32_t *>(static_cast<uintptr_t>(rendu)) + d,
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(bloc)));
  uint32_t entete[6];
  std::memcpy(entete, bloc, sizeof entete);
  EXPECT_EQ(entete[0], 3u) << "the sub-list of the option line";
  // Compared with the host's 2, 10 and 9, there is one more list, two more lines and two more
  // links.
  EXPECT_EQ(entete[2], 12u);
  EXPECT_EQ(entete[4], 11u);
  // The host finds the tables at d + their offsets.
  const auto lignes = static_cast<uintptr_t>(d + entete[3]);
  // Three 24-byte lists starting at 0x40 end at 0x88.
  EXPECT_EQ(lignes, reinterpret_cast<uintptr_t>(bloc) + 0x88) << "after the three lists from 0x40";
  uint32_t nouvelle[6];
  std::memcpy(nouvelle, reinterpret_cast<const uint8_t *>(lignes) + 6 * 24, sizeof nouvelle);
  // The row at index 6 is the added one, placed by Position=6: list 15, id 96 and 6 in its fourth
  // word.
  const uint32_t attendue[6] = {15, 96, 0, 6, 0, 0};
  EXPECT_EQ(std::memcmp(nouvelle, attendue, sizeof attendue), 0);
  EXPECT_EQ(ReadHost(kDescription, 0x200), avant_);
  EXPECT_TRUE(Logged("Menu principal : 10e ligne (cle 0x60) au rang 6, qui ouvre notre sous-menu de 1 ligne(s) ; "
                     "pas des lignes 37 -> 33."));
}

TEST_F(MenuHost, OnlineEveryHandlerGivesTheHostsAnswer) {
  WriteHostU32(kTrainingA, 1);
  g_moEtiquettesPretes = 1;
  // With kTrainingA set, every handler passes the host's values through untouched and reports
  // nothing handled.
  EXPECT_EQ(mo_build_note(HostAddress(kObjet), HostAddress(kArgument)), HostAddress(kArgument));
  uint32_t id = 96;
  EXPECT_EQ(mo_label_c(&id), 0);
  EXPECT_EQ(id, 96u);
  EXPECT_EQ(mo_help_c(&id), 0);
  EXPECT_EQ(id, 96u);
  EXPECT_EQ(mo_text_c(0xC0FF0), nullptr);
  EXPECT_EQ(mo_decide_c(0, 0), 0);
  EXPECT_EQ(mo_errsnd_c(), 0);
}

TEST_F(MenuHost, OfflineTheLinesHaveTheirPicturesHelpAndSubList) {
  uint32_t id = 97;
  EXPECT_EQ(mo_label_c(&id), 0) << "no pictures yet: the host's label of the line taken as model";
  EXPECT_EQ(id, 0u);
  g_moEtiquettesPretes = 1;
  id = 97;
  EXPECT_EQ(mo_label_c(&id), 1);
  // Once the pictures are ready, the option line's label is replaced and 1 is returned.
  EXPECT_EQ(id, 0x2607F1u);
  id = 98;
  EXPECT_EQ(mo_label_c(&id), 0) << "past the module's lines";
  EXPECT_EQ(id, 98u);
  id = 96;
  EXPECT_EQ(mo_help_c(&id), 1);
  EXPECT_EQ(id, 0xC0FF0u);
  EXPECT_EQ(mo_text_c(0xC0FF2), nullptr);
  EXPECT_EQ(mo_text_c(0xC0FF1), g_modOptions.lignes[1].aideOff) << "the option is off";
  uint32_t liste = 240;
  // List 240 is known and rewritten to 1; 241 is not.
  EXPECT_EQ(mo_known_c(&liste), 1);
  EXPECT_EQ(liste, 1u);
  liste = 241;
  EXPECT_EQ(mo_known_c(&liste), 0);
}

TEST_F(MenuHost, ALineToggleWritesEveryKeyAndSwallowsOneErrorSound) {
  // The host's sound entry answers at once.
  DWORD ancienne;
  VirtualProtect(Host(kSoundEntry), 1, PAGE_EXECUTE_READWRITE, &ancienne);
  WriteHost(kSoundEntry, {0xC3});
  WriteHostU32(kItem + 4, 97);
  EXPECT_EQ(mo_decide_c(1, 2), 0) << "no pictures: no choice handled";
  g_moEtiquettesPretes = 1;
  // Choosing the option line sets every key listed in Cles, A and B, to 1, and the next error
  // sound is swallowed exactly once.
  EXPECT_EQ(mo_decide_c(1, 2), 1);
  EXPECT_EQ(GetPrivateProfileIntA("S", "A", -1, Path("two.ini").c_str()), 1u);
  EXPECT_EQ(GetPrivateProfileIntA("S", "B", -1, Path("two.ini").c_str()), 1u);
  EXPECT_EQ(mo_errsnd_c(), 1);
  EXPECT_EQ(mo_errsnd_c(), 0);
  // A second choice toggles both keys back to 0 and logs the OFF state.
  EXPECT_EQ(mo_decide_c(1, 2), 1);
  EXPECT_EQ(GetPrivateProfileIntA("S", "A", -1, Path("two.ini").c_str()), 0u);
  EXPECT_EQ(GetPrivateProfileIntA("S", "B", -1, Path("two.ini").c_str()), 0u);
  EXPECT_TRUE(Logged("Option \"TWO OFF\" : OFF (two.ini)."));
  WriteHostU32(kItem + 4, 96);
  EXPECT_EQ(mo_decide_c(1, 2), 0) << "the entry line with Ecran 0";
  // Puts the sound entry byte back to 0.
  WriteHost(kSoundEntry, {0x00});
}

// The host's screen routines as the entry line calls them.
struct ScreenCalls {
  int loads = 0, opens = 0;
  uint32_t manager = 0, screen = 0;
};
// Records how often each routine ran and the last manager and screen handed over; it is reset
// before every attempt.
ScreenCalls g_screen;
void ScreenLoad(uint32_t manager, uint32_t, uint32_t) {
  ++g_screen.loads;
  g_screen.manager = manager;
}
void ScreenOpen(uint32_t manager, uint32_t screen) {
  ++g_screen.opens;
  g_screen.manager = manager;
  g_screen.screen = screen;
}
template <typename F>
uint32_t Place(F *function) {
  // Host places are offsets from the host base, like menuItem, so a test function's place is its
  // address minus that base.
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(function)) - HostAddress(0);
}

TEST_F(MenuHost, TheEntryLineOpensItsScreenOnlyWithEveryHostPlaceItUsesKnown) {
  constexpr uint32_t kScreenList = 0x1700300, kManagerWord = 0x1700400, kManager = 0x01234560;
  DWORD ancienne;
  VirtualProtect(Host(kSoundEntry), 1, PAGE_EXECUTE_READWRITE, &ancienne);
  WriteHost(kSoundEntry, {0xC3});
  WriteHostU32(kScreenList, 0);  // no object of the screen yet: it is loaded first
  WriteHostU32(kItem + 4, 96);
  g_moEtiquettesPretes = 1;
  g_modOptions.ecran = 70;
  mo_errsnd_c();  // a skip an earlier choice left
  // All four screen places are known; each row below takes one away, or keeps them all and sets
  // the manager word to 0.
  LieuxModOptions connus = g_lieuxModOptions;
  connus.screenList = kScreenList;
  connus.screenManager = kManagerWord;
  connus.screenOpen = Place(&ScreenOpen);
  connus.screenLoad = Place(&ScreenLoad);
  struct Row {
    const char *missing;
    uint32_t LieuxModOptions::*place;  // left unknown (0)
    uint32_t manager;                  // the manager word's value
  } rows[] = {{"GameScreenList", &LieuxModOptions::screenList, kManager},
              {"GameScreenManager", &LieuxModOptions::screenManager, kManager},
              {"GameScreenOpen", &LieuxModOptions::screenOpen, kManager},
              {"GameScreenLoad", &LieuxModOptions::screenLoad, kManager},
              {"the manager itself", nullptr, 0}};
  for (const Row &row : rows) {
    g_lieuxModOptions = connus;
    if (row.place != nullptr) g_lieuxModOptions.*row.place = 0;
    WriteHostU32(kManagerWord, row.manager);
    g_screen = {};
    // Any missing place or a zero manager makes the entry line decline, with no load, no open and
    // no error sound to swallow.
    EXPECT_EQ(mo_decide_c(1, 2), 0) << row.missing;
    EXPECT_EQ(g_screen.loads + g_screen.opens, 0) << row.missing;
    EXPECT_EQ(mo_errsnd_c(), 0) << row.missing;
  }
  g_lieuxModOptions = connus;
  WriteHostU32(kManagerWord, kManager);
  g_screen = {};
  EXPECT_EQ(mo_decide_c(1, 2), 1);
  // With everything known and the screen list empty, the screen is loaded and opened once each,
  // with the manager and screen 70 passed through.
  EXPECT_EQ(g_screen.loads, 1);
  EXPECT_EQ(g_screen.opens, 1);
  EXPECT_EQ(g_screen.manager, kManager);
  EXPECT_EQ(g_screen.screen, 70u);
  EXPECT_EQ(mo_errsnd_c(), 1);
  EXPECT_TRUE(Logged("Ecran 70 demande dans la scene 9 : objet absent (0 objets d ecran) : chargement demande."));
  g_modOptions.ecran = 0;
  WriteHost(kSoundEntry, {0x00});
}

TEST_F(MenuHost, AnotherLanguageKeepsTheHostsMenuLoggedOnce) {
  const uint32_t entree[11] = {1, 38, 38, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E};
  std::memcpy(Host(kSheetTable), entree, sizeof entree);
  // In another language the build keeps the host's argument on every call, and the log line
  // appears only once, since its first and last positions match.
  EXPECT_EQ(mo_build_note(HostAddress(kObjet), HostAddress(kArgument)), HostAddress(kArgument));
  EXPECT_EQ(mo_build_note(HostAddress(kObjet), HostAddress(kArgument)), HostAddress(kArgument));
  const std::string ligne = "Menu principal : jeu pas en anglais (planche 0x26 non chargee), ligne non ajoutee.";
  const std::string log = Log();
  EXPECT_NE(log.find(ligne), std::string::npos);
  EXPECT_EQ(log.find(ligne), log.rfind(ligne));
}

TEST_F(MenuHost, WithoutGameMenuItemNoLineIsAdded) {
  g_lieuxModOptions.menuItem = 0;
  // With menuItem unknown, the build leaves the host's argument as it is.
  EXPECT_EQ(mo_build_note(HostAddress(kObjet), HostAddress(kArgument)), HostAddress(kArgument));
}

}  // namespace
}  // namespace vesk::test
