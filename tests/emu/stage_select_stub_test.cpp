// The stage slots' stage-select hooks, built by the product's byte builders and entered
// as the host enters them: the tile fill call and the menu's update slot (everything
// kept, the handler on an aligned stack), the jumps at the picture, preview, confirmation
// and lock-test entries, and the call that replaces two instructions of the opening code.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kFillCall = kHostBase + 0x72AA63;
constexpr uint64_t kFillTiles = kHostBase + 0x728060;
constexpr uint64_t kMenuSlot = kHostBase + 0xC0D350;
constexpr uint64_t kMenuUpdate = kHostBase + 0x72BF30;
constexpr uint64_t kMenuCaller = kHostBase + 0x72C000;  // host code that calls through the slot
constexpr uint64_t kPicture = kHostBase + 0x724EE0;
constexpr uint64_t kPreview = kHostBase + 0x728B60;
constexpr uint64_t kConfirm = kHostBase + 0x729540;
constexpr uint64_t kUnlocked = kHostBase + 0x6892C0;
constexpr uint64_t kOpen = kHostBase + 0x72AC4C;
constexpr uint64_t kOpenSkip = kHostBase + 0x72AD00;
constexpr uint32_t kObject = 0x00C0FFEE;
constexpr uint32_t kFlagsCompared = 0xCD5;  // CF, PF, AF, ZF, SF, DF, OF
constexpr uint8_t kNone = 255;

class StageSelectStubTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    seen_ = m.Put(std::vector<uint8_t>(64, 0xFF));
    noPreview_ = m.Put(std::vector<uint8_t>(75, 0));
    aliasTo_ = m.Put(std::vector<uint8_t>(75, kNone));
    forceUnlock_ = m.Put(std::vector<uint8_t>(75, 0));
    bgStage_ = m.Alloc(4);
    openNoPreview_ = m.Alloc(4);
    cell_ = m.Alloc(4);
    m.Store<uint32_t>(bgStage_, 0x1234);
    // The compiled table's aliases and a console stage without its preview.
    m.Write(aliasTo_ + 0x43, {23});
    m.Write(aliasTo_ + 0x44, {32});
    m.Write(noPreview_ + 18, {1});
  }

  uint32_t Seen(int i) { return m.Load<uint32_t>(seen_ + 4 * i); }
  void Unseen() { m.Write(seen_, std::vector<uint8_t>(64, 0xFF)); }
  // mov [seen+4i], reg (89 /r with a 32-bit address)
  Code Note(uint8_t reg, int i) { return Code()({0x89, static_cast<uint8_t>(0x05 | reg << 3)}).U32(seen_ + 4 * i); }
  // mov eax, [esp+offset]; mov [seen+4i], eax
  Code NoteArgument(uint8_t offset, int i) { return Code()({0x8B, 0x44, 0x24, offset})({0xA3}).U32(seen_ + 4 * i); }

  // The product's jump at a host entry, over n bytes.
  void Jump(uint64_t site, uint64_t to, size_t n) {
    const uint64_t patch = m.Alloc(16);
    ASSERT_TRUE(ReturnedTrue(m.Call("BuildJumpPatch", {site, to, n, patch})));
    m.Write(site, m.Read(patch, n));
  }

  uint64_t seen_ = 0, noPreview_ = 0, aliasTo_ = 0, forceUnlock_ = 0, bgStage_ = 0, openNoPreview_ = 0, cell_ = 0;
};

constexpr uint8_t kEax = 0, kEcx = 1, kEdx = 2, kEsp = 4, kEsi = 6;

// ---- the hooks that keep everything: the tile fill call and the menu-update slot

struct FullStateEntry {
  const char* name;
  uint64_t continuation;
  uint64_t start;  // where the host's call is
  uint64_t after;  // the host's next instruction
};

