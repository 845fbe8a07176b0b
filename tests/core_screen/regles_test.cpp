// The screen options' rules as tables: the toggle key's text, the stored mode, the cycle,
// the start's decision and the SCREEN_TYPE rewrite on bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/display/ecran_regles.h"

namespace {

// One key text with its expected virtual-key code; 0 means the text is refused.
struct CasTouche {
  const wchar_t* texte;
  uint32_t touche;
};

TEST(BorderlessRegles, ToggleKeyText) {
  // F1 to F24 map to 0x70 to 0x87 in either case, so F24 is 0x70 + 23. F0 and F25 are out of
  // range. A plain decimal is taken as the code itself, so 122 is 0x7A, the same as F11. Zero,
  // empty text, letters and a bare F give 0.
  const CasTouche cas[] = {
      {L"F11", 0x7A}, {L"f24", 0x87}, {L"F1", 0x70},  {L"f1", 0x70},  {L"F25", 0},       {L"F0", 0},
      {L"122", 0x7A}, {L"0", 0},      {L"", 0},       {L"abc", 0},    {L"F", 0},         {L"32", 0x20},
      // Only 15 characters are read: the 16th digit is not.
      {L"000000000000012", 12},       {L"0000000000000123", 12},
  };
  // The failure message shows the text's length, which separates the two long digit strings.
  for (const CasTouche& c : cas) EXPECT_EQ(Borderless_Touche(c.texte), c.touche) << std::wstring(c.texte).size();
}

// 0 and 1 are kept, and any other value becomes 2; the unsigned form of -1 is 4294967295.
TEST(BorderlessRegles, StoredModeAboveTwoOrNegativeIsBorderless) {
  const struct {
    unsigned lu;
    int mode;
  } cas[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {5, 2}, {static_cast<unsigned>(-1), 2}};
  for (const auto& c : cas) EXPECT_EQ(Borderless_Mode(c.lu), c.mode) << c.lu;
}

// Borderless goes to the framed window, the framed window to full screen, and full screen back to
// borderless.
TEST(BorderlessRegles, TheToggleCyclesBorderlessWindowFullScreen) {
  EXPECT_EQ(Borderless_Suivant(2), 1);
  EXPECT_EQ(Borderless_Suivant(1), 0);
  EXPECT_EQ(Borderless_Suivant(0), 2);
}

// Full screen never writes at start, and borderless does not write when the path is not known.
TEST(BorderlessRegles, OnlyWindowAndBorderlessWithAKnownPathWriteAtStart) {
  EXPECT_FALSE(Borderless_EcrireAuDebut(0, true));
  EXPECT_TRUE(Borderless_EcrireAuDebut(1, true));
  EXPECT_TRUE(Borderless_EcrireAuDebut(2, true));
  EXPECT_FALSE(Borderless_EcrireAuDebut(2, false));
}

std::vector<uint8_t> Octets(const std::string& texte) { return {texte.begin(), texte.end()}; }

std::vector<uint8_t> Utf16(const std::u16string& texte) {
  std::vector<uint8_t> octets = {0xFF, 0xFE};
  for (const char16_t c : texte) {
    octets.push_back(static_cast<uint8_t>(c));
    octets.push_back(static_cast<uint8_t>(c >> 8));
  }
  return octets;
}

// When change is false no buffer must come back, and apres stays empty.
struct CasReecriture {
  const char* nom;
  std::vector<uint8_t> avant;
  const char* valeur;
  bool change;
  std::vector<uint8_t> apres;
};

TEST(BorderlessRegles, TheRewriteReplacesOnlyTheValueInTheFilesOwnEncoding) {
  // A NUL ends the value, so in "value up to a NUL" AB becomes WINDOW and the 17 bytes (12 + 2 + 1
  // + 2) grow to 21 (12 + 6 + 1 + 2), with the NUL and CD kept. A value that merely starts with
  // the new one, like WINDOWED, is still replaced whole. U+00E9 fits in one byte and is kept,
  // while U+0100 refuses the file.
  const CasReecriture cas[] = {
      {"ansi", Octets("A=1\r\nSCREEN_TYPE=FULLSCREEN\r\nB=2\r\n"), "WINDOW", true,
       Octets("A=1\r\nSCREEN_TYPE=WINDOW\r\nB=2\r\n")},
      {"last line without end", Octets("SCREEN_TYPE=WINDOW"), "FULLSCREEN", true, Octets("SCREEN_TYPE=FULLSCREEN")},
      {"empty value", Octets("SCREEN_TYPE=\nX"), "WINDOW", true, Octets("SCREEN_TYPE=WINDOW\nX")},
      {"value up to a NUL", Octets(std::string("SCREEN_TYPE=AB\0CD", 17)), "WINDOW", true,
       Octets(std::string("SCREEN_TYPE=WINDOW\0CD", 21))},
      {"utf-16", Utf16(u"X=1\r\nSCREEN_TYPE=WINDOW\r\n"), "FULLSCREEN", true,
       Utf16(u"X=1\r\nSCREEN_TYPE=FULLSCREEN\r\n")},
      {"utf-16 latin-1 kept", Utf16(u"N=\u00e9\nSCREEN_TYPE=W\n"), "WINDOW", true, Utf16(u"N=\u00e9\nSCREEN_TYPE=WINDOW\n")},
      {"already right", Octets("SCREEN_TYPE=WINDOW\r\n"), "WINDOW", false, {}},
      {"prefix of the value", Octets("SCREEN_TYPE=WINDOWED\r\n"), "WINDOW", true, Octets("SCREEN_TYPE=WINDOW\r\n")},
      {"no key", Octets("SCREEN=WINDOW\r\n"), "WINDOW", false, {}},
      {"character of 256", Utf16(u"N=\u0100\nSCREEN_TYPE=W\n"), "WINDOW", false, {}},
      {"odd utf-16", [] {
         std::vector<uint8_t> o = Utf16(u"SCREEN_TYPE=W\n");
         o.push_back('X');
         return o;
       }(), "WINDOW", false, {}},
      {"empty", {}, "WINDOW", false, {}},
  };
  for (const CasReecriture& c : cas) {
    const auto resultat = Borderless_Reecrire(c.avant.data(), c.avant.size(), c.valeur);
    // A refused case has no value, so its expected bytes are never compared.
    ASSERT_EQ(resultat.has_value(), c.change) << c.nom;
    if (c.change) EXPECT_EQ(*resultat, c.apres) << c.nom;
  }
}

TEST(BorderlessRegles, TheSizeLimitIs65536Bytes) {
  // A file of exactly kFichierEcranMax bytes is rewritten, and one byte more is refused.
  std::vector<uint8_t> fichier(kFichierEcranMax, ' ');
  const std::string ligne = "SCREEN_TYPE=FULLSCREEN";
  std::copy(ligne.begin(), ligne.end(), fichier.begin());
  EXPECT_TRUE(Borderless_Reecrire(fichier.data(), fichier.size(), "WINDOW").has_value());
  fichier.push_back(' ');
  EXPECT_FALSE(Borderless_Reecrire(fichier.data(), fichier.size(), "WINDOW").has_value());
}

}  // namespace
