/*
 * Builds the table of sky fog, petal and petal field functions once, on first call; two lambdas
 * adapt signatures.
 */
#include "maps/extra_stages/azuchi2/roof_sky.h"

#include "maps/extra_stages/azuchi2/petal_field.h"
#include "maps/extra_stages/azuchi2/petals.h"
#include "maps/extra_stages/azuchi2/sky_fog.h"

namespace TarnMaps::ExtraStages {

const Azuchi2SkyEntries& BuiltAzuchi2SkyEntries() {
  // The allocPetalField entry passes AllocPetalField the inverse of its dedicated flag.
  static const Azuchi2SkyEntries entries = {
      &SpawnPetals,
      &FollowCamera,
      &ReadSkySettings,
      &OwnsPetalField,
      &PetalFieldExists,
      [](uintptr_t, const char* label) { PetalFieldDiagnostic(label); },
      &CreatePetalField,
      [](uintptr_t host, bool dedicated) { AllocPetalField(host, !dedicated); },
      &TeardownPetalField,
      &DestroyBlossoms,
  };
  return entries;
}

}  // namespace TarnMaps::ExtraStages
