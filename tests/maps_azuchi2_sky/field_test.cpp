// The AZUCHI2 petal field on the fake host: its reserve and allocator as the host's
// field system calls them, stale list entries that point into the reserve, the model
// check that gives the field its geometry, the camera follow, the release at teardown
// and before the host's general cleanup; and the ambient petal bursts. Stand-ins at the
// host's field functions keep a list of their own.
#include <cstring>
#include <string>
#include <vector>

#include "common/memory/low_memory.h"
#include "maps/extra_stages/azuchi2/petal_field.h"
#include "maps/extra_stages/azuchi2/petals.h"
#include "maps/extra_stages/azuchi2/roof_nodes.h"
#include "maps/extra_stages/azuchi2/sky_fog.h"
#include "maps/extra_stages/core/host_places.h"
#include "maps/extra_stages/slots/interface_slots.h"
#include "tests/maps_runtime/init_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;
using vesk::test::stages::PlantHostFunction;

// Free host offsets of the test's own.
constexpr uint32_t kListAt = 0x1F40000, kCameraAt = 0x1F50000, kResourceAt = 0x1F60000, kModelAt = 0x1F70000;
constexpr uint32_t kHighNodesAt = 0x1F80000, kEntryAt = 0x1F90000, kDefinitionAt = 0x1F91000;
constexpr uint32_t kListCapacity = 8;
constexpr uint32_t kModelWord = 0x4D4D0001;
// Word that SetUp gives the field system as its description class; the setup test expects it back
// as the second word of the pair passed to setup.
constexpr uint32_t kDescClass = 0x00C0FFEE;
// An object address outside the reserve: every stale-entry pass must leave its list entry in
// place.
constexpr uint32_t kOutsideObject = 0x00ABC000;
// Host addresses where SetUp plants the element-spawn, node-position and node-matrix routines
// below.
constexpr uint32_t kElementSpawn = 0x4D4FA0, kNodePosition = 0x444760, kNodeMatrix = 0x4445D0;
// The geometry block lies kBlockOffset bytes into the model, and kGeometryOffset is the word
// LayModel writes at entry 190 of that block's table, so Geometry() is model + 0x40 + 0x1000.
constexpr uint32_t kBlockOffset = 0x40, kGeometryOffset = 0x1000;

// Each planted field routine pushes its Call, so tests can compare the exact order, such as
// Create, Reset, Begin, Setup on creation.
enum class Call { Create, Reset, Begin, Setup, Stop, Release };
std::vector<Call> g_calls;
// The state FieldCreate hands back. FieldValid refuses any state whose first word is 0xFFFFFFFF;
// SetUp puts 7 back in that word.
uint32_t g_state[3] = {7, 0, 0};
// Cleared by a test to make FieldValid answer 0, so that allocation is refused.
bool g_valid = true;
// FieldSetup's answer; at 0 the field logs "reglage refuse" but still gives its count and place.
uint32_t g_setupAnswer = 1;
// The allocator last passed to FieldCreate, compared with the reserve's allocator or with the host
// heap object.
uintptr_t g_allocator = 0;
// The two words setup reads from its pair argument: the description's address, then its class.
std::vector<uint32_t> g_pair;
// Scene and zone answers; scene 25 gives 1536 petals where scene 0 gives 768, and only side 1 is
// given g_zone.
uint32_t g_scene = 0, g_zone = 0;
// Time that Clock returns, handed to the petal code through SetPetalClockForTest; Frame moves it
// forward.
DWORD g_now = 1000;
// One spawn as ElementSpawn sees it: the parameters' position x and z, and the transform's
// translation x and z (matrix words 12 and 14).
struct Burst {
  float x, z, tx, tz;
};
std::vector<Burst> g_bursts;

// The allocator's first word points to its class table; this reads entry `slot` of that table, the
// address of a routine.
uintptr_t AllocatorSlot(uintptr_t allocator, uint32_t slot) {
  return reinterpret_cast<const uintptr_t* const*>(allocator)[0][slot];
}
// Calls the allocate slot thiscall-style, with the allocator as `this`. The reserve tests expect 0
// whenever the request does not fit.
uintptr_t Allocate(uintptr_t size, uintptr_t alignment) {
  using Fn = uintptr_t(VESK_THISCALL*)(uintptr_t, uintptr_t, uintptr_t);
  const uintptr_t allocator = PetalFieldAllocator();
  return reinterpret_cast<Fn>(AllocatorSlot(allocator, kSlotAllocate))(allocator, size, alignment);
}
// Calls any slot with only `this`, so a test can hit slots the allocator does not serve.
void CallSlot(uint32_t slot) {
  using Fn = void(VESK_THISCALL*)(uintptr_t);
  const uintptr_t allocator = PetalFieldAllocator();
  reinterpret_cast<Fn>(AllocatorSlot(allocator, slot))(allocator);
}

