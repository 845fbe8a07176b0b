// What the AZUCHI2 sky fog, ambient petals and petal field give the roof host's update,
// courtyard switch and teardown. Each entry stays null until that module is built; a
// null entry is left out (and a null query answers false).
#pragma once

#include <cstdint>

namespace TarnMaps::ExtraStages {

struct Azuchi2SkyEntries {
  void (*ambientPetals)(uintptr_t host) = nullptr;  // on the courtyard, each frame and at the switch
  void (*fieldFollow)(uintptr_t host) = nullptr;    // the petal field follows the camera
  void (*readSkySettings)() = nullptr;              // the sky settings read again
  bool (*ownsPetalField)(uintptr_t host) = nullptr;  // the field or its reserve is this host's
  bool (*petalFieldExists)() = nullptr;
  void (*logPetalField)(uintptr_t host, const char* label) = nullptr;  // the field's diagnostic line
  void (*createPetalField)(uintptr_t host) = nullptr;
  void (*allocPetalField)(uintptr_t host, bool dedicated) = nullptr;   // the reserve, at init
  void (*releasePetalField)(uintptr_t host) = nullptr;                 // let go at teardown
  void (*destroyBlossoms)(uintptr_t host) = nullptr;  // the host's blossom actors and last-petal host
};
const Azuchi2SkyEntries& BuiltAzuchi2SkyEntries();

}  // namespace TarnMaps::ExtraStages
