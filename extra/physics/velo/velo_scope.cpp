// The per-actor slots and the scope that swaps the console values in and out.
#include <cstring>
#include <new>

#include "common/host/host_address.h"
#include "extra/costume/costume_model.h"
#include "extra/costume/state_costumes.h"
#include "extra/physics/velo/velo_engine.h"
#include "extra/physics/velo/velo_native.h"

namespace vesk::extra {
namespace {

// Guards g_slots and g_slotCounter. RecordActorState and the Scope constructor hold it exclusively
// around every ActorSlotFor call and every slot update.
SRWLOCK g_slotLock = SRWLOCK_INIT;
// A slot whose object is 0 is free. ActorSlotFor prefers the slot that already holds an object
// over a free one.
ActorSlot g_slots[kActorSlots];
// Counts evictions when no slot is free. The first eviction takes slot 0, the next slot 1, and it
// wraps back to slot 0 after the last.
uint32_t g_slotCounter = 0;

#ifdef VESK_TEST_SEAMS
const CostumeTables* g_testTables = nullptr;
#endif

CostumeTables ModelTables() {
#ifdef VESK_TEST_SEAMS
  if (g_testTables != nullptr) return *g_testTables;
#endif
  return StateCostumes::Data::Tables();
}

// Depth of live scopes on this thread. Only the scope that raises it from 0 swaps the host values.
thread_local uint32_t t_scopeDepth = 0;

uint8_t* At(uint32_t address) { return reinterpret_cast<uint8_t*>(HostPointer(address)); }
uint32_t U32At(uint32_t address) { return LoadHostU32(HostPointer(address)); }
void PutU32(uint32_t address, uint32_t value) { std::memcpy(At(address), &value, sizeof value); }

// Resets every field to its default, so a reused slot forgets the previous object's snapshot.
// kModelRowUnknown forces a new model identification, and kFicheNotLooked forces a new fiche
// lookup.
void Claim(ActorSlot& slot, uint32_t object) {
  slot = ActorSlot{};
  slot.object = object;
  slot.modelRow = kModelRowUnknown;
  slot.fiche = kFicheNotLooked;
}

// Snapshots the body's swing index and its 14 side values (7 per side) before any swap writes over
// them. ~Scope writes these back, and initialised stops the constructor from snapshotting again
// for the same actor.
void RecordNatives(ActorSlot& slot, uint32_t object, uint32_t actor) {
  slot.actor = actor;
  slot.nativeSwing = U32At(object + kBodySwingIndex);
  std::memcpy(slot.nativeValues, At(object + kBodySide0), kSideBytes);
  std::memcpy(slot.nativeValues + kSideValues, At(object + kBodySide1), kSideBytes);
  slot.initialised = 1;
}

// The form the node flag bytes show: 0 or 1 when every considered op agrees with
// exactly one form, else the stored form stands.
uint32_t FormFromNodes(const CostumeTables& tables, const CostumeModel& row, uint32_t actor, uint32_t stored) {
  // The node flag bytes lie between start and end. A span shorter than nodeCount, or an unreadable
  // one, leaves the stored form.
  const uint32_t start = U32At(actor + kActorNodeStart);
  const uint32_t end = U32At(actor + kActorNodeEnd);
  if (end < start || end - start < row.nodeCount || !IsReadableCached(start, row.nodeCount)) return stored;
  bool allForm0 = true;
  bool allForm1 = true;
  bool seen = false;
  for (const CostumeOp& op : tables.OpsOf(row)) {
    // A node past the row's count makes the whole reading void, so the stored form stands.
    if (op.node >= row.nodeCount) return stored;
    // Ops that keep the host's byte, or that do not tell the two forms apart, say nothing.
    if (op.form0 > 1 || op.form1 > 1 || op.form0 == op.form1) continue;
    const uint8_t value = At(start)[op.node];
    seen = true;
    allForm0 = allForm0 && value == op.form0;
    allForm1 = allForm1 && value == op.form1;
  }
  // Once seen is set, both flags cannot stay true, so equal flags mean no single form fits every
  // byte. For example, two ops with form0 0 and form1 1 that read 1 and 1 give form 1, while
  // reading 1 and 0 keeps the stored form.
  if (!seen || allForm0 == allForm1) return stored;
  return allForm0 ? 0 : 1;
}

// Steps 7-8: the form of the actor's costume, the slot's model row kept up to date.
uint32_t CurrentForm(ActorSlot& slot, uint32_t actor, uint32_t model) {
  // No model gives form 0 without touching the slot.
  if (model == 0) return 0;
  const CostumeTables tables = ModelTables();
  // A new or changed model is identified once and its form reset to 0, which FormFromNodes keeps
  // if the node bytes say nothing.
  if (slot.modelRow == kModelRowUnknown || slot.model != model) {
    slot.model = model;
    const CostumeModel* row = IdentifyCostumeModel(tables, model);
    slot.modelRow = row == nullptr ? kModelRowNone : static_cast<int32_t>(row - tables.models.data());
    slot.form = 0;
  }
  // Only a found row (index >= 0) is read from the node bytes. Otherwise the slot's form is
  // returned as it was.
  if (slot.modelRow >= 0) slot.form = FormFromNodes(tables, tables.models[slot.modelRow], actor, slot.form);
  return slot.form;
}

// Step 9: the slot's fiche, looked up again only when the key changed.
int32_t CurrentFiche(ActorSlot& slot, uint32_t object, uint32_t character, uint8_t costume, uint32_t form) {
  // Costume goes in bits 8..15, character from bit 16 up, and form in the low bits. For example,
  // character 5, costume 2, form 1 gives 0x50201.
  const uint32_t key = uint32_t{costume} << 8 | character << 16 | form;
  // Claim sets fiche to kFicheNotLooked, so a fresh slot looks up even if its default key happens
  // to match.
  if (key == slot.ficheKey && slot.fiche != kFicheNotLooked) return slot.fiche;
  slot.ficheKey = key;
  const VeloTables& tables = PS4Velo::Tables();
  // Null kRows means no table file was decoded, and that answers kFicheNone just as an unmatched
  // lookup does.
  const int32_t fiche = tables.kRows == nullptr ? kFicheNone : FindFiche(tables, character, costume, static_cast<uint8_t>(form));
  const uint8_t* record = fiche >= 0 ? FicheAt(tables, fiche) : nullptr;
  const CostumeTables models = ModelTables();
  VeloLog("Velo maison : obj=%p personnage=%lu costume=%u forme=%d fiche=%d vib=%u def=%u bal=%u modele=%s",
          reinterpret_cast<void*>(HostPointer(object)), static_cast<unsigned long>(character), costume,
          static_cast<int>(form), fiche >= 0 ? fiche : -1, record ? record[kFicheVib] : 0u,
          record ? record[kFicheDef] : 0u, record ? record[kFicheBal] : 0u,
          slot.modelRow >= 0 ? models.models[slot.modelRow].name : "natif");
  slot.fiche = fiche;
  return fiche;
}

void SetEngineVariablesAtRest() {
  Velo_LimitB = kRestLimit;
  Velo_LimitC = kRestLimit;
  Velo_PressLimit = kRestLimit;
  Velo_PressScale = kRestPressScale;
  Velo_Split = 0;
  Velo_Peak = nullptr;
}

}  // namespace

// The caller holds g_slotLock. The order is: the slot holding object, then the first free slot,
// then eviction in turn.
ActorSlot& ActorSlotFor(uint32_t object) {
  for (ActorSlot& slot : g_slots) {
    if (slot.object == object) return slot;
  }
  for (ActorSlot& slot : g_slots) {
    if (slot.object == 0) {
      Claim(slot, object);
      return slot;
    }
  }
  ActorSlot& taken = g_slots[g_slotCounter % kActorSlots];
  ++g_slotCounter;
  Claim(taken, object);
  return taken;
}

// Unlike the constructor, this claims the slot anew even when it already held object. That drops
// the cached model row and fiche before the fresh snapshot.
void RecordActorState(uint32_t object, uint32_t actor) {
  if (!IsReadableCached(object, kBodyObjectReadable)) return;
  AcquireSRWLockExclusive(&g_slotLock);
  ActorSlot& slot = ActorSlotFor(object);
  Claim(slot, object);
  RecordNatives(slot, object, actor);
  ReleaseSRWLockExclusive(&g_slotLock);
}

namespace OursVelo {

// Tick of the last settings reload, shared by all scopes. The unsigned difference now - last stays
// correct across GetTickCount's wrap to 0.
DWORD Scope::last = 0;

Scope::Scope(uint32_t object) {
  // With Velo off, entered_ stays unset, so ~Scope leaves the depth alone.
  if (VeloFlag == 0) return;
  // Set before the depth test so that every raised depth is lowered in ~Scope, including in nested
  // scopes.
  entered_ = 1;
  if (t_scopeDepth++ != 0) return;  // an engine call inside the actor update: the outer scope swapped
  // These early returns leave object_ 0, so ~Scope only lowers the depth and restores nothing.
  if (!IsReadableCached(object, kBodyObjectReadable) || U32At(object) == 0) return;
  const DWORD now = GetTickCount();
  if (now - last >= kSettingsCheckMs) {
    last = now;
    ReloadEngineSettings(false);
  }
  const uint32_t actor = U32At(object + kBodyActor);
  if (!IsReadableCached(actor, kActorReadable)) return;
  const uint32_t cell = U32At(actor + kActorModelCell);
  const uint32_t model = IsReadableCached(cell, sizeof(uint32_t)) ? U32At(cell) : 0;

  AcquireSRWLockExclusive(&g_slotLock);
  ActorSlot& slot = ActorSlotFor(object);
  // A different actor behind the same body object, or an unrecorded slot, needs a new snapshot.
  // Otherwise the earlier one is kept, since the previous scope wrote it back into the body.
  if (slot.actor != actor || slot.initialised == 0) RecordNatives(slot, object, actor);
  const uint32_t character = U32At(actor + kActorCharacter);
  const uint8_t costume = At(actor)[kActorCostume];
  const uint32_t form = CurrentForm(slot, actor, model);
  const int32_t fiche = CurrentFiche(slot, object, character, costume, form);
  // object_ and slot_ are set only on this full path, and that marks the scope as one that
  // swapped.
  object_ = object;
  slot_ = &slot;
  Swap(slot, fiche);
  ReleaseSRWLockExclusive(&g_slotLock);
}

void Scope::Swap(ActorSlot& slot, int32_t fiche) {
  const VeloTables& tables = PS4Velo::Tables();
  const NativeTables& native = VeloNativeTables();
  // The host's current mode word is saved, not assumed. The mode word, option bytes +64..+95 and
  // state table are swapped on every entry, with or without a fiche.
  savedMode_ = LoadHostU32(HostAt(kModeWordOffset));
  std::memcpy(reinterpret_cast<void*>(HostAt(kModeWordOffset)), &kVeloModeWord, sizeof kVeloModeWord);
  std::memcpy(reinterpret_cast<void*>(HostAt(GameOptionTable + kOptionSwapOffset)), tables.kOptVelo,
              kOptionSwapSize);
  std::memcpy(reinterpret_cast<void*>(HostAt(kStateTableOffset)), native.veloState, kStateTableSize);

  const uint8_t* record = fiche >= 0 ? FicheAt(tables, fiche) : nullptr;
  // nativeSwing comes from the snapshot, not the body's current word, so the mapping always starts
  // from the native index.
  const uint32_t s = slot.nativeSwing;
  // An index of 10 or more leaves the body's index, the swing table and swingIndex_ untouched, so
  // ~Scope restores no swing record. For example, native 2 runs as 7, and native 7 stays 7.
  if (s < kSwingRecords) {
    // The console records sit at 5..9: a native index 0..4 runs as its console twin.
    const uint32_t used = s < kNativeSwingRecords ? s + kNativeSwingRecords : s;
    PutU32(object_ + kBodySwingIndex, used);
    swingIndex_ = static_cast<int32_t>(used);
    // A fiche with bal set supplies the 68 bytes. Otherwise the console record is used, and only
    // 68 of its 72 bytes reach the host.
    const uint8_t* source = record != nullptr && record[kFicheBal] != 0 ? record + kFicheSwing : tables.kSwing[used];
    std::memcpy(reinterpret_cast<void*>(HostAt(kSwingTableOffset + used * kSwingRecordSize)), source,
                kSwingRecordSize);
  }
  if (record != nullptr) {
    const uint32_t press = U32At(object_ + kBodyPressIndex);
    // Only a fiche with def set and a press index 0..3 swaps a press record. pressIndex_ tells
    // ~Scope which record to restore.
    if (press < kPressRecords && record[kFicheDef] != 0) {
      pressIndex_ = static_cast<int32_t>(press);
      std::memcpy(reinterpret_cast<void*>(HostAt(kPressTableOffset + press * kPressRecordSize)), record + kFichePress,
                  kPressRecordSize);
    }
    // With vib clear, the snapshot itself is written, so the body keeps its native values. With no
    // fiche at all, the side values are not written.
    const uint8_t* values = record[kFicheVib] != 0 ? record + kFicheActorValues
                                                   : reinterpret_cast<const uint8_t*>(slot.nativeValues);
    std::memcpy(At(object_ + kBodySide0), values, kSideBytes);
    std::memcpy(At(object_ + kBodySide1), values + kSideBytes, kSideBytes);
  }
  // Limit C follows its own switch. The body-input switch sets the other limits, the split and
  // this slot's echo peak buffer, and ~Scope resets all of them.
  const EngineSwitches switches = CurrentEngineSwitches();
  if (switches.ps4LimitC != 0) Velo_LimitC = ReadF32(tables.kOptVelo + kOptLimitC);
  if (switches.ps4BodyInput != 0) {
    Velo_LimitB = ReadF32(tables.kOptVelo + kOptLimitB);
    Velo_PressLimit = ReadF32(tables.kOptVelo + kOptPressLimit);
    Velo_PressScale = ReadF32(tables.kOptVelo + kOptPressScale);
    Velo_Peak = switches.ps4BodyEcho != 0 ? slot.echoPeak : nullptr;
    Velo_Split = 1;
  }
}

// No lock here: the swap must come undone whatever the other threads hold.
Scope::~Scope() {
  // Lowered for every scope that raised it, including nested and early-returning ones.
  if (entered_ != 0) --t_scopeDepth;
  if (object_ == 0) return;
  const NativeTables& native = VeloNativeTables();
  // The body comes back from the slot's snapshot. The tables come back from VeloNativeTables, but
  // only at the swing and press records Swap changed.
  PutU32(object_ + kBodySwingIndex, slot_->nativeSwing);
  std::memcpy(At(object_ + kBodySide0), slot_->nativeValues, kSideBytes);
  std::memcpy(At(object_ + kBodySide1), slot_->nativeValues + kSideValues, kSideBytes);
  if (swingIndex_ >= 0) {
    const size_t at = static_cast<size_t>(swingIndex_) * kSwingRecordSize;
    std::memcpy(reinterpret_cast<void*>(HostAt(kSwingTableOffset + at)), native.swing + at, kSwingRecordSize);
  }
  if (pressIndex_ >= 0) {
    const size_t at = static_cast<size_t>(pressIndex_) * kPressRecordSize;
    std::memcpy(reinterpret_cast<void*>(HostAt(kPressTableOffset + at)), native.press + at, kPressRecordSize);
  }
  // Restored unconditionally, because Swap writes these on every swapping entry.
  std::memcpy(reinterpret_cast<void*>(HostAt(GameOptionTable + kOptionSwapOffset)), native.option, kOptionSwapSize);
  std::memcpy(reinterpret_cast<void*>(HostAt(kStateTableOffset)), native.state, kStateTableSize);
  std::memcpy(reinterpret_cast<void*>(HostAt(kModeWordOffset)), &savedMode_, sizeof savedMode_);
  SetEngineVariablesAtRest();
}

}  // namespace OursVelo

#ifdef VESK_TEST_SEAMS
void SetVeloCostumeTablesForTests(const CostumeTables* tables) { g_testTables = tables; }

// Frees every slot and restarts eviction at slot 0, under the lock.
void ResetActorSlotsForTests() {
  AcquireSRWLockExclusive(&g_slotLock);
  for (ActorSlot& slot : g_slots) slot = ActorSlot{};
  g_slotCounter = 0;
  ReleaseSRWLockExclusive(&g_slotLock);
}
#endif

}  // namespace vesk::extra

