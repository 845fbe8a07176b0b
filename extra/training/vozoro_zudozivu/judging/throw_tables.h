// Reading a throw table entry from the host's move data: the common throws of the
// slot's common move records, and the throws of page 0 of the character's command list
// classified by their compacted notation.
#pragma once

#include <cstdint>
#include <string_view>

#include "extra/training/vozoro_zudozivu/judging/throw_knowledge.h"

namespace vesk::extra::VozoroZudozivu {

// The slot's header of record sections (host offset 0x2053B5C + 156 x slot): six section
// offsets; the common move records start at the second.
inline constexpr uint32_t kSectionWords = 6;
inline constexpr uint32_t kCommonSection = 1;
inline constexpr uint32_t kFirstCommonMove = 8000;
inline constexpr uint32_t kMaxCommonMoves = 1200;
inline constexpr uint8_t kThrowKind = 0x10;
// The command word of a low throw's entry; other entries out of stance 0 are no throws.
inline constexpr uint32_t kLowThrowCommand = 0x1C000C;
// A command-list throw's move ids are read downwards from where its entry points.
inline constexpr int kMaxThrowMoveIds = 6;
inline constexpr uint32_t kThrowIdsEnd = 0xFFFF;
// Only the first seven characters of a notation are looked at.
inline constexpr size_t kThrowNotationRead = 7;

enum class ThrowNotation { None, Standing, Forward, LowDirection, Command };

// "N" standing, "6N" forward, "1N" "2N" "3N" low directions; another notation ending in
// "N" with no button, "+" or "." before it is a command throw; anything else is none.
ThrowNotation ClassifyThrowNotation(std::string_view compacted);

// The entry of (character, move slot), read with checked reads (what cannot be read is
// left out); logs "liste_choppes".
ThrowTableEntry ReadThrowEntry(uint32_t character, uint32_t moveSlot, uint32_t judgingSlot);

}  // namespace vesk::extra::VozoroZudozivu