// Appends a four-word entry at the list end, with the owner as its third word and the object as
// its fourth, then moves the end forward one entry. SetUp clears room for kListCapacity entries.
void PushEntry(uint32_t owner, uint32_t object) {
  const uint32_t end = ReadHostU32(GameFieldListEnd);
  const uint32_t entry[4] = {0, 0, owner, object};
  std::memcpy(reinterpret_cast<void*>(uintptr_t{end}), entry, sizeof entry);
  WriteHostU32(GameFieldListEnd, end + kFieldEntryBytes);
}
// Walks begin to end in entry steps and gathers each entry's object word, so removals and
// compaction show as a plain vector.
std::vector<uint32_t> ListObjects() {
  std::vector<uint32_t> objects;
  const uint32_t begin = ReadHostU32(GameFieldListBegin), end = ReadHostU32(GameFieldListEnd);
  for (uint32_t entry = begin; entry < end; entry += kFieldEntryBytes) {
    objects.push_back(*reinterpret_cast<const uint32_t*>(uintptr_t{entry + kFieldEntryObject}));
  }
  return objects;
}

// Planted at the host's create routine: records which allocator the field was built with and
// returns g_state as the field's state.
uintptr_t FieldCreate(uintptr_t, uintptr_t, uintptr_t allocator) {
  g_calls.push_back(Call::Create);
  g_allocator = allocator;
  return reinterpret_cast<uintptr_t>(g_state);
}
// The comma operator records the call and then returns 0.
uint32_t FieldReset(uintptr_t) { return g_calls.push_back(Call::Reset), 0; }
bool g_onlyHostMemory = false;  // only a field made with the host's allocator is valid
// Refuses a field built on the reserve's allocator when g_onlyHostMemory is set, so only the
// fallback can pass. Otherwise valid unless g_valid is off or the state's first word is
// 0xFFFFFFFF.
uint32_t FieldValid(uintptr_t state) {
  if (g_onlyHostMemory && g_allocator == PetalFieldAllocator()) return 0;
  return g_valid && *reinterpret_cast<const uint32_t*>(state) != 0xFFFFFFFF;
}
// The host's allocator: its class table in host words, slot 19 its free bytes.
constexpr uint32_t kHeapAt = 0x1FA0000, kHeapObjectAt = 0x1FA1000, kHeapFreeBytes = 0x123456;
// Free-byte answer of the host heap: 0x123456, which the fallback log prints as 1193046.
uint32_t HeapFreeBytes(uintptr_t) { return kHeapFreeBytes; }
// The heap object lives at kHeapAt, whose first word the fallback test points at a class table.
uintptr_t HeapObject() { return vesk::test::console::FakeConsoleHost::Address(kHeapAt); }
void FieldBegin(uintptr_t) { g_calls.push_back(Call::Begin); }
// The host's setup: its field object from the allocator, with its class, in the list.
uint32_t FieldSetup(uintptr_t, uintptr_t pair) {
  // Setup allocates the field object through the field's own allocator, kPetalFieldNeed bytes
  // (370352 by the logs). On refusal it returns 0 with no list entry.
  g_calls.push_back(Call::Setup);
  g_pair.assign(reinterpret_cast<const uint32_t*>(pair), reinterpret_cast<const uint32_t*>(pair) + 2);
  const uintptr_t object = Allocate(kPetalFieldNeed, 16);
  if (object == 0) return 0;
  std::memset(reinterpret_cast<void*>(object), 0, kPetalFieldNeed);
  *reinterpret_cast<uint32_t*>(object) = static_cast<uint32_t>(HostBase() + GameFieldVtbl);
  // Owner 0x55 is just a marker; the model-check test finds this object as the list's first entry.
  PushEntry(0x55, static_cast<uint32_t>(object));
  return g_setupAnswer;
}
void FieldStop(uintptr_t) { g_calls.push_back(Call::Stop); }
void FieldRelease(uintptr_t) { g_calls.push_back(Call::Release); }
uint32_t CurrentScene() { return g_scene; }
uint32_t Zone(uintptr_t side) { return side == 1 ? g_zone : 0; }
// Only the request with -1 gets the camera record; the camera tests write x at +0x94 and z at
// +0x9C.
uintptr_t Camera(uintptr_t which) { return which == static_cast<uintptr_t>(-1) ? vesk::test::console::FakeConsoleHost::Address(kCameraAt) : 0; }
DWORD Clock() { return g_now; }
// Every node sits at (1, 2, 3), which is why node bursts show x 1 and z 3.
void NodePosition(uintptr_t out, uintptr_t) {
  const float at[4] = {1, 2, 3, 1};
  std::memcpy(reinterpret_cast<void*>(out), at, sizeof at);
}
// Identity matrix with translation (5, 6, 7), which is why node bursts show tx 5 and tz 7.
void NodeMatrix(uintptr_t out, uintptr_t) {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  std::memcpy(reinterpret_cast<void*>(out), m, sizeof m);
}
// The host's element routine: one module into the target emitter.
void ElementSpawn(uintptr_t parameters, uintptr_t, uintptr_t, uintptr_t) {
  // Copies the parameter block, records its position and translation, then writes a module word 4
  // bytes into the target emitter.
  SpawnParameters p;
  std::memcpy(&p, reinterpret_cast<const void*>(parameters), sizeof p);
  g_bursts.push_back({p.position[0], p.position[2], p.transform[12], p.transform[14]});
  const uint32_t module = 0x12345678;
  std::memcpy(reinterpret_cast<void*>(uintptr_t{p.target} + 4), &module, sizeof module);
}

