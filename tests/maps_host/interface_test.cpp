// The per-kind copies of the stage-interface table: which slots each kind's copy
// replaces on a native table of 97 slots, and the cases where no copy is made and the
// constructor copy keeps naming the native table.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "maps/extra_stages/core/settings.h"
#include "maps/extra_stages/host/host_kinds.h"
#include "maps/extra_stages/host/stage_interface.h"
#include "maps/extra_stages/installer/install_state.h"
#include "tests/maps_host/host_golden.h"
#include "tests/maps_stages/stages_fixture.h"
#include "testsupport/fake_host.h"

namespace hosttest {
namespace {

using namespace TarnMaps::ExtraStages;
using hostgolden::Bytes;
using hostgolden::H;
using vesk::test::WriteHostU32;

// WriteNativeTable fills the fake native interface table here, with a word before it and a null
// after its last slot.
constexpr uint32_t kTable = 0x9AF4BC;
constexpr uint32_t kFullSlots = 97;
constexpr uint32_t kReferenceAt = 0x5F;  // where the fake constructor names the table
// The audio and power-blow hooks write these marks, so the test can tell which slots the hooks
// touched.
constexpr uint32_t kPowerBlowMark = 0x0BADB10C;
constexpr uint32_t kAudioMark = 0x0A0D10;

// These empty bodies serve only as distinct addresses for the replacement entries.
void GroundHeight() {}
void GroundNormal() {}
void SurfaceKind() {}
void StageCentre() {}
void VolumeCount() {}
void Volume() {}
void GroundMaterial() {}
void Contact() {}
void HitReaction() {}

uint32_t AddressOf(void (*function)()) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(function)); }

struct AudioCall {
  // kind 99 marks an audio check that was never called.
  uint32_t nativeTable = 0, slots = 0, kind = 99;
};
AudioCall g_audio;

// The args are recorded for the checks after Clone. Slot 96 is marked only when the table has more
// than 96 slots, that is all 97.
void AudioCheck(StageInterfaceCopy& copy, uint32_t nativeTable, uint32_t slots, uint32_t kind) {
  g_audio = {nativeTable, slots, kind};
  if (slots > 96) copy.slots[96] = kAudioMark;
}

// Slot 81 is marked only when the table has more than 86 slots, so the 24- and 23-slot cases leave
// it native.
void PowerBlow(StageInterfaceCopy& copy, uint32_t slots) {
  if (slots > 86) copy.slots[81] = kPowerBlowMark;
}

InterfaceSlotEntries Entries() {
  InterfaceSlotEntries entries;
  const auto at = [](void (*function)()) { return reinterpret_cast<const void*>(function); };
  entries.groundHeight = at(&GroundHeight);
  entries.groundNormal = at(&GroundNormal);
  entries.surfaceKind = at(&SurfaceKind);
  entries.stageCentre = at(&StageCentre);
  entries.fireworksVolumeCount = at(&VolumeCount);
  entries.fireworksVolume = at(&Volume);
  entries.fireworksGroundMaterial = at(&GroundMaterial);
  entries.fireworksContact = at(&Contact);
  entries.fireworksHitReaction = at(&HitReaction);
  entries.consoleAudioSlotCheck = &AudioCheck;
  entries.installPowerBlowSlots = &PowerBlow;
  return entries;
}

// The native table: count slots in the host's code, the natives the copies look for at
// their places, then a null.
uint32_t NativeSlot(uint32_t slot) {
  // Every slot without a listed native gets a distinct value, 0x100000 + 0x10 * slot, so a slot
  // replaced or moved by mistake shows in the comparison.
  switch (slot) {
    case 9:
      return 0x273A60;
    case 10:
      return 0x273A70;
    case 18:
      return 0xF7E00;
    case 32:
      return 0xF7E90;
    case 35:
      return 0xF7F90;
    case 40:
      return 0x840C40;
    case 41:
      return 0x3CFEA0;
    case 77:
      return 0x287190;
    default:
      return 0x100000 + 0x10 * slot;
  }
}

