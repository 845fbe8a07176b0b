// Invitations: the host's invite send and receive slots, Steam's join requests and
// lobby data updates, and the acceptance that points the host at a lobby.
#include "common/host/host_address.h"
#include "common/steam/steam_access.h"
#include "common/test_seams.h"
#include "core/lobby/invitations/lobby.h"
#include "core/lobby/invitations/lobby_interne.h"

using namespace lobby;

namespace {

namespace steam = vesk::steam;

// steam_api.dll: looked for 100 ms apart, about two minutes in all.
constexpr DWORD kPasSteam = 100;
constexpr int kEssaisSteam = 1200;

// Codes of the overlay invitation dialog's log line.
constexpr long kFenetreOuverte = 1;
constexpr long kFenetreSansSteam = -1;
constexpr long kFenetreSansExports = -3;
constexpr long kFenetreSansClient = -4;
constexpr long kFenetreSansAmis = -5;
constexpr long kFenetreNonExecutable = -6;

// Any one of the four execute protections counts as code. CodeExecutable also rejects guard pages.
constexpr DWORD kPagesExecutables = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

using SlotInviter = uint32_t(VESK_THISCALL*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t);
using SlotRecevoir = uint32_t(VESK_THISCALL*)(uintptr_t, uintptr_t, uintptr_t);
using EntreeAccepter = uint32_t(VESK_THISCALL*)(uintptr_t, uintptr_t, uintptr_t);

// Plain functions that Steam can call. Each forwards the raw payload to Lobby_Rappel under its own
// id, and Lobby_Rappel decodes it with the size TailleRappel gives for that id.
void Rappel333(const uint8_t* payload) { Lobby_Rappel(kRappelDemandeJonction, payload); }
void Rappel505(const uint8_t* payload) { Lobby_Rappel(kRappelDonneesLobby, payload); }

// Namespace-scope objects, so the addresses PoserRappels passes to RegisterCallback stay valid for
// the whole run of the program.
steam::Callback g_rappelDemande(kTailleRappelDemande, &Rappel333);
steam::Callback g_rappelDonnees(kTailleRappelDonnees, &Rappel505);

// Steam hands each callback the payload size it was registered with.
size_t TailleRappel(int id) { return id == kRappelDemandeJonction ? kTailleRappelDemande : kTailleRappelDonnees; }

// True only for committed memory whose protection includes execute and not PAGE_GUARD. An address
// of 0, or a failed VirtualQuery, gives false.
bool CodeExecutable(uintptr_t adresse) {
  MEMORY_BASIC_INFORMATION info{};
  if (adresse == 0 || VirtualQuery(reinterpret_cast<const void*>(adresse), &info, sizeof info) == 0) return false;
  return info.State == MEM_COMMIT && (info.Protect & kPagesExecutables) != 0 && (info.Protect & PAGE_GUARD) == 0;
}

// Tries each step in order and returns the code of the first one that fails. The interface's table
// pointer is read from its first word, and the slot sits at the method's index times the pointer
// size: with 4-byte pointers, index n is at table + 4n. The call is made only when that slot
// points at executable code.
long OuvrirFenetreInvitation(uint64_t lobby) {
  if (GetModuleHandleA(steam::kSteamModule) == nullptr) return kFenetreSansSteam;
  auto client = reinterpret_cast<void* (*)()>(steam::Export("SteamClient"));
  auto utilisateur = steam::Export("SteamAPI_GetHSteamUser");
  auto tuyau = reinterpret_cast<int32_t (*)()>(steam::Export("SteamAPI_GetHSteamPipe"));
  if (client == nullptr || utilisateur == nullptr || tuyau == nullptr) return kFenetreSansExports;
  // Both functions are called here, so a client or pipe that does not exist yet counts as a
  // failure.
  if (client() == nullptr || tuyau() == 0) return kFenetreSansClient;
  void* amis = steam::FriendsFromClient();
  if (amis == nullptr) return kFenetreSansAmis;
  uintptr_t table = 0;
  uintptr_t methode = 0;
  const size_t place = steam::friends::ActivateGameOverlayInviteDialog * sizeof(uintptr_t);
  if (!Hote_Lire(reinterpret_cast<uintptr_t>(amis), &table, sizeof table) ||
      !Hote_Lire(table + place, &methode, sizeof methode) || !CodeExecutable(methode))
    return kFenetreNonExecutable;
  steam::Call<void>(amis, steam::friends::ActivateGameOverlayInviteDialog, lobby);
  return kFenetreOuverte;
}

// The invite button (action 0xAC) while the host's own invitation state is -1.
void Inviter(std::optional<uint32_t> etat) {
  // The state is logged as signed, and as 0 when it could not be read.
  Noter("bouton_inviter etat(-1 attendu)", static_cast<long>(static_cast<int32_t>(etat.value_or(0))));
  if (!etat || static_cast<int32_t>(*etat) != kBoutonEtatAttendu) return;
  const uint32_t maintenant = Maintenant();
  // Limits how often the dialog can open. With the last dialog at 10000, a press at 11000 is
  // refused (1000 < 1500) and a press at 11500 is allowed.
  if (!Lobby_FenetrePermise(g_lobby.derniereFenetre, maintenant)) return;
  const std::optional<uintptr_t> objet = PointeurA(GameLobbyPtr);
  const std::optional<uint64_t> lobby = objet ? LireU64(*objet + kLobbyActuel) : std::nullopt;
  if (!lobby || !steam::IsLobbyId(*lobby)) return;
  // The time is stored only after a valid lobby id is found, so presses that fail do not start the
  // 1500 ms gap.
  g_lobby.derniereFenetre = maintenant;
  Noter("invitation_fenetre_ouverte", OuvrirFenetreInvitation(*lobby));
}

// Before the host reads a received invitation: the capacity the lobby really has. The
// lobby id read, whatever its kind.
std::optional<uint64_t> AjusterCapacite() {
  const std::optional<uintptr_t> objet = PointeurA(GameLobbyPtr);
  if (!objet) return std::nullopt;
  const std::optional<uint32_t> capacite = LireU32(*objet + kLobbyCapacite);
  const std::optional<uint64_t> lobby = LireU64(*objet + kLobbyAJoindre);
  if (!capacite || !lobby) return std::nullopt;
  // The returned lobby is not filtered here: a value that is not a lobby id is still returned, and
  // the caller checks it.
  void* matchmaking = steam::IsLobbyId(*lobby) ? Matchmaking() : nullptr;
  if (matchmaking == nullptr) return lobby;
  const int limite = steam::Call<int>(matchmaking, steam::matchmaking::GetLobbyMemberLimit, *lobby);
  // Writes only a limit in 1..64 that differs from the capacity: 8 with a limit of 4 becomes 4,
  // while a limit of 0 or 65 leaves it unchanged.
  if (Lobby_LimiteValide(limite) && static_cast<uint32_t>(limite) != *capacite) {
    const auto nouvelle = static_cast<uint32_t>(limite);
    Ecrire(*objet + kLobbyCapacite, &nouvelle, sizeof nouvelle);
  }
  return lobby;
}

void MarquerReception(uintptr_t objet) {
  const std::optional<uint8_t> drapeau = LireU8(objet + kReceptionDrapeau);
  const uint8_t un = 1;
  // An unreadable or zero flag leaves the mark untouched.
  if (drapeau && *drapeau != 0) Ecrire(objet + kReceptionMarque, &un, sizeof un);
}

// The lobby, its time and then the flag: whoever sees the flag sees the lobby.
void NoterInvitation(uint64_t lobby) {
  const uint32_t maintenant = Maintenant();
  // A duplicate received within 10 s of the last one changes nothing here.
  if (Lobby_Doublon(g_lobby.derniereRecue, lobby, maintenant)) return;
  g_lobby.lobbyInvite = lobby;
  g_lobby.debutInvitation = maintenant;
  // InterlockedExchange is a full memory barrier, so the two plain stores above are visible before
  // the flag is.
  InterlockedExchange(&g_lobby.invitation, 1);
  const std::optional<uintptr_t> objet = PointeurA(GameLobbyPtr);
  const std::optional<uint32_t> capacite = objet ? LireU32(*objet + kLobbyCapacite) : std::nullopt;
  Noter("invitation_recue capacite", static_cast<long>(capacite.value_or(0)));
}

// Reads the 32-bit table pointer from the network object, then the accept entry at index
// kReseauEntreeAccepter times 4. Each pointer must pass Plausible before it is used, and the entry
// is called with (reseau, 0, 0).
void AppelerAccepter(uintptr_t reseau) {
  const std::optional<uint32_t> table = LireU32(reseau);
  const std::optional<uint32_t> entree =
      table && Plausible(*table) ? LireU32(vesk::HostPointer(*table) + kReseauEntreeAccepter * sizeof(uint32_t))
                                 : std::nullopt;
  if (!entree || !Plausible(*entree)) return;
  vesk::HostFunction<EntreeAccepter>(vesk::HostPointer(*entree))(reseau, 0, 0);
}

}  // namespace

