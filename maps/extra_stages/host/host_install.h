// The host classes' steps of the extra-stage install: the plain Dojo clone in the
// block's region 0x800, and the class of each console kind (TITAN, AZUCHI1, FIREWORKS)
// in region 0x1000 + 0x400 x kind with the kind's interface copy and its own line.
#pragma once

#include <cstdint>

#include "maps/extra_stages/host/stage_interface.h"
#include "maps/extra_stages/installer/install_hooks.h"

namespace TarnMaps::ExtraStages {

// What the other console-stage modules give the classes; a class is built only when
// its kind's initialiser, the teardown and the update are all there.
struct HostClassEntries {
  const void* teardown = nullptr;             // class slot 2
  const void* update = nullptr;               // class slot 6
  const void* initialisers[kHostKinds] = {};  // TITAN, AZUCHI1, FIREWORKS; cdecl (Ps4Host*)
  InterfaceSlotEntries interfaceSlots;
  // The second interface copies of TITAN and AZUCHI1, made once the kind's class exists
  // (the class record's constructor copy is handed over).
  void (*titanInterface)(InstallContext& context, uint8_t* constructorCopy) = nullptr;
  void (*azuchi1Interface)(InstallContext& context, uint8_t* constructorCopy) = nullptr;
};

// The entries as this build fills them.
const HostClassEntries& BuiltHostClassEntries();

// The plain clone's factory, or 0 (the install gives up).
uint32_t ClonePlainHost(InstallContext& context);

// The kind's class factory, or 0 when the kind keeps the plain clone.
uint32_t BuildKindHostClass(InstallContext& context, HostKind kind, const HostClassEntries& entries);
uint32_t BuildHostClass(InstallContext& context, HostKind kind);  // with this build's entries

}  // namespace TarnMaps::ExtraStages
