// VeskTools loaded into a host where Tarn-Maps (a stand-in with every console stage
// ready) has raised the stage select to 27: the stage slots take it over offline, put
// it back in a lobby whose other member has other packs, apply it again offline, leave
// it alone while the host shows screen 5, and the member card carries the packs.
#include <gtest/gtest.h>

#include <atomic>

#include "common/host/host_call.h"
#include "tests/core_stageslots/stageslots_host.h"
#include "tests/rollback_loop/host_code.h"

namespace vesk::test {
namespace {

using namespace stageslots;

constexpr uint32_t kSlot = 0xBE22EC;
constexpr uint32_t kBuildCard = 0x515540;
constexpr uint32_t kRecords = 0xF82A28;
constexpr uint32_t kRecordsValid = 0xF83BF4;
constexpr uint32_t kMemberList = 0xC8B90;
constexpr uint32_t kMemberQuery = 0x5048C0;
constexpr uint32_t kTrainingWordA = 0xF8F208;
constexpr uint32_t kMenuState = 0xF8A7AC;
constexpr uint32_t kLocal = 3;
constexpr uint32_t kAutre = 5;

alignas(16) uint8_t g_liste[0xD4 + 16 * 28];
std::atomic<int> g_appelsListe{0};
uint8_t g_presence = 0, g_second = 0;

uint32_t MemberList() {
  ++g_appelsListe;
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_liste));
}
uint32_t MemberQuery() { return kLocal; }
void BuildCard(uintptr_t card) {
  g_presence = reinterpret_cast<const uint8_t*>(card)[278];
  g_second = reinterpret_cast<const uint8_t*>(card)[239];
}

// The lobby: ourselves and one other member, whose card marks `presence` and `second`.
void Salon(uint8_t presence, uint8_t second) {
  for (uint32_t i = 0; i < 16; ++i) {
    const uint32_t index = i == 0 ? kLocal : i == 1 ? kAutre : 0xFFFFFFFF;
    std::memcpy(g_liste + 0xD4 + i * 28, &index, sizeof index);
  }
  *Host(kRecordsValid) = 1;
  for (uint32_t slot = 0; slot < 16; ++slot) WriteHostU32(kRecords + slot * 268 + 4, 0xFFFFFFFF);
  WriteHostU32(kRecords + 4, kAutre);
  *Host(kRecords + 227) = second;
  *Host(kRecords + 266) = presence;
}

// Passes of the loop seen through its question to the lobby.
bool Passes(int n) {
  const int depuis = g_appelsListe.load();
  return WaitUntil([&] { return g_appelsListe.load() >= depuis + n; }, kGenerousWaitMs);
}

