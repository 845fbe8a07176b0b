/*
 * Pure rules for the lobby module, with no Windows or host access: decoding Steam callback
 * payloads, choosing a capacity from a member limit, the timing checks, the native-path unlock
 * test, and building the private copy of the menu resource. Every elapsed time is an unsigned
 * 32-bit subtraction of two clock readings, so it stays correct when the millisecond clock wraps.
 * The caller owns the state structs and passes them by reference. A join request may start a wait
 * in Lobby_DemandeRecue, and either Lobby_DonneesRecues or Lobby_AttenteEchue clears that wait and
 * hands back the lobby to accept.
 */
#include "core/lobby/invitations/lobby_regles.h"

#include <algorithm>
#include <cstring>

#include "common/data/hash.h"
#include "common/steam/steam_access.h"

namespace {

// Keeps bytes 0 and 2 of the state word. With the value below, both bytes must be 1: for example
// 0x12010301 masked gives 0x00010001, which counts as open.
constexpr uint32_t kMotEtatMasque = 0x00FF00FF;
constexpr uint32_t kMotEtatOuvert = 0x00010001;

// Payload format notes (Steam's callback structures, little-endian):
//   333 GameLobbyJoinRequested: lobby u64 at +0, friend u64 at +8 (16 bytes)
//   505 LobbyDataUpdate:        lobby u64 at +0, member u64 at +8, success u8 at +16 (24 bytes)
// Each field is read only when the payload holds it whole.
constexpr size_t kChampLobby = 0;
constexpr size_t kChampMembre = 8;
constexpr size_t kChampSucces = 16;

// Builds the value byte by byte as little-endian, so it does not depend on the alignment of the
// payload. A null pointer, or a payload shorter than position + 8, gives false: with taille 16,
// position 8 reads and position 16 does not.
bool LireU64(const uint8_t* octets, size_t taille, size_t position, uint64_t* valeur) {
  if (octets == nullptr || taille < position + sizeof *valeur) return false;
  uint64_t v = 0;
  for (size_t i = 0; i < sizeof v; ++i) v |= static_cast<uint64_t>(octets[position + i]) << (8 * i);
  *valeur = v;
  return true;
}

// The menu resource's private copy (u32 little-endian):
//   +0x000 .. +0x160  the resource's 352 bytes, with
//     +0x28           3, 0x160, 3, 0x1A8: two tables of 3 records, now at +0x160 and +0x1A8
//     +0x98           3
//   +0x160            three 24-byte records: the resource's at +0xA0 and +0xB8, and a copy
//                     of the one at +0xB8 with +4 = 289, +0xC = 2, +0x10 = 936
//   +0x1A8            three 16-byte records: the resource's at +0xE0 and +0xF0, and
//                     63, 2, 0xFFFFFFFF, 100
constexpr uint32_t kCopieNombre = 3;  // records per table in the copy
constexpr uint32_t kCopieRecords24 = 0x160;
constexpr uint32_t kCopieRecords16 = 0x1A8;
constexpr size_t kCopieTables = 0x28;
constexpr uint32_t kCopieEnTetes[] = {kCopieNombre, kCopieRecords24, kCopieNombre, kCopieRecords16};
constexpr size_t kCopieCompte = 0x98;
constexpr size_t kTailleRecord24 = 24;
constexpr size_t kRessourceRecords24[] = {0xA0, 0xB8};
constexpr uint32_t kTroisiemeRecord24[][2] = {{4, 289}, {0xC, 2}, {0x10, 936}};  // {field, value}
constexpr size_t kTailleRecord16 = 16;
constexpr size_t kRessourceRecords16[] = {0xE0, 0xF0};
constexpr uint32_t kTroisiemeRecord16[] = {63, 2, 0xFFFFFFFF, 100};
// These three checks fix the layout. The first table starts right after the 352-byte resource, the
// second table starts where three 24-byte records end (0x160 + 72 = 0x1A8), and three 16-byte
// records then end at 472.
static_assert(kCopieRecords24 == kTailleRessourceMenu);
static_assert(kCopieRecords24 + kCopieNombre * kTailleRecord24 == kCopieRecords16);
static_assert(kCopieRecords16 + kCopieNombre * kTailleRecord16 == kTailleCopieMenu);

void PoserU32(std::span<uint8_t> octets, size_t position, uint32_t valeur) {
  std::memcpy(octets.data() + position, &valeur, sizeof valeur);
}

// The resource's two records at `sources`, one after the other from `cible` on.
void CopierRecords(std::span<const uint8_t> ressource, std::span<uint8_t> copie, const size_t (&sources)[2],
                   size_t taille, size_t cible) {
  // For example, the 24-byte records at 0xA0 and 0xB8 land at 0x160 and 0x178.
  for (size_t i = 0; i < std::size(sources); ++i) {
    std::copy_n(ressource.begin() + sources[i], taille, copie.begin() + cible + i * taille);
  }
}

}  // namespace