// Fixture that builds a host with nodes 386, 387 and 389 bound, an empty field list, every field
// routine planted and the model laid; TearDown puts back the host description class and clock.
class PetalFieldTest : public HostInitTest {
 protected:
  void SetUp() override {
    // Node count 446, with slots above kNodeSlots cleared, so only the nodes Bind places exist
    // there. Node 389 carries the field; 386 and 387 carry the petals.
    SetUpHost(kNodeSlots);
    SetNodeCount(446);
    for (uint32_t i = kNodeSlots; i < 446; ++i) WriteHostU32(kNodeArrayAt + 4 * i, 0);
    for (uint32_t n : {386u, 387u, 389u}) Bind(n);
    // Forgets any field left over from a previous test before the description class and clock are
    // set.
    ResetPetalFieldForTest();
    SetFieldDescClassForTest(kDescClass);
    SetPetalClockForTest(&Clock);
    g_calls.clear(), g_pair.clear(), g_bursts.clear();
    g_onlyHostMemory = false;
    g_state[0] = 7, g_valid = true, g_setupAnswer = 1, g_scene = 0, g_zone = 1, g_now = 1000;
    // Empty list: begin and end both at kListAt, over zeroed room.
    std::memset(vesk::test::Host(kListAt), 0, kListCapacity * kFieldEntryBytes);
    WriteHostU32(GameFieldListBegin, Address(kListAt));
    WriteHostU32(GameFieldListEnd, Address(kListAt));
    PlantHostFunction(GameFieldCreate, reinterpret_cast<const void*>(&FieldCreate));
    PlantHostFunction(GameFieldReset, reinterpret_cast<const void*>(&FieldReset));
    PlantHostFunction(GameFieldValid, reinterpret_cast<const void*>(&FieldValid));
    PlantHostFunction(GameFieldBegin, reinterpret_cast<const void*>(&FieldBegin));
    PlantHostFunction(GameFieldSetup, reinterpret_cast<const void*>(&FieldSetup));
    PlantHostFunction(GameFieldStop, reinterpret_cast<const void*>(&FieldStop));
    PlantHostFunction(GameFieldRelease, reinterpret_cast<const void*>(&FieldRelease));
    PlantHostFunction(GameCurrentScene, reinterpret_cast<const void*>(&CurrentScene));
    PlantHostFunction(GameZoneQuery, reinterpret_cast<const void*>(&Zone));
    PlantHostFunction(GameCameraQuery, reinterpret_cast<const void*>(&Camera));
    PlantHostFunction(kNodePosition, reinterpret_cast<const void*>(&NodePosition));
    PlantHostFunction(kNodeMatrix, reinterpret_cast<const void*>(&NodeMatrix));
    PlantHostFunction(kElementSpawn, reinterpret_cast<const void*>(&ElementSpawn));
    // Lays the model, then reads the log once so that later reads see only this test's lines.
    LayModel();
    InitLog();
  }
  void TearDown() override {
    ResetPetalFieldForTest();
    SetFieldDescClassForTest(GameFieldDescVtbl);
    SetPetalClockForTest(nullptr);
    HostInitTest::TearDown();
  }

  static void Bind(uint32_t n) {
    // Node n sits kNodeBytes × (n − 380) past kHighNodesAt, so node 386 is the sixth slot. It is
    // zeroed and its address is written into the node array.
    const uint32_t node = kHighNodesAt + kNodeBytes * (n - 380);
    std::memset(vesk::test::Host(node), 0, kNodeBytes);
    WriteHostU32(kNodeArrayAt + 4 * n, Address(node));
  }
  static uintptr_t NodeOf(uint32_t n) { return Address(kHighNodesAt + kNodeBytes * (n - 380)); }

