// What the room name's field slots and row hook call of the name box, for the library
// alone (the box, its device and its settings are no part of it): openings counted, the
// system tick as the clock.
#include <windows.h>

#include "common/export.h"
#include "core/lobby/name/lobby_name_champ.h"

namespace {
long g_ouvertures = 0;
}  // namespace

void LobbyName_OuvrirBoite() { ++g_ouvertures; }
uint32_t LobbyName_Maintenant() { return GetTickCount(); }

// How many times an armed slot 7 call opened the box.
VESK_EXPORT long LobbyNameOpenings() { return g_ouvertures; }
