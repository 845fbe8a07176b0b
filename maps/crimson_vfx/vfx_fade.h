// The node each actor of render mode 5 fades with: 128 entries claimed round robin by an
// atomic counter, found again through a 128-byte index hashed from the actor.
#pragma once

#include <cstddef>
#include <cstdint>

namespace TarnMaps::CrimsonVfx {

inline constexpr size_t kFadeEntries = 128;

inline size_t FadeHash(uintptr_t actor) { return ((actor >> 11) ^ (actor >> 4)) & (kFadeEntries - 1); }

// Records {actor, node}; an entry already holding the actor is reused. Returns the
// entry's index.
size_t RecordFade(uintptr_t actor, uintptr_t node);
// The node recorded for actor, 0 when none.
uintptr_t FadeNodeOf(uintptr_t actor);

}  // namespace TarnMaps::CrimsonVfx