TEST_F(StageSelectStubTest, FullStateHooksKeepEverythingAndCallTheirHandlerOnAnAlignedStack) {
  const uint64_t handler = m.PutCode(NoteArgument(4, 0)
                                         .Append(Note(kEsp, 1))
                                         .Append(ScratchFloatingPoint())
                                         .Append(Scratch())({0xC3})
                                         .bytes());
  // The host's continuations note what they were entered with, then return.
  for (const uint64_t host : {kFillTiles, kMenuUpdate}) {
    m.Write(host, Note(kEcx, 2)
                      .Append(Note(kEdx, 3))
                      .Append(Note(kEax, 4))
                      .Append(Note(kEsi, 5))
                      .Append(Note(kEsp, 6))({0x9C, 0x58, 0xA3})
                      .U32(seen_ + 28)  // pushfd; pop eax; mov [seen+28], eax: the flags
                      ({0xA1})
                      .U32(seen_ + 16)  // mov eax, [seen+16]: EAX back
                      ({0xC3})
                      .bytes());
  }
  const uint64_t fillCell = m.Alloc(4);
  m.Store<uint32_t>(fillCell, static_cast<uint32_t>(kFillTiles));
  const uint64_t updateCell = m.Alloc(4);
  m.Store<uint32_t>(updateCell, static_cast<uint32_t>(kMenuUpdate));
  const uint64_t fill = BuildStub(m, "BuildStageFullStateStub", {handler, fillCell});
  const uint64_t update = BuildStub(m, "BuildStageFullStateStub", {handler, updateCell});
  WriteHostCall(m, kFillCall, fill);                                           // call add_entries_hook
  m.Store<uint32_t>(kMenuSlot, static_cast<uint32_t>(update));                 // the menu's method table
  m.Write(kMenuCaller, Code()({0xFF, 0x15}).U32(kMenuSlot).bytes());           // call dword [slot]
  const FullStateEntry entries[] = {{"tile fill call", kFillTiles, kFillCall, kFillCall + 5},
                                    {"menu update slot", kMenuUpdate, kMenuCaller, kMenuCaller + 6}};

  for (const FullStateEntry& entry : entries) {
    for (const uint64_t misalignment : {0, 4, 8, 12}) {
      Unseen();
      WriteRegisters(m, kMarkers);
      m.Set(UC_X86_REG_ECX, kObject);
      m.Set(UC_X86_REG_FPCW, 0x027F);
      m.Set(UC_X86_REG_MXCSR, 0x1F80);
      const auto xmm = FillXmm(m, 0x20);
      const uint64_t stack = kStackBase - 0x400 - misalignment;
      m.SetStackPointer(stack);

      ASSERT_EQ(m.Run(entry.start, entry.after), "") << entry.name << " " << misalignment;

      EXPECT_EQ(Seen(0), kObject) << entry.name << ": the handler's argument is ECX";
      EXPECT_EQ((Seen(1) + 4) % 16, 0u) << entry.name << " " << misalignment << ": aligned at the call";
      EXPECT_EQ(Seen(2), kObject) << entry.name;
      EXPECT_EQ(Seen(3), kMarkers.edx) << entry.name;
      EXPECT_EQ(Seen(4), kMarkers.eax) << entry.name;
      EXPECT_EQ(Seen(5), kMarkers.esi) << entry.name;
      EXPECT_EQ(Seen(6), stack - 4) << entry.name << ": entered with the host's return address on top";
      EXPECT_EQ(Seen(7) & kFlagsCompared, kMarkers.eflags & kFlagsCompared) << entry.name;
      X86Registers expected = kMarkers;
      expected.ecx = kObject;
      EXPECT_EQ(ReadRegisters(m), expected) << entry.name << " " << misalignment;
      EXPECT_EQ(m.StackPointer(), stack);
      for (int i = 0; i < 8; ++i) EXPECT_EQ(Xmm(m, i), xmm[i]) << entry.name << " xmm" << i;
      EXPECT_EQ(m.Get(UC_X86_REG_FPCW) & 0xFFFF, 0x027Fu) << entry.name;
      EXPECT_EQ(m.Get(UC_X86_REG_MXCSR), 0x1F80u) << entry.name;
    }
  }
}

// ---- the picture and name hooks

TEST_F(StageSelectStubTest, PictureHookAnswersTheHandlersValueWithEcxAndEdxKept) {
  const uint64_t handler = m.PutCode(NoteArgument(4, 0).Append(Scratch())({0xB8}).U32(0xCA0019)({0xC3}).bytes());
  Jump(kPicture, BuildStub(m, "BuildStageEcxEdxStub", {handler}), 6);
  WriteRegisters(m, kMarkers);

  EXPECT_EQ(m.Call(kPicture, {44}), 0xCA0019u);

  EXPECT_EQ(Seen(0), 44u);
  EXPECT_EQ(m.Get(UC_X86_REG_ECX), kMarkers.ecx);
  EXPECT_EQ(m.Get(UC_X86_REG_EDX), kMarkers.edx);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << "the caller removes its argument";
}

