// The TITAN barrel reaction: a fighter hit into one of the stage's two barrels takes the
// console game's barrel reaction (kind 11, motions 0x6457..0x645A), which the host build
// holds beside its own (kind 9, motions 0x630D..0x6310). Two call hooks in front of the
// host's reaction-kind and reaction-motion functions switch to it only while the TITAN
// console stage plays and the hit really touched a barrel node. They run on the host's
// fight thread, read host memory only through guarded reads and keep no state.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"
#include "maps/extra_stages/driver/host_places.h"
#include "maps/extra_stages/installer/install_hooks.h"

namespace TarnMaps::ExtraStages {

// ---- the reactions

inline constexpr uint32_t kHostBarrelKind = 9;
inline constexpr uint32_t kConsoleBarrelKind = 11;
inline constexpr uint32_t kBarrelMotionKind = 10;  // the kind argument the motion swap needs
inline constexpr uint32_t kHostBarrelMotions[4] = {25357, 25358, 25359, 25360};  // 0x630D..0x6310
inline constexpr uint32_t kConsoleMotionShift = 330;                               // to 0x6457..0x645A

// ---- what the test reads

// A player's reaction record: its state, a signed word and its contact record.
inline constexpr uint32_t kReactionState = 0x00;
inline constexpr uint32_t kReactionSigned = 0x0C;
inline constexpr uint32_t kReactionContact = 0x18;
inline constexpr uint32_t kReactionRecordRead = 0x1C;
inline constexpr uint32_t kBarrelReactionState = 38;
// The contact record (24 bytes): the touched node, a flags word and a flags byte.
struct ContactRecord {
  uint32_t touched;
  uint32_t words[3];
  uint32_t flags;
  uint8_t flagsByte;
  uint8_t rest[3];
};
static_assert(sizeof(ContactRecord) == 24);
inline constexpr uint32_t kContactFlagsMask = 0x08000400;  // bit 27 set, bit 10 clear
inline constexpr uint32_t kContactFlagsWanted = 0x08000000;
inline constexpr uint8_t kContactByteBit = 0x80;
// The two barrel nodes' ids; id AND kBarrelIndexMask is their node index (44, 42).
inline constexpr uint32_t kBarrelNodeIds[2] = {0x0BD4002C, 0x0BD4002A};
inline constexpr uint32_t kBarrelIndexMask = 0x2E;
// The host object's first bytes the test reads (stage id, node array and count in it).
inline constexpr uint32_t kHostHeadBytes = 52;

// ---- the decisions

// True when the player (0 or 1) was hit into a barrel of the live TITAN console host,
// with every host read guarded: a failed read answers false.
bool TitanBarrelTest(uint32_t player);
// The reaction kind for the host's result on the hit argument: 9 becomes 11 when the
// test passes for it.
uint32_t BarrelKind(uint32_t result, uint32_t hit);
// The motion for the host's result on (block, kind): with kind 10 and a host barrel
// motion, +330 when the block is a fighter's and the test passes for that fighter.
uint32_t BarrelMotion(uint32_t result, uint32_t block, uint32_t kind);
// Both, keeping the thread's last-error value as the host function left it.
uint32_t VESK_CDECL BarrelKindAfter(uint32_t result, uint32_t hit);
uint32_t VESK_CDECL BarrelMotionAfter(uint32_t result, uint32_t block, uint32_t kind);

// ---- the hooks

// The host functions the hooks call: the ones at hostBase.
void AimBarrelHooks(uintptr_t hostBase);

#if !defined(__i386__)
// The host function, then the decision (the 64-bit build's stand-in for the entries).
uint32_t BarrelKindHook(uintptr_t hit);
uint32_t BarrelMotionHook(uintptr_t block, uintptr_t kind);
#endif
// What the two calls reach: the hooks, or on i686 their entries.
uintptr_t BarrelKindHookAddress();
uintptr_t BarrelMotionHookAddress();

// The install step: every guard holds (the table word, the four motions, both calls
// with their displacements), then both calls are queued to the hooks. False, with
// nothing queued, otherwise.
bool InstallTitanBarrelReaction(InstallContext& context);

}  // namespace TarnMaps::ExtraStages

#if defined(__i386__)
// The i686 entries (assembly): the host's stack and ECX/EDX handed to the host function
// as the host gave them, the stack left as the host function leaves it.
extern "C" void tarn_BarrelKindHook();
extern "C" void tarn_BarrelMotionHook();
#endif
