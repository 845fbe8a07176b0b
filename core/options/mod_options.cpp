/*
 * Builds the option records and menu lines in g_modOptions from the settings file, then serves
 * them by option index. ModOptions_Charger resets the state, keeps the file's path and reads the
 * header keys. It turns each usable [ModOption<n>] section into the next record, placed either on
 * a page of the options screen or as a main-menu line, then fills free menu lines from
 * [ModOptionsLignes]. Each definition key comes through ModOptions_Lire, which can fall back to
 * the compiled table. The other entry points index the records Charger built, so they mean
 * something only after it ran.
 */
#include "core/options/mod_options.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/options/ini_edit.h"
#include "core/options/mod_options_poser.h"
#include "core/options/mod_options_rules.h"

// ModOptions_Charger starts it over from a value-initialised state; the functions below read and
// edit it in place.
EtatModOptions g_modOptions;

// The compiled table's frame until the definitions are read.
int mo_frame = 64;

namespace {

constexpr char kModule[] = "ModOptions";
constexpr size_t kPhraseMax = 256;
constexpr size_t kTexte = 1024;  // a definition's text, long enough for 160 units of UTF-8 help
constexpr size_t kCle = 31;
constexpr size_t kValeur = 11;
constexpr size_t kLibelle = 63;
constexpr int kLignesAjoutees = 8;
constexpr size_t kLibelleAfficheMax = 92;

// An empty value in the file gives these; the compiled table gives 0, 6, 72
// and 64.
constexpr int kRemplacerVide = 66;
constexpr int kPositionVide = 6;
constexpr int kEcranVide = 0;
constexpr int kCadreVide = 64;

// The file's answer when a key is missing: one byte no settings text holds.
constexpr char kAbsent[] = "\x01";

char g_cheminIni[MAX_PATH] = {};
bool g_fichierDefinit = false;  // the file defines option sections of its own

// True for names such as "ModOption12" but not for the header sections "ModOptions" and
// "ModOptionsPages"; the length test keeps the nine-byte prefix copy inside the string.
bool SectionOption(const char *section) {
  return std::strlen(section) >= 9 && ModOptions_Egal(std::string(section, 9).c_str(), "ModOption") &&
         !ModOptions_Egal(section, "ModOptions") && !ModOptions_Egal(section, "ModOptionsPages");
}

// Copies at most taille - 1 bytes and always terminates; a zero size writes nothing. "ABCDE" into
// 4 bytes gives "ABC" and returns 3.
size_t Copier(const char *texte, char *tampon, size_t taille) {
  if (taille == 0) return 0;
  size_t longueur = std::strlen(texte);
  if (longueur >= taille) longueur = taille - 1;
  std::memcpy(tampon, texte, longueur);
  tampon[longueur] = '\0';
  return longueur;
}

// Only the first row whose section matches is searched, so a key missing there gives the empty
// text even if a later row repeats the section.
size_t DeLaTable(const char *section, const char *cle, char *tampon, size_t taille) {
  for (size_t i = 0; i < kLignesTableModOptions; ++i) {
    const LigneTable &ligne = TableModOptions[i];
    if (!ModOptions_Egal(ligne.section, section)) continue;
    for (const PaireTable &paire : ligne.paires) {
      if (paire.cle != nullptr && ModOptions_Egal(paire.cle, cle)) return Copier(paire.valeur, tampon, taille);
    }
    break;
  }
  return Copier("", tampon, taille);
}

std::string Lire(const char *section, const char *cle, size_t taille = kTexte) {
  std::vector<char> tampon(taille + 1, '\0');
  ModOptions_Lire(section, cle, tampon.data(), tampon.size());
  return tampon.data();
}

int Entier(const char *cle, int siVide) {
  std::string texte = Lire("ModOptions", cle);
  return texte.empty() ? siVide : std::atoi(texte.c_str());
}

const char *NomDeFichier(const char *chemin) {
  const char *barre = std::strrchr(chemin, '\\');
  return barre ? barre + 1 : chemin;
}

void CopierTexte(char *destination, size_t taille, const std::string &texte) {
  Copier(texte.c_str(), destination, taille);
}

bool DefinitOptions(const char *chemin) {
  char nom[8] = {};
  for (int n = 1; n <= kOptionsMax; ++n) {
    std::string section = "ModOption" + std::to_string(n);
    if (GetPrivateProfileStringA(section.c_str(), "Nom", "", nom, sizeof nom, chemin) > 0) return true;
  }
  return false;
}

void LireEntete() {
  EtatModOptions &e = g_modOptions;
  e.remplacer = Entier("Remplacer", kRemplacerVide);
  mo_frame = Entier("Cadre", kCadreVide);
  e.position = Entier("Position", kPositionVide);
  e.ecran = Entier("Ecran", kEcranVide);
  for (int t = 0; t < 3; ++t) {
    std::string cle = "Titre" + std::to_string(t + 1);
    CopierTexte(e.titres[t], sizeof e.titres[t],
                ModOptions_Majuscules(Lire("ModOptionsPages", cle.c_str()).c_str(), kLibelle));
  }
  CopierTexte(e.lignes[0].libelle, sizeof e.lignes[0].libelle,
              ModOptions_Majuscules(Lire("ModOptions", "Nom").c_str(), kLibelle));
  ModOptions_Utf16(Lire("ModOptions", "Aide").c_str(), e.lignes[0].aide, 256);
  e.nbLignes = 1;
}

// The value text of the option's first key in its file.
std::string TexteDuFichier(const OptionMod &o) {
  char texte[32] = {};
  GetPrivateProfileStringA(o.section, o.cles[0], "", texte, sizeof texte, o.chemin);
  return texte;
}

const char *Etat(const OptionMod &o) {
  if (o.nbValeurs > 0) return o.valeurs[o.valeurCourante];
  return o.actif ? "ON" : "OFF";
}

// Rebuilds the shown label as name, ": " and the current value, with the value cut to kValeur wide
// characters.
void Afficher(OptionMod &o) {
  wchar_t valeur[kValeur + 1] = {};
  ModOptions_Utf16(o.valeurs[o.valeurCourante], valeur, kValeur + 1);
  std::wstring texte = std::wstring(o.libelle) + L": " + valeur;
  // Cut at 92 so that the copy below, with its terminator, fits libelleAffiche.
  if (texte.size() > kLibelleAfficheMax) texte.resize(kLibelleAfficheMax);
  std::memcpy(o.libelleAffiche, texte.c_str(), (texte.size() + 1) * sizeof(wchar_t));
}

// The option's file and keys; false (and logged where it matters) when the
// definition cannot be used.
bool LireFichierEtCles(OptionMod &o, const char *section, const std::string &nom) {
  std::string fichier = Lire(section, "Fichier");
  if (nom.empty() || fichier.empty()) return false;
  if (!ModOptions_FichierAdmis(fichier.c_str())) {
    ModOptions_Journal("Option \"%s\" : fichier \"%s\" refuse (hors du dossier du jeu).", nom.c_str(), fichier.c_str());
    return false;
  }
  // The folder keeps its final backslash; when the path has none, the folder is empty and Fichier
  // stands alone.
  const char *barre = std::strrchr(g_cheminIni, '\\');
  std::string dossier(g_cheminIni, barre ? static_cast<size_t>(barre - g_cheminIni + 1) : 0);
  if (dossier.size() + fichier.size() >= sizeof o.chemin) {
    ModOptions_Journal("Option \"%s\" : chemin de \"%s\" trop long, ignoree.", nom.c_str(), fichier.c_str());
    return false;
  }
  CopierTexte(o.chemin, sizeof o.chemin, dossier + fichier);
  CopierTexte(o.section, sizeof o.section, Lire(section, "Section", sizeof o.section - 1));
  std::vector<std::string> cles = ModOptions_Decouper(Lire(section, "Cles").c_str(), kClesMax, kCle);
  if (o.section[0] == '\0' || cles.empty()) return false;
  o.nbCles = static_cast<int>(cles.size());
  for (int k = 0; k < o.nbCles; ++k) CopierTexte(o.cles[k], sizeof o.cles[k], cles[static_cast<size_t>(k)]);
  return true;
}

// `Valeurs`, the current value from the file and the export; false when the
// export lies outside the suite.
bool LireValeurs(OptionMod &o, const char *section, const std::string &nom, const std::vector<std::string> &valeurs) {
  o.nbValeurs = static_cast<int>(valeurs.size());
  for (size_t v = 0; v < valeurs.size(); ++v) CopierTexte(o.valeurs[v], sizeof o.valeurs[v], valeurs[v]);
  // Defaut is looked up in the value list with fallback 0, and the file's current text with
  // fallback that default, so an unknown text in the file shows the default value.
  o.defaut = ModOptions_IndexValeur(valeurs, Lire(section, "Defaut").c_str(), 0);
  o.valeurCourante = ModOptions_IndexValeur(valeurs, TexteDuFichier(o).c_str(), o.defaut);
  o.actif = o.valeurCourante != 0;
  CopierTexte(o.module, sizeof o.module, Lire(section, "Module", sizeof o.module - 1));
  CopierTexte(o.fonction, sizeof o.fonction, Lire(section, "Fonction", sizeof o.fonction - 1));
  // The module is checked only when a Fonction is named; without one the option is never applied
  // live.
  if (o.fonction[0] != '\0' && !ModOptions_ModuleAdmis(o.module)) {
    ModOptions_Journal("Option \"%s\" : module \"%s\" refuse (pas un module de la suite).", nom.c_str(), o.module);
    return false;
  }
  return true;
}

// Places the option on its page of the options screen; false when the page is
// full.
bool PlacerSurEcran(OptionMod &o, const char *section, const std::string &nom) {
  EtatModOptions &e = g_modOptions;
  o.page = ModOptions_Page(Lire(section, "Page").c_str());
  if (e.parPage[o.page] >= kOptionsParPage) {
    ModOptions_Journal("Page %d pleine (31 options au plus) : \"%s\" ignoree.", o.page + 1, nom.c_str());
    return false;
  }
  // Takes the page's next free slot: the third option placed on page 2 gets case 2 and is logged
  // as case 3.
  o.caseEcran = e.parPage[o.page]++;
  o.ligneMenu = -1;
  ModOptions_Utf16(nom.c_str(), o.libelle, 64);
  if (o.nbValeurs > 0) Afficher(o);
  ModOptions_Journal("Option \"%s\" : %s, page %d case %d (%s).", nom.c_str(), Etat(o), o.page + 1, o.caseEcran + 1,
                     NomDeFichier(o.chemin));
  return true;
}

// No bound is checked here. Charger's loop reads an option only while nbLignes is below kLignesMax
// unless the screen is the options screen, and only the other screens reach here.
void PlacerEnLigne(OptionMod &o, const char *section, const std::string &nom) {
  EtatModOptions &e = g_modOptions;
  LigneMod &ligne = e.lignes[e.nbLignes];
  std::string majuscules = ModOptions_Majuscules(nom.c_str(), kLibelle);
  std::snprintf(ligne.libelle, sizeof ligne.libelle, "%s ON", majuscules.c_str());
  std::snprintf(ligne.libelleOff, sizeof ligne.libelleOff, "%s OFF", majuscules.c_str());
  ModOptions_Utf16(Lire(section, "AideOn").c_str(), ligne.aide, 256);
  ModOptions_Utf16(Lire(section, "AideOff").c_str(), ligne.aideOff, 256);
  o.ligneMenu = e.nbLignes++;
  ModOptions_Journal("Option \"%s\" : %s (%s).", majuscules.c_str(), o.actif ? "ON" : "OFF", NomDeFichier(o.chemin));
}

// One [ModOption<n>] definition into the next record.
void LireOption(int n) {
  // The record is built in the slot at nbOptions and counted only at the end, so a rejected
  // definition leaves that slot for the next one.
  EtatModOptions &e = g_modOptions;
  std::string section = "ModOption" + std::to_string(n);
  OptionMod &o = e.options[e.nbOptions];
  o = OptionMod{};
  std::string nom = Lire(section.c_str(), "Nom");
  if (!LireFichierEtCles(o, section.c_str(), nom)) {
    o = OptionMod{};
    return;
  }
  std::string defaut = Lire(section.c_str(), "Defaut");
  // A switch with no Defaut starts on; for a multi-value option LireValeurs replaces both defaut
  // and actif.
  o.defaut = defaut.empty() ? 1 : (std::atoi(defaut.c_str()) != 0);
  o.actif = GetPrivateProfileIntA(o.section, o.cles[0], o.defaut, o.chemin) != 0;
  std::vector<std::string> valeurs =
      ModOptions_Decouper(Lire(section.c_str(), "Valeurs").c_str(), kValeursMax, kValeur);
  bool admise = valeurs.empty() || LireValeurs(o, section.c_str(), nom, valeurs);
  ModOptions_Utf16(Lire(section.c_str(), "Aide").c_str(), o.aide, 160);
  if (admise && e.ecran == kEcranOptions)
    admise = PlacerSurEcran(o, section.c_str(), nom);
  else if (admise)
    PlacerEnLigne(o, section.c_str(), nom);
  if (!admise) {
    o = OptionMod{};
    return;
  }
  ++e.nbOptions;
}

// Fills free main-menu lines from Ligne1..Ligne8, skipping empty ones; these lines get no OFF
// label and no second help.
void AjouterLignes() {
  EtatModOptions &e = g_modOptions;
  for (int k = 1; k <= kLignesAjoutees && e.nbLignes < kLignesMax; ++k) {
    std::string libelle = Lire("ModOptionsLignes", ("Ligne" + std::to_string(k)).c_str());
    if (libelle.empty()) continue;
    LigneMod &ligne = e.lignes[e.nbLignes++];
    CopierTexte(ligne.libelle, sizeof ligne.libelle, ModOptions_Majuscules(libelle.c_str(), kLibelle));
    ModOptions_Utf16(Lire("ModOptionsLignes", ("Aide" + std::to_string(k)).c_str()).c_str(), ligne.aide, 256);
  }
}

OptionMod *Option(int option) {
  if (option < 0 || option >= g_modOptions.nbOptions) return nullptr;
  return &g_modOptions.options[option];
}

}  // namespace

