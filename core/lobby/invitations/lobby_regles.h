// The Lobby module's decisions, apart from the host and from Steam: each one a plain
// function of the values read and of a clock in milliseconds that the caller gives.
// Nothing here includes Windows: the rules also build natively for their fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

// Capacity of a lobby: a member limit Steam gives in 1..64, else 8.
inline constexpr int kLimiteMin = 1;
inline constexpr int kLimiteMax = 64;
inline constexpr uint32_t kCapaciteParDefaut = 8;

// Room types as the room creation page chooses them; -1 until a room was created.
inline constexpr int kTypeAucun = -1;
inline constexpr int kTypePrive = 0;
inline constexpr int kTypeAmis = 1;
inline constexpr int kTypePublic = 2;

inline constexpr uint32_t kDoublonMs = 10000;            // the same invitation again within it is ignored
inline constexpr uint32_t kAttenteCapaciteMs = 3001;     // a join request waits this long for its lobby's data
inline constexpr uint32_t kExpirationInvitationMs = 180001;
inline constexpr uint32_t kEcartFenetreMs = 1500;        // between two overlay invitation dialogs
inline constexpr uint32_t kModeStableMs = 301;           // before the native path is unlocked
inline constexpr uint32_t kEcartJournalNatifMs = 1001;   // between two log lines of the unlock

// The capacity a lobby is taken with, from GetLobbyMemberLimit's answer (nothing when
// Steam could not be asked).
bool Lobby_LimiteValide(std::optional<int> limite);
uint32_t Lobby_CapaciteDe(std::optional<int> limite);

// What Steam answers about a lobby; nothing when the interface is missing.
struct SteamLobby {
  std::function<std::optional<int>(uint64_t lobby)> limite;          // GetLobbyMemberLimit
  std::function<std::optional<bool>(uint64_t lobby)> demanderDonnees;  // RequestLobbyData
};

// The capacity an accepted lobby gets: Steam is asked only for a lobby id other than 0.
uint32_t Lobby_CapaciteAcceptee(uint64_t lobby, const SteamLobby& steam);

// The room type of a room record: public when y is 0, friends when x - 1 >= y
// (unsigned, so x = 0 counts as the largest), else private.
int Lobby_TypeDuSalon(uint32_t x, uint32_t y);

// The last invitation received, for the duplicate rule.
struct DerniereInvitation {
  uint64_t lobby = 0;
  uint32_t temps = 0;
};

// True when `lobby` is the last one received less than 10 s ago; either way it becomes
// the last one, at `maintenant`.
bool Lobby_Doublon(DerniereInvitation& derniere, uint64_t lobby, uint32_t maintenant);

// A join request waiting for its lobby's member limit; lobby 0 = none.
struct DemandeEnAttente {
  uint64_t lobby = 0;
  uint32_t debut = 0;
};

// What one Steam callback payload says (format notes beside the decoder).
struct RappelLobby {
  uint64_t lobby = 0;
  uint64_t membre = 0;   // 505 only
  bool reussi = false;   // 505 only: its success byte is not 0
};
inline constexpr int kRappelDemandeJonction = 333;
inline constexpr int kRappelDonneesLobby = 505;
inline constexpr size_t kTailleRappelDemande = 16;
inline constexpr size_t kTailleRappelDonnees = 24;

// The fields of a 333 or 505 payload of `taille` bytes; nothing for another id or a
// payload too short for a field read.
std::optional<RappelLobby> Lobby_LireRappel(int id, const uint8_t* octets, size_t taille);

// Each returns the lobby to accept now, if any.
// 333: ignored unless a lobby id; accepted at once when its limit is known (1..64);
// otherwise waiting for its data when Steam took the data request, else accepted at once.
std::optional<uint64_t> Lobby_DemandeRecue(DemandeEnAttente& attente, uint64_t lobby, const SteamLobby& steam,
                                           uint32_t maintenant);
// 505 about the waiting lobby itself (the member the update is about is the lobby).
bool Lobby_DonneesAttendues(const DemandeEnAttente& attente, const RappelLobby& rappel);
// 505: the waiting lobby, when the update is about it and succeeded. A failed update
// brought no data: the request keeps waiting, as if none had come.
std::optional<uint64_t> Lobby_DonneesRecues(DemandeEnAttente& attente, const RappelLobby& rappel);
// The tick: a request waiting 3001 ms or more is accepted with what Steam knows by then.
std::optional<uint64_t> Lobby_AttenteEchue(DemandeEnAttente& attente, uint32_t maintenant);

// An invitation received at `debut` is dropped from 180001 ms on.
bool Lobby_InvitationExpiree(uint32_t debut, uint32_t maintenant);

// Another overlay invitation dialog may open: none yet (0) or the last 1500 ms ago or more.
bool Lobby_FenetrePermise(uint32_t derniere, uint32_t maintenant);

// The press edge of a key: true only when it is down now and was not at the last look.
bool Lobby_FrontTouche(bool& precedente, bool enfoncee);

// The host's game mode as last seen and when it last changed.
struct SuiviMode {
  uint32_t mode = 0xFFFFFFFFu;
  uint32_t changement = 0;
};
void Lobby_SuivreMode(SuiviMode& suivi, uint32_t mode, uint32_t maintenant);
bool Lobby_ModeStable(const SuiviMode& suivi, uint32_t maintenant);

// What the native path unlock reads of the host.
struct EtatCheminNatif {
  bool objetReseau = false;  // the network session object's pointer is plausible and its state word read
  uint32_t motEtat = 0;      // that word
  uint8_t session = 0;       // byte 0x206EB8D
  uint32_t mode = 0;         // the game mode
  uint8_t verrou = 0;        // byte 0x1087A08
  uint8_t ferme = 0;         // byte 0xFCDB8F, written 0
  uint8_t ouvert = 0;        // byte 0x107ed55, written 1
};
inline constexpr uint32_t kModeBloquant = 2;

// The host holds the native lobby path closed and nothing else forbids opening it.
bool Lobby_DeverrouillageVoulu(const EtatCheminNatif& etat);
bool Lobby_JournalNatifPermis(uint32_t dernier, uint32_t maintenant);

// The host's online menu resource (352 bytes) and the module's private copy of it (472
// bytes), which lists three entries where the host's lists two.
inline constexpr size_t kTailleRessourceMenu = 352;
inline constexpr size_t kTailleCopieMenu = 472;

// The resource is the supported build's: its FNV-1a digest is `attendue`. An unrecorded
// digest (none) never matches.
bool Lobby_RessourceMenuReconnue(std::span<const uint8_t, kTailleRessourceMenu> ressource,
                                 std::optional<uint32_t> attendue);
// p points into the 352 bytes that start at ressource.
bool Lobby_DansRessourceMenu(uintptr_t ressource, uintptr_t p);
// The private copy: the resource, then its two tables of records (at +0x28: count and
// offset of each) moved behind it and grown to three records each (format notes in
// lobby_regles.cpp).
void Lobby_CopieMenu(std::span<const uint8_t, kTailleRessourceMenu> ressource,
                     std::span<uint8_t, kTailleCopieMenu> copie);