void WriteNativeTable(uint32_t count) {
  WriteHostU32(kTable - 4, H(0xC52F00));
  for (uint32_t slot = 0; slot < count; ++slot) WriteHostU32(kTable + 4 * slot, H(NativeSlot(slot)));
  WriteHostU32(kTable + 4 * count, 0);
}

class InterfaceCopy : public ::testing::Test {
 protected:
  // Each case runs SetUp again. It gets a full table, no copies left from the last case, the audio
  // sentinel, and fresh constructor bytes based at host address 0.
  void SetUp() override {
    WriteNativeTable(kFullSlots);
    ForgetInterfaceCopies();
    g_audio = {};
    ctor_ = vesk::test::dojo::CtorBytes(H(0));
  }

  // The switches are written to the settings file and then read one by one, so the clone sees
  // them.
  void Switches(bool effects, bool solid) {
    const std::string on = solid ? "1" : "0";
    game_.Write("Tarn-ExtraStages.ini",
                stagetest::WithBaseline(std::string("[Gimmicks]\r\nFIREWORKS_Effects=") + (effects ? "1" : "0") +
                                        "\r\nTITAN_Solid=" + on + "\r\nAZUCHI1_Solid=" + on +
                                        "\r\nFIREWORKS_Solid=" + on + "\r\n"));
    SetEsIniPath((game_.Path() / "Tarn-ExtraStages.ini").string());
    for (EsKey key : {EsKey::Gimmicks_FIREWORKS_Effects, EsKey::Gimmicks_TITAN_Solid, EsKey::Gimmicks_AZUCHI1_Solid,
                      EsKey::Gimmicks_FIREWORKS_Solid}) {
      ReadGimmickSwitch(key);
    }
  }

  // The clone works on ctor_, this test's own constructor bytes, and may rewrite the reference at
  // kReferenceAt in them.
  void Clone(uint32_t names) { CloneStageInterface(vesk::HostBase(), ctor_.data(), names, Entries()); }

  vesk::test::GameFolder game_;
  Bytes ctor_;
};

struct SlotCase {
  const char* what;
  HostKind kind;
  bool ceiling;
  bool effects, solid;
  uint32_t slots;
  uint32_t differingSlot;  // 0: every native as expected
  std::set<uint32_t> replaced;
};

// Slot 14 takes a host address rather than a test entry. Slots 81 and 96 take the hooks' marks.
uint32_t Expected(uint32_t slot) {
  switch (slot) {
    case 9:
      return AddressOf(&GroundHeight);
    case 10:
      return AddressOf(&GroundNormal);
    case 14:
      return H(0xF7DF0);
    case 18:
      return AddressOf(&HitReaction);
    case 23:
      return AddressOf(&StageCentre);
    case 32:
      return AddressOf(&GroundMaterial);
    case 35:
      return AddressOf(&Contact);
    case 40:
      return AddressOf(&VolumeCount);
    case 41:
      return AddressOf(&Volume);
    case 77:
      return AddressOf(&SurfaceKind);
    case 81:
      return kPowerBlowMark;
    case 96:
      return kAudioMark;
    default:
      return 0;
  }
}

