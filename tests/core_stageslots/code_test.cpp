// The stage slots' host changes with the module's objects linked into the fake host:
// the code rows applied and reverted as one transaction, the offline tables, and the
// function-entry detour, on its expected bytes and in front of another plug-in's jump.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/stages/stage_slots_code.h"
#include "testsupport/fake_host.h"

namespace {

using vesk::test::Host;
using vesk::test::ReadHost;
using vesk::test::WriteHost;
using vesk::test::WriteHostU32;
using Bytes = std::vector<uint8_t>;

uintptr_t Base() { return reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr)); }
uint32_t Adresse(uint32_t offset) { return static_cast<uint32_t>(Base() + offset); }

struct Journal {
  std::vector<std::string> lignes;
  JournalCode Fonction() {
    return [this](const char* e, long a, long b, long c) {
      lignes.push_back(std::string(e) + " " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
    };
  }
};

Bytes U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

constexpr uint32_t kListeMaps = 0x1F00100;  // where Tarn-Maps' 27-entry list stands
constexpr uint32_t kListeModule = 0x10002000;
constexpr uint32_t kVariantesModule = 0x10003000;

// The stage select's sites as Tarn-Maps leaves them (27 entries on its own list), laid
// by hand from the host's stock code.
void PoserCrimson() {
  *Host(0x72AA82) = 27;
  *Host(0x72AA7E) = 0xEF;
  *Host(0x7280C3) = 27;
  *Host(0x724CC9) = 25;
  WriteHost(0x72AA63, {0xE8, 0xF8, 0xD5, 0xFF, 0xFF});  // call GameStageFillTiles
  WriteHostU32(0x724C99, Adresse(0xC107F0));
  WriteHostU32(0x7280C9, Adresse(kListeMaps));
  WriteHostU32(0x724CD5, Adresse(0xC1076C));
}

struct Site {
  uint32_t offset;
  size_t n;
};
constexpr Site kSites[] = {{0x72AA82, 1}, {0x72AA7E, 1}, {0x7280C3, 1}, {0x724CC9, 1},
                           {0x72AA63, 5}, {0x724C99, 4}, {0x7280C9, 4}, {0x724CD5, 4}};

std::vector<Bytes> Sites() {
  std::vector<Bytes> octets;
  for (const Site& s : kSites) octets.push_back(ReadHost(s.offset, s.n));
  return octets;
}

std::vector<StageSlotsCodeRow> Lignes(int32_t nombre = 30) {
  return StageSlots_ConstruireLignes({static_cast<uint32_t>(Base()), 27, nombre, Adresse(kListeMaps), kListeModule,
                                      kVariantesModule, Adresse(0x728060)});
}

TEST(StageSlotsCode, TheRowsApplyOnTarnMapsBytesAndRevertToThem) {
  PoserCrimson();
  const std::vector<Bytes> stock = Sites();
  Journal journal;
  const std::vector<StageSlotsCodeRow> lignes = Lignes();
  ASSERT_EQ(StageSlots_AppliquerLignes(Base(), lignes, true, journal.Fonction()), ResultatCode::Fait);
  const std::vector<Bytes> attendus = {{30},
                                       {0xEC},
                                       {30},
                                       {30},
                                       {0xE8, 0xF8, 0xD5, 0xFF, 0xFF},
                                       U32(kListeModule),
                                       U32(kListeModule),
                                       U32(kVariantesModule)};
  EXPECT_EQ(Sites(), attendus);
  // Applying again finds the new bytes: nothing written.
  EXPECT_EQ(StageSlots_AppliquerLignes(Base(), lignes, true, journal.Fonction()), ResultatCode::Inattendu);
  EXPECT_EQ(Sites(), attendus);
  ASSERT_EQ(StageSlots_AppliquerLignes(Base(), lignes, false, journal.Fonction()), ResultatCode::Fait);
  EXPECT_EQ(Sites(), stock);
  EXPECT_EQ(journal.lignes, std::vector<std::string>{"code_inattendu " + std::to_string(0xB2AA82) + " 0 0"});
}

TEST(StageSlotsCode, ARowAlreadyHoldingItsNewBytesStopsEveryWrite) {
  PoserCrimson();
  *Host(0x724CC9) = 30;
  const std::vector<Bytes> avant = Sites();
  Journal journal;
  EXPECT_EQ(StageSlots_AppliquerLignes(Base(), Lignes(), true, journal.Fonction()), ResultatCode::Inattendu);
  EXPECT_EQ(Sites(), avant);
  EXPECT_EQ(journal.lignes, std::vector<std::string>{"code_inattendu " + std::to_string(0xB24CC9) + " 0 0"});
  // Reverting stock bytes is refused the same way.
  PoserCrimson();
  journal.lignes.clear();
  EXPECT_EQ(StageSlots_AppliquerLignes(Base(), Lignes(), false, journal.Fonction()), ResultatCode::Inattendu);
  EXPECT_EQ(journal.lignes, std::vector<std::string>{"code_inattendu " + std::to_string(0xB2AA82) + " 0 0"});
}

// A read-only view at a low address: its bytes read as expected, but the write fails.
TEST(StageSlotsCode, AWriteFailingMidWayLeavesEveryRowStock) {
  PoserCrimson();
  HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 0x1000, nullptr);
  ASSERT_NE(section, nullptr);
  void* vue = nullptr;
  for (uintptr_t essai : {0x30000000u, 0x38000000u, 0x50000000u, 0x60000000u}) {
    vue = MapViewOfFileEx(section, FILE_MAP_READ, 0, 0, 0x1000, reinterpret_cast<void*>(essai));
    if (vue != nullptr) break;
  }
  ASSERT_NE(vue, nullptr);
  std::vector<StageSlotsCodeRow> lignes = Lignes();
  StageSlotsCodeRow lecture;
  lecture.offset = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(vue) - Base());
  lecture.longueur = 2;
  lecture.nouveaux[0] = 1;
  lignes.insert(lignes.begin() + 5, lecture);
  const std::vector<Bytes> stock = Sites();
  Journal journal;
  EXPECT_EQ(StageSlots_AppliquerLignes(Base(), lignes, true, journal.Fonction()), ResultatCode::Reessayer);
  EXPECT_EQ(Sites(), stock);
  EXPECT_TRUE(journal.lignes.empty());
  UnmapViewOfFile(vue);
  CloseHandle(section);
}

