// The room list's row text: a row whose text the host leaves empty gets the room's
// name, read from the lobby data of the lobby the row shows.
#include <cstring>

#include "common/code/entry_chain.h"
#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "common/steam/steam_access.h"
#include "common/test_seams.h"
#include "core/frame/frame.h"
#include "core/frame/garde_erreur.h"
#include "core/lobby/name/lobby_name_champ.h"
#include "core/lobby/name/lobby_name_regles.h"

uintptr_t lnm_ligne_suite = 0;

namespace {

namespace steam = vesk::steam;

constexpr char kModule[] = "LobbyName";

// Host sites, as offsets from the image base.
constexpr uint32_t GameRoomRowText = 0x6FCE40;
constexpr uint32_t GameRoomListPtr = 0xF83C60;
// GameRoomRowText's stock start: push ebp; mov ebp, esp; mov eax, [ebp+8].
constexpr uint8_t kLigneStock[] = {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08};

// The room-list owner +0x3C: a pointer to the list header {+0 entries, +8 count}.
constexpr uint32_t kProprietaireListe = 0x3C;
constexpr uint32_t kListeEntrees = 0;
constexpr uint32_t kListeNombre = 8;
constexpr int32_t kRangsMax = 200;
// GameRoomListEntry: 168 bytes, +8 its property records.
constexpr uint32_t kTailleEntree = 168;
constexpr uint32_t kEntreeProprietes = 8;
constexpr uint32_t kEntreeNombreProprietes = 0xC;
// GameLobbyProperty: 24 bytes, +0 id, +8 kind, +0x10 value.
constexpr uint32_t kTailleProp = 24;
constexpr uint32_t kPropId = 0;
constexpr uint32_t kPropGenre = 8;
constexpr uint32_t kPropValeur = 0x10;
constexpr uint8_t kGenreNumerique = 1;
constexpr uint32_t kProprietesMax = 32;

constexpr int kAttentes = 600;
constexpr DWORD kPas = 100;
constexpr long kRangementsNotes = 20;

using Suite = uint32_t(VESK_STDCALL*)(uintptr_t, uintptr_t);

uintptr_t g_base = 0;
// The row hook runs on the host's menu thread alone.
RoomNameCache g_cache;
long g_rangements = 0;

bool Stock(uintptr_t site) {
  uint8_t lus[sizeof kLigneStock];
  return vesk::GuardedRead(lus, site, sizeof lus) && std::memcmp(lus, kLigneStock, sizeof lus) == 0;
}

// The entries of the room list last read by Rang.
uintptr_t g_entrees = 0;

// The row's rank in the host's room list: the entry whose property records are `cle`.
bool Rang(uint32_t cle, int32_t* rang) {
  uint32_t proprietaire = 0;
  uint32_t entrees = 0;
  uint32_t nombre = 0;
  uint32_t entete = 0;
  if (!vesk::GuardedReadU32(g_base + GameRoomListPtr, &proprietaire) || proprietaire == 0 ||
      !vesk::GuardedReadU32(vesk::HostPointer(proprietaire) + kProprietaireListe, &entete) || entete == 0 ||
      !vesk::GuardedReadU32(vesk::HostPointer(entete) + kListeEntrees, &entrees) || entrees == 0 ||
      !vesk::GuardedReadU32(vesk::HostPointer(entete) + kListeNombre, &nombre) || nombre < 1 || nombre > kRangsMax)
    return false;
  g_entrees = vesk::HostPointer(entrees);
  for (uint32_t i = 0; i < nombre; ++i) {
    uint32_t proprietes = 0;
    if (!vesk::GuardedReadU32(vesk::HostPointer(entrees) + i * kTailleEntree + kEntreeProprietes, &proprietes))
      return false;
    if (proprietes == cle) {
      *rang = static_cast<int32_t>(i);
      return true;
    }
  }
  return false;
}

// The numerical properties of the row's entry, at most 32, up to the first unreadable.
size_t Paires(uint32_t cle, int32_t rang, PaireNumerique (&paires)[kProprietesMax]) {
  uint32_t declarees = 0;
  vesk::GuardedReadU32(g_entrees + static_cast<uint32_t>(rang) * kTailleEntree + kEntreeNombreProprietes, &declarees);
  const uint32_t nombre = declarees < kProprietesMax ? declarees : kProprietesMax;
  size_t n = 0;
  for (uint32_t i = 0; i < nombre; ++i) {
    const uintptr_t record = vesk::HostPointer(cle) + i * kTailleProp;
    uint8_t octets[kTailleProp];
    if (!vesk::GuardedRead(octets, record, sizeof octets)) break;
    if (octets[kPropGenre] != kGenreNumerique) continue;
    std::memcpy(&paires[n].id, octets + kPropId, sizeof paires[n].id);
    std::memcpy(&paires[n].valeur, octets + kPropValeur, sizeof paires[n].valeur);
    ++n;
  }
  return n;
}

uint64_t ParIndice(void* matchmaking, int indice) {
  return steam::CallForId(matchmaking, steam::matchmaking::GetLobbyByIndex, indice);
}
const char* Donnee(void* matchmaking, uint64_t lobby, const char* cle) {
  return steam::Call<const char*>(matchmaking, steam::matchmaking::GetLobbyData, lobby, cle);
}

// The name in the lobby's ten keys; each text is read at once, before Steam may reuse
// the buffer it answered in.
NomSalon NomDuLobby(void* matchmaking, uint64_t lobby) {
  uint32_t valeurs[kClesNom] = {};
  for (size_t i = 0; i < kClesNom; ++i) {
    char cle[kTailleCle];
    LobbyName_Cle(i, cle);
    valeurs[i] = LobbyName_Valeur(Donnee(matchmaking, lobby, cle));
  }
  return LobbyName_DecoderValeurs(valeurs);
}

void Ecrire(uintptr_t texte, const char16_t* nom) {
  size_t n = 0;
  while (nom[n] != 0) ++n;
  vesk::GuardedWrite(texte, nom, (n + 1) * sizeof(char16_t));
}

void Remplir(uintptr_t texte, uintptr_t pointeurCle) {
  uint16_t premier = 1;
  uint32_t cle = 0;
  if (texte == 0 || pointeurCle == 0 || !vesk::GuardedRead(&premier, texte, sizeof premier) || premier != 0 ||
      !vesk::GuardedReadU32(pointeurCle, &cle) || cle == 0)
    return;
  const uint32_t t = LobbyName_Maintenant();
  if (const EntreeCacheNom* connu = LobbyName_CacheTrouver(g_cache, cle, t)) {
    if (connu->nom[0] != 0) Ecrire(texte, connu->nom);
    return;
  }
  int32_t rang = 0;
  if (!Rang(cle, &rang)) return;
  PaireNumerique paires[kProprietesMax];
  const size_t n = Paires(cle, rang, paires);
  void* matchmaking = steam::Matchmaking();
  if (matchmaking == nullptr) return;
  const LobbyTrouve trouve = LobbyName_Chercher({matchmaking, &ParIndice, &Donnee}, rang, paires, n);
  // Another player's name: shown as text, never as the host's markup.
  const NomSalon nom = LobbyName_Affiche(trouve.lobby != 0 ? NomDuLobby(matchmaking, trouve.lobby) : NomSalon{});
  LobbyName_CacheRanger(g_cache, cle, t, nom);
  if (g_rangements < kRangementsNotes) {
    ++g_rangements;
    Journal(kModule, "ligne (rang, trouve 1=rang 2=recherche 0=non, nb proprietes)", rang,
            static_cast<long>(trouve.trouve), static_cast<long>(n));
  }
  if (nom.longueur > 0) Ecrire(texte, nom.texte);
}

}  // namespace

uint32_t VESK_STDCALL LobbyName_Ligne(uintptr_t texte, uintptr_t cle) {
  const uint32_t resultat = vesk::HostFunction<Suite>(lnm_ligne_suite)(texte, cle);
  const GardeErreur garde;
  Remplir(texte, cle);
  return resultat;
}

long LobbyName_PoserListe(uintptr_t base) {
  g_base = base;
  const uintptr_t site = base + GameRoomRowText;
  for (int attente = 0; attente < kAttentes && !Stock(site); ++attente) vesk::Attendre(kPas);
  const uintptr_t suite = vesk::ChainEntryJump(base, site, kLigneStock, sizeof kLigneStock,
                                               reinterpret_cast<uintptr_t>(&LobbyName_Ligne), &lnm_ligne_suite);
  return suite != 0 ? 1 : 0;
}
