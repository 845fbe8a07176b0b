/*
 * Reads the stage slots' table through a LecteurNiveaux callback into TablesNiveaux, and answers
 * the handlers' per-stage questions from those tables. The section readers fill the tables:
 * [Stages] gives names, thumbnails and backgrounds; [Aliases] gives the two-way tile maps;
 * [Advanced] lists give the no-preview stages, the open-stop animations and the forced locks.
 * StageSlots_LireExtraStages reads aliasTo and overwrites forceUnlock and noPreview, so it must
 * run after the alias, preview and force readers. Names are copied into a PoolNoms, and the tables
 * point into it.
 */
#include "core/stages/stage_select_regles.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

constexpr size_t kClesNiveaux = 4096;
constexpr size_t kValeurNiveau = 256;
constexpr size_t kClesAlias = 2048;
constexpr size_t kValeurAlias = 32;
constexpr size_t kListe = 512;
constexpr uint32_t kAliasMax = 73;
constexpr uint32_t kNiveauMaxTables = kNiveauxTables - 1;
constexpr uint32_t kPremiereEntreeAjoutee = 27;
constexpr int32_t kEntreesMin = 28;
constexpr uint8_t kTrouvesDangerZone = 26;
constexpr uint8_t kTrouvesCrimson = 27;
constexpr uint32_t kDangerZone = 43;
constexpr uint32_t kCrimson = 44;
constexpr uint32_t kCrimson2 = 45;
constexpr uint8_t kDeverrouille = 1;
constexpr uint8_t kVerrouille = 2;

constexpr wchar_t kSansApercuDefaut[] = L"0x2b,0x2c,0x2d,0x12,0x17,0x1c";
constexpr wchar_t kAnimationsDefaut[] = L"1,0x27";
constexpr wchar_t kVerrouillesDefaut[] = L"0x12,0x17,0x1c";

bool Blanc(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring_view SansBlancsDevant(std::wstring_view texte) {
  while (!texte.empty() && Blanc(texte.front())) texte.remove_prefix(1);
  return texte;
}

// The reader reports how many characters it wrote; the result is cut to at most `taille`, so a
// larger count cannot reach past the buffer.
std::wstring Lire(const LecteurNiveaux& lire, const wchar_t* section, const wchar_t* cle, const wchar_t* defaut,
                  size_t taille) {
  std::wstring sortie(taille, L'\0');
  const size_t n = lire(section, cle, defaut, sortie.data(), taille);
  sortie.resize(std::min(n, taille));
  return sortie;
}

// The keys of a section, each ended by a zero, the list by one more.
template <typename F>
void PourChaqueCle(const LecteurNiveaux& lire, const wchar_t* section, size_t taille, F&& f) {
  // The buffer has one more zero than the reader is told about, so the list always ends. For
  // example, "1\0 2\0\0" calls f("1") and then f("2").
  std::wstring cles(taille + 1, L'\0');
  lire(section, nullptr, L"", cles.data(), taille);
  for (const wchar_t* cle = cles.c_str(); *cle != L'\0'; cle += std::wcslen(cle) + 1) f(cle);
}

// The numbers of a comma-separated list, in order.
template <typename F>
void PourChaqueNombre(std::wstring_view liste, F&& f) {
  // For example, "0x12, x,27" gives 18 and then 27; "x" has no digits and is skipped, and a
  // trailing comma ends the loop.
  while (!liste.empty()) {
    const size_t virgule = liste.find(L',');
    if (const auto n = StageSlots_Nombre(liste.substr(0, virgule))) f(*n);
    if (virgule == std::wstring_view::npos) break;
    liste.remove_prefix(virgule + 1);
  }
}

std::wstring Avance(const LecteurNiveaux& lire, const wchar_t* cle, const wchar_t* defaut) {
  return Lire(lire, L"Advanced", cle, defaut, kListe);
}

// "#" followed by a number sets a host text id. "#abc" has no digits, so it is stored literally,
// '#' included. When the pool is full, noms keeps its old value.
void NommerNiveau(TablesNiveaux& tables, PoolNoms& pool, uint32_t niveau, std::wstring_view nom) {
  if (nom.empty()) return;
  if (nom.front() == L'#') {
    if (const auto texte = StageSlots_Nombre(nom.substr(1))) {
      tables.nomsTexte[niveau] = *texte;
      return;
    }
  }
  if (const wchar_t* copie = pool.Ajouter(nom)) tables.noms[niveau] = copie;
}

}  // namespace