bool Lobby_LimiteValide(std::optional<int> limite) {
  return limite.has_value() && *limite >= kLimiteMin && *limite <= kLimiteMax;
}

uint32_t Lobby_CapaciteDe(std::optional<int> limite) {
  return Lobby_LimiteValide(limite) ? static_cast<uint32_t>(*limite) : kCapaciteParDefaut;
}

// A lobby of 0, or a missing limite function, gives the default of 8 without asking Steam.
uint32_t Lobby_CapaciteAcceptee(uint64_t lobby, const SteamLobby& steam) {
  if (lobby == 0 || !steam.limite) return kCapaciteParDefaut;
  return Lobby_CapaciteDe(steam.limite(lobby));
}

int Lobby_TypeDuSalon(uint32_t x, uint32_t y) {
  if (y == 0) return kTypePublic;
  // The subtraction is unsigned. x=3, y=2 gives 2 >= 2, so friends; x=2, y=2 gives 1 < 2, so
  // private; x=0 wraps to 0xFFFFFFFF, so friends.
  return x - 1 >= y ? kTypeAmis : kTypePrive;
}

bool Lobby_Doublon(DerniereInvitation& derniere, uint64_t lobby, uint32_t maintenant) {
  // If the same lobby was last seen at 5000, a call at 14999 is a duplicate (9999 < 10000) and a
  // call at 15000 is not. The record is updated on every call, so repeats less than 10 s apart
  // keep being ignored.
  const bool doublon = lobby == derniere.lobby && maintenant - derniere.temps < kDoublonMs;
  derniere = {lobby, maintenant};
  return doublon;
}

std::optional<RappelLobby> Lobby_LireRappel(int id, const uint8_t* octets, size_t taille) {
  RappelLobby rappel;
  if (id != kRappelDemandeJonction && id != kRappelDonneesLobby) return std::nullopt;
  if (!LireU64(octets, taille, kChampLobby, &rappel.lobby)) return std::nullopt;
  // A 333 payload needs only the lobby field.
  if (id == kRappelDemandeJonction) return rappel;
  // A 505 payload also needs the member field and one more byte for success, so taille must be
  // above 16; a 24-byte payload passes.
  if (!LireU64(octets, taille, kChampMembre, &rappel.membre) || taille <= kChampSucces) return std::nullopt;
  rappel.reussi = octets[kChampSucces] != 0;
  return rappel;
}

std::optional<uint64_t> Lobby_DemandeRecue(DemandeEnAttente& attente, uint64_t lobby, const SteamLobby& steam,
                                           uint32_t maintenant) {
  if (!vesk::steam::IsLobbyId(lobby)) return std::nullopt;
  // A known limit means the lobby can be taken at once. Otherwise the data request is tried, and a
  // request Steam refuses, or one with no function to make it, also accepts at once.
  if (steam.limite && Lobby_LimiteValide(steam.limite(lobby))) return lobby;
  const std::optional<bool> demandee = steam.demanderDonnees ? steam.demanderDonnees(lobby) : std::nullopt;
  if (demandee.value_or(false)) {
    // This replaces any wait already in place with this newer lobby.
    attente = {lobby, maintenant};
    return std::nullopt;
  }
  return lobby;
}

bool Lobby_DonneesAttendues(const DemandeEnAttente& attente, const RappelLobby& rappel) {
  // A lobby of 0 means nothing is waiting, so no update matches.
  return attente.lobby != 0 && rappel.lobby == attente.lobby && rappel.membre == attente.lobby;
}

std::optional<uint64_t> Lobby_DonneesRecues(DemandeEnAttente& attente, const RappelLobby& rappel) {
  if (!Lobby_DonneesAttendues(attente, rappel) || !rappel.reussi) return std::nullopt;
  attente = {};
  return rappel.lobby;
}

