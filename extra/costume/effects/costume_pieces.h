// A costume break's flying pieces, built as a native host effect like the Schoolgirl
// spheres: the pieces effect of the host's common effect model, its two bank packs of
// four texture channels each, a private class whose update and draw are ours, and the
// record linked into the host's actor list. The pieces wear the victim's own textures
// when its model names them (FindVictimPieceTextures), else the common white ones.
#pragma once

#include <cstdint>
#include <optional>

#include "common/host/host_call.h"
#include "extra/costume/effects/native_effect.h"
#include "extra/costume/events/event_host.h"

namespace vesk::extra {

// The pieces column of the bank layout.
inline constexpr uint32_t kPiecesTextureBase = 214;
inline constexpr WordRule kPiecesRecordWords[] = {{0x10, 28}, {0x14, 2}, {0x18, kEmitterGroup},
                                                  {0x1C, kPiecesTextureBase}};
inline constexpr WordRule kPiecesWorkPackWords[] = {{0x18, 2}, {0x1C, 1}, {0x24, 0x50}, {0x50, 0x60}, {0x54, 0x560}};
inline constexpr uint32_t kPiecesBankPacks[] = {0x60, 0x560};
inline constexpr WordRule kPiecesBankPackWords[] = {{0x0C, 0x500}, {0x18, 4}, {0x1C, 0x18}, {0x24, 0x2A0}};
inline constexpr EffectBankLayout kPiecesBank = {kPiecesRecordWords, 0xA60, kPiecesWorkPackWords, kPiecesBankPacks,
                                                 kPiecesBankPackWords};

// Each bank pack's four channels, at these offsets of the pack (and of the emitter list
// the host makes from it): {1, texture slot 0..7, 1, 1}. The eight slots of both packs
// are all different.
inline constexpr uint32_t kPieceChannels[] = {0x2A0, 0x300, 0x360, 0x3C0};
inline constexpr uint32_t kPieceTextureSlots = 8;
struct PieceChannelWords {
  uint32_t one;
  uint32_t slot;
  uint32_t one2;
  uint32_t one3;
};

// The pieces fly for this long (the instance's remaining life).
inline constexpr float kPiecesLife = 5.0f;
// An update step the pieces follow: finite, 0..16.
inline constexpr float kLargestPieceStep = 16.0f;

// The victim's model (the actor's +0x08 names a cell holding it) is a known destruction
// costume, the host's routines and class words are the supported build's, and the
// pieces effect is laid out as tabled; every check before the allocation. An effect
// with no emitter list is destroyed and freed: false. The whole call is timed.
bool CreateCostumePieces(const ActorSnapshot& victim, uint32_t ownerObject, uint32_t commonModel);

// The victim's eight piece textures: the pieces texture list copied into the next of
// 16 rotating 1 KiB pages with its second section at the victim's texture block, and
// the first texture index. Logs which textures were taken, or that the white pieces stay.
struct VictimPieceTextures {
  uint32_t list;   // the copy's host address
  uint32_t first;  // the victim's first piece texture
};
inline constexpr uint32_t kPiecePages = 16;
std::optional<VictimPieceTextures> FindVictimPieceTextures(uint32_t actor, uint32_t piecesList);

// The update step: dt finite within 0..16 with life left.
bool PieceStepApplies(float dt, float remainingLife);

// The effect's update and draw slots: this-call on the instance, one stack argument,
// which they remove. Each call is timed.
uint32_t VESK_THISCALL CostumePiecesUpdate(uintptr_t instance, uintptr_t argument);
uint32_t VESK_THISCALL CostumePiecesDraw(uintptr_t instance, uintptr_t argument);

}  // namespace vesk::extra