// `octets` is a byte offset. A name is refused unless the offset plus its length stays at most
// kFinNomMax. With 2-byte wchar_t, "Arena" at offset 0 takes 10 bytes plus 2 for the zero, and
// octets becomes 12.
const wchar_t* PoolNoms::Ajouter(std::wstring_view nom) {
  const size_t longueur = nom.size() * sizeof(wchar_t);
  if (octets + longueur > kFinNomMax) return nullptr;
  wchar_t* copie = texte + octets / sizeof(wchar_t);
  std::wmemcpy(copie, nom.data(), nom.size());
  copie[nom.size()] = L'\0';
  octets += longueur + sizeof(wchar_t);
  return copie;
}

// Base 0 reads "0x1b" as 27 and "27" as 27, and a leading 0 means octal. Trailing text is ignored,
// so "27abc" gives 27. Only input with no digits fails.
std::optional<uint32_t> StageSlots_Nombre(std::wstring_view texte) {
  const std::wstring copie(SansBlancsDevant(texte));
  wchar_t* fin = nullptr;
  const unsigned long n = std::wcstoul(copie.c_str(), &fin, 0);
  if (fin == copie.c_str()) return std::nullopt;
  return static_cast<uint32_t>(n);
}

// For example, "Arena| a.png | b.png" gives nom "Arena", vignette "a.png " and fond "b.png". The
// views point into `valeur`, which must outlive the entry.
EntreeNiveau StageSlots_DecouperEntree(std::wstring_view valeur) {
  EntreeNiveau entree;
  const size_t premiere = valeur.find(L'|');
  entree.nom = valeur.substr(0, premiere);
  if (premiere == std::wstring_view::npos) return entree;
  std::wstring_view reste = valeur.substr(premiere + 1);
  const size_t seconde = reste.find(L'|');
  entree.vignette = SansBlancsDevant(reste.substr(0, seconde));
  if (seconde != std::wstring_view::npos) entree.fond = SansBlancsDevant(reste.substr(seconde + 1));
  return entree;
}

int StageSlots_LireNiveaux(const LecteurNiveaux& lire, const OperationsImages& images, const JournalNiveaux& journal,
                           TablesNiveaux& tables, PoolNoms& pool) {
  // Only the backgrounds are reset here. Names and images set by earlier reads stay.
  std::fill(std::begin(tables.fonds), std::end(tables.fonds), int8_t{-1});
  int comptes = 0;
  PourChaqueCle(lire, L"Stages", kClesNiveaux, [&](const wchar_t* cle) {
    const auto niveau = StageSlots_Nombre(cle);
    const std::wstring valeur = Lire(lire, L"Stages", cle, L"", kValeurNiveau);
    // Keys that are not numbers, stages above 74 and empty values are skipped and not counted.
    if (!niveau || *niveau > kNiveauMaxTables || valeur.empty()) return;
    const EntreeNiveau entree = StageSlots_DecouperEntree(valeur);
    if (!entree.fond.empty()) {
      const int index = images.indexFond(entree.fond);
      if (index >= 0) tables.fonds[*niveau] = static_cast<int8_t>(index);
      journal("niveau_fond", static_cast<long>(*niveau), index >= 0 ? index : -1, 0);
    }
    NommerNiveau(tables, pool, *niveau, entree.nom);
    const bool image = !entree.vignette.empty() && images.chargerVignette(*niveau, entree.vignette);
    // Logged name kind: 1 for a host text id, 2 for a pooled name, 0 for none. The image flag is
    // also 1 when tables.images already holds an id.
    const long nom = tables.nomsTexte[*niveau] != 0 ? 1 : tables.noms[*niveau] != nullptr ? 2 : 0;
    journal("niveau", static_cast<long>(*niveau), nom, image || tables.images[*niveau] != 0 ? 1 : 0);
    ++comptes;
  });
  return comptes;
}

