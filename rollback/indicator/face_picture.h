// The fighters' faces for the player choice, read from the host's own textures: a
// picture id leads through the host's image table to an L8 picture and a palette
// texture whose row gives the fighter's colours.
#pragma once

#include <cstdint>

namespace vesk::rollback {

// Host places (offsets from the host's image base).
inline constexpr uint32_t GamePictureOfCharacter = 0x256B90;  // cdecl (character id) -> picture id
inline constexpr uint32_t GameFaceTexture = 0x7CF680;         // cdecl (picture id) -> object, +20 index
inline constexpr uint32_t GameImageTableCount = 0x20825D4;
inline constexpr uint32_t GameImageTableEntries = 0x20825D8;
inline constexpr uint32_t kHighestCharacter = 48;
inline constexpr uint32_t kNoPicture = 0xFFFFFFFF;

// The texture formats of the two textures (D3DFMT_L8, D3DFMT_A8R8G8B8).
inline constexpr uint32_t kPictureFormat = 50;
inline constexpr uint32_t kPaletteFormat = 21;
inline constexpr uint32_t kPaletteWidth = 256;

// A host texture: at least 0x10000, its method table in a mapped image, and level 0 of
// width w and height h (0: any) in format.
bool CheckHostTexture(uintptr_t texture, uint32_t w, uint32_t h, uint32_t format);

// The palette row a fraction of rows picks; -1 when it is not a finite number or falls
// outside the palette.
int32_t PaletteRow(uint32_t rows, float fraction);

// Fills out (w x h ARGB) with the picture through its palette row; false, with out
// unchanged or partly written, when any step fails.
bool LoadFacePicture(uint32_t picture, uint32_t w, uint32_t h, uint32_t* out);

// The character's picture id through the host (kNoPicture above 48).
uint32_t PictureOfCharacter(uint32_t character);

}  // namespace vesk::rollback
