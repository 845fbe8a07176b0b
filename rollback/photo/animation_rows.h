// The animation part of a layout: the two players' animation descriptors with their
// matrix and vector arrays, and the channel records of the two channel tables with the
// motion data they point at.
#pragma once

#include "rollback/photo/photo_tables.h"

namespace vesk::rollback {

bool AddAnimationRanges(LayoutSide side);
// Each chosen descriptor's four selector words name one of its three vector groups,
// the last three words three different groups.
bool AnimationSelectorsValid(LayoutSide side);
bool AddChannelRanges(LayoutSide side);
// Every recorded motion page is still committed, readable and from the same allocation.
bool MotionPagesValid(LayoutSide side);

}  // namespace vesk::rollback
