// The Velo option-menu detours, entered as the host enters the functions they replace,
// around small emulated host functions: arguments received, the stack cleared by the
// right side, ECX and the callee-saved registers kept, the host's results passed back.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/emu/emu_test.h"

namespace emu {
namespace {

// The host mode word passed to SetVeloMenuLinks; the getter answers it while velo is off.
constexpr uint64_t kModeWord = kHostBase + 0xF744AC;
// A host function address: Hosts writes one here returning 215 and removing one word, and velo
// confirm expects a single call to it.
constexpr uint64_t kRowKind = kHostBase + 0x7D63F0;
// A host function address taking two words; after the menu is built each refresh calls it with the
// byte at menu+0x5864 and kVelo.
constexpr uint64_t kAddLine = kHostBase + 0x7D6790;
// The item id of the velo choice, compared at item+4 by the label hook and at menu+0x5880 by the
// confirm hook.
constexpr uint32_t kVelo = 32766;

// What one emulated host function saw: ECX, its call count, three stack words and its
// return address.
struct Seen {
  // Order matches HostFunction's writes (ECX at 0, count at 4, words at 8 to 16, return address at
  // 20), since SeenBy copies the 24 bytes straight in.
  uint32_t ecx, calls, args[3], returnAddress;
};

class VeloMenuEntryTest : public X86Test {
 protected:
  void SetUp() override {
    // Takes four words; records key=value from the second and third arguments, which the confirm
    // and setter tests check as Velo=1 and Velo=0.
    m.Provide("WritePrivateProfileStringA", 16, [this](Machine& m, const Args& a) -> uint64_t {
      written.push_back(m.ReadString(a[1]) + "=" + m.ReadString(a[2]));
      return 1;
    });
    X86Test::SetUp();
    menu = m.Alloc(0x6000);
    data = m.Alloc(0x4000);
    // menu+0x60 points at the data WriteLayout fills; the byte 7 at menu+0x5864 is the first word
    // expected at kAddLine.
    m.Store<uint32_t>(menu + 0x60, static_cast<uint32_t>(data));
    m.Store<uint8_t>(menu + 0x5864, 7);
  }

  // A host function at `at` (or anywhere): records what it saw, scratches what a callee
  // may, returns result and removes `pops` stack words.
  uint64_t HostFunction(uint32_t result, int pops, uint64_t at = 0) {
    // Beside the code rather than on the emulated heap, which the library's own first
    // allocations may share.
    const uint64_t seen = m.PutCode(std::vector<uint8_t>(sizeof(Seen), 0));
    // The call count is incremented, not stored, so it adds up across calls; all three stack words
    // are read whatever `pops` is.
    Code code;
    code({0x89, 0x0D}).U32(seen);         // mov [seen], ecx
    code({0xFF, 0x05}).U32(seen + 4);     // inc dword ptr [seen+4]
    for (uint8_t i = 0; i < 3; ++i) {
      code({0x8B, 0x44, 0x24, static_cast<uint8_t>(4 + 4 * i)});  // mov eax, [esp+4+4i]
      code({0xA3}).U32(seen + 8 + 4 * i);                          // mov [seen+8+4i], eax
    }
    code({0x8B, 0x04, 0x24})({0xA3}).U32(seen + 20);  // the return address
    code.Append(Scratch());
    code({0xB8}).U32(result);
    // Zero pops gives ret; otherwise ret imm16, e.g. two pops emit C2 08 00.
    if (pops == 0) code({0xC3});
    else code({0xC2, static_cast<uint8_t>(4 * pops), 0x00});
    // With no address the code is placed fresh; given kRowKind or kAddLine it overwrites that host
    // address so calls to it land here.
    if (at == 0) at = m.PutCode(code.bytes());
    else m.Write(at, code.bytes());
    // Maps the function's address to its record, so SeenBy can be asked by address.
    seens[at] = seen;
    return at;
  }
  // Copies the string with its terminating NUL.
  uint64_t Text(const char* text) { return m.Put(std::vector<uint8_t>(text, text + std::strlen(text) + 1)); }
  Seen SeenBy(uint64_t function) {
    Seen s;
    const std::vector<uint8_t> bytes = m.Read(seens[function], sizeof s);
    std::memcpy(&s, bytes.data(), sizeof s);
    return s;
  }

