// The stage-select handlers of the stage slots: the extra entries added to the host's
// entry list, each extra stage's name and thumbnail, the alias tiles (0x43, 0x44 for the
// console stages 23 and 32), no 3D preview for the stages without one, the console
// stages' forced locks and the stage-select menu's per-frame work. The worker reads
// their tables and places their hooks at two of its steps.
#pragma once

#include <cstdint>
#include <vector>

#include "common/export.h"
#include "core/frame/lieux_hote.h"
#include "core/lobby/liaison_niveaux.h"
#include "core/stages/stage_select_regles.h"
#include "core/stages/stage_slots_code.h"

// Host sites (offsets from the image base).
inline constexpr uint32_t GameStagePreview = 0x728B60;
inline constexpr uint32_t GameStageConfirm = 0x729540;
inline constexpr uint32_t GameStageUnlocked = 0x6892C0;
inline constexpr uint32_t GameStageOpen = 0x72AC4C;
inline constexpr uint32_t GameStageCursorCall = 0x727E01;
inline constexpr uint32_t GameStageMenuFn = 0x6895C0;
inline constexpr uint32_t GameStageMenuSlot = 0xC0D350;
inline constexpr uint32_t GameStageMenuUpdate = 0x72BF30;
inline constexpr uint32_t GameStageMenuClass = 0xC0D2CC;
inline constexpr uint32_t GameTextGroup = 0x677220;
inline constexpr uint32_t GameMenuStopAnim = 0x699280;
inline constexpr uint32_t GamePreviewStop1 = 0x316290;
inline constexpr uint32_t GamePreviewStop2 = 0x316160;
inline constexpr uint32_t GamePreviewObject = 0xF8A898;
// Where the host's opening code goes on when it does not start a 3D preview. Not
// recorded for the supported build (0): the opening of a stage without preview then
// returns into the host's code, and the preview hook stops the preview it starts.
inline constexpr uint32_t GameStageOpenSkip = 0;

// What the worker knows when it runs the handlers' steps.
struct ContexteGestionnaires {
  uintptr_t base = 0;
  uint8_t trouves = 0;  // the found count
  int32_t nombre = 0;   // the entry count
  LiaisonExtraStages liaison;
  LecteurNiveaux lire;  // the stage slots' table
};

struct EtapesGestionnaires {
  // Worker step 10: stage entries, thumbnails and backgrounds, picture and name hooks.
  void (*entrees)(const ContexteGestionnaires& contexte) = nullptr;
  // Worker step 14: aliases, previews, cursor hooks, forced locks; may add the rows
  // "menu open preview" and "last stage call".
  void (*alias)(const ContexteGestionnaires& contexte, std::vector<StageSlotsCodeRow>& lignes) = nullptr;
  // The hook that adds the extra entries before the host fills the tiles; 0 while its
  // code is not in place.
  uintptr_t (*ajoutEntrees)() = nullptr;
};

EtapesGestionnaires StageSlots_Gestionnaires();

void StageSlots_EtapeNiveaux(const ContexteGestionnaires& contexte);
void StageSlots_EtapeAlias(const ContexteGestionnaires& contexte, std::vector<StageSlotsCodeRow>& lignes);

// GameStageMenuSlot from the host's menu update to `menu_update_hook`, by one
// compare-exchange; 1 when it took place.
int StageSlots_CrochetMenu();

// The tick of the stage-select menu's last update.
uint32_t StageSlots_DerniereMiseAJour();

// The module's tables and the continuations the handlers go on with (host addresses, 0
// while a hook is absent).
extern TablesNiveaux g_tablesNiveaux;
extern uintptr_t picture_original;
extern uintptr_t name_original;
extern uintptr_t preview_original;
extern uintptr_t select_original;
extern uintptr_t unlock_original;
extern uintptr_t menu_update_original;
extern uintptr_t fill_tiles_original;
extern uintptr_t open_skip_addr;
// The stage whose still background is drawn, 255 = none.
extern uint32_t bg_stage;
extern uint8_t open_no_preview;

// The handlers, on the host's threads.
VESK_EXPORT void add_entries_before(uintptr_t liste);
VESK_EXPORT uint32_t picture_c(uint32_t niveau);
VESK_EXPORT uintptr_t name_c(uint32_t niveau);
VESK_EXPORT uint32_t last_stage_c(uintptr_t argument);
VESK_EXPORT void menu_update_before(uintptr_t menu);
extern "C" void nopreview_c(uintptr_t menu, uint32_t niveau);

// The hooks' code, written once into these places of the plug-in's image.
VESK_EXPORT void add_entries_hook();
VESK_EXPORT void picture_hook();
VESK_EXPORT void name_hook();
VESK_EXPORT void preview_hook();
VESK_EXPORT void open_hook();
VESK_EXPORT void select_hook();
VESK_EXPORT void unlock_hook();
VESK_EXPORT void menu_update_hook();
