// The Fiche module's objects linked into the fake host: the member walk over the host's
// member list and received records, and the card hook installed in the class-table slot
// and called through it as the host calls it.
#include <gtest/gtest.h>

#include <cstring>
#include "testsupport/text_match.h"
#include <vector>

#include "common/host/host_call.h"
#include "common/memory/low_memory.h"
#include "core/lobby/fiche.h"
#include "core/lobby/wifi_wired.h"
#include "tests/rollback_loop/host_code.h"
#include "testsupport/fake_host.h"

namespace {

using vesk::test::Host;
using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;

// The host's sites, as the host lays them out.
constexpr uint32_t kSlot = 0xBE22EC;
// Each site is an address the host code uses. The test plants its own routines at the code sites
// and writes records and the valid byte at the data sites.
constexpr uint32_t kBuildCard = 0x515540;
constexpr uint32_t kRecords = 0xF82A28;
constexpr uint32_t kRecordsValid = 0xF83BF4;
constexpr uint32_t kMemberList = 0xC8B90;
constexpr uint32_t kMemberQuery = 0x5048C0;
// A received record is 268 bytes. SetRecord writes the member index at +4, the second byte at +227
// and the presence byte at +266, for slots 0 to 15.
constexpr uint32_t kRecordSize = 268;
constexpr uint32_t kEntrySize = 28;
// The member list object keeps 16 entries of 28 bytes starting at offset 0xD4. Each entry begins
// with a member index, and kEmpty marks an unused entry.
constexpr uint32_t kEntries = 0xD4;
constexpr uint32_t kEmpty = 0xFFFFFFFF;
// MemberQuery answers this index, so entry 3 is the local player in every test.
constexpr uint32_t kLocal = 3;

// g_packs is what StageSlots_Packs hands the module. g_list is what the planted member-list
// routine returns, and it is reset to g_listObject before each test.
int g_packs = 0;
uintptr_t g_list = 0;
// Sized for the 0xD4-byte head plus exactly the 16 entries that SetEntries writes.
alignas(16) uint8_t g_listObject[kEntries + 16 * kEntrySize];

// Returns the list's address as a 32-bit host value, or whatever a test has set g_list to.
uint32_t MemberList() { return static_cast<uint32_t>(g_list); }
uint32_t MemberQuery() { return kLocal; }

struct CardSeen {
  int calls = 0;
  uintptr_t card = 0;
  uint8_t presence = 0, second = 0, type = 0;
};
CardSeen g_seen;

// Stands in for the host's card routine. It counts calls and records the card address plus the
// presence, second and type bytes as they are when it runs, which is after the hook has written
// them.
void BuildCard(uintptr_t card) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(card);
  g_seen = {g_seen.calls + 1, card, bytes[278], bytes[239], bytes[279]};
}

// Fills all 16 entries so none keeps a value from an earlier test: the given indices first, then
// kEmpty.
void SetEntries(const std::vector<uint32_t>& indices) {
  for (uint32_t i = 0; i < 16; ++i) {
    const uint32_t index = i < indices.size() ? indices[i] : kEmpty;
    std::memcpy(g_listObject + kEntries + i * kEntrySize, &index, sizeof index);
  }
}

void SetRecord(uint32_t slot, uint32_t index, uint8_t presence, uint8_t second) {
  WriteHostU32(kRecords + slot * kRecordSize + 4, index);
  Host(kRecords + slot * kRecordSize + 227)[0] = second;
  Host(kRecords + slot * kRecordSize + 266)[0] = presence;
}

std::string LogPath() { return (std::filesystem::temp_directory_path() / "core_fiche_test.log").string(); }

}  // namespace

// Our stage packs, as the stage slots would give them.
VESK_EXPORT int StageSlots_Packs() { return g_packs; }

