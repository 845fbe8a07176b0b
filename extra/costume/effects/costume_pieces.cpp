/*
 * Builds and runs a costume break's flying pieces as a native host effect. CreateCostumePieces
 * checks the switch, the victim's costume, the host routines and the pieces work pack before it
 * allocates anything. It then allocates a host record, sets up the instance with a private class
 * whose update and draw slots are CostumePiecesUpdate and CostumePiecesDraw, runs both bank packs'
 * channels to build emitter lists, and links the record. PiecesKey decides whether the channels
 * use the common model's textures or a copy of the victim's texture list held in one of the
 * rotating low-memory pages. Update and draw each run inside a costume-fx scope, and they stop the
 * effect when the scope fails or the effect belongs to an earlier round.
 */
#include "extra/costume/effects/costume_pieces.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>

#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "common/memory/low_memory.h"
#include "extra/costume/costume_model.h"
#include "extra/costume/effects/child_draw.h"
#include "extra/costume/effects/destruction_diagnostics.h"
#include "extra/costume/effects/effect_host_calls.h"
#include "extra/costume/effects/piece_textures.h"
#include "extra/costume/events/online/costume_fx_scope.h"
#include "extra/costume/glue/runtime_glue.h"
#include "extra/costume/state_costumes.h"

namespace vesk::extra {
namespace {

namespace Host = CostumeFxHost;
using Host::Routine;

// Number of host class words copied into the private class; the update and draw slots are then
// replaced.
constexpr size_t kEffectClassWords = 8;
constexpr uint32_t kUpdateSlot = 1;
constexpr uint32_t kDrawSlot = 2;
constexpr size_t kTexturesLine = 128;
// Used only for the upper end of the logged texture range, first..first+7.
constexpr uint32_t kLastPieceTexture = kPieceTextureSlots - 1;
// The value that the first, third and fourth words of every channel must hold.
constexpr uint32_t kChannelOne = 1;

// Each of these routines must start with the supported build's bytes before any pieces are
// created.
constexpr Routine kPiecesRoutines[] = {Routine::kAlloc, Routine::kFree,  Routine::kConstruct, Routine::kSlot0,
                                       Routine::kSlot1, Routine::kCall2, Routine::kSpawn,     Routine::kEmitter,
                                       Routine::kPieceChannel};

// A host word that must currently hold the address of the given routine, so a class table that
// differs from the supported build is refused.
struct ClassWord {
  uint32_t word;
  uint32_t routine;
};
constexpr ClassWord kPiecesClassWords[] = {{Host::GameClassWordA, Host::GameVtblEntryA},
                                           {Host::GameClassWordB, Host::GameVtblEntryB}};

PrivateClass g_piecesClass;
// Published once by compare-exchange and never replaced.
std::atomic<uint8_t*> g_pages{nullptr};
// Picks the next page modulo kPiecePages; it moves on only after a successful copy.
std::atomic<uint32_t> g_nextPage{0};

uint32_t PiecesClass() {
  const ClassSlot slots[] = {{kUpdateSlot, reinterpret_cast<const void*>(&CostumePiecesUpdate)},
                             {kDrawSlot, reinterpret_cast<const void*>(&CostumePiecesDraw)}};
  return PreparePrivateClass(g_piecesClass, Host::GameEffectClass, kEffectClassWords, slots);
}

// The model block of the actor: its +0x08 names a cell holding the block's address.
uint32_t VictimModel(uint32_t actor) {
  // A failed read of either word gives 0, which IsDestructionCostume treats as no match.
  uint32_t cell = 0;
  uint32_t block = 0;
  if (!GuardedReadU32(HostPointer(actor) + offsetof(GameActor, modelCell), &cell) ||
      !GuardedReadU32(HostPointer(cell), &block))
    return 0;
  return block;
}

// A known costume with a broken form, by its size word and header hash alone.
bool IsDestructionCostume(uint32_t model) {
  // Model 0 means no readable model, so the header match is skipped.
  if (model == 0) return false;
  const CostumeModel* row = MatchCostumeHeader(StateCostumes::ActiveTables(), HostPointer(model));
  return row != nullptr && row->kind == kDestructionKind;
}

bool PiecesHostReady() {
  // All routines are checked first; then each class word is read and compared with its routine's
  // address as resolved in this process.
  for (Routine routine : kPiecesRoutines) {
    if (!Host::HostRoutineReady(routine)) return false;
  }
  for (const ClassWord& c : kPiecesClassWords) {
    uint32_t value = 0;
    if (!GuardedReadU32(CostumeFxAt(c.word), &value) || value != static_cast<uint32_t>(CostumeFxAt(c.routine)))
      return false;
  }
  return true;
}

bool StartsAsModel(uint32_t model) {
  // A failed read counts as not a model.
  uint8_t magic[sizeof kModelMagic];
  return ReadHostBlock(model, magic, sizeof magic) && std::memcmp(magic, kModelMagic, sizeof magic) == 0;
}

// Every channel {1, slot, 1, 1} with a slot 0..7, no slot twice across both packs.
bool PieceChannelsUsable(std::span<const uint8_t> workPack) {
  // Marks slots across both packs, so a slot used twice anywhere rejects the effect.
  bool seen[kPieceTextureSlots] = {};
  for (uint32_t pack : kPiecesBankPacks) {
    for (uint32_t channel : kPieceChannels) {
      PieceChannelWords w;
      // Bounds check before the copy; for example the last channel needs 0x560 + 0x3C0 + 16 =
      // 0x930 bytes of work pack.
      if (pack + channel + sizeof w > workPack.size()) return false;
      std::memcpy(&w, workPack.data() + pack + channel, sizeof w);
      if (w.one != kChannelOne || w.one2 != kChannelOne || w.one3 != kChannelOne) return false;
      if (w.slot >= kPieceTextureSlots || seen[w.slot]) return false;
      seen[w.slot] = true;
    }
  }
  return true;
}

// Puts GuardedRead's arguments in the order OpenBlock's reader takes.
bool ReadThroughGuard(uintptr_t address, void* out, size_t n) { return GuardedRead(out, address, n); }

// The first caller allocates all pages in low memory. When two threads race, the loser frees its
// block and uses the winner's, which the failed compare-exchange has put into expected.
uint8_t* PiecePages() {
  if (uint8_t* pages = g_pages.load(std::memory_order_acquire)) return pages;
  auto* fresh = static_cast<uint8_t*>(AllocateLow(kPiecePages * kPiecePageBytes, PAGE_READWRITE));
  if (fresh == nullptr) return nullptr;
  uint8_t* expected = nullptr;
  if (g_pages.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) return fresh;
  FreeLow(fresh);
  return expected;
}

std::optional<VictimPieceTextures> TakeVictimPieces(uint32_t actor, uint32_t piecesList) {
  const uint32_t model = VictimModel(actor);
  const auto victim = OpenBlock(HostPointer(model), ReadThroughGuard);
  const auto list = OpenBlock(HostPointer(piecesList), ReadThroughGuard);
  // Both blocks are opened before the zero checks; the result counts only when both addresses are
  // nonzero and both blocks opened.
  if (model == 0 || piecesList == 0 || !victim || !list) return std::nullopt;
  const auto pieces = FindPieceTextures(*victim);
  uint8_t* pages = PiecePages();
  if (!pieces || pages == nullptr) return std::nullopt;
  // The page index wraps: with 16 pages, a count of 17 picks page 1.
  uint8_t* page = pages + g_nextPage.load(std::memory_order_relaxed) % kPiecePages * kPiecePageBytes;
  uint32_t pageAddress = 0;
  // The page must convert to a 32-bit host address, or the host could not use the copy.
  if (!ToHostPointer(reinterpret_cast<uintptr_t>(page), &pageAddress)) return std::nullopt;
  // The copied list's texture section is pointed at the victim model plus the section offset found
  // in it.
  if (!CopyPieceList(*list, piecesList, pageAddress, model + pieces->textureSection,
                     std::span<uint8_t, kPiecePageBytes>(page, kPiecePageBytes)))
    return std::nullopt;
  // Advanced only after a successful copy, so a failed attempt uses the same page again.
  g_nextPage.fetch_add(1, std::memory_order_relaxed);
  return VictimPieceTextures{pageAddress, pieces->first};
}

// The default key uses the common model and the pieces texture base; it is replaced only when the
// pieces bit is on and the victim's textures can be used.
EmitterKeyRecord PiecesKey(uint32_t instance, uint32_t commonModel, uint32_t victim) {
  EmitterKeyRecord key{};
  key.group = kEmitterGroup;
  key.textureBase = kPiecesTextureBase;
  key.model = commonModel;
  key.emitters = instance + kFieldFirstEmitter;
  if (!CostumePiecesOn(CostumeEffectsWord())) return key;
  if (const auto textures = FindVictimPieceTextures(victim, commonModel)) {
    key.model = textures->list;
    key.textureBase = textures->first;
  }
  return key;
}

void RunPack(const EmitterKeyRecord& key, uint32_t bankPack) {
  // Zeroed and aligned to 16 before the host's emitter call fills it; the same description then
  // goes to each channel call.
  alignas(16) uint8_t description[kEmitterDescriptionBytes] = {};
  const uint32_t list = Host::HostEffectEmitter(reinterpret_cast<uintptr_t>(description), bankPack);
  // No list: the channels would work on the bytes near address 0.
  if (list == 0) return;
  for (uint32_t channel : kPieceChannels) {
    // Each channel gets the channel's address within the list together with the list's start.
    const uint32_t pair[2] = {list + channel, list};
    Host::HostPieceChannel(reinterpret_cast<uintptr_t>(&key), reinterpret_cast<uintptr_t>(pair),
                           reinterpret_cast<uintptr_t>(description));
  }
}

// Stores the float's bit pattern through the effect word writer.
void PutFloat(uintptr_t address, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  PutEffectWordAt(address, bits);
}

}  // namespace

bool CreateCostumePieces(const ActorSnapshot& victim, uint32_t ownerObject, uint32_t commonModel) {
  // Ends the timing on every return, refusals included.
  const DestructionTimingScope timing(DestructionPhase::kCreate);
  if (!RuntimeGlue::CurrentSwitches().originalSchoolgirlParticles) return false;
  // The checks run before the allocation, so a refusal leaves nothing to free.
  if (!IsDestructionCostume(VictimModel(victim.actor))) return false;
  if (!PiecesHostReady() || !StartsAsModel(commonModel)) return false;
  std::array<uint8_t, kLargestWorkPack> pack{};
  const uint32_t workPack = FindEffectWorkPack(commonModel, CostumePiecesEffectKey(), kPiecesBank, pack);
  if (workPack == 0 || !PieceChannelsUsable(pack)) return false;
  // A copy of host data: made before the allocation, nothing to undo.
  const uint32_t classPointer = PiecesClass();
  if (classPointer == 0) return false;
  const uint32_t record = Host::HostAlloc(sizeof(NativeEffectRecord));
  if (record == 0) return false;
  // The instance lies inside the record at a fixed offset; the record is what gets linked or
  // discarded.
  const uint32_t instance = record + static_cast<uint32_t>(offsetof(NativeEffectRecord, instance));
  SetUpEffectInstance(instance, victim, ownerObject, classPointer);
  PutFloat(HostPointer(instance) + kFieldLife, kPiecesLife);
  PlaceEffectAtActor(instance, victim);
  // The key is built after placement, and the host's emitter call reads it by address in RunPack.
  const EmitterKeyRecord key = PiecesKey(instance, commonModel, victim.actor);
  // The bank pack offsets are relative to the work pack's address.
  for (uint32_t bankPack : kPiecesBankPacks) RunPack(key, workPack + bankPack);
  // Short-circuited: the alive word is set only when lists exist, and the record is linked only
  // after that store works; any failure discards the record.
  if (!EffectHasLists(instance) || !PutEffectWordAt(HostPointer(instance) + kFieldAlive, 1) ||
      !LinkEffectRecord(record)) {
    DiscardEffectRecord(record);
    return false;
  }
  PushCostumeLog(
      "OFFLINE original destruction candidate queued: eight root-relative texture channels via443020; runtime "
      "fidelity unvalidated.");
  // No update argument, so delta and tick log as zero.
  LogDestructionDiagnostic(instance, "queued", 0);
  return true;
}

std::optional<VictimPieceTextures> FindVictimPieceTextures(uint32_t actor, uint32_t piecesList) {
  // Either outcome is logged, so each call leaves a line saying which textures the pieces wear.
  const auto textures = TakeVictimPieces(actor, piecesList);
  if (!textures) {
    PushCostumeLog("Costume pieces: victim WGT_eff not usable, common white pieces kept.");
    return std::nullopt;
  }
  char line[kTexturesLine];
  std::snprintf(line, sizeof line, "Costume pieces: WGT_eff textures %u..%u of victim TMC (PS4 CBDF20).",
                textures->first, textures->first + kLastPieceTexture);
  PushCostumeLog(line);
  return textures;
}

bool PieceStepApplies(float dt, float remainingLife) {
  // A NaN life fails the greater-than test as well. For example dt 0.5 with life 5 applies, while
  // dt 20 does not.
  return std::isfinite(dt) && dt >= 0.0f && dt <= kLargestPieceStep && remainingLife > 0.0f;
}

uint32_t VESK_THISCALL CostumePiecesUpdate(uintptr_t instance, uintptr_t argument) {
  const DestructionTimingScope timing(DestructionPhase::kUpdate);
  const auto self = static_cast<uint32_t>(instance);
  // The scope is entered before anything else and left on both branches, so it always pairs up.
  CostumeFxGuard guard;
  EnterCostumeFxScope(guard);
  uint32_t result = 0;
  ActorSnapshot owner{};
  if (guard.ok == 0 || !EffectFromThisRound(self) ||
      !TakeActorSnapshot(EffectWordAt(instance + kFieldOwner), &owner)) {
    // When stopped, the result stays 0 and the host update does not run.
    StopEffect(self);
  } else {
    // The host's native update runs first; our placement and life step follow it.
    result = Host::HostEffectSlot1(self, argument);
    LogDestructionDiagnostic(self, "updated", argument);
    // The argument's first float is the step; an unreadable step gives NaN, and PieceStepApplies
    // rejects that.
    const float dt = Host::FloatAt(argument, NAN);
    const float life = Host::FloatAt(instance + kFieldLife, NAN);
    if (PieceStepApplies(dt, life)) {
      PlaceEffectAtActor(self, owner);
      // Once life reaches 0 or below, later steps skip both the placement and the decrement.
      PutFloat(instance + kFieldLife, life - dt);
    }
  }
  LeaveCostumeFxScope(guard);
  return result;
}

uint32_t VESK_THISCALL CostumePiecesDraw(uintptr_t instance, uintptr_t argument) {
  const DestructionTimingScope timing(DestructionPhase::kDraw);
  const auto self = static_cast<uint32_t>(instance);
  CostumeFxGuard guard;
  EnterCostumeFxScope(guard);
  uint32_t result = 0;
  // Unlike update, draw needs no owner snapshot; only the scope and the round are checked.
  if (guard.ok == 0 || !EffectFromThisRound(self)) {
    StopEffect(self);
  } else {
    LogDestructionDiagnostic(self, "draw", 0);
    result = DrawWithCopiedContext(self, argument, nullptr);
  }
  LeaveCostumeFxScope(guard);
  return result;
}

}  // namespace vesk::extra
