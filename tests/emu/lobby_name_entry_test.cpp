// The room name's host entries in 32-bit code: the row hook, placed by the product's
// chained entry jump over GameRoomRowText's stock start and entered as the host calls
// that function (two stack arguments, the callee removing 8 bytes), runs the host's
// routine through the continuation block; and the room text field's slots 7 and 11 of
// the plug-in's class table, taken over by the product's watch, entered as thiscall.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kRowText = kHostBase + 0x6FCE40;
constexpr uint64_t kRoomTextPtr = kHostBase + 0xCBF190;
constexpr uint64_t kRoomTextClass = kHostBase + 0x972D04;
constexpr uint32_t kHostResult = 0x5E11;
constexpr uint16_t kUnfilled = u'#';

class LobbyNameRowTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    seen_ = m.Alloc(16);
    fill_ = m.Alloc(4);
    // GameRoomRowText: its stock start, then it notes its arguments and its call,
    // writes its unit into the row text, scratches, answers and removes 8 bytes.
    m.Write(kRowText, Code()({0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08})  // push ebp; mov ebp, esp; mov eax, [ebp+8]
                          ({0xA3}).U32(seen_)                       // mov [seen], eax
                          ({0x8B, 0x4D, 0x0C})                      // mov ecx, [ebp+12]
                          ({0x89, 0x0D}).U32(seen_ + 4)             // mov [seen+4], ecx
                          ({0xFF, 0x05}).U32(seen_ + 8)             // inc dword [seen+8]
                          ({0x66, 0x8B, 0x15}).U32(fill_)           // mov dx, [fill]
                          ({0x66, 0x89, 0x10})                      // mov [eax], dx
                          .Append(Scratch())
                          ({0xB8}).U32(kHostResult)                 // mov eax, 0x5E11
                          ({0x5D, 0xC2, 0x08, 0x00})                // pop ebp; ret 8
                          .bytes());
    ASSERT_EQ(m.Call("InstallLobbyNameRow", {kHostBase}), 1u);
    ASSERT_EQ(m.Load<uint8_t>(kRowText), 0xE9);
  }

  // The host asks for a row's text with the caller's registers marked.
  void Ask(uint16_t hostUnit, uint32_t key) {
    m.Store<uint16_t>(fill_, hostUnit);
    m.Store<uint32_t>(seen_ + 8, 0);
    text_ = m.Alloc(8);
    for (int i = 0; i < 4; ++i) m.Store<uint16_t>(text_ + 2 * i, kUnfilled);
    keyWord_ = m.Alloc(4);
    m.Store<uint32_t>(keyWord_, key);
    WriteRegisters(m, kMarkers);
    EXPECT_EQ(m.Call(kRowText, {text_, keyWord_}), kHostResult);
    EXPECT_EQ(m.Load<uint32_t>(seen_ + 8), 1u) << "the host's routine ran once";
    EXPECT_EQ(m.Load<uint32_t>(seen_), text_);
    EXPECT_EQ(m.Load<uint32_t>(seen_ + 4), keyWord_);
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4 + 8) << "8 bytes of arguments removed";
    EXPECT_EQ(m.Load<uint32_t>(m.EntryStackPointer() + 4), text_) << "the caller's arguments as it left them";
    EXPECT_EQ(m.Load<uint32_t>(m.EntryStackPointer() + 8), keyWord_);
  }

  uint64_t seen_ = 0;
  uint64_t fill_ = 0;
  uint64_t text_ = 0;
  uint64_t keyWord_ = 0;
};

TEST_F(LobbyNameRowTest, TheRowEntryRunsTheHostRoutineThroughItsTrampolineWithTwoArgumentsRemoved) {
  Ask(u'H', 0x1234);
  EXPECT_EQ(m.Load<uint16_t>(text_), u'H') << "a row the host filled stays as it is";
  EXPECT_EQ(m.Load<uint16_t>(text_ + 2), kUnfilled);

  Ask(0, 0);
  EXPECT_EQ(m.Load<uint16_t>(text_ + 2), kUnfilled) << "no key: nothing written";

  Ask(0, 0x1234);
  EXPECT_EQ(m.Load<uint16_t>(text_ + 2), kUnfilled) << "no room list: nothing written";
  EXPECT_TRUE(m.faults().empty());
}

class LobbyNameFieldTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    seen_ = m.Alloc(32);
    // Slot 7: thiscall without stack arguments; slot 11: thiscall with one, removed.
    const uint64_t slot7 = m.PutCode(Code()({0x89, 0x0D}).U32(seen_)            // mov [seen], ecx
                                         ({0xFF, 0x05}).U32(seen_ + 4)          // inc dword [seen+4]
                                         .Append(Scratch())({0xB8}).U32(0x7007)  // mov eax, 0x7007
                                         ({0xC3})
                                         .bytes());
    const uint64_t slot11 = m.PutCode(Code()({0x89, 0x0D}).U32(seen_ + 8)                          // mov [seen+8], ecx
                                          ({0x8B, 0x44, 0x24, 0x04})({0xA3}).U32(seen_ + 12)  // the argument
                                          ({0xFF, 0x05}).U32(seen_ + 16)                      // inc dword [seen+16]
                                          .Append(Scratch())({0xB8}).U32(0x1111)              // mov eax, 0x1111
                                          ({0xC2, 0x04, 0x00})                                // ret 4
                                          .bytes());
    for (uint32_t slot = 0; slot < 16; ++slot) m.Store<uint32_t>(kRoomTextClass + 4 * slot, 0x00C0FFEE + slot);
    m.Store<uint32_t>(kRoomTextClass + 4 * 7, static_cast<uint32_t>(slot7));
    m.Store<uint32_t>(kRoomTextClass + 4 * 11, static_cast<uint32_t>(slot11));
    field_ = m.Alloc(0x40);
    m.Store<uint32_t>(field_, static_cast<uint32_t>(kRoomTextClass));
    const uint64_t holder = m.Alloc(16);
    m.Store<uint32_t>(holder + 8, static_cast<uint32_t>(field_));
    m.Store<uint32_t>(kRoomTextPtr, static_cast<uint32_t>(holder));
    m.Call("WatchLobbyNameField", {kHostBase});
    table_ = m.Load<uint32_t>(field_);
    ASSERT_NE(table_, kRoomTextClass) << "the field's class table taken over";
  }

  uint32_t Slot(int i) { return m.Load<uint32_t>(table_ + 4 * i); }

  uint32_t CallSlot7() {
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_ECX, field_);
    const uint32_t r = static_cast<uint32_t>(m.Call(Slot(7), {}));
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
    EXPECT_EQ(m.Load<uint32_t>(seen_), field_) << "the kept slot 7 gets the field in ECX";
    return r;
  }
  uint32_t CallSlot11(uint32_t x) {
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_ECX, field_);
    const uint32_t r = static_cast<uint32_t>(m.Call(Slot(11), {x}));
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4 + 4) << "its argument removed";
    EXPECT_EQ(m.Load<uint32_t>(seen_ + 8), field_) << "the kept slot 11 gets the field in ECX";
    EXPECT_EQ(m.Load<uint32_t>(seen_ + 12), x) << "and its argument";
    return r;
  }
  long Openings() { return static_cast<long>(m.Call("LobbyNameOpenings", {})); }

  uint64_t seen_ = 0;
  uint64_t field_ = 0;
  uint64_t table_ = 0;
};

TEST_F(LobbyNameFieldTest, Slots7And11RunTheKeptSlotsAsThiscallAndOnlyAnArmedSlot7Opens) {
  for (int slot = 0; slot < 16; ++slot) {
    if (slot == 7 || slot == 11) continue;
    EXPECT_EQ(Slot(slot), 0x00C0FFEEu + slot) << "slot " << slot << " copied";
  }
  EXPECT_EQ(CallSlot7(), 0x7007u);
  EXPECT_EQ(Openings(), 0) << "not armed";
  EXPECT_EQ(CallSlot11(1), 0x1111u);
  EXPECT_EQ(Openings(), 0) << "armed only";
  EXPECT_EQ(CallSlot7(), 0x7007u);
  EXPECT_EQ(Openings(), 1);
  CallSlot7();
  EXPECT_EQ(Openings(), 1) << "one opening per arming";
  CallSlot11(1);
  CallSlot11(2);
  CallSlot7();
  EXPECT_EQ(Openings(), 1) << "2 disarms";
  EXPECT_EQ(m.Load<uint32_t>(seen_ + 4), 4u);
  EXPECT_EQ(m.Load<uint32_t>(seen_ + 16), 3u);
  EXPECT_TRUE(m.faults().empty());
}

}  // namespace
}  // namespace emu