TEST_F(InterfaceCopy, EachKindsCopyReplacesItsSlotsWhereTheNativesAreExpected) {
  // With 24 slots, slot 23 is still in range. With 23 slots, slot 14 also stays native along with
  // slot 23. TITAN's 97 slots still leave 18, 32..41 and 81 native.
  const SlotCase cases[] = {
      {"FIREWORKS, effects and solid",
       HostKind::Fireworks,
       false,
       true,
       true,
       kFullSlots,
       0,
       {9, 10, 14, 18, 23, 32, 35, 40, 41, 77, 81, 96}},
      {"FIREWORKS, a volume native differs",
       HostKind::Fireworks,
       false,
       false,
       false,
       kFullSlots,
       41,
       {9, 10, 32, 35, 77, 81, 96}},
      {"FIREWORKS on 24 slots", HostKind::Fireworks, false, true, true, 24, 0, {9, 10, 14, 18, 23}},
      {"FIREWORKS on 23 slots", HostKind::Fireworks, false, true, true, 23, 0, {9, 10, 18}},
      {"TITAN, solid", HostKind::Titan, false, true, true, kFullSlots, 0, {9, 10, 14, 23, 77, 96}},
      {"AZUCHI1 with its ceiling, the surface native differs",
       HostKind::Azuchi1,
       true,
       true,
       false,
       kFullSlots,
       77,
       {9, 10, 96}},
  };
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Switches(c.effects, c.solid);
    WriteNativeTable(c.slots);
    // One native is nudged by 4, so it no longer has the value the copy looks for.
    if (c.differingSlot != 0) WriteHostU32(kTable + 4 * c.differingSlot, H(NativeSlot(c.differingSlot) + 4));
    // AZUCHI1 with its ceiling is cloned with the ceiling name table instead of its own node
    // names.
    const uint32_t names = c.ceiling ? Azuchi1CeilingNames() : NodeNamesAddress(HostSpecOf(c.kind).nodeNames);
    Clone(names);

    ASSERT_TRUE(InterfaceCopyMade(c.kind));
    const StageInterfaceCopy& copy = InterfaceCopyOf(c.kind);
    EXPECT_EQ(copy.wordBefore, H(0xC52F00));
    for (uint32_t slot = 0; slot < kInterfaceSlotsMax; ++slot) {
      // Slots past the table's count read as 0 in the copy unless they are replaced.
      const uint32_t native = slot < c.slots ? vesk::test::ReadHostU32(kTable + 4 * slot) : 0;
      EXPECT_EQ(copy.slots[slot], c.replaced.count(slot) != 0 ? Expected(slot) : native) << "slot " << slot;
    }
    // The constructor's reference now names the copy's slots instead of the native table.
    EXPECT_EQ(hostgolden::WordAt(ctor_, kReferenceAt), HostWordOf(copy.slots));
    // The audio check was given the native table, its slot count and the kind.
    EXPECT_EQ(g_audio.nativeTable, H(kTable));
    EXPECT_EQ(g_audio.slots, c.slots);
    EXPECT_EQ(g_audio.kind, static_cast<uint32_t>(c.kind));
  }
}

// Here 10 slots leave slot 10 past the table, and Az2Names belongs to no kind.
TEST_F(InterfaceCopy, WithoutAKindOrTheExpectedNativesNoCopyIsMade) {
  struct Case {
    const char* what;
    uint32_t slots;
    uint32_t floorSlot;  // made to differ when not 0
    int references;      // how often the constructor names the native table
    bool kindTable;
  } cases[] = {
      {"another node-name table", kFullSlots, 0, 1, false}, {"10 native slots", 10, 0, 1, true},
      {"another floor height", kFullSlots, 9, 1, true},     {"another floor normal", kFullSlots, 10, 1, true},
      {"the table named twice", kFullSlots, 0, 2, true},    {"the table not named", kFullSlots, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Switches(true, true);
    WriteNativeTable(c.slots);
    if (c.floorSlot != 0) WriteHostU32(kTable + 4 * c.floorSlot, H(NativeSlot(c.floorSlot) + 4));
    // Filling the reference with 0x90 bytes means the constructor names no table.
    if (c.references == 0) std::memset(ctor_.data() + kReferenceAt, 0x90, 4);
    // Copying the reference to +0xE0 makes the constructor name the table twice.
    if (c.references == 2) std::memcpy(ctor_.data() + 0xE0, ctor_.data() + kReferenceAt, 4);
    const Bytes ctorBefore = ctor_;
    const StageInterfaceCopy before = InterfaceCopyOf(HostKind::Fireworks);
    Clone(c.kindTable ? NodeNamesAddress(StageTable::FIREWORKSNames) : NodeNamesAddress(StageTable::Az2Names));
    // A refused clone writes nothing: the constructor bytes and the FIREWORKS copy are unchanged,
    // and the audio check was never called.
    EXPECT_EQ(ctor_, ctorBefore);
    EXPECT_FALSE(InterfaceCopyMade(HostKind::Fireworks));
    EXPECT_EQ(std::memcmp(&InterfaceCopyOf(HostKind::Fireworks), &before, sizeof before), 0);
    EXPECT_EQ(g_audio.kind, 99u);
  }
}

}  // namespace
}  // namespace hosttest
