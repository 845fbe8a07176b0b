// Whether the player is looking at the game: the plug-ins read their hot keys only while
// the foreground window belongs to this process, so that a key typed into another program
// never reaches them.
#pragma once

namespace vesk {

bool OurWindowInFront();

}  // namespace vesk
