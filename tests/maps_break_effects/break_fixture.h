// The break and hit effects' tests: the FIREWORKS fixture's installed part (settings,
// switches, log) on the fake console host, plus a fake effect bank of the test's own
// reading of the host: the resource lookup that can lack given hashes, the typed view
// (which can refuse one asked-for view), the named trail lookup, the node's position
// and transform, and recording module constructors that put one module into their
// target emitter.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "maps/extra_stages/effects/break_effects.h"
#include "maps/extra_stages/effects/light_actor.h"
#include "tests/maps_fireworks/fireworks_fixture.h"
#include "testsupport/fake_stages.h"

namespace TarnMaps::ExtraStages::break_test {

using namespace runtime_test;

// Host offsets of the fake bank's functions (the test's own reading of the host).
inline constexpr uint32_t kBankC = 0x7B96C0, kBankA = 0x7B9570, kBankB = 0x7B95A0, kBankDefinition = 0x7B9690;
inline constexpr uint32_t kBankFind = 0x7BBB70, kEmitterSetUp = 0x7BDA60, kEntrySlot = 0xC21670;
inline constexpr uint32_t kNodePosition = 0x444760, kNodeTransform = 0x4445D0, kFindNamed = 0x7C0890;
// The host's module constructors.
inline constexpr uint32_t kA = 0x42380, kB = 0x42430, kC = 0x44860, kD = 0x424E0, kE = 0x42650, kF = 0x42590,
                          kG = 0x8AAC0, kT = 0x63C70;

inline constexpr uint32_t kDefinition = 0x1E00000;  // the resource's definition
inline constexpr uint32_t kTyped = 0x1E10000;       // the typed view's definition
inline constexpr uint32_t kEntry = 0x1E01000;
inline constexpr uint32_t kOldHead = 0x1E04000;
inline constexpr uint32_t kModules = 0x1E20000;
inline constexpr uint32_t kTrailResourceAt = 0x1E05000;
inline constexpr uint32_t kModel = 0x4D4D0001;
inline constexpr uint32_t kTypedHandle = 0x999;
inline constexpr uint32_t kViewKind = 0xABCD;
inline constexpr uint32_t kStride = 2;
inline constexpr uint32_t kElementData = 0x40;
inline constexpr float kNodeAt[4] = {1.0f, 2.0f, 3.0f, 1.0f};

// One typed view asked for: the element index of the resource's definition it was asked
// for, and the constructors then run on it, in order.
struct View {
  uint32_t element;
  std::vector<uint32_t> constructors;
  bool operator==(const View&) const = default;
};

struct Bank {
  std::vector<View> views;
  std::vector<uint32_t> missingHashes;  // resources the model lacks
  uint32_t refuseView = ~0u;            // the index of the one view the host refuses
  bool leaveEmpty = false;              // constructors that add no module
  std::vector<float> heights;           // the third position coordinate each constructor saw
  std::vector<uint32_t> targets;        // the emitter each constructor filled
  std::string trailName;                // the last named trail lookup
  uint32_t trailLength = 0;
  uint32_t nextModule = 0;
};
inline Bank g_bank;

inline uint32_t Find(uintptr_t model, uintptr_t key) {
  uint32_t words[2];
  std::memcpy(words, reinterpret_cast<const void*>(key), sizeof words);
  for (uint32_t hash : g_bank.missingHashes) {
    if (words[1] == hash) return 0;
  }
  return model == kModel ? console::FakeConsoleHost::Address(kEntry) : 0;
}
inline uint32_t Definition(uintptr_t handle) {
  return console::FakeConsoleHost::Address(handle == kTypedHandle ? kTyped : kDefinition);
}
inline uint32_t TypeQuery(uintptr_t, uintptr_t, uintptr_t) { return 1; }
inline void TypeLocal(uintptr_t, uintptr_t) {}
inline void TypedView(uintptr_t record, uintptr_t output, uintptr_t) {
  uint32_t element = 0;
  std::memcpy(&element, reinterpret_cast<const void*>(record), sizeof element);
  const uint32_t index = (element - console::FakeConsoleHost::Address(kDefinition) - kElementData) / (4 * kStride);
  const bool refused = g_bank.views.size() == g_bank.refuseView;
  g_bank.views.push_back({index, {}});
  const uint32_t words[2] = {kTypedHandle, refused ? 0u : kViewKind};
  std::memcpy(reinterpret_cast<void*>(output), words, sizeof words);
}
inline void EmitterSetUp(uintptr_t, uintptr_t) {}
inline void NodePosition(uintptr_t out, uintptr_t) { std::memcpy(reinterpret_cast<void*>(out), kNodeAt, sizeof kNodeAt); }
inline void NodeTransform(uintptr_t out, uintptr_t) { std::memset(reinterpret_cast<void*>(out), 0, 64); }
inline uint32_t FindNamed(uintptr_t, uintptr_t, uintptr_t name) {
  uint32_t words[2];
  std::memcpy(words, reinterpret_cast<const void*>(name), sizeof words);
  g_bank.trailName.assign(reinterpret_cast<const char*>(vesk::HostPointer(words[0])), words[1]);
  g_bank.trailLength = words[1];
  return console::FakeConsoleHost::Address(kTrailResourceAt);
}

// A constructor: noted on the last view, then one module into the target emitter.
template <uint32_t Offset>
void Construct(uintptr_t context, uintptr_t, uintptr_t) {
  SpawnParameters parameters;
  std::memcpy(&parameters, reinterpret_cast<const void*>(context), sizeof parameters);
  g_bank.views.back().constructors.push_back(Offset);
  g_bank.heights.push_back(parameters.position[2]);
  g_bank.targets.push_back(parameters.target);
  if (g_bank.leaveEmpty) return;
  const uint32_t link = console::FakeConsoleHost::Address(kModules + 16 * g_bank.nextModule++);
  const uintptr_t emitter = vesk::HostPointer(parameters.target);
  uint32_t head = 0;
  std::memcpy(&head, reinterpret_cast<const void*>(emitter + 4), sizeof head);
  const uint32_t module[3] = {head, 0, link};
  std::memcpy(reinterpret_cast<void*>(vesk::HostPointer(link)), module, sizeof module);
  std::memcpy(reinterpret_cast<void*>(emitter + 4), &link, sizeof link);
}

class BreakTest : public FireworksTest {
 protected:
  void SetUp() override {
    FireworksTest::SetUp();
    using vesk::test::stages::PlantHostFunction;
    PlantHostFunction(kBankFind, reinterpret_cast<const void*>(&Find));
    PlantHostFunction(kBankDefinition, reinterpret_cast<const void*>(&Definition));
    PlantHostFunction(kBankC, reinterpret_cast<const void*>(&TypeQuery));
    PlantHostFunction(kBankA, reinterpret_cast<const void*>(&TypeLocal));
    PlantHostFunction(kBankB, reinterpret_cast<const void*>(&TypedView));
    PlantHostFunction(kEmitterSetUp, reinterpret_cast<const void*>(&EmitterSetUp));
    PlantHostFunction(kNodePosition, reinterpret_cast<const void*>(&NodePosition));
    PlantHostFunction(kNodeTransform, reinterpret_cast<const void*>(&NodeTransform));
    PlantHostFunction(kFindNamed, reinterpret_cast<const void*>(&FindNamed));
    PlantHostFunction(kA, reinterpret_cast<const void*>(&Construct<kA>));
    PlantHostFunction(kB, reinterpret_cast<const void*>(&Construct<kB>));
    PlantHostFunction(kC, reinterpret_cast<const void*>(&Construct<kC>));
    PlantHostFunction(kD, reinterpret_cast<const void*>(&Construct<kD>));
    PlantHostFunction(kE, reinterpret_cast<const void*>(&Construct<kE>));
    PlantHostFunction(kF, reinterpret_cast<const void*>(&Construct<kF>));
    PlantHostFunction(kG, reinterpret_cast<const void*>(&Construct<kG>));
    PlantHostFunction(kT, reinterpret_cast<const void*>(&Construct<kT>));
    host.answers.models = {{Node(1), kModel}};
    host.answers.handle = 0x4A4A;
    Definitions(10);
    vesk::test::WriteHostU32(kTyped + 0x18, 128);
    vesk::test::WriteHostU32(kTyped + 0x1C, kStride);
    vesk::test::WriteHostU32(kTyped + 0x24, kElementData);
    vesk::test::WriteHostU32(kEntrySlot, kViewKind);
    vesk::test::WriteHostU32(console::GameActorList, Address(kOldHead));
    g_bank = {};
    NewLog();
    host.TakeCalls();
  }
  void Definitions(uint32_t count) {
    vesk::test::WriteHostU32(kDefinition + 0x18, count);
    vesk::test::WriteHostU32(kDefinition + 0x1C, kStride);
    vesk::test::WriteHostU32(kDefinition + 0x24, kElementData);
  }
  // The objects linked since the test began, newest first.
  std::vector<uintptr_t> Linked() {
    std::vector<uintptr_t> objects;
    for (uint32_t link = vesk::test::ReadHostU32(console::GameActorList); link != Address(kOldHead);
         link = HostWords(vesk::HostPointer(link), 1)[0]) {
      objects.push_back(vesk::HostPointer(HostWords(vesk::HostPointer(link) + 8, 1)[0]));
    }
    return objects;
  }
  std::vector<uint32_t> AllocationSizes() {
    std::vector<uint32_t> sizes;
    for (const HostCall& call : host.CallsOf(console::GameAlloc)) sizes.push_back(static_cast<uint32_t>(call.args[0]));
    return sizes;
  }
};

// n times the constructor c, appended to list.
inline std::vector<uint32_t> Times(std::vector<uint32_t> list, uint32_t n, uint32_t c) {
  list.insert(list.end(), n, c);
  return list;
}

}  // namespace TarnMaps::ExtraStages::break_test
