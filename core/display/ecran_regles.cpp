/*
 * Windows-free rules of the Borderless option: the stored mode's range, the toggle key's text, the
 * mode cycle, and the in-memory rewrite of the SCREEN_TYPE value in a settings file's bytes, which
 * keeps the file's own encoding.
 */
#include "core/display/ecran_regles.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kToucheF1 = 0x70;
constexpr uint32_t kFonctionsMax = 24;
constexpr uint8_t kMarque[2] = {0xFF, 0xFE};
constexpr char kCle[] = "SCREEN_TYPE=";
constexpr size_t kCleTaille = sizeof kCle - 1;
constexpr unsigned kCaractereMax = 256;
constexpr uint32_t kDecimalMax = 0xFFFFFFFFu / 10;

bool Chiffre(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Decimal digits from the start of the text; stops at the first other character. The
// value saturates instead of wrapping.
uint32_t Decimal(const wchar_t* texte, size_t n) {
  uint32_t valeur = 0;
  for (size_t i = 0; i < n && Chiffre(texte[i]); ++i) {
    if (valeur > kDecimalMax) return 0xFFFFFFFFu;
    valeur = valeur * 10 + static_cast<uint32_t>(texte[i] - L'0');
  }
  return valeur;
}

// A value ends at NUL, LF or CR, or at the end of the text.
bool FinValeur(uint8_t c) { return c == '\0' || c == '\n' || c == '\r'; }

}  // namespace

int Borderless_Mode(unsigned lu) { return lu > static_cast<unsigned>(kModeSansBordure) ? kModeSansBordure : static_cast<int>(lu); }

uint32_t Borderless_Touche(const wchar_t* texte) {
  if (texte == nullptr) return 0;
  size_t n = 0;
  while (n < kToucheCaracteresMax && texte[n] != L'\0') ++n;
  // "F11": Decimal("11") = 11, giving 0x70 + 10 = 0x7A; "F0" and "f25" give 0; "112" gives 112,
  // the same code as F1.
  if (n >= 2 && (texte[0] == L'F' || texte[0] == L'f') && Chiffre(texte[1])) {
    const uint32_t numero = Decimal(texte + 1, n - 1);
    return numero >= 1 && numero <= kFonctionsMax ? kToucheF1 + numero - 1 : 0;
  }
  return Decimal(texte, n);
}

int Borderless_Suivant(int mode) {
  if (mode == kModeSansBordure) return kModeFenetre;
  if (mode == kModeFenetre) return kModePleinEcran;
  return kModeSansBordure;
}

bool Borderless_EcrireAuDebut(int mode, bool cheminConnu) {
  return cheminConnu && (mode == kModeFenetre || mode == kModeSansBordure);
}

std::optional<std::vector<uint8_t>> Borderless_Reecrire(const uint8_t* octets, size_t taille, const char* valeur) {
  if (octets == nullptr || valeur == nullptr || taille > kFichierEcranMax) return std::nullopt;
  // Only a file starting with FF FE is read as UTF-16; any other file is handled as plain bytes.
  const bool large = taille >= sizeof kMarque && std::memcmp(octets, kMarque, sizeof kMarque) == 0;
  std::vector<uint8_t> texte;
  if (large) {
    // An odd count would lose its last byte on the way back.
    if ((taille - sizeof kMarque) % 2 != 0) return std::nullopt;
    for (size_t i = sizeof kMarque; i < taille; i += 2) {
      // Each little-endian code unit is read; one of 256 or above refuses the whole file, so
      // narrowing to a byte loses nothing.
      const unsigned c = octets[i] | (static_cast<unsigned>(octets[i + 1]) << 8);
      if (c >= kCaractereMax) return std::nullopt;
      texte.push_back(static_cast<uint8_t>(c));
    }
  } else {
    texte.assign(octets, octets + taille);
  }
  // The first occurrence of the key is the one rewritten.
  const auto cle = std::search(texte.begin(), texte.end(), kCle, kCle + kCleTaille);
  if (cle == texte.end()) return std::nullopt;
  // Worked example: "SCREEN_TYPE=FULLSCREEN\r\n" with valeur "WINDOW" gives debut 12 and fin 22;
  // the new text keeps the prefix, puts WINDOW, then "\r\n" and the rest.
  const size_t debut = static_cast<size_t>(cle - texte.begin()) + kCleTaille;
  size_t fin = debut;
  while (fin < texte.size() && !FinValeur(texte[fin])) ++fin;
  const size_t longueur = std::strlen(valeur);
  // An unchanged value gives nothing, so the caller writes no file.
  if (fin - debut == longueur && std::memcmp(texte.data() + debut, valeur, longueur) == 0) return std::nullopt;

  std::vector<uint8_t> nouveau(texte.begin(), texte.begin() + static_cast<std::ptrdiff_t>(debut));
  nouveau.insert(nouveau.end(), valeur, valeur + longueur);
  nouveau.insert(nouveau.end(), texte.begin() + static_cast<std::ptrdiff_t>(fin), texte.end());
  if (!large) return nouveau;
  // The FF FE mark comes back first, then each byte as a code unit with a zero high byte, matching
  // how it was read.
  std::vector<uint8_t> encode(kMarque, kMarque + sizeof kMarque);
  for (const uint8_t c : nouveau) {
    encode.push_back(c);
    encode.push_back(0);
  }
  return encode;
}
