// ConsoleMusic's code as the host enters it: the host's graph lookup, reached by its own
// cdecl call, jumps into the module's lookup; the music menu's patched call reaches the
// names entry, which answers the three console tracks and hands every other text id to
// the host's text lookup with the caller's stack.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kGraphLookup = kHostBase + 0x55F8F0;
constexpr uint64_t kTextLookup = kHostBase + 0x745BA0;
constexpr uint64_t kNodeTable = kHostBase + 0x1000000;
constexpr uint64_t kSourceNode = kHostBase + 0x1070000;
constexpr uint64_t kBank = kHostBase + 0x1080000;
constexpr uint32_t kDetour = 1, kNodes = 2, kMenu = 4, kDiagnostics = 8;

class MusicEntryTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    // The graph lookup's first 22 bytes as the supported build has them.
    m.Write(kGraphLookup, Code()({0x55, 0x8B, 0xEC, 0x8B, 0x0D})
                              .U32(static_cast<uint32_t>(kHostBase + 0x2070824))({0x85, 0xC9, 0x74, 0x16, 0x66, 0x8B,
                                                                                  0x45, 0x08, 0xBA, 0xAB, 0x1E, 0x00,
                                                                                  0x00})
                              .bytes());
    // A node table of 14001 entries whose node 6 is the Danger Zone music node.
    std::vector<uint8_t> node(64, 0);
    node[0x1C] = 222;
    node[0x1E] = 84;
    node[0x20] = 15;
    m.Write(kSourceNode, node);
    m.Store<uint32_t>(kNodeTable + 6 * 8, static_cast<uint32_t>(kSourceNode));
    m.Store<uint32_t>(kHostBase + 0x2070828, static_cast<uint32_t>(kNodeTable));
    m.Store<uint32_t>(kHostBase + 0x207082C, 14001);
    m.Store<uint32_t>(kHostBase + 0x2070824, static_cast<uint32_t>(kBank));
    m.Store<uint32_t>(kBank + 8 * 7850, 0x12345678);
    // The music menu's ten sites, its text ids and order.
    const std::vector<std::pair<uint64_t, std::vector<uint8_t>>> sites = {
        {0xD9B46, {0x3C, 0x8C}},
        {0xD9C1F, {0x80, 0xF9, 0x8C}},
        {0xD9C5B, {0x3C, 0x8C}},
        {0xDA0EA, {0x3C, 0x8C}},
        {0xDA3DE, Code()({0x8B, 0x04, 0x85}).U32(0xD73A90).bytes()},
        {0xDA77E, Code()({0x8B, 0x04, 0x85}).U32(0xD73A90).bytes()},
        {0xDA3F4, {0xE8, 0xA7, 0xB7, 0x66, 0x00}},
        {0xDA794, {0xE8, 0x07, 0xB4, 0x66, 0x00}},
        {0xDD1D7, Code()({0xBB}).U32(0xD73CE8).bytes()},
        {0xDD1E2, {0xC7, 0x45, 0xF8, 0x8C, 0x00, 0x00, 0x00}},
    };
    for (const auto& [offset, bytes] : sites) m.Write(kHostBase + offset, bytes);
    for (uint32_t i = 0; i < 140; ++i) {
      m.Store<uint32_t>(kHostBase + 0x973A90 + 4 * i, 0x390000 + i);
      m.Store<uint8_t>(kHostBase + 0x973CE8 + i, static_cast<uint8_t>(i));
    }
    // The host's text lookup: counts its runs, keeps its three arguments, answers a
    // UTF-16 text.
    gameText_ = m.PutWide(u"Track");
    m.Write(kTextLookup, Code()({0xFF, 0x05}).U32(static_cast<uint32_t>(runs_))     // inc dword [runs]
                             ({0x8B, 0x44, 0x24, 0x04})({0xA3}).U32(static_cast<uint32_t>(seen_))      // language
                             ({0x8B, 0x44, 0x24, 0x08})({0xA3}).U32(static_cast<uint32_t>(seen_ + 4))  // text id
                             ({0x8B, 0x44, 0x24, 0x0C})({0xA3}).U32(static_cast<uint32_t>(seen_ + 8))  // extra
                             ({0xB8}).U32(static_cast<uint32_t>(gameText_))                          // mov eax, text
                             ({0xC3})
                             .bytes());
  }

  // The menu's caller around the patched call at 0xDA3F4: it pushes its three
  // arguments, calls, removes them and returns.
  uint64_t MenuCaller() {
    const uint64_t at = kHostBase + 0xDA3E5;
    m.Write(at, Code()({0xFF, 0x74, 0x24, 0x0C})({0xFF, 0x74, 0x24, 0x0C})({0xFF, 0x74, 0x24, 0x0C})  // push x3
                    ({0x90, 0x90, 0x90})
                    .bytes());
    m.Write(kHostBase + 0xDA3F9, {0x83, 0xC4, 0x0C, 0xC3});  // add esp, 12; ret
    return at;
  }

  uint64_t gameText_ = 0;
  const uint64_t runs_ = m.Alloc(4);
  const uint64_t seen_ = m.Alloc(12);
};