// ---- the preview hook

TEST_F(StageSelectStubTest, PreviewHookStopsANoPreviewStageItselfAndPassesTheAliasedStageOn) {
  // The host's preview (thiscall, one argument): notes ECX and the stage.
  const uint64_t host = m.PutCode(Note(kEcx, 0).Append(NoteArgument(4, 1))({0xC2, 0x04, 0x00}).bytes());
  m.Store<uint32_t>(cell_, static_cast<uint32_t>(host));
  // nopreview_c(menu, stage), cdecl.
  const uint64_t handler = m.PutCode(NoteArgument(4, 2).Append(NoteArgument(8, 3)).Append(Scratch())({0xC3}).bytes());
  Jump(kPreview, BuildStub(m, "BuildStagePreviewStub", {noPreview_, aliasTo_, bgStage_, openNoPreview_, handler, cell_}),
       5);

  const struct {
    uint32_t stage;
    bool stopped;
    uint32_t hostStage;
  } cases[] = {{18, true, 0}, {0x43, false, 23}, {0x44, false, 32}, {5, false, 5}, {74, false, 74}, {75, false, 75},
               {300, false, 300}};
  for (const auto& c : cases) {
    Unseen();
    m.Store<uint32_t>(bgStage_, 0x1234);
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_ECX, kObject);
    m.Call(kPreview, {c.stage});
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 8) << c.stage << ": its one argument removed";
    if (c.stopped) {
      EXPECT_EQ(Seen(0), 0xFFFFFFFFu) << c.stage << ": the host's preview does not run";
      EXPECT_EQ(Seen(2), kObject);
      EXPECT_EQ(Seen(3), c.stage);
      EXPECT_EQ(m.Load<uint32_t>(bgStage_), 0x1234u) << "the handler sets it";
      X86Registers expected = kMarkers;
      expected.ecx = kObject;
      X86Registers after = ReadRegisters(m);
      after.eflags = expected.eflags;
      EXPECT_EQ(after, expected) << c.stage << ": every register kept";
    } else {
      EXPECT_EQ(Seen(0), kObject) << c.stage;
      EXPECT_EQ(Seen(1), c.hostStage) << c.stage;
      EXPECT_EQ(Seen(2), 0xFFFFFFFFu) << c.stage;
      EXPECT_EQ(m.Load<uint32_t>(bgStage_), 255u) << c.stage;
      ExpectCalleeSavedKept(m, kMarkers);
    }
  }
}

// ---- the opening code

