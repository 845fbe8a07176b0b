// The plug-in's own pixels for the recognised textures: the two small images, the two
// strip rows and the new selection logo. They stand in for the finished art, which
// matters only once the textures' digests are known (see texture_assets.h).
#pragma once

#include <cstdint>
#include <span>

#include "extra/cosmetic/selection_logo.h"
#include "extra/cosmetic/texture_assets.h"

namespace vesk::extra::Cosmetic {

// L8 values, row after row, of kSmallImageAShape and kSmallImageBShape.
std::span<const uint8_t> SmallImageA();
std::span<const uint8_t> SmallImageB();

// The 256 A8R8G8B8 pixels written over row 0 of strip A and row 5 of strip B.
inline constexpr int kStripARow = 0;
inline constexpr int kStripBRow = 5;
std::span<const uint32_t> StripARow();
std::span<const uint32_t> StripBRow();

// kLogoWidth x kLogoHeight indices and the logo's colour table.
LogoArt NewLogo();

}  // namespace vesk::extra::Cosmetic
