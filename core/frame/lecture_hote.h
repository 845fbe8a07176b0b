// The VeskTools modules' checked read of host memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// ReadProcessMemory on our own process: a page the host has given up fails the read
// instead of faulting. False for address 0 and on a failed or short read.
bool Hote_Lire(uintptr_t adresse, void* sortie, size_t n);

// One value read the same way, or nothing.
template <typename T>
std::optional<T> Hote_Valeur(uintptr_t adresse) {
  T valeur{};
  if (!Hote_Lire(adresse, &valeur, sizeof valeur)) return std::nullopt;
  return valeur;
}
