// The jumps the Danger Zone parts leave over the stage select's name and availability
// functions, recognised by their fixed shapes so that the Crimson part can chain its
// own stubs in front of them. Both are read with ReadProcessMemory: a page that went
// away or was never there gives "not recognised", never a fault.
#pragma once

#include <cstdint>

namespace TarnMaps::Crimson {

enum class DnzHookShape : uint8_t {
  Name,          // DNZ-Name at the name function
  Availability,  // DNZ-Complete at the availability function
};

// The 6 bytes at site begin with E9; the 24 bytes at its target (site + 5 + rel32)
// begin 83 7C 24 04 2B 75, then
//   name:         06, B8 <text>, C3, 55 8B EC 8B 45 08, E9 rel32 back to site + 6;
//   availability: 03, B0 01, C3, 55 8B EC 56 8B 75 08, E9 rel32 back to site + 7.
// On true the target (the Danger Zone stub) is stored in *target.
bool RecognizeDnzHook(uintptr_t site, DnzHookShape shape, uintptr_t* target);

}  // namespace TarnMaps::Crimson
