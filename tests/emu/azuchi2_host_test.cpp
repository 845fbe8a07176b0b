// The AZUCHI2 roof host run as the host runs it: the factory its install returns,
// called as the host calls a stage factory, builds an object whose interface names the
// roof's private table; and its node ops reaching emulated host node functions with
// their calling conventions.
#include <map>
#include <vector>

#include "tests/emu/emu_test.h"
#include "testsupport/fake_dojo.h"

namespace emu {
namespace {

namespace dojo = vesk::test::dojo;

constexpr uint64_t At(uint32_t offset) { return kHostBase + offset; }

constexpr uint32_t kTable = 0x9AF4BC;
constexpr uint32_t kObjectSize = 0x200;
constexpr uint32_t kFileAttributeNormal = 0x80;
constexpr uint32_t kEntry = 0x01234560;  // every roof entry, never called here
const std::vector<uint64_t> kArguments = {0x11, 0x22, 0x33, 0x44};

// The natives the roof host expects in the 97-slot table.
const std::map<uint32_t, uint32_t> kNatives = {
    {5, 0xF7D90},   {6, 0x840C40},  {7, 0xF7DA0},   {9, 0x273A60},  {10, 0x273A70},  {14, 0x2871A0},
    {18, 0xF7E00},  {30, 0x3CFEA0}, {40, 0x840C40}, {41, 0x3CFEA0}, {86, 0x105A50},  {92, 0x827490},
    {96, 0x840C40},
};

// mov eax, source; mov [cell], eax ... ; mov eax, result; ret (pops)
struct Journal {
  uint64_t cells;
  uint64_t at;
};

class Azuchi2HostTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    m.Call("SetExtraStagesHostBase", {kHostBase});
    // A settings file that turns the roof host on.
    m.Provide("GetFileAttributesA", 4, [](Machine&, const Args&) -> uint64_t { return kFileAttributeNormal; });
    m.Provide("GetPrivateProfileIntA", 16, [](Machine& m, const Args& a) -> uint64_t {
      return m.ReadString(a[1]) == "AZUCHI2_Roof" ? 1 : a[2] & 0xFFFFFFFF;
    });
    object_ = m.Alloc(kObjectSize);
    for (int word = 0; word < 9; ++word) {
      m.Store<uint32_t>(At(dojo::GameDojoVtbl - 4 + 4 * word), static_cast<uint32_t>(At(dojo::kVtblWords[word])));
    }
    m.Write(At(dojo::GameDojoInit), dojo::InitBytes());
    m.Write(At(dojo::GameDojoCtor), dojo::CtorBytes(kHostBase));
    m.Write(At(dojo::GameDojoFactory), dojo::FactoryBytes(kHostBase));
    for (uint32_t callee : dojo::kCtorCallees) Routine({}, At(callee));
    Routine({}, At(dojo::GameHostExtraRegister));
    m.Store<uint32_t>(At(dojo::GameAllocSlot), static_cast<uint32_t>(Routine({}, 0, object_).at));
    m.Store<uint32_t>(At(kTable - 4), static_cast<uint32_t>(At(0xC52F00)));
    for (uint32_t slot = 0; slot < 97; ++slot) {
      const auto native = kNatives.find(slot);
      m.Store<uint32_t>(At(kTable + 4 * slot),
                        static_cast<uint32_t>(At(native != kNatives.end() ? native->second : 0x100000 + 0x10 * slot)));
    }
    m.Store<uint32_t>(At(kTable + 4 * 97), 0);
    m.Write(At(0x827490), {0xC2, 0x08, 0x00});
  }

  Journal Routine(const std::vector<std::vector<uint8_t>>& sources, uint64_t at = 0, uint64_t result = 0,
                  uint8_t pops = 0) {
    const uint64_t cells = m.Alloc(16);
    Code code;
    for (size_t i = 0; i < sources.size(); ++i) {
      code({0x8B});
      for (uint8_t byte : sources[i]) code({byte});
      code({0xA3}).U32(static_cast<uint32_t>(cells + 4 * i));
    }
    code.Append(Scratch())({0xFC})({0xB8}).U32(static_cast<uint32_t>(result));
    if (pops == 0) {
      code({0xC3});
    } else {
      code({0xC2, pops, 0x00});
    }
    if (at == 0) {
      at = m.PutCode(code.bytes());
    } else {
      m.Write(at, code.bytes());
    }
    return {cells, at};
  }
  uint32_t Cell(const Journal& journal, int i) { return m.Load<uint32_t>(journal.cells + 4 * i); }

