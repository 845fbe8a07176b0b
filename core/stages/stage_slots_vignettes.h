// The thumbnails, virtual pictures and still backgrounds of the stage select, as the stage
// entries and the stage-select handlers call them.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/export.h"

// The folder the thumbnail files are read from, ending in a backslash.
void StageSlots_DossierVignettes(const wchar_t* dossier);
// The index of a background file in the background list, or -1.
int StageSlots_IndexFond(std::wstring_view fichier);
// Loads or reuses a stage's thumbnail and sets its picture id; true when the stage has a
// picture id or a pending virtual one.
bool StageSlots_ChargerVignette(uint32_t niveau, std::wstring_view fichier);
// The thumbnail factors, read before the stage entries.
void StageSlots_LireFacteurs();
// Starts the background decoder thread.
void StageSlots_DemarrerFonds();
// The number of thumbnails loaded.
int StageSlots_VignettesChargees();
// The thumbnail folder, which the background files share.
const wchar_t* StageSlots_Dossier();
// The index texture (IDirect3DTexture9) stored by the first of the host's three pictures
// painted in this visit, or null: the backgrounds find the host's device through it.
void* StageSlots_TexturePeinte();
// The texture method table, the menu-update hook and the virtual-picture hooks.
void StageSlots_CrochetsImages();
// A new stage-select visit: the texture recognition cache and the paint state of the
// first three thumbnails start over.
void StageSlots_NouvelleVisite();
// Per frame of the stage-select menu: the background hooks (placed once), the virtual
// pictures (built once), then the thumbnails painted; the painting counts the frame.
void StageSlots_CrochetsFonds();
void StageSlots_ImagesVirtuelles();
void StageSlots_PeindreVignettes(uint32_t& images);

// The host's picture-record and texinfo lookups: a virtual picture's record, else the
// host's own answer.
VESK_EXPORT uint32_t record_c(uint32_t image);
VESK_EXPORT uint32_t texinfo_c(uint32_t image);
extern uintptr_t record_original;
extern uintptr_t texinfo_original;
VESK_EXPORT void record_hook();
VESK_EXPORT void texinfo_hook();