int StageSlots_LireAlias(const LecteurNiveaux& lire, const JournalNiveaux& journal, TablesNiveaux& tables) {
  // Both maps start at 255, so tiles without an alias fall through in the hooks.
  std::fill(std::begin(tables.aliasTo), std::end(tables.aliasTo), kAucunNiveau);
  std::fill(std::begin(tables.aliasFrom), std::end(tables.aliasFrom), kAucunNiveau);
  int comptes = 0;
  PourChaqueCle(lire, L"Aliases", kClesAlias, [&](const wchar_t* cle) {
    // A key that is not a number becomes 255, which fails the range test below.
    const uint32_t de = StageSlots_Nombre(cle).value_or(kAucunNiveau);
    const std::wstring valeur = Lire(lire, L"Aliases", cle, L"", kValeurAlias);
    const uint32_t vers = StageSlots_Nombre(valeur).value_or(kAucunNiveau);
    // Both ends must be at most 73. For example, "0x43=23" sets aliasTo[67]=23 and
    // aliasFrom[23]=67. If two tiles name one stage, aliasFrom keeps the later one.
    if (de > kAliasMax || vers > kAliasMax || valeur.empty()) {
      journal("alias_ignore", static_cast<long>(de), 0, 0);
      return;
    }
    tables.aliasTo[de] = static_cast<uint8_t>(vers);
    tables.aliasFrom[vers] = static_cast<uint8_t>(de);
    ++comptes;
    journal("alias", static_cast<long>(de), static_cast<long>(vers), 0);
  });
  return comptes;
}

int StageSlots_LireSansApercu(const LecteurNiveaux& lire, TablesNiveaux& tables) {
  int comptes = 0;
  // The default list applies when NoPreview is absent. Entries are only set to 1, never cleared.
  PourChaqueNombre(Avance(lire, L"NoPreview", kSansApercuDefaut), [&](uint32_t n) {
    if (n > kNiveauMaxTables) return;
    tables.noPreview[n] = 1;
    ++comptes;
  });
  return comptes;
}

void StageSlots_LireAnimations(const LecteurNiveaux& lire, TablesNiveaux& tables) {
  // The count restarts at each read. Numbers past the eighth are dropped, and each is cut to 16
  // bits.
  tables.nombreAnimations = 0;
  PourChaqueNombre(Avance(lire, L"OpenStopAnims", kAnimationsDefaut), [&](uint32_t n) {
    if (tables.nombreAnimations < kAnimationsMax) tables.animations[tables.nombreAnimations++] = static_cast<uint16_t>(n);
  });
}

int StageSlots_LireForces(const LecteurNiveaux& lire, TablesNiveaux& tables) {
  int comptes = 0;
  // Each inner lambda copies its value and shares `tables` and `comptes`. ForceLock is read after
  // ForceUnlock, so a stage listed in both ends locked (2).
  const auto forcer = [&](uint8_t valeur) {
    return [&, valeur](uint32_t n) {
      if (n > kNiveauMaxTables) return;
      tables.forceUnlock[n] = valeur;
      ++comptes;
    };
  };
  PourChaqueNombre(Avance(lire, L"ForceUnlock", L""), forcer(kDeverrouille));
  PourChaqueNombre(Avance(lire, L"ForceLock", kVerrouillesDefaut), forcer(kVerrouille));
  return comptes;
}