namespace {

// The module starts once per process, as the frame starts it; the slot holds the stock
// routine, so the hook is installed from the start.
class FicheHote : public ::testing::Test {
 protected:
  // The slot and the three host routines are set before Fiche_Demarrer, so the install finds the
  // stock value 0x400000 + kBuildCard in the slot. The setup then waits for the "Fiche pose" line,
  // which is logged after the swap, and checks that the slot changed.
  static void SetUpTestSuite() {
    SetEnvironmentVariableA("VESK_TEST_WAIT_DIVISOR", "50");
    Frame_Preparer();
    ASSERT_TRUE(Journal_Ouvrir(LogPath().c_str()));
    vesk::rollback::PlantHostFunction(kMemberList, reinterpret_cast<const void*>(&MemberList));
    vesk::rollback::PlantHostFunction(kMemberQuery, reinterpret_cast<const void*>(&MemberQuery));
    vesk::rollback::PlantHostFunction(kBuildCard, reinterpret_cast<const void*>(&BuildCard));
    WriteHostU32(kSlot, 0x400000 + kBuildCard);
    Fiche_Demarrer();
    // The install's log line comes after the swap; the tests change our packs.
    ASSERT_TRUE(vesk::test::WaitUntil(
        [] { return vesk::test::ReadFileText(LogPath()).find("Fiche pose") != std::string::npos; },
        vesk::test::kGenerousWaitMs));
    EXPECT_NE(ReadHostU32(kSlot), 0x400000 + kBuildCard);
  }

  // Each test starts from 9 packs, the fixes flag on, the real list, valid records, and all 16
  // slots emptied before the four records below are written.
  void SetUp() override {
    g_packs = 9;
    Fiche_Correctifs(1);
    g_list = reinterpret_cast<uintptr_t>(g_listObject);
    Host(kRecordsValid)[0] = 0x01;
    for (uint32_t slot = 0; slot < 16; ++slot) SetRecord(slot, kEmpty, 0, 0);
    // Three other members (5, 7, 12) that mark 9 packs and the fixes, the local player
    // (3) without marks, empty entries between them.
    SetEntries({kLocal, 5, 16, kEmpty, 7, 12});
    SetRecord(0, kLocal, 0, 0);
    SetRecord(2, 12, 0xA1, 0xC5);
    SetRecord(6, 7, 0xA1, 0xC5);
    SetRecord(9, 5, 0xA1, 0xC5);
  }