TEST(StageSlotsCode, TheOfflineTablesGoOverTheHostsOwn) {
  uint32_t liste[25];
  uint8_t variantes[25];
  for (uint32_t i = 0; i < 25; ++i) {
    liste[i] = 100 + i;
    variantes[i] = static_cast<uint8_t>(i + 1);
  }
  ASSERT_TRUE(StageSlots_EcrireTablesA(Base(), liste, variantes));
  EXPECT_EQ(ReadHost(0xC107F0, 4), U32(100));
  EXPECT_EQ(ReadHost(0xC107F0 + 96, 4), U32(124));
  EXPECT_EQ(ReadHost(0xC1076C, 25), Bytes(variantes, variantes + 25));
}

// ---- detour

constexpr uint32_t kFonction = 0x1E00000;                                // a host function entry in a free area
const uint8_t kProloguePlein[6] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x18};  // push ebp; mov ebp, esp; sub esp, 24

using Suite = int32_t (*)(int32_t);
Suite g_suite = nullptr;
int32_t Crochet(int32_t x) { return g_suite(x) * 10; }

Bytes Rel32(uint8_t op, uint32_t depuis, uint32_t vers) {
  Bytes b = {op};
  const Bytes r = U32(vers - (depuis + 5));
  b.insert(b.end(), r.begin(), r.end());
  return b;
}

class StageSlotsDetour : public ::testing::Test {
 protected:
  void SetUp() override {
    DWORD ancienne = 0;
    VirtualProtect(Host(kFonction), 64, PAGE_EXECUTE_READWRITE, &ancienne);
    WriteHost(kFonction, Bytes(64, 0xCC));
  }
  void TearDown() override {
    if (pair_ != nullptr) FreeLibrary(pair_);
  }
  HMODULE pair_ = nullptr;
};

TEST_F(StageSlotsDetour, OnTheExpectedBytesTheContinuationRepeatsThemAndJumpsBack) {
  WriteHost(kFonction, Bytes(kProloguePlein, kProloguePlein + 6));
  Journal journal;
  const auto crochet = reinterpret_cast<uintptr_t>(&Crochet);
  const uintptr_t suite = StageSlots_DetourA(Base(), kFonction, kProloguePlein, 6, crochet, journal.Fonction());
  ASSERT_NE(suite, 0u);
  Bytes site = Rel32(0xE9, Adresse(kFonction), static_cast<uint32_t>(crochet));
  site.push_back(0x90);
  EXPECT_EQ(ReadHost(kFonction, 6), site);
  Bytes continuation(kProloguePlein, kProloguePlein + 6);
  const Bytes retour = Rel32(0xE9, static_cast<uint32_t>(suite + 6), Adresse(kFonction + 6));
  continuation.insert(continuation.end(), retour.begin(), retour.end());
  EXPECT_EQ(Bytes(reinterpret_cast<const uint8_t*>(suite), reinterpret_cast<const uint8_t*>(suite) + 11), continuation);
  EXPECT_TRUE(journal.lignes.empty());
}

