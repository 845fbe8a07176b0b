// The handlers behind the main-menu hooks of the ModOptions module. The stubs
// in front of them keep the host's registers; these decide.
#pragma once

#include <cstdint>

#include "core/frame/frame.h"

// Host places the module calls or reads whose addresses this build does not
// know: 0 never matches, and what rests on them stays out. Offsets from the
// host's image base; the tests fill them.
struct LieuxModOptions {
  uint32_t screenList;     // GameScreenList: count, then object pointers
  uint32_t screenManager;  // GameScreenManager: the u32 holding the manager
  uint32_t screenOpen;     // GameScreenOpen(manager, screen)
  uint32_t screenLoad;     // GameScreenLoad(manager, screen, 1)
  uint32_t menuItem;       // GameMenuItem(menu, argument) -> item
  uint32_t mainMenuClass;  // GameMainMenuClass
};
extern LieuxModOptions g_lieuxModOptions;

// Set once the label pictures of the module's lines exist; until then the
// entry line shows a host label and no choice is handled.
extern volatile int g_moEtiquettesPretes;

// The answer conventions: a handler taking a pointer returns 1 when it put the
// answer there, 0 when the host code is to run with that (maybe changed)
// argument.
VESK_EXPORT int mo_frame_key;
// The picture-record and texinfo lookups: the module's label pictures once they are
// composed, answered with a slot and its texinfo entry.
VESK_EXPORT int mo_record_c(uint32_t *image);
VESK_EXPORT int mo_texinfo_c(uint32_t *image);
VESK_EXPORT uint32_t mo_build_note(uint32_t objet, uint32_t argument);
VESK_EXPORT int mo_label_c(uint32_t *id);
VESK_EXPORT int mo_help_c(uint32_t *id);
VESK_EXPORT const wchar_t *mo_text_c(uint32_t id);
VESK_EXPORT int mo_known_c(uint32_t *liste);
VESK_EXPORT int mo_decide_c(uint32_t menu, uint32_t argument);
VESK_EXPORT int mo_errsnd_c();
VESK_EXPORT void mo_anim_note(uint32_t animateur);
// Runs after every host input update, on the host's thread.
VESK_EXPORT void mo_tick();

// The module's copy block, reserved at the first build (tests look into it).
uint8_t *ModOptions_Bloc();
