// The SCREEN_TYPE rewrite on any file bytes, against a reading written apart: decode the
// file to text (refusing what cannot round-trip), replace the value, encode it back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/display/ecran_regles.h"

namespace {

// The file as text of one byte a character, and whether it was UTF-16; nothing when it
// is too large or UTF-16 that narrowing would not give back.
std::optional<std::string> Decoder(const std::string& fichier, bool* utf16) {
  if (fichier.size() > 65536) return std::nullopt;
  *utf16 = fichier.rfind("\xFF\xFE", 0) == 0;
  if (!*utf16) return fichier;
  const std::string corps = fichier.substr(2);
  if (corps.size() % 2 == 1) return std::nullopt;
  std::string texte;
  for (size_t i = 0; i < corps.size(); i += 2) {
    if (corps[i + 1] != '\0') return std::nullopt;
    texte += corps[i];
  }
  return texte;
}

std::optional<std::string> Oracle(const std::string& fichier, const std::string& valeur) {
  bool utf16 = false;
  const std::optional<std::string> texte = Decoder(fichier, &utf16);
  if (!texte) return std::nullopt;
  const std::string cle = "SCREEN_TYPE=";
  const size_t position = texte->find(cle);
  if (position == std::string::npos) return std::nullopt;
  const size_t debut = position + cle.size();
  const size_t fin = std::min(texte->find_first_of(std::string("\0\n\r", 3), debut), texte->size());
  if (texte->compare(debut, fin - debut, valeur) == 0) return std::nullopt;
  const std::string nouveau = texte->substr(0, debut) + valeur + texte->substr(fin);
  if (!utf16) return nouveau;
  std::string encode = "\xFF\xFE";
  for (const char c : nouveau) {
    encode += c;
    encode += '\0';
  }
  return encode;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* valeur = (data[0] & 1) != 0 ? "FULLSCREEN" : "WINDOW";
  const std::string fichier(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<uint8_t> octets(fichier.begin(), fichier.end());
  const auto obtenu = Borderless_Reecrire(octets.data(), octets.size(), valeur);
  const auto attendu = Oracle(fichier, valeur);
  if (obtenu.has_value() != attendu.has_value()) std::abort();
  if (obtenu && std::string(obtenu->begin(), obtenu->end()) != *attendu) std::abort();
  return 0;
}
