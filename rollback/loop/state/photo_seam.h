// What the frame loop needs of the photo ring: whether the slot of a frame holds that
// frame's photo (RingTag[frame & 31] == frame), and emptying the photo layout when a
// rollback phase ends. The ring's own module defines these; until it exists the ring
// is empty and there is no layout.
#pragma once

#include <cstdint>

namespace vesk::rollback {

bool RingHoldsFrame(uint32_t frame);
void ResetPhotoLayout();

}  // namespace vesk::rollback