namespace lobby {

bool PoserRappels() {
  // Stops once steam_api.dll is loaded. The check at essai 1199 gives 1200 >= 1200 and returns
  // false, so at most 1199 waits of 100 ms are made.
  for (int essai = 0; GetModuleHandleA(steam::kSteamModule) == nullptr; ++essai) {
    if (essai + 1 >= kEssaisSteam) return false;
    vesk::Attendre(kPasSteam);
  }
  // The && short-circuits: the 505 callback is not registered if the 333 registration fails.
  return steam::RegisterCallback(&g_rappelDemande, kRappelDemandeJonction) &&
         steam::RegisterCallback(&g_rappelDonnees, kRappelDonneesLobby);
}

}  // namespace lobby

// Takes the place of the host's invite slot. The state is read before the host's routine runs, so
// Inviter sees the state as it was at the press. The host's result is returned unchanged, or 0
// when no original routine was saved.
uint32_t VESK_THISCALL Lobby_BoutonInviter(uintptr_t objet, uintptr_t a, uintptr_t b, uintptr_t c) {
  std::optional<uint32_t> etat;
  {
    const GardeErreur garde;
    etat = LireU32(objet + kBoutonEtat);
  }
  const uint32_t resultat =
      g_lobby.suiteEnvoi != 0 ? vesk::HostFunction<SlotInviter>(g_lobby.suiteEnvoi)(objet, a, b, c) : 0;
  const GardeErreur garde;
  if (a == kBoutonInviter) Inviter(etat);
  return resultat;
}

