// The online test and the random-stage answer as tables, then the export reading the
// fake host.
#include <gtest/gtest.h>

#include <optional>

#include "core/lobby/niveaux_random.h"
#include "testsupport/fake_host.h"

namespace {

using vesk::test::WriteHostU32;

// Used in the tables for a field the host could not read.
constexpr std::nullopt_t no = std::nullopt;

// Offline as the host holds it: no training, no online bit, no lobby.
LectureEnLigne HorsLigne() { return {0u, 0u, uint8_t{0}, uint8_t{0}, uint8_t{0}, 0u, uint8_t{0}}; }

// In a lobby with the online bit and a session whose word and byte are both set.
LectureEnLigne SalonSansSession() { return {0u, 0u, uint8_t{0}, uint8_t{1}, uint8_t{8}, 5u, uint8_t{5}}; }

// Either training word being non-zero, or bit 0 of the second online flags being set, makes the
// player online. A training word that cannot be read counts as 0. In a lobby, online flags that
// cannot be read count as online, while a clear bit 3 does not.
TEST(NiveauxRandom, TheOnlineTestFollowsTheHostsFlags) {
  const struct {
    const char* cas;
    void (*changer)(LectureEnLigne&);
    bool enLigne;
  } cas[] = {
      {"offline", [](LectureEnLigne&) {}, false},
      {"training word A", [](LectureEnLigne& l) { l.entrainementA = 1u; }, true},
      {"training word B", [](LectureEnLigne& l) { l.entrainementB = 7u; }, true},
      {"second online flags bit 0", [](LectureEnLigne& l) { l.drapeauxEnLigneB = uint8_t{0x81}; }, true},
      {"second online flags other bits", [](LectureEnLigne& l) { l.drapeauxEnLigneB = uint8_t{0xFE}; }, false},
      {"unreadable training words", [](LectureEnLigne& l) { l.entrainementA = l.entrainementB = no; }, false},
      {"lobby without the online flags read",
       [](LectureEnLigne& l) {
         l.drapeauxSalon = uint8_t{1};
         l.drapeauxEnLigne = no;
       },
       true},
      {"lobby, online bit 3 clear",
       [](LectureEnLigne& l) {
         l.drapeauxSalon = uint8_t{1};
         l.drapeauxEnLigne = uint8_t{0xF7};
       },
       false},
  };
  for (const auto& c : cas) {
    LectureEnLigne lecture = HorsLigne();
    c.changer(lecture);
    EXPECT_EQ(EnLigne_Decider(lecture), c.enLigne) << c.cas;
  }
}

// In a lobby with bit 3 set, the player is online only when the session word or byte is 0 or
// cannot be read; when both are 5, the player is offline. If the lobby flags cannot be read, no
// lobby is assumed and the player is offline.
TEST(NiveauxRandom, InALobbyTheSessionDecides) {
  EXPECT_FALSE(EnLigne_Decider(SalonSansSession()));
  LectureEnLigne mot = SalonSansSession();
  mot.sessionMotA = 0u;
  EXPECT_TRUE(EnLigne_Decider(mot));
  LectureEnLigne octet = SalonSansSession();
  octet.sessionOctetA = uint8_t{0};
  EXPECT_TRUE(EnLigne_Decider(octet));
  LectureEnLigne illisible = SalonSansSession();
  illisible.sessionOctetA = no;
  EXPECT_TRUE(EnLigne_Decider(illisible));
  LectureEnLigne sansSalon = SalonSansSession();
  sansSalon.drapeauxSalon = no;
  EXPECT_FALSE(EnLigne_Decider(sansSalon));
}

// Online, the answer is tous as it is, even when both stage flags are set. Offline, tous is
// ignored and the answer is 1 only when enMarche and extra are both true.
TEST(NiveauxRandom, OnlineTheMembersAnswerOfflineTheStageSlots) {
  const struct {
    bool enLigne;
    int tous;
    bool enMarche;
    bool extra;
    int reponse;
  } cas[] = {
      {true, 1, false, false, 1}, {true, 0, true, true, 0}, {false, 1, false, true, 0},
      {false, 1, true, false, 0}, {false, 0, true, true, 1},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(NiveauxRandom_Decider(c.enLigne, c.tous, c.enMarche, c.extra), c.reponse)
        << c.enLigne << c.tous << c.enMarche << c.extra;
  }
}

// Offline the stage slots decide; online the members' marks, which are 0 without stage
// packs of our own.
TEST(NiveauxRandom, TheExportReadsTheHost) {
  // Clears every host word and byte the export reads, so the result depends only on the values
  // this test sets afterwards.
  for (uint32_t offset : {0xF8F208u, 0xF8189Cu, 0xF827C8u}) WriteHostU32(offset, 0);
  for (uint32_t offset : {0xF83D80u, 0xF82884u, 0xF82284u, 0xF827BDu}) *vesk::test::Host(offset) = 0;
  EXPECT_EQ(VeskTools_NiveauxRandom(), 0);
  StageSlots_SignalerMarche(true);
  EXPECT_EQ(VeskTools_NiveauxRandom(), 1);
  // A 1 at this offset changes the answer back to 0 while the stage slots are still running.
  WriteHostU32(0xF8F208, 1);
  EXPECT_EQ(VeskTools_NiveauxRandom(), 0);
  WriteHostU32(0xF8F208, 0);
  // Clearing the running signal leaves the shared stage slot state off for any test that runs
  // later.
  StageSlots_SignalerMarche(false);
  EXPECT_EQ(VeskTools_NiveauxRandom(), 0);
}

}  // namespace