  // Order of the links: layout load, label, confirm, the three refreshes, setter, the mode word's
  // address, the velo flag.
  void Links(bool velo) {
    m.Call("SetVeloMenuLinks",
           {layoutLoad, label, confirm, refresh[0], refresh[1], refresh[2], setter, kModeWord, velo ? 1u : 0u});
  }
  // Results differ, so a returned value shows which host function answered, e.g. 0x3330 + i for
  // refresh i; refresh 0 and the setter take no words.
  void Hosts() {
    layoutLoad = HostFunction(0x77, 1);
    label = HostFunction(0x1111, 2);
    confirm = HostFunction(0x2222, 1);
    refresh[0] = HostFunction(0x3330, 0);
    refresh[1] = HostFunction(0x3331, 1);
    refresh[2] = HostFunction(0x3332, 1);
    setter = HostFunction(0x4444, 0);
    // Answers 215, the kind WriteLayout gives the cell and items.
    HostFunction(215, 1, kRowKind);
    HostFunction(0, 2, kAddLine);
  }

  // The breast-physics option laid out 4 x 1 (width x height as given) in the menu's
  // data; returns the layout reference.
  uint64_t WriteLayout(uint32_t width, uint32_t height) {
    // Offsets within data: the header at 0x100 has count 1, cells at 0x200, four items at 0x400;
    // the reference word at 0x40 holds 0x100.
    const uint32_t header = 0x100, cells = 0x200, items = 0x400, ref = 0x40;
    m.Store<uint32_t>(data + header, 1);
    m.Store<uint32_t>(data + header + 4, cells);
    m.Store<uint32_t>(data + header + 8, 4);
    m.Store<uint32_t>(data + header + 12, items);
    const uint32_t cell[6] = {215, 0, 0, width, height, 0};
    for (int w = 0; w < 6; ++w) m.Store<uint32_t>(data + cells + 4 * w, cell[w]);
    for (uint32_t i = 0; i < 4; ++i) {
      // Items of 24 bytes with ids 1327 to 1330 and index i; 1330 and 1328 are the non-velo ids
      // used by the label and confirm tests.
      const uint32_t item[6] = {215, 1327 + i, i, 0, 0, 0};
      for (int w = 0; w < 6; ++w) m.Store<uint32_t>(data + items + 24 * i + 4 * w, item[w]);
    }
    m.Store<uint32_t>(data + ref, header);
    return data + ref;
  }

  // ECX is the menu, as the host enters the replaced functions; every other register holds its
  // marker.
  X86Registers EnterWithMenu() {
    X86Registers r = kMarkers;
    r.ecx = static_cast<uint32_t>(menu);
    WriteRegisters(m, r);
    return r;
  }