// A hook that finds its continuation only in the cell: the cell is filled by the time the
// host's entry leads to the hook, and emptied when nothing is placed.
uintptr_t g_cellule = 0;
int32_t CrochetCellule(int32_t x) { return reinterpret_cast<Suite>(g_cellule)(x) * 10; }

TEST_F(StageSlotsDetour, TheCellHoldsTheContinuationOnceTheJumpIsThereAndZeroOtherwise) {
  pair_ = LoadLibraryW(vesk::test::WindowsPath(STAGES_PEER).c_str());
  ASSERT_NE(pair_, nullptr);
  const auto cible = reinterpret_cast<uintptr_t>(GetProcAddress(pair_, "StagesPeer_Suite"));
  WriteHost(kFonction, Rel32(0xE9, Adresse(kFonction), static_cast<uint32_t>(cible)));
  Journal journal;
  g_cellule = 0x1234;
  const uintptr_t suite = StageSlots_DetourA(Base(), kFonction, kProloguePlein, 6,
                                             reinterpret_cast<uintptr_t>(&CrochetCellule), journal.Fonction(),
                                             &g_cellule);
  ASSERT_NE(suite, 0u);
  EXPECT_EQ(g_cellule, suite);
  EXPECT_EQ(reinterpret_cast<Suite>(Base() + kFonction)(4), 50);

  WriteHost(kFonction, {0x56, 0x8B, 0xF1, 0x83, 0xEC, 0x18});
  EXPECT_EQ(StageSlots_DetourA(Base(), kFonction, kProloguePlein, 6, reinterpret_cast<uintptr_t>(&CrochetCellule),
                               journal.Fonction(), &g_cellule),
            0u);
  EXPECT_EQ(g_cellule, 0u);
}

TEST_F(StageSlotsDetour, OtherBytesAreLeftAlone) {
  const Bytes autres = {0x56, 0x8B, 0xF1, 0x83, 0xEC, 0x18};
  WriteHost(kFonction, autres);
  Journal journal;
  EXPECT_EQ(StageSlots_DetourA(Base(), kFonction, kProloguePlein, 6, reinterpret_cast<uintptr_t>(&Crochet),
                               journal.Fonction()),
            0u);
  EXPECT_EQ(ReadHost(kFonction, 6), autres);
}

// Another plug-in's jump into its own DLL (loaded low, as the stages plug-in stand-in):
// we go in front, and our continuation leads on to its code.
TEST_F(StageSlotsDetour, InFrontOfAnotherPluginsJumpTheContinuationReachesItsTarget) {
  pair_ = LoadLibraryW(vesk::test::WindowsPath(STAGES_PEER).c_str());
  ASSERT_NE(pair_, nullptr);
  const auto cible = reinterpret_cast<uintptr_t>(GetProcAddress(pair_, "StagesPeer_Suite"));
  const auto appels = reinterpret_cast<int32_t (*)()>(GetProcAddress(pair_, "StagesPeer_Appels"));
  ASSERT_TRUE(cible != 0 && appels != nullptr);
  Bytes saut = Rel32(0xE9, Adresse(kFonction), static_cast<uint32_t>(cible));
  saut.push_back(0x18);  // the sixth stock byte stays behind the other plug-in's jump
  WriteHost(kFonction, saut);
  Journal journal;
  const auto crochet = reinterpret_cast<uintptr_t>(&Crochet);
  const uintptr_t suite = StageSlots_DetourA(Base(), kFonction, kProloguePlein, 6, crochet, journal.Fonction());
  ASSERT_NE(suite, 0u);
  EXPECT_EQ(journal.lignes,
            std::vector<std::string>{"detour_enchaine " + std::to_string(0x400000 + kFonction) + " 0 0"});
  Bytes site = Rel32(0xE9, Adresse(kFonction), static_cast<uint32_t>(crochet));
  site.push_back(0x18);
  EXPECT_EQ(ReadHost(kFonction, 6), site);
  // E9 rel32 is the same instruction in this build: the host's call now runs our hook,
  // which calls the continuation, which lands in the other plug-in.
  g_suite = reinterpret_cast<Suite>(suite);
  const int32_t avant = appels();
  EXPECT_EQ(reinterpret_cast<Suite>(Base() + kFonction)(4), 50);
  EXPECT_EQ(appels(), avant + 1);
}

}  // namespace
