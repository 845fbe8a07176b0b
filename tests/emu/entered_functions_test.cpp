// Functions the host enters through a patched call, a script handler table or a stage
// factory, entered here as it enters them, with stand-ins at the host routines they
// hand on to: each keeps EBX, ESI, EDI and EBP, removes what its row gives, and the host
// routine it reaches sees what the host's own call would have given it.
#include "tests/emu/stand_ins.h"

namespace emu {
namespace {

constexpr uint32_t GameStageMenuFn = 0x6895C0;        // the stage menu's cursor function (cdecl)
constexpr uint32_t GameScriptEmptyHandler = 0x325DF0;  // the script's do-nothing command (fastcall)
constexpr uint32_t GameTitanSoundCommand = 0x3266A0;   // the script's sound command (fastcall)
constexpr uint32_t GameKeyEvent = 0x8A26A0;            // one buffered keyboard event (stdcall, the record)
constexpr uint32_t GameKeyEventCall = 0x8A30F3;        // the keyboard read's call of it
constexpr uint32_t kBeyondScanCodes = 0x100;           // an event offset no key remap covers

class EnteredFunctionsTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    WriteHostHeaders(m);
    m.Call("SetExtraStagesHostBase", {kHostBase});
  }
};

// A stage factory's initialiser and the AZUCHI2 node binding, called with no host (a
// factory whose allocation failed): cdecl, nothing done.
TEST_F(EnteredFunctionsTest, EachHostInitialiserReturnsAtOnceWithoutAHost) {
  for (const char* name : {"InitAzuchi1Host", "InitFireworksHost", "InitTitanHost", "BindAzuchi2Nodes"}) {
    WriteRegisters(m, kMarkers);
    m.Call(m.Function(name), {0});
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << name;
    ExpectCalleeSavedKept(m, kMarkers);
  }
}

// The AZUCHI2 petal allocator's empty slot: this-call, nothing on the stack to remove.
TEST_F(EnteredFunctionsTest, ThePetalAllocatorsEmptySlotRemovesNothing) {
  WriteRegisters(m, kMarkers);
  m.Set(UC_X86_REG_ECX, m.Alloc(16));
  m.Call(m.Function("ExtraStages::Nothing"), {});
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
}

// The cursor call's replacement asks the host's menu function (cdecl, its argument left
// to the caller) and keeps only the low byte of what it answers.
TEST_F(EnteredFunctionsTest, TheAliasCursorCallKeepsTheLowByteOfTheHostsAnswer) {
  const HostCall call{"AliasCursorReturn", {0x31}, GameStageMenuFn, kNoEcx, {0x31}, 0};
  EXPECT_EQ(ExpectHostCall(m, call, 0x5A5A5A05), 0x05u);
}

// The scene command handlers take the script command in ECX (fastcall, nothing on the
// stack) and, when they do not act on it, hand it to the host's handler in ECX.
TEST_F(EnteredFunctionsTest, TheSceneCommandHandlersHandTheCommandToTheHostsHandlerInEcx) {
  const struct {
    const char* name;
    uint32_t handler;
  } cases[] = {{"WagonCommandHook", GameScriptEmptyHandler}, {"TitanSceneSoundOp", GameTitanSoundCommand}};
  for (const auto& c : cases) {
    const StandIn handler = HostStandIn(m, c.handler, 0, 0);
    handler.Answer(m, 0x77);
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_ECX, 0);
    EXPECT_EQ(m.Call(m.Function(c.name), {}), 0x77u) << c.name;
    EXPECT_EQ(handler.Calls(m), 1u) << c.name;
    EXPECT_EQ(handler.Ecx(m), 0u) << c.name;
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << c.name;
    ExpectCalleeSavedKept(m, kMarkers);
  }
}

// The help line's hook (cdecl, three words) hands them to the lookup it continues and
// answers that lookup's text.
TEST_F(EnteredFunctionsTest, TheHelpLineHookHandsItsThreeWordsToItsContinuation) {
  const StandIn lookup = MakeStandIn(m, 3, 0);
  lookup.Answer(m, 0);
  m.Call("SetHelpLineContinuation", {lookup.code});
  WriteRegisters(m, kMarkers);
  EXPECT_EQ(m.Call(m.Function("HelpLineHook"), {11, 22, 33}), 0u);
  EXPECT_EQ(lookup.Calls(m), 1u);
  EXPECT_EQ(lookup.Word(m, 0), 11u);
  EXPECT_EQ(lookup.Word(m, 1), 22u);
  EXPECT_EQ(lookup.Word(m, 2), 33u);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
}

// The keyboard hook, chained at the host's call of its event routine, takes the event
// record as that routine does (stdcall, 4 bytes removed) and hands an event it leaves
// alone to the routine unchanged.
TEST_F(EnteredFunctionsTest, TheKeyboardHookTakesTheEventAsTheHostsRoutineAndHandsItOn) {
  m.Write(kHostBase + GameKeyEvent, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08, 0x56, 0x8B, 0x70, 0x04, 0x8B, 0x00});
  const uint64_t site = kHostBase + GameKeyEventCall;
  WriteHostCall(m, site, kHostBase + GameKeyEvent);
  m.Call("KeyboardInstall", {kHostBase});
  const uint64_t hook = static_cast<uint32_t>(site + 5 + m.Load<uint32_t>(site + 1));
  ASSERT_NE(hook, kHostBase + GameKeyEvent);
  const StandIn routine = HostStandIn(m, GameKeyEvent, 1, 4);
  routine.Answer(m, 0x55);
  const uint64_t event = m.Alloc(20);
  m.Store<uint32_t>(event, kBeyondScanCodes);
  WriteRegisters(m, kMarkers);
  EXPECT_EQ(m.Call(hook, {event}), 0x55u);
  EXPECT_EQ(routine.Calls(m), 1u);
  EXPECT_EQ(routine.Word(m, 0), event);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4 + 4);
  ExpectCalleeSavedKept(m, kMarkers);
}

}  // namespace
}  // namespace emu