std::optional<uint64_t> Lobby_AttenteEchue(DemandeEnAttente& attente, uint32_t maintenant) {
  // With a wait starting at 1000, a tick at 4000 gives 3000 < 3001 and nothing happens; a tick at
  // 4001 returns the lobby and clears the wait.
  if (attente.lobby == 0 || maintenant - attente.debut < kAttenteCapaciteMs) return std::nullopt;
  const uint64_t lobby = attente.lobby;
  attente = {};
  return lobby;
}

bool Lobby_InvitationExpiree(uint32_t debut, uint32_t maintenant) {
  return maintenant - debut >= kExpirationInvitationMs;
}

bool Lobby_FenetrePermise(uint32_t derniere, uint32_t maintenant) {
  return derniere == 0 || maintenant - derniere >= kEcartFenetreMs;
}

bool Lobby_FrontTouche(bool& precedente, bool enfoncee) {
  const bool front = enfoncee && !precedente;
  precedente = enfoncee;
  return front;
}

void Lobby_SuivreMode(SuiviMode& suivi, uint32_t mode, uint32_t maintenant) {
  // Only a change of mode restarts the stability clock. The initial mode of 0xFFFFFFFF makes the
  // first real reading count as a change.
  if (mode == suivi.mode) return;
  suivi = {mode, maintenant};
}

bool Lobby_ModeStable(const SuiviMode& suivi, uint32_t maintenant) { return maintenant - suivi.changement >= kModeStableMs; }

bool Lobby_DeverrouillageVoulu(const EtatCheminNatif& etat) {
  // Every condition must hold: the session object was read, its state word is open, the session
  // byte is set, the mode is not 2, the lock byte is clear, and the path is shut (ferme set or
  // ouvert clear).
  return etat.objetReseau && (etat.motEtat & kMotEtatMasque) == kMotEtatOuvert && etat.session != 0 &&
         etat.mode != kModeBloquant && etat.verrou == 0 && (etat.ferme != 0 || etat.ouvert == 0);
}

bool Lobby_JournalNatifPermis(uint32_t dernier, uint32_t maintenant) {
  return maintenant - dernier >= kEcartJournalNatifMs;
}

bool Lobby_RessourceMenuReconnue(std::span<const uint8_t, kTailleRessourceMenu> ressource,
                                 std::optional<uint32_t> attendue) {
  // An expected digest that is absent never matches, whatever the bytes are.
  return attendue.has_value() && vesk::Fnv1a32(ressource.data(), ressource.size()) == *attendue;
}

bool Lobby_DansRessourceMenu(uintptr_t ressource, uintptr_t p) {
  // Comparing p - ressource only after p >= ressource keeps the subtraction from wrapping.
  // ressource + 351 is inside; ressource + 352 is not.
  return p >= ressource && p - ressource < kTailleRessourceMenu;
}

void Lobby_CopieMenu(std::span<const uint8_t, kTailleRessourceMenu> ressource,
                     std::span<uint8_t, kTailleCopieMenu> copie) {
  std::copy(ressource.begin(), ressource.end(), copie.begin());
  // Overwrites the two count/offset pairs at 0x28 to 0x34 so they point at the tables placed
  // behind the resource.
  for (size_t i = 0; i < std::size(kCopieEnTetes); ++i) PoserU32(copie, kCopieTables + 4 * i, kCopieEnTetes[i]);
  PoserU32(copie, kCopieCompte, kCopieNombre);
  CopierRecords(ressource, copie, kRessourceRecords24, kTailleRecord24, kCopieRecords24);
  // The third 24-byte record starts at 0x160 + 48 = 0x190. It is a copy of the resource's second
  // record with three fields replaced.
  const size_t troisieme24 = kCopieRecords24 + 2 * kTailleRecord24;
  std::copy_n(ressource.begin() + kRessourceRecords24[1], kTailleRecord24, copie.begin() + troisieme24);
  for (const auto& [champ, valeur] : kTroisiemeRecord24) PoserU32(copie, troisieme24 + champ, valeur);
  CopierRecords(ressource, copie, kRessourceRecords16, kTailleRecord16, kCopieRecords16);
  // The third 16-byte record starts at 0x1A8 + 32 = 0x1C8 and is filled word by word from
  // kTroisiemeRecord16.
  const size_t troisieme16 = kCopieRecords16 + 2 * kTailleRecord16;
  for (size_t i = 0; i < std::size(kTroisiemeRecord16); ++i) {
    PoserU32(copie, troisieme16 + 4 * i, kTroisiemeRecord16[i]);
  }
}
