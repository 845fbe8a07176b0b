// The classes that host the console stages: copies of the host's Dojo stage class made
// at install time in the installer's code block.
//
// The plain clone (`PlainHostClass`) is the Dojo class whose init skips its last call
// when the node-array owner is missing; it hosts every console stage whose kind has no
// class of its own and is the source of every `Ps4HostClass`. A `Ps4HostClass` builds a
// larger object (`Ps4Host`) with the console stage's node names and ids, its own
// teardown and update slots, the kind's copy of the stage-interface table, and an init
// that hands the object to the kind's initialiser.
#pragma once

#include <cstddef>
#include <cstdint>

#include "maps/extra_stages/host/dojo_class.h"

namespace TarnMaps::ExtraStages {

// Finishes a host's bodies: cdecl (body list, solid list, address of the body count).
inline constexpr uint32_t GameBodyFinish = 0x63BEA0;

// The host object of a console stage: the native Dojo object (304 bytes), then the
// extension only the plug-in and the host functions it calls write.
struct Ps4Host {
  uint32_t classPointer;  // slot 0 of the class table
  uint32_t word04;
  uint32_t hostStageId;
  uint32_t stageResource;    // its +0x20 is read by the Dojo init
  uint32_t componentsBegin;  // the host's component slot array
  uint32_t componentsEnd;
  uint32_t word18;
  uint32_t nodeDisplay;  // native sub-object given to node display calls
  uint8_t native20[0x2C - 0x20];
  uint32_t nodeArray;  // node pointers, bound by name by the constructor
  uint32_t nodeCount;
  uint8_t native34[0x11C - 0x34];
  uint32_t initObject;      // native sub-object built by the init
  uint8_t resourceStageId;  // stage id of the native resource binder
  uint8_t native121[3];
  uint32_t bindingsBegin;  // the native binding list
  uint32_t bindingsEnd;
  uint32_t word12C;
  // ---- extension
  uint32_t solidList[3];  // empty: both links at itself, count 0
  uint32_t bodiesBegin;
  uint32_t bodiesEnd;
  uint32_t bodiesOwner;  // 0: the plug-in's array; else a native object that frees it
  uint32_t bodyCount;
  uint32_t tag;           // kPs4HostTag while the host is live
  uint32_t extension[6];  // cleared before the native finalize; +0x150 registered
  uint32_t stateBits;
  uint32_t word16C;
  uint32_t roof[4];  // the AZUCHI2 roof host's
};
static_assert(sizeof(Ps4Host) == 0x180);
static_assert(offsetof(Ps4Host, nodeArray) == 0x2C && offsetof(Ps4Host, initObject) == 0x11C);
static_assert(offsetof(Ps4Host, resourceStageId) == 0x120 && offsetof(Ps4Host, bindingsBegin) == 0x124);
static_assert(offsetof(Ps4Host, solidList) == 0x130 && offsetof(Ps4Host, bodyCount) == 0x148);
static_assert(offsetof(Ps4Host, tag) == 0x14C && offsetof(Ps4Host, extension) == 0x150);
static_assert(offsetof(Ps4Host, stateBits) == 0x168 && offsetof(Ps4Host, roof) == 0x170);
static_assert(offsetof(Ps4Host, solidList) == kDojoObjectSize);

inline constexpr uint32_t kPs4HostTag = 0x54495441;

// ---- the records

// Both: the type word at +0, the class table at +4, the init copy at +0x40.
inline constexpr uint32_t kClassTableAt = 4;
inline constexpr uint32_t kInitCopyAt = 0x40;
inline constexpr uint32_t kInitTailAt = kInitCopyAt + kDojoInitKept;  // +0x85

// PlainHostClass: the guarded tail, then the factory wrapper.
inline constexpr uint32_t kPlainWrapperAt = 0xB8;
inline constexpr uint32_t kPlainHostSize = 219;

// Ps4HostClass: 1024 bytes.
inline constexpr uint32_t kPs4ClassSize = 0x400;
inline constexpr uint32_t kCtorCopyAt = 0x100;
inline constexpr uint32_t kFactoryCopyAt = 0x280;
inline constexpr uint32_t kFinalizeStubAt = 0x384;

// Builds the PlainHostClass record at record (at least 219 bytes of runnable memory)
// from the host's Dojo class: the address of its factory wrapper, or 0 when the host's
// Dojo init or class table differs (with its line) or cannot be read (without one).
uint32_t CloneDojoInit(uintptr_t hostBase, uint8_t* record);

// What a Ps4HostClass is built for.
struct HostClassSpec {
  uint32_t nodeNames;    // host address of the node-name table
  uint32_t firstNodeId;  // name i binds node id first + i
  uint32_t endNodeId;    // first + number of names
  uint32_t initialiser;  // cdecl (Ps4Host*), called by the init copy
};

// The class slots the plug-in gives every Ps4HostClass, and its stage-interface slot
// overrides (stage_interface.h).
struct LifecycleSlots {
  uint32_t teardown;  // class slot 2
  uint32_t update;    // class slot 6
};
struct InterfaceSlotEntries;

// Builds a Ps4HostClass record of 1024 bytes at record (runnable memory) from the
// source block (the PlainHostClass record's 9 words) and the host's Dojo code, and the
// kind's interface copy: the address of its factory copy, or 0 with its line (nothing
// written) when the host's Dojo constructor, factory or slots differ.
uint32_t BuildPs4HostClass(uintptr_t hostBase, uint8_t* record, const uint8_t* source, const HostClassSpec& hostKind,
                           const LifecycleSlots& slots, const InterfaceSlotEntries& overrides);

}  // namespace TarnMaps::ExtraStages
