/*
 * Points one slot of an interface's method table at a hook and hands back the pointer the slot
 * held. The table pointer is taken with a guarded read, so an unreadable interface or a null table
 * gives false instead of a fault.
 */
#include "core/lobby/crochet_methode.h"

#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "core/frame/frame.h"

bool CrochetMethode(void* interface, int index, uintptr_t crochet, uintptr_t* suite) {
  uintptr_t table = 0;
  if (!vesk::GuardedRead(&table, reinterpret_cast<uintptr_t>(interface), sizeof table) || table == 0) return false;
  auto* entree = reinterpret_cast<uintptr_t*>(table + index * sizeof(uintptr_t));
#if defined(__i386__)
  uint32_t adresse = 0;
  return vesk::ToHostPointer(crochet, &adresse) &&
         Crochet_Pointeur(reinterpret_cast<uint32_t*>(entree), adresse, reinterpret_cast<uint32_t*>(suite)) != 0;
#else
  // Test build: the method tables hold 8-byte pointers, which the frame's 4-byte swap
  // cannot replace; the same exchange on the whole pointer.
  constexpr int kEssais = 10;
  for (int essai = 0; essai < kEssais; ++essai) {
    uintptr_t actuelle = 0;
    if (!vesk::GuardedRead(&actuelle, reinterpret_cast<uintptr_t>(entree), sizeof actuelle)) return false;
    *suite = actuelle;
    bool echange = false;
    if (!vesk::CompareExchangeSlot(entree, actuelle, crochet, &echange)) return false;
    if (echange) return true;
  }
  return false;
#endif
}
