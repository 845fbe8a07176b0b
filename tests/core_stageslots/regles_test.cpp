// The stage slots' rules as tables: the configuration reader, the tile list, the
// stage-pack mask, the checks of what Tarn-Maps left in the host, and the code rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/stages/stage_slots_cases.h"
#include "core/stages/stage_slots_code.h"
#include "core/stages/stage_slots_etat.h"
#include "core/stages/stage_slots_table.h"

namespace {

// ---- reader

std::wstring Lire(std::span<const LigneStageSlots> table, const wchar_t* section, const wchar_t* cle,
                  const wchar_t* defaut, size_t taille, size_t* rendu, bool extra = true) {
  // One slot more than the size handed to the reader, all '#': the scan below starts at index
  // taille - 1, so the spare slot is never read, and a part the reader did not write stays '#'.
  std::vector<wchar_t> sortie(taille + 1, L'#');
  *rendu = StageSlots_LireDans(table, extra, section, cle, defaut, sortie.data(), taille);
  // Everything up to the last zero written, the list's zeros included.
  size_t fin = taille;
  while (fin > 0 && sortie[fin - 1] != L'\0') --fin;
  // The text stops just before the last zero found, so a single value comes back without its
  // terminator while a key list keeps its inner zeros; with no zero written at all, fin reaches 0
  // and the text is empty.
  return std::wstring(sortie.data(), fin == 0 ? 0 : fin - 1);
}

// Two rows that differ only by case in the same section, one row of another section, then the
// all-null end row, followed by a row the reader must never reach.
const LigneStageSlots kDoubles[] = {
    {L"Tiles", L"Tile25", L"premier"}, {L"TILES", L"tile25", L"second"}, {L"Autre", L"Tile25", L"autre"},
    {nullptr, nullptr, nullptr},       {L"Tiles", L"Tile40", L"after the end"},
};

// Each case checks the text and the count returned; the count leaves out the terminator, so
// "0x43|2|bonus" (4 + 1 + 1 + 1 + 5 characters) gives 12.
TEST(StageSlotsLire, AnswersLikeAProfileReaderOverTheTable) {
  const struct {
    const char* cas;
    std::span<const LigneStageSlots> table;
    const wchar_t* section;
    const wchar_t* cle;
    const wchar_t* defaut;
    size_t taille;
    // Passed as the reader's second argument; the two HideGroups cases show it decides that key's
    // answer over any default: true gives an empty value even with "x" as default, false gives
    // "bonus" even with "" as default.
    bool extra;
    const wchar_t* texte;
    size_t rendu;
  } cas[] = {
      {"exact", TableStageSlots, L"Tiles", L"Tile28", L"x", 96, true, L"0x43|2|bonus", 12},
      {"any case", TableStageSlots, L"aLiAsEs", L"0X44", nullptr, 96, true, L"0x20", 4},
      {"first row wins", kDoubles, L"tiles", L"TILE25", nullptr, 96, true, L"premier", 7},
      {"nothing after the end row", kDoubles, L"Tiles", L"Tile40", L"d", 96, true, L"d", 1},
      {"missing, default", TableStageSlots, L"Advanced", L"ForceLock", L"0x12,0x17,0x1c", 96, true,
       L"0x12,0x17,0x1c", 14},
      {"missing, null default", TableStageSlots, L"Tiles", L"Tile30", nullptr, 96, true, L"", 0},
      {"cut to the buffer", TableStageSlots, L"Stages", L"0x2b", nullptr, 5, true, L"#0x1", 4},
      {"extra tiles shown", TableStageSlots, L"General", L"HideGroups", L"x", 256, true, L"", 0},
      {"extra tiles hidden", TableStageSlots, L"general", L"hidegroups", L"", 256, false, L"bonus", 5},
  };
  for (const auto& c : cas) {
    size_t rendu = 0;
    EXPECT_EQ(Lire(c.table, c.section, c.cle, c.defaut, c.taille, &rendu, c.extra), std::wstring(c.texte)) << c.cas;
    EXPECT_EQ(rendu, c.rendu) << c.cas;
  }
}

// A key goes in while its length + 2 fits in what remains: "0x43" and "0x44" need 11
// characters together (5 + 5 and the final zero), 10 hold the first one only.
TEST(StageSlotsLire, TheKeyListEndsWithTheFirstKeyThatNoLongerFits) {
  // Traced for size 11: "0x43" uses 5, leaving 6, and "0x44" needs 4 + 2 = 6, so both go in and 10
  // comes back. With 10, only 5 remain after the first key, so the list stops there; with 5, not
  // even the first fits.
  const struct {
    size_t taille;
    std::wstring liste;
    size_t rendu;
  } cas[] = {
      {96, std::wstring(L"0x43\0" L"0x44\0", 10), 10},
      {11, std::wstring(L"0x43\0" L"0x44\0", 10), 10},
      {10, std::wstring(L"0x43\0", 5), 5},
      {6, std::wstring(L"0x43\0", 5), 5},
      {5, std::wstring(), 0},
  };
  for (const auto& c : cas) {
    // Exactly taille slots, with no spare, so the closing zero must land inside the buffer.
    std::vector<wchar_t> sortie(c.taille, L'#');
    EXPECT_EQ(StageSlots_LireDans(TableStageSlots, true, L"Aliases", nullptr, nullptr, sortie.data(), c.taille),
              c.rendu)
        << c.taille;
    EXPECT_EQ(std::wstring(sortie.data(), c.rendu), c.liste) << c.taille;
    // The slot right after the returned count holds the list's closing zero, even when nothing
    // fitted (index 0) or when it is the buffer's last slot (index 10 of 11).
    EXPECT_EQ(sortie[c.rendu], L'\0') << c.taille;
  }
  std::vector<wchar_t> sortie(96, L'#');
  // The section name matches whatever its case: eight keys of five characters each give 40, and
  // comparing 41 characters also checks the closing zero at index 40.
  EXPECT_EQ(StageSlots_LireDans(TableStageSlots, true, L"stages", nullptr, nullptr, sortie.data(), 96), 40u);
  const wchar_t attendue[] = L"0x2b\0" L"0x2c\0" L"0x2d\0" L"0x12\0" L"0x17\0" L"0x43\0" L"0x44\0" L"0x1c\0";
  EXPECT_EQ(std::wstring(sortie.data(), 41), std::wstring(attendue, 41));
}

// ---- tiles

// The host's stock list (the host's own order) and variant bytes of the test's choice.
constexpr uint32_t kStock[25] = {74, 39, 41, 34, 37, 36, 33, 1,  19, 24, 15, 8, 13,
                                 20, 11, 3,  10, 22, 6,  30, 29, 26, 38, 35, 27};
// Variant bytes per stock position; the last one, 4, goes with stage 27, which the helpers below
// move behind the added tiles.
constexpr uint8_t kVariantesStock[25] = {1, 1, 2, 1, 1, 1, 3, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4};

int32_t g_etat = 1;
uint64_t g_prets = 0;
int32_t Etat() { return g_etat; }
// Fake extra-stage module: a stage is ready only when its id is below 74, the state is 1 and its
// bit in g_prets is set. The tests set both globals before each build, because the build reads
// them through the binding's function pointers.
int32_t Pret(uint32_t id) { return id < 74 && g_etat == 1 && ((g_prets >> id) & 1) != 0 ? 1 : 0; }
// Bits 18, 23, 28 and 32; the not-ready cases below clear bit 32 or bit 23.
constexpr uint64_t kTousPrets = (1ull << 18) | (1ull << 23) | (1ull << 28) | (1ull << 32);

// Keeps the built tables and every logged event as "name a b c", so a case can look for one exact
// line.
struct Resultat {
  CasesStageSlots cases;
  std::vector<std::string> journal;
};

// With ps4 true, every case that adds a tile expects 27 moved behind the additions;
// CodeDefaultsAndTheHostsOrder passes false and gets 27 left at its stock place.
Resultat Construire(std::span<const LigneStageSlots> table, const wchar_t* groupes, uint8_t trouves, bool lie,
                    bool ps4 = true) {
  Resultat r;
  // An empty binding stands for "no extra-stage module" in the cases where lie is false.
  const LiaisonExtraStages liaison = lie ? LiaisonExtraStages{&Etat, &Pret} : LiaisonExtraStages{};
  r.cases = StageSlots_Cases({table, groupes, kStock, kVariantesStock, trouves, liaison, ps4},
                             [&](const char* e, long a, long b, long c) {
                               r.journal.push_back(std::string(e) + " " + std::to_string(a) + " " +
                                                   std::to_string(b) + " " + std::to_string(c));
                             });
  return r;
}

// Copies only the first nombre entries, so nothing past the used part of the arrays takes part in
// a comparison.
std::vector<uint32_t> Liste(const CasesStageSlots& c) { return {c.liste, c.liste + c.nombre}; }
std::vector<uint8_t> Variantes(const CasesStageSlots& c) { return {c.variantes, c.variantes + c.nombre}; }

// For example, StockPuis({43, 44}, true) gives the first 24 stock ids, then 43 and 44, then 27: 27
// entries. With false, all 25 ids come first and the additions follow.
std::vector<uint32_t> StockPuis(std::initializer_list<uint32_t> ajoutes, bool dojoDernier) {
  std::vector<uint32_t> liste(kStock, kStock + (dojoDernier ? 24 : 25));
  liste.insert(liste.end(), ajoutes);
  if (dojoDernier) liste.push_back(27);
  return liste;
}

std::vector<uint8_t> VariantesPuis(std::initializer_list<uint8_t> ajoutes, bool dojoDernier) {
  std::vector<uint8_t> v(kVariantesStock, kVariantesStock + (dojoDernier ? 24 : 25));
  v.insert(v.end(), ajoutes);
  if (dojoDernier) v.push_back(4);
  return v;
}

// Whole-line match; each case lists only the lines that must appear, and other lines may be logged
// as well.
bool A(const Resultat& r, const std::string& ligne) {
  return std::find(r.journal.begin(), r.journal.end(), ligne) != r.journal.end();
}

TEST(StageSlotsCases, EdgeCasesOfTheCompiledTable) {
  const struct {
    const char* cas;
    const wchar_t* groupes;
    // The entry count the host list was read with (25, 26 or 27); the first two cases show that
    // tiles past it are logged as having no data.
    uint8_t trouves;
    bool lie;
    int32_t etat;
    uint64_t prets;
    std::vector<uint32_t> liste;
    std::vector<uint8_t> variantes;
    std::vector<std::string> lignes;
    // Expected mask: 31 when all are ready; each not-ready case drops 4 and keeps 1, 2, 8 and 16.
    uint32_t packs;
  } cas[] = {
      {"no stage module", L"", 25, false, 0, 0, StockPuis({}, false), VariantesPuis({}, false),
       {"tuile_sans_donnees 25 43 0", "tuile_sans_donnees 26 44 0", "tuile_sans_donnees 27 18 0",
        "tuile_sans_donnees 28 67 0", "tuile_sans_donnees 29 28 0"},
       0},
      {"Danger Zone only", L"", 26, false, 0, 0, StockPuis({43}, true), VariantesPuis({1}, true),
       {"tuile 25 43 1", "tuile_sans_donnees 26 44 0", "ordre_ps4_dojo_en_dernier 25 0 0"}, 0},
      {"Crimson, console stages not installed", L"", 27, true, 2, kTousPrets, StockPuis({43, 44}, true),
       VariantesPuis({1, 1}, true), {"tuile 26 44 1", "tuile_sans_donnees 27 18 0", "ordre_ps4_dojo_en_dernier 26 0 0"},
       1},
      {"AZUCHI2 not ready", L"", 27, true, 1, kTousPrets & ~(1ull << 32), StockPuis({43, 44, 18, 0x43, 28}, true),
       VariantesPuis({1, 2, 1, 1, 1}, true), {"tuile 28 67 1"}, 1 + 2 + 8 + 16},
      {"AZUCHI1 not ready", L"", 27, true, 1, kTousPrets & ~(1ull << 23), StockPuis({43, 44, 18, 28}, true),
       VariantesPuis({1, 2, 1, 1}, true), {"tuile_sans_donnees 28 67 0"}, 1 + 2 + 8 + 16},
      {"extra tiles hidden", L"bonus", 27, true, 1, kTousPrets, StockPuis({}, false), VariantesPuis({}, false),
       {"tuile_masquee_groupe 25 43 0", "tuile_masquee_groupe 29 28 0"}, 0},
      {"hidden among other names, blanks and case", L" x , BONUS ,y", 27, true, 1, kTousPrets, StockPuis({}, false),
       VariantesPuis({}, false), {"tuile_masquee_groupe 27 18 0"}, 0},
      {"a longer name hides nothing", L"bonus2", 27, true, 1, kTousPrets,
       StockPuis({43, 44, 18, 0x43, 28}, true), VariantesPuis({1, 2, 1, 2, 1}, true), {}, 0},
      {"all ready", L"", 27, true, 1, kTousPrets, StockPuis({43, 44, 18, 0x43, 28}, true),
       VariantesPuis({1, 2, 1, 2, 1}, true),
       {"tuile 25 43 1", "tuile 26 44 2", "tuile 27 18 1", "tuile 28 67 2", "tuile 29 28 1",
        "ordre_ps4_dojo_en_dernier 29 0 0"},
       31},
  };
  for (const auto& c : cas) {
    g_etat = c.etat;
    g_prets = c.prets;
    const Resultat r = Construire(TableStageSlots, c.groupes, c.trouves, c.lie);
    EXPECT_EQ(Liste(r.cases), c.liste) << c.cas;
    EXPECT_EQ(Variantes(r.cases), c.variantes) << c.cas;
    for (const std::string& ligne : c.lignes) EXPECT_TRUE(A(r, ligne)) << c.cas << ": " << ligne;
    // No table tile replaces a stock slot, so remplacees is 0 and the offline list stays all 25
    // stock ids, with 27 at its own place.
    EXPECT_EQ(r.cases.remplacees, 0) << c.cas;
    // The offline tables are the stock ones in build order: no tile replaced a slot.
    EXPECT_EQ(std::vector<uint32_t>(r.cases.listeHorsLigne, r.cases.listeHorsLigne + 25), StockPuis({}, false))
        << c.cas;
    // Any non-empty group string gives false, even one that hides nothing, which is why "bonus2"
    // expects a mask of 0.
    const bool extra = c.groupes[0] == L'\0';
    const LiaisonExtraStages liaison = c.lie ? LiaisonExtraStages{&Etat, &Pret} : LiaisonExtraStages{};
    EXPECT_EQ(StageSlots_PacksDe(true, extra, c.trouves, liaison), c.packs) << c.cas;
  }
}

TEST(StageSlotsCases, TileValuesAndTheirLimits) {
  g_etat = 1;
  g_prets = kTousPrets;
  const LigneStageSlots table[] = {
      {L"Tiles", L"Tile3", L"0x2b|1"},          // replaces stock slot 3, no check
      {L"Tiles", L"Tile25", L"0x46|5|bonus"},    // 70..74: the last number allowed
      {L"Tiles", L"Tile26", L"71|5"},            // 71..75: one too far
      {L"Tiles", L"Tile27", L"74|2"},            // one too far
      {L"Tiles", L"Tile30", L"74"},              // a stage alone: one variant, no group
      {L"Tiles", L"Tile31", L"75|1"},            // stage above 74
      {L"Tiles", L"Tile32", L"5|6"},             // six variants
      {L"Tiles", L"Tile33", L"5|0"},             // none
      {L"Tiles", L"Tile34", L" 0x1c | 1 | bonus "},  // blanks around the group: hidden
      {nullptr, nullptr, nullptr},
  };
  // For an accepted tile the first logged number is the position it takes: Tile30's lone 74 logs
  // 25, because the tiles keyed 25 to 27 were hidden or refused. Ranges reaching 75, six variants
  // and zero variants are refused, and blanks around the group name are trimmed before it is
  // hidden.
  const Resultat r = Construire(table, L"bonus", 27, true);
  // The table has Tile25 and Tile26: their code defaults never come.
  for (const char* ligne : {"tuile 3 43 1", "tuile_masquee_groupe 25 70 0", "tuile_ignoree 26 71 5",
                            "tuile_ignoree 27 74 2", "tuile 25 74 1", "tuile_ignoree 31 75 1",
                            "tuile_ignoree 32 5 6", "tuile_ignoree 33 5 0", "tuile_masquee_groupe 34 28 0"})
    EXPECT_TRUE(A(r, ligne)) << ligne;
  EXPECT_EQ(r.cases.remplacees, 1);
  EXPECT_EQ(r.cases.nombre, 26);
  // Tile3 overwrites position 3 in both the live and the offline lists, hence remplacees 1. The
  // offline list keeps 27 at 24, while the live list holds 74 there and 27 at 25, so nombre is 26.
  EXPECT_EQ(r.cases.liste[3], 43u);
  EXPECT_EQ(r.cases.listeHorsLigne[3], 43u);
  EXPECT_EQ(r.cases.listeHorsLigne[24], 27u);
  EXPECT_EQ(r.cases.liste[24], 74u);
  EXPECT_EQ(r.cases.liste[25], 27u);
}

// Without Tile25 and Tile26 in the table their code defaults come: Danger Zone and
// Crimson with its second stage, which needs the console stages installed.
TEST(StageSlotsCases, CodeDefaultsAndTheHostsOrder) {
  g_etat = 1;
  g_prets = kTousPrets;
  const LigneStageSlots vide[] = {{nullptr, nullptr, nullptr}};
  // With ps4 false, the defaults 43 and 44 come after all 25 stock entries and no reorder line is
  // logged.
  const Resultat r = Construire(vide, L"bonus", 27, true, false);
  EXPECT_EQ(Liste(r.cases), StockPuis({43, 44}, false));
  EXPECT_EQ(Variantes(r.cases), VariantesPuis({1, 2}, false));
  EXPECT_FALSE(A(r, "ordre_ps4_dojo_en_dernier 26 0 0"));
  const Resultat sansLiaison = Construire(vide, L"", 27, false);
  // Without a binding, readiness cannot be asked, so the second default tile gets one variant
  // instead of two.
  EXPECT_EQ(Variantes(sansLiaison.cases), VariantesPuis({1, 1}, true));
}

TEST(StageSlotsPacks, ZeroUnlessRunningWithExtraTilesAndTheCrimsonCount) {
  g_etat = 1;
  g_prets = kTousPrets;
  const LiaisonExtraStages liaison{&Etat, &Pret};
  // 31 only when running, with extra tiles and 27 found. Each of the three failing conditions
  // gives 0, and no binding still gives 1.
  EXPECT_EQ(StageSlots_PacksDe(true, true, 27, liaison), 31u);
  EXPECT_EQ(StageSlots_PacksDe(false, true, 27, liaison), 0u);
  EXPECT_EQ(StageSlots_PacksDe(true, false, 27, liaison), 0u);
  EXPECT_EQ(StageSlots_PacksDe(true, true, 26, liaison), 0u);
  EXPECT_EQ(StageSlots_PacksDe(true, true, 27, {}), 1u);
  g_prets = 1ull << 28;
  // With only stage 28 ready, the mask keeps 1, 2 and 16.
  EXPECT_EQ(StageSlots_PacksDe(true, true, 27, liaison), 1u + 2 + 16);
}

// ---- what Tarn-Maps left

TEST(StageSlotsEtat, TheTablesMustHaveAnExpectedDigest) {
  // The first recorded value leads to Stock and the second to LabDestroyed; an unreadable digest
  // on either side (nullopt) gives Inattendues.
  const EmpreintesVariantes attendues{0x1111u, 0x2222u};
  const struct {
    std::optional<uint32_t> liste, variantes;
    EmpreintesVariantes attendues;
    VerdictTables verdict;
  } cas[] = {
      {0x4EB96862u, 0x1111u, attendues, VerdictTables::Stock},
      {0x4EB96862u, 0x2222u, attendues, VerdictTables::LabDestroyed},
      {0x4EB96862u, 0x3333u, attendues, VerdictTables::Inattendues},
      {0x4EB96863u, 0x1111u, attendues, VerdictTables::Inattendues},
      {std::nullopt, 0x1111u, attendues, VerdictTables::Inattendues},
      {0x4EB96862u, std::nullopt, attendues, VerdictTables::Inattendues},
      // Unrecorded digests match nothing.
      {0x4EB96862u, 0u, EmpreintesVariantes{}, VerdictTables::Inattendues},
  };
  for (const auto& c : cas) EXPECT_EQ(StageSlots_VerifierTables(c.liste, c.variantes, c.attendues), c.verdict);
}

// FNV-1a over the 25 stock ids as little-endian u32, worked out apart from the product.
TEST(StageSlotsEtat, TheStockListDigestIsPinned) {
  uint32_t h = 2166136261u;
  for (uint32_t id : kStock)
    for (int i = 0; i < 4; ++i) h = (h ^ ((id >> (8 * i)) & 0xFF)) * 16777619u;
  EXPECT_EQ(h, kEmpreinteListeStock);
}

TEST(StageSlotsEtat, TheStageSelectIsStockOrTarnMapsOrSomeoneElses) {
  // The host's own list address as given to the reader; kMaps is another address, standing for a
  // list moved elsewhere.
  constexpr uint32_t kHote = 0x10107F0;
  constexpr uint32_t kMaps = 0x2300100;
  std::vector<uint32_t> crimson(kStock, kStock + 25);
  crimson.insert(crimson.end(), {43, 44});
  std::vector<uint32_t> dnz(kStock, kStock + 25);
  dnz.push_back(43);
  std::vector<uint32_t> autres = crimson;
  autres[26] = 45;
  std::vector<uint32_t> autreDebut = crimson;
  autreDebut[0] = 73;
  const struct {
    const char* cas;
    OctetsMenu octets;
    std::optional<std::vector<uint32_t>> liste;
    EtatMenu etat;
    uint8_t trouves;
    // The address of the list that was read when it is adopted, else 0.
    uint32_t adoptee;
  } cas[] = {
      {"stock", {25, 25, 0xF1, kHote}, std::nullopt, EtatMenu::Stock, 25, 0},
      {"stock count elsewhere", {25, 25, 0xF1, kMaps}, std::nullopt, EtatMenu::DejaModifie, 0, 0},
      {"stock with a wrong limit", {25, 25, 0xF0, kHote}, std::nullopt, EtatMenu::DejaModifie, 0, 0},
      {"Danger Zone", {26, 26, 0xF0, kMaps}, dnz, EtatMenu::Adopte, 26, kMaps},
      {"Crimson", {27, 27, 0xEF, kMaps}, crimson, EtatMenu::Adopte, 27, kMaps},
      {"27 not ending 43, 44", {27, 27, 0xEF, kMaps}, autres, EtatMenu::DejaModifie, 0, 0},
      {"27 with another start", {27, 27, 0xEF, kMaps}, autreDebut, EtatMenu::DejaModifie, 0, 0},
      {"list unreadable", {27, 27, 0xEF, kMaps}, std::nullopt, EtatMenu::DejaModifie, 0, 0},
      {"27 with limit B of 26", {27, 26, 0xEF, kMaps}, crimson, EtatMenu::DejaModifie, 0, 0},
      {"28", {28, 28, 0xEE, kMaps}, crimson, EtatMenu::DejaModifie, 0, 0},
  };
  for (const auto& c : cas) {
    std::optional<std::span<const uint32_t>> liste;
    if (c.liste) liste = std::span<const uint32_t>(*c.liste);
    // The stock ids go in with a static extent of 25. In the cases, 25 entries are accepted only
    // at the host's own address with limit 0xF1. The limit drops by one per added entry (0xF0,
    // 0xEF). The list must start with all 25 stock ids and end in 43 or in 43, 44; 28 entries are
    // refused.
    const LectureMenu lecture = StageSlots_LireMenu(c.octets, kHote, liste, std::span<const uint32_t, 25>(kStock));
    EXPECT_EQ(lecture.etat, c.etat) << c.cas;
    EXPECT_EQ(lecture.trouves, c.trouves) << c.cas;
    EXPECT_EQ(lecture.listeAdoptee, c.adoptee) << c.cas;
  }
  // A count to read comes back only for 26 or 27 entries whose limit byte agrees; it is 0 for the
  // stock 25 or for a limit that does not match.
  EXPECT_EQ(StageSlots_NiveauxALire({27, 27, 0xEF, kMaps}), 27u);
  EXPECT_EQ(StageSlots_NiveauxALire({26, 26, 0xF0, kMaps}), 26u);
  EXPECT_EQ(StageSlots_NiveauxALire({25, 25, 0xF1, kMaps}), 0u);
  EXPECT_EQ(StageSlots_NiveauxALire({27, 27, 0xF0, kMaps}), 0u);
}

// ---- code rows

std::vector<uint8_t> Octets(const StageSlotsCodeRow& l, bool nouveaux) {
  // The row's longueur decides how many bytes are compared, one for a count byte and four for an
  // address.
  const uint8_t* o = nouveaux ? l.nouveaux : l.stock;
  return {o, o + l.longueur};
}

TEST(StageSlotsLignes, TheEightRowsOfTheStageSelect) {
  // Base 0x400000, Tarn-Maps' 27 found, 30 entries, the hook at 0x10001000.
  const std::vector<StageSlotsCodeRow> lignes =
      StageSlots_ConstruireLignes({0x400000, 27, 30, 0x2300100, 0x10002000, 0x10003000, 0x10001000});
  ASSERT_EQ(lignes.size(), 8u);
  const struct {
    uint32_t offset;
    const char* libelle;
    // Worked values: the count bytes become 30, and the other mode's limit goes from 0xEF to 0xEF
    // - (30 - 27) = 0xEC. The two index tables take 0x10002000 and the variant table takes
    // 0x10003000, all little-endian.
    std::vector<uint8_t> stock, nouveaux;
  } attendu[] = {
      {0x72AA82, "carousel limit", {27}, {30}},
      {0x72AA7E, "other mode limit", {0xEF}, {0xEC}},
      {0x7280C3, "tile index loop", {27}, {30}},
      {0x724CC9, "variant lookup", {25}, {30}},
      // From 0xB2AA68 to 0xB28060: -0x2A08; to 0x10001000: 0x0F4D6598.
      {0x72AA64, "tile fill call", {0xF8, 0xD5, 0xFF, 0xFF}, {0x98, 0x65, 0x4D, 0x0F}},
      {0x724C99, "index table (variants)", {0xF0, 0x07, 0x01, 0x01}, {0x00, 0x20, 0x00, 0x10}},
      {0x7280C9, "index table (carousel)", {0x00, 0x01, 0x30, 0x02}, {0x00, 0x20, 0x00, 0x10}},
      {0x724CD5, "variant table", {0x6C, 0x07, 0x01, 0x01}, {0x00, 0x30, 0x00, 0x10}},
  };
  // Rows must come in this order, since the test indexes them by position.
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(lignes[i].offset, attendu[i].offset) << i;
    EXPECT_STREQ(lignes[i].libelle, attendu[i].libelle) << i;
    EXPECT_EQ(Octets(lignes[i], false), attendu[i].stock) << i;
    EXPECT_EQ(Octets(lignes[i], true), attendu[i].nouveaux) << i;
  }
  // The host's own list in place: the carousel's pointer expects it; 25 found.
  const std::vector<StageSlotsCodeRow> stock =
      StageSlots_ConstruireLignes({0x400000, 25, 25, 0, 0x10002000, 0x10003000, 0xB28060});
  // The carousel index row's stock bytes are the list address in use: 0x02300100 when a moved list
  // was found, and the host's own 0x010107F0 when only 25 were found.
  EXPECT_EQ(Octets(stock[6], false), (std::vector<uint8_t>{0xF0, 0x07, 0x01, 0x01}));
  EXPECT_EQ(Octets(stock[1], false), std::vector<uint8_t>{0xF1});
  // With the hook given as the call's stock target, the tile fill call's new bytes equal its stock
  // ones.
  EXPECT_EQ(Octets(stock[4], true), Octets(stock[4], false));
}

}  // namespace