int StageSlots_LireExtraStages(const LecteurNiveaux& lire, const std::function<int32_t(uint32_t)>& pret,
                               const JournalNiveaux& journal, TablesNiveaux& tables) {
  int comptes = 0;
  // Each listed stage n and every tile whose aliasTo is n is forced. For example, with alias
  // 0x43→23 and pret(23)=0, stages 23 and 67 both get forceUnlock 2 and noPreview 1, and comptes
  // becomes 2.
  PourChaqueNombre(Avance(lire, L"ExtraStages", L""), [&](uint32_t n) {
    if (n > kNiveauMaxTables) return;
    const bool installe = pret && pret(n) != 0;
    for (uint32_t s = 0; s < kNiveauxTables; ++s) {
      if (s != n && tables.aliasTo[s] != n) continue;
      tables.forceUnlock[s] = installe ? kDeverrouille : kVerrouille;
      tables.noPreview[s] = installe ? 0 : 1;
      ++comptes;
    }
    journal("niveau_extrastages", static_cast<long>(n), installe ? 1 : 0, 0);
  });
  return comptes;
}

bool StageSlots_VerrouSansApercu(const TablesNiveaux& tables) {
  for (uint32_t s = 0; s < kNiveauxTables; ++s) {
    // True when any stage is both forced locked and without a preview.
    if (tables.forceUnlock[s] == kVerrouille && tables.noPreview[s] != 0) return true;
  }
  return false;
}

void StageSlots_ApercusTrouves(uint8_t trouves, const JournalNiveaux& journal, TablesNiveaux& tables) {
  // The thresholds are inclusive: 26 clears stage 43 only, and 27 or more also clears 44 and 45.
  // This undoes the default NoPreview list, which names 0x2b–0x2d.
  if (trouves >= kTrouvesDangerZone) {
    tables.noPreview[kDangerZone] = 0;
    journal("dangerzone_apercu_3d", 0, 0, 0);
  }
  if (trouves >= kTrouvesCrimson) {
    tables.noPreview[kCrimson] = 0;
    tables.noPreview[kCrimson2] = 0;
    journal("crimson_apercu_3d", 0, 0, 0);
  }
}

std::optional<PlageEntrees> StageSlots_EntreesAjoutees(int32_t nombre, uint8_t listeOccupee, bool enLigne,
                                                       bool tousNiveaux) {
  // For example, 30 entries, a free list and offline play give {27, 30}. Fewer than 28 entries, an
  // occupied list, or online play without all stages give nothing.
  if (nombre < kEntreesMin || listeOccupee != 0 || (enLigne && !tousNiveaux)) return std::nullopt;
  return PlageEntrees{kPremiereEntreeAjoutee, static_cast<uint32_t>(nombre)};
}

std::optional<uint32_t> StageSlots_Image(const TablesNiveaux& tables, uint32_t niveau) {
  // An id of 0 means the host's own picture.
  if (niveau >= kNiveauxTables || tables.images[niveau] == 0) return std::nullopt;
  return tables.images[niveau];
}

uint32_t StageSlots_DernierNiveau(const TablesNiveaux& tables, uint32_t hote) {
  // Only the low byte counts. For example, host 0x117 gives 23, then 67 when aliasFrom[23] is 67.
  // Stages of 75 or more come back unchanged.
  const uint32_t s = hote & 0xFF;
  if (s < kNiveauxTables && tables.aliasFrom[s] != kAucunNiveau) return tables.aliasFrom[s];
  return s;
}

bool StageSlots_Visiter(VisiteMenu& visite, uintptr_t menu, uint32_t maintenant) {
  // The unsigned subtraction still measures the gap when the tick wraps around. A new visit resets
  // the image counter, which is not raised here.
  const bool nouvelle = menu != visite.menu || maintenant - visite.derniereMiseAJour >= kPauseVisite;
  if (nouvelle) {
    visite.menu = menu;
    visite.images = 0;
  }
  visite.derniereMiseAJour = maintenant;
  return nouvelle;
}