using vesk::extra::EngineCall;

extern "C" void VeloEngine_RecordActor(uint32_t object, uint32_t actor) {
  vesk::extra::RecordActorState(object, actor);
}

extern "C" void VeloEngine_Begin(uint32_t object, EngineCall* call) {
  // Each engine call starts with an empty readable cache, made current so that the scope's
  // IsReadableCached checks fill it. The previous cache is kept to be put back at the end.
  std::memset(&call->cache, 0, sizeof call->cache);
  call->previous = vesk::extra::SwapCurrentReadableCache(&call->cache);
  // The Scope lives in the caller's EngineCall storage, so Begin must be paired with exactly one
  // End or EndUpdate on the same call.
  new (call->scope) vesk::extra::OursVelo::Scope(object);
}

namespace {

void EndScope(EngineCall* call) {
  // The Scope was created by placement new in raw storage, hence launder. This runs the destructor
  // without freeing the storage.
  std::launder(reinterpret_cast<vesk::extra::OursVelo::Scope*>(call->scope))->~Scope();
}

}  // namespace

extern "C" void VeloEngine_End(EngineCall* call) {
  EndScope(call);
  vesk::extra::SwapCurrentReadableCache(call->previous);
}

extern "C" void VeloEngine_EndUpdate(EngineCall* call, uint32_t object, float frames, uint32_t bones) {
  // The scope closes first, so the host values are native again before the update hook runs. The
  // call's cache is replaced only after the hook has used it.
  EndScope(call);
  vesk::extra::AfterVeloActorUpdate(object, frames, bones, call->cache);
  vesk::extra::SwapCurrentReadableCache(call->previous);
}
