// The StageSlots module: more entries on the host's stage select than its own 25, kept
// while the online lobby agrees. The worker waits for Tarn-Maps' own changes, builds the
// tiles, then applies the code rows (and the offline tables) whenever the player is
// offline or every other lobby member has our stage packs, and reverts them otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/export.h"
#include "core/stages/stage_slots_code.h"

// The compiled table, [General] HideGroups from [StageSlots] Extra.
size_t StageSlots_Lire(const wchar_t* section, const wchar_t* cle, const wchar_t* defaut, wchar_t* sortie,
                       size_t taille);

// 1 when the host is online or in a lobby.
int StageSlots_EnLigne();

// The module's rows at the host's base; false on unexpected bytes, and a refusal to be
// tried again also answers false.
int StageSlots_AppliquerCode(int appliquer);
int StageSlots_EcrireTables(const uint32_t* liste, const uint8_t* variantes);
uintptr_t StageSlots_Detour(uint32_t offset, const uint8_t* attendus, size_t longueur, uintptr_t crochet);

VESK_EXPORT void StageSlots_Demarrer();
VESK_EXPORT uint32_t StageSlots_Packs();
VESK_EXPORT int StageSlots_MapsActives();
