/*
 * Copies n bytes from this process with ReadProcessMemory, true only for a nonzero address and a
 * complete read.
 */
#include "core/frame/lecture_hote.h"

#include <windows.h>

bool Hote_Lire(uintptr_t adresse, void* sortie, size_t n) {
  SIZE_T lus = 0;
  return adresse != 0 && ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<LPCVOID>(adresse), sortie, n, &lus) &&
         lus == n;
}
