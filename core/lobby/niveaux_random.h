// Whether the added stages may come up in the host's random stage choice: the answer
// the stages plug-in asks for by the export VeskTools_NiveauxRandom, as often as every
// random pick and from any thread. Online or in a lobby only when every other member
// has our stage packs; offline only while the stage-slot module runs with its extra
// tiles shown.
#pragma once

#include <cstdint>
#include <optional>

#include "common/export.h"

// What the online test reads of the host; nothing where a read failed.
struct LectureEnLigne {
  std::optional<uint32_t> entrainementA;
  std::optional<uint32_t> entrainementB;
  std::optional<uint8_t> drapeauxEnLigneB;
  std::optional<uint8_t> drapeauxSalon;
  std::optional<uint8_t> drapeauxEnLigne;
  std::optional<uint32_t> sessionMotA;
  std::optional<uint8_t> sessionOctetA;
};

// A training word set or bit 0 of the second online flags: online. Else the lobby's
// bit 0 must be set; then an unreadable online flag or session value counts as online,
// bit 3 of the online flags clear as offline, and a session word or byte of 0 as online.
bool EnLigne_Decider(const LectureEnLigne& lecture);

// The host's values for the online test (ReadProcessMemory on our own process).
LectureEnLigne EnLigne_Lire(uintptr_t base);

// Online: the members' answer. Offline: 1 only while the stage slots run and show
// their extra tiles.
int NiveauxRandom_Decider(bool enLigne, int tousNiveaux, bool stageSlotsEnMarche, bool tuilesExtra);

// The stage-slot module tells when its loop runs and when it stops; until then the
// offline answer is 0.
void StageSlots_SignalerMarche(bool enMarche);
bool StageSlots_EnMarche();

// The stage slots show their extra tiles ([General] HideGroups reads empty) while
// [StageSlots] Extra is on.
bool StageSlots_TuilesExtra();

VESK_EXPORT int VeskTools_NiveauxRandom();
