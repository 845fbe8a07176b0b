// The three-entry online menu: the clones of the host's menu routines, their place in
// the host's menu table, and the table's entry +0x04 that runs clone A on a private copy
// of the menu resource listing three entries.
#include <windows.h>

#include <array>
#include <optional>
#include <vector>

#include "common/host/host_address.h"
#include "common/memory/low_memory.h"
#include "core/lobby/invitations/lobby.h"
#include "core/lobby/invitations/lobby_interne.h"

#ifdef VESK_TEST_SEAMS
#include <atomic>
#endif

using namespace lobby;

namespace {

using RoutineMenu = uint32_t(VESK_THISCALL*)(uintptr_t, uintptr_t);

#ifdef VESK_TEST_SEAMS
std::atomic<const uint32_t*> g_empreinteTests{nullptr};
#endif

std::optional<uint32_t> EmpreinteAttendue() {
#ifdef VESK_TEST_SEAMS
  if (const uint32_t* empreinte = g_empreinteTests.load()) return *empreinte;
#endif
  return kEmpreinteRessourceMenu;
}

struct EchangeMenu {
  uint32_t entree;
  uint32_t stock;     // host offset of the routine the entry holds
  uintptr_t nouvelle;
};

// The private copy of the resource at object+0x60, built from the first one recognised:
// nothing when the resource cannot be read, is not the supported build's or does not
// hold p.
std::optional<uint32_t> RessourceReconnue(uintptr_t objet, uintptr_t p) {
  const std::optional<uint32_t> ressource = LireU32(objet + kObjetRessourceMenu);
  std::array<uint8_t, kTailleRessourceMenu> octets{};
  if (!ressource || !Hote_Lire(vesk::HostPointer(*ressource), octets.data(), octets.size())) return std::nullopt;
  if (!Lobby_RessourceMenuReconnue(octets, EmpreinteAttendue()) ||
      !Lobby_DansRessourceMenu(vesk::HostPointer(*ressource), p)) {
    return std::nullopt;
  }
  // The host builds its menus on its main thread only: one caller at a time.
  if (!g_lobby.copieMenuPrete) {
    Lobby_CopieMenu(octets, g_lobby.copieMenu);
    g_lobby.copieMenuPrete = true;
  }
  return ressource;
}

// object+0x60 pointed at the private copy: the host's resource pointer, or nothing (the
// object left as it was) when the host's routine must run instead.
std::optional<uint32_t> PointerCopie(uintptr_t objet, uintptr_t p, uint32_t* copie) {
  const GardeErreur garde;
  const std::optional<uint32_t> ressource = RessourceReconnue(objet, p);
  if (!ressource || !vesk::ToHostPointer(reinterpret_cast<uintptr_t>(g_lobby.copieMenu), copie) ||
      !Ecrire(objet + kObjetRessourceMenu, copie, sizeof *copie)) {
    Noter("menu_ressource_inattendue -> menu d'origine");
    return std::nullopt;
  }
  return ressource;
}

void RemettreRessource(uintptr_t objet, uint32_t ressource) {
  const GardeErreur garde;
  Ecrire(objet + kObjetRessourceMenu, &ressource, sizeof ressource);
}

}  // namespace

uintptr_t Lobby_ConstruireClone(const ModeleClone& modele) {
  std::vector<uint8_t> hote(modele.taille);
  if (!Hote_Lire(g_lobby.base + modele.routine, hote.data(), hote.size())) return 0;
  void* bloc = vesk::AllocateLow(kTailleBlocClone, PAGE_READWRITE);
  if (bloc == nullptr) return 0;
  const auto adresse = reinterpret_cast<uintptr_t>(bloc);
  uint32_t table = 0;
  const bool pret = vesk::ToHostPointer(reinterpret_cast<uintptr_t>(kTableEntreesMenu), &table) &&
                    Lobby_PreparerClone(modele, hote, g_lobby.base, adresse, table,
                                        std::span<uint8_t, kTailleBlocClone>(static_cast<uint8_t*>(bloc),
                                                                             kTailleBlocClone));
  return vesk::FinishLowCode(bloc, kTailleBlocClone, pret) ? adresse : 0;
}

ClonesMenu Lobby_ConstruireClones() {
  return {Lobby_ConstruireClone(kClonesMenu[0]), Lobby_ConstruireClone(kClonesMenu[1]),
          Lobby_ConstruireClone(kClonesMenu[2])};
}

int Lobby_PoserMenu(const ClonesMenu& clones) {
  const uintptr_t table = g_lobby.base + GameLobbyMenuTable;
  const EchangeMenu echanges[] = {
      {kEntreeMenuB, kClonesMenu[1].routine, clones.b},
      {kEntreeMenuC, kClonesMenu[2].routine, clones.c},
      {kEntreeMenuA, kClonesMenu[0].routine, reinterpret_cast<uintptr_t>(&Lobby_MenuNatif)},
  };
  uint32_t valeurs[std::size(echanges)] = {};
  if (clones.a == 0) return 0;
  for (size_t i = 0; i < std::size(echanges); ++i) {
    const std::optional<uint32_t> actuelle = LireU32(table + echanges[i].entree);
    if (echanges[i].nouvelle == 0 || !vesk::ToHostPointer(echanges[i].nouvelle, &valeurs[i]) || !actuelle ||
        *actuelle != static_cast<uint32_t>(g_lobby.base + echanges[i].stock)) {
      return 0;
    }
  }
  DWORD ancienne = 0;
  if (!VirtualProtect(reinterpret_cast<void*>(table), kTailleTableMenu, PAGE_READWRITE, &ancienne)) return 0;
  for (size_t i = 0; i < std::size(echanges); ++i) {
    InterlockedExchange(reinterpret_cast<volatile LONG*>(table + echanges[i].entree), static_cast<LONG>(valeurs[i]));
  }
  VirtualProtect(reinterpret_cast<void*>(table), kTailleTableMenu, ancienne, &ancienne);
  return 1;
}

// The routine's result goes back to the host on both paths: the host routine's, or clone
// A's (which the host may read as it reads its own routine's).
uint32_t VESK_THISCALL Lobby_MenuNatif(uintptr_t objet, uintptr_t p) {
  uint32_t copie = 0;
  const std::optional<uint32_t> ressource = PointerCopie(objet, p, &copie);
  if (!ressource) return vesk::HostFunction<RoutineMenu>(g_lobby.base + kClonesMenu[0].routine)(objet, p);
  const uintptr_t deplace = p - vesk::HostPointer(*ressource) + vesk::HostPointer(copie);
  const uint32_t resultat = vesk::HostFunction<RoutineMenu>(g_lobby.clones.a)(objet, deplace);
  RemettreRessource(objet, *ressource);
  return resultat;
}

#ifdef VESK_TEST_SEAMS
void Lobby_EmpreinteMenuPourTests(const uint32_t* empreinte) { g_empreinteTests.store(empreinte); }
#endif