// The capacity is corrected before the host's routine reads the invitation. After it runs, the
// reception is marked and the invitation is recorded only for a real lobby id.
uint32_t VESK_THISCALL Lobby_RecevoirInvitation(uintptr_t objet, uintptr_t a, uintptr_t b) {
  std::optional<uint64_t> lobby;
  {
    const GardeErreur garde;
    lobby = AjusterCapacite();
  }
  const uint32_t resultat =
      g_lobby.suiteReception != 0 ? vesk::HostFunction<SlotRecevoir>(g_lobby.suiteReception)(objet, a, b) : 0;
  const GardeErreur garde;
  MarquerReception(objet);
  if (lobby && steam::IsLobbyId(*lobby)) NoterInvitation(*lobby);
  return resultat;
}

void Lobby_Rappel(int id, const uint8_t* payload) {
  const GardeErreur garde;
  const std::optional<RappelLobby> rappel = Lobby_LireRappel(id, payload, TailleRappel(id));
  if (!rappel) return;
  // A failed update about the waiting lobby is only logged, and the wait stays in place until data
  // arrives or the tick expires it.
  if (id == kRappelDonneesLobby && !rappel->reussi && Lobby_DonneesAttendues(g_lobby.attente, *rappel)) {
    Noter("donnees_salon_echouees attente_gardee");
    return;
  }
  // A 333 goes to Lobby_DemandeRecue with Steam's answers for that lobby, and a 505 goes to
  // Lobby_DonneesRecues. Any lobby returned is accepted at once.
  const std::optional<uint64_t> accepte =
      id == kRappelDemandeJonction
          ? Lobby_DemandeRecue(g_lobby.attente, rappel->lobby, SteamDuLobby(Matchmaking()), Maintenant())
          : Lobby_DonneesRecues(g_lobby.attente, *rappel);
  if (accepte) Lobby_AccepterInvitation(*accepte);
}

void Lobby_AccepterInvitation(uint64_t lobby) {
  const std::optional<uintptr_t> objet = PointeurA(GameLobbyPtr);
  if (!objet) {
    Noter("invitation_sans_objet_reseau");
    return;
  }
  // Uses 8 when Steam gives no valid limit.
  const uint32_t capacite = Lobby_CapaciteAcceptee(lobby, SteamDuLobby(Matchmaking()));
  const uint32_t zero = 0;
  Ecrire(*objet + kLobbyCapacite, &capacite, sizeof capacite);
  Ecrire(*objet + kLobbyA4, &zero, sizeof zero);
  Ecrire(*objet + kLobbyAJoindre, &lobby, sizeof lobby);
  // The capacity, the zeroed field and the lobby id are all written before the accept entry runs.
  AppelerAccepter(ObjetReseau());
  Noter("invitation_acceptee capacite", static_cast<long>(capacite));
}
