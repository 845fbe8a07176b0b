// winsock2.h before windows.h, which the module's header brings in.
#include <winsock2.h>
#include <iphlpapi.h>

#include "core/lobby/wifi_wired.h"

#include <new>

namespace {

constexpr uint32_t kTypeIeee80211 = 71;  // IF_TYPE_IEEE80211
constexpr uint32_t kEtatActif = 1;       // IfOperStatusUp

// Only the adapters' types, states and gateways are wanted: everything else is skipped.
constexpr ULONG kDrapeaux = GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                            GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME | GAA_FLAG_INCLUDE_GATEWAYS;

volatile LONG g_type = 0;
volatile LONG g_fait = 0;

std::vector<Adaptateur> Lire(const IP_ADAPTER_ADDRESSES* liste) {
  std::vector<Adaptateur> adaptateurs;
  for (const IP_ADAPTER_ADDRESSES* a = liste; a != nullptr; a = a->Next) {
    adaptateurs.push_back({a->IfType, static_cast<uint32_t>(a->OperStatus), a->FirstGatewayAddress != nullptr});
  }
  return adaptateurs;
}

// The list read into a buffer of the size the system asked for; wired whenever a step
// fails (a list that grew between the two calls included).
int Sonder() {
  ULONG taille = 0;
  if (GetAdaptersAddresses(AF_UNSPEC, kDrapeaux, nullptr, nullptr, &taille) != ERROR_BUFFER_OVERFLOW || taille == 0)
    return kConnexionFilaire;
  const ULONG allouee = taille;
  void* tampon = HeapAlloc(GetProcessHeap(), 0, allouee);
  if (tampon == nullptr) return kConnexionFilaire;
  auto* liste = static_cast<IP_ADAPTER_ADDRESSES*>(tampon);
  int type = kConnexionFilaire;
  if (GetAdaptersAddresses(AF_UNSPEC, kDrapeaux, nullptr, liste, &taille) == ERROR_SUCCESS) {
    try {
      type = WiFiWired_Decider(Lire(liste));
    } catch (const std::bad_alloc&) {
      type = kConnexionFilaire;
    }
  }
  SecureZeroMemory(tampon, allouee);
  HeapFree(GetProcessHeap(), 0, tampon);
  return type;
}

// The type is published before the done flag, so a reader that sees done sees it.
DWORD WINAPI WiFiWired_Sonder(LPVOID) {
  InterlockedExchange(&g_type, Sonder());
  InterlockedExchange(&g_fait, 1);
  return 0;
}

}  // namespace

int WiFiWired_Decider(const std::vector<Adaptateur>& adaptateurs) {
  for (const Adaptateur& a : adaptateurs) {
    if (a.ifType == kTypeIeee80211 && a.operStatus == kEtatActif && a.passerelle) return kConnexionWiFi;
  }
  return kConnexionFilaire;
}

VESK_EXPORT void WiFiWired_Demarrer() {
  HANDLE fil = CreateThread(nullptr, 0, WiFiWired_Sonder, nullptr, 0, nullptr);
  if (fil != nullptr) CloseHandle(fil);
}

VESK_EXPORT int WiFiWired_Type() {
  if (InterlockedCompareExchange(&g_fait, 0, 0) == 0) return 0;
  return static_cast<int>(g_type);
}
