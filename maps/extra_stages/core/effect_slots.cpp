/*
 * Runs host effect-bank routines for the console stages. TypedDefinition asks the host, in three
 * calls, for a typed view of a record's resource for a given table, and checks the size fields of
 * the definition it gets. ElementPair addresses one element of that definition, and EmitterWork
 * holds the zeroed work area the host prepares on it. BindBankElements, BindBankElementAt and
 * BindBankRange combine these three to call handlers or constructors element by element. NodeAt
 * and ForwardEffectSlot are small accessors for host objects and effect actors.
 */
#include "maps/extra_stages/core/effect_slots.h"

#include "common/host/host_address.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/core/host_at.h"

namespace TarnMaps::ExtraStages {
namespace {

constexpr uint32_t kWordSize = 4;
constexpr uint32_t kMaskBits = 32;

using EffectCall = uint32_t(VESK_THISCALL*)(uintptr_t object, uintptr_t argument);
using BankTypeQuery = uint32_t(VESK_CDECL*)(uintptr_t base, uintptr_t countWord, uintptr_t lookupPair);
using BankTypeLocal = void(VESK_THISCALL*)(uintptr_t local, uintptr_t typeQuery);
using BankTypedView = void(VESK_THISCALL*)(uintptr_t record, uintptr_t output, uintptr_t local);
using BankDefinition = uint32_t(VESK_CDECL*)(uintptr_t handle);
using EmitterSetUp = void(VESK_THISCALL*)(uintptr_t work, uintptr_t entry);
using ModuleHandler = void(VESK_CDECL*)(uintptr_t context, uintptr_t elementPair, uintptr_t work);

uint32_t Word(uintptr_t address) { return vesk::LoadHostU32(address); }

// Rebases a preferred-image address onto the loaded host. For example, with HostBase 0x10000000,
// the preferred address 0x401000 becomes 0x10000000 + 0x1000 = 0x10001000.
uintptr_t FromPreferred(uint32_t address) { return HostBase() + vesk::OffsetFromPreferred(address); }

// The host's typed view of the record's elements for the host table (steps of the
// type query): the definition, or 0 when the host refuses it.
uint32_t TypedDefinition(const EffectRecord* record, uint32_t tableAddress, uint32_t count) {
  const uintptr_t resource = vesk::HostPointer(record->resource);
  const uintptr_t table = FromPreferred(tableAddress);
  // The lookup pair holds the table's rebased address and the word just before the table.
  const uint32_t lookup[2] = {static_cast<uint32_t>(table), Word(table - kWordSize)};
  // The query is given the resource's data start (the resource plus its base-offset word) and its
  // count word.
  const uint32_t query = HostAt<BankTypeQuery>(GameEffectBankC)(resource + Word(resource + kResourceBaseOffset),
                                                                Word(resource + kResourceCountWord),
                                                                reinterpret_cast<uintptr_t>(lookup));
  uint32_t local[2] = {};
  HostAt<BankTypeLocal>(GameEffectBankA)(reinterpret_cast<uintptr_t>(local), query);
  uint32_t output[2] = {};
  HostAt<BankTypedView>(GameEffectBankB)(reinterpret_cast<uintptr_t>(record), reinterpret_cast<uintptr_t>(output),
                                         reinterpret_cast<uintptr_t>(local));
  // The view must name a definition and must carry the host's entry slot word in its second half;
  // otherwise it is refused.
  if (output[0] == 0 || output[1] != Word(HostBase() + GameEffectEntrySlot)) return 0;

  const uint32_t entry = HostAt<BankDefinition>(GameEffectBank)(output[0]);
  // A null definition, or one located at GameEffectEntryVtbl, is refused.
  if (entry == 0 || vesk::HostPointer(entry) == HostBase() + GameEffectEntryVtbl) return 0;
  const uint32_t words = Word(vesk::HostPointer(entry) + kEntryElementWords);
  // The definition must hold at least count elements, with an element size of 1 to 4096 words.
  if (Word(vesk::HostPointer(entry) + kEntryElementCount) < count || words == 0 || words > kMaxElementWords) return 0;
  return entry;
}

// Element index of the typed definition: {its address, the definition}.
void ElementPair(uint32_t entry, uint32_t index, uint32_t (&pair)[2]) {
  const uint32_t data = entry + Word(vesk::HostPointer(entry) + kEntryDataOffset);
  const uint32_t words = Word(vesk::HostPointer(entry) + kEntryElementWords);
  // For example, data 0x5000, 3 words per element and index 2 give 0x5000 + 4 * 2 * 3 = 0x5018.
  pair[0] = data + kWordSize * index * words;
  pair[1] = entry;
}

// The zeroed work area the host sets up on the typed definition.
struct EmitterWork {
  explicit EmitterWork(uint32_t entry) {
    // The host sets up the already zeroed buffer on the definition before any handler sees it.
    HostAt<EmitterSetUp>(GameEffectEmitter)(reinterpret_cast<uintptr_t>(bytes), entry);
  }
  uintptr_t Address() { return reinterpret_cast<uintptr_t>(bytes); }
  alignas(16) uint8_t bytes[kEmitterWorkSize] = {};
};

}  // namespace

uintptr_t NodeAt(uintptr_t object, uint32_t index) {
  if (object == 0) return 0;
  const uint32_t nodes = Word(object + kHostNodeArray);
  const uint32_t count = Word(object + kHostNodeCount);
  // A count of 1024 or more is treated like an out-of-range index and gives 0.
  if (nodes == 0 || count >= kNodeCountLimit || index >= count) return 0;
  return vesk::HostPointer(Word(vesk::HostPointer(nodes) + kWordSize * index));
}

uint32_t VESK_THISCALL ForwardEffectSlot(uintptr_t object, uintptr_t argument) {
  // Without the effect system pointer, the slot returns 0 and the host is not called.
  if (Word(HostBase() + GameEffectSystemPtr) == 0) return 0;
  return HostAt<EffectCall>(GameEffectCall2)(object + kForwardedSubObject, argument);
}

bool BindBankElements(uintptr_t context, const EffectRecord* record, uint32_t tableAddress, const uint32_t* handlers,
                      uint32_t count, uint32_t mask) {
  if (record == nullptr || handlers == nullptr || record->resource == 0) return false;
  if (count == 0 || count > kMaxBankElements) return false;
  const uint32_t entry = TypedDefinition(record, tableAddress, count);
  if (entry == 0) return false;

  // One work area is shared by every handler call of this bind.
  EmitterWork work(entry);
  for (uint32_t i = 0; i < count; ++i) {
    // A 32-bit mask: lists longer than 32 take its bits again from bit 0.
    if (((mask >> (i % kMaskBits)) & 1) == 0) continue;
    uint32_t element[2];
    ElementPair(entry, i, element);
    vesk::HostFunction<ModuleHandler>(FromPreferred(handlers[i]))(context, reinterpret_cast<uintptr_t>(element),
                                                                   work.Address());
  }
  return true;
}

bool BindBankElementAt(const SpawnParameters* parameters, const EffectRecord* record, uint32_t tableAddress,
                       const uint32_t* routine, uint32_t index) {
  if (parameters == nullptr || record == nullptr || routine == nullptr || record->resource == 0) return false;
  // Rejected here because index + 1 in the next call would wrap to 0.
  if (index == UINT32_MAX) return false;  // no definition holds 2^32 elements
  const uint32_t entry = TypedDefinition(record, tableAddress, index + 1);
  if (entry == 0) return false;

  EmitterWork work(entry);
  uint32_t element[2];
  ElementPair(entry, index, element);
  // The routine gets a copy, so whatever it writes into the parameters never reaches the caller's
  // struct.
  SpawnParameters copy = *parameters;
  vesk::HostFunction<ModuleHandler>(vesk::HostPointer(*routine))(reinterpret_cast<uintptr_t>(&copy),
                                                                 reinterpret_cast<uintptr_t>(element), work.Address());
  return true;
}

bool BindBankRange(const SpawnParameters* parameters, const EffectRecord* record, uint32_t tableAddress,
                   const uint32_t* constructors, uint32_t count, uint32_t first) {
  if (parameters == nullptr || record == nullptr || constructors == nullptr || record->resource == 0) return false;
  // The range end first + count must not wrap; for example, first 0xFFFFFFF0 with count 0x20 is
  // refused.
  if (count == 0 || count > kMaxBankElements || first > UINT32_MAX - count) return false;
  const uint32_t entry = TypedDefinition(record, tableAddress, first + count);
  if (entry == 0) return false;

  EmitterWork work(entry);
  // The constructor that needs w = 1 is recognised by its preferred-image address, the form in
  // which constructors are given.
  const uint32_t positionOne = vesk::PreferredFromOffset(kPositionOneConstructor);
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t element[2];
    ElementPair(entry, first + k, element);
    // A fresh copy per constructor, so neither one constructor's writes nor the w override carries
    // into the next.
    SpawnParameters copy = *parameters;
    if (constructors[k] == positionOne) copy.position[3] = 1.0f;
    vesk::HostFunction<ModuleHandler>(FromPreferred(constructors[k]))(
        reinterpret_cast<uintptr_t>(&copy), reinterpret_cast<uintptr_t>(element), work.Address());
  }
  return true;
}

}  // namespace TarnMaps::ExtraStages
