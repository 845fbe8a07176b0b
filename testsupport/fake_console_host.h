// The host's effect machinery as the console stages' effect actors meet it, for the
// tests: recording stand-ins planted at the host offsets of its allocator, effect-object
// constructor and destructor, emitter functions, render calls, node lookup, effect
// banks and light creation, plus the host data they read (effect-actor class table,
// emitters' allocator table, actor list, effect system pointer). Written from the test's
// own reading of the host, not from the plug-in's constants.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vesk::test::console {

// Host offsets.
inline constexpr uint32_t GameAlloc = 0x455780;
inline constexpr uint32_t GameFree = 0x4557B0;
inline constexpr uint32_t GameActorList = 0x206C514;
inline constexpr uint32_t GameEffectConstruct = 0x4453D0;
inline constexpr uint32_t GameEffectDestruct = 0x445480;
inline constexpr uint32_t GameEffectSlot0 = 0x13DB00;
inline constexpr uint32_t GameEffectActorVtbl = 0x96F80C;
inline constexpr uint32_t GameEffectClassTable = 0xBD8618;
inline constexpr uint32_t GameEmitterUpdate = 0x20A50;
inline constexpr uint32_t GameEmitterStop = 0x209B0;
inline constexpr uint32_t GameEffectCall1 = 0x1DE60;
inline constexpr uint32_t GameEffectCall2 = 0x264E0;
inline constexpr uint32_t GameEffectSystemPtr = 0xEC8F98;
inline constexpr uint32_t GameNodeLookup = 0x444C00;
inline constexpr uint32_t GameNodeLookupB = 0x444C20;
inline constexpr uint32_t GameEffectBankFind = 0x7BBB70;
inline constexpr uint32_t GameEffectBankGet = 0x7BBB10;
inline constexpr uint32_t GameEffectBank = 0x7B9690;
inline constexpr uint32_t GameEffectEntryVtbl = 0xC21614;
inline constexpr uint32_t GameEffectHelper = 0x4561A0;

// Where the fake keeps what it hands out (host offsets, free in the fake host).
inline constexpr uint32_t kModuleAllocator = 0x1BFF000;  // slot 0 of the allocator table
inline constexpr uint32_t kBlockArea = 0x1C00000;
inline constexpr uint32_t kBlockAreaBytes = 0x100000;
// The host's own seven effect-actor slots (values only).
inline constexpr uint32_t kHostSlotBase = 0x00A00000;

// One call a stand-in saw: the host function, ECX of a this-call (0 for cdecl), the
// stack arguments.
struct HostCall {
  uint32_t function;  // its host offset (kModuleAllocator for the module allocation)
  uintptr_t self;
  std::vector<uintptr_t> args;
  bool operator==(const HostCall&) const = default;
};
std::string Describe(const HostCall& call);

// What the stand-ins answer; a test changes it before the call it studies.
struct ConsoleAnswers {
  std::map<uintptr_t, uint32_t> models;  // node -> GameNodeLookup's model (0 when absent)
  uint32_t bankModel = 0;                // GameEffectBankFind answers only for this model
  uint32_t entry = 0;                    // its resource entry
  uint32_t handle = 0;                   // GameEffectBankGet
  uint32_t definition = 0;               // GameEffectBank
  bool allocFails = false;               // GameAlloc
  bool moduleAllocFails = false;         // the allocator table's slot 0
  uint32_t lightCreated = 1;             // what GameEffectHelper leaves in the light's second word
};

// Plants the stand-ins and lays the host data; one per test, the last made is the one
// the stand-ins report to.
class FakeConsoleHost {
 public:
  FakeConsoleHost();
  ~FakeConsoleHost();
  FakeConsoleHost(const FakeConsoleHost&) = delete;
  FakeConsoleHost& operator=(const FakeConsoleHost&) = delete;

  // Host address of a host offset.
  static uint32_t Address(uint32_t offset);

  // The calls seen so far, and forgets them.
  std::vector<HostCall> TakeCalls();
  // The calls of one host function seen so far (kept).
  std::vector<HostCall> CallsOf(uint32_t function) const;

  ConsoleAnswers answers;
  std::vector<HostCall> calls;
  // The description the light creation received (its 72 bytes).
  std::vector<uint8_t> lightDescription;
  uint32_t blocksHandedOut = 0;

 private:
  uint32_t next_ = 0;
  friend struct Stand;
};

}  // namespace vesk::test::console
