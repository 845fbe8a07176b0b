// The stage-select handlers' rules as tables: the stage entries, the name pool, the
// aliases, the previews and forced locks of the console stages, and what each handler
// answers for a stage number.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/stages/stage_select_regles.h"
#include "core/stages/stage_slots_table.h"

namespace {

// Collects each log call as one string, the event name and its three numbers joined by spaces (for
// example "niveau 44 1 0"). Tests can then compare the whole ordered sequence of logged events
// with one vector equality.
struct Journal {
  std::vector<std::string> lignes;
  // The returned function captures this, so the Journal must outlive every reader or handler it is
  // passed to.
  JournalNiveaux Fonction() {
    return [this](const char* e, long a, long b, long c) {
      lignes.push_back(std::string(e) + " " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
    };
  }
};

// The span is captured by value, so the table array it views must outlive the returned reader. The
// test tables below all end with an all-null row.
LecteurNiveaux Lecteur(std::span<const LigneStageSlots> table) {
  return [table](const wchar_t* s, const wchar_t* c, const wchar_t* d, wchar_t* sortie, size_t taille) {
    return StageSlots_LireDans(table, true, s, c, d, sortie, taille);
  };
}

// ---- stage entries

const LigneStageSlots kNiveaux[] = {
    {L"Stages", L"0x2c", L"#0x1b0027|crimson.raw8"},
    {L"Stages", L"0x12", L"FIREWORKS|fireworks.raw8"},
    {L"Stages", L"0x20", L" NOM  |  vignette.raw8 |  fond.png"},
    {L"Stages", L"75", L"AU-DELA|loin.raw8"},
    {L"Stages", L"0x10", L""},
    {L"Stages", L"0x4a", L"DERNIER"},
    {nullptr, nullptr, nullptr},
};

// Four entries count: stages 44, 18, 32 and 74. Stage 75 leaves no count and no journal line.
// Stage 16's empty value is skipped. Going by the expected lines, a niveau line's first number is
// 1 for a text id, 2 for a pooled name and 0 for none; its second is 1 when the thumbnail loader
// answered true.
TEST(StageSlotsNiveaux, EntriesGiveNamesTextIdsThumbnailsAndBackgrounds) {
  std::vector<std::pair<uint32_t, std::wstring>> vignettes;
  std::vector<std::wstring> fonds;
  // The background loader records the file and answers index 3. The thumbnail loader records the
  // stage and file and answers true only for stage 0x20, which gives the "niveau 32 2 1" line.
  const OperationsImages images{[&](std::wstring_view f) {
                                  fonds.emplace_back(f);
                                  return 3;
                                },
                                [&](uint32_t n, std::wstring_view f) {
                                  vignettes.emplace_back(n, std::wstring(f));
                                  return n == 0x20;
                                }};
  TablesNiveaux tables;
  PoolNoms pool;
  Journal journal;

  EXPECT_EQ(StageSlots_LireNiveaux(Lecteur(kNiveaux), images, journal.Fonction(), tables, pool), 4);

  // A value starting with "#0x" gives stage 44 a host text id and no pooled name.
  EXPECT_EQ(tables.nomsTexte[44], 0x1B0027u);
  EXPECT_EQ(tables.noms[44], nullptr);
  EXPECT_EQ(std::wstring(tables.noms[18]), L"FIREWORKS");
  // The name keeps its spaces. The thumbnail field " vignette.raw8 " loses only its leading
  // spaces, and the background field "  fond.png" reaches the loader as "fond.png".
  EXPECT_EQ(std::wstring(tables.noms[32]), L" NOM  ") << "a name is not trimmed";
  EXPECT_EQ(std::wstring(tables.noms[74]), L"DERNIER");
  EXPECT_EQ(tables.noms[16], nullptr) << "an empty value is skipped";
  // Thumbnails are loaded in table order, and only for entries with a second field. Stage 74's
  // "DERNIER" has none.
  EXPECT_EQ(vignettes, (std::vector<std::pair<uint32_t, std::wstring>>{
                           {44, L"crimson.raw8"}, {18, L"fireworks.raw8"}, {32, L"vignette.raw8 "}}));
  EXPECT_EQ(fonds, std::vector<std::wstring>{L"fond.png"});
  // Only the stage whose background loaded holds an index. Every other slot keeps -1.
  for (uint32_t s = 0; s < kNiveauxTables; ++s) EXPECT_EQ(tables.fonds[s], s == 32 ? 3 : -1) << s;
  // For stage 32 the background is loaded and logged before that stage's own niveau line.
  EXPECT_EQ(journal.lignes, (std::vector<std::string>{"niveau 44 1 0", "niveau 18 2 0", "niveau_fond 32 3 0",
                                                      "niveau 32 2 1", "niveau 74 2 0"}));
}

// A background the loader cannot find (it answers -1) is still logged, as "niveau_fond 5 -1 0".
// The entry counts even though its name and thumbnail fields are blank.
TEST(StageSlotsNiveaux, AnUnknownBackgroundIsLoggedAndLeftOut) {
  const LigneStageSlots table[] = {{L"Stages", L"5", L"|  |absent.png"}, {nullptr, nullptr, nullptr}};
  const OperationsImages images{[](std::wstring_view) { return -1; },
                                [](uint32_t, std::wstring_view) -> bool {
                                  // A thumbnail field holding only spaces must not reach the
                                  // loader. Any call fails the test.
                                  ADD_FAILURE() << "a blank thumbnail field loads nothing";
                                  return false;
                                }};
  TablesNiveaux tables;
  PoolNoms pool;
  Journal journal;
  EXPECT_EQ(StageSlots_LireNiveaux(Lecteur(table), images, journal.Fonction(), tables, pool), 1);
  EXPECT_EQ(tables.fonds[5], -1);
  EXPECT_EQ(journal.lignes, (std::vector<std::string>{"niveau_fond 5 -1 0", "niveau 5 0 0"}));
}

// Each 255-character name takes 512 bytes: the 32nd would end past byte 16381.
TEST(StageSlotsNiveaux, TheNamePoolStoresANameOnlyWhileItEndsByByte16381) {
  // With 2-byte wchar_t, a 255-character name plus its terminator takes 256 units, which is 512
  // bytes. Thirty-one of them fill 15872 bytes.
  PoolNoms pool;
  const std::wstring nom(255, L'N');
  for (int i = 0; i < 31; ++i) ASSERT_NE(pool.Ajouter(nom), nullptr) << i;
  EXPECT_EQ(pool.octets, 31u * 512u);
  EXPECT_EQ(pool.Ajouter(nom), nullptr) << "15872 + 510 = 16382";
  // 254 characters plus the terminator take 510 bytes, ending at byte 16381 (15872 + 508 = 16380
  // for the characters). So the name fits and octets becomes 16382.
  const wchar_t* court = pool.Ajouter(std::wstring(254, L'C'));
  ASSERT_NE(court, nullptr) << "15872 + 508 = 16380";
  EXPECT_EQ(std::wstring(court), std::wstring(254, L'C'));
  // The refused 255-character name left no gap: the shorter one starts right after the 31 stored
  // names, at unit 31 * 256.
  EXPECT_EQ(court, pool.texte + 31 * 256);
  EXPECT_EQ(pool.Ajouter(L"X"), nullptr) << "16382 + 2";
}

// ---- aliases, previews, forced locks

TEST(StageSlotsAlias, AliasesAboveStage73OrWithoutValueAreIgnored) {
  // 0x4A (74) as a key and 0x4A as a target are both ignored, being above 73. 0x43 has no value.
  // Only 0x44 to 0x20 and the self-alias 0x49 to 0x49 count, so the reader returns 2. Every entry,
  // kept or ignored, is logged in table order.
  const LigneStageSlots table[] = {
      {L"Aliases", L"0x4A", L"0x17"}, {L"Aliases", L"0x43", L""},    {L"Aliases", L"0x10", L"0x4A"},
      {L"Aliases", L"0x44", L"0x20"}, {L"Aliases", L"0x49", L"0x49"}, {nullptr, nullptr, nullptr},
  };
  TablesNiveaux tables;
  Journal journal;
  EXPECT_EQ(StageSlots_LireAlias(Lecteur(table), journal.Fonction(), tables), 2);
  EXPECT_EQ(journal.lignes, (std::vector<std::string>{"alias_ignore 74 0 0", "alias_ignore 67 0 0",
                                                      "alias_ignore 16 0 0", "alias 68 32 0", "alias 73 73 0"}));
  // aliasTo maps a source to its target and aliasFrom maps back. 255 marks a stage with no alias
  // in either direction.
  for (uint32_t s = 0; s < kNiveauxTables; ++s) {
    EXPECT_EQ(tables.aliasTo[s], s == 68 ? 32 : s == 73 ? 73 : 255) << s;
    EXPECT_EQ(tables.aliasFrom[s], s == 32 ? 68 : s == 73 ? 73 : 255) << s;
  }
}

// The six console stages, 18, 23, 28, 32, 67 and 68, which ExtraStages locks or unlocks as a
// group.
const uint32_t kConsole[] = {18, 23, 28, 32, 0x43, 0x44};

// Holds one run's tables and journal, with the counts returned by the alias, no-preview and
// forced-lock readers.
struct Etape14 {
  TablesNiveaux tables;
  Journal journal;
  int alias = 0, sansApercu = 0, forces = 0;
};

// The compiled table through the reading part of worker step 14.
void Lire14(Etape14& e, const std::function<int32_t(uint32_t)>& pret, uint8_t trouves) {
  // The readers run in the worker's order. The ExtraStages count is added to ForceLock's count,
  // and the found-preview count is applied last to the no-preview table the earlier readers
  // filled.
  const LecteurNiveaux lire = Lecteur(TableStageSlots);
  e.alias = StageSlots_LireAlias(lire, e.journal.Fonction(), e.tables);
  e.sansApercu = StageSlots_LireSansApercu(lire, e.tables);
  StageSlots_LireAnimations(lire, e.tables);
  e.forces = StageSlots_LireForces(lire, e.tables);
  e.forces += StageSlots_LireExtraStages(lire, pret, e.journal.Fonction(), e.tables);
  StageSlots_ApercusTrouves(trouves, e.journal.Fonction(), e.tables);
}

// With every console stage ready and a found count of 27, all six are force-unlocked. No stage
// keeps a no-preview mark, although six were read. The journal check skips its first two lines,
// which are the two alias lines.
TEST(StageSlotsAlias, EveryConsoleStageReadyUnlocksTheSixWithTheirPreviews) {
  Etape14 e;
  Lire14(e, [](uint32_t) { return 1; }, 27);
  EXPECT_EQ(e.alias, 2);
  EXPECT_EQ(e.tables.aliasTo[0x43], 23);
  EXPECT_EQ(e.tables.aliasTo[0x44], 32);
  EXPECT_EQ(e.sansApercu, 6);
  EXPECT_EQ(e.forces, 3 + 6) << "ForceLock's three, then the six of ExtraStages";
  for (uint32_t s = 0; s < kNiveauxTables; ++s) {
    const bool console = std::find(std::begin(kConsole), std::end(kConsole), s) != std::end(kConsole);
    EXPECT_EQ(e.tables.forceUnlock[s], console ? 1 : 0) << s;
    EXPECT_EQ(e.tables.noPreview[s], 0) << s;
  }
  // No stage holds a no-preview mark, so the no-preview lock test answers false.
  EXPECT_FALSE(StageSlots_VerrouSansApercu(e.tables));
  EXPECT_EQ(e.tables.nombreAnimations, 2u);
  EXPECT_EQ(e.tables.animations[0], 1);
  EXPECT_EQ(e.tables.animations[1], 0x27);
  EXPECT_EQ(std::vector<std::string>(e.journal.lignes.begin() + 2, e.journal.lignes.end()),
            (std::vector<std::string>{"niveau_extrastages 18 1 0", "niveau_extrastages 23 1 0",
                                      "niveau_extrastages 28 1 0", "niveau_extrastages 32 1 0",
                                      "dangerzone_apercu_3d 0 0 0", "crimson_apercu_3d 0 0 0"}));
}

// Both a null readiness function and one answering 0 for every stage lock the six with value 2 and
// mark them no-preview. The last ExtraStages line then shows stage 32 with readiness 0.
TEST(StageSlotsAlias, NoConsoleStageReadyLocksTheSixWithoutPreview) {
  for (const bool lie : {false, true}) {
    Etape14 e;
    Lire14(e, lie ? std::function<int32_t(uint32_t)>([](uint32_t) { return 0; }) : nullptr, 25);
    for (const uint32_t s : kConsole) {
      EXPECT_EQ(e.tables.forceUnlock[s], 2) << s;
      EXPECT_EQ(e.tables.noPreview[s], 1) << s;
    }
    EXPECT_TRUE(StageSlots_VerrouSansApercu(e.tables));
    EXPECT_EQ(e.journal.lignes.back(), "niveau_extrastages 32 0 0");
  }
}

// A found count of 25 keeps stages 43, 44 and 45 without a 3D preview. At 26, stage 43 gets its
// preview back and is logged. At 27, stages 44 and 45 get theirs back too, with one crimson line
// for both.
TEST(StageSlotsAlias, TheFoundCountGivesTarnMapsStagesTheir3DPreviewsBack) {
  const struct {
    uint8_t trouves;
    uint8_t dangerZone, crimson, crimson2;
    std::vector<std::string> lignes;
  } cas[] = {{25, 1, 1, 1, {}},
             {26, 0, 1, 1, {"dangerzone_apercu_3d 0 0 0"}},
             {27, 0, 0, 0, {"dangerzone_apercu_3d 0 0 0", "crimson_apercu_3d 0 0 0"}}};
  for (const auto& c : cas) {
    TablesNiveaux tables;
    EXPECT_EQ(StageSlots_LireSansApercu(Lecteur(TableStageSlots), tables), 6);
    Journal journal;
    StageSlots_ApercusTrouves(c.trouves, journal.Fonction(), tables);
    EXPECT_EQ(tables.noPreview[43], c.dangerZone) << int(c.trouves);
    EXPECT_EQ(tables.noPreview[44], c.crimson) << int(c.trouves);
    EXPECT_EQ(tables.noPreview[45], c.crimson2) << int(c.trouves);
    EXPECT_EQ(journal.lignes, c.lignes);
  }
}

// In "74, 75,0x2b,x," only 74 and 0x2b (43) are taken, so the count is 2. 75 exceeds 74, and "x"
// and the trailing empty item are dropped. Nine animations are cut to eight, the eighth being 8.
// Only 0x4a of the forced unlocks is taken, and the empty ForceLock adds nothing.
TEST(StageSlotsAlias, ListsTakeNumbersUpTo74AndAtMostEightAnimations) {
  const LigneStageSlots table[] = {
      {L"Advanced", L"NoPreview", L"74, 75,0x2b,x,"},
      {L"Advanced", L"OpenStopAnims", L"1,2,3,4,5,6,7,8,9"},
      {L"Advanced", L"ForceUnlock", L"0x4a,0x4b"},
      {L"Advanced", L"ForceLock", L""},
      {nullptr, nullptr, nullptr},
  };
  TablesNiveaux tables;
  EXPECT_EQ(StageSlots_LireSansApercu(Lecteur(table), tables), 2);
  EXPECT_EQ(tables.noPreview[74], 1);
  EXPECT_EQ(tables.noPreview[43], 1);
  StageSlots_LireAnimations(Lecteur(table), tables);
  EXPECT_EQ(tables.nombreAnimations, 8u);
  EXPECT_EQ(tables.animations[7], 8);
  EXPECT_EQ(StageSlots_LireForces(Lecteur(table), tables), 1);
  EXPECT_EQ(tables.forceUnlock[74], 1);
}

// ---- handlers

TEST(StageSlotsGestionnaires, ExtraEntriesFrom27UpToTheEntryCount) {
  // Each case gives the entry count, the list's occupied byte, whether the host is online, and the
  // tous flag, with the inclusive range expected. No range is expected at 27 entries, on an
  // occupied list, or online unless tous is set. Otherwise the range runs from 27 up to the entry
  // count, for example 27 to 30 for 30.
  const struct {
    int32_t nombre;
    uint8_t occupee;
    bool enLigne, tous;
    std::optional<std::pair<uint32_t, uint32_t>> plage;
  } cas[] = {
      {27, 0, false, false, std::nullopt}, {28, 0, false, false, std::pair{27u, 28u}},
      {30, 0, false, false, std::pair{27u, 30u}}, {30, 1, false, false, std::nullopt},
      {30, 0, true, false, std::nullopt},  {30, 0, true, true, std::pair{27u, 30u}},
  };
  for (const auto& c : cas) {
    const auto plage = StageSlots_EntreesAjoutees(c.nombre, c.occupee, c.enLigne, c.tous);
    ASSERT_EQ(plage.has_value(), c.plage.has_value()) << c.nombre << " " << int(c.occupee) << c.enLigne << c.tous;
    if (plage) EXPECT_EQ(std::pair(plage->premier, plage->dernier), *c.plage);
  }
}

TEST(StageSlotsGestionnaires, CursorAndPictureAnswersFollowTheTables) {
  TablesNiveaux tables;
  // Every slot is filled with kAucunNiveau, so only stages 23 and 74 map back to an alias tile.
  std::fill(std::begin(tables.aliasFrom), std::end(tables.aliasFrom), kAucunNiveau);
  tables.aliasFrom[23] = 0x43;
  tables.aliasFrom[74] = 0x44;
  tables.images[44] = 0xCA0100;
  const struct {
    uint32_t hote, curseur;
  } curseurs[] = {{23, 0x43}, {0x1217, 0x43}, {74, 0x44}, {5, 5}, {75, 75}, {0xFF, 0xFF}};
  for (const auto& c : curseurs) EXPECT_EQ(StageSlots_DernierNiveau(tables, c.hote), c.curseur) << c.hote;
  EXPECT_EQ(StageSlots_Image(tables, 44), 0xCA0100u);
  EXPECT_EQ(StageSlots_Image(tables, 43), std::nullopt);
  // A stage with no picture set (43) and one past the tables (119) both give no answer, so the
  // host's own picture is used.
  EXPECT_EQ(StageSlots_Image(tables, 75 + 44), std::nullopt);
}

// Time counts from the last call, not from the visit's start. After 5300, a call at 5600 is still
// the same visit, and 5901 is 301 ms later, so a new visit starts and resets the frame count to 0.
// A different menu starts a new visit at once and records that menu.
TEST(StageSlotsGestionnaires, AVisitStartsOnAnotherMenuOrAfter301Milliseconds) {
  VisiteMenu visite;
  EXPECT_TRUE(StageSlots_Visiter(visite, 0x1000, 5000));
  visite.images = 600;
  EXPECT_TRUE(StageSlots_PeindreEncore(visite));
  EXPECT_FALSE(StageSlots_Visiter(visite, 0x1000, 5300));
  visite.images = 601;
  EXPECT_FALSE(StageSlots_PeindreEncore(visite)) << "above 600 frames the painting stops";
  EXPECT_FALSE(StageSlots_Visiter(visite, 0x1000, 5600)) << "300 ms after the last update";
  EXPECT_EQ(visite.images, 601u);
  EXPECT_TRUE(StageSlots_Visiter(visite, 0x1000, 5901)) << "301 ms";
  EXPECT_EQ(visite.images, 0u);
  EXPECT_TRUE(StageSlots_Visiter(visite, 0x2000, 5902)) << "another menu";
  EXPECT_EQ(visite.menu, 0x2000u);
}

}  // namespace