  std::map<uint64_t, uint64_t> seens;
  std::vector<std::string> written;
  uint64_t menu = 0, data = 0;
  uint64_t layoutLoad = 0, label = 0, confirm = 0, refresh[3] = {}, setter = 0;
};

// A 4 x 1 layout makes the hook pass the host a different reference; a 2 x 2 one is passed as
// given.
TEST_F(VeloMenuEntryTest, TheLayoutLoadGetsTheEnlargedLayoutOrTheOneItWasGiven) {
  Hosts();
  Links(false);
  for (const bool enlarged : {false, true}) {
    const uint64_t ref = WriteLayout(enlarged ? 4 : 2, enlarged ? 1 : 2);
    const X86Registers r = EnterWithMenu();
    EXPECT_EQ(m.Call("BuildVeloMenu", {ref}), 0x77u);
    const Seen seen = SeenBy(layoutLoad);
    EXPECT_EQ(seen.ecx, menu);
    EXPECT_EQ(seen.args[0] != ref, enlarged);
    X86Registers expected = r;
    expected.eax = 0x77;
    // EDX and the flags are taken from the result because the host scratched them; every other
    // register must match.
    expected.edx = ReadRegisters(m).edx;
    expected.eflags = ReadRegisters(m).eflags;
    EXPECT_EQ(ReadRegisters(m), expected) << enlarged;
    // Eight bytes: the return address and the one reference word removed by the host's ret 4.
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 8) << "the callee removes the reference";
  }
}

// The velo item gets the hook's own text and the host is never called, yet twelve bytes are
// removed, matching the host's two words.
TEST_F(VeloMenuEntryTest, TheLabelIsVeloForTheVeloItemAndTheHostsOtherwise) {
  Hosts();
  Links(false);
  const uint64_t item = m.Alloc(24);
  m.Store<uint32_t>(item + 4, kVelo);
  X86Registers r = EnterWithMenu();
  const uint64_t text = m.Call("VeloChoiceLabel", {item, 0x55});
  // UTF-16 little-endian "Velo" with its two-byte terminator.
  EXPECT_EQ(m.Read(text, 10), (std::vector<uint8_t>{'V', 0, 'e', 0, 'l', 0, 'o', 0, 0, 0}));
  EXPECT_EQ(SeenBy(label).calls, 0u);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 12);
  EXPECT_EQ(ReadRegisters(m).ecx, r.ecx);
  ExpectCalleeSavedKept(m, r);
  // A null item and an item with id 1330 both reach the host with the caller's two words.
  for (const uint64_t other : {uint64_t{0}, item}) {
    m.Store<uint32_t>(item + 4, 1330);
    r = EnterWithMenu();
    EXPECT_EQ(m.Call("VeloChoiceLabel", {other, 0x55}), 0x1111u);
    const Seen seen = SeenBy(label);
    EXPECT_EQ(seen.args[0], other);
    EXPECT_EQ(seen.args[1], 0x55u);
    EXPECT_EQ(seen.returnAddress, m.Load<uint32_t>(m.EntryStackPointer())) << "entered as the caller entered";
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 12);
    ExpectCalleeSavedKept(m, r);
  }
}

// With kVelo at menu+0x5880 the hook calls the function at kRowKind, then the setter with 2,
// writes Velo=1 and skips the host's confirm.
TEST_F(VeloMenuEntryTest, ConfirmingVeloCallsTheSetterWithTwoAndNotTheHost) {
  Hosts();
  Links(false);
  m.Store<uint32_t>(menu + 0x5880, kVelo);
  X86Registers r = EnterWithMenu();
  m.Call("VeloChoiceConfirm", {0x1234});
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 8);
  EXPECT_EQ(ReadRegisters(m).ecx, r.ecx);
  ExpectCalleeSavedKept(m, r);
  EXPECT_EQ(m.faults().size(), 0u);
  EXPECT_EQ(SeenBy(kRowKind).calls, 1u);
  EXPECT_EQ(SeenBy(kRowKind).ecx, menu);
  EXPECT_EQ(SeenBy(kRowKind).args[0], 0x1234u);
  EXPECT_EQ(SeenBy(setter).args[0], 2u);
  EXPECT_EQ(SeenBy(confirm).calls, 0u);
  EXPECT_EQ(m.Call("VeloFlagNow", {}), 1u);
  EXPECT_EQ(written, std::vector<std::string>{"Velo=1"});
  // Another choice: the host's confirm, entered as the caller entered.
  m.Store<uint32_t>(menu + 0x5880, 1328);
  r = EnterWithMenu();
  EXPECT_EQ(m.Call("VeloChoiceConfirm", {0x1234}), 0x2222u);
  const Seen seen = SeenBy(confirm);
  EXPECT_EQ(seen.ecx, menu);
  EXPECT_EQ(seen.args[0], 0x1234u);
  EXPECT_EQ(seen.returnAddress, m.Load<uint32_t>(m.EntryStackPointer()));
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 8);
  ExpectCalleeSavedKept(m, r);
  EXPECT_EQ(SeenBy(setter).calls, 1u);
}

