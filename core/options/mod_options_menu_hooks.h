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
  // The options screen's.
  uint32_t randomFilterClass;  // GameRandomFilterClass
  uint32_t boxShow;            // GameBoxShow(screen, widget, 1)
  uint32_t boxHide;            // GameBoxHide(screen, widget, 1)
  uint32_t animatorFinish;     // GameAnimatorFinish(animator, 0x7FFFFFFF)
  uint32_t mainMenuIntroStep;  // GameMainMenuIntroStep: the main menu's intro step (s32)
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

// Offline: no training or network session word set.
bool ModOptions_HorsLigne();
// The first GameScreenList object of a kind (and of a class table when `classe` is
// not 0), with the list's count; 0 when none or the list is unknown.
uint32_t ModOptions_ObjetEcran(uint32_t genre, uint32_t classe, uint32_t *nombre);
// The main-menu object M the main menu's animators lie in, 0 when none.
uint32_t ModOptions_MenuPrincipal();

// The module's copy block, reserved at the first build (tests look into it).
uint8_t *ModOptions_Bloc();
