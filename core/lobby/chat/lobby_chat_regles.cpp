#include "core/lobby/chat/lobby_chat_regles.h"

#include <cstring>

#include "core/display/saisie_ligne.h"

namespace {

constexpr char16_t kRemplacement = 0xFFFD;
constexpr char16_t kBlanc = 0x20;
constexpr char kNomInconnu[] = "?";
constexpr char kSeparateur[] = ": ";
// The line "%s: %s" is built in this many bytes: a name of 79 bytes, the separator and
// a text of at most 590 bytes always fit.
constexpr size_t kLigneOctets = 700;

bool Suite(uint8_t octet) { return (octet & 0xC0) == 0x80; }

// Format rule: UTF-8 as RFC 3629 allows it (no overlong forms, no surrogates, nothing
// above U+10FFFF). The allowed range of the byte after the lead depends on the lead;
// every later byte is 80..BF. An ill-formed sequence becomes one U+FFFD for its longest
// valid beginning, and decoding goes on at the byte that broke it.
struct Tete {
  int longueur;  // bytes of the whole sequence; 0: the byte cannot begin one
  uint8_t bas;   // range of the second byte
  uint8_t haut;
  uint32_t bits;
};
Tete LireTete(uint8_t octet) {
  if (octet >= 0xC2 && octet <= 0xDF) return {2, 0x80, 0xBF, octet & 0x1Fu};
  if (octet == 0xE0) return {3, 0xA0, 0xBF, 0};
  if (octet == 0xED) return {3, 0x80, 0x9F, 0xD};
  if (octet >= 0xE1 && octet <= 0xEF) return {3, 0x80, 0xBF, octet & 0x0Fu};
  if (octet == 0xF0) return {4, 0x90, 0xBF, 0};
  if (octet >= 0xF1 && octet <= 0xF3) return {4, 0x80, 0xBF, octet & 0x07u};
  if (octet == 0xF4) return {4, 0x80, 0x8F, 4};
  return {0, 0, 0, 0};
}

class Sortie {
 public:
  explicit Sortie(LigneRecue& ligne) : ligne_(ligne) {}
  // False once the line would not leave room for its terminator.
  bool Unite(char16_t u) {
    if (ligne_.longueur + 1 >= kLigneRecueMax) return false;
    ligne_.texte[ligne_.longueur++] = u < kBlanc ? kBlanc : u;
    return true;
  }
  bool Point(uint32_t point) {
    if (point < 0x10000) return Unite(static_cast<char16_t>(point));
    point -= 0x10000;
    return Unite(static_cast<char16_t>(0xD800 + (point >> 10))) && Unite(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
  }

 private:
  LigneRecue& ligne_;
};

bool Convertir(const uint8_t* octets, size_t n, LigneRecue& ligne) {
  Sortie sortie(ligne);
  size_t i = 0;
  while (i < n) {
    const uint8_t octet = octets[i];
    if (octet < 0x80) {
      if (!sortie.Unite(octet)) return false;
      ++i;
      continue;
    }
    const Tete tete = LireTete(octet);
    uint32_t point = tete.bits;
    int lus = 1;
    for (; lus < tete.longueur && i + lus < n; ++lus) {
      const uint8_t suite = octets[i + lus];
      const bool dansPlage = lus == 1 ? suite >= tete.bas && suite <= tete.haut : Suite(suite);
      if (!dansPlage) break;
      point = (point << 6) | (suite & 0x3Fu);
    }
    const bool complet = tete.longueur > 0 && lus == tete.longueur;
    if (!sortie.Point(complet ? point : kRemplacement)) return false;
    i += lus;
  }
  return true;
}

uint32_t Depuis(uint32_t maintenant, uint32_t instant) { return maintenant - instant; }

uint32_t Ecart(uint32_t a, uint32_t b) {
  const auto d = static_cast<int32_t>(a - b);
  return d < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(d)) : static_cast<uint32_t>(d);
}

}  // namespace

