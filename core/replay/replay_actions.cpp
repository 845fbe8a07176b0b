/*
 * Carries out the replay menu's delete and archive actions on the host's replay folder, working on
 * the shared EtatReplayMenu reached through Etat(). Each action first reads the selected file's
 * name back from the host's menu rows and file table, and acts only on a "REPLY..." name. A name
 * that has an archive record is a temporary copy of an archived replay: deleting it removes the
 * archived file with it, and the archive key un-archives it. Any other name is erased or recycled,
 * or moved into a per-character archive folder. When an entry leaves the list, ReplayMenu_Retirer
 * removes it under the critical section and picks the next selection, then ReplayMenu_Relister has
 * the host list its folder again.
 */
#include "core/replay/replay_actions.h"

#include <cstring>
#include <cwchar>

#include "common/host/host_address.h"
#include "common/host/host_call.h"
#include "common/memory/guarded.h"
#include "core/frame/frame.h"
#include "core/frame/lieux_hote.h"
#include "core/replay/replay_archive_noms.h"
#include "core/replay/replay_archives.h"
#include "core/replay/replay_chemins.h"
#include "core/replay/replay_etat.h"
#include "core/replay/replay_liste.h"
#include "core/replay/replay_menu.h"
#include "core/replay/replay_noms.h"

