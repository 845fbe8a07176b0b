// The room text field of the creation page: its class table is taken over from the
// stock one so that activating the field (slot 11 with 1) arms the name box and the
// next slot 7 call opens it; and the room list's row text hook.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"

// Slots 7 and 11 of the plug-in's copy of the field's class table (thiscall, the field
// in ECX); each runs the kept slot first and answers its result.
uint32_t VESK_THISCALL LobbyName_Ouvrir(uintptr_t champ);
uint32_t VESK_THISCALL LobbyName_Activer(uintptr_t champ, uint32_t x);

// One look at the host's room text field (every 100 ms from the worker); `attente` is
// the round counter, 0 once about 60 s have gone by.
void LobbyName_Surveiller(uintptr_t base, int attente);
// The field last taken over while the host's pointer still leads to it and it still
// holds the plug-in's class table; 0 otherwise (none taken yet, the host left the page,
// or it freed the field and reused its memory).
uintptr_t LobbyName_ChampVivant(uintptr_t base);

// Of the box (lobby_name.cpp): opens it on the armed slot 7 call; the module's clock.
void LobbyName_OuvrirBoite();
uint32_t LobbyName_Maintenant();

// In front of GameRoomRowText: 2 stack arguments (UTF-16 row text, pointer to the row's
// key word), callee pops 8. Runs the continuation, then fills an empty row with the
// room's name.
uint32_t VESK_STDCALL LobbyName_Ligne(uintptr_t texte, uintptr_t cle);
// The continuation: the stock start behind a jump back, or another module's hook.
extern uintptr_t lnm_ligne_suite;
// The row hook on GameRoomRowText: waits for the stock start, then places the jump;
// 1 when placed.
long LobbyName_PoserListe(uintptr_t base);
