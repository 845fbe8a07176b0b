// The LobbyName rules as tables: a room name to its ten lobby data values and back, how
// a key's text reads, and the cut that never leaves half a character.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/lobby/name/lobby_name_regles.h"
#include "tests/core_lobbyname/room_names.h"

namespace {

// Returns exactly the first longueur units, and also fails the test when the unit just past them
// is not 0, so every name a test reads must keep a terminating zero.
std::u16string Texte(const NomSalon& nom) {
  EXPECT_EQ(nom.texte[nom.longueur], 0);
  return std::u16string(nom.texte, nom.longueur);
}

// Goes through LobbyName_Nom, so the result is already cut the way the LobbyNameCut tests below
// require: at most 20 units, nothing past the first 0 unit, and no half pair left at the end.
NomSalon Nom(const std::u16string& s) { return LobbyName_Nom(s.data(), s.size()); }

// Encodes the cut name into kClesNom 32-bit values, one for each lobby data key.
std::vector<uint32_t> Valeurs(const std::u16string& s) {
  uint32_t v[kClesNom];
  LobbyName_Encoder(Nom(s), v);
  return std::vector<uint32_t>(v, v + kClesNom);
}

constexpr char16_t kHaut = 0xD83D;  // U+1F600 as a pair
constexpr char16_t kBas = 0xDE00;
const std::u16string kEmoji = {kHaut, kBas};

// Each key packs two units, the first in the upper 16 bits: "A" alone gives 0x0041 << 16 =
// 0x00410000, and 19 units leave the low half of the tenth key at 0.
TEST(LobbyNameCodec, NamesTravelAsPairsOfUnitsWithTheFirstInTheHighHalf) {
  struct Case {
    const char* what;
    std::u16string nom;
    std::vector<uint32_t> valeurs;  // worked out by hand
  };
  const std::u16string vingt = u"ABCDEFGHIJKLMNOPQRST";
  const std::vector<Case> cases = {
      {"empty", u"", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"one unit", u"A", {0x00410000, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"19 units",
       vingt.substr(0, 19),
       {0x00410042, 0x00430044, 0x00450046, 0x00470048, 0x0049004A, 0x004B004C, 0x004D004E, 0x004F0050, 0x00510052,
        0x00530000}},
      {"20 units",
       vingt,
       {0x00410042, 0x00430044, 0x00450046, 0x00470048, 0x0049004A, 0x004B004C, 0x004D004E, 0x004F0050, 0x00510052,
        0x00530054}},
      {"a pair in one key", kEmoji, {3627933184u, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a pair across two keys", u"A" + kEmoji, {0x0041D83D, 0xDE000000, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  // Each case is checked three ways: name to values, values to name, and decimal key texts to
  // name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Valeurs(c.nom), c.valeurs);
    uint32_t v[kClesNom];
    for (size_t i = 0; i < kClesNom; ++i) v[i] = c.valeurs[i];
    // The pair case must decode from the single value 3627933184, which is 0xD83D * 65536 +
    // 0xDE00.
    EXPECT_EQ(Texte(LobbyName_DecoderValeurs(v)), c.nom);
    // And through the keys' decimal texts.
    std::vector<std::string> textes;
    for (uint32_t x : c.valeurs) textes.push_back(std::to_string(x));
    // The pointers are taken only after the loop above has filled textes, so no later push_back
    // can move the strings they point into.
    const char* const t[kClesNom] = {textes[0].c_str(), textes[1].c_str(), textes[2].c_str(), textes[3].c_str(),
                                     textes[4].c_str(), textes[5].c_str(), textes[6].c_str(), textes[7].c_str(),
                                     textes[8].c_str(), textes[9].c_str()};
    EXPECT_EQ(Texte(LobbyName_Decoder(t)), c.nom);
  }
}

// A null key text reads as the value 0, so an array of nullptr decodes to the same empty name as
// ten "0" texts.
TEST(LobbyNameCodec, TheNameEndsAtTheFirstZeroUnitAndMissingKeysAreZero) {
  const char* const manquantes[kClesNom] = {};
  EXPECT_EQ(Texte(LobbyName_Decoder(manquantes)), u"");
  const char* const zeros[kClesNom] = {"0", "0", "0", "0", "0", "0", "0", "0", "0", "0"};
  EXPECT_EQ(Texte(LobbyName_Decoder(zeros)), u"");
  // "A", 0 then "BC": only "A".
  const char* const coupe[kClesNom] = {"4259840", "4325443", nullptr, nullptr, nullptr,
                                       nullptr,   nullptr,   nullptr, nullptr, nullptr};
  // 4259840 is 0x00410000, so "A" is followed by a 0 unit; 4325443 is 0x00420043 ("BC") and is
  // never reached.
  EXPECT_EQ(Texte(LobbyName_Decoder(coupe)), u"A");
  // A missing key in the middle ends the name there.
  const char* const trou[kClesNom] = {"4259906", nullptr, "4456516", nullptr, nullptr,
                                      nullptr,   nullptr, nullptr,   nullptr, nullptr};
  // 4259906 is 0x00410042 ("AB"); the null second key reads as 0, so the "DD" in the third key
  // (4456516) is dropped.
  EXPECT_EQ(Texte(LobbyName_Decoder(trou)), u"AB");
  // A 0 in the high half of a later key ends it too.
  const char* const bas[kClesNom] = {"4259906", "67", nullptr, nullptr, nullptr,
                                     nullptr,   nullptr, nullptr, nullptr, nullptr};
  // 67 is 0x00000043, so its high half is 0 and the 'C' in its low half is ignored.
  EXPECT_EQ(Texte(LobbyName_Decoder(bas)), u"AB");
}

// Leading blanks and a sign are accepted, digits are read in base 10 only ("0x41" stops at 'x' and
// gives 0), and text with no digits gives 0.
TEST(LobbyNameCodec, KeyTextsReadAsA32BitStrtoulReadsThem) {
  struct Case {
    const char* texte;
    uint32_t valeur;  // by hand
    bool commeLeRuntime = true;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"0x41", 0},
      {"4259840", 4259840},
      {" \t4259840xyz", 4259840},
      {"+4259840", 4259840},
      {"4294967295", 0xFFFFFFFFu},
      {"4294967296", 0xFFFFFFFFu},
      {"99999999999999999999999", 0xFFFFFFFFu},
      {"-1", 0xFFFFFFFFu},
      {"-4259840", 4290707456u},
      {"-4294967295", 1},
      // Out of range before the sign applies: the C library's rule. The runtime the tests
      // run under wraps this one instead, so it is checked by hand only.
      {"-4294967296", 0xFFFFFFFFu, false},
      {"000000000000000000004259840", 4259840},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texte);
    // A negative text is negated modulo 2^32: "-4259840" gives 4294967296 - 4259840 = 4290707456,
    // and "-4294967295" gives 1.
    EXPECT_EQ(LobbyName_Valeur(c.texte), c.valeur);
    // The runtime's own strtoul, 32 bits wide on this platform, reads the same.
    static_assert(sizeof(unsigned long) == 4);
    if (c.commeLeRuntime) {
      EXPECT_EQ(LobbyName_Valeur(c.texte), static_cast<uint32_t>(std::strtoul(c.texte, nullptr, 10)));
    }
  }
  // A null text reads as 0, like a key that is missing from the lobby data.
  EXPECT_EQ(LobbyName_Valeur(nullptr), 0u);
}

// The key name is NumericalProperty followed by 14 plus the key index, so index 9 gives 23.
TEST(LobbyNameCodec, KeysAreNumericalPropertyFourteenToTwentyThree) {
  char cle[kTailleCle];
  LobbyName_Cle(0, cle);
  EXPECT_STREQ(cle, "NumericalProperty14");
  LobbyName_Cle(9, cle);
  EXPECT_STREQ(cle, "NumericalProperty23");
  // The numeric form prints its value as signed, so 0xFFFFFFFF is written as -1.
  LobbyName_CleNumerique(0xFFFFFFFFu, cle);
  EXPECT_STREQ(cle, "NumericalProperty-1");
}

// The unit indices in these case names start at 0, so "units 19 and 20" are the 20th and 21st
// units: a pair there does not fit, and the cut keeps 19 units.
TEST(LobbyNameCut, APairThatDoesNotFitWholeGoesOutWhole) {
  const std::u16string dixNeuf = u"ABCDEFGHIJKLMNOPQRS";
  struct Case {
    const char* what;
    std::u16string nom;
    std::u16string coupe;
  };
  const std::vector<Case> cases = {
      {"short", u"Room", u"Room"},
      {"20 units", dixNeuf + u"T", dixNeuf + u"T"},
      {"21 units", dixNeuf + u"TU", dixNeuf + u"T"},
      {"25 units", dixNeuf + u"TUVWXY", dixNeuf + u"T"},
      {"a pair at units 19 and 20", dixNeuf + kEmoji + u"Z", dixNeuf},
      {"a pair at units 19 and 20, nothing after", dixNeuf + kEmoji, dixNeuf},
      {"a pair at units 18 and 19", dixNeuf.substr(0, 18) + kEmoji + u"Z", dixNeuf.substr(0, 18) + kEmoji},
      {"pairs only", kEmoji + kEmoji + kEmoji + kEmoji + kEmoji + kEmoji + kEmoji + kEmoji + kEmoji + kEmoji + kEmoji,
       kEmoji + kEmoji + kEmoji + kEmoji + kEmoji + kEmoji + kEmoji + kEmoji + kEmoji + kEmoji},
      {"ends at its first 0", std::u16string(u"AB\0CD", 5), u"AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const NomSalon nom = Nom(c.nom);
    EXPECT_EQ(Texte(nom), c.coupe);
    // The length is checked first so that an empty name never reads texte[-1]; after that, the
    // last unit kept must not be a high half (0xD800..0xDBFF).
    if (nom.longueur > 0) {
      EXPECT_FALSE(nom.texte[nom.longueur - 1] >= 0xD800 && nom.texte[nom.longueur - 1] <= 0xDBFF);
    }
  }
}

// "ab" followed by the pair and then "c" is 5 units long, and the pair sits at indices 2 and 3.
TEST(LobbyNameCut, TheLimitHoldsOnBothSidesForAnyMaximum) {
  const std::u16string texte = u"ab" + kEmoji + u"c";
  EXPECT_EQ(LobbyName_Couper(texte.data(), texte.size(), 5), 5u);
  EXPECT_EQ(LobbyName_Couper(texte.data(), texte.size(), 4), 4u);
  // A maximum of 3 would end on the high half at index 2, so the cut backs off to 2.
  EXPECT_EQ(LobbyName_Couper(texte.data(), texte.size(), 3), 2u);
  EXPECT_EQ(LobbyName_Couper(texte.data(), texte.size(), 2), 2u);
  EXPECT_EQ(LobbyName_Couper(texte.data(), texte.size(), 0), 0u);
  // Even when the maximum is not reached, a trailing lone high half is dropped: 3 units become 2.
  EXPECT_EQ(LobbyName_Couper(texte.data(), 3, 20), 2u);  // a text ending on a high half
}

// LobbyName_Ajouter accepts a high half only when two units remain free for the whole pair.
TEST(LobbyNameTyping, TwentyUnitsAndAPairOnlyWhole) {
  NomSalon nom;
  for (int i = 0; i < 18; ++i) ASSERT_TRUE(LobbyName_Ajouter(nom, u'a'));
  EXPECT_TRUE(LobbyName_Ajouter(nom, kHaut)) << "a pair fits in units 19 and 20";
  EXPECT_TRUE(LobbyName_Ajouter(nom, kBas));
  EXPECT_FALSE(LobbyName_Ajouter(nom, u'b')) << "the 21st unit";
  EXPECT_EQ(Texte(nom), std::u16string(18, u'a') + kEmoji);
  // LobbyName_Effacer removes a low half together with the high half before it, so the length
  // falls from 20 to 18.
  EXPECT_TRUE(LobbyName_Effacer(nom)) << "backspace takes the whole pair";
  EXPECT_EQ(nom.longueur, 18u);
  EXPECT_TRUE(LobbyName_Ajouter(nom, u'c'));
  // At 19 units only one unit is free, so the high half is refused.
  EXPECT_FALSE(LobbyName_Ajouter(nom, kHaut)) << "a pair that would need units 20 and 21";
  // A low half that does not follow an accepted high half is refused too.
  EXPECT_FALSE(LobbyName_Ajouter(nom, kBas)) << "nor its second half alone";
  EXPECT_TRUE(LobbyName_Ajouter(nom, u'd')) << "the 20th unit";
  EXPECT_EQ(Texte(nom), std::u16string(18, u'a') + u"cd");
}

// An entry answers while now - stored < 3000: stored at 1000, it is found at 3999 (2999 elapsed)
// and not at 4000.
TEST(LobbyNameCache, ANameAnswersForLessThanThreeSeconds) {
  RoomNameCache cache;
  LobbyName_CacheRanger(cache, 0x1234, 1000, Nom(u"Ann"));
  const EntreeCacheNom* e = LobbyName_CacheTrouver(cache, 0x1234, 3999);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::u16string(e->nom), u"Ann");
  EXPECT_EQ(LobbyName_CacheTrouver(cache, 0x1234, 4000), nullptr);
  // A lookup must match the exact key; 0x1235 misses even when the time is fresh.
  EXPECT_EQ(LobbyName_CacheTrouver(cache, 0x1235, 1000), nullptr);
  // The same key stores over its own entry.
  LobbyName_CacheRanger(cache, 0x1234, 5000, Nom(u""));
  e = LobbyName_CacheTrouver(cache, 0x1234, 5001);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::u16string(e->nom), u"");
  // Storing the same key again rewrites its own slot in place instead of taking a new one.
  EXPECT_EQ(e, &cache.entrees[0]);
}

// When no entry holds the key, the entry with the smallest stored time is taken, and on equal
// times the lowest index wins.
TEST(LobbyNameCache, ANewKeyTakesTheOldestEntryTheFirstOnTies) {
  RoomNameCache cache;
  LobbyName_CacheRanger(cache, 9, 50, Nom(u"a"));
  LobbyName_CacheRanger(cache, 10, 50, Nom(u"b"));
  // Free entries count as time 0, so 9 and 10 take slots 0 and 1 in order.
  EXPECT_EQ(cache.entrees[0].cle, 9u);
  EXPECT_EQ(cache.entrees[1].cle, 10u);
  for (uint32_t k = 0; k < kEntreesCacheNom; ++k) LobbyName_CacheRanger(cache, 100 + k, 300 - k, Nom(u"x"));
  // Keys 100..113 filled the free entries (time 0), 114 and 115 replaced 9 and 10
  // (time 50); the next new key replaces the smallest time, 300 - 15 (key 115).
  EXPECT_EQ(LobbyName_CacheTrouver(cache, 9, 300), nullptr);
  LobbyName_CacheRanger(cache, 500, 400, Nom(u"y"));
  // Key 115 was stored at 300 - 15 = 285, the smallest time left, so key 500 replaced it.
  EXPECT_EQ(LobbyName_CacheTrouver(cache, 115, 400), nullptr);
  // Key 114 survives with time 286, and its age of 114 ms is well under the 3000 ms limit.
  EXPECT_NE(LobbyName_CacheTrouver(cache, 114, 400), nullptr);
  EXPECT_NE(LobbyName_CacheTrouver(cache, 500, 400), nullptr);
}

// Lobbies as the last list result gives them: id and data.
struct Lobbies {
  // Each entry is a lobby id together with its data, keyed by text.
  std::vector<std::pair<uint64_t, std::map<std::string, std::string>>> liste;
  // Returns the id at index i, or 0 for any index outside the list (negative ones included), and
  // the search treats that 0 as the end of the list.
  static uint64_t ParIndice(void* c, int i) {
    auto* l = static_cast<Lobbies*>(c);
    return i >= 0 && static_cast<size_t>(i) < l->liste.size() ? l->liste[i].first : 0;
  }
  // Looks only at the first lobby with the given id; a missing lobby or a missing key gives
  // nullptr.
  static const char* Donnee(void* c, uint64_t lobby, const char* cle) {
    for (auto& [id, donnees] : static_cast<Lobbies*>(c)->liste) {
      if (id != lobby) continue;
      auto it = donnees.find(cle);
      return it == donnees.end() ? nullptr : it->second.c_str();
    }
    return nullptr;
  }
  // paires is taken by value, so its data() stays valid for the whole call; the three-member
  // braced list hands over this object and both callbacks.
  LobbyTrouve Chercher(int rang, std::vector<PaireNumerique> paires) {
    return LobbyName_Chercher({this, ParIndice, Donnee}, rang, paires.data(), paires.size());
  }
};

// The lobby at the given rank is checked first and wins whenever it matches, even when other
// lobbies match too; failing that, the search answers only when exactly one lobby matches.
TEST(LobbyNameRow, TheLobbyAtTheRankElseTheSingleMatch) {
  const std::vector<PaireNumerique> paires = {{3, 12}, {7, 0}, {9, 0xFFFFFFFFu}};
  // "0012" is compared as the number 12, and "-1" matches 0xFFFFFFFF; property 7 is absent from
  // both maps, so it reads as 0 and matches the pair {7, 0}.
  const std::map<std::string, std::string> pareil = {{"NumericalProperty3", "0012"}, {"NumericalProperty9", "-1"}};
  const std::map<std::string, std::string> autre = {{"NumericalProperty3", "13"}, {"NumericalProperty9", "-1"}};
  struct Case {
    const char* what;
    Lobbies lobbies;
    int rang;
    uint64_t lobby;
    Trouve trouve;
  };
  std::vector<Case> cases = {
      {"at the rank", {{{11, autre}, {22, pareil}, {33, pareil}}}, 1, 22, Trouve::kRang},
      {"found by search", {{{11, autre}, {22, autre}, {33, pareil}}}, 0, 33, Trouve::kRecherche},
      {"rank past the end, found by search", {{{11, pareil}}}, 5, 11, Trouve::kRecherche},
      {"two matches away from the rank", {{{11, pareil}, {22, autre}, {33, pareil}}}, 1, 0, Trouve::kNon},
      {"no match", {{{11, autre}}}, 0, 0, Trouve::kNon},
      {"the search stops at the first 0 id", {{{11, autre}, {0, pareil}, {33, pareil}}}, 0, 0, Trouve::kNon},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LobbyTrouve t = c.lobbies.Chercher(c.rang, paires);
    EXPECT_EQ(t.lobby, c.lobby);
    EXPECT_EQ(t.trouve, c.trouve);
  }
  // The search looks at 200 lobbies, not 201.
  Lobbies beaucoup;
  // Only the lobby with id 201, at index 200, matches, and it is never examined.
  for (uint64_t i = 1; i <= 201; ++i) beaucoup.liste.push_back({i, i == 201 ? pareil : autre});
  EXPECT_EQ(beaucoup.Chercher(0, paires).trouve, Trouve::kNon);
  beaucoup.liste[199].second = pareil;
  // With index 199 (id 200) matching as well, the search finds a single match among the lobbies it
  // sees and returns id 200.
  EXPECT_EQ(beaucoup.Chercher(0, paires).lobby, 200u);
}

// Each text must match exactly the unsigned value it is read as, and neither neighbour of that
// value; unsigned arithmetic wraps, so 0xFFFFFFFF + 1 gives 0 and 0 - 1 gives 0xFFFFFFFF, both
// different from the value itself.
TEST(LobbyNameRow, PropertyTextsMatchTheUnsignedValueTheyHoldOnBothSidesOfIt) {
  struct Case {
    const char* texte;
    uint32_t valeur;  // by hand
  };
  const std::vector<Case> cases = {
      {nullptr, 0},
      {"", 0},
      {"x1", 0},
      {" -12z", 0xFFFFFFF4u},
      {"+7", 7},
      {"2147483647", 2147483647u},
      {"2147483648", 2147483648u},
      {"3627933184", 3627933184u},
      {"4294967295", 4294967295u},
      {"-2147483648", 2147483648u},
      {"99999999999999999999", 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texte ? c.texte : "null");
    std::map<std::string, std::string> donnees;
    // A null text leaves the key out of the lobby data, and the missing key then reads as 0.
    if (c.texte != nullptr) donnees["NumericalProperty3"] = c.texte;
    Lobbies lobbies{{{11, donnees}}};
    EXPECT_EQ(lobbies.Chercher(0, {{3, c.valeur}}).trouve, Trouve::kRang);
    EXPECT_EQ(lobbies.Chercher(0, {{3, c.valeur + 1}}).trouve, Trouve::kNon);
    EXPECT_EQ(lobbies.Chercher(0, {{3, c.valeur - 1}}).trouve, Trouve::kNon);
  }
}

// A room's numerical properties include its name's ten keys: every name must find its
// lobby, whatever units it holds.
TEST(LobbyNameRow, EveryNameFindsItsLobbyThroughItsOwnKeys) {
  // The names include keys at and above 2^31; std::to_string writes these as unsigned decimal, and
  // the reader parses them back to the same value.
  for (const vesk::test::name::RoomName& c : vesk::test::name::kRoomNames) {
    SCOPED_TRACE(c.what);
    uint32_t v[kClesNom];
    LobbyName_Encoder(Nom(c.name), v);
    std::map<std::string, std::string> donnees = {{"NumericalProperty3", "5"}};
    std::vector<PaireNumerique> paires = {{3, 5}};
    for (size_t i = 0; i < kClesNom; ++i) {
      char cle[kTailleCle];
      LobbyName_Cle(i, cle);
      donnees[cle] = std::to_string(v[i]);
      paires.push_back({static_cast<uint32_t>(kPremiereCleNom + i), v[i]});
    }
    // Lobby 11 has no name keys, so they read as 0 and fail against every name in the list, since
    // each of them holds some non-zero unit.
    Lobbies lobbies{{{11, {{"NumericalProperty3", "5"}}}, {22, donnees}}};
    // Rank 1 points at lobby 22, which matches, so the rank answers directly.
    EXPECT_EQ(lobbies.Chercher(1, paires).trouve, Trouve::kRang);
    const LobbyTrouve trouve = lobbies.Chercher(0, paires);
    EXPECT_EQ(trouve.lobby, 22u) << "found by search away from its rank";
    EXPECT_EQ(trouve.trouve, Trouve::kRecherche);
    const char* const textes[kClesNom] = {
        donnees["NumericalProperty14"].c_str(), donnees["NumericalProperty15"].c_str(),
        donnees["NumericalProperty16"].c_str(), donnees["NumericalProperty17"].c_str(),
        donnees["NumericalProperty18"].c_str(), donnees["NumericalProperty19"].c_str(),
        donnees["NumericalProperty20"].c_str(), donnees["NumericalProperty21"].c_str(),
        donnees["NumericalProperty22"].c_str(), donnees["NumericalProperty23"].c_str()};
    EXPECT_EQ(Texte(LobbyName_Decoder(textes)), c.name);
  }
}

TEST(LobbyNameRow, AnotherPlayersNameIsShownAsTextUnitForUnit) {
  const char16_t fffd = 0xFFFD;
  const char16_t at = 0xFF20;  // the full-width at sign
  struct Case {
    const char* what;
    std::u16string nom;
    std::u16string affiche;  // by hand
  };
  const std::vector<Case> cases = {
      {"plain", u"Room 1", u"Room 1"},
      {"control units", u"a\nb\tc\x1B[0m\x01\x1F", u"a b c [0m  "},
      {"a blank stays, DEL becomes one", u"a \x7F", u"a  "},
      {"DEL, C1, an override and an isolate", u"R\u007Fo\u0085o\u202Em\u2066!", u"R o o m !"},
      {"C1 and the blocks of embeddings and isolates, at both ends",
       u"\u007E\u0080\u009F\u00A0\u2029\u202A\u202E\u202F\u2065\u2066\u2069\u206A",
       u"\u007E  \u00A0\u2029  \u202F\u2065  \u206A"},
      {"an at sign before an override", u"@\u202E[pad:A]", u"@ [pad:A]"},
      {"a pair stays", u"x" + kEmoji + u"y", u"x" + kEmoji + u"y"},
      {"a lone high half", std::u16string(u"x") + kHaut + u"y", std::u16string(u"x") + fffd + u"y"},
      {"a lone high half last", std::u16string(u"x") + kHaut, std::u16string(u"x") + fffd},
      {"a lone low half first", std::u16string(1, kBas) + u"y", std::u16string(1, fffd) + u"y"},
      {"two high halves, then a low", std::u16string{kHaut, kHaut, kBas}, std::u16string{fffd, kHaut, kBas}},
      {"a pair, then a low", std::u16string{kHaut, kBas, kBas}, std::u16string{kHaut, kBas, fffd}},
      {"the host's markup", u"@[pad:Ru]Win", std::u16string(1, at) + u"[pad:Ru]Win"},
      {"markup twice", u"@@[a]@[b]", std::u16string(u"@") + at + u"[a]" + at + u"[b]"},
      {"an at sign alone", u"me@home [x] @", u"me@home [x] @"},
      {"an at sign before a blank", u"@ [pad:A]", u"@ [pad:A]"},
      {"an at sign before a control unit", u"@\n[pad:A]", u"@ [pad:A]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // As decoded from lobby data: the units as they came, a high half last included.
    NomSalon nom;
    // Units are written straight into the name, bypassing LobbyName_Nom's cut, so lone halves and
    // a trailing high half reach LobbyName_Affiche unchanged.
    for (char16_t u : c.nom) nom.texte[nom.longueur++] = u;
    // Units below 0x20, 0x7F, 0x80..0x9F, 0x202A..0x202E and 0x2066..0x2069 become a space, and a
    // half with no partner becomes U+FFFD. An '@' directly followed by '[' becomes U+FF20; this is
    // tested after the replacements, so "@\n[" stays "@ [".
    EXPECT_EQ(Texte(LobbyName_Affiche(nom)), c.affiche);
  }
}

TEST(LobbyNameBox, EnterAndStartTimings) {
  // Times 300 apart are refused, and 301 apart are accepted.
  EXPECT_FALSE(LobbyName_EntreeValide(1000, 1300));
  EXPECT_TRUE(LobbyName_EntreeValide(1000, 1301));
  struct Case {
    const char* what;
    uint32_t pression, entree;
    bool ouverte;
    uint32_t ouverteA, maintenant;
    bool annule;
  };
  // With no Enter nearby, a box open 500 ms keeps the Start and one open 501 ms cancels it. With
  // the box open 1800 ms, a press 598 ms before or after an Enter still keeps it, while 600 ms
  // cancels.
  const std::vector<Case> cases = {
      {"open 500 ms", 1351, 0, true, 1000, 1500, false},
      {"open 501 ms", 1351, 0, true, 1000, 1501, true},
      {"closed", 1351, 0, false, 1000, 5000, false},
      {"598 ms after an Enter", 2599, 2001, true, 1000, 2800, false},
      {"600 ms after an Enter", 2601, 2001, true, 1000, 2800, true},
      {"598 ms before an Enter", 1501, 2099, true, 1000, 2800, false},
      {"600 ms before an Enter", 1501, 2101, true, 1000, 2800, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LobbyName_StartAnnule(c.pression, c.entree, c.ouverte, c.ouverteA, c.maintenant), c.annule);
  }
}

TEST(LobbyNameBox, ClosingWritesTheLineOrTheInitialTextAndSavesOnlyAValidatedName) {
  const NomSalon initial = Nom(u"Fighting Online!");
  struct Case {
    const char* what;
    int raison;
    std::u16string ligne;
    std::u16string ecrit;
    bool sauve;
  };
  const std::vector<Case> cases = {
      {"validated", kFermeValidee, u"Room", u"Room", true},
      {"validated empty", kFermeValidee, u"", u"Fighting Online!", true},
      {"cancelled", kFermeAnnulee, u"Room", u"Fighting Online!", false},
  };
  // A validated close writes the line, or the initial text when the line is empty. A cancelled
  // close always writes the initial text. Only a validated close saves, even when what it writes
  // is the initial text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const NomSalon ecrit = LobbyName_TexteFermeture(c.raison, Nom(c.ligne), initial);
    EXPECT_EQ(Texte(ecrit), c.ecrit);
    EXPECT_EQ(LobbyName_Sauver(c.raison, ecrit), c.sauve);
  }
  // An initial text that held a pair at the limit was cut before it: what is written and
  // saved back is the player's own text, never half a character.
  const NomSalon long_ = Nom(u"ABCDEFGHIJKLMNOPQRS" + kEmoji);
  const NomSalon ecrit = LobbyName_TexteFermeture(kFermeValidee, Nom(u""), long_);
  EXPECT_EQ(Texte(ecrit), u"ABCDEFGHIJKLMNOPQRS");
}

}  // namespace