namespace {

// () -> value, then (its low byte): the host lists its replay folder again.
constexpr uint32_t GameReplayRescanArg = 0x67A780;
constexpr uint32_t GameReplayRescan = 0x133580;
// The menu record's refresh byte: non-zero while the host lists its folder again.
constexpr uint32_t kOctetRelist = 0x17A4;
constexpr uint32_t kOctetBas = 0xFF;

// Compared without its terminator (sizeof minus 1, five bytes), so any host name that starts with
// these letters passes.
constexpr char kPrefixeHote[] = "REPLY";
constexpr wchar_t kCorbeille[] = L"REPLY_CORBEILLE";
// Names tried in REPLY_CORBEILLE behind a taken one; the last is used even when taken
// (the move then fails and the file stays).
constexpr int kPremierSuffixe = 2;
constexpr int kDernierSuffixe = 99;

using SonFn = uint32_t(VESK_CDECL*)(uint32_t, uint32_t);
using ArgumentFn = uint32_t(VESK_CDECL*)();
using RelisteFn = void(VESK_CDECL*)(uint32_t);

EtatReplayMenu& Etat() { return g_replayMenu; }

// Any successful attribute read counts as present, so a folder with the target's name also moves
// the loop on to the next suffix.
bool Present(const wchar_t* chemin) { return GetFileAttributesW(chemin) != INVALID_FILE_ATTRIBUTES; }

// Moves a file into REPLY_CORBEILLE under nom, or under the first free name of "_2" to
// "_99" behind it: a file recycled earlier under the same name stays.
bool VersCorbeille(const wchar_t* source, const wchar_t* nom) {
  wchar_t corbeille[MAX_PATH];
  wchar_t cible[MAX_PATH];
  if (!ReplayMenu_DossierVoisin(kCorbeille, corbeille) || !ReplayMenu_Former(cible, L"%ls\\%ls", corbeille, nom)) {
    Journal(kModuleReplay, "deplacement_refuse", ERROR_FILENAME_EXCED_RANGE, 0, 0);
    return false;
  }
  // The failure for a folder that already exists is ignored; any other failure shows up when the
  // move fails.
  CreateDirectoryW(corbeille, nullptr);
  // The current target is tested before each rename, so nom itself is tried first, then nom_2,
  // nom_3 and so on. With nom through nom_98 all taken, the loop forms nom_99 and stops, because
  // suffixe becomes 100.
  for (int suffixe = kPremierSuffixe; Present(cible) && suffixe <= kDernierSuffixe; ++suffixe)
    ReplayMenu_Former(cible, L"%ls\\%ls_%d", corbeille, nom, suffixe);
  if (ReplayMenu_Deplacer(source, cible)) return true;
  Journal(kModuleReplay, "deplacement_refuse", static_cast<long>(GetLastError()), 0, 0);
  return false;
}

// The selected entry's host file name, read again from the host's table through the
// entry's list row; only a name the host gave a replay ("REPLY...") of its own folder is
// acted on.
bool NomSelection(uintptr_t menu, int32_t selection, char (&nom)[kNomHoteOctets], uint32_t* index) {
  const EtatReplayMenu& e = Etat();
  const uint32_t nombre = ReplayMenu_LireU32(e.base + GameReplayFiles);
  *index = ReplayMenu_LireU32(menu + kLignesMenu + kTailleLigne * static_cast<uint32_t>(selection));
  if (nombre > kReplaysMax || *index >= nombre) return false;
  uint8_t octets[kNomHoteOctets];
  ReplayMenu_NomHote(*index, octets);
  wchar_t large[kNomHoteOctets];
  // The bytes reach nom only after ReplayMenu_NomLarge accepts them, so a refused name leaves nom
  // untouched.
  if (!ReplayMenu_NomLarge(octets, large)) return false;
  std::memcpy(nom, octets, sizeof nom);
  return std::strncmp(nom, kPrefixeHote, sizeof kPrefixeHote - 1) == 0;
}

// The selected entry and its host file name, for an action's second press.
bool Selection(uintptr_t menu, int32_t* selection, char (&nom)[kNomHoteOctets], uint32_t* index) {
  const EtatReplayMenu& e = Etat();
  *selection = e.selection;
  // e.selection is a position in the module's list, checked against that list's count before the
  // host's menu row is read. Nothing runs while the save folder is unknown. The log reports the
  // position 1-based.
  if (*selection < 0 || *selection >= e.liste.nombre || e.dossierSauvegarde[0] == 0) return false;
  if (NomSelection(menu, *selection, nom, index)) return true;
  Journal(kModuleReplay, "nom_hote_refuse", static_cast<long>(*selection + 1), static_cast<long>(*index), 0);
  return false;
}

void OublierEnregistrement(int r) {
  EtatReplayMenu& e = Etat();
  if (r < 0 || static_cast<uint32_t>(r) >= e.nombreEnregistrements) return;
  // The last record takes slot r, so record order is not kept and an index to that last record no
  // longer holds. An r out of range changes nothing.
  e.enregistrements[r] = e.enregistrements[--e.nombreEnregistrements];
}

void MarquerArchive(int32_t selection, uint32_t archive) {
  EtatReplayMenu& e = Etat();
  // Done under the same critical section as ReplayMenu_Retirer, with ReplayMenu_NouvelleVersion
  // called inside it.
  EnterCriticalSection(&e.section);
  e.liste.entrees[selection].archived = archive;
  ReplayMenu_NouvelleVersion();
  LeaveCriticalSection(&e.section);
}

// Deleting a temporary copy deletes (or recycles) its archived file, then the copy. Only
// a copy that still holds the archive's bytes is one: a file the host or the player put
// under that name since is theirs, and neither it nor the archive goes.
bool SupprimerCopie(int r, const char* nomHote) {
  EtatReplayMenu& e = Etat();
  const ArchiveRecord& enregistrement = e.enregistrements[r];
  wchar_t copie[MAX_PATH];
  // The archived file is touched only when ReplayMenu_Identiques finds the REPLY_SAVE copy equal
  // to it. When recycling, the archived file goes to REPLY_CORBEILLE under its own name, taken
  // after the last backslash of its path.
  if (!ReplayMenu_CheminSauvegarde(nomHote, copie) || !ReplayMenu_Identiques(copie, enregistrement.chemin)) {
    Journal(kModuleReplay, "suppression_refusee", static_cast<long>(GetLastError()), 0, 0);
    return false;
  }
  if (e.reglages.recycle != 0) {
    const wchar_t* dernier = std::wcsrchr(enregistrement.chemin, L'\\');
    if (dernier == nullptr) {
      Journal(kModuleReplay, "deplacement_refuse", ERROR_FILENAME_EXCED_RANGE, 0, 0);
      return false;
    }
    if (!VersCorbeille(enregistrement.chemin, dernier + 1)) return false;
  } else if (!ReplayMenu_Effacer(enregistrement.chemin)) {
    Journal(kModuleReplay, "suppression_refusee", static_cast<long>(GetLastError()), 0, 0);
    return false;
  }
  // The copy is erased and the record dropped only once the archived file is gone.
  ReplayMenu_Effacer(copie);
  OublierEnregistrement(r);
  return true;
}

// The archived file of record r goes only when the copy that stays in REPLY_SAVE holds
// its bytes: otherwise the copy is not that replay, and deleting would lose it.
void Desarchiver(int32_t selection, int r, const char* nomHote) {
  const ArchiveRecord& enregistrement = Etat().enregistrements[r];
  wchar_t copie[MAX_PATH];
  // Un-archiving erases only the archived file, and the copy in REPLY_SAVE stays as the ordinary
  // replay. The entry remains in the list, so only its archived flag is cleared and no relist
  // follows.
  if (!ReplayMenu_CheminSauvegarde(nomHote, copie) || !ReplayMenu_Identiques(copie, enregistrement.chemin) ||
      !ReplayMenu_Effacer(enregistrement.chemin)) {
    Journal(kModuleReplay, "desarchivage_refuse", static_cast<long>(GetLastError()), 0, 0);
    return;
  }
  OublierEnregistrement(r);
  MarquerArchive(selection, 0);
  ReplayMenu_Son(kSonArchive);
  Journal(kModuleReplay, "desarchive", static_cast<long>(selection + 1), 0, 0);
}

// Archiving inside an archive view that shows the replay's group keeps it listed as an
// archived copy.
bool VueDuGroupe(const ReplayEntry& entree) {
  // The view shows the group when its character filter equals this player's character, or when its
  // opponent filter equals the other side's name. Both cases also need room for one more record,
  // since keeping the copy adds one.
  const EtatReplayMenu& e = Etat();
  const int cote = ReplayMenu_Cote(entree);
  const uint8_t propre = cote == 0 ? entree.char1 : entree.char2;
  wchar_t adversaire[kNomJoueurArchive];
  ReplayMenu_NomSur(cote == 0 ? entree.name2 : entree.name1, kNomJoueurArchive, adversaire);
  if (e.personnageArchive != kTousLesPersonnages && e.personnageArchive == propre &&
      e.nombreEnregistrements < kEnregistrementsMax)
    return true;
  return e.adversaireArchive[0] != 0 && std::wcscmp(adversaire, e.adversaireArchive) == 0 &&
         e.nombreEnregistrements < kEnregistrementsMax;
}

void Archiver(uintptr_t menu, int32_t selection, const char* nomHote) {
  const ReplayEntry entree = Etat().liste.entrees[selection];
  wchar_t cible[MAX_PATH];
  if (entree.valid == 0 || !ReplayMenu_Archiver(entree, nomHote, cible)) {
    ReplayMenu_Son(kSonRefus);
    return;
  }
  ReplayMenu_Son(kSonArchive);
  Journal(kModuleReplay, "archive", static_cast<long>(selection + 1), 0, 0);
  wchar_t copie[MAX_PATH];
  // When the current archive view would show this replay, the archived file is copied back under
  // its host name and recorded, so it stays listed as archived without a relist. Otherwise, or
  // when the copy fails, the entry leaves the list and the host lists its folder again.
  if (VueDuGroupe(entree) && ReplayMenu_CheminSauvegarde(nomHote, copie)) {
    if (ReplayMenu_CopierEntier(cible, nomHote, copie)) {
      ReplayMenu_Enregistrer(nomHote, cible);
      MarquerArchive(selection, 1);
      return;
    }
    Journal(kModuleReplay, "copie_refusee", static_cast<long>(GetLastError()), 0, 0);
  }
  ReplayMenu_Retirer();
  ReplayMenu_Relister(menu);
}

}  // namespace

