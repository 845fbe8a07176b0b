/*
 * Installs and runs the Lobby module. Lobby_Demarrer records the image base, registers Lobby_Tic
 * and starts the Lobby_Poser worker. The worker waits for the host's code to match a known byte
 * probe, sets versionAcceptee and then installs each hook, logging every step's 1 or 0. Until that
 * flag is set, the frame tick does nothing. Once it is set, the tick handles the F12 reset, the
 * pending-request timeout, invitation expiry, mode tracking and the native-path unlock. Time and
 * the F12 key are read through g_sources, so a test can replace both.
 */
#include "core/lobby/invitations/lobby.h"

#include <cstring>

#include "common/host/host_address.h"
#include "common/host/host_game.h"
#include "common/steam/steam_access.h"
#include "common/test_seams.h"
#include "core/lobby/invitations/lobby_interne.h"

namespace lobby {

EtatLobby g_lobby;

namespace {

constexpr char kVersion[] = "debut 1.0.4";

// Host-code check: 100 ms apart, about a minute in all.
constexpr DWORD kPasVersion = 100;
constexpr int kComparaisonsMax = 600;

constexpr uint32_t kPlausibleMin = 0x10001;
constexpr uint32_t kPlausibleMax = 0x7FFEFFFF;
// GetAsyncKeyState sets the high bit while the key is down.
constexpr SHORT kToucheEnfoncee = static_cast<SHORT>(0x8000);

uint32_t HorlogeSysteme() { return GetTickCount(); }
bool F12Systeme() { return (GetAsyncKeyState(VK_F12) & kToucheEnfoncee) != 0; }

SourcesLobby g_sources = {&HorlogeSysteme, &F12Systeme};

// Compares 16 host bytes at the probe offset. An unreadable range counts as no match.
bool CodeReconnu() {
  uint8_t octets[sizeof kGameLobbyCodeProbeBytes];
  return Hote_Lire(g_lobby.base + GameLobbyCodeProbe, octets, sizeof octets) &&
         std::memcmp(octets, kGameLobbyCodeProbeBytes, sizeof octets) == 0;
}

// Returns true at the first match. After 600 misses at 100 ms intervals it returns false, so the
// worker installs nothing.
bool AttendreCode() {
  for (int comparaison = 0; comparaison < kComparaisonsMax; ++comparaison) {
    if (CodeReconnu()) return true;
    vesk::Attendre(kPasVersion);
  }
  return false;
}

bool AdresseHote(uintptr_t fonction, uint32_t* adresse) { return vesk::ToHostPointer(fonction, adresse); }

// A host code pointer slot replaced only while it holds its stock routine.
int PoserEmplacement(uint32_t offset, uint32_t stock, uintptr_t crochet, uint32_t* suite) {
  const uintptr_t emplacement = g_lobby.base + offset;
  const std::optional<uint32_t> actuel = LireU32(emplacement);
  uint32_t adresse = 0;
  // A slot that cannot be read, or that holds anything other than base + stock, or a hook with no
  // 32-bit host address, leaves the slot as it is and yields 0.
  if (!actuel || *actuel != static_cast<uint32_t>(g_lobby.base + stock) || !AdresseHote(crochet, &adresse)) return 0;
  return Crochet_Pointeur(reinterpret_cast<uint32_t*>(emplacement), adresse, suite);
}

// The lobby-creation hook is tried only after the room-creation hook is installed. A 0 can still
// leave that first hook in place.
int PoserSalons() {
  if (Lobby_PoserEntree(GameRoomCreateEntry, kRoomCreateEntryBytes, &Lobby_CreationSalon) == 0) return 0;
  return Lobby_PoserEntree(GameLobbyCreateEntry, kLobbyCreateEntryBytes, &Lobby_TypeSalon);
}

DWORD WINAPI Lobby_Poser(LPVOID) {
  g_lobby.base = reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr));
  if (!AttendreCode()) {
    Noter("refus_version_game_exe");
    return 0;
  }
  // Set before the hooks are installed, so Lobby_Tic starts working from this point on.
  InterlockedExchange(&g_lobby.versionAcceptee, 1);
  // The clones are built first because Lobby_PoserMenu refuses to change any entry while one of
  // them is missing.
  g_lobby.clones = Lobby_ConstruireClones();
  Noter("menu_natif", Lobby_PoserMenu(g_lobby.clones));
  // A step that fails only logs its 0; the later steps still run.
  Noter("envoi_invitation", PoserEmplacement(GameInviteSendSlot, kStockInviteSend,
                                             reinterpret_cast<uintptr_t>(&Lobby_BoutonInviter), &g_lobby.suiteEnvoi));
  Noter("reception_invitation",
        PoserEmplacement(GameInviteRecvSlot, kStockInviteRecv, reinterpret_cast<uintptr_t>(&Lobby_RecevoirInvitation),
                         &g_lobby.suiteReception));
  Noter("jonction", Lobby_PoserEntree(GameJoinEntry, kJoinEntryBytes, &Lobby_Jonction));
  Noter("salon_prive", PoserSalons());
  Noter("callbacks", PoserRappels() ? 1 : 0);
  // This step's result is not logged here.
  PoserRechercheMondiale();
  return 0;
}

