#include "maps/extra_stages/installer/installer.h"

#include "maps/extra_stages/core/extra_stages.h"

namespace TarnMaps::ExtraStages {

// The installer is not part of this build yet: nothing is changed in the host, and the
// part ends refused so that no other plug-in counts on a console stage.
bool InstallExtraStages() {
  EsLog("Refused: stage installer not built; no console stage installed.");
  return false;
}

}  // namespace TarnMaps::ExtraStages