size_t LobbyChat_LongueurNom(const char* nom, size_t disponible) {
  const size_t longueur = strnlen(nom, disponible);
  if (longueur <= kNomChatMax) return longueur;
  // The cut lies before byte 79: back it up to the lead byte of a character it would split.
  size_t coupe = kNomChatMax;
  while (coupe > 0 && Suite(static_cast<uint8_t>(nom[coupe]))) --coupe;
  return coupe;
}

std::optional<LigneRecue> LobbyChat_Decoder(const uint8_t* entree, int taille, const char* nom) {
  if (entree == nullptr || taille <= 0) return std::nullopt;
  const size_t n = static_cast<size_t>(taille > kEntreeChatMax ? kEntreeChatMax : taille);
  if (n < kTaillePrefixeChat || std::memcmp(entree, kPrefixeChat, kTaillePrefixeChat) != 0) return std::nullopt;
  const uint8_t* texte = entree + kTaillePrefixeChat;
  const void* zero = std::memchr(texte, 0, n - kTaillePrefixeChat);
  const size_t longueurTexte = zero ? static_cast<const uint8_t*>(zero) - texte : n - kTaillePrefixeChat;

  const bool nomDonne = nom != nullptr && nom[0] != '\0';
  const char* nomPris = nomDonne ? nom : kNomInconnu;
  const size_t longueurNom = nomDonne ? LobbyChat_LongueurNom(nom, kNomChatMax + 1) : 1;

  uint8_t ligne[kLigneOctets];
  size_t l = 0;
  std::memcpy(ligne, nomPris, longueurNom);
  l += longueurNom;
  std::memcpy(ligne + l, kSeparateur, 2);
  l += 2;
  std::memcpy(ligne + l, texte, longueurTexte);
  l += longueurTexte;

  LigneRecue recue;
  if (!Convertir(ligne, l, recue)) return std::nullopt;
  recue.texte[recue.longueur] = 0;
  return recue;
}

bool LobbyChat_Ajouter(LigneSaisie& ligne, char16_t unite) {
  return Saisie_Ajouter(ligne.texte, ligne.longueur, kLigneSaisieMax, unite);
}

bool LobbyChat_Effacer(LigneSaisie& ligne) { return Saisie_Effacer(ligne.texte, ligne.longueur); }

bool LobbyChat_PeutOuvrirSelon(const ConditionsOuverture& c) {
  return c.salonVu && Depuis(c.maintenant, c.salonVuA) <= kFraicheurSalon && c.listeVueA != 0 &&
         Depuis(c.maintenant, c.listeVueA) <= kFraicheurSalon &&
         (c.fermeeA == 0 || Depuis(c.maintenant, c.fermeeA) >= kReouverture) && c.champsNuls;
}

bool LobbyChat_Retenue(bool ouverte, uint32_t maintenant, uint32_t fermeeA) {
  return ouverte || (fermeeA != 0 && Depuis(maintenant, fermeeA) <= kDureeRetenue);
}

ActionStart LobbyChat_ActionStart(const EtatStart& e) {
  const bool presDeEntree = e.entree != 0 && Ecart(e.pression, e.entree) < kEcartEntreeStart;
  if (!e.ouverte) return presDeEntree ? ActionStart::kRien : ActionStart::kOuvrir;
  if (Depuis(e.maintenant, e.listeVueA) > kListeAbsente) return ActionStart::kFermerFenetre;
  if (presDeEntree) return ActionStart::kRien;
  if (Depuis(e.maintenant, e.ouverteA) >= kDelaiValider && e.ligneVide) return ActionStart::kAnnuler;
  return ActionStart::kRien;
}

bool LobbyChat_ListePartie(bool ouverte, uint32_t maintenant, uint32_t listeVueA) {
  return ouverte && Depuis(maintenant, listeVueA) > kListeAbsente;
}
