// The LobbyName rules as tables: a room name to its ten lobby data values and back, how
// a key's text reads, and the cut that never leaves half a character.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/lobby/name/lobby_name_regles.h"

namespace {

std::u16string Texte(const NomSalon& nom) {
  EXPECT_EQ(nom.texte[nom.longueur], 0);
  return std::u16string(nom.texte, nom.longueur);
}

NomSalon Nom(const std::u16string& s) { return LobbyName_Nom(s.data(), s.size()); }

std::vector<uint32_t> Valeurs(const std::u16string& s) {
  uint32_t v[kClesNom];
  LobbyName_Encoder(Nom(s), v);
  return std::vector<uint32_t>(v, v + kClesNom);
}

constexpr char16_t kHaut = 0xD83D;  // U+1F600 as a pair
constexpr char16_t kBas = 0xDE00;
const std::u16string kEmoji = {kHaut, kBas};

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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Valeurs(c.nom), c.valeurs);
    uint32_t v[kClesNom];
    for (size_t i = 0; i < kClesNom; ++i) v[i] = c.valeurs[i];
    EXPECT_EQ(Texte(LobbyName_DecoderValeurs(v)), c.nom);
    // And through the keys' decimal texts.
    std::vector<std::string> textes;
    for (uint32_t x : c.valeurs) textes.push_back(std::to_string(x));
    const char* const t[kClesNom] = {textes[0].c_str(), textes[1].c_str(), textes[2].c_str(), textes[3].c_str(),
                                     textes[4].c_str(), textes[5].c_str(), textes[6].c_str(), textes[7].c_str(),
                                     textes[8].c_str(), textes[9].c_str()};
    EXPECT_EQ(Texte(LobbyName_Decoder(t)), c.nom);
  }
}

TEST(LobbyNameCodec, TheNameEndsAtTheFirstZeroUnitAndMissingKeysAreZero) {
  const char* const manquantes[kClesNom] = {};
  EXPECT_EQ(Texte(LobbyName_Decoder(manquantes)), u"");
  const char* const zeros[kClesNom] = {"0", "0", "0", "0", "0", "0", "0", "0", "0", "0"};
  EXPECT_EQ(Texte(LobbyName_Decoder(zeros)), u"");
  // "A", 0 then "BC": only "A".
  const char* const coupe[kClesNom] = {"4259840", "4325443", nullptr, nullptr, nullptr,
                                       nullptr,   nullptr,   nullptr, nullptr, nullptr};
  EXPECT_EQ(Texte(LobbyName_Decoder(coupe)), u"A");
  // A missing key in the middle ends the name there.
  const char* const trou[kClesNom] = {"4259906", nullptr, "4456516", nullptr, nullptr,
                                      nullptr,   nullptr, nullptr,   nullptr, nullptr};
  EXPECT_EQ(Texte(LobbyName_Decoder(trou)), u"AB");
  // A 0 in the high half of a later key ends it too.
  const char* const bas[kClesNom] = {"4259906", "67", nullptr, nullptr, nullptr,
                                     nullptr,   nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(Texte(LobbyName_Decoder(bas)), u"AB");
}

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
    EXPECT_EQ(LobbyName_Valeur(c.texte), c.valeur);
    // The runtime's own strtoul, 32 bits wide on this platform, reads the same.
    static_assert(sizeof(unsigned long) == 4);
    if (c.commeLeRuntime) {
      EXPECT_EQ(LobbyName_Valeur(c.texte), static_cast<uint32_t>(std::strtoul(c.texte, nullptr, 10)));
    }
  }
  EXPECT_EQ(LobbyName_Valeur(nullptr), 0u);
}

TEST(LobbyNameCodec, KeysAreNumericalPropertyFourteenToTwentyThree) {
  char cle[kTailleCle];
  LobbyName_Cle(0, cle);
  EXPECT_STREQ(cle, "NumericalProperty14");
  LobbyName_Cle(9, cle);
  EXPECT_STREQ(cle, "NumericalProperty23");
  LobbyName_CleNumerique(0xFFFFFFFFu, cle);
  EXPECT_STREQ(cle, "NumericalProperty-1");
}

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
    if (nom.longueur > 0) {
      EXPECT_FALSE(nom.texte[nom.longueur - 1] >= 0xD800 && nom.texte[nom.longueur - 1] <= 0xDBFF);
    }
  }
}

TEST(LobbyNameCut, TheLimitHoldsOnBothSidesForAnyMaximum) {
  const std::u16string texte = u"ab" + kEmoji + u"c";
  EXPECT_EQ(LobbyName_Couper(texte.data(), texte.size(), 5), 5u);
  EXPECT_EQ(LobbyName_Couper(texte.data(), texte.size(), 4), 4u);
  EXPECT_EQ(LobbyName_Couper(texte.data(), texte.size(), 3), 2u);
  EXPECT_EQ(LobbyName_Couper(texte.data(), texte.size(), 2), 2u);
  EXPECT_EQ(LobbyName_Couper(texte.data(), texte.size(), 0), 0u);
  EXPECT_EQ(LobbyName_Couper(texte.data(), 3, 20), 2u);  // a text ending on a high half
}

}  // namespace
