#include "tests/maps_slots/slots_fixture.h"

#include <cstring>

#include "maps/extra_stages/init/titan_sync.h"
#include "maps/extra_stages/installer/transaction/code_block.h"
#include "maps/extra_stages/slots/interface_slots.h"

namespace TarnMaps::ExtraStages::runtime_test {

SlotAnswers SlotsTest::answers;

namespace {

using vesk::test::WriteHostU32;

std::vector<HostCall>* g_calls = nullptr;

void Note(uint32_t function, uintptr_t self, std::vector<uintptr_t> args) {
  g_calls->push_back({function, self, std::move(args)});
}

// Lets BodyQuery take its four-word argument by value and record it as raw words.
struct Vec4Bits {
  uint32_t words[4];
};

struct Stand {
  static uint32_t Ray(uint32_t solids, float x0, float y0, float z0, float w0, float x1, float y1, float z1, float w1,
                      float* point, float* normal, uint32_t zero, uint8_t flag) {
    // The point and normal words are recorded as they arrive, before point[1] is written, so a
    // test sees what the slot passed in.
    Note(slot_fn::Ray, 0,
         {solids, FloatBits(x0), FloatBits(y0), FloatBits(z0), FloatBits(w0), FloatBits(x1), FloatBits(y1),
          FloatBits(z1), FloatBits(w1), FloatBits(point[0]), FloatBits(point[1]), FloatBits(normal[0]),
          FloatBits(normal[1]), FloatBits(normal[2]), FloatBits(normal[3]), zero, flag});
    // Only the point's y is answered; point[0] and the normal stay as the slot set them.
    point[1] = SlotsTest::answers.rayY;
    return SlotsTest::answers.rayHit;
  }
  static int32_t BodyQuery(uint32_t list, uint32_t a, Vec4Bits b, float c, float d) {
    Note(slot_fn::BodyQuery, 0, {list, a, b.words[0], b.words[1], b.words[2], b.words[3], FloatBits(c), FloatBits(d)});
    return SlotsTest::answers.bodyQuery;
  }
  static void PlaceFighter(uint32_t p, float x, float y, float z, float w, float degrees, uint32_t outPosition,
                           uint32_t outAngle) {
    Note(slot_fn::PlaceFighter, 0,
         {p, FloatBits(x), FloatBits(y), FloatBits(z), FloatBits(w), FloatBits(degrees), outPosition, outAngle});
    // outAngle is a host address, so HostBase is subtracted to get the offset WriteHostU32 takes.
    WriteHostU32(outAngle - vesk::HostBase(), 0x600D);
  }
  static uint8_t Zone(uint32_t side) {
    Note(slot_fn::ZoneQuery, 0, {side});
    // The side's low bit picks the answer: side 3 reads zone[1].
    return SlotsTest::answers.zone[side & 1];
  }
  static uint8_t QueryC(int32_t value) {
    // A negative value is recorded as its unsigned bits: -1 becomes 0xFFFFFFFF.
    Note(slot_fn::QueryC, 0, {static_cast<uint32_t>(value)});
    return SlotsTest::answers.queryC;
  }
  static uint8_t QueryE(uint32_t object, uint32_t a, uint32_t b) {
    Note(slot_fn::QueryE, object, {a, b});
    return SlotsTest::answers.firstMap;
  }
  // Scene and Defer record nothing, so calls to them never show in Calls().
  static uint32_t Scene() { return SlotsTest::answers.scene; }
  static uint8_t Defer(uintptr_t) { return SlotsTest::answers.defer; }
  static uint32_t NativeHit(uint32_t self, uint32_t a, uint32_t node, uint32_t side, uint32_t d, uint32_t e,
                            uint32_t f) {
    Note(slot_fn::NativeHit, self, {a, node, side, d, e, f});
    return SlotsTest::answers.nativeHit;
  }
  static float OwnGround(uint32_t self, float x, float z, uint8_t flag) {
    Note(slot_fn::OwnGround, self, {FloatBits(x), FloatBits(z), flag});
    return SlotsTest::answers.ownGround;
  }
  static uint32_t KeptWagon(uint32_t self, uint32_t position, uint32_t angle) {
    Note(slot_fn::KeptWagon, self, {position, angle});
    return SlotsTest::answers.keptWagon;
  }
};

// Slot words are 32 bits wide, so the function's address is cut to its low 32 bits.
uint32_t Word(const void* function) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(function)); }

}  // namespace

// Takes the low 32 bits and reads them as a float: 0x3F400000 gives 0.75.
float ArgFloat(uintptr_t bits) {
  const auto word = static_cast<uint32_t>(bits);
  float value;
  std::memcpy(&value, &word, sizeof value);
  return value;
}

