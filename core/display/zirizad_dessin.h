// The version text on the host's title screen: the routine the host's title-text call
// reaches once ZirizadOredo has re-pointed it, and the version text it draws.
#pragma once

#include <cstdint>

#include "common/export.h"
#include "common/host/host_call.h"

VESK_EXPORT const wchar_t TEXTE_VERSION_VESKTOOLS[];

// The host's title-text routine (cdecl: record, second argument) and its text-width
// routine (thiscall on the record, float result), as host addresses.
void ZirizadOredo_Cibles(uintptr_t titre, uintptr_t mesure);

// Draws the host's title, then a copy of its record carrying the version text, centred on
// x = 1100 and 17 units lower.
void VESK_CDECL ZirizadOredo_Dessiner(uintptr_t record, uintptr_t second);
