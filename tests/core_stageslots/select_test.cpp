// The stage-select handlers with the module's objects linked into the fake host: the
// worker's two steps place their hooks on the host's stock bytes (read back) and leave
// other bytes alone, add their rows, and the handlers answer through the host functions
// planted at their offsets.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/stages/stage_select_handlers.h"
#include "core/stages/stage_slots_table.h"
#include "testsupport/fake_host.h"
#include "testsupport/fake_stages.h"

namespace {

using vesk::test::Host;
using vesk::test::ReadHost;
using vesk::test::WriteHost;
using vesk::test::WriteHostU32;
using vesk::test::stages::PlantHostFunction;
using Bytes = std::vector<uint8_t>;

// The host offsets the stage-select module reaches.
constexpr uint32_t kPreviewStop2 = 0x316160;
constexpr uint32_t kPreviewStop1 = 0x316290;
constexpr uint32_t kTextGroup = 0x677220;
constexpr uint32_t kStageUnlocked = 0x6892C0;
constexpr uint32_t kStageMenuFn = 0x6895C0;
constexpr uint32_t kMenuStopAnim = 0x699280;
constexpr uint32_t kStagePicture = 0x724EE0;
constexpr uint32_t kStageName = 0x7250F0;
constexpr uint32_t kStageCursorCall = 0x727E01;
constexpr uint32_t kStagePreview = 0x728B60;
constexpr uint32_t kStageConfirm = 0x729540;
constexpr uint32_t kStageOpen = 0x72AC4C;
constexpr uint32_t kStageMenuUpdate = 0x72BF30;
constexpr uint32_t kTextLookup = 0x745BA0;
constexpr uint32_t kMenuAddEntry = 0x7D80A0;
constexpr uint32_t kStageMenuClass = 0xC0D2CC;
constexpr uint32_t kStageMenuSlot = 0xC0D350;
constexpr uint32_t kPreviewObject = 0xF8A898;

// Offsets are added to the running executable's load base, where the fake host lays its bytes, so
// each offset names an address in the test process.
uintptr_t Base() { return reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr)); }
uintptr_t Adresse(uint32_t offset) { return Base() + offset; }
template <typename F>
uintptr_t Code(F* f) {
  return reinterpret_cast<uintptr_t>(f);
}