float SlotsTest::OutFloat(uint32_t at) { return ArgFloat(OutWord(at)); }

void SlotsTest::SetUp() {
  FireworksTest::SetUp();
  g_calls = &host.calls;
  answers = {};
  using vesk::test::stages::PlantHostFunction;
  PlantHostFunction(slot_fn::Ray, reinterpret_cast<const void*>(&Stand::Ray));
  PlantHostFunction(slot_fn::BodyQuery, reinterpret_cast<const void*>(&Stand::BodyQuery));
  PlantHostFunction(slot_fn::PlaceFighter, reinterpret_cast<const void*>(&Stand::PlaceFighter));
  PlantHostFunction(slot_fn::ZoneQuery, reinterpret_cast<const void*>(&Stand::Zone));
  PlantHostFunction(slot_fn::QueryC, reinterpret_cast<const void*>(&Stand::QueryC));
  PlantHostFunction(slot_fn::QueryE, reinterpret_cast<const void*>(&Stand::QueryE));
  PlantHostFunction(slot_fn::CurrentScene, reinterpret_cast<const void*>(&Stand::Scene));
  PlantHostFunction(slot_fn::DeferQuery, reinterpret_cast<const void*>(&Stand::Defer));
  PlantHostFunction(slot_fn::NativeHit, reinterpret_cast<const void*>(&Stand::NativeHit));
  // 0x3000 bytes cover the interface, its class at +0x400, the outputs at +0x1000 and the hit
  // record at +0x2000; the sync slot at +0x3000 lies just past the cleared range.
  std::memset(vesk::test::Host(kInterfaceAt), 0, 0x3000);
  WriteHostU32(kInterfaceAt, Address(kInterfaceClassAt));
  WriteHostU32(kInterfaceAt + 0x9C, Address(kHostAt));
  // Entry 9 of the class, four bytes per entry, is the interface's own ground slot.
  WriteHostU32(kInterfaceClassAt + 4 * 9, Word(reinterpret_cast<const void*>(&Stand::OwnGround)));
  vesk::test::Host(kModeByteAt)[0] = 0;
  WriteHostU32(kViewModeAt, 0);
  ConsoleScenesInstalled() = false;
  KeptWagonSceneNative() = Word(reinterpret_cast<const void*>(&Stand::KeptWagon));
  TitanHost() = 0;
  TitanSync() = {};
  // Reading the calls once here leaves a test's first Calls() with only the calls made after
  // setup.
  Calls();
}

// The TITAN globals are reset here as well, so that one test's installed state never carries into
// the next.
void SlotsTest::TearDown() {
  ConsoleScenesInstalled() = false;
  KeptWagonSceneNative() = 0;
  TitanHost() = 0;
  TitanSync() = {};
  g_calls = nullptr;
  FireworksTest::TearDown();
}

void SlotsTest::SetNodePosition(uint32_t node, float x, float y, float z) {
  const float position[4] = {x, y, z, 1.0f};
  // The node's position sits at +0x9C of its record, kNodeBytes per node, with w set to 1.
  std::memcpy(vesk::test::Host(kNodesAt + kNodeBytes * node + 0x9C), position, sizeof position);
}

void SlotsTest::SetPlayer(uint32_t p, float x, float y, float z, uint16_t facing, uint32_t bodyWord) {
  uint8_t* block = vesk::test::Host(kPlayerBlocksAt + kPlayerBlockBytes * p);
  std::memcpy(block + 0x0C, &x, 4);
  std::memcpy(block + 0x10, &y, 4);
  std::memcpy(block + 0x14, &z, 4);
  // The facing is a 16-bit word at +0x1C; the body word follows at +0x20.
  std::memcpy(block + 0x1C, &facing, 2);
  std::memcpy(block + 0x20, &bodyWord, 4);
}

void SlotsTest::MakeTitan(bool live) {
  StageId(28);
  Row().variant = kVariantTitan;
  // Without live, the stage is TITAN but no component is installed, so TitanHost and TitanSync
  // keep the values SetUp gave them.
  if (!live) return;
  TitanHost() = Address(kHostAt);
  TitanSync().owner = Address(kHostAt);
  TitanSync().slot = Address(kSyncSlotAt);
  // The sync slot's word names the component, so a slot reading kSyncSlotAt finds it; zeroing that
  // word takes the component away again.
  WriteHostU32(kSyncSlotAt, HostWordOf(&TitanSync().component));
}

}  // namespace TarnMaps::ExtraStages::runtime_test
