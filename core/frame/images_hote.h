// The host's picture table, walked the same way by every module that looks a picture up:
// the group's 40-byte row leads to its block, two offsets in the block to the group's
// texinfo section, whose 12-byte entries give each picture's textures.
#pragma once

#include <cstddef>
#include <cstdint>

// How much of the section's 8-byte tag must read "texinfo": its seven letters, or the
// letters and the zero byte after them.
inline constexpr size_t kTexinfoLettres = 7;
inline constexpr size_t kTexinfoAvecZero = 8;

// The texinfo section of picture group `groupe` (below the table's count), or 0 when a
// pointer or offset on the way is 0 or unreadable, or the tag differs.
uintptr_t Images_SectionTexinfo(uint32_t groupe, size_t octetsEtiquette);

// Entry k of a section, or 0 when k is not below its entry count.
uintptr_t Images_EntreeTexinfo(uintptr_t section, uint32_t k);