TEST_F(StageSelectStubTest, OpenHookStoresTheStageAndSkipsThePreviewOnlyForANoPreviewStage) {
  const uint64_t skip = m.Alloc(4);
  const uint64_t open = BuildStub(m, "BuildStageOpenStub", {noPreview_, aliasTo_, bgStage_, openNoPreview_, skip});
  const uint64_t frame = m.Alloc(64) + 0x40;
  const struct {
    uint32_t edi, eax;
    bool skipKnown;
    uint32_t stage;  // EDI afterwards and the local
    bool skipped;
    uint32_t bg;
    uint8_t flag;
  } cases[] = {
      {10, 8, true, 18, true, 18, 1},            // no preview: the host skips starting one
      {10, 8, false, 18, false, 18, 1},          // no skip address known: back to the host
      {0x40, 3, true, 23, false, 255, 0},        // the AZUCHI tile opens stage 23
      {0x44, 0, true, 32, false, 255, 0},        //
      {2, 3, true, 5, false, 255, 0},            // an ordinary stage
      {0x7FFFFFFF, 0x51, true, 0x80000050, false, 0x1234, 0},  // 75 and above: stored, nothing else
      {70, 5, true, 75, false, 0x1234, 0},
  };
  // The host's own two instructions, run apart on the same values: the flags they leave.
  const uint64_t stock = m.PutCode({0x03, 0xF8, 0x89, 0x7D, 0xE4, 0x90});
  WriteHostCall(m, kOpen, open);
  for (const auto& c : cases) {
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_EDI, c.edi);
    m.Set(UC_X86_REG_EAX, c.eax);
    m.Set(UC_X86_REG_EBP, frame);
    ASSERT_EQ(m.Run(stock, stock + 5), "");
    const uint64_t hostFlags = m.Get(UC_X86_REG_EFLAGS) & kFlagsCompared;

    m.Store<uint32_t>(skip, c.skipKnown ? static_cast<uint32_t>(kOpenSkip) : 0);
    m.Store<uint32_t>(bgStage_, 0x1234);
    m.Store<uint32_t>(openNoPreview_, 0);
    m.Store<uint32_t>(frame - 0x1C, 0);
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_EDI, c.edi);
    m.Set(UC_X86_REG_EAX, c.eax);
    m.Set(UC_X86_REG_EBP, frame);
    const uint64_t stack = kStackBase - 0x400;
    m.SetStackPointer(stack);

    ASSERT_EQ(m.Run(kOpen, c.skipped ? kOpenSkip : kOpen + 5), "") << c.edi + c.eax;

    EXPECT_EQ(m.Load<uint32_t>(frame - 0x1C), c.stage) << c.edi + c.eax;
    EXPECT_EQ(m.Load<uint32_t>(bgStage_), c.bg) << c.edi + c.eax;
    EXPECT_EQ(m.Load<uint8_t>(openNoPreview_), c.flag) << c.edi + c.eax;
    X86Registers expected = kMarkers;
    expected.edi = c.stage;
    expected.eax = c.eax;
    expected.ebp = static_cast<uint32_t>(frame);
    X86Registers after = ReadRegisters(m);
    if (!c.skipped && c.stage == c.edi + c.eax) EXPECT_EQ(after.eflags & kFlagsCompared, hostFlags) << c.edi + c.eax;
    after.eflags = expected.eflags;
    EXPECT_EQ(after, expected) << c.edi + c.eax;
    EXPECT_EQ(m.StackPointer(), stack);
  }
}

// ---- the confirmation and the lock test

TEST_F(StageSelectStubTest, ConfirmHookHandsTheHostTheStageTheTileStandsFor) {
  const uint64_t host = m.PutCode(NoteArgument(4, 0).Append(NoteArgument(8, 1))({0x8B, 0x44, 0x24, 0x04, 0xC3}).bytes());
  m.Store<uint32_t>(cell_, static_cast<uint32_t>(host));
  Jump(kConfirm, BuildStub(m, "BuildStageConfirmStub", {aliasTo_, cell_}), 5);
  const struct {
    uint32_t stage, host;
  } cases[] = {{0x43, 23}, {0x44, 32}, {18, 18}, {74, 74}, {75, 75}, {0x143, 0x143}};
  for (const auto& c : cases) {
    WriteRegisters(m, kMarkers);
    EXPECT_EQ(m.Call(kConfirm, {c.stage, 0x99}), c.host) << c.stage;
    EXPECT_EQ(Seen(1), 0x99u) << "the other arguments untouched";
    EXPECT_EQ(m.Get(UC_X86_REG_ECX), kMarkers.ecx);
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  }
}

TEST_F(StageSelectStubTest, UnlockHookAnswersForcedStagesItselfAndAsksTheHostForTheOthers) {
  m.Write(forceUnlock_ + 18, {2});
  m.Write(forceUnlock_ + 23, {1});
  m.Write(forceUnlock_ + 0x43, {1});
  const uint64_t host = m.PutCode(NoteArgument(8, 0)({0xB8}).U32(0x77)({0xC3}).bytes());
  m.Store<uint32_t>(cell_, static_cast<uint32_t>(host));
  Jump(kUnlocked, BuildStub(m, "BuildStageUnlockStub", {forceUnlock_, cell_}), 5);
  const struct {
    uint32_t stage, answer;
    bool host;
  } cases[] = {{18, 0, false}, {23, 1, false}, {0x43, 1, false}, {5, 0x77, true}, {74, 0x77, true}, {75, 0x77, true}};
  for (const auto& c : cases) {
    Unseen();
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_ECX, kObject);
    EXPECT_EQ(m.Call(kUnlocked, {0x99, c.stage}), c.answer) << c.stage;
    EXPECT_EQ(Seen(0), c.host ? c.stage : 0xFFFFFFFFu) << c.stage;
    EXPECT_EQ(m.Get(UC_X86_REG_ECX), kObject);
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << "the caller removes its arguments";
  }
}

}  // namespace
}  // namespace emu