// Each refresh returns its host's result and removes the host's own words: four bytes for refresh
// 0, eight for the others.
TEST_F(VeloMenuEntryTest, TheRefreshesRunTheHostThenAddTheVeloLine) {
  Hosts();
  Links(true);
  const char* names[] = {"VeloMenuRefresh0", "VeloMenuRefresh1", "VeloMenuRefresh2"};
  // Before the layout was built: the host function only.
  for (int i = 0; i < 3; ++i) {
    const X86Registers r = EnterWithMenu();
    EXPECT_EQ(m.Call(names[i], {0x99}), 0x3330u + i);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + (i == 0 ? 4 : 8)) << i;
    EXPECT_EQ(ReadRegisters(m).ecx, r.ecx);
    ExpectCalleeSavedKept(m, r);
  }
  // Until BuildVeloMenu has run no refresh adds the velo line.
  EXPECT_EQ(SeenBy(kAddLine).calls, 0u);
  EnterWithMenu();
  m.Call("BuildVeloMenu", {WriteLayout(4, 1)});
  for (int i = 0; i < 3; ++i) {
    // The selection is set to 1327 first; the refresh must leave kVelo there after adding the
    // line.
    m.Store<uint32_t>(menu + 0x5880, 1327);
    const X86Registers r = EnterWithMenu();
    EXPECT_EQ(m.Call(names[i], {0x99}), 0x3330u + i);
    const Seen host = SeenBy(refresh[i]);
    EXPECT_EQ(host.ecx, menu);
    // Refresh 0's host takes no words, so its first recorded word is not the caller's argument and
    // is not checked.
    if (i > 0) EXPECT_EQ(host.args[0], 0x99u);
    const Seen line = SeenBy(kAddLine);
    // Counts add up, so the i-th refresh brings the total to i + 1.
    EXPECT_EQ(line.calls, static_cast<uint32_t>(i + 1));
    EXPECT_EQ(line.ecx, menu);
    EXPECT_EQ(line.args[0], 7u);
    EXPECT_EQ(line.args[1], kVelo);
    EXPECT_EQ(m.Load<uint32_t>(menu + 0x5880), kVelo);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + (i == 0 ? 4 : 8)) << i;
    EXPECT_EQ(ReadRegisters(m).ecx, r.ecx);
    ExpectCalleeSavedKept(m, r);
  }
}

// Velo is linked on; the first call turns it off and writes Velo=0, and the second round, already
// off, writes nothing more.
TEST_F(VeloMenuEntryTest, TheSetterTurnsVeloOffThenReachesTheHostWithTheCallersArgument) {
  Hosts();
  Links(true);
  for (const int round : {0, 1}) {
    const X86Registers r = EnterWithMenu();
    EXPECT_EQ(m.Call("PhysicsModeSetHook", {3}), 0x4444u);
    const Seen seen = SeenBy(setter);
    EXPECT_EQ(seen.args[0], 3u);
    EXPECT_EQ(seen.ecx, menu) << "ECX reaches the host as the caller had it";
    EXPECT_EQ(seen.returnAddress, m.Load<uint32_t>(m.EntryStackPointer()));
    // Four bytes: only the return address, as the host setter removes nothing.
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << "the caller removes the argument";
    ExpectCalleeSavedKept(m, r);
    EXPECT_EQ(m.Call("VeloFlagNow", {}), 0u) << round;
  }
  EXPECT_EQ(written, std::vector<std::string>{"Velo=0"});
}

