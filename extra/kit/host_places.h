// The host places that more than one part of VeskExtra reaches, each defined here once
// as an offset from the host's image base, a routine with its convention beside it, so
// that two parts can never disagree on either. A place only one part reaches stays
// beside that part.
#pragma once

#include <cstdint>

namespace vesk::extra {

// ---- effects: the open burst hooks these slots, the costume effects call them

inline constexpr uint32_t GameEffectSlot0 = 0x13DB00;      // this-call (instance; flags, 0 from us): destroys it
inline constexpr uint32_t GameEffectSlot1 = 0x17EDD0;      // this-call (instance; update argument)
inline constexpr uint32_t GameEffectSystemPtr = 0xEC8F98;  // the current 128-byte effect context
inline constexpr uint32_t GameActorNodePosition = 0x4A3E60;  // cdecl (out float4, actor, node)

// ---- fighters and pads

// The two fighters' player blocks, side 1's kPlayerBlockSize after side 0's.
inline constexpr uint32_t GamePlayerBlock = 0xFD0540;
inline constexpr uint32_t kPlayerBlockSize = 0x6C8;
// The pads' words, one record of kPadWordStride bytes per pad.
inline constexpr uint32_t GamePadWords = 0x2057928;
inline constexpr uint32_t kPadWordStride = 0x2C;
// cdecl (event, 0) -> handle: the host's sound entry, whatever hooks stand on it.
inline constexpr uint32_t GameSoundEntry = 0x557C40;

// ---- sound data: the costume change's sound and the music graph read it

inline constexpr uint32_t GameSoundBankPtr = 0x2070824;          // 8-byte cue records per cue id (the graph table)
inline constexpr uint32_t GameSoundDefinitionsPtr = 0x2070828;   // 8-byte entries per sound id (the music nodes)
inline constexpr uint32_t GameSoundDefinitionCount = 0x207082C;  // u32, the entries' count

// ---- physics: the soft body and the Velo physics reach these

// this-call (body object; f32 elapsed, bone matrices), the callee removing its arguments.
inline constexpr uint32_t GameActorUpdate = 0xC64D0;
// The host's physics tables, the option table (32 f32) first.
inline constexpr uint32_t GameOptionTable = 0xCBD720;

// ---- scenes, menus and resources

// The head of the host's list of model records.
inline constexpr uint32_t GameScenePtrB = 0x20720D4;
inline constexpr uint32_t GameState = 0xF818A0;
// The host's resource table: kAssetEntrySize bytes per resource id, the stored-name
// pointer first.
inline constexpr uint32_t GameAssetTable = 0xDDACF0;
inline constexpr uint32_t kAssetEntrySize = 16;

}  // namespace vesk::extra