 public:
  // The stage resource record: its first word the model "TMC" whose offset table leads
  // to the geometry block "MdlGeo" of 200 objects; its second word the effect model.
  static void LayModel() {
    // The host object's word at 0x0C leads to the resource record.
    WriteHostU32(kHostAt + 0x0C, Address(kResourceAt));
    WriteHostU32(kResourceAt, Address(kModelAt));
    WriteHostU32(kResourceAt + 4, kModelWord);
    // Model tag, one entry at +0x14, and the offset table at +0x20 pointing to the block at +0x40.
    std::memcpy(vesk::test::Host(kModelAt), "TMC\0", 4);
    WriteHostU32(kModelAt + 0x14, 1);
    WriteHostU32(kModelAt + 0x20, kBlockOffset);
    // Block tag and count 200; table entry 190 sits at block + 0x20 + 760 and holds
    // kGeometryOffset.
    std::memcpy(vesk::test::Host(kModelAt + kBlockOffset), "MdlGeo\0", 8);
    WriteHostU32(kModelAt + kBlockOffset + 0x14, 200);
    WriteHostU32(kModelAt + kBlockOffset + 0x20 + 4 * 190, kGeometryOffset);
  }
  static uint32_t Geometry() { return Address(kModelAt + kBlockOffset + kGeometryOffset); }
  void Create() { CreatePetalField(HostObject()); }
  // Reads a word of the field object the model check accepted; that object is 0 when the check
  // refused it.
  uint32_t FieldObjectWord(uint32_t offset) {
    return *reinterpret_cast<const uint32_t*>(PetalFieldNow().fieldObject + offset);
  }
  float FieldObjectFloat(uint32_t offset) {
    float value;
    std::memcpy(&value, reinterpret_cast<const void*>(PetalFieldNow().fieldObject + offset), sizeof value);
    return value;
  }
};

TEST_F(PetalFieldTest, TheAllocatorServesTheReserveUpToItsLastByteAndNeverWraps) {
  // The reserve is 524288 bytes (0x80000).
  AllocPetalField(HostObject(), false);
  const uintptr_t base = PetalReserve().base;
  ASSERT_NE(base, 0u);
  EXPECT_EQ(g_allocator, PetalFieldAllocator());
  EXPECT_TRUE(Has(InitLog(), "AZUCHI2 petal field: allocation ok (reserve dediee, 524288 octets libres, besoin 370352)."));
  EXPECT_EQ(Allocate(0x7FFF8, 16), base);
  EXPECT_EQ(Allocate(100, 0), 0u);  // 0x7FFF8 rounds up to 0x80000
  // Only the first request counts; the refused one adds nothing.
  EXPECT_EQ(PetalReserve().used, 0x7FFF8u);
  // Freeing sets the used count back to zero, so the next request starts at base again.
  FreePetalField();
  // 0x7FFF0 plus 16 ends exactly at 0x80000.
  EXPECT_EQ(Allocate(0x7FFF0, 16), base);
  EXPECT_EQ(Allocate(16, 0), base + 0x7FFF0);  // the very last bytes
  EXPECT_EQ(Allocate(1, 0), 0u);
  FreePetalField();
  EXPECT_EQ(Allocate(8, 0), base);
  EXPECT_EQ(Allocate(0xFFFFFFF0u, 16), 0u);  // a size near 4 GiB
  EXPECT_EQ(Allocate(16, 0xFFFFFFF8u), 0u);  // an alignment near 4 GiB
  // Both refusals left the used count at 8, so an 8-aligned request lands at base + 8.
  EXPECT_EQ(Allocate(8, 8), base + 8);
}

TEST_F(PetalFieldTest, UnservedAllocatorSlotsAreCountedAndReportedWhenTheFieldIsFreed) {
  AllocPetalField(HostObject(), false);
  // Slots 0 and 63 are counted as unexpected and kSlotNothing is not, giving 2.
  CallSlot(0), CallSlot(63), CallSlot(kSlotNothing);
  EXPECT_EQ(UnexpectedAllocatorCalls(), 2u);
  InitLog();
  FreePetalField();
  EXPECT_EQ(InitLog(), std::vector<std::string>{"AZUCHI2 petal field: libere (reserve : 0 octets utilises, appels "
                                                "inattendus 2, restes retires de force 0)."});
  // Create and Reset come from the allocation; Stop, Release and Reset come from the free.
  EXPECT_EQ(g_calls, (std::vector<Call>{Call::Create, Call::Reset, Call::Stop, Call::Release, Call::Reset}));
  // The freed state carries the 0xFFFFFFFF mark that FieldValid refuses.
  EXPECT_EQ(PetalFieldNow().state[0], 0xFFFFFFFFu);
}