void ModOptions_Journal(const char *format, ...) {
  char phrase[kPhraseMax + 1] = {};
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(phrase, sizeof phrase, format, arguments);
  va_end(arguments);
  Journal(kModule, phrase, 0, 0, 0);
}

size_t ModOptions_Lire(const char *section, const char *cle, char *tampon, size_t taille) {
  if (taille == 0) return 0;
  // Option sections come from the file only when it defines options of its own, and otherwise
  // wholly from the table, so the two sources' definitions never mix. Other sections always try
  // the file first.
  if (!SectionOption(section) || g_fichierDefinit) {
    DWORD lus = GetPrivateProfileStringA(section, cle, kAbsent, tampon, static_cast<DWORD>(taille), g_cheminIni);
    // With kAbsent as the default, any length other than one is the file's own text, including 0
    // for an empty value.
    if (lus != 1) return lus;
    // A one-byte value that is not the marker is real, such as Page=2.
    if (tampon[0] != kAbsent[0]) return 1;
  }
  return DeLaTable(section, cle, tampon, taille);
}

// Resetting g_modOptions drops any earlier records, so option indexes taken before this call no
// longer hold.
bool ModOptions_Charger(const char *cheminIni) {
  g_modOptions = EtatModOptions{};
  Copier(cheminIni, g_cheminIni, sizeof g_cheminIni);
  // Decided once here: whether any ModOption1..80 in the file has a non-empty Nom.
  g_fichierDefinit = DefinitOptions(g_cheminIni);
  ModOptions_Journal("ModOptions 1.0 (hors ligne)");
  LireEntete();
  EtatModOptions &e = g_modOptions;
  // A set of main-menu lines ends when the menu's nine lines are taken.
  for (int n = 1; n <= kOptionsMax && (e.nbLignes < kLignesMax || e.ecran == kEcranOptions); ++n) LireOption(n);
  if (e.nbLignes < kLignesMax) AjouterLignes();
  // Only the entry line and, for the options screen, no option either: there is nothing to show,
  // so the caller sets nothing up.
  if (e.nbLignes < 2 && (e.ecran != kEcranOptions || e.nbOptions == 0)) {
    ModOptions_Journal("Aucune option ni ligne : rien fait.");
    return false;
  }
  return true;
}

