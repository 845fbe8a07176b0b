#include "maps/extra_stages/azuchi2/roof_sky.h"

namespace TarnMaps::ExtraStages {

// The sky, petal and petal-field module is not built yet: every entry is left out.
const Azuchi2SkyEntries& BuiltAzuchi2SkyEntries() {
  static const Azuchi2SkyEntries entries;
  return entries;
}

}  // namespace TarnMaps::ExtraStages