// Gives the little-endian displacement that an E8 or E9 instruction ending at fin needs to reach
// cible, wrapped to 32 bits. For example, fin 0x1005 and cible 0x1000 give FB FF FF FF.
Bytes Rel32(uintptr_t fin, uintptr_t cible) {
  const auto v = static_cast<uint32_t>(cible - fin);
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
// a is taken by value so a braced byte list can be passed and extended directly.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The jump at a host entry: E9 rel32 to the hook, NOP over the rest.
Bytes Saut(uint32_t offset, uintptr_t vers, size_t n) {
  // The 5-byte jump is padded with 0x90 up to n, so a 6-byte site expects E9, four displacement
  // bytes and one 0x90.
  Bytes octets = Cat({0xE9}, Rel32(Adresse(offset) + 5, vers));
  octets.resize(n, 0x90);
  return octets;
}

// The stock bytes each hooking step requires at its site before it writes. The picture and name
// entries are 6 bytes, and the others 5.
const Bytes kImageNom = {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08};
const Bytes kApercu = {0x55, 0x8B, 0xEC, 0x56, 0x57};
const Bytes kSeh = {0x55, 0x8B, 0xEC, 0x6A, 0xFF};
const Bytes kOuverture = {0x03, 0xF8, 0x89, 0x7D, 0xE4};

constexpr uint32_t kTrainingWord = 0xF8F208;  // set: the host is online

LecteurNiveaux Lecteur(std::span<const LigneStageSlots> table) {
  return [table](const wchar_t* s, const wchar_t* c, const wchar_t* d, wchar_t* sortie, size_t taille) {
    return StageSlots_LireDans(table, true, s, c, d, sortie, taille);
  };
}

// By default there are 30 menu entries, a found count of 27 and the compiled stage table.
ContexteGestionnaires Contexte(int32_t nombre = 30, uint8_t trouves = 27,
                               std::span<const LigneStageSlots> table = TableStageSlots) {
  ContexteGestionnaires contexte;
  contexte.base = Base();
  contexte.trouves = trouves;
  contexte.nombre = nombre;
  contexte.lire = Lecteur(table);
  return contexte;
}

// ---- what the planted host functions saw

struct Appel {
  // The first field tags which fake saw the call: 1 text group, 2 text lookup, 3 host name, 4
  // animation stop, 5 and 6 the two preview stops. AjoutEntree stores the list address there
  // instead.
  uintptr_t a, b, c, d, e;
  bool operator==(const Appel&) const = default;
};
// The planted fakes are plain functions with no context, so they report through this global. SetUp
// clears it before each test.
std::vector<Appel> g_appels;

void AjoutEntree(uintptr_t liste, uint32_t type, uint32_t index, int32_t a, int32_t b) {
  g_appels.push_back({liste, type, index, static_cast<uintptr_t>(a), static_cast<uintptr_t>(b)});
}
const wchar_t kCrimson[] = L"CRIMSON";
const wchar_t kHote[] = L"HOST";
// For example, text 0x1B0027 gives 0x3427.
uint32_t GroupeTexte(uint32_t texte, uint32_t groupe) {
  g_appels.push_back({1, texte, groupe, 0, 0});
  return 0x3400 | (texte & 0xFF);
}
// Only text 0x1B0027 in group 0x27 is known. Any other lookup answers 0, which sends the name
// handler to the host's own name function.
uintptr_t RechercheTexte(uint32_t groupe, uint32_t texte, uint32_t groupeTextes) {
  g_appels.push_back({2, groupe, texte, groupeTextes, 0});
  return texte == 0x1B0027 && groupe == 0x27 ? reinterpret_cast<uintptr_t>(kCrimson) : 0;
}
uintptr_t NomHote(uint32_t niveau) {
  g_appels.push_back({3, niveau, 0, 0, 0});
  return reinterpret_cast<uintptr_t>(kHote);
}
// Answers 0x50000 plus the stage, so a test can see which stage reached the host picture function.
uintptr_t ImageHote(uint32_t niveau) { return 0x50000 + niveau; }
// Argument 7 gives 0x1217, whose low byte is stage 23. Any other argument gives 0x4405, stage 5.
uintptr_t MenuFn(uintptr_t argument) { return argument == 7 ? 0x1217 : 0x4405; }
void ArretAnimation(uintptr_t proprietaire, uint32_t animation) { g_appels.push_back({4, proprietaire, animation}); }
void Arret1(uintptr_t objet) { g_appels.push_back({5, objet}); }
void Arret2(uintptr_t objet) { g_appels.push_back({6, objet}); }

struct Site {
  uint32_t offset;
  Bytes stock;
};
const Site kSitesEntree[] = {{kStagePicture, kImageNom}, {kStageName, kImageNom}, {kStagePreview, kApercu},
                             {kStageConfirm, kSeh},      {kStageUnlocked, kSeh}};

class StageSelectTest : public ::testing::Test {
 protected:
  // The hooking steps rewrite these sites, so each test restores the stock entry and opening bytes
  // first. It also sets the host offline, points the menu slot at the stock update function and
  // plants the fakes at their host offsets.
  void SetUp() override {
    for (const Site& s : kSitesEntree) WriteHost(s.offset, s.stock);
    WriteHost(kStageOpen, kOuverture);
    // The E8 sits one byte before kStageCursorCall, and its displacement, counted from
    // kStageCursorCall + 4, reaches the menu function.
    WriteHost(kStageCursorCall - 1, Cat({0xE8}, Rel32(Adresse(kStageCursorCall + 4), Adresse(kStageMenuFn))));
    WriteHostU32(kTrainingWord, 0);
    WriteHostU32(kStageMenuSlot, static_cast<uint32_t>(Adresse(kStageMenuUpdate)));
    PlantHostFunction(kMenuAddEntry, reinterpret_cast<const void*>(&AjoutEntree));
    PlantHostFunction(kTextGroup, reinterpret_cast<const void*>(&GroupeTexte));
    PlantHostFunction(kTextLookup, reinterpret_cast<const void*>(&RechercheTexte));
    PlantHostFunction(kStageMenuFn, reinterpret_cast<const void*>(&MenuFn));
    PlantHostFunction(kMenuStopAnim, reinterpret_cast<const void*>(&ArretAnimation));
    PlantHostFunction(kPreviewStop1, reinterpret_cast<const void*>(&Arret1));
    PlantHostFunction(kPreviewStop2, reinterpret_cast<const void*>(&Arret2));
    g_appels.clear();
  }
};

// The stage-entry step places 6-byte jumps at the picture and name entries and keeps nonzero
// original pointers for both.
TEST_F(StageSelectTest, TheEntryStepHooksPictureAndNameOnTheirStockBytes) {
  StageSlots_EtapeNiveaux(Contexte());
  EXPECT_EQ(ReadHost(kStagePicture, 6), Saut(kStagePicture, Code(&picture_hook), 6));
  EXPECT_EQ(ReadHost(kStageName, 6), Saut(kStageName, Code(&name_hook), 6));
  EXPECT_NE(picture_original, 0u);
  EXPECT_NE(name_original, 0u);
}

// With bytes other than the stock ones at every site, neither step writes, and no original pointer
// is set.
TEST_F(StageSelectTest, OtherBytesAtTheEntriesAreLeftAlone) {
  const Bytes autres = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x18};
  for (const Site& s : kSitesEntree) WriteHost(s.offset, autres);
  std::vector<StageSlotsCodeRow> lignes;
  StageSlots_EtapeNiveaux(Contexte());
  StageSlots_EtapeAlias(Contexte(), lignes);
  for (const Site& s : kSitesEntree) EXPECT_EQ(ReadHost(s.offset, 6), autres) << std::hex << s.offset;
  EXPECT_EQ(picture_original, 0u);
  EXPECT_EQ(preview_original, 0u);
  EXPECT_EQ(select_original, 0u);
  EXPECT_EQ(unlock_original, 0u);
}