  uint64_t object_ = 0;
};

TEST_F(Azuchi2HostTest, TheRoofFactoryBuildsAnObjectNamingThePrivateTable) {
  const uint64_t plain = m.PutCode(std::vector<uint8_t>(0x400, 0));
  ASSERT_EQ(m.Call("CloneDojoInit", {kHostBase, plain}), plain + 0xB8);
  const uint64_t record = m.PutCode(std::vector<uint8_t>(0x400, 0));
  const uint64_t factory = m.Call("InitAzuchi2Host", {kHostBase, record, plain, kEntry});
  ASSERT_EQ(factory, record + 0x280);
  const uint64_t table = m.Call("Azuchi2InterfaceTable", {});

  WriteRegisters(m, kMarkers);
  EXPECT_EQ(m.Call(factory, kArguments), object_);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  EXPECT_EQ(m.Load<uint32_t>(object_), record + 4);
  EXPECT_EQ(m.Load<uint32_t>(object_ + dojo::kInterfaceField), table);
  EXPECT_EQ(m.Load<uint32_t>(table + 4 * 9), kEntry);
  EXPECT_EQ(m.Load<uint32_t>(table + 4 * 14), At(0xF7DF0));
  EXPECT_EQ(m.Load<uint32_t>(table + 4 * 3), At(0x100030));
  EXPECT_EQ(m.Load<uint32_t>(table - 4), At(0xC52F00));
  EXPECT_TRUE(m.faults().empty());
}

// A wake (this-call on the node), a flags set (cdecl: solid list, node, a, b) and a show
// (cdecl: render object, a, host + 0x1C), in op order; an unbound node skipped.
TEST_F(Azuchi2HostTest, TheNodeOpsReachTheHostsNodeFunctionsAsTheHostCallsThem) {
  const Journal wake = Routine({{0xC1}}, At(0x59B820));
  const Journal flags = Routine({{0x44, 0x24, 0x04}, {0x44, 0x24, 0x08}, {0x44, 0x24, 0x0C}, {0x44, 0x24, 0x10}},
                                At(0x63E1A0));
  const Journal show = Routine({{0x44, 0x24, 0x04}, {0x44, 0x24, 0x08}, {0x44, 0x24, 0x0C}}, At(0x6395C0));
  const uint64_t host = m.Alloc(0x180);
  const uint64_t nodes = m.Alloc(16);
  const uint64_t node2 = m.Alloc(0x40), node3 = m.Alloc(0x40);
  m.Store<uint32_t>(host + 0x2C, static_cast<uint32_t>(nodes));
  m.Store<uint32_t>(host + 0x30, 4);
  m.Store<uint32_t>(nodes + 8, static_cast<uint32_t>(node2));
  m.Store<uint32_t>(nodes + 12, static_cast<uint32_t>(node3));
  m.Store<uint32_t>(node2 + 0x1C, 0x0BEEF000);
  const uint8_t ops[4][12] = {
      {2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {3, 0, 5, 0, 0x11, 0, 0, 0, 0x22, 0, 0, 0x80},
      {1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // node 1 is not bound
      {2, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0},
  };
  const uint64_t table = m.Alloc(sizeof ops);
  m.Write(table, std::vector<uint8_t>(&ops[0][0], &ops[0][0] + sizeof ops));
  WriteRegisters(m, kMarkers);
  EXPECT_EQ(m.Call("RunAzuchi2Ops", {host, table, 4}), 3u);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(Cell(wake, 0), node2);
  EXPECT_EQ(Cell(flags, 0), host + 0x130);
  EXPECT_EQ(Cell(flags, 1), node3);
  EXPECT_EQ(Cell(flags, 2), 0x11u);
  EXPECT_EQ(Cell(flags, 3), 0x80000022u);
  EXPECT_EQ(Cell(show, 0), 0x0BEEF000u);
  EXPECT_EQ(Cell(show, 1), 1u);
  EXPECT_EQ(Cell(show, 2), host + 0x1C);
  EXPECT_TRUE(m.faults().empty());
}

}  // namespace
}  // namespace emu
