// The label pictures' rules on buffers: the slant, the width, letters, '-' and '5' set
// from strips of pictures made here, the refused characters, the slant redone and the
// palette under its masks, including colours that do not fit under the coarsest.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "core/options/mod_options_etiquettes.h"

namespace {

constexpr uint32_t kImageT = 0x260008, kImageS = 0x260018;

// Strips of the pictures the test reads, by id; a missing id reads as null.
std::map<uint32_t, std::vector<uint32_t>> g_bandes;
// Points into the map's vector, so it is valid only until that strip is erased or resized; erasing
// an id is how the tests make a picture unreadable.
const uint32_t *Lire(uint32_t image) {
  const auto it = g_bandes.find(image);
  return it == g_bandes.end() ? nullptr : it->second.data();
}

// Strips are row-major with kLargeurBande pixels per row; the size_t cast keeps the index product
// out of int.
uint32_t &Pixel(std::vector<uint32_t> &b, int r, int u) { return b[static_cast<size_t>(r) * kLargeurBande + u]; }
uint32_t Pixel(const uint32_t *b, int r, int u) { return b[static_cast<size_t>(r) * kLargeurBande + u]; }

// Every pixel its own opaque colour: the picture's number, the row and the column.
std::vector<uint32_t> Bande(uint32_t numero) {
  std::vector<uint32_t> b(kPixelsBande);
  for (int r = 0; r < kHauteurEtiquette; ++r)
    for (int u = 0; u < kLargeurBande; ++u) Pixel(b, r, u) = 0xFF000000u | numero << 20 | r << 12 | u;
  return b;
}

class Mots : public ::testing::Test {
 protected:
  // Each distinct picture id in TableLettres gets one strip, numbered from 1 in table order, so a
  // copied pixel tells which strip, row and column it came from; mot_ starts non-zero so any pixel
  // PoserMot leaves unwritten fails the zero checks.
  void SetUp() override {
    g_bandes.clear();
    uint32_t numero = 1;
    for (const Lettre &l : TableLettres)
      if (!g_bandes.count(l.image)) g_bandes[l.image] = Bande(numero++);
    mot_.assign(kPixelsBande, 0xDEADBEEF);
  }
  std::vector<uint32_t> mot_;
};

TEST(Pente, TheHostsSlantRowByRow) {
  // Row 0 is -4, then three rows of -3, four each of -2 and -1, rows 12 to 14 at 0, four each of 1
  // and 2, and the last three rows at 3.
  const int attendu[kHauteurEtiquette] = {-4, -3, -3, -3, -2, -2, -2, -2, -1, -1, -1, -1, 0,
                                          0,  0,  1,  1,  1,  1,  2,  2,  2,  2,  3,  3,  3};
  for (int r = 0; r < kHauteurEtiquette; ++r) EXPECT_EQ(ModOptions_Pente(r), attendu[r]) << r;
}

TEST(Largeur, NarrowWordsGet274AndTheWidestIsRefusedFrom409) {
  // Up to 275 the picture stays 274 wide, from 276 it is one column wider, 407 gives 408, and 408
  // already gives 0, the refusal.
  const std::array<std::array<int, 2>, 7> cas = {
      {{0, 274}, {233, 274}, {275, 274}, {276, 277}, {407, 408}, {408, 0}, {500, 0}}};
  for (const auto &c : cas) EXPECT_EQ(ModOptions_Largeur(c[0]), c[1]) << c[0];
}

TEST_F(Mots, LettersFollowEachOtherWithOneColumnBetween) {
  const MotPose m = ModOptions_PoserMot("EX I", &Lire, mot_.data());
  ASSERT_EQ(m.issue, IssueMot::kPose);
  EXPECT_EQ(m.x, 17 + 1 + 21 + 1 + 9 + 7 + 1);
  const uint32_t *t = g_bandes[kImageT].data();
  EXPECT_EQ(Pixel(mot_.data(), 3, 0), Pixel(t, 3, 63)) << "E from column 63";
  EXPECT_EQ(Pixel(mot_.data(), 3, 16), Pixel(t, 3, 79));
  EXPECT_EQ(Pixel(mot_.data(), 3, 17), 0u) << "the gap";
  EXPECT_EQ(Pixel(mot_.data(), 25, 18), Pixel(t, 25, 81)) << "X from column 81";
  EXPECT_EQ(Pixel(mot_.data(), 0, 38), Pixel(t, 0, 101));
  EXPECT_EQ(Pixel(mot_.data(), 0, 40), 0u) << "the space";
  EXPECT_EQ(Pixel(mot_.data(), 12, 49), Pixel(t, 12, 103)) << "I after the space";
  EXPECT_EQ(Pixel(mot_.data(), 12, kLargeurBande - 1), 0u);
}

TEST_F(Mots, AnEmptyTextLeavesAClearStripAtColumn0) {
  const MotPose m = ModOptions_PoserMot("", &Lire, mot_.data());
  EXPECT_EQ(m.issue, IssueMot::kPose);
  EXPECT_EQ(m.x, 0);
  EXPECT_EQ(mot_, std::vector<uint32_t>(kPixelsBande, 0u));
}

TEST_F(Mots, EveryCharacterOutsideTheLettersIsRefused) {
  for (const char *texte : {"a", "EXTRa", "G", "4", "J", "M", "Q", "V", "Y", "Z", "0", "!", ".", "_"}) {
    const MotPose m = ModOptions_PoserMot(texte, &Lire, mot_.data());
    EXPECT_EQ(m.issue, IssueMot::kLettre) << texte;
    // Only each text's last character lies outside the letters, so it is the one reported; EXTRa
    // shows a lowercase letter refused after valid capitals.
    EXPECT_EQ(m.caractere, texte[std::char_traits<char>::length(texte) - 1]) << texte;
  }
  // With this strip gone Lire returns null for R, so R is refused although it is a listed letter.
  g_bandes.erase(0x260033);
  const MotPose m = ModOptions_PoserMot("EXTRA", &Lire, mot_.data());
  EXPECT_EQ(m.issue, IssueMot::kLettre) << "R's picture unreadable";
  EXPECT_EQ(m.caractere, 'R');
}

TEST_F(Mots, TheDashIsTheTsBarOverwritingTenColumnsOfTheMiddleRows) {
  std::vector<uint32_t> &t = g_bandes[kImageT];
  Pixel(t, 6, 115) = 0x00ABCDEF;  // transparent: a letter would not take it, the dash does
  const MotPose m = ModOptions_PoserMot("-", &Lire, mot_.data());
  ASSERT_EQ(m.issue, IssueMot::kPose);
  EXPECT_EQ(m.x, 11);
  for (int r = 0; r < kHauteurEtiquette; ++r)
    for (int c = 0; c < 12; ++c) {
      const bool tiret = r >= 10 && r <= 15 && c <= 9;
      // Mot rows 10 to 15 take T's rows 4 to 9, and mot columns 0 to 9 take T's columns 113 to
      // 122; x = 11 is those ten columns and one gap, and columns 10 and 11 stay 0.
      EXPECT_EQ(Pixel(mot_.data(), r, c), tiret ? Pixel(t.data(), r - 6, 113 + c) : 0u) << r << "," << c;
    }
  EXPECT_EQ(Pixel(mot_.data(), 12, 2), 0x00ABCDEFu);
  g_bandes.erase(kImageT);
  EXPECT_EQ(ModOptions_PoserMot("-", &Lire, mot_.data()).caractere, '-');
}

TEST_F(Mots, TheFiveIsTheEsTopOverTheSsBottomTheMoreOpaqueWhereTheyMeet) {
  std::vector<uint32_t> &e = g_bandes[kImageT], &s = g_bandes[kImageS];
  for (int c = 0; c < 17; ++c) {
    Pixel(e, 13, 63 + c) = 0x80000000u | 13;
    Pixel(s, 13, 5 + c) = 0x60000000u | 113;  // E wins
    Pixel(e, 14, 63 + c) = 0x40000000u | 14;
    Pixel(s, 14, 5 + c) = 0x60000000u | 114;  // S wins
    Pixel(e, 15, 63 + c) = 0x80000000u | 15;
    Pixel(s, 15, 5 + c) = (c % 2 ? 0x60000000u : 0x80000000u) | 115;  // E wins, S on a tie
    Pixel(e, 2, 63 + c) = 0;  // transparent: nothing taken
  }
  const MotPose m = ModOptions_PoserMot("E5", &Lire, mot_.data());
  ASSERT_EQ(m.issue, IssueMot::kPose);
  // E's 17 columns and its gap put the five at column 18; its 17 columns and its own gap bring x
  // to 36.
  EXPECT_EQ(m.x, 18 + 18);
  for (int r = 0; r < kHauteurEtiquette; ++r)
    for (int c = 0; c < 17; ++c) {
      // Rows 0 to 12 come from E's columns 63 to 79, even where E is transparent (row 2 reads 0).
      // From row 13 down, S's columns 5 to 21 win unless E's alpha is strictly higher: row 13 and
      // the odd columns of row 15 keep E, and a tie, including the fully opaque rows 16 to 25,
      // goes to S.
      uint32_t attendu = r <= 12 ? Pixel(e.data(), r, 63 + c) : Pixel(s.data(), r, 5 + c);
      if (r == 13 || (r == 15 && c % 2)) attendu = Pixel(e.data(), r, 63 + c);
      EXPECT_EQ(Pixel(mot_.data(), r, 18 + c), attendu) << r << "," << c;
    }
  EXPECT_EQ(Pixel(mot_.data(), 2, 18 + 17), 0u);
  g_bandes.erase(kImageS);
  // Without S's picture the five gets its own refusal, kCinq, not kLettre.
  EXPECT_EQ(ModOptions_PoserMot("5", &Lire, mot_.data()).issue, IssueMot::kCinq);
}

TEST_F(Mots, ColumnsPastTheStripAreDropped) {
  const std::string texte = std::string(20, 'O') + "W";  // the W starts at 400 and is 23 columns wide
  const MotPose m = ModOptions_PoserMot(texte.c_str(), &Lire, mot_.data());
  ASSERT_EQ(m.issue, IssueMot::kPose);
  // Twenty O of 19 columns plus a gap put W at 400; x still counts W's full 23 columns and its
  // gap, giving 424.
  EXPECT_EQ(m.x, 400 + 24);
  EXPECT_EQ(Pixel(mot_.data(), 5, 419), Pixel(g_bandes[0x260033].data(), 5, 25 + 19));
}

TEST(Incliner, TheWordGetsTheSlantBackCentred) {
  std::vector<uint32_t> mot(kPixelsBande, 0), image(kHauteurEtiquette * 274, 0xDEADBEEF);
  mot[0] = 0xFF000001;                                  // row 0, column 0
  mot[25 * kLargeurBande + 0] = 0xFF000002;             // row 25, column 0
  mot[12 * kLargeurBande + 231] = 0xFF000003;           // row 12, the word's last column
  mot[12 * kLargeurBande + 419] = 0xFF000004;           // past the picture
  mot[7 * kLargeurBande + 10] = 0x00000005;             // transparent
  ModOptions_Incliner(mot.data(), 274, 232, image.data());
  // Offset (274 - 232) / 2 = 21: column c of row r lands at 20 + c - s(r).
  std::vector<uint32_t> attendu(kHauteurEtiquette * 274, 0);
  // Row 0 has slant -4, so column 0 lands at 20 + 0 + 4 = 24; row 25 has slant 3 and lands at 17;
  // row 12 has slant 0, so column 231 lands at 251.
  attendu[0 * 274 + 24] = 0xFF000001;
  attendu[25 * 274 + 17] = 0xFF000002;
  attendu[12 * 274 + 251] = 0xFF000003;
  // The pixel past the word's 232 columns is not carried, and neither is the transparent one,
  // which would land at 32; every other pixel of the filled image ends as 0.
  EXPECT_EQ(image, attendu);
}

TEST(Palette, TwoHundredFiftyFiveColoursAreKeptExactly) {
  std::vector<uint32_t> image;
  // i * 0x010203 stays below 2^24 up to i = 254 (254 * 66051 = 16776954 < 16777216), so the 254
  // colours are opaque and all differ.
  for (uint32_t i = 1; i <= 254; ++i) image.push_back(0xFF000000u | i * 0x010203u);
  image.push_back(0x00FFFFFF);  // transparent, whatever its colour
  image.push_back(0x01000000);  // the least opaque colour, the 255th
  image.push_back(0xFF000000u | 7 * 0x010203u);
  std::vector<uint32_t> palette(kCouleurs, 0xDEADBEEF);
  std::vector<uint8_t> index(image.size());
  // Entry 0 is reserved for transparent, so 255 colours plus entry 0 fill all 256 entries; the
  // return counts the entries used, entry 0 included.
  ASSERT_EQ(ModOptions_Palette(image.data(), image.size(), palette.data(), index.data()), 256);
  EXPECT_EQ(palette[0], 0u);
  for (uint32_t i = 1; i <= 254; ++i) {
    EXPECT_EQ(palette[i], image[i - 1]);
    EXPECT_EQ(index[i - 1], i);
  }
  // Alpha 0 maps to entry 0 whatever the RGB, while alpha 1 still counts as a colour.
  EXPECT_EQ(index[254], 0);
  EXPECT_EQ(palette[255], 0x01000000u);
  EXPECT_EQ(index[255], 255);
  EXPECT_EQ(index[256], 7) << "a colour met before";
}

TEST(Palette, TheTwoHundredFiftySixthColourStartsOverUnder0xF8F8F8F8) {
  std::vector<uint32_t> image;
  // Together with entry 0 these 256 colours would need 257 entries, one more than a uint8_t index
  // reaches, so the palette is rebuilt under the mask.
  for (uint32_t i = 1; i <= 256; ++i) image.push_back(0xFF000000u | i);
  image.push_back(0x07FFFFFF);  // alpha below 8: transparent under the mask
  std::vector<uint32_t> palette(kCouleurs);
  std::vector<uint8_t> index(image.size());
  // Under the mask the blue values 1..256 fall into 0x00, 0x08, ..., 0xF8 and 0x100's 0.
  ASSERT_EQ(ModOptions_Palette(image.data(), image.size(), palette.data(), index.data()), 1 + 32);
  for (uint32_t j = 1; j <= 32; ++j) EXPECT_EQ(palette[j], 0xF8000000u | ((j - 1) * 8)) << j;
  EXPECT_EQ(index[0], 1) << "1 -> 0xF8000000";
  EXPECT_EQ(index[7], 2) << "8 -> 0xF8000008";
  EXPECT_EQ(index[255], 1) << "0x100 -> 0xF8000000";
  EXPECT_EQ(index[256], 0);
}

// Squared difference summed over all four bytes, alpha included; the sum is at most 4 * 255 * 255
// = 260100, so it cannot overflow.
uint32_t Ecart(uint32_t a, uint32_t b) {
  uint32_t somme = 0;
  for (int k = 0; k < 32; k += 8) {
    const int d = static_cast<int>((a >> k) & 0xFF) - static_cast<int>((b >> k) & 0xFF);
    somme += static_cast<uint32_t>(d * d);
  }
  return somme;
}

TEST(Palette, MoreColoursThanFitUnder0xE0E0E0E0TakeTheNearestEntry) {
  // 300 colours apart under every mask: three bits of red, green and blue each.
  std::vector<uint32_t> image;
  for (uint32_t i = 0; i < 300; ++i)
    image.push_back(0xFF000000u | ((i >> 6) & 7) << 21 | ((i >> 3) & 7) << 13 | (i & 7) << 5);
  std::vector<uint32_t> palette(kCouleurs);
  std::vector<uint8_t> index(image.size());
  ASSERT_EQ(ModOptions_Palette(image.data(), image.size(), palette.data(), index.data()), 256);
  for (uint32_t i = 0; i < 255; ++i) {
    // Masking changes only alpha, from 0xFF to 0xE0; the first 255 colours fill entries 1 to 255
    // in order.
    EXPECT_EQ(palette[i + 1], image[i] & 0xE0E0E0E0u);
    EXPECT_EQ(index[i], i + 1);
  }
  for (size_t i = 255; i < image.size(); ++i) {
    const uint32_t v = image[i] & 0xE0E0E0E0u;
    uint32_t meilleur = UINT32_MAX;
    // Brute-force nearest distance over entries 1 to 255; comparing distances rather than indexes
    // accepts any entry tied for nearest, and entry 0 is never a match.
    for (int j = 1; j < kCouleurs; ++j) meilleur = std::min(meilleur, Ecart(palette[j], v));
    ASSERT_NE(index[i], 0) << i;
    EXPECT_EQ(Ecart(palette[index[i]], v), meilleur) << i;
  }
}

}  // namespace