TEST_F(StageSelectTest, NamesComeFromThePoolOrTheHostsTextsElseFromTheHostsOwnFunction) {
  StageSlots_EtapeNiveaux(Contexte());
  // Set after the step so the handlers' fallbacks reach the fakes rather than the fake host's
  // bytes.
  name_original = Code(&NomHote);
  picture_original = Code(&ImageHote);

  // Stage 44's text id goes through the text group and then the lookup, which knows it and returns
  // CRIMSON.
  EXPECT_EQ(name_c(44), reinterpret_cast<uintptr_t>(kCrimson));
  EXPECT_EQ(g_appels, (std::vector<Appel>{{1, 0x1B0027, 0x3FEF}, {2, 0x27, 0x1B0027, 0x3FEF}}));
  g_appels.clear();
  // Stage 43's text 0x1B0026 is one the host does not know.
  EXPECT_EQ(name_c(43), reinterpret_cast<uintptr_t>(kHote));
  EXPECT_EQ(g_appels.back(), (Appel{3, 43}));
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(name_c(18))), L"FIREWORKS");
  g_appels.clear();
  // Stage 75 lies outside the tables, so it goes straight to the host name function without any
  // text calls.
  EXPECT_EQ(name_c(75), reinterpret_cast<uintptr_t>(kHote));
  EXPECT_EQ(g_appels, (std::vector<Appel>{{3, 75}}));
  EXPECT_EQ(picture_c(75), 0x50000u + 75);
  EXPECT_EQ(picture_c(18), 0x50000u + 18) << "no thumbnail loaded yet";
}