VESK_EXPORT void ModOptions_Demarrer() {
  if (!ModOptions_Charger(CheminIni())) return;
  // The thread is not waited on, so its handle is closed at once.
  HANDLE fil = CreateThread(nullptr, 0, ModOptions_Poser, nullptr, 0, nullptr);
  if (fil != nullptr) CloseHandle(fil);
}

void ModOptions_ChoisirValeur(int option, int index) {
  OptionMod *o = Option(option);
  // A switch has no values, so every index leaves it unchanged; an out-of-range index is ignored
  // in the same way.
  if (o == nullptr || index < 0 || index >= o->nbValeurs) return;
  o->valeurCourante = index;
  o->actif = index != 0;
  Afficher(*o);
}

void ModOptions_Appliquer(int option) {
  OptionMod *o = Option(option);
  // Only a multi-value option that names a Fonction is applied, and never again once its export
  // was found missing.
  if (o == nullptr || o->fonction[0] == '\0' || o->exportAbsent || o->nbValeurs == 0) return;
  HMODULE module = GetModuleHandleA(o->module);
  FARPROC fonction = module ? GetProcAddress(module, o->fonction) : nullptr;
  if (fonction == nullptr) {
    // Set so that later calls return early without another lookup.
    o->exportAbsent = 1;
    ModOptions_Journal(
        "%s absent (ou sans %s) : valeur ecrite dans l ini "
        "seulement, prise au prochain lancement.",
        o->module, o->fonction);
    return;
  }
  const char *texte = o->valeurs[o->valeurCourante];
  long valeur = ModOptions_Nombre(texte);
  reinterpret_cast<void (*)(int)>(fonction)(static_cast<int>(valeur));
  ModOptions_Journal("%s(%ld) : \"%s\".", o->fonction, valeur, texte);
}

void ModOptions_Ecrire(int option) {
  OptionMod *o = Option(option);
  if (o == nullptr) return;
  // A multi-value option writes its value text; a switch writes "1" or "0".
  const char *valeur = o->nbValeurs > 0 ? o->valeurs[o->valeurCourante] : (o->actif ? "1" : "0");
  for (int k = 0; k < o->nbCles; ++k) {
    if (!Ini_Ecrire(o->chemin, o->section, o->cles[k], valeur))
      ModOptions_Journal("Ecriture de %s=%s dans %s impossible.", o->cles[k], valeur, NomDeFichier(o->chemin));
  }
}

bool ModOptions_EcrireSiChange(int option) {
  OptionMod *o = Option(option);
  if (o == nullptr) return false;
  // A switch reads its first key with -1 as the fallback, which never equals actif, so a missing
  // key counts as changed and gets written.
  bool different = o->nbValeurs > 0
                       ? !ModOptions_Egal(TexteDuFichier(*o).c_str(), o->valeurs[o->valeurCourante])
                       : static_cast<int>(GetPrivateProfileIntA(o->section, o->cles[0], -1, o->chemin)) != o->actif;
  if (different) ModOptions_Ecrire(option);
  return different;
}
