// The entry hooks on the host's join, room creation and lobby creation routines, and
// their handlers.
#include <array>
#include <cstring>
#include <utility>

#include "common/code/code_patch.h"
#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/memory/low_memory.h"
#include "core/lobby/invitations/lobby.h"
#include "core/lobby/invitations/lobby_interne.h"

using namespace lobby;

namespace {

constexpr uint32_t kArgumentMin = 0x10001;
constexpr uint32_t kFicheLobby = 8;      // the lobby the join routine's record is about to join
constexpr uint32_t kSalonY = 0x38;       // the room record's second word; its first is x

uint32_t PremierArgument(uintptr_t registres) {
  uint32_t argument = 0;
  std::memcpy(&argument, reinterpret_cast<const void*>(registres + kRegistresPremierArgument), sizeof argument);
  return argument;
}

void RemplacerPremierArgument(uintptr_t registres, uint32_t valeur) {
  std::memcpy(reinterpret_cast<void*>(registres + kRegistresPremierArgument), &valeur, sizeof valeur);
}

#if defined(__i386__)
// The stub the site's jump leads to, in its own block made executable; 0 on a failure.
constexpr size_t kTailleStub = 64;

uintptr_t CorpsEntree(uintptr_t site, std::span<const uint8_t, kOctetsEntree> stock, GestionnaireEntree gestionnaire) {
  void* bloc = vesk::AllocateLow(kTailleStub, PAGE_READWRITE);
  if (bloc == nullptr) return 0;
  const auto at = reinterpret_cast<uintptr_t>(bloc);
  const std::vector<uint8_t> stub =
      Lobby_StubEntree(at, reinterpret_cast<uintptr_t>(gestionnaire), stock, site + kOctetsEntree);
  return vesk::FinishLowCode(bloc, kTailleStub, stub) ? at : 0;
}

void AbandonnerCorps(uintptr_t corps) { vesk::FreeLow(reinterpret_cast<void*>(corps)); }
#else
// Test build: the fake host calls its routines with the native convention, which no
// x86-32 stub can enter. The site's jump leads to a native entry per hook that lays the
// registers out as the stub does (the return address and first argument at their
// places), calls the handler and calls the routine's code after its six bytes with the
// argument as the handler left it.
constexpr size_t kEntreesNatives = 8;
constexpr size_t kMotsRegistres = kRegistresPremierArgument / sizeof(uint32_t) + 1;

struct EntreeNative {
  GestionnaireEntree gestionnaire;
  uintptr_t suite;
};
EntreeNative g_entrees[kEntreesNatives];
volatile LONG g_nombreEntrees = 0;

using RoutineNative = uintptr_t (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t);

template <size_t N>
uintptr_t Entree(uintptr_t premier, uintptr_t b, uintptr_t c, uintptr_t d) {
  uint32_t registres[kMotsRegistres] = {};
  registres[kRegistresRetour / sizeof(uint32_t)] =
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
  registres[kRegistresPremierArgument / sizeof(uint32_t)] = static_cast<uint32_t>(premier);
  g_entrees[N].gestionnaire(reinterpret_cast<uintptr_t>(registres));
  const uint32_t apres = registres[kRegistresPremierArgument / sizeof(uint32_t)];
  if (apres != static_cast<uint32_t>(premier)) premier = apres;
  return vesk::HostFunction<RoutineNative>(g_entrees[N].suite)(premier, b, c, d);
}

template <size_t... N>
constexpr auto Entrees(std::index_sequence<N...>) {
  return std::array<RoutineNative, sizeof...(N)>{&Entree<N>...};
}
constexpr auto kEntrees = Entrees(std::make_index_sequence<kEntreesNatives>{});

uintptr_t CorpsEntree(uintptr_t site, std::span<const uint8_t, kOctetsEntree>, GestionnaireEntree gestionnaire) {
  const LONG n = InterlockedIncrement(&g_nombreEntrees) - 1;
  if (n >= static_cast<LONG>(kEntreesNatives)) return 0;
  g_entrees[n] = {gestionnaire, site + kOctetsEntree};
  return reinterpret_cast<uintptr_t>(kEntrees[n]);
}

void AbandonnerCorps(uintptr_t) {}
#endif

}  // namespace

int Lobby_PoserEntree(uint32_t offset, std::span<const uint8_t, kOctetsEntree> attendus,
                      GestionnaireEntree gestionnaire) {
  const uintptr_t site = g_lobby.base + offset;
  if (!vesk::BytesAt(site, attendus.data(), attendus.size())) return 0;
  const uintptr_t corps = CorpsEntree(site, attendus, gestionnaire);
  if (corps == 0) return 0;
  // E9 rel32 and a 90 replace the six bytes in one untorn write.
  if (!vesk::InstallDetour(site, attendus.data(), attendus.size(), corps, nullptr)) {
    AbandonnerCorps(corps);
    return 0;
  }
  return 1;
}

void VESK_CDECL Lobby_Jonction(uintptr_t registres) {
  const GardeErreur garde;
  const uint32_t argument = PremierArgument(registres);
  if (g_lobby.invitation == 0 || argument < kArgumentMin) return;
  const std::optional<uint32_t> fiche = LireU32(vesk::HostPointer(argument));
  const uintptr_t lobbyFiche = fiche && Plausible(*fiche) ? vesk::HostPointer(*fiche) + kFicheLobby : 0;
  const std::optional<uint64_t> lobby = lobbyFiche != 0 ? LireU64(lobbyFiche) : std::nullopt;
  if (!lobby) {
    InterlockedExchange(&g_lobby.invitation, 0);
    Noter("jonction_fiche_illisible");
    return;
  }
  const uint64_t invite = g_lobby.lobbyInvite;
  if (*lobby != invite) Ecrire(lobbyFiche, &invite, sizeof invite);
  InterlockedExchange(&g_lobby.invitation, 0);
  Noter("jonction_vers_salon_invite deja_le_bon_salon", *lobby == invite ? 1 : 0);
}

void VESK_CDECL Lobby_CreationSalon(uintptr_t registres) {
  const GardeErreur garde;
  const uint32_t argument = PremierArgument(registres);
  if (argument < kArgumentMin) return;
  const std::optional<uint32_t> x = LireU32(vesk::HostPointer(argument));
  const std::optional<uint32_t> y = LireU32(vesk::HostPointer(argument) + kSalonY);
  if (!x || !y) return;
  const int type = Lobby_TypeDuSalon(*x, *y);
  InterlockedExchange(&g_lobby.typeSalon, type);
  Noter("creation_salon type(0=prive,1=amis,2=public)", type);
}

void VESK_CDECL Lobby_TypeSalon(uintptr_t registres) {
  const LONG type = g_lobby.typeSalon;
  if (type != kTypeAucun) RemplacerPremierArgument(registres, static_cast<uint32_t>(type));
}
