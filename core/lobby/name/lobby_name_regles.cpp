/*
 * Holds the module's rules with no Windows, host or Steam calls. It cuts a name to its limit
 * without splitting a surrogate pair, packs 20 UTF-16 units into ten 32-bit values and back, and
 * parses a key's decimal text. It also keeps a 16-entry cache keyed by row, matches a list row to
 * a lobby by its numerical properties, masks other players' names for display, and times Enter and
 * Start. Lobby access comes only through the AccesLobbies callbacks, so a test can supply its own.
 */
#include "core/lobby/name/lobby_name_regles.h"

#include <cstdio>

#include "core/display/saisie_ligne.h"

namespace {

// The answer on overflow, and also the bound checked after each digit.
constexpr uint32_t kHorsLimites = 0xFFFFFFFFu;
constexpr int kBase = 10;

constexpr char16_t kBlanc = 0x20;
constexpr char16_t kRemplacement = 0xFFFD;
// The host draws "@[name:argument]" as a glyph; its full-width at sign as itself.
constexpr char16_t kArobase = u'@';
constexpr char16_t kCrochet = u'[';
constexpr char16_t kArobaseLarge = 0xFF20;

// Units that steer or hide the text around them rather than show: the C0 controls, DEL
// and the C1 controls, the bidirectional embeddings and overrides (LRE, RLE, PDF, LRO,
// RLO) and isolates (LRI, RLI, FSI, PDI).
constexpr char16_t kSupprimer = 0x7F;
constexpr char16_t kDernierC1 = 0x9F;
constexpr char16_t kPremierPlongement = 0x202A;
constexpr char16_t kDernierPlongement = 0x202E;
constexpr char16_t kPremierIsolat = 0x2066;
constexpr char16_t kDernierIsolat = 0x2069;

// Examples: 0x0A and 0x202B are commands, 0x2065 is not.
bool Commande(char16_t u) {
  return u < kBlanc || (u >= kSupprimer && u <= kDernierC1) || (u >= kPremierPlongement && u <= kDernierPlongement) ||
         (u >= kPremierIsolat && u <= kDernierIsolat);
}

bool EstBlanc(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool EstChiffre(char c) { return c >= '0' && c <= '9'; }

}  // namespace

size_t LobbyName_Couper(const char16_t* texte, size_t n, size_t max) {
  size_t garde = n < max ? n : max;
  // Example: n = 25 and max = 20 with unit 19 a high half keeps 19 units, so the pair at 19 and 20
  // is dropped whole.
  if (garde > 0 && Saisie_MoitieHaute(texte[garde - 1])) --garde;
  return garde;
}

NomSalon LobbyName_Nom(const char16_t* texte, size_t n) {
  NomSalon nom;
  size_t longueur = 0;
  while (longueur < n && texte[longueur] != 0) ++longueur;
  // The scan stops at a 0 unit first, so a terminated text shorter than n is not copied past its
  // end.
  nom.longueur = LobbyName_Couper(texte, longueur, kNomSalonMax);
  for (size_t i = 0; i < nom.longueur; ++i) nom.texte[i] = texte[i];
  return nom;
}

void LobbyName_CleNumerique(uint32_t id, char (&cle)[kTailleCle]) {
  // Example: id 14 gives "NumericalProperty14".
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
  // With no digit after the optional sign the answer is 0; for example, " -x" gives 0.
  if (!EstChiffre(*p)) return 0;
  uint64_t valeur = 0;
  bool deborde = false;
  for (; EstChiffre(*p); ++p) {
    // Once past the limit, the remaining digits are still walked but not added, so the 64-bit
    // value cannot wrap; "4294967296" gives 0xFFFFFFFF.
    if (deborde) continue;
    valeur = valeur * kBase + static_cast<uint64_t>(*p - '0');
    deborde = valeur > kHorsLimites;
  }
  if (deborde) return kHorsLimites;
  const uint32_t v = static_cast<uint32_t>(valeur);
  // The overflow check comes before negation, so "-1" gives 0xFFFFFFFF, "-0" gives 0 and
  // "-4294967296" gives 0xFFFFFFFF.
  return negatif ? 0u - v : v;
}

void LobbyName_Encoder(const NomSalon& nom, uint32_t (&valeurs)[kClesNom]) {
  // Zero-padded, so the name "AB" gives valeurs[0] = 0x00410042 and nine zeros.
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
  // The 21st slot is set to 0 so the length scan stops at 20 units.
  nom.texte[kNomSalonMax] = 0;
  while (nom.longueur < kNomSalonMax && nom.texte[nom.longueur] != 0) ++nom.longueur;
  // Units after the first 0 are cleared; values {0x00410000, 0x00420043} decode to "A", and B and
  // C are wiped.
  for (size_t i = nom.longueur; i < kNomSalonMax; ++i) nom.texte[i] = 0;
  return nom;
}

NomSalon LobbyName_Decoder(const char* const (&textes)[kClesNom]) {
  uint32_t valeurs[kClesNom];
  for (size_t i = 0; i < kClesNom; ++i) valeurs[i] = LobbyName_Valeur(textes[i]);
  return LobbyName_DecoderValeurs(valeurs);
}

const EntreeCacheNom* LobbyName_CacheTrouver(const RoomNameCache& cache, uint32_t cle, uint32_t maintenant) {
  for (const EntreeCacheNom& e : cache.entrees) {
    // The unsigned difference keeps the 3000 ms age right across a tick wrap.
    if (e.cle == cle && maintenant - e.temps < kDureeCacheNom) return &e;
  }
  return nullptr;
}

void LobbyName_CacheRanger(RoomNameCache& cache, uint32_t cle, uint32_t maintenant, const NomSalon& nom) {
  EntreeCacheNom* cible = nullptr;
  for (EntreeCacheNom& e : cache.entrees) {
    if (e.cle == cle) {
      cible = &e;
      break;
    }
  }
  if (cible == nullptr) {
    // Unused entries have time 0, so they are filled before any stored one; ties go to the first.
    cible = &cache.entrees[0];
    for (EntreeCacheNom& e : cache.entrees) {
      if (e.temps < cible->temps) cible = &e;
    }
  }
  *cible = EntreeCacheNom{};
  cible->cle = cle;
  cible->temps = maintenant;
  // A name holds at most 20 units, so it always fits in 23 with its terminator.
  for (size_t i = 0; i < nom.longueur && i < kNomCacheMax; ++i) cible->nom[i] = nom.texte[i];
}

namespace {

// With no pairs every lobby matches, so the lobby at the row's rank is taken whenever it exists.
bool Correspond(const AccesLobbies& acces, uint64_t lobby, const PaireNumerique* paires, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char cle[kTailleCle];
    LobbyName_CleNumerique(paires[i].id, cle);
    const char* texte = acces.donnee(acces.contexte, lobby, cle);
    // A missing key reads as 0, so a row property of 0 matches a lobby that lacks that key.
    if (LobbyName_Valeur(texte) != paires[i].valeur) return false;
  }
  return true;
}

}  // namespace

