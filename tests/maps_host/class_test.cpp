// The host classes built by whole installs on the fake host holding the Dojo class: the
// plain clone and the three kinds' records as golden bytes with their calls decoded,
// the factories the stages get, and the refusals, each leaving out what it refuses.
#include <string>
#include <vector>

#include "maps/extra_stages/host/host_install.h"
#include "tests/maps_host/host_golden.h"
#include "tests/maps_install/install_fixture.h"

namespace hosttest {
namespace {

using namespace installtest;
using namespace hostgolden;
using vesk::test::Host;
using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;

// Stage ids: Controller reads each stage's word in the host stage-controller table at 4 * id.
constexpr uint32_t kFireworks = 18, kAzuchi1 = 23, kTitan = 28;
constexpr char kThreeKinds[] = "[Stages]\r\nFIREWORKS=1\r\nAZUCHI1=1\r\nTITAN=1\r\n";

// These empty bodies are used only for their distinct addresses, which the golden records expect
// in the built slots, init call and interface copies.
void Teardown() {}
void Update() {}
void InitTitan() {}
void InitAzuchi1() {}
void InitFireworks() {}
void GroundHeight() {}
void GroundNormal() {}

uint32_t AddressOf(void (*function)()) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(function)); }

// TitanInterface sets this to the constructor copy the TITAN build hands it. SetUp resets it
// because some tests run SetUp again.
uint8_t* g_titanCopy = nullptr;
void TitanInterface(InstallContext&, uint8_t* constructorCopy) { g_titanCopy = constructorCopy; }

// The initialisers are indexed TITAN, AZUCHI1, FIREWORKS, and the golden test's kinds table pairs
// them the same way.
HostClassEntries TestEntries() {
  HostClassEntries entries;
  entries.teardown = reinterpret_cast<const void*>(&Teardown);
  entries.update = reinterpret_cast<const void*>(&Update);
  entries.initialisers[0] = reinterpret_cast<const void*>(&InitTitan);
  entries.initialisers[1] = reinterpret_cast<const void*>(&InitAzuchi1);
  entries.initialisers[2] = reinterpret_cast<const void*>(&InitFireworks);
  entries.interfaceSlots.groundHeight = reinterpret_cast<const void*>(&GroundHeight);
  entries.interfaceSlots.groundNormal = reinterpret_cast<const void*>(&GroundNormal);
  entries.titanInterface = &TitanInterface;
  return entries;
}

// This has the buildHostClass hook's signature. It swaps in the test entries, so the records name
// this file's functions rather than the built ones.
uint32_t BuildWithTestEntries(InstallContext& context, HostKind kind) {
  return BuildKindHostClass(context, kind, TestEntries());
}

// Reads a NUL-terminated string straight from host memory.
std::string TextAt(uint32_t address) { return reinterpret_cast<const char*>(vesk::HostPointer(address)); }

uint32_t Controller(uint32_t id) { return ReadHostU32(fake::GameStageControllers + 4 * id); }

class HostClassRun : public InstallRun {
 protected:
  void SetUp() override {
    InstallRun::SetUp();
    // The fake Dojo class is written before the hooks and settings, so the install finds a class
    // to check and copy. Refusal cases change it only after this.
    fake::WriteDojoClass();
    g_hooks.clonePlainHost = &ClonePlainHost;
    g_hooks.buildHostClass = &BuildWithTestEntries;
    g_titanCopy = nullptr;
    Settings(kThreeKinds);
  }

  // Code block layout: plain clone at 0x800, TITAN at 0x1000, AZUCHI1 at 0x1400, FIREWORKS at
  // 0x1800, 0x400 bytes each.
  static Bytes Region(uint32_t offset, size_t size) { return ReadAt(InstalledCodeBlock() + offset, size); }
};

