// libFuzzer target: the ten lobby data texts of a room name through the module's decoding
// and through a second reading written here. The name must have at most 20 units, hold
// no 0 unit, be terminated, equal the second reading, and encode back to values that
// decode to itself. A lobby holding those texts must match a row whose properties are
// the second reading's values, and no row with one of them changed; the name as the list
// shows it must equal a second showing written here (text only: no control unit, no
// bidirectional embedding, override or isolate, no lone surrogate half, no opening of
// the host's markup).
//
// Input: the ten texts one after the other, each ended by a 0 byte; a text made of the
// single byte 0x01 stands for a missing key; texts not given are missing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/lobby/name/lobby_name_regles.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

constexpr size_t kTextes = 10;
constexpr size_t kUnites = 20;
constexpr char kManquant[] = "\x01";

// The reading written apart: the digit run is cut out of the text by character classes,
// its leading zeros dropped; more than ten digits, or ten making a number above
// 4294967295, is out of range. A minus sign then takes the two's complement.
uint32_t Lire(const char* texte) {
  if (texte == nullptr) return 0;
  const std::string s(texte);
  size_t debut = s.find_first_not_of(" \t\n\v\f\r");
  if (debut == std::string::npos) return 0;
  bool moins = false;
  if (s[debut] == '-' || s[debut] == '+') {
    moins = s[debut] == '-';
    ++debut;
  }
  const size_t fin = s.find_first_not_of("0123456789", debut);
  std::string chiffres = s.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut);
  if (chiffres.empty()) return 0;
  const size_t premier = chiffres.find_first_not_of('0');
  chiffres = premier == std::string::npos ? "0" : chiffres.substr(premier);
  if (chiffres.size() > 10) return 0xFFFFFFFFu;
  const unsigned long long n = std::stoull(chiffres);
  if (n > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  const uint32_t v = static_cast<uint32_t>(n);
  return moins ? static_cast<uint32_t>(~v + 1u) : v;
}

std::u16string Reference(const char* const (&textes)[kTextes]) {
  std::u16string nom;
  for (size_t i = 0; i < kTextes; ++i) {
    const uint32_t v = Lire(textes[i]);
    for (const char16_t u : {static_cast<char16_t>(v / 65536), static_cast<char16_t>(v % 65536)}) {
      if (u == 0) return nom;
      nom.push_back(u);
    }
  }
  return nom;
}

// The lobby the row matching asks about: one lobby (id 1) holding the ten texts.
struct UnLobby {
  const char* const* textes;
  static uint64_t ParIndice(void*, int indice) { return indice == 0 ? 1 : 0; }
  static const char* Donnee(void* contexte, uint64_t, const char* cle) {
    const auto* lobby = static_cast<const UnLobby*>(contexte);
    for (size_t i = 0; i < kTextes; ++i) {
      if (std::string(cle) == "NumericalProperty" + std::to_string(14 + i)) return lobby->textes[i];
    }
    return nullptr;
  }
};

bool Haute(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
// Units that are no text to show: C0 and C1 controls with DEL between them, and the
// bidirectional embeddings, overrides and isolates.
struct Plage {
  char16_t premier;
  char16_t dernier;
};
constexpr Plage kCaches[] = {{0x0000, 0x001F}, {0x007F, 0x009F}, {0x202A, 0x202E}, {0x2066, 0x2069}};
bool Cache(char16_t u) {
  for (const Plage& p : kCaches) {
    if (u >= p.premier && u <= p.dernier) return true;
  }
  return false;
}
bool Basse(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The showing written apart: pairs are copied whole, every other half becomes U+FFFD,
// hidden units become blanks, and an '@' right before '[' the full-width '@'.
std::u16string Montrer(const std::u16string& nom) {
  std::u16string vu;
  for (size_t i = 0; i < nom.size(); ++i) {
    const char16_t u = nom[i];
    if (Haute(u) && i + 1 < nom.size() && Basse(nom[i + 1])) {
      vu += nom.substr(i, 2);
      ++i;
    } else if (Haute(u) || Basse(u)) {
      vu.push_back(0xFFFD);
    } else if (Cache(u)) {
      vu.push_back(u' ');
    } else {
      vu.push_back(u == u'@' && i + 1 < nom.size() && nom[i + 1] == u'[' ? char16_t{0xFF20} : u);
    }
  }
  return vu;
}

void VerifierRangee(const char* const (&textes)[kTextes], size_t quelle) {
  PaireNumerique paires[kTextes];
  for (size_t i = 0; i < kTextes; ++i) paires[i] = {static_cast<uint32_t>(14 + i), Lire(textes[i])};
  UnLobby lobby{textes};
  const AccesLobbies acces{&lobby, &UnLobby::ParIndice, &UnLobby::Donnee};
  const LobbyTrouve trouve = LobbyName_Chercher(acces, 0, paires, kTextes);
  Check(trouve.lobby == 1 && trouve.trouve == Trouve::kRang);
  paires[quelle].valeur += 1 + static_cast<uint32_t>(quelle);
  Check(LobbyName_Chercher(acces, 0, paires, kTextes).lobby == 0);
}

void VerifierAffiche(const NomSalon& nom) {
  const NomSalon affiche = LobbyName_Affiche(nom);
  const std::u16string vu(affiche.texte, affiche.longueur);
  Check(affiche.texte[affiche.longueur] == 0);
  Check(vu == Montrer(std::u16string(nom.texte, nom.longueur)));
  for (size_t i = 0; i < vu.size(); ++i) {
    Check(!Cache(vu[i]));
    Check(!(vu[i] == u'@' && i + 1 < vu.size() && vu[i + 1] == u'['));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> morceaux;
  std::string courant;
  for (size_t i = 0; i < size && morceaux.size() < kTextes; ++i) {
    if (data[i] == 0) {
      morceaux.push_back(courant);
      courant.clear();
    } else {
      courant.push_back(static_cast<char>(data[i]));
    }
  }
  if (morceaux.size() < kTextes && !courant.empty()) morceaux.push_back(courant);

  const char* textes[kTextes] = {};
  for (size_t i = 0; i < morceaux.size(); ++i) {
    textes[i] = morceaux[i] == kManquant ? nullptr : morceaux[i].c_str();
  }

  const NomSalon nom = LobbyName_Decoder(textes);
  Check(nom.longueur <= kUnites);
  Check(nom.texte[nom.longueur] == 0);
  for (size_t i = 0; i < nom.longueur; ++i) Check(nom.texte[i] != 0);
  const std::u16string attendu = Reference(textes);
  Check(std::u16string(nom.texte, nom.longueur) == attendu);

  uint32_t valeurs[kClesNom];
  LobbyName_Encoder(nom, valeurs);
  const NomSalon retour = LobbyName_DecoderValeurs(valeurs);
  Check(retour.longueur == nom.longueur);
  Check(std::memcmp(retour.texte, nom.texte, sizeof nom.texte) == 0);

  VerifierRangee(textes, size % kTextes);
  VerifierAffiche(nom);
  return 0;
}