// The host word is set to 1 so the two answers, 2 and 1, tell the paths apart.
TEST_F(VeloMenuEntryTest, TheGetterAnswersTwoWhileVeloIsOnAndTheHostWordOtherwise) {
  Hosts();
  m.Store<uint32_t>(kModeWord, 1);
  for (const bool velo : {false, true}) {
    Links(velo);
    const X86Registers r = EnterWithMenu();
    EXPECT_EQ(m.Call("PhysicsModeGetHook", {}), velo ? 2u : 1u);
    const X86Registers after = ReadRegisters(m);
    EXPECT_EQ(after.ecx, r.ecx);
    EXPECT_EQ(after.edx, r.edx);
    ExpectCalleeSavedKept(m, r);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  }
}

// The host functions' prologues as the installer hooks them: the trampoline runs the
// host function unhooked, and the queued jump, once written, leads to the detour.
TEST_F(VeloMenuEntryTest, APrologueHookKeepsTheHostFunctionCallableThroughItsTrampoline) {
  // Each case pairs a host offset with the hex pattern its prologue must match and the prologue
  // bytes themselves.
  struct Case {
    uint32_t offset;
    const char* hex;
    std::vector<uint8_t> prologue;
  };
  const Case cases[] = {
      {0xBE2A0, "558bec8b4508", {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08}},
      {0x6CA2C0, "56578bf1bf8d000000", {0x56, 0x57, 0x8B, 0xF1, 0xBF, 0x8D, 0x00, 0x00, 0x00}},
      {0x6CC290, "558bec5156", {0x55, 0x8B, 0xEC, 0x51, 0x56}},
  };
  for (const Case& c : cases) {
    // The host function: its prologue, then it returns its first argument plus ECX and
    // undoes what the prologue pushed.
    const uint64_t site = kHostBase + c.offset;
    std::vector<uint8_t> bytes = c.prologue;
    // The body is chosen by the prologue: first byte 0x56 for the second case, five bytes for the
    // third, otherwise the first.
    const std::vector<uint8_t> rest =
        c.prologue[0] == 0x56 ? std::vector<uint8_t>{0x8B, 0x44, 0x24, 0x0C, 0x01, 0xF0, 0x5F, 0x5E, 0xC3}
        : c.prologue.size() == 5
            ? std::vector<uint8_t>{0x8B, 0x45, 0x08, 0x01, 0xC8, 0x5E, 0x59, 0x5D, 0xC3}
            : std::vector<uint8_t>{0x01, 0xC8, 0x5D, 0xC3};
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    m.Write(site, bytes);
    const uint64_t detour = HostFunction(0xD0D0, 0);
    const uint64_t out = m.Alloc(16);
    // The hook returns a trampoline and writes the jump into `out`; the site keeps its bytes until
    // the test copies them in.
    const uint64_t trampoline = m.Call("VeloHookPrologue", {site, Text(c.hex), detour, out});
    ASSERT_NE(trampoline, 0u) << c.hex;
    EXPECT_EQ(m.Read(site, c.prologue.size()), c.prologue) << "queued only";
    X86Registers r = kMarkers;
    r.ecx = 0x100;
    WriteRegisters(m, r);
    // 0x23 plus ECX 0x100 gives 0x123, so the trampoline runs the moved prologue and continues in
    // the host body.
    EXPECT_EQ(m.Call(trampoline, {0x23}), 0x123u) << c.hex;
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
    ExpectCalleeSavedKept(m, r);
    // Copies as many bytes of `out` as the prologue has over the site, after which calls to the
    // site reach the detour.
    m.Write(site, m.Read(out, c.prologue.size()));
    EXPECT_EQ(m.Call(site, {0x23}), 0xD0D0u) << c.hex;
    EXPECT_EQ(SeenBy(detour).args[0], 0x23u);
  }
  const uint64_t out = m.Alloc(16);
  m.Write(kHostBase + 0x7D9060, std::vector<uint8_t>{0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x09});
  // The last byte differs from the pattern, so the hook returns 0 and the detour address is never
  // used.
  EXPECT_EQ(m.Call("VeloHookPrologue", {kHostBase + 0x7D9060, Text("558bec8b4508"), 0x1000, out}), 0u);
}

}  // namespace
}  // namespace emu
