#include "testsupport/fake_console_host.h"

#include <cstdio>
#include <cstring>

#include "testsupport/fake_host.h"
#include "testsupport/fake_stages.h"

namespace vesk::test::console {

namespace {
FakeConsoleHost* g_host = nullptr;
// The number of bytes Helper copies from the light description it is handed.
constexpr uint32_t kDescriptionBytes = 72;
constexpr uint32_t kSlots = 7;
}  // namespace

// The stand-ins: the host's conventions map onto the native one in the 64-bit tests.
struct Stand {
  static void Note(uint32_t function, uintptr_t self, std::vector<uintptr_t> args) {
    g_host->calls.push_back({function, self, std::move(args)});
  }
  // Bump allocation rounds each size up to 16, so 20 bytes advance next_ by 32. Only the requested
  // bytes are zeroed. The result is the block's 32-bit host address, and Free never gives a block
  // back.
  static uint32_t Take(uint32_t size) {
    constexpr uint32_t kAlign = 16;
    const uint32_t at = kBlockArea + g_host->next_;
    g_host->next_ += (size + kAlign - 1) / kAlign * kAlign;
    std::memset(Host(at), 0, size);
    return FakeConsoleHost::Address(at);
  }

  static uint32_t Alloc(uintptr_t size) {
    Note(GameAlloc, 0, {size});
    // The call is recorded before the failure check, so a refused allocation still appears in
    // calls but not in blocksHandedOut.
    if (g_host->answers.allocFails) return 0;
    ++g_host->blocksHandedOut;
    return Take(static_cast<uint32_t>(size));
  }
  static uint32_t Free(uintptr_t block) {
    Note(GameFree, 0, {block});
    return 0;
  }
  static uint32_t Construct(uintptr_t object, uintptr_t node, uintptr_t code, uintptr_t zero) {
    // The code argument is recorded as its low 32 bits only. The node is then stored as a 32-bit
    // word at object+0x0C.
    Note(GameEffectConstruct, object, {node, code & 0xFFFFFFFF, zero});
    const uint32_t word = static_cast<uint32_t>(node);
    std::memcpy(reinterpret_cast<void*>(object + 0x0C), &word, sizeof word);
    return static_cast<uint32_t>(object);
  }
  static uint32_t Destruct(uintptr_t object) {
    Note(GameEffectDestruct, object, {});
    return 0;
  }
  static uint32_t Slot0(uintptr_t object, uintptr_t flags) {
    Note(GameEffectSlot0, object, {flags});
    return 0;
  }
  static uint32_t Update(uintptr_t emitter, uintptr_t step) {
    Note(GameEmitterUpdate, emitter, {step});
    return 0;
  }
  // Stopping releases the emitter's modules.
  static uint32_t Stop(uintptr_t emitter) {
    Note(GameEmitterStop, emitter, {});
    // The zero goes into the 32-bit word at emitter+4.
    const uint32_t zero = 0;
    std::memcpy(reinterpret_cast<void*>(emitter + 4), &zero, sizeof zero);
    return 0;
  }
  static uint32_t Call1(uintptr_t local, uintptr_t current) {
    Note(GameEffectCall1, local, {current});
    return 0;
  }
  static uint32_t Call2(uintptr_t emitter, uintptr_t argument) {
    // The record also captures the effect-system pointer as it stands at the time of the call.
    Note(GameEffectCall2, emitter, {argument, ReadHostU32(GameEffectSystemPtr)});
    return 0;
  }
  static uint32_t LookupB(uintptr_t context, uintptr_t node) {
    Note(GameNodeLookupB, 0, {context, node});
    return 0;
  }
  static uint32_t Lookup(uintptr_t node) {
    Note(GameNodeLookup, 0, {node});
    // The answer comes from answers.models by node, or 0 when the node is not listed.
    const auto found = g_host->answers.models.find(node);
    return found == g_host->answers.models.end() ? 0 : found->second;
  }
  static uint32_t Find(uintptr_t model, uintptr_t key) {
    // The two 32-bit words the key points at are recorded, rather than the key pointer itself. An
    // entry is returned only for answers.bankModel.
    uint32_t words[2];
    std::memcpy(words, reinterpret_cast<const void*>(key), sizeof words);
    Note(GameEffectBankFind, 0, {model, words[0], words[1]});
    return model == g_host->answers.bankModel ? g_host->answers.entry : 0;
  }
  static uint32_t Get(uintptr_t entry) {
    Note(GameEffectBankGet, 0, {entry});
    return g_host->answers.handle;
  }
  static uint32_t Bank(uintptr_t handle) {
    Note(GameEffectBank, 0, {handle});
    return g_host->answers.definition;
  }
  static uint32_t Helper(uintptr_t light, uintptr_t description, uintptr_t matrix, uintptr_t callback) {
    Note(GameEffectHelper, light, {matrix, callback});
    uint32_t inner = 0;
    // description points at a word holding the real description's address. The 72 bytes are copied
    // from there, and answers.lightCreated is written at light+4.
    std::memcpy(&inner, reinterpret_cast<const void*>(description), sizeof inner);
    const auto* bytes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(inner));
    g_host->lightDescription.assign(bytes, bytes + kDescriptionBytes);
    std::memcpy(reinterpret_cast<void*>(light + 4), &g_host->answers.lightCreated, sizeof(uint32_t));
    return 0;
  }
  static uint32_t Module(uintptr_t size) {
    Note(kModuleAllocator, 0, {size});
    // The allocator reached through the effect class table; it is not counted in blocksHandedOut.
    return g_host->answers.moduleAllocFails ? 0 : Take(static_cast<uint32_t>(size));
  }
};

