// What the costume effects share of the host's native effects: the record the host's
// actor list walks, the effect keys and bank layouts, the private copies of the host's
// class tables, the placement at the fighter and the draw over a copied effect context.
// A created effect belongs to the host once linked: the host updates, draws and
// destroys it; the plug-in only ever stops it (alive 0).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common/host/host_call.h"
#include "extra/costume/events/event_host.h"

namespace vesk::extra {

// ---- the host records

// The effect instance, 216 bytes (only the fields used here).
struct NativeEffectInstance {
  uint32_t classTable;  // points into a class table, the table's second word
  uint32_t alive;       // 1 while it has emitter lists; 0 stops it
  uint32_t unknown08;
  uint32_t ownerActor;  // set by the host constructor
  uint32_t unknown10[2];
  uint32_t firstEmitter;   // the emitters' allocator table
  uint32_t firstList;      // first emitter list (node: +0 next, +8 child)
  uint32_t secondEmitter;  // the emitters' allocator table
  uint32_t secondList;
  uint32_t unknown28;
  float placement[16];  // rows; the last row is the position
  uint8_t unknown6C[0xC0 - 0x6C];
  float remainingLife;
  uint8_t unknownC4[0xD0 - 0xC4];
  uint32_t resetCount;        // the host reset count at creation
  uint32_t wrappersAttached;  // the children's draw wrappers are in place
};
static_assert(offsetof(NativeEffectInstance, alive) == 0x04 && offsetof(NativeEffectInstance, ownerActor) == 0x0C);
static_assert(offsetof(NativeEffectInstance, firstEmitter) == 0x18 && offsetof(NativeEffectInstance, firstList) == 0x1C);
static_assert(offsetof(NativeEffectInstance, secondEmitter) == 0x20 &&
              offsetof(NativeEffectInstance, secondList) == 0x24);
static_assert(offsetof(NativeEffectInstance, placement) == 0x2C && offsetof(NativeEffectInstance, remainingLife) == 0xC0);
static_assert(offsetof(NativeEffectInstance, resetCount) == 0xD0 &&
              offsetof(NativeEffectInstance, wrappersAttached) == 0xD4);
static_assert(sizeof(NativeEffectInstance) == 216);

// What GameAlloc gives: a link of the host's actor list, then the instance.
struct NativeEffectRecord {
  uint32_t next;  // the list's next record
  uint32_t zero;
  uint32_t instancePointer;
  NativeEffectInstance instance;
};
static_assert(offsetof(NativeEffectRecord, instance) == 0x0C && sizeof(NativeEffectRecord) == 228);

inline constexpr uint32_t kFieldAlive = offsetof(NativeEffectInstance, alive);
inline constexpr uint32_t kFieldOwner = offsetof(NativeEffectInstance, ownerActor);
inline constexpr uint32_t kFieldFirstEmitter = offsetof(NativeEffectInstance, firstEmitter);
inline constexpr uint32_t kFieldFirstList = offsetof(NativeEffectInstance, firstList);
inline constexpr uint32_t kFieldSecondEmitter = offsetof(NativeEffectInstance, secondEmitter);
inline constexpr uint32_t kFieldSecondList = offsetof(NativeEffectInstance, secondList);
inline constexpr uint32_t kFieldPlacement = offsetof(NativeEffectInstance, placement);
inline constexpr uint32_t kFieldLife = offsetof(NativeEffectInstance, remainingLife);
inline constexpr uint32_t kFieldResetCount = offsetof(NativeEffectInstance, resetCount);
inline constexpr uint32_t kFieldWrappers = offsetof(NativeEffectInstance, wrappersAttached);

// What every channel routine is handed.
struct EmitterKeyRecord {
  uint32_t zero[4];
  uint32_t group;        // 94
  uint32_t textureBase;  // the effect's first texture
  uint32_t model;        // the model block the textures come from
  uint32_t emitters;     // the instance's +0x18
};
static_assert(sizeof(EmitterKeyRecord) == 32);
inline constexpr uint32_t kEmitterGroup = 94;

// The host's emitter description, filled by GameEffectEmitter.
inline constexpr size_t kEmitterDescriptionBytes = 288;

// The host's effect context (only the fields used here).
inline constexpr size_t kEffectContextBytes = 128;
inline constexpr uint32_t kContextAlpha = 0x68;     // f32
inline constexpr uint32_t kContextMaterial = 0x70;  // f32

// ---- the effect keys and bank layouts

// Selects an effect in the host's common effect bank: a 20-byte host identifier and
// its check value.
struct EffectKey {
  uint32_t identifier;  // the address of the 20 bytes
  uint32_t check;
};
static_assert(sizeof(EffectKey) == 8);
inline constexpr size_t kEffectIdentifierBytes = 20;

// What a key stands for in the host's bank: the 20 identifier bytes and the check
// value. All zero: not recorded.
struct EffectKeyData {
  uint8_t identifier[kEffectIdentifierBytes];
  uint32_t check;
};
static_assert(offsetof(EffectKeyData, check) == kEffectIdentifierBytes);

// The keys as the host takes them (8 bytes), from the plug-in's identifiers and check
// values: the Schoolgirl spheres and ribbons, and the costume pieces. The host data
// they hold is not recorded: until it is, each key is empty (identifier 0), which
// selects nothing and is never handed to the host.
EffectKey SchoolgirlEffectKey();
EffectKey CostumePiecesEffectKey();

#ifdef VESK_TEST_SEAMS
// In place of the shipped keys' data (null: the shipped data again).
void UseEffectKeysForTests(const EffectKeyData* schoolgirl, const EffectKeyData* pieces);
#endif

struct WordRule {
  uint32_t offset;
  uint32_t value;
};

// The layout a bank record and its work pack must have before an effect is built on it.
struct EffectBankLayout {
  std::span<const WordRule> recordWords;
  uint32_t workPackBytes;
  std::span<const WordRule> workPackWords;
  std::span<const uint32_t> bankPacks;  // their offsets in the work pack
  std::span<const WordRule> bankPackWords;
};
inline constexpr size_t kBankRecordBytes = 0xA38;
inline constexpr size_t kLargestWorkPack = 0xA60;
inline constexpr uint32_t kWorkPackSizeWord = 0x0C;
inline constexpr uint8_t kWorkPackTag[8] = {'W', 'o', 'r', 'k', 'P', 'a', 'c', 'k'};
inline constexpr uint8_t kBankPackTag[8] = {'B', 'a', 'n', 'k', 'P', 'a', 'c', 'k'};

// The record and work pack bytes (each as long as the layout says) agree with it: the
// words, both tags and the work pack's own size word.
bool BankLayoutMatches(const EffectBankLayout& layout, std::span<const uint8_t> record,
                       std::span<const uint8_t> workPack);

// The effect the key selects in the model when its record and work pack have the
// layout: the work pack's address, its bytes (as many as the layout says) in workPack;
// 0 otherwise. An empty key is refused before the host's bank is asked.
uint32_t FindEffectWorkPack(uint32_t model, const EffectKey& key, const EffectBankLayout& layout,
                            std::span<uint8_t, kLargestWorkPack> workPack);

// n bytes at a host address, when all of them are readable.
bool ReadHostBlock(uint32_t address, uint8_t* out, size_t n);

// ---- private class tables

// A copy of a host class table, made once and kept for the process. The host sees the
// table from its second word on (its class pointer; the word before it is the host's
// type information), and slots count from there.
inline constexpr size_t kPrivateClassWords = 8;
inline constexpr size_t kClassPointerWord = 1;
struct PrivateClass {
  std::atomic<uint8_t> ready{0};  // set once the copy is complete
  uint32_t words[kPrivateClassWords] = {};
};

struct ClassSlot {
  uint32_t slot;
  const void* function;
};

// The host address of the copy's class pointer: on first use `words` words of the host
// table at tableOffset are copied, with each slot's function put in; 0 when the host
// table cannot be read or an address does not fit a host word. Two threads that copy
// at once write the same words.
uint32_t PreparePrivateClass(PrivateClass& copy, uint32_t tableOffset, size_t words, std::span<const ClassSlot> slots);

// ---- placement and drawing

// The placement for a node position: identity rotation with the position as its last
// row, when all 16 values are finite and at most 10000 in magnitude.
inline constexpr float kPlacementLimit = 10000.0f;
std::optional<std::array<float, 16>> PlacementAt(const float (&position)[4]);

// The fighter's node 2 from the host; the placement becomes it when it is usable.
inline constexpr uint32_t kPlacementNode = 2;
void PlaceEffectAtActor(uint32_t instance, const ActorSnapshot& snapshot);

// Copies the effect context GameEffectSystemPtr points at (skipping the draw when it
// cannot be read), prepares the copy (GameEffectSpawn, then adjust when given), points
// GameEffectSystemPtr at it for GameEffectCall2 on the instance's emitters and puts the
// saved pointer back, also when an exception passes through the draw. The draw's result,
// or 0 when nothing was drawn.
uint32_t DrawWithCopiedContext(uint32_t instance, uintptr_t argument, void (*adjust)(uint8_t* context));

// ---- the effect's life

// After the allocation: the instance zeroed, constructed by the host for the owner,
// given the host reset count, the class pointer and the emitters' table in both places.
void SetUpEffectInstance(uint32_t instance, const ActorSnapshot& snapshot, uint32_t ownerObject,
                         uint32_t classPointer);
// Made since the last host reset: before one, the fighter and its costume may be gone.
bool EffectFromThisRound(uint32_t instance);
void StopEffect(uint32_t instance);
// Either emitter list is there.
bool EffectHasLists(uint32_t instance);

// Pushes the record at the head of the host's actor list.
bool LinkEffectRecord(uint32_t record);
// A constructed effect that never reached the actor list: the host would never destroy
// it, so it is ours to give back (the host's destroy on the instance, then the record
// freed).
void DiscardEffectRecord(uint32_t record);

// Plain host words of our own records and the host's effect objects, through the
// guarded reads and stores.
uint32_t EffectWordAt(uintptr_t address);
bool PutEffectWordAt(uintptr_t address, uint32_t value);
uintptr_t CostumeFxAt(uint32_t offset);

}  // namespace vesk::extra