TEST_F(PetalFieldTest, StaleEntriesInTheReserveLeaveTheListBeforeReuseAfterAFreeAndBeforeTheHostCleanup) {
  AllocPetalField(HostObject(), false);
  // Inside and last fall within the reserve. `after` is one byte past it, so it stays in the list
  // like the outside object.
  const auto inside = static_cast<uint32_t>(PetalReserve().base + 0x100);
  const auto last = static_cast<uint32_t>(PetalReserve().base + kPetalReserveBytes - 1);
  const auto after = static_cast<uint32_t>(PetalReserve().base + kPetalReserveBytes);
  auto lay = [&] {
    PushEntry(1, kOutsideObject), PushEntry(2, inside), PushEntry(3, after), PushEntry(4, last);
  };
  lay();
  // Drops the field without freeing it, so the two entries inside the reserve are left in the
  // list.
  ResetPetalFieldForTest();
  InitLog();
  AllocPetalField(HostObject(), false);  // the reserve used again
  EXPECT_EQ(ListObjects(), (std::vector<uint32_t>{kOutsideObject, after}));
  EXPECT_EQ(ReadHostU32(kListAt + 2 * kFieldEntryBytes + kFieldEntryObject), 0u);  // the freed entries zeroed
  EXPECT_EQ(ReadHostU32(kListAt + 3 * kFieldEntryBytes + kFieldEntryOwner), 0u);
  EXPECT_TRUE(Has(InitLog(), "AZUCHI2 petal field: 2 reste(s) d'un ancien champ retire(s) de la liste."));

  PushEntry(5, inside);
  // A free removes entries still inside the reserve and counts them as forced removals.
  FreePetalField();
  EXPECT_EQ(ListObjects(), (std::vector<uint32_t>{kOutsideObject, after}));
  EXPECT_TRUE(HasPrefix(InitLog(), "AZUCHI2 petal field: libere (reserve : 0 octets utilises, appels inattendus 0, "
                                   "restes retires de force 1)"));

  AllocPetalField(HostObject(), false);
  PushEntry(6, inside);
  // The general cleanup frees the field first, which clears reserveOwner.
  PetalCleanupRelay();
  EXPECT_EQ(ListObjects(), (std::vector<uint32_t>{kOutsideObject, after}));
  EXPECT_EQ(PetalFieldNow().reserveOwner, 0u);
  const std::vector<std::string> lines = InitLog();
  EXPECT_TRUE(Has(lines, "AZUCHI2 petal field: nettoyage general du jeu (?), champ retire avant."));
  EXPECT_TRUE(HasPrefix(lines, "AZUCHI2 petal field: libere (reserve"));

  PushEntry(7, inside);
  PetalCleanupRelay();  // no owner: only the stale entry goes
  EXPECT_EQ(InitLog(), std::vector<std::string>{
                           "AZUCHI2 petal field: nettoyage general, 1 reste(s) retire(s) de la liste avant destruction."});
  EXPECT_EQ(ListObjects(), (std::vector<uint32_t>{kOutsideObject, after}));
}

TEST_F(PetalFieldTest, TeardownWithNoVisibleWindowOfTheProcessCallsNothingOfTheFieldSystem) {
  Create();
  ASSERT_EQ(PetalFieldNow().fieldOwner, HostObject());
  g_calls.clear();
  InitLog();
  TeardownPetalField(HostObject());
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(InitLog(), std::vector<std::string>{"AZUCHI2 petal field: fermeture du jeu detectee, liberation ignoree."});
  EXPECT_EQ(PetalFieldNow().state[0], 0xFFFFFFFFu);
  EXPECT_EQ(PetalFieldNow().fieldOwner, 0u);
  EXPECT_EQ(PetalFieldNow().reserveOwner, 0u);
  EXPECT_FALSE(SkyFogActive());
}

TEST_F(PetalFieldTest, TeardownWithAVisibleWindowOfTheProcessFreesTheField) {
  Create();
  HWND window = CreateWindowExA(0, "STATIC", "petals", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_SHOWNA);
  g_calls.clear();
  TeardownPetalField(HostObject());
  DestroyWindow(window);
  EXPECT_EQ(g_calls, (std::vector<Call>{Call::Stop, Call::Release, Call::Reset}));
  EXPECT_TRUE(HasPrefix(InitLog(), "AZUCHI2 petal field: libere (reserve"));
}

TEST_F(PetalFieldTest, AnotherHostsTeardownLeavesTheFieldAlone) {
  Create();
  g_calls.clear();
  TeardownPetalField(HostObject() + 0x1000);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(PetalFieldNow().fieldOwner, HostObject());
}

TEST_F(PetalFieldTest, TheFieldIsSetUpWithItsDescriptionAndLogged) {
  Create();
  EXPECT_EQ(g_calls, (std::vector<Call>{Call::Create, Call::Reset, Call::Begin, Call::Setup}));
  ASSERT_EQ(g_pair.size(), 2u);
  EXPECT_EQ(g_pair[1], kDescClass);
  const auto* description = reinterpret_cast<const uint32_t*>(uintptr_t{g_pair[0]});
  EXPECT_EQ(description[0], Address(kResourceAt));
  EXPECT_EQ(description[1], NodeOf(389));
  EXPECT_EQ(description[7], 768u);  // a zone query answered
  const std::vector<std::string> lines = InitLog();
  EXPECT_TRUE(Has(lines, "AZUCHI2 petal field: actif, 768 petales, centre 0.00/12.50, depart -2.20, sol -10.35, cote 30.0."));
  EXPECT_TRUE(HasPrefix(lines, "AZUCHI2 petal field diag (creation): liste 1, notre entree 0, proprio ? (filtre ?), etat 0/0"));
  EXPECT_TRUE(PetalFieldExists());
  EXPECT_TRUE(OwnsPetalField(HostObject()));
}