  static long Compter(uint32_t voulus, ModeCompte mode, long* concordants) {
    return Marque_Compter(voulus, mode, concordants);
  }
};

// Entries 5, 7 and 12 are counted, while entry 16, the local entry and empty entries are not,
// giving 3. All three match with voulus 0 and with their 9 packs, and none match 8.
TEST_F(FicheHote, CountsTheOtherMembersAndSkipsTheLocalOneAndEmptyEntries) {
  long concordants = -7;
  EXPECT_EQ(Compter(0, ModeCompte::Marques, &concordants), 3);
  EXPECT_EQ(concordants, 3);
  EXPECT_EQ(Compter(9, ModeCompte::Marques, &concordants), 3);
  EXPECT_EQ(concordants, 3);
  EXPECT_EQ(Compter(8, ModeCompte::Marques, &concordants), 3);
  EXPECT_EQ(concordants, 0);
  EXPECT_EQ(Marque_TousVeskTools(), 1);
  EXPECT_EQ(Marque_TousNiveaux(), 1);
  EXPECT_EQ(Marque_TousCorrectifs(), 1);
}

TEST_F(FicheHote, OneMemberWithoutTheMarkOrWithOtherPacksTurnsTheAnswersDown) {
  // Slot 6 now gives member 7 presence 0x41 instead of 0xA1. Only 2 of 3 match, so the VeskTools
  // and fixes answers drop to 0.
  SetRecord(6, 7, 0x41, 0xC5);
  long concordants = 0;
  EXPECT_EQ(Compter(0, ModeCompte::Marques, &concordants), 3);
  EXPECT_EQ(concordants, 2);
  EXPECT_EQ(Marque_TousVeskTools(), 0);
  EXPECT_EQ(Marque_TousCorrectifs(), 0);
  SetRecord(6, 7, 0xA1, 0x00);  // packs unknown: never equal to ours
  // With presence back at 0xA1 the VeskTools answer returns to 1. The levels and fixes answers
  // stay 0 while member 7's second byte is 0.
  EXPECT_EQ(Marque_TousVeskTools(), 1);
  EXPECT_EQ(Marque_TousNiveaux(), 0);
  EXPECT_EQ(Marque_TousCorrectifs(), 0);
}

// With the local player as the only entry there is no other member. The count is 0 and every
// answer is 0, even though the local record carries the marks.
TEST_F(FicheHote, OurOwnEntryNeverCountsWhateverItsRecordHolds) {
  SetEntries({kLocal});
  SetRecord(0, kLocal, 0xA1, 0xC5);
  long concordants = -7;
  EXPECT_EQ(Compter(0, ModeCompte::Marques, &concordants), 0);
  EXPECT_EQ(concordants, 0);
  EXPECT_EQ(Marque_TousVeskTools(), 0);
  EXPECT_EQ(Marque_TousNiveaux(), 0);
  EXPECT_EQ(Marque_TousCorrectifs(), 0);
}

// A null list and a list pointing into a no-access page both give -1, no match, and 0 for every
// answer. The walk reads the inaccessible page without stopping the test.
TEST_F(FicheHote, AMissingOrUnreadableMemberListCountsMinusOne) {
  void* inaccessible = vesk::AllocateLow(4096, PAGE_NOACCESS);
  ASSERT_NE(inaccessible, nullptr);
  for (const uintptr_t list : {uintptr_t{0}, reinterpret_cast<uintptr_t>(inaccessible)}) {
    g_list = list;
    long concordants = -7;
    EXPECT_EQ(Compter(0, ModeCompte::Marques, &concordants), -1) << list;
    EXPECT_EQ(concordants, 0) << list;
    EXPECT_EQ(Marque_TousVeskTools(), 0) << list;
    EXPECT_EQ(Marque_TousNiveaux(), 0) << list;
    EXPECT_EQ(Marque_TousCorrectifs(), 0) << list;
  }
  vesk::FreeLow(inaccessible);
}

TEST_F(FicheHote, InvalidRecordsLeaveEveryMemberWithoutARecord) {
  // With the valid byte at 0xFE instead of 0x01, no record is read. The three members are still
  // counted, but none matches and member 5 has no mark.
  Host(kRecordsValid)[0] = 0xFE;
  long concordants = -7;
  EXPECT_EQ(Compter(0, ModeCompte::Marques, &concordants), 3);
  EXPECT_EQ(concordants, 0);
  EXPECT_EQ(Marque_DuMembre(5), -1);
  EXPECT_EQ(Marque_TousVeskTools(), 0);
}

// The earliest slot holding a member's index decides. Member 7's slot 1 byte 0x5F gives 0 rather
// than slot 6's 0xA1, and member 5 keeps slot 9's 0xA1 over slot 14. Indices 9 and 16, which have
// no record, and -1 all give -1.
TEST_F(FicheHote, AMembersPresenceMarkFromTheFirstRecordWithItsIndex) {
  SetRecord(1, 7, 0x5F, 0xC5);  // before slot 6, which marks member 7
  SetRecord(14, 5, 0xAD, 0x00);  // after slot 9, which marks member 5
  struct Cas {
    int index;
    int marque;
  };
  for (const Cas& c : {Cas{5, 0xA1}, Cas{7, 0}, Cas{12, 0xA1}, Cas{kLocal, 0}, Cas{9, -1}, Cas{16, -1}, Cas{-1, -1}}) {
    EXPECT_EQ(Marque_DuMembre(c.index), c.marque) << c.index;
  }
}

// All three records carry 0xA8 and match with voulus 0, yet with our packs at 0 the levels answer
// is 0. The fixes answer follows the flag set by Fiche_Correctifs: 1, then 0.
TEST_F(FicheHote, OurPacksZeroOrNoFixesFlagAnswerZeroEvenWhenAllMatch) {
  for (uint32_t slot : {2u, 6u, 9u}) Host(kRecords + slot * kRecordSize + 266)[0] = 0xA8;  // 0 packs, with the fixes
  g_packs = 0;
  long concordants = 0;
  EXPECT_EQ(Compter(0, ModeCompte::Marques, &concordants), 3);
  EXPECT_EQ(concordants, 3);
  EXPECT_EQ(Marque_TousNiveaux(), 0);
  EXPECT_EQ(Marque_TousCorrectifs(), 1);
  Fiche_Correctifs(0);
  EXPECT_EQ(Marque_TousCorrectifs(), 0);
}

TEST_F(FicheHote, TheLevelsAnswerIsLoggedWhenItChanges) {
  const auto lignes = [] {
    const std::string log = vesk::test::ReadFileText(LogPath());
    return vesk::test::RegexCount(log, "Fiche niveaux tous/membres/marques");
  };
  // The module runs once for the whole process, so whether the first call logs depends on the
  // answer earlier tests left. The repeat stays within the bound, and the change to 0 3 2 adds one
  // line.
  const auto avant = lignes();
  Marque_TousNiveaux();
  Marque_TousNiveaux();
  SetRecord(6, 7, 0xA2, 0xC5);
  Marque_TousNiveaux();
  const std::string log = vesk::test::ReadFileText(LogPath());
  EXPECT_TRUE(vesk::test::RegexSearch(log, R"(Fiche niveaux tous/membres/marques 0 3 2\r?\n)")) << log;
  EXPECT_LE(lignes() - avant, 2);
  EXPECT_GE(lignes() - avant, 1);
}

// The host builds its card through the slot; the marks are in the card before the host
// routine runs, and the connection byte waits for the probe.
TEST_F(FicheHote, TheCardCarriesTheMarksWhenTheHostCallsThroughTheSlot) {
  // Static, so the card's address stays the same for both sends and the recorded card pointer can
  // be compared.
  alignas(16) static uint8_t carte[512];
  carte[278] = 0x11;
  carte[239] = 0x22;
  carte[279] = 0x55;
  // Calls whatever the slot now holds, as the host does, so the card passes through the hook
  // before BuildCard sees it.
  const auto envoyer = [] {
    vesk::HostFunction<void (*)(uintptr_t)>(ReadHostU32(kSlot))(reinterpret_cast<uintptr_t>(carte));
  };
  envoyer();
  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.card, reinterpret_cast<uintptr_t>(carte));
  EXPECT_EQ(g_seen.presence, 0xA1);
  EXPECT_EQ(g_seen.second, 0xC5);
  EXPECT_EQ(g_seen.type, 0x55) << "the connection byte is written before the probe ended";