// The three kinds' classes and the plain clone, byte for byte; each stage's controller
// is its kind's factory copy.
TEST_F(HostClassRun, TheClassesAreTheDojoCodeCopiedAndReaimedAsGolden) {
  ASSERT_EQ(Install(), InstallerState::Installed);
  const uint32_t block = InstalledCodeBlock();

  // The plain clone has two calls beyond its init head, at +0x9A and +0xC8, where PlainRecord
  // emits them.
  const Bytes plain = Region(0x800, 0x400);
  ExpectSameBytes(plain, PlainRecord(block + 0x800));
  auto plainTargets = InitHeadTargets();
  plainTargets.insert(plainTargets.end(), {{0x9A, H(0x599930)}, {0xC8, H(0x2879A0)}});
  ExpectReaches(plain, block + 0x800, plainTargets);

  // End minus first is the node count. TITAN has 0x4D - 1 = 76, AZUCHI1 0x3E - 1 = 61 (58 names
  // plus 3 ceiling names), and FIREWORKS 0x72 - 1 = 113.
  struct Kind {
    const char* name;
    uint32_t offset, id, first, end;
    void (*initialiser)();
    const char* line;
  } kinds[] = {
      {"TITAN", 0x1000, kTitan, 0x0BD40001, 0x0BD4004D, &InitTitan, "TITAN: PS4 host (76 node names, 126 init ops)."},
      {"AZUCHI1", 0x1400, kAzuchi1, 0x0E830001, 0x0E83003E, &InitAzuchi1,
       "AZUCHI1: PS4 host (58 node names, 237 init ops)."},
      {"FIREWORKS", 0x1800, kFireworks, 0x43820001, 0x43820072, &InitFireworks,
       "FIREWORKS: PS4 host (113 node names, 23 init ops)."},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const uint32_t record = block + kind.offset;
    const Bytes bytes = Region(kind.offset, 0x400);
    // The node-name table sits at record +0x1B6. The interface table is at +0x15F, which is the
    // constructor copy's reference at 0x100 + 0x5F.
    const uint32_t names = WordAt(bytes, 0x1B6);
    const uint32_t table = WordAt(bytes, 0x15F);
    EXPECT_EQ(TextAt(WordAt(ReadAt(names, 4), 0)), std::string(kind.name) + "Names_node0");
    // The copy must name its kind's interface copy, not the native table that the Dojo constructor
    // names.
    EXPECT_NE(table, H(fake::GameStageInterfaceVtbl));
    ExpectSameBytes(bytes, Ps4Record({record, names, kind.first, kind.end, AddressOf(kind.initialiser),
                                      AddressOf(&Teardown), AddressOf(&Update), table}));
    auto targets = InitHeadTargets();
    for (int i = 0; i < 5; ++i) targets.emplace_back(0x100 + dojo::kCtorCalls[i], H(dojo::kCtorCallees[i]));
    // +0x1D6 calls the helper at +0x384. The factory's call at +0x2E5 decodes as 0x2EA - 0x1EA =
    // +0x100, the constructor copy. The helper ends in a host call at +77 and a host jump at +85.
    targets.insert(
        targets.end(),
        {{0x1D6, record + 0x384}, {0x2E5, record + 0x100}, {0x384 + 77, H(0x598CF0)}, {0x384 + 85, H(0x598D90)}});
    ExpectReaches(bytes, record, targets);
    // The stage's controller is the kind's factory copy at +0x280.
    EXPECT_EQ(Controller(kind.id), record + 0x280);
    EXPECT_TRUE(Logged(kind.line));
  }
  // TITAN's constructor copy, at 0x1000 + 0x100 in the block, is what the TITAN interface hook
  // received.
  EXPECT_EQ(g_titanCopy, reinterpret_cast<uint8_t*>(vesk::HostPointer(block + 0x1100)));
}