void ReplayMenu_Son(uint32_t son) {
  // The acquire load pairs with the hook's store of its saved original. With no hook in place, the
  // host's GameSoundEntry is called directly. The trailing 0 matches its (id, 0) call.
  const uint32_t trampoline = __atomic_load_n(&rm_sound_original, __ATOMIC_ACQUIRE);
  const uintptr_t suite = trampoline != 0 ? vesk::HostPointer(trampoline) : Etat().base + GameSoundEntry;
  vesk::HostFunction<SonFn>(suite)(son, 0);
}

int ReplayMenu_Cote(const ReplayEntry& entree) {
  const wchar_t* local = Etat().nomLocal;
  // An empty local name, or one matching neither side, gives -1. An entry with the local name on
  // both sides gives 0.
  if (local[0] == 0) return -1;
  if (std::wcscmp(entree.name1, local) == 0) return 0;
  if (std::wcscmp(entree.name2, local) == 0) return 1;
  return -1;
}

bool ReplayMenu_Archiver(const ReplayEntry& entree, const char* nomHote, wchar_t (&cible)[MAX_PATH]) {
  const int cote = ReplayMenu_Cote(entree);
  if (cote < 0) {
    Journal(kModuleReplay, "archive_cote_inconnu", 0, 0, 0);
    return false;
  }
  const bool premier = cote == 0;
  wchar_t archive[MAX_PATH];
  wchar_t dossier[MAX_PATH];
  wchar_t dossierPerso[kDossierPerso];
  wchar_t nom[kNomHoteOctets];
  wchar_t source[MAX_PATH];
  ReplayMenu_DossierPerso(premier ? entree.char1 : entree.char2, dossierPerso);
  // The archive describes the replay from the local player's side: own name and character first,
  // the opponent second. replay holds the addresses of dossier and nom, which ReplayMenu_Former
  // and ReplayMenu_NomLarge fill later in the || chain, so ReplayMenu_NomArchive must come last in
  // that chain to read them filled.
  const ReplayArchive replay{dossier,
                             premier ? entree.name1 : entree.name2,
                             premier ? entree.name2 : entree.name1,
                             premier ? entree.char1 : entree.char2,
                             premier ? entree.char2 : entree.char1,
                             entree.stageName,
                             entree.localTime,
                             nom};
  if (!ReplayMenu_DossierVoisin(kDossierArchive, archive) ||
      !ReplayMenu_Former(dossier, L"%ls\\%ls", archive, dossierPerso) || !ReplayMenu_NomLarge(nomHote, nom) ||
      !ReplayMenu_CheminSauvegarde(nomHote, source) || !ReplayMenu_NomArchive(replay, cible)) {
    Journal(kModuleReplay, "archivage_refuse", ERROR_FILENAME_EXCED_RANGE, 0, 0);
    return false;
  }
  // The parent folder is made first, then the per-character folder inside it. A folder that
  // already exists is left as it is.
  CreateDirectoryW(archive, nullptr);
  CreateDirectoryW(dossier, nullptr);
  if (!ReplayMenu_Deplacer(source, cible)) {
    Journal(kModuleReplay, "archivage_refuse", static_cast<long>(GetLastError()), 0, 0);
    return false;
  }
  return true;
}

