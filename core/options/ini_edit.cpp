#include "core/options/ini_edit.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "core/options/mod_options_rules.h"

namespace {

// Settings files are small; a larger file is not one of ours and is left alone.
constexpr long kTailleMax = 1 << 20;

struct Ligne {
  size_t debut;     // first byte
  size_t fin;       // end of the text, before "\r\n" or "\n"
  size_t suivante;  // first byte of the next line
};

std::vector<Ligne> Lignes(const std::string &texte) {
  std::vector<Ligne> lignes;
  for (size_t debut = 0; debut < texte.size();) {
    size_t saut = texte.find('\n', debut);
    size_t suivante = saut == std::string::npos ? texte.size() : saut + 1;
    size_t fin = saut == std::string::npos ? texte.size() : saut;
    if (fin > debut && texte[fin - 1] == '\r') --fin;
    lignes.push_back({debut, fin, suivante});
    debut = suivante;
  }
  return lignes;
}

bool Blanc(char c) { return c == ' ' || c == '\t'; }

// The text of [debut, fin) without the blanks around it.
std::string Nu(const std::string &texte, size_t debut, size_t fin) {
  while (debut < fin && Blanc(texte[debut])) ++debut;
  while (fin > debut && Blanc(texte[fin - 1])) --fin;
  return texte.substr(debut, fin - debut);
}

// The section name of a "[name]" line; false for any other line.
bool EnTete(const std::string &texte, const Ligne &ligne, std::string *nom) {
  std::string nue = Nu(texte, ligne.debut, ligne.fin);
  if (nue.empty() || nue[0] != '[') return false;
  size_t ferme = nue.find(']');
  if (ferme == std::string::npos) return false;
  *nom = Nu(nue, 1, ferme);
  return true;
}

// Position of the '=' of a "name=value" line with that name, or npos.
size_t EgalDeCle(const std::string &texte, const Ligne &ligne, const char *cle) {
  size_t egal = texte.find('=', ligne.debut);
  if (egal == std::string::npos || egal >= ligne.fin) return std::string::npos;
  return ModOptions_Egal(Nu(texte, ligne.debut, egal).c_str(), cle) ? egal : std::string::npos;
}

std::string FinDeLigne(const std::string &texte) {
  size_t saut = texte.find('\n');
  if (saut == std::string::npos || (saut > 0 && texte[saut - 1] == '\r')) return "\r\n";
  return "\n";
}

// Inserts a whole line at `position`, after a line end of its own when the line
// before it has none (the end of a file without a final line end).
std::string Inserer(const std::string &texte, size_t position, const std::string &ligne, const std::string &saut) {
  std::string avant = texte.substr(0, position);
  if (!avant.empty() && avant.back() != '\n') avant += saut;
  return avant + ligne + saut + texte.substr(position);
}

bool LireFichier(const char *chemin, std::string *texte, bool *absent) {
  *absent = false;
  FILE *f = std::fopen(chemin, "rb");
  if (f == nullptr) {
    *absent = GetFileAttributesA(chemin) == INVALID_FILE_ATTRIBUTES;
    return *absent;
  }
  char bloc[4096];
  size_t lus = 0;
  bool ok = true;
  while ((lus = std::fread(bloc, 1, sizeof bloc, f)) > 0) {
    texte->append(bloc, lus);
    if (texte->size() > static_cast<size_t>(kTailleMax)) {
      ok = false;
      break;
    }
  }
  if (std::ferror(f)) ok = false;
  std::fclose(f);
  return ok;
}

bool EcrireFichier(const std::string &chemin, const std::string &texte) {
  FILE *f = std::fopen(chemin.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(texte.data(), 1, texte.size(), f) == texte.size();
  ok = (std::fflush(f) == 0) && ok;
  ok = (std::fclose(f) == 0) && ok;
  return ok;
}

bool Utf16(const std::string &texte) {
  return texte.size() >= 2 && static_cast<unsigned char>(texte[0]) == 0xFF &&
         static_cast<unsigned char>(texte[1]) == 0xFE;
}

}  // namespace

std::string Ini_Remplacer(const std::string &texte, const char *section, const char *cle, const char *valeur) {
  const std::string saut = FinDeLigne(texte);
  const std::vector<Ligne> lignes = Lignes(texte);
  bool dedans = false;
  bool trouvee = false;
  size_t apresDerniere = 0;  // after the section's last non-blank line
  for (const Ligne &ligne : lignes) {
    std::string nom;
    if (EnTete(texte, ligne, &nom)) {
      if (dedans) break;
      dedans = !trouvee && ModOptions_Egal(nom.c_str(), section);
      trouvee = trouvee || dedans;
      apresDerniere = ligne.suivante;
      continue;
    }
    if (!dedans) continue;
    size_t egal = EgalDeCle(texte, ligne, cle);
    if (egal != std::string::npos) {
      size_t debutValeur = egal + 1;
      while (debutValeur < ligne.fin && Blanc(texte[debutValeur])) ++debutValeur;
      return texte.substr(0, debutValeur) + valeur + texte.substr(ligne.fin);
    }
    if (!Nu(texte, ligne.debut, ligne.fin).empty()) apresDerniere = ligne.suivante;
  }
  const std::string ligneCle = std::string(cle) + "=" + valeur;
  if (trouvee) return Inserer(texte, apresDerniere, ligneCle, saut);
  return Inserer(texte, texte.size(), "[" + std::string(section) + "]" + saut + ligneCle, saut);
}

bool Ini_Ecrire(const char *chemin, const char *section, const char *cle, const char *valeur) {
  std::string texte;
  bool absent = false;
  if (!LireFichier(chemin, &texte, &absent)) return false;
  if (Utf16(texte)) return WritePrivateProfileStringA(section, cle, valeur, chemin) != 0;
  const std::string nouveau = Ini_Remplacer(texte, section, cle, valeur);
  if (!absent && nouveau == texte) return true;
  const std::string provisoire = std::string(chemin) + ".ecriture";
  if (!EcrireFichier(provisoire, nouveau)) {
    DeleteFileA(provisoire.c_str());
    return false;
  }
  if (MoveFileExA(provisoire.c_str(), chemin, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  DeleteFileA(provisoire.c_str());
  return false;
}
