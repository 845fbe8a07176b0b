// The SCREEN_TYPE rewrite on files of the test's own folder: the file is replaced only by
// a complete copy, keeps its encoding, and stays byte for byte as it was whenever it must
// not change or the replacement fails.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/display/ecran.h"
#include "testsupport/fake_host.h"

namespace vesk::test {
namespace {

// A little-endian UTF-16 file: the FF FE mark, then each code unit low byte first, so u"A" gives
// FF FE 41 00.
std::vector<uint8_t> Utf16(const std::u16string& texte) {
  std::vector<uint8_t> octets = {0xFF, 0xFE};
  for (const char16_t c : texte) {
    octets.push_back(static_cast<uint8_t>(c));
    octets.push_back(static_cast<uint8_t>(c >> 8));
  }
  return octets;
}

// ANSI bytes with no mark, copied one char per byte.
std::vector<uint8_t> Octets(const std::string& texte) { return {texte.begin(), texte.end()}; }

// Each test gets a fresh fixture and so its own GameFolder holding Tarn.ini. Files are written and
// read in binary mode, so CR LF stay as written and comparisons are exact to the byte.
class FichierEcran : public ::testing::Test {
 protected:
  std::filesystem::path Fichier() const { return dossier_.Path() / "Tarn.ini"; }

  // The temporary stream is closed at the end of the statement, so the bytes are flushed and the
  // file released before Reecrire opens it.
  void Ecrire(const std::vector<uint8_t>& octets) const {
    std::ofstream(Fichier(), std::ios::binary).write(reinterpret_cast<const char*>(octets.data()),
                                                    static_cast<std::streamsize>(octets.size()));
  }

  // An absent file gives an empty vector.
  std::vector<uint8_t> Lire() const {
    std::ifstream flux(Fichier(), std::ios::binary);
    return {std::istreambuf_iterator<char>(flux), std::istreambuf_iterator<char>()};
  }

  // True only when the file was replaced.
  bool Reecrire(const char* valeur) const { return Borderless_EcrireEcran(Fichier().wstring().c_str(), valeur); }

  // No temporary copy stays behind.
  bool SansCopie() const { return !std::filesystem::exists(dossier_.Path() / "Tarn.ini.vesktmp"); }

  GameFolder dossier_;
};

// FULLSCREEN to WINDOW makes the file 4 bytes shorter. Only the value changes, and the VSYNC line
// after it comes through intact.
TEST_F(FichierEcran, AnAnsiFileTakesTheNewValue) {
  Ecrire(Octets("[Video]\r\nSCREEN_TYPE=FULLSCREEN\r\nVSYNC=1\r\n"));
  EXPECT_TRUE(Reecrire("WINDOW"));
  EXPECT_EQ(Lire(), Octets("[Video]\r\nSCREEN_TYPE=WINDOW\r\nVSYNC=1\r\n"));
  EXPECT_TRUE(SansCopie());
}

// Here the value grows by 4 characters, which is 8 bytes in UTF-16, and the FF FE mark stays
// first.
TEST_F(FichierEcran, AUtf16FileKeepsItsMarkAndEncoding) {
  Ecrire(Utf16(u"[Video]\r\nSCREEN_TYPE=WINDOW\r\nVSYNC=1\r\n"));
  EXPECT_TRUE(Reecrire("FULLSCREEN"));
  EXPECT_EQ(Lire(), Utf16(u"[Video]\r\nSCREEN_TYPE=FULLSCREEN\r\nVSYNC=1\r\n"));
}

TEST_F(FichierEcran, FilesThatMustNotChangeAreLeftByteForByte) {
  // One byte over the 65536 accepted in ExactlyTheLimitIsRewritten. The key is at the start, so
  // the size alone must cause the refusal.
  std::vector<uint8_t> grand(65537, ' ');
  const std::string ligne = "SCREEN_TYPE=FULLSCREEN\r\n";
  std::copy(ligne.begin(), ligne.end(), grand.begin());
  // One stray byte leaves an odd length that cannot be whole UTF-16 code units.
  std::vector<uint8_t> impair = Utf16(u"SCREEN_TYPE=FULLSCREEN\r\n");
  impair.push_back('X');
  const struct {
    const char* nom;
    std::vector<uint8_t> octets;
  } cas[] = {
      {"already right", Octets("SCREEN_TYPE=WINDOW\r\n")},
      {"no SCREEN_TYPE=", Octets("[Video]\r\nVSYNC=1\r\n")},
      {"a character of 256", Utf16(u"NAME=\u0100\r\nSCREEN_TYPE=FULLSCREEN\r\n")},
      {"65537 bytes", grand},
      {"odd utf-16", impair},
  };
  // Each case must return false, leave the bytes unchanged and leave no temporary copy behind.
  for (const auto& c : cas) {
    Ecrire(c.octets);
    EXPECT_FALSE(Reecrire("WINDOW")) << c.nom;
    EXPECT_EQ(Lire(), c.octets) << c.nom;
    EXPECT_TRUE(SansCopie()) << c.nom;
  }
}

TEST_F(FichierEcran, ExactlyTheLimitIsRewritten) {
  std::vector<uint8_t> limite(65536, ' ');
  const std::string ligne = "SCREEN_TYPE=FULLSCREEN\r\n";
  std::copy(ligne.begin(), ligne.end(), limite.begin());
  Ecrire(limite);
  EXPECT_TRUE(Reecrire("WINDOW"));
  // 65536 bytes are accepted. The result is 4 bytes shorter because WINDOW has 4 fewer characters
  // than FULLSCREEN.
  EXPECT_EQ(Lire().size(), 65536u - 4u);
}

// The rewrite never creates Tarn.ini when it is missing.
TEST_F(FichierEcran, AnAbsentFileIsNotCreated) {
  EXPECT_FALSE(Reecrire("WINDOW"));
  EXPECT_FALSE(std::filesystem::exists(Fichier()));
  EXPECT_TRUE(SansCopie());
}

TEST_F(FichierEcran, AFailedReplacementLeavesTheOriginalAndNoCopy) {
  const std::vector<uint8_t> avant = Octets("SCREEN_TYPE=FULLSCREEN\r\n");
  Ecrire(avant);
  // Another holder without delete sharing: the file cannot be replaced.
  HANDLE tenu = CreateFileW(Fichier().wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(tenu, INVALID_HANDLE_VALUE);
  // The rewrite must fail while the other handle is open and must also remove its own temporary
  // copy, as the check at the end shows.
  EXPECT_FALSE(Reecrire("WINDOW"));
  CloseHandle(tenu);
  EXPECT_EQ(Lire(), avant);
  EXPECT_TRUE(SansCopie());
}

}  // namespace
}  // namespace vesk::test
