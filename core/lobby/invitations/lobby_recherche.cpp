// Worldwide lobby search: a lobby list request that the host sends without a distance
// filter of its own gets Steam's worldwide filter first.
#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/steam/steam_access.h"
#include "common/test_seams.h"
#include "core/lobby/crochet_methode.h"
#include "core/lobby/invitations/lobby.h"
#include "core/lobby/invitations/lobby_interne.h"

using namespace lobby;

namespace {

namespace steam = vesk::steam;

// ISteamMatchmaking from the host: 100 ms apart, about a minute in all.
constexpr DWORD kPasInterface = 100;
// 600 tries 100 ms apart.
constexpr int kEssaisInterface = 600;

using FiltreFn = void(VESK_THISCALL*)(void*, int);
using ListeFn = uint64_t(VESK_THISCALL*)(void*);

// Returns as soon as Matchmaking gives an interface, and nullptr after 600 failed tries.
void* AttendreInterface() {
  for (int essai = 0; essai < kEssaisInterface; ++essai) {
    if (void* matchmaking = Matchmaking()) return matchmaking;
    vesk::Attendre(kPasInterface);
  }
  return nullptr;
}

}  // namespace

namespace lobby {

void PoserRechercheMondiale() {
  // The Worldwide setting defaults to 1, and 0 turns the feature off.
  if (Reglage(kModule, "Worldwide", 1) == 0) return;
  void* matchmaking = AttendreInterface();
  // The original methods are saved in suiteFiltre and suiteListe. Because of &&, RequestLobbyList
  // is replaced only if the filter method was replaced first.
  const bool posees =
      matchmaking != nullptr &&
      CrochetMethode(matchmaking, steam::matchmaking::AddRequestLobbyListDistanceFilter,
                     reinterpret_cast<uintptr_t>(&Lobby_FiltreDistance), &g_lobby.suiteFiltre) &&
      CrochetMethode(matchmaking, steam::matchmaking::RequestLobbyList,
                     reinterpret_cast<uintptr_t>(&Lobby_ListeSalons), &g_lobby.suiteListe);
  Noter("liste_mondiale_accroche", posees ? 1 : 0);
}

}  // namespace lobby

void VESK_THISCALL Lobby_FiltreDistance(void* interface, int filtre) {
  // Records that the host set a distance filter of its own, then passes the call on unchanged.
  InterlockedExchange(&g_lobby.filtreHote, 1);
  if (g_lobby.suiteFiltre != 0) reinterpret_cast<FiltreFn>(g_lobby.suiteFiltre)(interface, filtre);
}

uint64_t VESK_THISCALL Lobby_ListeSalons(void* interface) {
  // Swapping in 0 both reads and clears the flag, so every request starts over without a host
  // filter. When the host set none, the worldwide filter is added through the original method, and
  // that is logged only once per run.
  if (InterlockedExchange(&g_lobby.filtreHote, 0) == 0 && g_lobby.suiteFiltre != 0) {
    reinterpret_cast<FiltreFn>(g_lobby.suiteFiltre)(interface, kDistanceMonde);
    if (InterlockedExchange(&g_lobby.mondialeJournalisee, 1) == 0) {
      const GardeErreur garde;
      Noter("liste_salons_mondiale", 1);
    }
  }
  // Returns the original method's result, or 0 when no original was saved.
  return g_lobby.suiteListe != 0 ? reinterpret_cast<ListeFn>(g_lobby.suiteListe)(interface) : 0;
}