// The F12 reset: the host drops its pending invitation, and so does the module.
void RemettreAZero() {
  // The host's own reset runs on the network object first, then its tail runs with 0. Only after
  // that is the module's pending flag cleared.
  vesk::HostFunction<void(VESK_THISCALL*)(uintptr_t)>(g_lobby.base + GameInviteReset)(ObjetReseau());
  vesk::HostFunction<void(VESK_CDECL*)(uintptr_t)>(g_lobby.base + GameInviteResetTail)(0);
  InterlockedExchange(&g_lobby.invitation, 0);
  Noter("f12_invitation_remise_a_zero");
}

// Nothing when one of the host's values cannot be read: the path then stays as it is.
std::optional<EtatCheminNatif> LireCheminNatif(uint32_t mode) {
  const std::optional<uintptr_t> reseau = PointeurA(GameNetObjectPtr);
  const std::optional<uint32_t> mot = reseau ? LireU32(*reseau + kReseauMotEtat) : std::nullopt;
  const std::optional<uint8_t> session = LireU8(g_lobby.base + GameNativeSession);
  const std::optional<uint8_t> verrou = LireU8(g_lobby.base + GameNativeLock);
  const std::optional<uint8_t> ferme = LireU8(g_lobby.base + GameNativeClosed);
  const std::optional<uint8_t> ouvert = LireU8(g_lobby.base + GameNativeOpen);
  // If any value cannot be read, including a network pointer outside the plausible range, the host
  // bytes are left untouched.
  if (!mot || !session || !verrou || !ferme || !ouvert) return std::nullopt;
  return EtatCheminNatif{true, *mot, *session, mode, *verrou, *ferme, *ouvert};
}

void DeverrouillerCheminNatif(uint32_t mode, uint32_t maintenant) {
  const std::optional<EtatCheminNatif> etat = LireCheminNatif(mode);
  // The bytes are written only when the host state asks for an unlock and the tracked mode is
  // stable.
  if (!etat || !Lobby_DeverrouillageVoulu(*etat) || !Lobby_ModeStable(g_lobby.mode, maintenant)) return;
  const uint8_t zero = 0;
  const uint8_t un = 1;
  // The closed byte is cleared before the open byte is set.
  Ecrire(g_lobby.base + GameNativeClosed, &zero, sizeof zero);
  Ecrire(g_lobby.base + GameNativeOpen, &un, sizeof un);
  // The writes repeat on every tick while the conditions hold. Only the log line is limited, using
  // the time of the previous log.
  if (!Lobby_JournalNatifPermis(g_lobby.dernierJournalNatif, maintenant)) return;
  g_lobby.dernierJournalNatif = maintenant;
  Noter("chemin_natif_deverrouille", 1);
}

}  // namespace

void Noter(const char* evenement, long a, long b, long c) { Journal(kModule, evenement, a, b, c); }

uint32_t Maintenant() { return g_sources.maintenant(); }

// Address 0 is refused. A write counts as done only when all n bytes are written.
bool Ecrire(uintptr_t adresse, const void* source, size_t n) {
  SIZE_T ecrits = 0;
  return adresse != 0 &&
         WriteProcessMemory(GetCurrentProcess(), reinterpret_cast<LPVOID>(adresse), source, n, &ecrits) &&
         ecrits == n;
}

