/*
 * Builds the console-kind host classes of the extra-stage install from one table of entry
 * addresses that the console-stage modules supply. BuiltHostClassEntries fills that table on first
 * use and keeps it, and BuildHostClass hands it to BuildKindHostClass. BuildKindHostClass derives
 * the kind's class spec, checks that the initialiser, teardown and update are present, and asks
 * BuildPs4HostClass for a factory in the kind's class record of the install block. Only when a
 * non-zero factory comes back are the kind's gimmick switches read and its second interface copy
 * made. ClonePlainHost clears the per-kind interface-copy marks before it clones the plain Dojo
 * host.
 */
#include "maps/extra_stages/host/host_install.h"

#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/host/host_kinds.h"
#include "maps/extra_stages/init/azuchi1_init.h"
#include "maps/extra_stages/init/fireworks_init.h"
#include "maps/extra_stages/init/titan_init.h"
#include "maps/extra_stages/lifecycle/host_lifecycle.h"
#include "maps/extra_stages/slots/azuchi1_interface.h"
#include "maps/extra_stages/slots/fireworks_interface.h"
#include "maps/extra_stages/slots/interface_slots.h"
#include "maps/extra_stages/slots/titan_interface.h"

namespace TarnMaps::ExtraStages {
namespace {

// Turns any function pointer into an untyped address, so routines of different signatures can sit
// in the plain void-pointer fields of the entries table.
const void* Entry(auto function) { return reinterpret_cast<const void*>(function); }

// Adapts the TITAN installer to the step signature; the slot entries come from the shared built
// table rather than from a parameter.
void TitanInterfaceStep(InstallContext& context, uint8_t* constructorCopy) {
  InstallTitanInterface(context, constructorCopy, BuiltHostClassEntries().interfaceSlots);
}

void Azuchi1InterfaceStep(InstallContext& context, uint8_t* constructorCopy) {
  InstallAzuchi1Interface(context, constructorCopy, BuiltHostClassEntries().interfaceSlots);
}

// Every console-stage module that gives the classes an entry fills it here.
HostClassEntries BuiltEntries() {
  HostClassEntries entries;
  entries.teardown = Entry(&HostTeardown);
  entries.update = Entry(&HostUpdate);
  InterfaceSlotEntries& slots = entries.interfaceSlots;
  slots.groundHeight = Entry(&GroundHeightSlot);
  slots.groundNormal = Entry(&GroundNormalSlot);
  slots.fireworksGroundMaterial = Entry(&FireworksGroundMaterial);
  slots.fireworksContact = Entry(&FireworksContact);
  slots.fireworksHitReaction = Entry(&FireworksHitReaction);
  slots.surfaceKind = Entry(&SurfaceKindSlot);
  slots.stageCentre = Entry(&StageCentreSlot);
  slots.fireworksVolumeCount = Entry(&FireworksVolumeCount);
  slots.fireworksVolume = Entry(&FireworksVolume);
  // The audio check and the Power Blow installer are called directly by the interface code, so
  // they are stored as typed function pointers instead of going through Entry.
  slots.consoleAudioSlotCheck = &ConsoleAudioSlotCheck;
  slots.installPowerBlowSlots = &InstallPowerBlowSlots;
  entries.titanInterface = &TitanInterfaceStep;
  entries.azuchi1Interface = &Azuchi1InterfaceStep;
  // Each initialiser sits at its HostKind's index; ClassSpecOf and LifecycleBuilt index the array
  // the same way.
  entries.initialisers[static_cast<size_t>(HostKind::Titan)] = reinterpret_cast<const void*>(&InitTitanHost);
  entries.initialisers[static_cast<size_t>(HostKind::Azuchi1)] = reinterpret_cast<const void*>(&InitAzuchi1Host);
  entries.initialisers[static_cast<size_t>(HostKind::Fireworks)] = reinterpret_cast<const void*>(&InitFireworksHost);
  return entries;
}

// Read once the kind's class exists, for the slots and steps that follow.
constexpr EsKey kTitanSwitches[] = {
    EsKey::Gimmicks_TITAN_Break,       EsKey::Gimmicks_TITAN_BarrelImpulse, EsKey::Gimmicks_TITAN_Sounds,
    EsKey::Gimmicks_TITAN_BarrelCombo, EsKey::Gimmicks_TITAN_Events,        EsKey::Gimmicks_TITAN_Walls,
    EsKey::Gimmicks_TITAN_Wagon,
};
constexpr EsKey kAzuchi1Switches[] = {EsKey::Gimmicks_AZUCHI1_Fall, EsKey::Gimmicks_AZUCHI1_Break};

// Records are laid out one after another from the region start, so FIREWORKS (index 2) lands two
// record sizes past kHostClassRegion.offset.
uint32_t RecordOffset(HostKind kind) {
  return kHostClassRegion.offset + kHostClassRecordSize * static_cast<uint32_t>(kind);
}

// AZUCHI1 with its ceiling switch on gets the ceiling copy of its names and the larger end id, so
// the three appended ceiling names fall inside the class's node range.
HostClassSpec ClassSpecOf(HostKind kind, const HostClassEntries& entries) {
  const Ps4HostSpec& hostKind = HostSpecOf(kind);
  HostClassSpec classSpec{NodeNamesAddress(hostKind.nodeNames), hostKind.firstNodeId, hostKind.endNodeId,
                          HostWordOf(entries.initialisers[static_cast<size_t>(kind)])};
  if (kind == HostKind::Azuchi1 && ReadGimmickSwitch(EsKey::Gimmicks_AZUCHI1_Ceiling)) {
    classSpec.nodeNames = Azuchi1CeilingNames();
    classSpec.endNodeId = kAzuchi1CeilingEndNodeId;
  }
  return classSpec;
}

// Interface slot entries may be null and only leave slots native, but a missing lifecycle routine
// blocks the whole class.
bool LifecycleBuilt(const HostClassEntries& entries, HostKind kind) {
  return entries.teardown != nullptr && entries.update != nullptr &&
         entries.initialisers[static_cast<size_t>(kind)] != nullptr;
}

void AfterClassBuilt(InstallContext& context, HostKind kind, const HostClassEntries& entries) {
  // The constructor copy lies at kCtorCopyAt inside the same kind record that BuildPs4HostClass
  // has just filled.
  uint8_t* constructorCopy = context.block.At(RecordOffset(kind) + kCtorCopyAt);
  if (kind == HostKind::Titan) {
    for (EsKey key : kTitanSwitches) ReadGimmickSwitch(key);
    // FIREWORKS takes no step here.
    if (entries.titanInterface != nullptr) entries.titanInterface(context, constructorCopy);
  } else if (kind == HostKind::Azuchi1) {
    for (EsKey key : kAzuchi1Switches) ReadGimmickSwitch(key);
    if (entries.azuchi1Interface != nullptr) entries.azuchi1Interface(context, constructorCopy);
  }
}

}  // namespace

const HostClassEntries& BuiltHostClassEntries() {
  // Function-local static: the table is filled on the first call only, and C++ runs that
  // initialisation once even if first calls race.
  static const HostClassEntries entries = BuiltEntries();
  return entries;
}

uint32_t ClonePlainHost(InstallContext& context) {
  // From here until this install's classes make their copies again, InterfaceCopyMade answers
  // false for every kind.
  ForgetInterfaceCopies();
  // The clone goes into the plain-host region, the same region BuildKindHostClass later hands to
  // BuildPs4HostClass next to the kind's record.
  return CloneDojoInit(context.hostBase, context.block.At(kPlainHostRegion.offset));
}

uint32_t BuildKindHostClass(InstallContext& context, HostKind kind, const HostClassEntries& entries) {
  const Ps4HostSpec& hostKind = HostSpecOf(kind);
  const HostClassSpec classSpec = ClassSpecOf(kind, entries);
  uint32_t factory = 0;
  // A missing routine leaves factory at 0, so control falls through to the refusal below: both
  // messages are logged and the Dojo host is kept.
  if (!LifecycleBuilt(entries, kind)) {
    EsLogf("%s: PS4 host needs its initialiser, teardown and update, which this build does not have.", hostKind.name);
  } else {
    factory = BuildPs4HostClass(context.hostBase, context.block.At(RecordOffset(kind)),
                                context.block.At(kPlainHostRegion.offset), classSpec,
                                {HostWordOf(entries.teardown), HostWordOf(entries.update)}, entries.interfaceSlots);
  }
  if (factory == 0) {
    EsLogf("%s: PS4 host refused, Dojo host kept.", hostKind.name);
    return 0;
  }
  AfterClassBuilt(context, kind, entries);
  // The counts logged come from the kind's spec table, not from the class just built.
  EsLogf("%s: PS4 host (%lu node names, %lu init ops).", hostKind.name, static_cast<unsigned long>(hostKind.nameCount),
         static_cast<unsigned long>(hostKind.opCount));
  return factory;
}

uint32_t BuildHostClass(InstallContext& context, HostKind kind) {
  // Uses the single table built by BuiltHostClassEntries.
  return BuildKindHostClass(context, kind, BuiltHostClassEntries());
}

}  // namespace TarnMaps::ExtraStages
