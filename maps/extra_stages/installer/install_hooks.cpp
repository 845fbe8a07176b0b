#include "maps/extra_stages/installer/install_hooks.h"

#include "maps/extra_stages/core/verify_cache.h"

namespace TarnMaps::ExtraStages {
namespace {

// Every console-stage module that joins the install fills its hook point here.
InstallHooks MakeBuiltHooks() {
  InstallHooks hooks;
  hooks.verifyFile = &VerifyWithCache;
  return hooks;
}

const InstallHooks kBuiltHooks = MakeBuiltHooks();

}  // namespace

const InstallHooks& BuiltInstallHooks() { return kBuiltHooks; }

}  // namespace TarnMaps::ExtraStages
