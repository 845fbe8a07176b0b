// The LobbyChat rules as tables: what a received entry shows, how the typed line
// changes, and where the text box lies on back buffers of several shapes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/display/boite_texte.h"
#include "core/lobby/chat/lobby_chat_regles.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a received chat entry: the nine-byte prefix, then the text bytes with no terminator
// added, so a case without an embedded zero runs to the end of the buffer.
Bytes Entry(const std::string& text) {
  Bytes bytes{'V', 'e', 's', 'k', 'C', 'H', 'A', 'T', '3'};
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

std::u16string Shown(const Bytes& entry, const char* name, int size = -1) {
  const auto line = LobbyChat_Decoder(entry.data(), size < 0 ? static_cast<int>(entry.size()) : size, name);
  if (!line) return u"<none>";
  // The decoded line must carry a zero right after its counted units, so it can be used as a
  // terminated string.
  EXPECT_EQ(line->texte[line->longueur], 0);
  return std::u16string(line->texte, line->longueur);
}

// Each row names the sender, the entry and the expected line. In the rows, a cut sequence costs
// one replacement character. An overlong, surrogate or out-of-range sequence costs one per byte:
// two for C0 80, three for ED A0 80, four for F4 90 80 80. Control bytes on either side turn into
// blanks.
TEST(LobbyChatDecoding, EntriesShowAsNameColonText) {
  struct Case {
    const char* what;
    Bytes entry;
    const char* name;
    std::u16string shown;
  };
  const std::u16string r(1, u'\xFFFD');
  const std::vector<Case> cases = {
      {"plain, up to its zero", Entry(std::string("hi\0ignored", 10)), "Ann", u"Ann: hi"},
      {"to the end without a zero", Entry("hi"), "Ann", u"Ann: hi"},
      {"no persona", Entry("hi"), nullptr, u"?: hi"},
      {"empty persona", Entry("hi"), "", u"?: hi"},
      {"the prefix alone", Entry(""), "Ann", u"Ann: "},
      {"controls become blanks", Entry("a\tb\nc\x1f"), "A\x01", u"A : a b c "},
      {"UTF-8 both sides", Entry("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), "\xC3\xA9", u"\u00E9: \u00E9\u20AC\U0001F600"},
      {"a cut sequence at the end", Entry("a\xC3"), "A", u"A: a" + r},
      {"a cut sequence before ASCII", Entry("\xE2\x82x"), "A", u"A: " + r + u"x"},
      {"overlong", Entry("\xC0\x80"), "A", u"A: " + r + r},
      {"surrogate code point", Entry("\xED\xA0\x80"), "A", u"A: " + r + r + r},
      {"above U+10FFFF", Entry("\xF4\x90\x80\x80"), "A", u"A: " + r + r + r + r},
      {"a lone continuation", Entry("\x80z"), "A", u"A: " + r + u"z"},
      {"no prefix", Bytes{'V', 'e', 's', 'k', 'C', 'H', 'A', 'T', '2', 'h'}, "A", u"<none>"},
      {"shorter than the prefix", Bytes{'V', 'e', 's', 'k'}, "A", u"<none>"},
  };
  // The row's description is streamed after a failure, so a failing case names itself.
  for (const Case& c : cases) EXPECT_EQ(Shown(c.entry, c.name), c.shown) << c.what;
  // Size 0 yields nothing even though the buffer holds a whole entry; the decoder reads only as
  // many bytes as it is told.
  EXPECT_EQ(Shown(Entry("hi"), "A", 0), u"<none>") << "empty entry";
  const Bytes hi = Entry("hi");
  // A negative size is refused outright rather than read as a large unsigned count.
  EXPECT_FALSE(LobbyChat_Decoder(hi.data(), -5, "A")) << "a negative size";
}

TEST(LobbyChatDecoding, TheShownLineHoldsAtMost255Units) {
  // "A: " and 252 characters: 255 units and the terminator fill 256.
  EXPECT_EQ(Shown(Entry(std::string(252, 'x')), "A").size(), 255u);
  // An over-long line is refused whole, not cut to fit.
  EXPECT_EQ(Shown(Entry(std::string(253, 'x')), "A"), u"<none>");
  // A pair that would take units 255 and 256 does not fit either.
  EXPECT_EQ(Shown(Entry(std::string(251, 'x') + "\xF0\x9F\x98\x80"), "A"), u"<none>");
  // 3 + 250 + 2 = 255 units, so the pair fits when it ends on the last unit.
  EXPECT_EQ(Shown(Entry(std::string(250, 'x') + "\xF0\x9F\x98\x80"), "A").size(), 255u);
}

TEST(LobbyChatDecoding, ASizeAbove599IsReadAs599) {
  // 230 euro signs (3 bytes each) after the prefix; only 590 bytes of them are read:
  // 196 whole ones and the first two bytes of the next.
  std::string euros;
  // 230 three-byte signs make 690 bytes, 699 with the prefix. Reading 599 leaves 590 after the
  // prefix: 196 × 3 = 588 whole bytes and 2 more.
  for (int i = 0; i < 230; ++i) euros += "\xE2\x82\xAC";
  const Bytes entry = Entry(euros);
  const std::u16string expected = u"A: " + std::u16string(196, u'\u20AC') + u"\xFFFD";
  // 700 is above the entry's own 699 bytes; the decoder reads only 599 of them.
  EXPECT_EQ(Shown(entry, "A", 700), expected);
  EXPECT_EQ(Shown(entry, "A", 599), expected);
  // 589 bytes after the prefix leave one stray byte, which still shows as a single replacement.
  EXPECT_EQ(Shown(entry, "A", 598), u"A: " + std::u16string(196, u'\u20AC') + u"\xFFFD");
  // 588 bytes end on a whole sign, so no replacement shows.
  EXPECT_EQ(Shown(entry, "A", 597), u"A: " + std::u16string(196, u'\u20AC'));
}

TEST(LobbyChatDecoding, ALongNameIsCutAt79BytesOnACharacterBoundary) {
  struct Case {
    std::string name;
    size_t kept;
  };
  const std::vector<Case> cases = {
      {std::string(79, 'n'), 79},
      {std::string(80, 'n'), 79},
      {std::string(78, 'n') + "\xC3\xA9", 78},          // the second byte would be the 80th
      {std::string(77, 'n') + "\xC3\xA9" + "z", 79},     // ends whole at 79
      {std::string(76, 'n') + "\xF0\x9F\x98\x80", 76},  // a 4-byte character across 79
  };
  for (const Case& c : cases) {
    // The kept byte count never exceeds 79 in these rows, and a character that would cross byte 79
    // is dropped whole.
    EXPECT_EQ(LobbyChat_LongueurNom(c.name.c_str(), kNomChatMax + 1), c.kept) << c.name.size();
    // The same name decoded as a sender must show no broken character and still be followed by ":
    // x".
    const std::u16string shown = Shown(Entry("x"), c.name.c_str());
    EXPECT_EQ(shown.find(u'\xFFFD'), std::u16string::npos) << "no split character shows";
    EXPECT_EQ(shown.substr(shown.size() - 3), u": x");
  }
}

TEST(LobbyChatTyping, TheLineTakes120UnitsAndNeverAHalfPair) {
  LigneSaisie line;
  // Fills units 1 to 118, leaving room for exactly one surrogate pair.
  for (int i = 0; i < 118; ++i) ASSERT_TRUE(LobbyChat_Ajouter(line, u'a'));
  EXPECT_TRUE(LobbyChat_Ajouter(line, 0xD83D)) << "a pair fits in units 119 and 120";
  EXPECT_TRUE(LobbyChat_Ajouter(line, 0xDE00));
  EXPECT_EQ(line.longueur, 120u);
  EXPECT_FALSE(LobbyChat_Ajouter(line, u'b')) << "the 121st unit";
  // Removing the low half alone would leave a lone high half, so both go: 120 drops to 118.
  EXPECT_TRUE(LobbyChat_Effacer(line)) << "backspace takes the whole pair";
  EXPECT_EQ(line.longueur, 118u);
  EXPECT_TRUE(LobbyChat_Ajouter(line, u'c'));
  // After 'c' the line holds 119 units, so a high half is refused because its low half would be
  // the 121st.
  EXPECT_FALSE(LobbyChat_Ajouter(line, 0xD83D)) << "a pair that does not fit";
  EXPECT_FALSE(LobbyChat_Ajouter(line, 0xDE00)) << "nor its second half alone";
  EXPECT_EQ(line.longueur, 119u);
  EXPECT_TRUE(LobbyChat_Ajouter(line, u'd'));
  EXPECT_EQ(line.longueur, 120u);
  // The buffer holds at least 121 units, because the terminator sits after the 120th.
  EXPECT_EQ(line.texte[120], 0);
}

TEST(LobbyChatTyping, ControlsDelAndLoneHalvesAreNeverAdded) {
  LigneSaisie line;
  // NUL, the last C0 control, DEL and a low half with no high half before it.
  for (char16_t unit : {char16_t{0x00}, char16_t{0x1F}, char16_t{0x7F}, char16_t{0xDC00}}) {
    EXPECT_FALSE(LobbyChat_Ajouter(line, unit)) << static_cast<int>(unit);
  }
  EXPECT_FALSE(LobbyChat_Effacer(line)) << "backspace on an empty line";
  EXPECT_TRUE(LobbyChat_Ajouter(line, 0x20));
  EXPECT_TRUE(LobbyChat_Ajouter(line, 0xD83D));
  // The dangling high half is discarded when a non-low unit follows, so the line ends " x", not
  // three units.
  EXPECT_TRUE(LobbyChat_Ajouter(line, u'x')) << "a high half left alone goes";
  EXPECT_EQ(std::u16string(line.texte, line.longueur), u" x");
  // Only 'x' goes; the high half was already dropped.
  EXPECT_TRUE(LobbyChat_Effacer(line));
  EXPECT_EQ(std::u16string(line.texte, line.longueur), u" ");
}

// The first row shows the first four numbers as width, height, left and top in a 1920×1080 frame.
// The placed box keeps the size and puts its position half a pixel lower: 99.5 and 889.5.
constexpr ModeleBoite kChat = {"LobbyChat", 1720, 56, 100, 890, 28, L"hint", 124};

// The rows scale the 1920×1080 layout into the largest centred 16:9 area and drop fractions. For
// 1080×1080 the scale is 0.5625 and the top is 236.25, so 236.25 + 890 × 0.5625 = 736.875 is kept
// as 736 and shown as 735.5.
TEST(ChatBox, SitsInTheCentred16By9Frame) {
  struct Case {
    UINT width, height;
    int w, h;
    float x0, y0;
  };
  const std::vector<Case> cases = {
      {1920, 1080, 1720, 56, 99.5f, 889.5f},
      {960, 540, 860, 28, 49.5f, 444.5f},
      {1280, 540, 860, 28, 209.5f, 444.5f},  // 160 pixels of bars on each side
      {1080, 1080, 967, 31, 55.5f, 735.5f},  // area 1080 x 607.5 from y 236.25, scale 0.5625
      {1000, 155, 246, 8, 375.5f, 126.5f},   // area from x 362.2, scale 155/1080: 8 pixels high
  };
  for (const Case& c : cases) {
    const auto place = Boite_Place(kChat, c.width, c.height);
    ASSERT_TRUE(place) << c.width << "x" << c.height;
    EXPECT_EQ(place->w, c.w) << c.width << "x" << c.height;
    EXPECT_EQ(place->h, c.h) << c.width << "x" << c.height;
    EXPECT_FLOAT_EQ(place->x0, c.x0) << c.width << "x" << c.height;
    EXPECT_FLOAT_EQ(place->y0, c.y0) << c.width << "x" << c.height;
  }
  // At height 154 the scale is 154/1080, so 56 pixels become under 8 and no place is returned; 155
  // still gave 8.
  EXPECT_FALSE(Boite_Place(kChat, 1000, 154)) << "7 pixels high";
}

// Measures every unit as 10 pixels wide and always succeeds; the context pointer is unused.
bool TenPerUnit(void*, const wchar_t*, int n, int* width) {
  *width = 10 * n;
  return true;
}
bool Fails(void*, const wchar_t*, int, int*) { return false; }

TEST(ChatBox, TheLineLosesItsFrontUntilItFits) {
  const wchar_t text[] = L"abcde";
  // 5 units × 10 = 50 fits a width of 50, so nothing is dropped.
  EXPECT_EQ(Boite_DebutVisible(text, 5, 50, &TenPerUnit, nullptr), 0u);
  // 49 is one pixel short, so one unit goes and 40 fits.
  EXPECT_EQ(Boite_DebutVisible(text, 5, 49, &TenPerUnit, nullptr), 1u);
  // Three units make 30, so two leading units are dropped.
  EXPECT_EQ(Boite_DebutVisible(text, 5, 30, &TenPerUnit, nullptr), 2u);
  EXPECT_EQ(Boite_DebutVisible(text, 5, 9, &TenPerUnit, nullptr), 5u) << "even the last unit is too wide";
  // When the measure fails, the start stays at 0 rather than hiding the text.
  EXPECT_EQ(Boite_DebutVisible(text, 5, 9, &Fails, nullptr), 0u) << "a failed measure keeps the text";
}

}  // namespace
