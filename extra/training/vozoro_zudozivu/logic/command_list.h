// The command list of a fighter slot as the host lays it out: the slot's move block
// words +0x40 and +0x44 hold, from the slot's move data base, the offsets of the table
// of the 15 page offsets and of the table of the 15 page entry counts; each page holds
// 68-byte entries. Both the challenge list and the throw tables walk it.
#pragma once

#include <cstdint>
#include <functional>

#include "extra/training/vozoro_zudozivu/logic/challenge_list.h"

namespace vesk::extra::VozoroZudozivu {

inline constexpr uint32_t kPageTableField = 0x40;
inline constexpr uint32_t kPageCountField = 0x44;
// A page's count is the host's; no page is walked past this many entries.
inline constexpr uint32_t kMaxPageEntries = 256;

// Called with the page, the index on the page and the host address of each entry, in
// order; returns false to stop the walk.
using CommandEntryVisitor = std::function<bool(uint32_t page, uint32_t index, uint32_t entry)>;

// Walks pages [0, pages) of the slot's command list with checked reads; an unreadable
// pointer or page word ends the walk (nothing is visited past it).
void WalkCommandList(uint32_t slot, uint32_t pages, const CommandEntryVisitor& visit);

}  // namespace vesk::extra::VozoroZudozivu
