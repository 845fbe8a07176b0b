#include "core/lobby/name/lobby_name_regles.h"

#include <cstdio>

namespace {

constexpr char16_t kHautMin = 0xD800;
constexpr char16_t kHautMax = 0xDBFF;
constexpr uint32_t kHorsLimites = 0xFFFFFFFFu;
constexpr int kBase = 10;

bool EstHaut(char16_t u) { return u >= kHautMin && u <= kHautMax; }

bool EstBlanc(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool EstChiffre(char c) { return c >= '0' && c <= '9'; }

}  // namespace

size_t LobbyName_Couper(const char16_t* texte, size_t n, size_t max) {
  size_t garde = n < max ? n : max;
  if (garde > 0 && EstHaut(texte[garde - 1])) --garde;
  return garde;
}

NomSalon LobbyName_Nom(const char16_t* texte, size_t n) {
  NomSalon nom;
  size_t longueur = 0;
  while (longueur < n && texte[longueur] != 0) ++longueur;
  nom.longueur = LobbyName_Couper(texte, longueur, kNomSalonMax);
  for (size_t i = 0; i < nom.longueur; ++i) nom.texte[i] = texte[i];
  return nom;
}

void LobbyName_CleNumerique(uint32_t id, char (&cle)[kTailleCle]) {
  std::snprintf(cle, sizeof cle, "NumericalProperty%d", static_cast<int>(id));
}

void LobbyName_Cle(size_t i, char (&cle)[kTailleCle]) {
  LobbyName_CleNumerique(static_cast<uint32_t>(kPremiereCleNom + i), cle);
}

uint32_t LobbyName_Valeur(const char* texte) {
  if (texte == nullptr) return 0;
  const char* p = texte;
  while (EstBlanc(*p)) ++p;
  bool negatif = false;
  if (*p == '+' || *p == '-') {
    negatif = *p == '-';
    ++p;
  }
  if (!EstChiffre(*p)) return 0;
  uint64_t valeur = 0;
  bool deborde = false;
  for (; EstChiffre(*p); ++p) {
    if (deborde) continue;
    valeur = valeur * kBase + static_cast<uint64_t>(*p - '0');
    deborde = valeur > kHorsLimites;
  }
  if (deborde) return kHorsLimites;
  const uint32_t v = static_cast<uint32_t>(valeur);
  return negatif ? 0u - v : v;
}

void LobbyName_Encoder(const NomSalon& nom, uint32_t (&valeurs)[kClesNom]) {
  char16_t unites[kNomSalonMax] = {};
  for (size_t i = 0; i < nom.longueur && i < kNomSalonMax; ++i) unites[i] = nom.texte[i];
  for (size_t i = 0; i < kClesNom; ++i) {
    valeurs[i] = (static_cast<uint32_t>(unites[2 * i]) << 16) | unites[2 * i + 1];
  }
}

NomSalon LobbyName_DecoderValeurs(const uint32_t (&valeurs)[kClesNom]) {
  NomSalon nom;
  for (size_t i = 0; i < kClesNom; ++i) {
    nom.texte[2 * i] = static_cast<char16_t>(valeurs[i] >> 16);
    nom.texte[2 * i + 1] = static_cast<char16_t>(valeurs[i] & 0xFFFF);
  }
  nom.texte[kNomSalonMax] = 0;
  while (nom.longueur < kNomSalonMax && nom.texte[nom.longueur] != 0) ++nom.longueur;
  for (size_t i = nom.longueur; i < kNomSalonMax; ++i) nom.texte[i] = 0;
  return nom;
}

NomSalon LobbyName_Decoder(const char* const (&textes)[kClesNom]) {
  uint32_t valeurs[kClesNom];
  for (size_t i = 0; i < kClesNom; ++i) valeurs[i] = LobbyName_Valeur(textes[i]);
  return LobbyName_DecoderValeurs(valeurs);
}