LobbyTrouve LobbyName_Chercher(const AccesLobbies& acces, int rang, const PaireNumerique* paires, size_t n) {
  const uint64_t auRang = acces.parIndice(acces.contexte, rang);
  if (auRang != 0 && Correspond(acces, auRang, paires, n)) return {auRang, Trouve::kRang};
  LobbyTrouve candidat;
  for (int i = 0; i < kLobbiesCherches; ++i) {
    const uint64_t lobby = acces.parIndice(acces.contexte, i);
    // The search stops at the first 0 id, so lobbies after a gap are never looked at.
    if (lobby == 0) break;
    if (!Correspond(acces, lobby, paires, n)) continue;
    // A second match makes the row ambiguous, and kNon is answered rather than a guess.
    if (candidat.lobby != 0) return {};
    candidat = {lobby, Trouve::kRecherche};
  }
  return candidat;
}

NomSalon LobbyName_Affiche(const NomSalon& nom) {
  NomSalon affiche = nom;
  for (size_t i = 0; i < nom.longueur; ++i) {
    const char16_t unite = nom.texte[i];
    // Neighbours outside the name read as 0, which is neither half, so a high half at the end
    // counts as lone.
    const char16_t suivante = i + 1 < nom.longueur ? nom.texte[i + 1] : 0;
    const char16_t precedente = i > 0 ? nom.texte[i - 1] : 0;
    // A low half is paired exactly when a high half stands just before it.
    const bool seule = (Saisie_MoitieHaute(unite) && !Saisie_MoitieBasse(suivante)) ||
                       (Saisie_MoitieBasse(unite) && !Saisie_MoitieHaute(precedente));
    if (Commande(unite)) {
      affiche.texte[i] = kBlanc;
    } else if (seule) {
      affiche.texte[i] = kRemplacement;
    } else if (unite == kArobase && suivante == kCrochet) {
      affiche.texte[i] = kArobaseLarge;
    }
  }
  return affiche;
}

bool LobbyName_EntreeValide(uint32_t ouverteA, uint32_t maintenant) {
  // Example: opened at 1000 and Enter at 1300 gives 300, below 301, so the press does not
  // validate.
  return maintenant - ouverteA >= kEntreeApresOuverture;
}

bool LobbyName_StartAnnule(uint32_t pression, uint32_t entree, bool ouverte, uint32_t ouverteA,
                           uint32_t maintenant) {
  if (entree != 0) {
    // The signed gap makes a Start press just before or just after Enter count alike; pressed at
    // 5001 with Enter at 4501, the distance is 500, so the box is not cancelled.
    const int32_t ecart = static_cast<int32_t>(pression - entree);
    const uint32_t distance = ecart < 0 ? 0u - static_cast<uint32_t>(ecart) : static_cast<uint32_t>(ecart);
    if (distance < kStartPresEntree) return false;
  }
  return ouverte && maintenant - ouverteA >= kStartApresOuverture;
}

NomSalon LobbyName_TexteFermeture(int raison, const NomSalon& ligne, const NomSalon& initial) {
  // A validated but empty line falls back to the initial text.
  const NomSalon& pris = raison == kFermeValidee && ligne.longueur > 0 ? ligne : initial;
  return LobbyName_Nom(pris.texte, pris.longueur);
}

// Nothing is saved on cancel or for an empty text, so the stored name is never blanked.
bool LobbyName_Sauver(int raison, const NomSalon& texte) { return raison == kFermeValidee && texte.longueur > 0; }

bool LobbyName_Ajouter(NomSalon& nom, char16_t unite) {
  return Saisie_Ajouter(nom.texte, nom.longueur, kNomSalonMax, unite);
}

bool LobbyName_Effacer(NomSalon& nom) { return Saisie_Effacer(nom.texte, nom.longueur); }
