// The renderers of the challenge elements. Each draws its element once with GDI, white
// on black, converts it into its coloured translucent pixels and puts the button discs
// on top; the Present hook keeps the result in a texture until the element changes.
//
// The strip, the exercise box and the success flash share one canvas and draw into a
// texture locked by the caller, of the canvas's size (EnsureOverlayDib first). The list
// panel keeps its own canvas, fonts and texture.
#pragma once

#include <d3d9.h>

#include <cstdint>

#include "extra/training/vozoro_zudozivu/logic/challenge_list.h"

namespace vesk::extra::VozoroZudozivu {

// Keeps the shared canvas at width x height; false when its DIB cannot be made.
bool EnsureOverlayDib(int width, int height);

// Draws the list panel (header, rows first.. of the challenge list, footer) into the
// list texture, which it makes or remakes at width x height. False when a resource
// cannot be made or locked: the panel is skipped for the frame.
bool RenderChallengeList(IDirect3DDevice9* device, int width, int height, int rows, int first);
IDirect3DTexture9* ChallengeListTexture();
void ReleaseChallengeListTexture();

// The three pixel renderers; an element that cannot be drawn (no challenge, a canvas of
// another size, no planes for the flash) is left transparent.
void RenderChallengeStrip(uint8_t* pixels, int pitch, int width, int height, const PunishChallenge* challenge,
                          bool highlight);
void RenderExerciseBox(uint8_t* pixels, int pitch, int width, int height, const PunishChallenge* challenge,
                       bool firstFilled, bool secondFilled);
void RenderSuccessFlash(uint8_t* pixels, int pitch, int width, int height);

}  // namespace vesk::extra::VozoroZudozivu