// AZUCHI1 with its ceiling: its 58 names, then the three ceiling names, end id + 3.
TEST_F(HostClassRun, AzuchiOneWithItsCeilingNamesSixtyOneNodes) {
  ASSERT_EQ(Install(), InstallerState::Installed);
  const uint32_t names = WordAt(Region(0x1400, 0x400), 0x1B6);
  std::vector<std::string> texts;
  // 61 name words: the 58 node names, then the three ceiling names.
  for (uint32_t i = 0; i < 61; ++i) texts.push_back(TextAt(WordAt(ReadAt(names, 4 * 61), 4 * i)));
  EXPECT_EQ(texts[0], "AZUCHI1Names_node0");
  EXPECT_EQ(texts[57], "AZUCHI1Names_node57");
  EXPECT_EQ(texts[58], "NML_azc_ceiling_01");
  EXPECT_EQ(texts[60], "NML_azc_ceiling_03");

  // A second install in the same test, with the AZUCHI1 ceiling switched off.
  SetUp();
  Settings(std::string(kThreeKinds) + "[Gimmicks]\r\nAZUCHI1_Ceiling=0\r\n");
  ASSERT_EQ(Install(), InstallerState::Installed);
  const Bytes record = Region(0x1400, 0x400);
  EXPECT_EQ(TextAt(WordAt(ReadAt(WordAt(record, 0x1B6), 4), 0)), "AZUCHI1Names_node0");
  // End id 0x0E83003B is first + 58, so the three ceiling names are left out.
  EXPECT_EQ(WordAt(record, 0x1AF), 0x0E83003Bu);
}

// The constructor copies name their kind's interface copy: the native table's word
// before it and its slots, the ground answers on 9 and 10.
TEST_F(HostClassRun, EachKindsConstructorNamesItsInterfaceCopy) {
  ASSERT_EQ(Install(), InstallerState::Installed);
  for (uint32_t offset : {0x1000u, 0x1400u, 0x1800u}) {
    const uint32_t table = WordAt(Region(offset, 0x400), 0x15F);
    // This reads the word before the table plus 13 words: slots 0..11 and a null after them.
    const Bytes copy = ReadAt(table - 4, 4 + 4 * 13);
    EXPECT_EQ(WordAt(copy, 0), H(0xC52F00)) << offset;
    for (uint32_t slot = 0; slot < 12; ++slot) {
      // Only slots 9 and 10 take the ground entries. Every other slot copies the native table.
      const uint32_t expected = slot == 9    ? AddressOf(&GroundHeight)
                                : slot == 10 ? AddressOf(&GroundNormal)
                                             : ReadHostU32(fake::GameStageInterfaceVtbl + 4 * slot);
      EXPECT_EQ(WordAt(copy, 4 + 4 * slot), expected) << offset << " slot " << slot;
    }
    EXPECT_EQ(WordAt(copy, 4 + 4 * 12), 0u);
  }
}

// ---- refusals

void ChangeInitByte() { Host(dojo::GameDojoInit)[20] ^= 1; }
void ChangeVtblSlot() { WriteHostU32(dojo::GameDojoVtbl + 4 * 3, H(0x81A534)); }
// 0x134 is 308, the allocation size the case names.
void ChangeAllocationSize() { WriteHostU32(dojo::GameDojoFactory + 0x32, 0x134); }
void ChangeClassStore() { WriteHostU32(dojo::GameDojoCtor + 0x53, H(dojo::GameDojoVtbl + 4)); }
// Moving the finalize call's displacement by 16 makes it reach a different target.
void AimFinalizeElsewhere() { WriteHostU32(dojo::GameDojoCtor + 0xD7, ReadHostU32(dojo::GameDojoCtor + 0xD7) + 16); }
// A second naming of the native interface table at ctor +0xE0, which is record +0x1E0 once copied.
void NameInterfaceTwice() { WriteHostU32(dojo::GameDojoCtor + 0xE0, H(dojo::GameStageInterfaceVtbl)); }

// InstallRefused means nothing installs. PlainClone means every kind falls back to the plain
// clone. NoInterfaceCopy means the kind classes are built but still name the native interface
// table.
enum class Outcome { InstallRefused, PlainClone, NoInterfaceCopy };

struct RefusalCase {
  const char* what;
  void (*change)();
  Outcome outcome;
  std::vector<std::string> lines;
};