// The alias step places 5-byte jumps at the preview, confirmation and lock-test entries. It hooks
// nothing at the opening or cursor sites, and returns them as two rows instead.
TEST_F(StageSelectTest, TheAliasStepHooksPreviewConfirmationAndLockTestAndAddsItsTwoRows) {
  std::vector<StageSlotsCodeRow> lignes;
  StageSlots_EtapeAlias(Contexte(), lignes);

  EXPECT_EQ(ReadHost(kStagePreview, 5), Saut(kStagePreview, Code(&preview_hook), 5));
  EXPECT_EQ(ReadHost(kStageConfirm, 5), Saut(kStageConfirm, Code(&select_hook), 5));
  EXPECT_EQ(ReadHost(kStageUnlocked, 5), Saut(kStageUnlocked, Code(&unlock_hook), 5));
  ASSERT_EQ(lignes.size(), 2u);
  EXPECT_STREQ(lignes[0].libelle, "menu open preview");
  EXPECT_EQ(lignes[0].offset, 0x72AC4Cu);
  EXPECT_EQ(Bytes(lignes[0].stock, lignes[0].stock + lignes[0].longueur), kOuverture);
  EXPECT_EQ(Bytes(lignes[0].nouveaux, lignes[0].nouveaux + 5),
            Cat({0xE8}, Rel32(Adresse(0x72AC51), Code(&open_hook))));
  EXPECT_STREQ(lignes[1].libelle, "last stage call");
  EXPECT_EQ(lignes[1].offset, 0x727E01u);
  // The cursor row swaps only the call's 4 displacement bytes, moving the target from the host
  // menu function to last_stage_c.
  EXPECT_EQ(Bytes(lignes[1].stock, lignes[1].stock + 4), Rel32(Adresse(0x727E05), Adresse(0x6895C0)));
  EXPECT_EQ(Bytes(lignes[1].nouveaux, lignes[1].nouveaux + 4), Rel32(Adresse(0x727E05), Code(&last_stage_c)));
  // The rows apply on the host's stock bytes.
  ASSERT_EQ(StageSlots_AppliquerLignes(Base(), lignes, true, [](const char*, long, long, long) {}), ResultatCode::Fait);
  EXPECT_EQ(ReadHost(kStageOpen, 5), Cat({0xE8}, Rel32(Adresse(0x72AC51), Code(&open_hook))));
  ASSERT_EQ(StageSlots_AppliquerLignes(Base(), lignes, false, [](const char*, long, long, long) {}), ResultatCode::Fait);
  EXPECT_EQ(ReadHost(kStageOpen, 5), kOuverture);
}

// Where the opening goes on without a preview: the build's GameStageOpenSkip is not
// known, so the open hook's cell holds 0 and the hook returns into the host's code; a
// recorded offset (the test's own) is all the cell needs to take the host there.
TEST_F(StageSelectTest, TheOpenHooksSkipCellHoldsTheRecordedPlaceOr0) {
  std::vector<StageSlotsCodeRow> lignes;
  // Cleared so the check below shows that this run of the step hooked the preview entry.
  preview_original = 0;
  StageSlots_EtapeAlias(Contexte(), lignes);
  ASSERT_NE(preview_original, 0u);
  EXPECT_EQ(open_skip_addr, 0u);

  // Restores the stock bytes the first run hooked, so the second run finds them again.
  SetUp();
  preview_original = 0;
  // The value is a hex offset, added to the base for the skip cell.
  SetEnvironmentVariableA("VESK_TEST_STAGE_OPEN_SKIP", "72AC80");
  StageSlots_EtapeAlias(Contexte(), lignes);
  SetEnvironmentVariableA("VESK_TEST_STAGE_OPEN_SKIP", nullptr);
  EXPECT_EQ(open_skip_addr, Adresse(0x72AC80));
}

TEST_F(StageSelectTest, ConsoleStagesNotReadyAreLockedWhateverTheHostSays) {
  std::vector<StageSlotsCodeRow> lignes;
  StageSlots_EtapeAlias(Contexte(), lignes);  // no stages plug-in bound: nothing is ready
  for (const uint32_t s : {18u, 23u, 28u, 32u, 0x43u, 0x44u}) {
    EXPECT_EQ(g_tablesNiveaux.forceUnlock[s], 2) << s;
  }
}

