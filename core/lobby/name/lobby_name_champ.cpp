/*
 * Takes over the creation page's room text field by pointing its class table at a plug-in copy of
 * the stock table, with slots 7 and 11 replaced by this file's functions. The worker's
 * LobbyName_Surveiller finds the field through the host pointer, copies the stock table once and
 * swaps the field's first word. After that, slot 11 called with 1 arms g_armee, and the next slot
 * 7 call disarms it and opens the name box. LobbyName_ChampVivant lets the box write back only
 * while the host still leads to that field and the field still holds the copy.
 */
#include "core/lobby/name/lobby_name_champ.h"

#include <atomic>
#include <cstddef>

#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "core/frame/frame.h"
#include "core/frame/garde_erreur.h"

namespace {

constexpr char kModule[] = "LobbyName";

// Host sites, as offsets from the image base.
constexpr uint32_t GameRoomTextPtr = 0xCBF190;
constexpr uint32_t GameRoomTextClass = 0x972D04;
// GameRoomTextPtr's record: the field object at +8.
constexpr uint32_t kChampObjet = 8;
// Only the first 16 words of the stock table are read and copied.
constexpr size_t kSlots = 16;
constexpr size_t kSlotOuvrir = 7;
constexpr size_t kSlotActiver = 11;

using Slot7 = uint32_t(VESK_THISCALL*)(uintptr_t);
using Slot11 = uint32_t(VESK_THISCALL*)(uintptr_t, uint32_t);

// The stock class table's slots, and the plug-in's copy with slots 7 and 11 replaced.
alignas(4) uint32_t g_gardee[kSlots] = {};
alignas(4) uint32_t g_table[kSlots] = {};
// Set only by a successful copy, so a failed read is tried again on the next round.
bool g_copiee = false;  // the worker's alone
// Armed by slot 11 and consumed by slot 7, so one activation opens the box at most once.
std::atomic<long> g_armee{0};
std::atomic<uintptr_t> g_champ{0};
// Once set, both the unexpected-table line and the 60 s wait line stay silent.
std::atomic<long> g_inattendueNotee{0};

void Noter(const char* evenement, long a) { Journal(kModule, evenement, a, 0, 0); }

bool Copier(uintptr_t stock) {
  uint32_t ouvrir = 0;
  uint32_t activer = 0;
  if (!vesk::GuardedRead(g_gardee, stock, sizeof g_gardee) ||
      !vesk::ToHostPointer(reinterpret_cast<uintptr_t>(&LobbyName_Ouvrir), &ouvrir) ||
      !vesk::ToHostPointer(reinterpret_cast<uintptr_t>(&LobbyName_Activer), &activer))
    return false;
  // g_table is filled only after all three reads succeed, so a failed attempt never leaves a
  // half-built copy in use.
  for (size_t i = 0; i < kSlots; ++i) g_table[i] = g_gardee[i];
  g_table[kSlotOuvrir] = ouvrir;
  g_table[kSlotActiver] = activer;
  return true;
}

// The host's room text field as its pointer shows it now, with the field's class table;
// false when the pointer, the field or its class table cannot be read or is 0.
bool LireChamp(uintptr_t base, uint32_t* champ, uint32_t* classe) {
  uint32_t porteur = 0;
  return vesk::GuardedReadU32(base + GameRoomTextPtr, &porteur) && porteur != 0 &&
         vesk::GuardedReadU32(vesk::HostPointer(porteur) + kChampObjet, champ) && *champ != 0 &&
         vesk::GuardedReadU32(vesk::HostPointer(*champ), classe) && *classe != 0;
}

}  // namespace

uintptr_t LobbyName_ChampVivant(uintptr_t base) {
  const uintptr_t pris = g_champ.load();
  uint32_t champ = 0;
  uint32_t classe = 0;
  uint32_t notre = 0;
  // Answers 0 unless all of these hold: a field was taken, the host pointer now yields that same
  // address, and its first word is still the copy's address. A freed field whose memory was reused
  // fails the last check.
  if (pris == 0 || !LireChamp(base, &champ, &classe) || vesk::HostPointer(champ) != pris ||
      !vesk::ToHostPointer(reinterpret_cast<uintptr_t>(g_table), &notre) || classe != notre)
    return 0;
  return pris;
}

void LobbyName_Surveiller(uintptr_t base, int attente) {
  uint32_t champ = 0;
  uint32_t classe = 0;
  if (!LireChamp(base, &champ, &classe)) {
    if (attente == 0 && g_inattendueNotee.load() == 0) Noter("champ_room (en attente du moteur, toujours surveille)", 0);
    return;
  }
  uint32_t notre = 0;
  // Already swapped, so later rounds do nothing.
  if (!vesk::ToHostPointer(reinterpret_cast<uintptr_t>(g_table), &notre) || classe == notre) return;
  const auto stock = static_cast<uint32_t>(base + GameRoomTextClass);
  if (classe != stock) {
    if (g_inattendueNotee.exchange(1) == 0) Noter("champ_room (0=moteur inattendu)", 0);
    return;
  }
  if (!g_copiee) g_copiee = Copier(stock);
  if (!g_copiee) return;
  // Recorded even when the exchange below loses; ChampVivant still checks the table, so it then
  // answers 0.
  g_champ.store(vesk::HostPointer(champ));
  bool echange = false;
  // The word is replaced only while it still holds the stock table.
  vesk::CompareExchangeSlotU32(reinterpret_cast<uint32_t*>(vesk::HostPointer(champ)), stock, notre, &echange);
  Noter("champ_room (1=ok)", echange ? 1 : 0);
}

uint32_t VESK_THISCALL LobbyName_Activer(uintptr_t champ, uint32_t x) {
  // The stock slot runs first, so the host's own handling is unchanged.
  const uint32_t resultat = vesk::HostFunction<Slot11>(vesk::HostPointer(g_gardee[kSlotActiver]))(champ, x);
  // Any other argument disarms; for example, activating with 1 and then with 0 leaves nothing
  // armed.
  g_armee.exchange(x == 1 ? 1 : 0);
  return resultat;
}

uint32_t VESK_THISCALL LobbyName_Ouvrir(uintptr_t champ) {
  const uint32_t resultat = vesk::HostFunction<Slot7>(vesk::HostPointer(g_gardee[kSlotOuvrir]))(champ);
  if (g_armee.exchange(0) != 0) {
    const GardeErreur garde;
    LobbyName_OuvrirBoite();
  }
  return resultat;
}
