#include "core/replay/replay_archives.h"

#include <cstring>
#include <cwchar>

#include "core/frame/frame.h"
#include "core/replay/replay_actions.h"
#include "core/replay/replay_archive_noms.h"
#include "core/replay/replay_chemins.h"
#include "core/replay/replay_etat.h"
#include "core/replay/replay_noms.h"

namespace {

// Temporary copies live in REPLY_ARCHIVE itself, outside the character folders that the
// listings walk, on the same volume as REPLY_SAVE so that the rename is atomic.
constexpr wchar_t kPrefixeTemporaire[] = L"~copie_";
// Opponent names the listings leave out: the host's own names for a side without a
// Steam player, and the file-safe name of nothing.
constexpr const wchar_t* kNonAdversaires[] = {L"CPU", L"P1", L"P2", L"Unknown"};

constexpr size_t kBloc = 65536;
// Compared on the host's menu thread only.
uint8_t g_blocA[kBloc];
uint8_t g_blocB[kBloc];

#ifdef VESK_TEST_SEAMS
EtapeDisque g_etape = nullptr;
void Etape(OperationDisque operation, const wchar_t* source, const wchar_t* cible) {
  if (g_etape != nullptr) g_etape(operation, source, cible);
}
#else
enum class OperationDisque { Copie, Deplacement, Suppression };
void Etape(OperationDisque, const wchar_t*, const wchar_t*) {}
#endif

EtatReplayMenu& Etat() { return g_replayMenu; }

bool Fichier(const wchar_t* chemin) {
  const DWORD attributs = GetFileAttributesW(chemin);
  return attributs != INVALID_FILE_ATTRIBUTES && (attributs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

HANDLE Ouvrir(const wchar_t* chemin) {
  return CreateFileW(chemin, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Up to n bytes, fewer only at the end of the file.
bool Lire(HANDLE fichier, uint8_t* tampon, DWORD n, DWORD* lus) {
  *lus = 0;
  while (*lus < n) {
    DWORD partie = 0;
    if (!ReadFile(fichier, tampon + *lus, n - *lus, &partie, nullptr)) return false;
    if (partie == 0) break;
    *lus += partie;
  }
  return true;
}

bool MemesOctets(HANDLE a, HANDLE b) {
  LARGE_INTEGER tailleA{};
  LARGE_INTEGER tailleB{};
  if (!GetFileSizeEx(a, &tailleA) || !GetFileSizeEx(b, &tailleB)) return false;
  if (tailleA.QuadPart != tailleB.QuadPart) return false;
  for (LONGLONG reste = tailleA.QuadPart; reste > 0;) {
    const DWORD n = reste < static_cast<LONGLONG>(kBloc) ? static_cast<DWORD>(reste) : static_cast<DWORD>(kBloc);
    DWORD lusA = 0;
    DWORD lusB = 0;
    if (!Lire(a, g_blocA, n, &lusA) || !Lire(b, g_blocB, n, &lusB)) return false;
    if (lusA != n || lusB != n || std::memcmp(g_blocA, g_blocB, n) != 0) return false;
    reste -= n;
  }
  return true;
}

// One archived file of the local player's archives, as the listings find it.
struct FichierArchive {
  const wchar_t* dossierPerso;  // the name of the character folder it lies in
  const wchar_t* nom;           // its file name
  const wchar_t* chemin;        // its full path
  bool hoteLu;                  // nomHote holds the host name read from its file name
  char nomHote[kNomHoteOctets];
};

// The files "*__REPLY*" of one character folder.
template <typename Visite>
void ParcourirDossier(const wchar_t* archive, const wchar_t* dossierPerso, Visite& visite) {
  wchar_t motif[MAX_PATH];
  if (!ReplayMenu_Former(motif, L"%ls\\%ls\\*__REPLY*", archive, dossierPerso)) return;
  WIN32_FIND_DATAW trouve{};
  HANDLE recherche = FindFirstFileW(motif, &trouve);
  if (recherche == INVALID_HANDLE_VALUE) return;
  do {
    if ((trouve.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    wchar_t chemin[MAX_PATH];
    if (!ReplayMenu_Former(chemin, L"%ls\\%ls\\%ls", archive, dossierPerso, trouve.cFileName)) continue;
    FichierArchive fichier{dossierPerso, trouve.cFileName, chemin, false, {}};
    fichier.hoteLu = ReplayMenu_NomHoteArchive(trouve.cFileName, fichier.nomHote);
    visite(fichier);
  } while (FindNextFileW(recherche, &trouve));
  FindClose(recherche);
}

// Every character id the host names (only c when c is not 255), in its named folder and
// in its "#%02x" folder: archives filed while the names were not recorded stay found.
template <typename Visite>
void Parcourir(uint8_t c, Visite visite) {
  wchar_t archive[MAX_PATH];
  if (!ReplayMenu_DossierVoisin(kDossierArchive, archive)) return;
  for (uint32_t id = 0; id < kPersonnages; ++id) {
    if (!ReplayMenu_EmplacementPersonnage(id) || (c != kTousLesPersonnages && c != id)) continue;
    wchar_t dossier[kDossierPerso];
    wchar_t texteId[4];
    ReplayMenu_DossierPerso(static_cast<uint8_t>(id), dossier);
    ReplayMenu_TexteId(static_cast<uint8_t>(id), texteId);
    ParcourirDossier(archive, dossier, visite);
    if (std::wcscmp(dossier, texteId) != 0) ParcourirDossier(archive, texteId, visite);
  }
}

bool LireAdversaire(const FichierArchive& f, wchar_t (&adversaire)[kNomJoueur]) {
  return ReplayMenu_LireAdversaire(f.nom, Etat().nomLocal, f.dossierPerso, adversaire);
}

bool Exclu(const wchar_t* nom) {
  for (const wchar_t* exclu : kNonAdversaires) {
    if (std::wcscmp(nom, exclu) == 0) return true;
  }
  return false;
}

// Temporary copies a stop left in REPLY_ARCHIVE: their archived file is still there.
uint32_t BalayerTemporaires() {
  wchar_t archive[MAX_PATH];
  wchar_t motif[MAX_PATH];
  if (!ReplayMenu_DossierVoisin(kDossierArchive, archive) || !ReplayMenu_Former(motif, L"%ls\\%ls*.tmp", archive, kPrefixeTemporaire)) return 0;
  WIN32_FIND_DATAW trouve{};
  HANDLE recherche = FindFirstFileW(motif, &trouve);
  if (recherche == INVALID_HANDLE_VALUE) return 0;
  uint32_t effaces = 0;
  do {
    wchar_t chemin[MAX_PATH];
    if ((trouve.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        ReplayMenu_Former(chemin, L"%ls\\%ls", archive, trouve.cFileName) && ReplayMenu_Effacer(chemin))
      ++effaces;
  } while (FindNextFileW(recherche, &trouve));
  FindClose(recherche);
  if (effaces != 0) Journal(kModuleReplay, "temporaires_effaces", static_cast<long>(effaces), 0, 0);
  return effaces;
}

}  // namespace

bool ReplayMenu_CheminSauvegarde(const char* nomHote, wchar_t (&chemin)[MAX_PATH]) {
  wchar_t nom[kNomHoteOctets];
  return ReplayMenu_NomLarge(nomHote, nom) && ReplayMenu_Former(chemin, L"%ls\\%ls", Etat().dossierSauvegarde, nom);
}

bool ReplayMenu_DossierVoisin(const wchar_t* nom, wchar_t (&dossier)[MAX_PATH]) {
  wchar_t parent[MAX_PATH];
  ReplayMenu_Copier(parent, Etat().dossierSauvegarde);
  wchar_t* separateur = std::wcsrchr(parent, L'\\');
  if (separateur == nullptr) return false;
  *separateur = 0;
  return ReplayMenu_Former(dossier, L"%ls\\%ls", parent, nom);
}

bool ReplayMenu_Identiques(const wchar_t* a, const wchar_t* b) {
  HANDLE fichierA = Ouvrir(a);
  if (fichierA == INVALID_HANDLE_VALUE) return false;
  HANDLE fichierB = Ouvrir(b);
  if (fichierB == INVALID_HANDLE_VALUE) {
    const DWORD erreur = GetLastError();
    CloseHandle(fichierA);
    SetLastError(erreur);
    return false;
  }
  const bool memes = MemesOctets(fichierA, fichierB);
  CloseHandle(fichierA);
  CloseHandle(fichierB);
  // Two files that differ are not a system error: said so for the refusal's log line.
  if (!memes) SetLastError(ERROR_FILE_INVALID);
  return memes;
}

bool ReplayMenu_Deplacer(const wchar_t* source, const wchar_t* cible) {
  Etape(OperationDisque::Deplacement, source, cible);
  return MoveFileExW(source, cible, 0) != 0;
}

bool ReplayMenu_Effacer(const wchar_t* chemin) {
  Etape(OperationDisque::Suppression, chemin, nullptr);
  return DeleteFileW(chemin) != 0;
}

bool ReplayMenu_CopierEntier(const wchar_t* source, const char* nomHote, const wchar_t* cible) {
  wchar_t archive[MAX_PATH];
  wchar_t nom[kNomHoteOctets];
  wchar_t temporaire[MAX_PATH];
  if (!ReplayMenu_DossierVoisin(kDossierArchive, archive) || !ReplayMenu_NomLarge(nomHote, nom) ||
      !ReplayMenu_Former(temporaire, L"%ls\\%ls%ls.tmp", archive, kPrefixeTemporaire, nom)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  CreateDirectoryW(archive, nullptr);
  Etape(OperationDisque::Copie, source, temporaire);
  if (!CopyFileW(source, temporaire, FALSE)) return false;
  if (ReplayMenu_Deplacer(temporaire, cible)) return true;
  const DWORD erreur = GetLastError();
  ReplayMenu_Effacer(temporaire);
  SetLastError(erreur);
  return false;
}

uint32_t ReplayMenu_Sortir(uint8_t c, const wchar_t* o) {
  EtatReplayMenu& e = Etat();
  e.personnageArchive = c;
  ReplayMenu_Copier(e.adversaireArchive, o);
  if (e.dossierSauvegarde[0] == 0) return 0;
  const uint32_t hote = ReplayMenu_LireU32(e.base + GameReplayFiles);
  uint32_t copies = 0;
  uint32_t sautes = 0;
  Parcourir(c, [&](const FichierArchive& f) {
    wchar_t adversaire[kNomJoueur];
    wchar_t copie[MAX_PATH];
    if (!f.hoteLu || e.nombreEnregistrements >= kEnregistrementsMax) return;
    if (o[0] != 0 && (!LireAdversaire(f, adversaire) || std::wcscmp(adversaire, o) != 0)) return;
    if (!ReplayMenu_CheminSauvegarde(f.nomHote, copie)) return;
    if (Fichier(copie)) {
      // A file already under that name is a copy only when it holds the archive's bytes:
      // otherwise it is the player's own replay, never to be taken for the archive.
      if (!ReplayMenu_Identiques(copie, f.chemin)) {
        ++sautes;
        return;
      }
    } else {
      // The host lists 100 files at most: a copy past that would hide a replay of its own.
      if (copies + hote >= kReplaysMax) {
        ++sautes;
        return;
      }
      if (!ReplayMenu_CopierEntier(f.chemin, f.nomHote, copie)) {
        Journal(kModuleReplay, "copie_refusee", static_cast<long>(GetLastError()), 0, 0);
        return;
      }
      ++copies;
    }
    ReplayMenu_Enregistrer(f.nomHote, f.chemin);
  });
  Journal(kModuleReplay, "archives_sorties", static_cast<long>(copies), static_cast<long>(e.nombreEnregistrements),
          static_cast<long>(sautes));
  return copies;
}

uint32_t ReplayMenu_Ranger() {
  EtatReplayMenu& e = Etat();
  uint32_t effaces = 0;
  for (uint32_t r = 0; r < e.nombreEnregistrements && r < kEnregistrementsMax; ++r) {
    wchar_t copie[MAX_PATH];
    const ArchiveRecord& enregistrement = e.enregistrements[r];
    // Only a copy of an archived file still there goes: anything else is the user's.
    if (ReplayMenu_CheminSauvegarde(enregistrement.nomHote, copie) &&
        ReplayMenu_Identiques(copie, enregistrement.chemin) && ReplayMenu_Effacer(copie))
      ++effaces;
  }
  e.nombreEnregistrements = 0;
  e.personnageArchive = kTousLesPersonnages;
  e.adversaireArchive[0] = 0;
  if (effaces != 0) Journal(kModuleReplay, "archives_rangees", static_cast<long>(effaces), 0, 0);
  return effaces;
}

uint32_t ReplayMenu_Balayer(uintptr_t menu) {
  EtatReplayMenu& e = Etat();
  if (!e.balayageArme || e.dossierSauvegarde[0] == 0) return 0;
  e.balayageArme = false;
  uint32_t effaces = 0;
  Parcourir(kTousLesPersonnages, [&](const FichierArchive& f) {
    wchar_t copie[MAX_PATH];
    if (!f.hoteLu || ReplayMenu_Enregistrement(f.nomHote) >= 0) return;
    if (!ReplayMenu_CheminSauvegarde(f.nomHote, copie)) return;
    if (ReplayMenu_Identiques(copie, f.chemin) && ReplayMenu_Effacer(copie)) ++effaces;
  });
  BalayerTemporaires();
  if (effaces == 0) return 0;
  Journal(kModuleReplay, "copies_orphelines", static_cast<long>(effaces), 0, 0);
  ReplayMenu_Relister(menu);
  return effaces;
}

uint32_t ReplayMenu_Adversaires(Adversaire (&liste)[kAdversairesMax]) {
  const EtatReplayMenu& e = Etat();
  if (e.nomLocal[0] == 0 || e.dossierSauvegarde[0] == 0) return 0;
  uint32_t n = 0;
  Parcourir(kTousLesPersonnages, [&](const FichierArchive& f) {
    wchar_t adversaire[kNomJoueur];
    if (!LireAdversaire(f, adversaire) || Exclu(adversaire)) return;
    for (uint32_t i = 0; i < n; ++i) {
      if (std::wcscmp(liste[i].nom, adversaire) == 0) {
        ++liste[i].nombre;
        return;
      }
    }
    if (n >= kAdversairesMax) return;
    ReplayMenu_Copier(liste[n].nom, adversaire);
    liste[n++].nombre = 1;
  });
  return n;
}

void ReplayMenu_CompterArchives(uint32_t (&comptes)[kPersonnages]) {
  for (uint32_t& n : comptes) n = 0;
  wchar_t archive[MAX_PATH];
  if (Etat().dossierSauvegarde[0] == 0 || !ReplayMenu_DossierVoisin(kDossierArchive, archive)) return;
  for (uint32_t id = 0; id < kPersonnages; ++id) {
    if (!ReplayMenu_EmplacementPersonnage(id)) continue;
    auto compter = [&](const FichierArchive&) { ++comptes[id]; };
    wchar_t dossier[kDossierPerso];
    wchar_t texteId[4];
    ReplayMenu_DossierPerso(static_cast<uint8_t>(id), dossier);
    ReplayMenu_TexteId(static_cast<uint8_t>(id), texteId);
    ParcourirDossier(archive, dossier, compter);
    if (std::wcscmp(dossier, texteId) != 0) ParcourirDossier(archive, texteId, compter);
  }
}

#ifdef VESK_TEST_SEAMS
void ReplayMenu_EtapeDisquePourTest(EtapeDisque etape) { g_etape = etape; }
#endif