TEST_F(PetalFieldTest, TheCountAndPlaceFollowTheSceneAndTheSettings) {
  g_scene = 25;
  Settings("AZUCHI2_FieldX=2.5\r\nAZUCHI2_FieldSide=\r\nAZUCHI2_FieldGround=-3\r\n");
  Create();
  EXPECT_TRUE(Has(InitLog(), "AZUCHI2 petal field: actif, 1536 petales, centre 2.50/12.50, depart -2.20, sol -3.00, cote 30.0."));
}

TEST_F(PetalFieldTest, WithoutItsNodeOrWithoutTheSwitchNoFieldIsMade) {
  WriteHostU32(kNodeArrayAt + 4 * 389, 0);
  Create();
  EXPECT_EQ(InitLog(), std::vector<std::string>{"AZUCHI2 petal field: noeud absent."});
  Bind(389);
  Settings("AZUCHI2_PetalField=0\r\n");
  Create();
  EXPECT_TRUE(g_calls.empty());
  EXPECT_FALSE(PetalFieldExists());
}

TEST_F(PetalFieldTest, TheFallbackTakesTheHostsAllocatorWhenTheReserveIsRefused) {
  g_onlyHostMemory = true;
  Settings("AZUCHI2_FieldFallback=1\r\n");
  Create();  // the host allocator's place is not known in this host: nothing to fall back on
  EXPECT_TRUE(Has(InitLog(), "AZUCHI2 petal field: allocation refusee (memoire de repli, 0 octets libres, besoin 370352)."));
  EXPECT_FALSE(PetalFieldExists());
  Azuchi2HostFunctions functions;
  functions.heapObject = kHeapObjectAt;
  SetAzuchi2HostFunctionsForTest(functions);
  PlantHostFunction(kHeapObjectAt, reinterpret_cast<const void*>(&HeapObject));
  PlantHostFunction(kHeapAt + 0x100, reinterpret_cast<const void*>(&HeapFreeBytes));
  WriteHostU32(kHeapAt, Address(kHeapAt + 0x200));
  WriteHostU32(kHeapAt + 0x200 + 4 * kSlotFreeBytes, Address(kHeapAt + 0x100));
  g_setupAnswer = 0;
  Create();
  SetAzuchi2HostFunctionsForTest({});
  EXPECT_EQ(g_allocator, HeapObject());
  const std::vector<std::string> lines = InitLog();
  EXPECT_TRUE(Has(lines, "AZUCHI2 petal field: allocation ok (memoire de repli, 1193046 octets libres, besoin 370352)."));
  EXPECT_TRUE(Has(lines, "AZUCHI2 petal field: reglage refuse, 768 petales, centre 0.00/12.50, depart -2.20, sol -10.35, "
                         "cote 30.0 (memoire de repli)."));
}

TEST_F(PetalFieldTest, ARefusedReserveLeavesTheFieldUnmade) {
  g_valid = false;
  Create();
  const std::vector<std::string> lines = InitLog();
  EXPECT_TRUE(Has(lines, "AZUCHI2 petal field: allocation refusee (reserve dediee, 524288 octets libres, besoin 370352)."));
  EXPECT_TRUE(Has(lines, "AZUCHI2 petal field: reserve dediee indisponible, champ non cree."));
  EXPECT_FALSE(PetalFieldExists());
}

struct ModelCase {
  const char* name;
  void (*spoil)();
  bool imposed;
};

