#include "core/replay/replay_archive_noms.h"

#include "core/replay/replay_noms.h"

namespace {

// Format notes (an archived replay's file name):
// - "<own>_vs_<other>_<own folder>_vs_<other folder>_<stage>_YYYY-MM-DD_HHhMM__<host>",
//   or "__<host>" alone when the long form does not fit in a path;
// - every part before the host name is made file-safe, so none holds a path separator,
//   and the host name (which starts with "REPLY") is always last, after "__": the last
//   "__REPLY" of a name is where the host name starts;
// - a host name comes back only as the host could have named it: 63 characters at most,
//   printable ASCII, none of the characters a file name cannot hold;
// - the opponent sits between "<own>_vs_" and the first "_<own folder>_vs_" after it, and
//   holds at least one character (a file-safe name is never empty).
constexpr CaractereReplay kMarqueHote[] = REPLAY_TEXTE("__REPLY");
constexpr size_t kAvantHote = 2;  // the "__" in front of the host name
constexpr CaractereReplay kVs[] = REPLAY_TEXTE("_vs_");
constexpr CaractereReplay kPremierAscii = 0x20;
constexpr CaractereReplay kDernierAscii = 0x7E;
constexpr CaractereReplay kInterdits[] = REPLAY_TEXTE("\\/:*?\"<>|");

// Characters appended to a fixed field; remembers when something did not fit.
class Chemin {
 public:
  Chemin(CaractereReplay* champ, size_t place) : champ_(champ), place_(place) { champ_[0] = 0; }

  Chemin& Mot(const CaractereReplay* mot) {
    while (*mot != 0) Caractere(*mot++);
    return *this;
  }

  Chemin& Caractere(CaractereReplay c) {
    if (longueur_ + 1 >= place_) {
      tronque_ = true;
      return *this;
    }
    champ_[longueur_++] = c;
    champ_[longueur_] = 0;
    return *this;
  }

  // value in decimal, at least `chiffres` digits.
  Chemin& Nombre(uint32_t valeur, unsigned chiffres) {
    CaractereReplay tampon[10];
    unsigned n = 0;
    do {
      tampon[n++] = static_cast<CaractereReplay>('0' + valeur % 10);
      valeur /= 10;
    } while (valeur != 0);
    for (unsigned i = n; i < chiffres; ++i) Caractere('0');
    while (n > 0) Caractere(tampon[--n]);
    return *this;
  }

  bool Complet() const { return !tronque_; }

 private:
  CaractereReplay* champ_;
  size_t place_;
  size_t longueur_ = 0;
  bool tronque_ = false;
};

size_t Longueur(const CaractereReplay* texte) {
  size_t n = 0;
  while (texte[n] != 0) ++n;
  return n;
}

bool CommencePar(const CaractereReplay* texte, const CaractereReplay* debut) {
  for (; *debut != 0; ++texte, ++debut) {
    if (*texte != *debut) return false;
  }
  return true;
}

// The first place at or after texte where motif starts, or null.
const CaractereReplay* Chercher(const CaractereReplay* texte, const CaractereReplay* motif) {
  for (; *texte != 0; ++texte) {
    if (CommencePar(texte, motif)) return texte;
  }
  return nullptr;
}

bool Permis(CaractereReplay c) {
  if (c < kPremierAscii || c > kDernierAscii) return false;
  for (const CaractereReplay* p = kInterdits; *p != 0; ++p) {
    if (*p == c) return false;
  }
  return true;
}

}  // namespace

bool ReplayMenu_NomArchive(const ReplayArchive& r, CaractereReplay (&chemin)[kCheminMax]) {
  CaractereReplay propre[kNomJoueurArchive];
  CaractereReplay autre[kNomJoueurArchive];
  CaractereReplay niveau[kNomNiveauArchive];
  CaractereReplay dossierPropre[kDossierPerso];
  CaractereReplay dossierAutre[kDossierPerso];
  ReplayMenu_NomSur(r.nomPropre, kNomJoueurArchive, propre);
  ReplayMenu_NomSur(r.nomAutre, kNomJoueurArchive, autre);
  ReplayMenu_NomSur(r.niveau, kNomNiveauArchive, niveau);
  ReplayMenu_DossierPerso(r.personnagePropre, dossierPropre);
  ReplayMenu_DossierPerso(r.personnageAutre, dossierAutre);
  Chemin long_(chemin, kCheminMax);
  long_.Mot(r.dossier).Caractere('\\').Mot(propre).Mot(kVs).Mot(autre).Caractere('_').Mot(dossierPropre).Mot(kVs);
  long_.Mot(dossierAutre).Caractere('_').Mot(niveau).Caractere('_');
  long_.Nombre(r.heure.annee, 4).Caractere('-').Nombre(r.heure.mois, 2).Caractere('-').Nombre(r.heure.jour, 2);
  long_.Caractere('_').Nombre(r.heure.heure, 2).Caractere('h').Nombre(r.heure.minute, 2);
  long_.Caractere('_').Caractere('_').Mot(r.nomHote);
  if (long_.Complet()) return true;
  Chemin court(chemin, kCheminMax);
  court.Mot(r.dossier).Caractere('\\').Caractere('_').Caractere('_').Mot(r.nomHote);
  if (court.Complet()) return true;
  chemin[0] = 0;
  return false;
}

bool ReplayMenu_NomHoteArchive(const CaractereReplay* nomFichier, char (&nomHote)[kNomHoteOctets]) {
  const CaractereReplay* dernier = nullptr;
  for (const CaractereReplay* p = Chercher(nomFichier, kMarqueHote); p != nullptr; p = Chercher(p + 1, kMarqueHote))
    dernier = p;
  if (dernier == nullptr) return false;
  const CaractereReplay* hote = dernier + kAvantHote;
  if (Longueur(hote) >= kNomHoteOctets) return false;
  size_t n = 0;
  for (; hote[n] != 0; ++n) {
    if (!Permis(hote[n])) return false;
    nomHote[n] = static_cast<char>(hote[n]);
  }
  nomHote[n] = 0;
  return true;
}

bool ReplayMenu_LireAdversaire(const CaractereReplay* nomFichier, const CaractereReplay* nomLocal,
                               const CaractereReplay* dossierPerso, CaractereReplay (&adversaire)[kNomJoueur]) {
  CaractereReplay local[kNomJoueurArchive];
  ReplayMenu_NomSur(nomLocal, kNomJoueurArchive, local);
  CaractereReplay prefixe[kNomJoueurArchive + 4];
  CaractereReplay separateur[kDossierPerso + 5];
  Chemin(prefixe, sizeof prefixe / sizeof prefixe[0]).Mot(local).Mot(kVs);
  Chemin forme(separateur, sizeof separateur / sizeof separateur[0]);
  if (!forme.Caractere('_').Mot(dossierPerso).Mot(kVs).Complet() || !CommencePar(nomFichier, prefixe)) return false;
  const CaractereReplay* debut = nomFichier + Longueur(prefixe);
  if (*debut == 0) return false;
  const CaractereReplay* fin = Chercher(debut + 1, separateur);
  if (fin == nullptr || static_cast<size_t>(fin - debut) >= kNomJoueur) return false;
  size_t n = 0;
  for (; debut + n < fin; ++n) adversaire[n] = debut[n];
  adversaire[n] = 0;
  return true;
}