TEST_F(HostClassRun, EachRefusalLeavesOutWhatItRefusesAndWritesNothingOfIt) {
  const RefusalCase cases[] = {
      {"a changed init byte", &ChangeInitByte, Outcome::InstallRefused, {"Refused: Dojo init differs."}},
      {"a changed class slot", &ChangeVtblSlot, Outcome::InstallRefused, {"Refused: Dojo vtable differs."}},
      {"an allocation of 308 bytes",
       &ChangeAllocationSize,
       Outcome::PlainClone,
       {"PS4 host refused: Dojo slots/size differ.", "TITAN: PS4 host refused, Dojo host kept."}},
      {"another class-pointer store",
       &ChangeClassStore,
       Outcome::PlainClone,
       {"PS4 host refused: Dojo ctor/factory differ.", "FIREWORKS: PS4 host refused, Dojo host kept."}},
      {"a finalize call aimed elsewhere",
       &AimFinalizeElsewhere,
       Outcome::PlainClone,
       {"PS4 host refused: ctor finalize call differs.", "AZUCHI1: PS4 host refused, Dojo host kept."}},
      {"the interface table named twice",
       &NameInterfaceTwice,
       Outcome::NoInterfaceCopy,
       {"TITAN: PS4 host (76 node names, 126 init ops)."}},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.change();
    const InstallerState state = Install();
    for (const std::string& line : c.lines) EXPECT_TRUE(Logged(line)) << line;
    if (c.outcome == Outcome::InstallRefused) {
      EXPECT_EQ(state, InstallerState::Refused);
      // The refusal line must be the last one logged.
      EXPECT_EQ(LastLogText(), c.lines[0]);
      // A refused install leaves no code block and no stage controller.
      EXPECT_EQ(InstalledCodeBlock(), 0u);
      for (uint32_t id : {kFireworks, kAzuchi1, kTitan}) EXPECT_EQ(Controller(id), 0u) << id;
      continue;
    }
    ASSERT_EQ(state, InstallerState::Installed);
    const uint32_t block = InstalledCodeBlock();
    if (c.outcome == Outcome::PlainClone) {
      // 0xC00 spans all three kind records, and every byte stays zero.
      EXPECT_EQ(Region(0x1000, 0xC00), Bytes(0xC00, 0));
      // Every stage's controller is the plain clone's factory at +0xB8.
      for (uint32_t id : {kFireworks, kAzuchi1, kTitan}) EXPECT_EQ(Controller(id), block + 0x800 + 0xB8) << id;
      continue;
    }
    for (uint32_t offset : {0x1000u, 0x1400u, 0x1800u}) {
      const Bytes record = Region(offset, 0x400);
      // Both constructor references, at 0x100 + 0x5F and 0x100 + 0xE0, still name the native
      // table.
      EXPECT_EQ(WordAt(record, 0x15F), H(fake::GameStageInterfaceVtbl)) << offset;
      EXPECT_EQ(WordAt(record, 0x1E0), H(fake::GameStageInterfaceVtbl)) << offset;
    }
    for (HostKind kind : {HostKind::Titan, HostKind::Azuchi1, HostKind::Fireworks}) {
      EXPECT_FALSE(InterfaceCopyMade(kind));
    }
    // TITAN's class is still built, and its controller is its own factory copy.
    EXPECT_EQ(Controller(kTitan), block + 0x1000 + 0x280);
  }
}

// The built entries less their teardown and update.
uint32_t BuildWithoutLifecycle(InstallContext& context, HostKind kind) {
  // These are the entries the build really provides; only the lifecycle pair is removed.
  HostClassEntries entries = BuiltHostClassEntries();
  entries.teardown = nullptr;
  entries.update = nullptr;
  return BuildKindHostClass(context, kind, entries);
}

// A build whose initialisers, teardown or update are missing keeps every kind on the
// plain clone, with its line.
TEST_F(HostClassRun, WithoutItsLifecycleAKindKeepsThePlainClone) {
  g_hooks.buildHostClass = &BuildWithoutLifecycle;
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_TRUE(Logged("TITAN: PS4 host needs its initialiser, teardown and update, which this build does not have."));
  EXPECT_TRUE(Logged("TITAN: PS4 host refused, Dojo host kept."));
  // Without a lifecycle TITAN's stage points at the plain clone's factory, and no kind record is
  // written.
  EXPECT_EQ(Controller(kTitan), InstalledCodeBlock() + 0x800 + 0xB8);
  EXPECT_EQ(Region(0x1000, 0xC00), Bytes(0xC00, 0));
}

}  // namespace
}  // namespace hosttest