// For each model case the field is still made (fieldOwner set); only a model that passes the check
// gets geometry 190 written into its object and is kept as fieldObject.
TEST_F(PetalFieldTest, TheModelCheckImposesTheGeometryOnlyOnTheExpectedStructure) {
  // Static so the capture-less lambdas below can use it; a page with no access makes a check that
  // follows a bad offset hit memory it cannot read.
  static void* noAccess = vesk::AllocateLow(4096, PAGE_NOACCESS);
  ASSERT_NE(noAccess, nullptr);
  const ModelCase cases[] = {
      {"good model", [] {}, true},
      {"wrong tag", [] { vesk::test::Host(kModelAt)[2] = 'X'; }, false},
      {"wrong block tag", [] { vesk::test::Host(kModelAt + kBlockOffset)[0] = 'm'; }, false},
      {"no entries", [] { WriteHostU32(kModelAt + 0x14, 0); }, false},
      {"n equal to the count", [] { WriteHostU32(kModelAt + kBlockOffset + 0x14, 190); }, false},
      {"n just below the count", [] { WriteHostU32(kModelAt + kBlockOffset + 0x14, 191); }, true},
      {"block offset into an unmapped page",
       [] {
         WriteHostU32(kModelAt + 0x20, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(noAccess) - Address(kModelAt)));
       },
       false},
      {"model pointer into an unmapped page",
       [] { WriteHostU32(kResourceAt, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(noAccess))); }, false},
  };
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetPetalFieldForTest();
    // Empties the list for each case, so entry 0 is this case's object.
    WriteHostU32(GameFieldListEnd, Address(kListAt));
    // Lays the model again so the previous case's change does not carry over.
    LayModel();
    c.spoil();
    InitLog();
    Create();
    const std::vector<std::string> lines = InitLog();
    ASSERT_NE(PetalFieldNow().fieldOwner, 0u);
    const uint32_t object = ListObjects().at(0);
    const uint32_t geometry = *reinterpret_cast<const uint32_t*>(uintptr_t{object} + kFieldGeometry);
    if (c.imposed) {
      EXPECT_TRUE(Has(lines, "AZUCHI2 petal field: objet 190 impose."));
      EXPECT_EQ(geometry, Geometry());
      EXPECT_EQ(PetalFieldNow().fieldObject, object);
    } else {
      EXPECT_TRUE(Has(lines, "AZUCHI2 petal field: objet 190 NON impose (structure inattendue)."));
      EXPECT_EQ(geometry, 0u);
      EXPECT_EQ(PetalFieldNow().fieldObject, 0u);
    }
    ResetPetalFieldForTest();
  }
}

struct CameraCase {
  float x, z;
  float centreX, centreZ;
};

TEST_F(PetalFieldTest, TheCentreFollowsTheCameraWithinItsBounds) {
  Create();
  const float startX = FieldObjectFloat(kFieldCentreX);
  // Bounds traced from the cases: x is clamped to ±18 and z to [-2, 27], so (25, 5) gives (18, 5).
  // Any coordinate of magnitude 200 or more leaves the centre unchanged, and at ±199.9 the value
  // is still clamped.
  const CameraCase cases[] = {
      {25, 5, 18, 5},   {-25, 30, -18, 27}, {17.5f, -3, 17.5f, -2}, {199.9f, 0, 18, 0},
      {200, 0, 18, 0},  {-200, 1, 18, 0},   {0, 200, 18, 0},        {1, -199.9f, 1, -2},
  };
  for (const CameraCase& c : cases) {
    SCOPED_TRACE(c.x);
    std::memcpy(vesk::test::Host(kCameraAt + 0x94), &c.x, 4);
    std::memcpy(vesk::test::Host(kCameraAt + 0x9C), &c.z, 4);
    FollowCamera(HostObject());
    EXPECT_FLOAT_EQ(FieldObjectFloat(kFieldCentreX), c.centreX);
    EXPECT_FLOAT_EQ(FieldObjectFloat(kFieldCentreZ), c.centreZ);
  }
  (void)startX;
  const std::vector<std::string> lines = InitLog();
  // The first follow is expected in the log; the second, to -18, is expected not to be.
  EXPECT_TRUE(Has(lines, "AZUCHI2 petal field: centre suit la camera -> 18.00/5.00."));
  EXPECT_FALSE(HasPrefix(lines, "AZUCHI2 petal field: centre suit la camera -> -18.00"));
}

// A camera at x = 200 is ignored, so the centre keeps the values Create gave it.
TEST_F(PetalFieldTest, ACameraAt200LeavesTheCentreWhereItIs) {
  Create();
  const float x = FieldObjectFloat(kFieldCentreX), z = FieldObjectFloat(kFieldCentreZ);
  const float away[2] = {200, 3};
  std::memcpy(vesk::test::Host(kCameraAt + 0x94), &away[0], 4);
  std::memcpy(vesk::test::Host(kCameraAt + 0x9C), &away[1], 4);
  FollowCamera(HostObject());
  EXPECT_EQ(FieldObjectFloat(kFieldCentreX), x);
  EXPECT_EQ(FieldObjectFloat(kFieldCentreZ), z);
}

// ---- ambient petals

class PetalsTest : public PetalFieldTest {
 protected:
  void SetUp() override {
    PetalFieldTest::SetUp();
    // The bank model answer matches the resource record's second word; the definition has one
    // element of one word, with data at 0x40.
    host.answers.bankModel = kModelWord;
    host.answers.entry = Address(kEntryAt);
    host.answers.handle = 0x4A4A;
    host.answers.definition = Address(kDefinitionAt);
    WriteHostU32(kDefinitionAt + kEntryElementCount, 1);
    WriteHostU32(kDefinitionAt + kEntryElementWords, 1);
    WriteHostU32(kDefinitionAt + kEntryDataOffset, 0x40);
  }
  // Sets the clock, then runs one spawn pass.
  void Frame(DWORD now) {
    g_now = now;
    SpawnPetals(HostObject());
  }
};

