// Stands for the photo ring until its module is built: no slot holds a photo.
#include "rollback/loop/state/photo_seam.h"

namespace vesk::rollback {

bool RingHoldsFrame(uint32_t) { return false; }
void ResetPhotoLayout() {}

}  // namespace vesk::rollback
