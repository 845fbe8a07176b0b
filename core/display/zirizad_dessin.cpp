/*
 * Draws the host's title text, then draws a second text from a stack copy of the same record: the
 * version string replaces its text pointer, the host's width routine measures it, and it is placed
 * centred on x = 1100, 17 units lower. ZirizadOredo_Cibles must store both host addresses before
 * the host reaches ZirizadOredo_Dessiner.
 */
#include "core/display/zirizad_dessin.h"

#include <cstring>

namespace {

// The host's text record: only these places are relied on.
constexpr size_t kTailleRecord = 132;
constexpr size_t kRecordTexte = 0x40;
constexpr size_t kRecordX = 0x54;
constexpr size_t kRecordY = 0x58;
constexpr float kCentreX = 1100.0f;
constexpr float kDemi = 0.5f;
constexpr float kDecalageY = 17.0f;

using HostTitre = void(VESK_CDECL*)(uintptr_t, uintptr_t);
using HostMesure = float(VESK_THISCALL*)(uintptr_t);

uintptr_t g_titre = 0;
uintptr_t g_mesure = 0;

}  // namespace

// UTF-16 in both builds: the host reads two bytes a character.
VESK_EXPORT const wchar_t TEXTE_VERSION_VESKTOOLS[] = L"VeskTools 1.6.2";

void ZirizadOredo_Cibles(uintptr_t titre, uintptr_t mesure) {
  g_titre = titre;
  g_mesure = mesure;
}

void VESK_CDECL ZirizadOredo_Dessiner(uintptr_t record, uintptr_t second) {
  const auto titre = vesk::HostFunction<HostTitre>(g_titre);
  titre(record, second);
  // The copy leaves the host's own record untouched, so only the second draw carries the version
  // text and position.
  alignas(8) uint8_t copie[kTailleRecord];
  std::memcpy(copie, reinterpret_cast<const void*>(record), sizeof copie);
  // The record's text field is four bytes, so the string's address is stored truncated to 32 bits.
  const auto texte = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(TEXTE_VERSION_VESKTOOLS));
  std::memcpy(copie + kRecordTexte, &texte, sizeof texte);
  const auto adresse = reinterpret_cast<uintptr_t>(copie);
  const float largeur = vesk::HostFunction<HostMesure>(g_mesure)(adresse);
  // Half the width is truncated toward zero before centring: a width of 301 gives 150.5, then 150,
  // so x = 950.
  const float x = kCentreX - static_cast<float>(static_cast<int>(largeur * kDemi));
  float y = 0.0f;
  std::memcpy(&y, copie + kRecordY, sizeof y);
  y += kDecalageY;
  std::memcpy(copie + kRecordX, &x, sizeof x);
  std::memcpy(copie + kRecordY, &y, sizeof y);
  titre(adresse, second);
}