TEST_F(PetalsTest, BurstsKeepThePeriodAndTheLiveMaximum) {
  Settings("AZUCHI2_AmbientPetals=1\r\nAZUCHI2_PetalSpots=0\r\nAZUCHI2_PetalPeriod=100\r\nAZUCHI2_PetalMax=3\r\n");
  // One burst per petal node: 386 and 387.
  Frame(1000);
  EXPECT_EQ(g_bursts.size(), 2u);  // nodes 386 and 387
  EXPECT_EQ(LivePetals(HostObject()), 2u);
  // A period setting of 100 still waits 200, so 1199 gives nothing and 1200 bursts.
  Frame(1199);  // the period is at least 200
  EXPECT_EQ(g_bursts.size(), 2u);
  Frame(1200);
  EXPECT_EQ(g_bursts.size(), 4u);
  Frame(1400);  // 4 alive, not below 3
  EXPECT_EQ(g_bursts.size(), 4u);
  Settings("AZUCHI2_AmbientPetals=1\r\nAZUCHI2_PetalSpots=0\r\nAZUCHI2_PetalPeriod=100\r\nAZUCHI2_PetalMax=5\r\n");
  // With the maximum raised to 5, four alive is below it, so two more bursts come.
  Frame(1600);
  EXPECT_EQ(g_bursts.size(), 6u);
  const std::vector<std::string> lines = InitLog();
  // Bursts alternate between nodes 386 and 387. Lines are expected for the first and fourth
  // bursts, with none for the fifth.
  EXPECT_TRUE(HasPrefix(lines, "AZUCHI2 petals #1 node 386 actor "));
  EXPECT_TRUE(HasPrefix(lines, "AZUCHI2 petals #4 node 387 actor "));
  EXPECT_FALSE(HasPrefix(lines, "AZUCHI2 petals #5 "));
  DestroyBlossoms(HostObject());
  EXPECT_EQ(LivePetals(HostObject()), 0u);
}

TEST_F(PetalsTest, TheSpotsBurstAtNodeAWithTheirXAndZ) {
  Settings("AZUCHI2_AmbientPetals=1\r\nAZUCHI2_PetalSpots=9\r\n");
  Frame(1000);
  // A spot count of 9 is held to six, placed after the two node bursts.
  ASSERT_EQ(g_bursts.size(), 8u);  // two nodes, then at most six spots
  EXPECT_EQ(g_bursts[0].x, 1.0f);
  EXPECT_EQ(g_bursts[0].tx, 5.0f);
  // The spots form a grid of x -8, 0, 8 by z 4, 13, with the same values as position and
  // translation.
  const float spots[6][2] = {{-8, 4}, {0, 4}, {8, 4}, {-8, 13}, {0, 13}, {8, 13}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(g_bursts[2 + i].x, spots[i][0]);
    EXPECT_EQ(g_bursts[2 + i].z, spots[i][1]);
    EXPECT_EQ(g_bursts[2 + i].tx, spots[i][0]);
    EXPECT_EQ(g_bursts[2 + i].tz, spots[i][1]);
  }
}

TEST_F(PetalsTest, AContactBurstsAtTheNodeOnlyWithTheBlossomsOn) {
  Settings("AZUCHI2_Blossoms=0\r\n");
  // With blossoms off, a contact gives no actor and no burst.
  EXPECT_EQ(BlossomContactBurst(HostObject(), NodeOf(386)), 0u);
  EXPECT_TRUE(g_bursts.empty());
  Settings("AZUCHI2_Blossoms=1\r\n");
  const uintptr_t actor = BlossomContactBurst(HostObject(), NodeOf(386));
  ASSERT_NE(actor, 0u);
  ASSERT_EQ(g_bursts.size(), 1u);
  EXPECT_EQ(g_bursts[0].x, 1.0f);
  EXPECT_EQ(g_bursts[0].z, 3.0f);
  EXPECT_EQ(g_bursts[0].tz, 7.0f);
  // The actor records the host object that owns it.
  EXPECT_EQ(*reinterpret_cast<const uint32_t*>(actor + kBlossomOwner), static_cast<uint32_t>(HostObject()));
  // A null node gives no actor.
  EXPECT_EQ(BlossomContactBurst(HostObject(), 0), 0u);
}

TEST_F(PetalsTest, WithAmbientPetalsOffNothingBursts) {
  // With ambient petals off, even a spawn pass at a due time bursts nothing.
  Settings("AZUCHI2_AmbientPetals=0\r\n");
  Frame(1000);
  EXPECT_TRUE(g_bursts.empty());
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