std::optional<uint8_t> LireU8(uintptr_t adresse) { return Hote_Valeur<uint8_t>(adresse); }
std::optional<uint32_t> LireU32(uintptr_t adresse) { return Hote_Valeur<uint32_t>(adresse); }
std::optional<uint64_t> LireU64(uintptr_t adresse) { return Hote_Valeur<uint64_t>(adresse); }

// Both bounds are inclusive: 0x10001 passes and 0x10000 fails.
bool Plausible(uint32_t pointeur) { return pointeur >= kPlausibleMin && pointeur <= kPlausibleMax; }

std::optional<uintptr_t> PointeurA(uint32_t offset) {
  const std::optional<uint32_t> pointeur = LireU32(g_lobby.base + offset);
  if (!pointeur || !Plausible(*pointeur)) return std::nullopt;
  return vesk::HostPointer(*pointeur);
}

// If the pointer slot cannot be read or holds an implausible value, the static network object is
// used instead.
uintptr_t ObjetReseau() { return PointeurA(GameNetObjectPtr).value_or(g_lobby.base + GameNetObjectStatic); }

// Null until the host's matchmaking slot holds a plausible pointer.
void* Matchmaking() {
  if (!PointeurA(vesk::game::GameMatchmakingSlot)) return nullptr;
  return vesk::steam::MatchmakingFromHost(g_lobby.base);
}

// A null interface gives an empty pair. Otherwise each lambda captures the interface and returns
// the Steam call's optional result for the given lobby.
SteamLobby SteamDuLobby(void* matchmaking) {
  if (matchmaking == nullptr) return {};
  return {[matchmaking](uint64_t lobby) -> std::optional<int> {
            return vesk::steam::Call<int>(matchmaking, vesk::steam::matchmaking::GetLobbyMemberLimit, lobby);
          },
          [matchmaking](uint64_t lobby) -> std::optional<bool> {
            return vesk::steam::Call<bool>(matchmaking, vesk::steam::matchmaking::RequestLobbyData, lobby);
          }};
}

}  // namespace lobby

using namespace lobby;

// Both sources are replaced together.
void Lobby_Sources(const SourcesLobby& sources) { g_sources = sources; }

// Nothing of the tick runs before the worker recognised the host's code: on another
// build its calls and writes would land on unknown places.
void Lobby_Tic() {
  if (g_lobby.versionAcceptee == 0) return;
  const GardeErreur garde;
  // The time is read once, so every check in this tick uses the same instant.
  const uint32_t maintenant = Maintenant();
  if (Lobby_FrontTouche(g_lobby.f12, g_sources.f12Enfoncee())) RemettreAZero();
  // When a request has waited past its limit, the invitation is accepted with the default
  // capacity, and the limit is logged in seconds.
  if (const std::optional<uint64_t> lobby = Lobby_AttenteEchue(g_lobby.attente, maintenant)) {
    Noter("invitation_delai_capacite_par_defaut", kAttenteCapaciteMs / 1000);
    Lobby_AccepterInvitation(*lobby);
  }
  // Expiry is checked only while an invitation is pending.
  if (g_lobby.invitation != 0 && Lobby_InvitationExpiree(g_lobby.debutInvitation, maintenant)) {
    InterlockedExchange(&g_lobby.invitation, 0);
    Noter("invitation_expiree_s", kExpirationInvitationMs / 1000);
  }
  const std::optional<uint32_t> mode = LireU32(g_lobby.base + GameMode);
  // If the mode cannot be read, tracking and the unlock are skipped for this tick. The steps above
  // have already run.
  if (!mode) return;
  Lobby_SuivreMode(g_lobby.mode, *mode, maintenant);
  DeverrouillerCheminNatif(*mode, maintenant);
}

VESK_EXPORT void Lobby_Demarrer() {
  g_lobby.base = reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr));
  Noter(kVersion);
  AjouterTic(&Lobby_Tic);
  // The thread handle is closed at once and the worker keeps running. If CreateThread fails,
  // versionAcceptee stays 0 and the tick stays idle.
  HANDLE fil = CreateThread(nullptr, 0, Lobby_Poser, nullptr, 0, nullptr);
  if (fil != nullptr) CloseHandle(fil);
}