bool ReplayMenu_Corbeille(const char* nomHote) {
  const EtatReplayMenu& e = Etat();
  wchar_t source[MAX_PATH];
  // Returns false with nothing logged when the save folder is unknown or the path cannot be
  // formed. With recycling off, the file is erased outright.
  if (e.dossierSauvegarde[0] == 0 || !ReplayMenu_CheminSauvegarde(nomHote, source)) return false;
  if (e.reglages.recycle == 0) {
    if (ReplayMenu_Effacer(source)) return true;
    Journal(kModuleReplay, "suppression_refusee", static_cast<long>(GetLastError()), 0, 0);
    return false;
  }
  wchar_t nom[kNomHoteOctets];
  if (!ReplayMenu_NomLarge(nomHote, nom)) {
    Journal(kModuleReplay, "deplacement_refuse", ERROR_FILENAME_EXCED_RANGE, 0, 0);
    return false;
  }
  return VersCorbeille(source, nom);
}

void ReplayMenu_Supprimer(uintptr_t menu) {
  int32_t selection = -1;
  uint32_t index = 0;
  char nom[kNomHoteOctets];
  if (!Selection(menu, &selection, nom, &index)) return;
  // A name with a record r is a temporary copy, so SupprimerCopie removes its archive with it;
  // otherwise only the REPLY_SAVE file goes. The log carries the 1-based position, the host index
  // and 1 for a copy. On any refusal, the list and the host's view stay unchanged.
  const int r = ReplayMenu_Enregistrement(nom);
  Journal(kModuleReplay, "suppression", static_cast<long>(selection + 1), static_cast<long>(index), r >= 0 ? 1 : 0);
  if (!(r >= 0 ? SupprimerCopie(r, nom) : ReplayMenu_Corbeille(nom))) return;
  Journal(kModuleReplay, Etat().reglages.recycle != 0 ? "replay_deplace" : "replay_supprime", 0, 0, 0);
  ReplayMenu_Son(kSonConfirme);
  ReplayMenu_Retirer();
  ReplayMenu_Relister(menu);
}

