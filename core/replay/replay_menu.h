// The ReplayMenu module: the host's replay menu turned into a browsable list of its
// replays. This part starts the module, installs its hooks in the host's replay menu,
// sound entry and text lookup, and exports what the hooks reach.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "core/frame/frame.h"
#include "core/replay/replay_etat.h"

VESK_EXPORT void ReplayMenu_Demarrer();

// The per-frame logic around the host's replay-menu update and replay-watch step, called
// by the hooks with the host's menu record or watch object.
VESK_EXPORT void rm_update_before(uintptr_t menu);
VESK_EXPORT void rm_update_after(uintptr_t menu);
VESK_EXPORT void rm_watch_before(uintptr_t objet);
// The host's text lookup (a, text id, c) with the module's hint on the replay list's
// help line.
VESK_EXPORT const wchar_t* rm_text_c(uintptr_t a, uint32_t idTexte, uintptr_t c);

// What the hooks continue with (host addresses; 0 while a hook is absent).
VESK_EXPORT uint32_t rm_update_original;
VESK_EXPORT uint32_t rm_watch_original;
VESK_EXPORT uint32_t rm_sound_original;
VESK_EXPORT uint32_t rm_text_original;
// Non-zero: the sound filter swallows the host's cursor sounds.
VESK_EXPORT uint32_t rm_mute_moves;

// Puts the panel's CreateDevice hook into entry 16 of IDirect3D9's method table
// (methodes), through the process-wide slot exchange; false when the entry's protection
// could not be changed.
bool ReplayMenu_PoserCreerDevice(void* methodes);

#ifdef VESK_TEST_SEAMS
// The CreateDevice the hook calls on, for a test to keep and put back.
std::atomic<uintptr_t>& ReplayMenu_SuiteCreerDevicePourTest();
#endif

// [ReplayMenu] through a key reader (key, default) -> value, `Rows` clamped to 1..20.
ReglagesReplay ReplayMenu_LireReglages(const std::function<int(const char* cle, int defaut)>& lire);

// The sound filter's place in this image, which VeskExtra checks the filter lies in.
extern "C" void ReplayMenu_FiltreSon();
