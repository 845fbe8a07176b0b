// The filter windows' cells over a list laid out by the test and a real archive folder
// tree, and their cursor moves as tables.
#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>
#include <string>
#include <vector>

#include "core/replay/replay_etat.h"
#include "core/replay/replay_filtres.h"
#include "tests/core_replay/replay_disk.h"
#include "tests/core_replay/replay_host.h"

namespace replay_test {
namespace {

struct Cell {
  int id;
  std::wstring name;
  uint32_t list;
  uint32_t archive;
  bool operator==(const Cell& o) const {
    return id == o.id && name == o.name && list == o.list && archive == o.archive;
  }
};

void PrintTo(const Cell& c, std::ostream* os) {
  *os << "{" << c.id << ", " << std::string(c.name.begin(), c.name.end()) << ", " << c.list << ", " << c.archive << "}";
}

class FilterCells : public ::testing::Test {
 public:
  static void SetUpTestSuite() { StartOnce(); }

  void SetUp() override {
    static std::atomic<int> serial{0};
    folders_ = Folders(fs::temp_directory_path() /
                       ("core_replay_cells_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(serial++)));
    fs::remove_all(folders_.documents);
    fs::create_directories(folders_.save);
    StartVisit(folders_.documents);
    std::wcscpy(g_replayMenu.dossierSauvegarde, folders_.save.wstring().c_str());
    std::wcscpy(g_replayMenu.nomLocal, L"Me");
    g_replayMenu.filtrePersonnage = 255;
    g_replayMenu.filtreJoueur[0] = 0;
  }

  void TearDown() override {
    g_replayMenu.liste.nombre = 0;
    g_replayMenu.filtrePersonnage = 255;
    g_replayMenu.filtreJoueur[0] = 0;
    std::error_code ignored;
    fs::remove_all(folders_.documents, ignored);
  }

  void Add(uint8_t char1, uint8_t char2, const wchar_t* name1, const wchar_t* name2, uint32_t valid = 1,
           uint32_t archived = 0) {
    const LONG n = g_replayMenu.liste.nombre;
    g_replayMenu.liste.nombre = n + 1;
    ReplayEntry& e = g_replayMenu.liste.entrees[n];
    e = ReplayEntry{};
    e.char1 = char1;
    e.char2 = char2;
    std::wcscpy(e.name1, name1);
    std::wcscpy(e.name2, name2);
    e.valid = valid;
    e.archived = archived;
  }

  void Archive(const std::string& folder, const std::string& name) {
    WriteBytes(folders_.archive / folder / name, {1, 2, 3});
  }

  std::vector<Cell> Cells(uint8_t mode, uint32_t* cursor = nullptr) {
    static CelluleFiltre cells[kCellulesMax];
    const CellulesFenetre r =
        mode == kFenetrePersonnages ? ReplayMenu_CellulesPersonnages(cells) : ReplayMenu_CellulesJoueurs(cells);
    if (cursor != nullptr) *cursor = r.curseur;
    std::vector<Cell> out;
    for (uint32_t i = 0; i < r.nombre; ++i)
      out.push_back({cells[i].personnage, cells[i].nom, cells[i].dansListe, cells[i].dansArchive});
    return out;
  }

  Folders folders_{fs::path()};
};

// Characters: 1 (x4 + 1 beside an unnamed 17), 2 (x3), 3 and 4 (x2 each, a tie), 5 (x1 in
// the list, 2 archived), 10 (archived only).
void CharacterFixture(FilterCells& t) {
  for (int i = 0; i < 3; ++i) t.Add(1, 2, L"Me", L"Foe");
  t.Add(5, 1, L"Other", L"Foe");
  t.Add(17, 1, L"Other", L"CPU");
  t.Add(3, 4, L"Me", L"CPU");
  t.Add(3, 4, L"Me", L"CPU");
  t.Add(6, 6, L"Me", L"Foe", 0);       // not read: not counted
  t.Add(7, 7, L"Me", L"Foe", 1, 1);    // an archived copy: counted in the archives only
}

TEST_F(FilterCells, CharacterCellsCountTheListAndTheArchivesLargestFirstTiesKept) {
  CharacterFixture(*this);
  Archive("#05", "Me_vs_Foe_#05_vs_#01_Dojo_2024-03-09_21h05__REPLY00_a.bin");
  Archive("#05", "Me_vs_Foe_#05_vs_#01_Dojo_2024-03-09_21h06__REPLY00_b.bin");
  Archive("#05", "notes.txt");
  Archive("#0a", "Me_vs_CPU_#0a_vs_#01_Dojo_2024-03-09_21h05__REPLY00_c.bin");
  fs::create_directories(folders_.archive / "#0a" / "old__REPLY_folder");
  uint32_t cursor = 99;
  // Without a player filter the archives do not weigh in the order.
  EXPECT_EQ(Cells(kFenetrePersonnages, &cursor),
            (std::vector<Cell>{{255, L"", 0, 0}, {1, L"", 5, 0}, {2, L"", 3, 0}, {3, L"", 2, 0}, {4, L"", 2, 0},
                               {5, L"", 1, 2}, {10, L"", 0, 1}}));
  EXPECT_EQ(cursor, 0u);
  // With the local player's filter they do; the list counts only the local player's.
  std::wcscpy(g_replayMenu.filtreJoueur, L"Me");
  g_replayMenu.filtrePersonnage = 4;
  EXPECT_EQ(Cells(kFenetrePersonnages, &cursor),
            (std::vector<Cell>{{255, L"", 0, 0}, {1, L"", 3, 0}, {2, L"", 3, 0}, {3, L"", 2, 0}, {4, L"", 2, 0},
                               {5, L"", 0, 2}, {10, L"", 0, 1}}));
  EXPECT_EQ(cursor, 4u);
  // Another player's filter: the archives count but do not order.
  std::wcscpy(g_replayMenu.filtreJoueur, L"Other");
  EXPECT_EQ(Cells(kFenetrePersonnages),
            (std::vector<Cell>{{255, L"", 0, 0}, {1, L"", 2, 0}, {5, L"", 1, 2}, {10, L"", 0, 1}}));
}

TEST_F(FilterCells, CharacterCellsWithoutTheLocalNameCountNoArchives) {
  CharacterFixture(*this);
  Archive("#0a", "Me_vs_CPU_#0a_vs_#01_Dojo_2024-03-09_21h05__REPLY00_c.bin");
  g_replayMenu.nomLocal[0] = 0;
  EXPECT_EQ(Cells(kFenetrePersonnages),
            (std::vector<Cell>{{255, L"", 0, 0}, {1, L"", 5, 0}, {2, L"", 3, 0}, {3, L"", 2, 0}, {4, L"", 2, 0},
                               {5, L"", 1, 0}}));
}

TEST_F(FilterCells, PlayerCellsLocalFirstExcludedNamesMergedOpponentsAndUnknownShownAsQuestionMark) {
  Add(5, 1, L"Me", L"Foe");
  Add(5, 1, L"Me", L"Foe");
  Add(5, 2, L"Other", L"Foe");
  Add(2, 2, L"Foe", L"Foe");  // the same name twice counts once
  Add(5, 1, L"Me", L"CPU");
  Add(5, 1, L"P1", L"P2");
  Add(5, 1, L"A:B", L"");
  Add(5, 1, L"Ghost", L"Me", 1, 1);  // an archived copy
  Archive("#05", "Me_vs_Foe_#05_vs_#01_Dojo_2024-03-09_21h05__REPLY00_a.bin");
  Archive("#05", "Me_vs_Rival_#05_vs_#01_Dojo_2024-03-09_21h05__REPLY00_b.bin");
  Archive("#0a", "Me_vs_Rival_#0a_vs_#01_Dojo_2024-03-09_21h05__REPLY00_c.bin");
  Archive("#05", "Me_vs_A_B_#05_vs_#01_Dojo_2024-03-09_21h05__REPLY00_d.bin");
  for (const char* host : {"REPLY00_e.bin", "REPLY00_g.bin", "REPLY00_h.bin"})
    Archive("#05", std::string("Me_vs___#05_vs_#01_Dojo_2024-03-09_21h05__") + host);
  Archive("#05", "Me_vs_Me_#05_vs_#01_Dojo_2024-03-09_21h05__REPLY00_f.bin");
  uint32_t cursor = 99;
  // Me 3 (its archive shown 0); Foe 4 + 1; "?" 0 + 3; A:B 1 + 1 (its file-safe name)
  // before Rival 0 + 2 (a tie kept in order); Other 1.
  EXPECT_EQ(Cells(kFenetreJoueurs, &cursor),
            (std::vector<Cell>{{255, L"", 0, 0}, {255, L"Me", 3, 0}, {255, L"Foe", 4, 1}, {255, L"?", 0, 3},
                               {255, L"A:B", 1, 1}, {255, L"Rival", 0, 2}, {255, L"Other", 1, 0}}));
  EXPECT_EQ(cursor, 0u);
  // The character filter narrows the list counts; the cursor is on the player filter.
  g_replayMenu.filtrePersonnage = 2;
  std::wcscpy(g_replayMenu.filtreJoueur, L"Rival");
  EXPECT_EQ(Cells(kFenetreJoueurs, &cursor),
            (std::vector<Cell>{{255, L"", 0, 0}, {255, L"Me", 0, 0}, {255, L"Foe", 2, 1}, {255, L"?", 0, 3},
                               {255, L"Rival", 0, 2}, {255, L"Other", 1, 0}, {255, L"A_B", 0, 1}}));
  EXPECT_EQ(cursor, 4u);
}

TEST_F(FilterCells, PlayerCellsStopAt199NamesAfterAll) {
  for (int i = 0; i < 100; ++i) {
    wchar_t a[8];
    wchar_t b[8];
    std::swprintf(a, 8, L"N%03d", i);
    std::swprintf(b, 8, L"M%03d", i);
    Add(1, 2, a, b);
  }
  const std::vector<Cell> cells = Cells(kFenetreJoueurs);
  ASSERT_EQ(cells.size(), 200u);
  EXPECT_EQ(cells[1].name, L"Me");
  EXPECT_EQ(cells[2].name, L"N000");
  EXPECT_EQ(cells[3].name, L"M000");
  EXPECT_EQ(cells[199].name, L"M098");
  // Without the local name, one more player takes its place.
  g_replayMenu.nomLocal[0] = 0;
  const std::vector<Cell> others = Cells(kFenetreJoueurs);
  ASSERT_EQ(others.size(), 200u);
  EXPECT_EQ(others[1].name, L"N000");
  EXPECT_EQ(others[199].name, L"N099");
}

TEST(FilterWindowCursor, GridOfTenAndPagesOfEight) {
  struct Case {
    uint8_t mode;
    uint32_t cursor, n;
    int32_t d;
    uint32_t to;
  };
  const Case cases[] = {
      // The character grid: left/right one cell, up/down a row.
      {1, 24, 25, 1000, 0},   // right on the last cell: "all"
      {1, 0, 25, -1000, 24},  // left on "all": the last cell
      {1, 23, 25, 1000, 24},  {1, 5, 25, -1000, 4},
      {1, 0, 25, -1, 0},      {1, 3, 25, -1, 0},   {1, 9, 25, -1, 0},  // up on the first row
      {1, 10, 25, -1, 0},     {1, 13, 25, -1, 3},
      {1, 20, 25, 1, 24},     {1, 24, 25, 1, 24},  // down on the last row
      {1, 14, 25, 1, 24},     {1, 15, 25, 1, 24},  {1, 5, 25, 1, 15},
      {1, 0, 1, 1000, 0},     {1, 0, 1, -1000, 0},
      // The player list: up/down one, left/right eight, no going round.
      {2, 0, 20, -1, 0},      {2, 19, 20, 1, 19},  {2, 3, 20, 1, 4},
      {2, 3, 20, 1000, 11},   {2, 11, 20, 1000, 19}, {2, 12, 20, 1000, 19},
      {2, 8, 20, -1000, 0},   {2, 7, 20, -1000, 0},  {2, 9, 20, -1000, 1},
      {2, 0, 20, -1000, 0},   {2, 19, 20, 1000, 19},
      {2, 4, 20, 0, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReplayMenu_CibleFenetre(c.mode, c.cursor, c.n, c.d), c.to)
        << int(c.mode) << " " << c.cursor << " " << c.n << " " << c.d;
}

}  // namespace
}  // namespace replay_test