// No general no-preview rules and only stage 18 in ExtraStages. With nothing ready, stage 18 is
// locked without a preview, which alone is enough to hook the preview entry. There is no alias, so
// there is no cursor row and no confirmation hook.
TEST_F(StageSelectTest, LockedConsoleStagesWithoutOtherPreviewRulesStillGetThePreviewHook) {
  const LigneStageSlots table[] = {{L"Advanced", L"NoPreview", L""},
                                   {L"Advanced", L"ExtraStages", L"0x12"},
                                   {nullptr, nullptr, nullptr}};
  std::vector<StageSlotsCodeRow> lignes;
  preview_original = 0;
  StageSlots_EtapeAlias(Contexte(30, 27, table), lignes);
  EXPECT_EQ(g_tablesNiveaux.noPreview[18], 1);
  EXPECT_EQ(ReadHost(kStagePreview, 5), Saut(kStagePreview, Code(&preview_hook), 5));
  ASSERT_EQ(lignes.size(), 1u);
  EXPECT_STREQ(lignes[0].libelle, "menu open preview");
  EXPECT_EQ(ReadHost(kStageConfirm, 5), kSeh) << "no alias: the confirmation stays the host's";
}

TEST_F(StageSelectTest, TheCursorReturnsToTheAliasTile) {
  std::vector<StageSlotsCodeRow> lignes;
  StageSlots_EtapeAlias(Contexte(), lignes);
  // The menu function answers 0x1217, which is stage 23, and the compiled table aliases 0x43 to
  // 23. Argument 8 gives 0x4405, and stage 5 has no alias.
  EXPECT_EQ(last_stage_c(7), 0x43u) << "the host answers 0x1217: stage 23";
  EXPECT_EQ(last_stage_c(8), 5u);
}

TEST_F(StageSelectTest, ExtraEntriesAreAddedFrom27UpToTheEntryCountOfflineOnly) {
  alignas(16) uint8_t liste[0x100] = {};
  const auto adresse = reinterpret_cast<uintptr_t>(liste);
  // Each added entry reaches the host's add function with the list, type 13, its index and -1
  // twice.
  const auto attendus = [&](std::initializer_list<uint32_t> index) {
    std::vector<Appel> appels;
    for (const uint32_t i : index) appels.push_back({adresse, 13, i, uintptr_t(-1), uintptr_t(-1)});
    return appels;
  };
  std::vector<StageSlotsCodeRow> lignes;
  StageSlots_EtapeAlias(Contexte(30), lignes);
  add_entries_before(adresse);
  EXPECT_EQ(g_appels, attendus({27, 28, 29, 30}));

  g_appels.clear();
  // A nonzero byte at 0x84 marks the list as occupied, so nothing is added.
  liste[0x84] = 1;
  add_entries_before(adresse);
  EXPECT_TRUE(g_appels.empty()) << "the list is someone else's";
  liste[0x84] = 0;

  // Online, in a lobby whose members are not known to have our stage packs.
  WriteHostU32(kTrainingWord, 1);
  add_entries_before(adresse);
  EXPECT_TRUE(g_appels.empty());
  WriteHostU32(kTrainingWord, 0);

  // The earlier run hooked these entries, so their stock bytes are written back before the step
  // runs again with 27 entries.
  WriteHost(kStagePreview, kApercu);
  WriteHost(kStageConfirm, kSeh);
  WriteHost(kStageUnlocked, kSeh);
  StageSlots_EtapeAlias(Contexte(27), lignes);
  add_entries_before(adresse);
  EXPECT_TRUE(g_appels.empty()) << "27 entries: nothing to add";
}