FakeConsoleHost::FakeConsoleHost() {
  g_host = this;
  using stages::PlantHostFunction;
  PlantHostFunction(GameAlloc, reinterpret_cast<const void*>(&Stand::Alloc));
  PlantHostFunction(GameFree, reinterpret_cast<const void*>(&Stand::Free));
  PlantHostFunction(GameEffectConstruct, reinterpret_cast<const void*>(&Stand::Construct));
  PlantHostFunction(GameEffectDestruct, reinterpret_cast<const void*>(&Stand::Destruct));
  PlantHostFunction(GameEffectSlot0, reinterpret_cast<const void*>(&Stand::Slot0));
  PlantHostFunction(GameEmitterUpdate, reinterpret_cast<const void*>(&Stand::Update));
  PlantHostFunction(GameEmitterStop, reinterpret_cast<const void*>(&Stand::Stop));
  PlantHostFunction(GameEffectCall1, reinterpret_cast<const void*>(&Stand::Call1));
  PlantHostFunction(GameEffectCall2, reinterpret_cast<const void*>(&Stand::Call2));
  PlantHostFunction(GameNodeLookupB, reinterpret_cast<const void*>(&Stand::LookupB));
  PlantHostFunction(GameNodeLookup, reinterpret_cast<const void*>(&Stand::Lookup));
  PlantHostFunction(GameEffectBankFind, reinterpret_cast<const void*>(&Stand::Find));
  PlantHostFunction(GameEffectBankGet, reinterpret_cast<const void*>(&Stand::Get));
  PlantHostFunction(GameEffectBank, reinterpret_cast<const void*>(&Stand::Bank));
  PlantHostFunction(GameEffectHelper, reinterpret_cast<const void*>(&Stand::Helper));
  PlantHostFunction(kModuleAllocator, reinterpret_cast<const void*>(&Stand::Module));
  // The class table's first word leads to Stand::Module.
  WriteHostU32(GameEffectClassTable, Address(kModuleAllocator));
  // Each of the 7 slots gets its own value, for example slot 3 gets kHostSlotBase+3.
  for (uint32_t slot = 0; slot < kSlots; ++slot) WriteHostU32(GameEffectActorVtbl + 4 * slot, kHostSlotBase + slot);
  WriteHostU32(GameActorList, 0);
  WriteHostU32(GameEffectSystemPtr, 0);
}

FakeConsoleHost::~FakeConsoleHost() {
  if (g_host == this) g_host = nullptr;
}

// The low 32 bits of the fake host's address at offset.
uint32_t FakeConsoleHost::Address(uint32_t offset) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Host(offset))); }

std::vector<HostCall> FakeConsoleHost::TakeCalls() {
  std::vector<HostCall> taken;
  // The swap empties calls, so each call is handed out once.
  taken.swap(calls);
  return taken;
}

// Copies the matching calls and leaves calls untouched.
std::vector<HostCall> FakeConsoleHost::CallsOf(uint32_t function) const {
  std::vector<HostCall> found;
  for (const HostCall& call : calls) {
    if (call.function == function) found.push_back(call);
  }
  return found;
}

std::string Describe(const HostCall& call) {
  char text[64];
  // %#x prints 0 as "0" with no prefix. Function 0x1234, self 0x10 and one argument 5 read "0x1234
  // this=0x10 0x5".
  std::snprintf(text, sizeof text, "%#x this=%#llx", call.function, static_cast<unsigned long long>(call.self));
  std::string described = text;
  for (uintptr_t arg : call.args) {
    std::snprintf(text, sizeof text, " %#llx", static_cast<unsigned long long>(arg));
    described += text;
  }
  return described;
}

}  // namespace vesk::test::console
