// How the replay menu takes over host function starts: on their stock bytes behind a
// trampoline, or in front of another module's jump. Both publish the continuation in
// its cell before any host thread can reach the hook, and leave the site untouched when
// they refuse.
#pragma once

#include <cstddef>
#include <cstdint>

// `ReplayMenu_PoserSaut`: when the n (5 or 6) bytes at site equal expected, builds the
// 16-byte trampoline (those bytes, then E9 to site + n), stores its address in *cellule
// and writes E9 rel32 to the hook at the site, with 90 after it when n is 6. The
// trampoline, or 0 (the cell then holds 0) when the bytes differ or a step fails.
uintptr_t ReplayMenu_PoserSaut(uintptr_t site, const uint8_t* attendus, size_t n, uintptr_t crochet,
                               volatile uint32_t* cellule);

// When the site holds another module's E9: stores that jump's target in *cellule and
// re-points the jump to the hook by an atomic exchange of its rel32 (again when another
// module changed it meanwhile). The continuation, or 0 (the cell then holds 0).
uintptr_t ReplayMenu_DevantSaut(uintptr_t site, uintptr_t crochet, volatile uint32_t* cellule);