TEST_F(MusicEntryTest, TheHostsGraphCallReachesTheModulesLookup) {
  EXPECT_EQ(m.Call("ConsoleMusicPasses", {1, 0, 0}), kDetour | kNodes);
  EXPECT_EQ(m.Read(kGraphLookup, 1), std::vector<uint8_t>{0xE9});
  const struct {
    uint32_t argument;  // the host pushes 32 bits; only the low 16 are the id
    uint32_t graph;
  } cases[] = {{7850, 0x12345678}, {0xABCD1EAA, 0x12345678}, {7856, 0}, {0xFFFF, 0}};
  for (const auto& c : cases) {
    WriteRegisters(m, kMarkers);
    EXPECT_EQ(static_cast<uint32_t>(m.Call(kGraphLookup, {c.argument})), c.graph) << c.argument;
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
    ExpectCalleeSavedKept(m, kMarkers);
  }
  const std::vector<std::vector<uint8_t>> records = {
      {0x00, 0x36, 0xB1, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
      {0x01, 0x36, 0xB2, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
      {0x18, 0x00, 0x01, 0x01, 0x36, 0xB2, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00},
      {0x18, 0x00, 0x02, 0x01, 0x36, 0xB2, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00},
      {0x00, 0x36, 0xB3, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
  };
  for (uint32_t i = 0; i < 5; ++i) {
    const uint64_t record = m.Call(kGraphLookup, {7851 + i});
    ASSERT_NE(record, 0u) << i;
    EXPECT_EQ(m.Read(record, 12), records[i]) << i;
  }
}

TEST_F(MusicEntryTest, TheMenuCallAnswersTheConsoleTracksAndHandsOtherIdsToTheHost) {
  ASSERT_EQ(m.Call("ConsoleMusicPasses", {1, 1, 0}), kDetour | kNodes | kMenu);
  const uint64_t caller = MenuCaller();
  uint32_t runs = 0;
  for (const uint32_t id : {0x390007u, 0x7FFEFFFFu, 0x7FFF0003u}) {
    WriteRegisters(m, kMarkers);
    EXPECT_EQ(m.Call(caller, {5, id, 9}), gameText_) << id;
    EXPECT_EQ(m.Load<uint32_t>(runs_), ++runs);
    EXPECT_EQ(m.Load<uint32_t>(seen_), 5u);
    EXPECT_EQ(m.Load<uint32_t>(seen_ + 4), id);
    EXPECT_EQ(m.Load<uint32_t>(seen_ + 8), 9u);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
    ExpectCalleeSavedKept(m, kMarkers);
  }
  // The first console track finds the game's encoding (track 0 and eight probes), then
  // the names come without the host.
  const std::u16string names[] = {u"Tropical Beat", u"Look Ahead", u"Against the mega disastrous blow -Velo mix-"};
  for (uint32_t k = 0; k < 3; ++k) {
    WriteRegisters(m, kMarkers);
    const uint64_t text = m.Call(caller, {5, 0x7FFF0000 + k, 9});
    EXPECT_EQ(m.ReadWide(text), names[k]) << k;
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
    ExpectCalleeSavedKept(m, kMarkers);
  }
  EXPECT_EQ(m.Load<uint32_t>(runs_), runs + 9);
}

TEST_F(MusicEntryTest, TheNamesStubSplitsOnTheTextIdAlone) {
  const uint64_t answer = m.PutCode(Code()({0xB8}).U32(0xA0A0)({0xC3}).bytes());  // mov eax, 0xA0A0; ret
  const uint64_t stub = BuildStub(m, "BuildMenuNamesStub", {answer, kTextLookup});
  const struct {
    uint32_t id;
    bool own;
  } cases[] = {{0x7FFEFFFF, false}, {0x7FFF0000, true}, {0x7FFF0002, true}, {0x7FFF0003, false}, {0, false}};
  for (const auto& c : cases) {
    WriteRegisters(m, kMarkers);
    EXPECT_EQ(m.Call(stub, {1, c.id, 2}), c.own ? 0xA0A0u : gameText_) << c.id;
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
    ExpectCalleeSavedKept(m, kMarkers);
  }
}

// The host's play-graph function and sound request entry behind their stock prologues:
// the first answers its argument + 0x100, the second its two arguments added.
void WriteDiagFunctions(Machine& m) {
  m.Write(kHostBase + 0x557650, Code()({0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x3C})  // push ebp; mov ebp,esp; sub esp,3Ch
                                    ({0x8B, 0x45, 0x08})({0x05}).U32(0x100)    // mov eax,[ebp+8]; add eax,100h
                                    ({0x8B, 0xE5, 0x5D, 0xC3})                 // mov esp,ebp; pop ebp; ret
                                    .bytes());
  m.Write(kHostBase + 0x557C40, Code()({0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x0C})  // push ebp; mov ebp,esp; sub esp,0Ch
                                    ({0x8B, 0x45, 0x08})({0x03, 0x45, 0x0C})   // mov eax,[ebp+8]; add eax,[ebp+12]
                                    ({0x8B, 0xE5, 0x5D, 0xC3})
                                    .bytes());
}

TEST_F(MusicEntryTest, TheHookedHostFunctionsAnswerAsBeforeWithTheCallersStack) {
  WriteDiagFunctions(m);
  ASSERT_EQ(m.Call("ConsoleMusicPasses", {1, 0, 1}), kDetour | kNodes | kDiagnostics);
  EXPECT_EQ(m.Read(kHostBase + 0x557650, 1), std::vector<uint8_t>{0xE9});
  EXPECT_EQ(m.Read(kHostBase + 0x557C40, 1), std::vector<uint8_t>{0xE9});
  const struct {
    uint64_t function;
    std::vector<uint64_t> arguments;
    uint32_t result;
  } cases[] = {
      {kHostBase + 0x557650, {7}, 0x107},
      {kHostBase + 0x557C40, {0x60000043, 5}, 0x60000048},  // a music request, traced
      {kHostBase + 0x557C40, {0x6FFFFFF0, 1}, 0x6FFFFFF1},
      {kHostBase + 0x557C40, {0x10001, 5}, 0x10006},        // any other passes straight on
      {kHostBase + 0x557C40, {0x70000000, 2}, 0x70000002},
  };
  for (const auto& c : cases) {
    WriteRegisters(m, kMarkers);
    EXPECT_EQ(static_cast<uint32_t>(m.Call(c.function, c.arguments)), c.result) << c.arguments[0];
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
    ExpectCalleeSavedKept(m, kMarkers);
  }
}

TEST_F(MusicEntryTest, TheTrampolineRunsThePrologueAndGoesOnBehindIt) {
  WriteDiagFunctions(m);
  const uint64_t displaced = m.Put(m.Read(kHostBase + 0x557650, 6));
  const uint64_t trampoline = BuildStub(m, "BuildDiagTrampoline", {displaced, kHostBase + 0x557656});
  WriteRegisters(m, kMarkers);
  EXPECT_EQ(static_cast<uint32_t>(m.Call(trampoline, {0x20})), 0x120u);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
}

TEST_F(MusicEntryTest, TheSoundEntrySplitsOnTheTopFourBits) {
  const uint64_t handler = m.PutCode(Code()({0xB8}).U32(0xA0A0)({0xC3}).bytes());  // mov eax, 0xA0A0; ret
  const uint64_t other = m.PutCode(Code()({0x8B, 0x44, 0x24, 0x08})({0xC3}).bytes());  // mov eax,[esp+8]; ret
  const uint64_t cell = m.Alloc(4);
  m.Store<uint32_t>(cell, static_cast<uint32_t>(other));
  const uint64_t entry = BuildStub(m, "BuildSoundProbeEntry", {handler, cell});
  const struct {
    uint32_t request;
    bool music;
  } cases[] = {{0x60000000, true}, {0x6FFFFFFF, true}, {0x5FFFFFFF, false}, {0x70000000, false}, {0x10001, false}};
  for (const auto& c : cases) {
    WriteRegisters(m, kMarkers);
    EXPECT_EQ(m.Call(entry, {c.request, 0x55}), c.music ? 0xA0A0u : 0x55u) << c.request;
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
    ExpectCalleeSavedKept(m, kMarkers);
  }
}

}  // namespace
}  // namespace emu
