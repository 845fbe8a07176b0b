/*
 * Resolves an effect key to a host definition in stages. EffectModel picks a model from the node
 * or from the owner's stage resource record, FindEffectEntry looks the key up in that model's
 * bank, and ResolveEffectEntry checks the definition it leads to. EffectElement and
 * MakeSpawnParameters then read from the resolved result, and ResolveEffect simply chains Find and
 * ResolveEffectEntry. Keys come from the fixed table, or in test builds from a table installed by
 * SetEffectKeysForTest. Host words returned by calls are turned into addresses with HostPointer
 * before anything is read through them.
 */
#include "maps/extra_stages/effects/effect_resources.h"

#include <cstring>

#include "common/host/host_address.h"
#include "maps/extra_stages/effects/effect_host.h"

namespace TarnMaps::ExtraStages {
namespace {

using Cdecl1 = uint32_t(VESK_CDECL*)(uintptr_t);
using Cdecl2 = uint32_t(VESK_CDECL*)(uintptr_t, uintptr_t);

// The hashes are those of the host's effect resources; the packed names are not
// recorded, so every key refuses its lookup in the shipped plug-in.
constexpr ResourceKey kRecordedKeys[kEffectKeyCount] = {
    {{}, 0x76D95DA4},  // TITAN explosion
    {{}, 0xDAFAB8FD},  // TITAN wagon
    {{}, 0x88D15E3A},  // AZUCHI1 small
    {{}, 0xC91C87D9},  // AZUCHI1 large
    {{}, 0x60A8AD0D},  // hit sparks A
    {{}, 0xB99D09D3},  // hit sparks B
    {{}, 0x96C41B2A},  // scene events
    {{}, 0x42EC1B2C},  // scene kind 5
    {{}, 0},           // FIREWORKS ball: hash not known either
    {{}, 0},           // FIREWORKS flame: hash not known either
    {{}, 0},           // FIREWORKS brazier: hash not known either
    {{}, 0x2BF0AE3E},  // AZUCHI2 torch flame
    {{}, 0x1F7BAAAC},  // ambient
    {{}, 0x6B137D0F},  // AZUCHI2 blossom
    {{}, 0xB3AB6CC0},  // AZUCHI2 roof dust
    {{}, 0xAAC403F6},  // AZUCHI2 wall dust
};

#ifdef VESK_TEST_SEAMS
// Null means kRecordedKeys is used; a table set here must hold kEffectKeyCount entries and stay
// alive while lookups run.
const ResourceKey* g_testKeys = nullptr;
#endif

template <typename Fn>
Fn At(uint32_t offset) {
  return vesk::HostFunction<Fn>(EffectHostAt(offset));
}

}  // namespace

// No range check here: key must be below Count. FindEffectEntry checks this before it calls.
const ResourceKey& EffectResourceKey(EffectKey key) {
  const uint32_t index = static_cast<uint32_t>(key);
#ifdef VESK_TEST_SEAMS
  if (g_testKeys != nullptr) return g_testKeys[index];
#endif
  return kRecordedKeys[index];
}

#ifdef VESK_TEST_SEAMS
void SetEffectKeysForTest(const ResourceKey* keys) { g_testKeys = keys; }
#endif

// The node's own model wins. A non-zero node whose lookup answers 0 falls through to the owner,
// whose record's word at +0x04 is used. A null owner or a null record gives 0.
uint32_t EffectModel(uintptr_t node, uintptr_t owner) {
  if (node != 0) {
    const uint32_t model = At<Cdecl1>(GameNodeLookup)(node);
    if (model != 0) return model;
  }
  if (owner == 0) return 0;
  const uint32_t record = EffectWord(owner + kHostStageResource);
  return record == 0 ? 0 : EffectWord(vesk::HostPointer(record) + kStageResourceModel);
}

// Checks run cheapest first: the key range before indexing the table, then the null model and
// empty name before any pointer conversion, so an unusable key makes no host call. keyWords is the
// {host name pointer, hash} pair whose address the bank lookup takes.
uint32_t FindEffectEntry(uint32_t model, EffectKey key) {
  if (key >= EffectKey::Count) return 0;
  const ResourceKey& named = EffectResourceKey(key);
  uint32_t name = 0;
  if (model == 0 || named.packedName.empty()) return 0;
  if (!vesk::ToHostPointer(reinterpret_cast<uintptr_t>(named.packedName.data()), &name)) return 0;
  const uint32_t keyWords[2] = {name, named.hash};
  return At<Cdecl2>(GameEffectBankFind)(model, reinterpret_cast<uintptr_t>(keyWords));
}

// Every refusal returns before out is written, so out keeps its old contents on false. The
// definition is refused when its address equals GameEffectEntryVtbl's. Example: elements 3 with a
// definition of count 2 is refused, as is stride 0 when needStride is set.
bool ResolveEffectEntry(uint32_t model, uint32_t entry, uint32_t elements, bool needStride, EffectResource* out) {
  if (entry == 0 || out == nullptr) return false;
  const uint32_t handle = At<Cdecl1>(GameEffectBankGet)(entry);
  if (handle == 0) return false;
  const uint32_t definition = At<Cdecl1>(GameEffectBank)(handle);
  if (definition == 0 || vesk::HostPointer(definition) == EffectHostAt(GameEffectEntryVtbl)) return false;
  const uint32_t count = EffectWord(vesk::HostPointer(definition) + kEntryElementCount);
  const uint32_t stride = EffectWord(vesk::HostPointer(definition) + kEntryElementWords);
  if (count < elements || (needStride && stride == 0)) return false;
  *out = {model, entry, definition, count, stride};
  return true;
}

bool ResolveEffect(uint32_t model, EffectKey key, uint32_t elements, bool needStride, EffectResource* out) {
  if (out == nullptr) return false;
  return ResolveEffectEntry(model, FindEffectEntry(model, key), elements, needStride, out);
}

// The address is the definition plus its data offset word plus index times stride words. For
// example, a data offset of 0x40, a stride of 5 and index 2 give definition + 0x40 + 2*5*4 =
// definition + 0x68. The index is not checked against count.
uint32_t EffectElement(const EffectResource& resource, uint32_t index) {
  constexpr uint32_t kWordBytes = 4;
  return resource.definition + EffectWord(vesk::HostPointer(resource.definition) + kEntryDataOffset) +
         index * resource.stride * kWordBytes;
}

EffectRecord EffectReference(const EffectResource& resource, uint32_t index) {
  return {EffectElement(resource, index), resource.definition};
}

// Reads 8 bytes from the host at the resource entry plus 0x18, so resource must come from a
// successful resolve. All other fields are copied from the arguments.
SpawnParameters MakeSpawnParameters(const float (&position)[4], const float (&transform)[16],
                                    const EffectResource& resource, uint32_t target) {
  SpawnParameters parameters{};
  std::memcpy(parameters.position, position, sizeof parameters.position);
  const uintptr_t entryWords = vesk::HostPointer(resource.entry) + kResourceEntryWords;
  std::memcpy(parameters.entryWords, reinterpret_cast<const void*>(entryWords), sizeof parameters.entryWords);
  parameters.model = resource.model;
  parameters.target = target;
  std::memcpy(parameters.transform, transform, sizeof parameters.transform);
  return parameters;
}

}  // namespace TarnMaps::ExtraStages