TEST(VeskToolsStageSlots, TheStageSelectFollowsTheLobby) {
  PoserHote();
  const std::vector<std::vector<uint8_t>> crimson = Sites();
  rollback::PlantHostFunction(kMemberList, reinterpret_cast<const void*>(&MemberList));
  rollback::PlantHostFunction(kMemberQuery, reinterpret_cast<const void*>(&MemberQuery));
  rollback::PlantHostFunction(kBuildCard, reinterpret_cast<const void*>(&BuildCard));
  WriteHostU32(kSlot, 0x400000 + kBuildCard);
  HMODULE pair = ChargerPair();
  ASSERT_NE(pair, nullptr);
  GameFolder game;
  HMODULE plugin = LoadVeskTools(game, kIni);
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return LogHas(game, "StageSlots cases_console"); }, kGenerousWaitMs))
      << VeskToolsLog(game);
  for (const char* ligne : {"StageSlots debut 1.3 0 0 0", "StageSlots extrastages 1 0 0",
                            "StageSlots modules_maps_cases 27 0 0", "StageSlots menu_modules_maps_adopte 27 0 0",
                            "StageSlots tuile 29 28 1", "StageSlots ordre_ps4_dojo_en_dernier 29 0 0",
                            "StageSlots cases_en_plus 3 30 0", "StageSlots cases_console 30 0 0",
                            "StageSlots niveau 43 1 0", "StageSlots niveau 18 2 0", "StageSlots noms_images 1 0 0",
                            "StageSlots alias 67 23 0", "StageSlots apercu_crochet 6 2 1",
                            "StageSlots alias_confirmation 1 0 0", "StageSlots niveau_extrastages 32 1 0",
                            "StageSlots crimson_apercu_3d 0 0 0", "StageSlots deverrouillage_force 9 1 0"})
    EXPECT_TRUE(LogHas(game, ligne)) << ligne << "\n" << VeskToolsLog(game);

  // Golden bytes: 30 entries, the carousel and the variant lookup on the module's lists.
  const uint32_t liste = ReadHostU32(0x7280C9);
  const uint32_t variantes = ReadHostU32(0x724CD5);
  EXPECT_EQ(*Host(0x72AA82), 30);
  EXPECT_EQ(*Host(0x72AA7E), 0xEC);
  EXPECT_EQ(*Host(0x7280C3), 30);
  EXPECT_EQ(*Host(0x724CC9), 30);
  // The tile fill call, the opening code and the cursor-return call lead to the handlers.
  const auto rel32 = [](uint32_t fin, FARPROC vers) {
    const auto v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(vers) - Adresse(fin));
    return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  };
  const auto appel = [&](uint32_t fin, const char* nom) {
    std::vector<uint8_t> octets = {0xE8};
    for (uint8_t o : rel32(fin, GetProcAddress(plugin, nom))) octets.push_back(o);
    return octets;
  };
  EXPECT_EQ(ReadHost(0x72AA63, 5), appel(0x72AA68, "add_entries_hook"));
  EXPECT_EQ(ReadHost(0x72AC4C, 5), appel(0x72AC51, "open_hook"));
  EXPECT_EQ(ReadHost(0x727E01, 4), rel32(0x727E05, GetProcAddress(plugin, "last_stage_c")));
  EXPECT_EQ(ReadHostU32(0x724C99), liste);
  std::vector<uint32_t> attendue(kStock, kStock + 24);
  attendue.insert(attendue.end(), {43, 44, 18, 0x43, 28, 27});
  const auto* entrees = reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(liste));
  EXPECT_EQ(std::vector<uint32_t>(entrees, entrees + 30), attendue);
  std::vector<uint8_t> attendues(kVariantes, kVariantes + 24);
  attendues.insert(attendues.end(), {1, 2, 1, 2, 1, 4});
  const auto* octets = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(variantes));
  EXPECT_EQ(std::vector<uint8_t>(octets, octets + 30), attendues);
  // No tile replaced a stock slot: the host's own tables stay.
  EXPECT_EQ(ReadHost(0xC107F0, 100), std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(kStock),
                                                          reinterpret_cast<const uint8_t*>(kStock) + 100));

  EXPECT_EQ(Export<uint32_t (*)()>(plugin, "StageSlots_Packs")(), 31u);
  EXPECT_EQ(Export<int (*)()>(plugin, "StageSlots_MapsActives")(), 1);
  EXPECT_EQ(Export<int (*)()>(plugin, "VeskTools_NiveauxRandom")(), 1);

  // The card: presence 1010 | 0 | 111, second 110 | 00 | fixes | 11.
  ASSERT_TRUE(WaitUntil([&] { return LogHas(game, "Fiche pose"); }, kGenerousWaitMs)) << VeskToolsLog(game);
  alignas(16) static uint8_t carte[512];
  HostFunction<void (*)(uintptr_t)>(ReadHostU32(kSlot))(reinterpret_cast<uintptr_t>(carte));
  EXPECT_EQ(g_presence, 0xA7);
  EXPECT_EQ(g_second, 0xC7);

  // Online beside a member with packs 3: the stage select goes back to Tarn-Maps' state.
  Salon(0xAB, 0xC4);
  WriteHostU32(kTrainingWordA, 1);
  ASSERT_TRUE(WaitUntil([&] { return LogHas(game, "StageSlots en_ligne_carrousel_restaure 0 0 0"); }, kGenerousWaitMs))
      << VeskToolsLog(game);
  EXPECT_EQ(Sites(), crimson);
  EXPECT_EQ(Export<int (*)()>(plugin, "VeskTools_NiveauxRandom")(), 0);

  // Offline again: applied again.
  WriteHostU32(kTrainingWordA, 0);
  ASSERT_TRUE(
      WaitUntil([&] { return Compte(VeskToolsLog(game), "StageSlots cases_console 30") == 2; }, kGenerousWaitMs))
      << VeskToolsLog(game);
  EXPECT_EQ(ReadHostU32(0x7280C9), liste);

  // A member with our packs: the lobby agrees, nothing moves. (The lobby changes while
  // offline, so that no pass sees a half-written card.)
  Salon(0xA7, 0xC7);
  WriteHostU32(kTrainingWordA, 1);
  ASSERT_TRUE(Passes(8));
  EXPECT_EQ(ReadHostU32(0x7280C9), liste);

  // Screen 5: the loop changes nothing, even in a disagreeing lobby; then it goes on.
  WriteHostU32(kMenuState, 5);
  Salon(0xAB, 0xC4);
  ASSERT_TRUE(Passes(8));
  EXPECT_EQ(ReadHostU32(0x7280C9), liste);
  EXPECT_EQ(*Host(0x7280C3), 30);
  EXPECT_EQ(Compte(VeskToolsLog(game), "en_ligne_carrousel_restaure"), 1u);
  WriteHostU32(kMenuState, 0);
  ASSERT_TRUE(
      WaitUntil([&] { return Compte(VeskToolsLog(game), "en_ligne_carrousel_restaure") == 2; }, kGenerousWaitMs))
      << VeskToolsLog(game);
  EXPECT_EQ(Sites(), crimson);
  // The packs are asked anew at each call: with only FIREWORKS ready, 1 + 2 + 8.
  Export<void (*)(int32_t, uint64_t)>(pair, "StagesPeer_Definir")(1, 1ull << 18);
  EXPECT_EQ(Export<uint32_t (*)()>(plugin, "StageSlots_Packs")(), 11u);
}

}  // namespace
}  // namespace vesk::test