void ReplayMenu_Archivage(uintptr_t menu) {
  int32_t selection = -1;
  uint32_t index = 0;
  char nom[kNomHoteOctets];
  if (!Selection(menu, &selection, nom, &index)) return;
  // One key toggles: a recorded copy is un-archived, and any other replay is archived.
  const int r = ReplayMenu_Enregistrement(nom);
  if (r >= 0) {
    Desarchiver(selection, r, nom);
  } else {
    Archiver(menu, selection, nom);
  }
}

void ReplayMenu_Retirer() {
  EtatReplayMenu& e = Etat();
  const int32_t selection = e.selection;
  const LONG nombre = e.liste.nombre;
  if (selection < 0 || selection >= nombre) return;
  LONG position = -1;
  // The removed entry's place in the filtered view is found before removal, so the new selection
  // can be the entry that takes that same place.
  for (LONG i = 0; i < e.filtree.nombre; ++i) {
    if (e.filtree.indices[i] == static_cast<uint32_t>(selection)) position = i;
  }
  EnterCriticalSection(&e.section);
  // Later entries shift down by one and get ordinal i+1. For example, removing index 1 of 5 moves
  // entries 2 to 4 into 1 to 3 with ordinals 2 to 4, and the count becomes 4.
  for (LONG i = selection; i + 1 < nombre; ++i) {
    e.liste.entrees[i] = e.liste.entrees[i + 1];
    e.liste.entrees[i].ordinal = static_cast<uint32_t>(i + 1);
  }
  InterlockedExchange(&e.liste.nombre, nombre - 1);
  ReplayMenu_Filtrer();
  ReplayMenu_NouvelleVersion();
  LeaveCriticalSection(&e.section);
  const LONG filtres = e.filtree.nombre;
  int32_t suivante = 0;
  // The selection goes to the filtered entry now at the old place. It goes to the last one when
  // the removed entry was last, to the first when the removed entry was not shown, and to 0 when
  // the filter is empty. For example, with the removed entry at place 3 of 4, place 2 is chosen.
  if (filtres > 0) {
    const LONG place = position < 0 ? 0 : (position >= filtres ? filtres - 1 : position);
    suivante = static_cast<int32_t>(e.filtree.indices[place]);
  }
  e.selection = suivante;
  InterlockedExchange(&e.selectionPubliee, suivante);
}

void ReplayMenu_RendreCurseur() {
  EtatReplayMenu& e = Etat();
  if (e.curseurHote == 0) return;
  // The saved value is restored only when the host word still holds what the module wrote, so a
  // value the host wrote since is kept. The address is cleared either way, so a second call does
  // nothing.
  if (ReplayMenu_LireU32(e.curseurHote) == e.curseurEcrit) vesk::GuardedStoreU32(e.curseurHote, e.curseurAvant);
  e.curseurHote = 0;
}

void ReplayMenu_Relister(uintptr_t menu) {
  EtatReplayMenu& e = Etat();
  // Setting the low bit keeps the stored value non-zero even for a time of 0. The cursor word is
  // restored first, then the host's argument function and rescan run, and the refresh byte is set
  // last.
  e.dernierRelist = ReplayMenu_Maintenant() | 1;
  ReplayMenu_RendreCurseur();
  const uint32_t argument = vesk::HostFunction<ArgumentFn>(e.base + GameReplayRescanArg)();
  vesk::HostFunction<RelisteFn>(e.base + GameReplayRescan)(argument & kOctetBas);
  *reinterpret_cast<volatile uint8_t*>(menu + kOctetRelist) = 1;
}