  // Once the probe reports a type, the next send writes it into byte 279. Packs at 0 and fixes off
  // also change the presence and second bytes to 0xA8 and 0xC0.
  WiFiWired_Demarrer();
  ASSERT_TRUE(vesk::test::WaitUntil([] { return WiFiWired_Type() != 0; }, vesk::test::kGenerousWaitMs));
  g_packs = 0;
  Fiche_Correctifs(0);
  envoyer();
  EXPECT_EQ(g_seen.calls, 2);
  EXPECT_EQ(g_seen.presence, 0xA8);
  EXPECT_EQ(g_seen.second, 0xC0);
  EXPECT_EQ(g_seen.type, WiFiWired_Type());
  EXPECT_TRUE(g_seen.type == 1 || g_seen.type == 2) << int{g_seen.type};
  const std::string log = vesk::test::ReadFileText(LogPath());
  // 168 is 0xA8, logged at install while g_packs was still 0. The first send logs 17 (the card's
  // 0x11 before the hook), 161 (the 0xA1 it wrote) and type 0. The next line logs 1 for the card's
  // nonzero 0x22 and 197, which is 0xC5.
  EXPECT_TRUE(vesk::test::RegexSearch(log, R"(Fiche pose 168 0 0\r?\n)")) << log;
  EXPECT_TRUE(vesk::test::RegexSearch(log, R"(Fiche envoi origine/marque/type 17 161 0\r?\n)")) << log;
  EXPECT_TRUE(vesk::test::RegexSearch(log, R"(Fiche envoi origine2_non_nul/marque2 1 197 0\r?\n)")) << log;
}

}  // namespace