// The update slot is swapped for the hook only while it holds the stock update address, which is
// kept as the original. Any other value makes the swap answer 0 and stays in the slot.
TEST_F(StageSelectTest, TheMenuSlotIsTakenOnlyFromItsStockValue) {
  StageSlots_EtapeNiveaux(Contexte());
  EXPECT_EQ(StageSlots_CrochetMenu(), 1);
  EXPECT_EQ(vesk::test::ReadHostU32(kStageMenuSlot), static_cast<uint32_t>(Code(&menu_update_hook)));
  EXPECT_EQ(menu_update_original, Adresse(0x72BF30));

  const uint32_t autre = static_cast<uint32_t>(Adresse(0x1E00000));
  WriteHostU32(kStageMenuSlot, autre);
  EXPECT_EQ(StageSlots_CrochetMenu(), 0) << "menu_deja_detourne";
  EXPECT_EQ(vesk::test::ReadHostU32(kStageMenuSlot), autre);
}

TEST_F(StageSelectTest, TheFirstMenuUpdateAfterAnOpeningWithoutPreviewStopsTheAnimationsOnce) {
  std::vector<StageSlotsCodeRow> lignes;
  StageSlots_EtapeAlias(Contexte(), lignes);
  alignas(16) uint32_t menu[0x80] = {};
  // The object's first word must be the stage-select menu class for the update hook to act.
  menu[0] = static_cast<uint32_t>(Adresse(kStageMenuClass));
  const auto adresse = reinterpret_cast<uintptr_t>(menu);

  open_no_preview = 1;
  menu_update_before(adresse);
  // Animations 1 and 0x27 come from the compiled table's list. They are stopped on the object at
  // menu + 0xFC, and the flag is cleared, so a second update does nothing.
  EXPECT_EQ(g_appels, (std::vector<Appel>{{4, adresse + 0xFC, 1}, {4, adresse + 0xFC, 0x27}}));
  EXPECT_EQ(open_no_preview, 0);
  g_appels.clear();
  menu_update_before(adresse);
  EXPECT_TRUE(g_appels.empty());

  // Another object: not the stage-select menu.
  menu[0] = 0x1234;
  open_no_preview = 1;
  menu_update_before(adresse);
  EXPECT_TRUE(g_appels.empty());
  EXPECT_EQ(open_no_preview, 1);
  // The flag is global, so it is cleared here to keep it from reaching later tests.
  open_no_preview = 0;
}

TEST_F(StageSelectTest, NoPreviewStopsARunningPreviewAndNotesTheBackgroundStage) {
  StageSlots_EtapeNiveaux(Contexte());
  // Filled with 0x11 so that only the bytes the handler writes stand out.
  alignas(16) uint8_t menu[0x100];
  std::memset(menu, 0x11, sizeof menu);
  const auto adresse = reinterpret_cast<uintptr_t>(menu);
  const uint32_t courant = 0x12;
  const uint32_t aucun = 0xFFFFFF;
  std::memcpy(menu + 0x90, &courant, 4);
  std::memcpy(menu + 0x94, &aucun, 4);
  WriteHost(kPreviewObject, Bytes(12, 0x22));

  // Low byte 0x12 at 0x90 means a preview is running. The handler stops it through both host stop
  // functions, writes 0xFF into bytes 6 and 8 of the preview object, and sets both stage words to
  // 255 and byte 0xF3 to 0. The background stage is noted whatever runs.
  nopreview_c(adresse, 18);

  EXPECT_EQ(bg_stage, 18u);
  EXPECT_EQ(g_appels, (std::vector<Appel>{{5, Adresse(kPreviewObject)}, {6, Adresse(kPreviewObject)}}));
  EXPECT_EQ(ReadHost(kPreviewObject, 10), (Bytes{0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0xFF, 0x22, 0xFF, 0x22}));
  uint32_t a = 0, b = 0;
  std::memcpy(&a, menu + 0x90, 4);
  std::memcpy(&b, menu + 0x94, 4);
  EXPECT_EQ(a, 255u);
  EXPECT_EQ(b, 255u);
  EXPECT_EQ(menu[0xF3], 0);

  // Nothing running (both low bytes 255): nothing stopped.
  g_appels.clear();
  nopreview_c(adresse, 23);
  EXPECT_EQ(bg_stage, 23u);
  EXPECT_TRUE(g_appels.empty());
}

}  // namespace
