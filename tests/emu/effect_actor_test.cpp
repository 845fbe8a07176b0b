// The console stages' effect actors as the host runs them: the standard slots called
// this-call from the host's actor processing, the light built on the host's effect
// functions and its position callback, and the render slot's context swap undone when
// the host's draw faults. The host functions are small emulated routines at their
// host offsets that write down each call.
#include <cstring>
#include <utility>
#include <vector>

#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t At(uint32_t offset) { return kHostBase + offset; }

// Host offsets (the host's effect machinery).
constexpr uint32_t GameAlloc = 0x455780;
constexpr uint32_t GameFree = 0x4557B0;
constexpr uint32_t GameActorList = 0x206C514;
constexpr uint32_t GameEffectConstruct = 0x4453D0;
constexpr uint32_t GameEffectDestruct = 0x445480;
constexpr uint32_t GameEffectActorVtbl = 0x96F80C;
constexpr uint32_t GameEffectClassTable = 0xBD8618;
constexpr uint32_t GameEmitterUpdate = 0x20A50;
constexpr uint32_t GameEmitterStop = 0x209B0;
constexpr uint32_t GameEffectCall1 = 0x1DE60;
constexpr uint32_t GameEffectCall2 = 0x264E0;
constexpr uint32_t GameNodeLookupB = 0x444C20;
constexpr uint32_t GameEffectHelper = 0x4561A0;
constexpr uint32_t GameEffectSystemPtr = 0xEC8F98;

enum Id : uint32_t { kAlloc = 1, kFree, kConstruct, kDestruct, kUpdate, kStop, kCall1, kCall2, kLookupB, kModule };

// One journal entry: what a host routine saw.
struct Entry {
  uint32_t id, ecx, arg1, arg2, arg3, systemPtr;
  uint32_t esp = 0;  // at the routine's entry (not compared)
  bool operator==(const Entry& o) const {
    return id == o.id && ecx == o.ecx && arg1 == o.arg1 && arg2 == o.arg2 && arg3 == o.arg3 && systemPtr == o.systemPtr;
  }
};
constexpr uint32_t kEntryBytes = 32;

constexpr uint32_t kCurrentContext = 0x00C0C0C0;
constexpr uint32_t kRenderArgument = 0x0A0A0A0A;
constexpr uint32_t kNode = 0x0D0D0D0D;
constexpr uint32_t kOwner = 0x00AB0000;
constexpr uint32_t kChainEnd = 0xFFFFFFFF;
constexpr uint32_t kBreakEmitters[6] = {0x18, 0x20, 0x28, 0x30, 0x38, 0x40};

class EffectActorTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    m.Call("SetExtraStagesHostBase", {kHostBase});
    journal_ = m.Alloc(kEntryBytes * 128);
    cursor_ = m.Alloc(4);
    m.Store<uint32_t>(cursor_, static_cast<uint32_t>(journal_));
    Recorder(kFree, 0, At(GameFree));
    Recorder(kConstruct, 12, At(GameEffectConstruct));
    Recorder(kDestruct, 0, At(GameEffectDestruct));
    Recorder(kUpdate, 4, At(GameEmitterUpdate));
    Recorder(kStop, 0, At(GameEmitterStop));
    Recorder(kCall1, 4, At(GameEffectCall1));
    Recorder(kCall2, 4, At(GameEffectCall2));
    Recorder(kLookupB, 0, At(GameNodeLookupB));
    m.Store<uint32_t>(At(GameEffectSystemPtr), kCurrentContext);
  }

  // A host routine at `at` (or new code): writes {id, ECX, three stack arguments, the
  // effect system pointer} to the journal, scratches what a callee may, returns result
  // and removes `pops` bytes of arguments.
  uint64_t Recorder(uint32_t id, uint8_t pops, uint64_t at = 0, uint32_t result = 0) {
    Code code;
    code({0x53})                                    // push ebx
        ({0x8B, 0x1D}).U32(cursor_)                 // mov ebx, [cursor]
        ({0xC7, 0x03}).U32(id)                      // mov dword [ebx], id
        ({0x89, 0x4B, 0x04})                        // mov [ebx+4], ecx
        ({0x8B, 0x44, 0x24, 0x08})({0x89, 0x43, 0x08})  // mov eax, [esp+8]; mov [ebx+8], eax
        ({0x8B, 0x44, 0x24, 0x0C})({0x89, 0x43, 0x0C})  // mov eax, [esp+12]; mov [ebx+12], eax
        ({0x8B, 0x44, 0x24, 0x10})({0x89, 0x43, 0x10})  // mov eax, [esp+16]; mov [ebx+16], eax
        ({0xA1}).U32(At(GameEffectSystemPtr))({0x89, 0x43, 0x14})  // mov eax, [ptr]; mov [ebx+20], eax
        ({0x8D, 0x44, 0x24, 0x04})({0x89, 0x43, 0x18})  // lea eax, [esp+4]; mov [ebx+24], eax
        ({0x83, 0xC3, kEntryBytes})                 // add ebx, 32
        ({0x89, 0x1D}).U32(cursor_)                 // mov [cursor], ebx
        ({0x5B})                                    // pop ebx
        .Append(Scratch())({0xFC})                  // scratch; cld
        ({0xB8}).U32(result);                       // mov eax, result
    if (pops == 0) {
      code({0xC3});
    } else {
      code({0xC2, pops, 0x00});
    }
    const uint64_t routine = m.PutCode(code.bytes());
    if (at == 0) return routine;
    // Host functions may lie closer together than a routine is long: a jump leads there.
    m.Write(at, Code()({0xE9}).U32(routine - (at + 5)).bytes());
    return at;
  }

  std::vector<Entry> Journal() {
    std::vector<Entry> entries;
    for (uint64_t at = journal_; at < m.Load<uint32_t>(cursor_); at += kEntryBytes) {
      Entry e{};
      const std::vector<uint8_t> bytes = m.Read(at, sizeof e);
      std::memcpy(&e, bytes.data(), sizeof e);
      entries.push_back(e);
    }
    m.Store<uint32_t>(cursor_, static_cast<uint32_t>(journal_));
    return entries;
  }

  // Calls a slot as the host's actor processing does: this-call, ECX the object, one
  // stack argument the callee removes.
  uint64_t CallSlot(const std::string& slot, uint64_t object, uint32_t argument) {
    return CallSlotAt(m.Symbol(slot), object, argument, slot);
  }
  uint64_t CallSlotAt(uint64_t slot, uint64_t object, uint32_t argument, const std::string& name) {
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_ECX, object);
    const uint64_t result = m.Call(slot, {argument});
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 8) << name;
    return result;
  }

  // A break actor's object: six emitters {allocator table, modules}.
  uint64_t BreakObject(const std::vector<uint32_t>& modules) {
    const uint64_t block = m.Alloc(0xAC);
    const uint64_t object = block + 12;
    m.Store<uint32_t>(object + 0x0C, kNode);
    for (size_t i = 0; i < 6; ++i) {
      m.Store<uint32_t>(object + kBreakEmitters[i], static_cast<uint32_t>(At(GameEffectClassTable)));
      m.Store<uint32_t>(object + kBreakEmitters[i] + 4, modules[i]);
    }
    return object;
  }

  uint64_t journal_ = 0;
  uint64_t cursor_ = 0;
};

Entry ThisCall(uint32_t id, uint64_t ecx, uint32_t arg1 = 0, uint32_t systemPtr = kCurrentContext) {
  return {id, static_cast<uint32_t>(ecx), arg1, 0, 0, systemPtr};
}

TEST_F(EffectActorTest, TheUpdateAndStopSlotsWorkOnTheEmittersAsTheHostCallsThem) {
  const uint64_t object = BreakObject({0, 0, 0, 0x1234, 0, 0});
  CallSlot("UpdateBreakActor", object, 0x5150);
  std::vector<Entry> journal = Journal();
  ASSERT_EQ(journal.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(journal[i].id, kUpdate);
    EXPECT_EQ(journal[i].ecx, object + kBreakEmitters[i]);
    EXPECT_EQ(journal[i].arg1, 0x5150u);
  }
  EXPECT_EQ(m.Load<uint32_t>(object + 4), 1u);  // one list still holds modules
  m.Store<uint32_t>(object + 0x34, 0);
  CallSlot("UpdateBreakActor", object, 0x5150);
  Journal();
  EXPECT_EQ(m.Load<uint32_t>(object + 4), 0u);

  // GameEmitterStop takes no argument: only the emitter in ECX counts.
  CallSlot("StopBreakActor", object, 0xDEAD);
  journal = Journal();
  ASSERT_EQ(journal.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(journal[i].id, kStop);
    EXPECT_EQ(journal[i].ecx, object + 0x20 + 0x10 * i);
  }
}

TEST_F(EffectActorTest, TheDestroySlotReleasesEveryEmitterAndFreesTheBlockOnlyWithBitZero) {
  const struct {
    uint32_t flags;
    bool frees;
  } cases[] = {{1, true}, {0, false}, {3, true}, {0x100, false}};
  for (const auto& c : cases) {
    const uint64_t object = BreakObject({0, 0, 0, 0, 0, 0});
    EXPECT_EQ(CallSlot("DestroyBreakActor", object, c.flags) & 0xFFFFFFFF, object) << c.flags;
    std::vector<Entry> journal = Journal();
    ASSERT_EQ(journal.size(), c.frees ? 8u : 7u) << c.flags;
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(journal[i].id, kStop);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(journal[i].ecx, object + kBreakEmitters[i]);
    EXPECT_EQ(journal[6].id, kDestruct);
    EXPECT_EQ(journal[6].ecx, object);
    if (c.frees) {
      EXPECT_EQ(journal[7].id, kFree);
      EXPECT_EQ(journal[7].arg1, object - 12);
    }
  }
}

// The other kinds' deleting destructors (slot 0), this-call with the flags they remove:
// each stops its own emitters in address order, destructs and frees only with bit 0.
TEST_F(EffectActorTest, EachKindsDestroySlotStopsItsOwnEmittersThenDestructsAndFreesWithBitZero) {
  const std::vector<uint32_t> three = {0x18, 0x20, 0x7C, 0x84, 0xE0, 0xE8};
  const std::vector<uint32_t> six = {0x18, 0x20, 0x7C, 0x84, 0xE0, 0xE8, 0x144, 0x14C, 0x1A8, 0x1B0, 0x20C, 0x214};
  struct Case {
    const char* slot;
    std::vector<uint32_t> emitters;
    uint32_t ballKind;
  };
  const std::vector<Case> cases = {
      {"DestroySceneActor1", three, 0}, {"DestroySceneActor2", three, 0},   {"DestroySceneActor3", six, 0},
      {"DestroySceneActor4", {0x18, 0x20}, 0}, {"DestroySceneActor5", {0x18, 0x20}, 0},
      {"DestroyBallActor", {0x18, 0x20}, 1},   {"DestroyBallActor", {0x18, 0x20, 0x84, 0x8C}, 2},
  };
  for (const Case& c : cases) {
    for (const uint32_t flags : {0u, 1u}) {
      const uint64_t object = m.Alloc(0x240) + 12;
      m.Store<uint32_t>(object + 0x80, c.ballKind);
      for (uint32_t emitter : c.emitters) m.Store<uint32_t>(object + emitter, At(GameEffectClassTable));
      EXPECT_EQ(CallSlotAt(m.Function(c.slot), object, flags, c.slot) & 0xFFFFFFFF, object) << c.slot;
      const std::vector<Entry> journal = Journal();
      ASSERT_EQ(journal.size(), c.emitters.size() + (flags ? 2 : 1)) << c.slot << " " << flags;
      for (size_t i = 0; i < c.emitters.size(); ++i) {
        EXPECT_EQ(journal[i].id, kStop) << c.slot;
        EXPECT_EQ(journal[i].ecx, object + c.emitters[i]) << c.slot << " " << i;
      }
      EXPECT_EQ(journal[c.emitters.size()].id, kDestruct) << c.slot;
      if (flags) EXPECT_EQ(journal.back().arg1, object - 12) << c.slot;
    }
  }
}

// The TITAN scene-event kind 1, slots 1, 5 and 2 as the host's actor processing calls them.
TEST_F(EffectActorTest, TheKindOneSlotsStepFadeAndDrawTheirThreeGroups) {
  constexpr uint32_t kFade = 0x150, kLife = 0x14C, kAlpha = 0x154;
  const uint32_t emitters[6] = {0x18, 0x20, 0x7C, 0x84, 0xE0, 0xE8};
  const uint64_t object = m.Alloc(356) + 12;
  m.Store<float>(object + kFade, -1.0f);
  m.Store<float>(object + kLife, 1.0f);
  m.Store<uint32_t>(object + 0x7C + 4, 0x1234);  // group 1's first emitter holds modules
  const uint64_t step = m.Alloc(4);
  m.Store<float>(step, 2.0f);
  CallSlotAt(m.Function("UpdateSceneActor1"), object, static_cast<uint32_t>(step), "UpdateSceneActor1");
  std::vector<Entry> journal = Journal();
  ASSERT_EQ(journal.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(journal[i].id, kUpdate);
    EXPECT_EQ(journal[i].ecx, object + emitters[i]) << i;
    EXPECT_EQ(journal[i].arg1, step) << i;
  }
  EXPECT_EQ(m.Load<uint32_t>(object + 4), 1u) << "alive";
  EXPECT_EQ(m.Load<float>(object + kFade), 20.0f) << "its life ran out: the fade starts";

  m.Store<float>(object + kFade, -1.0f);
  CallSlotAt(m.Function("FadeSceneActor1"), object, 0, "FadeSceneActor1");
  EXPECT_EQ(m.Load<float>(object + kFade), 20.0f);
  EXPECT_TRUE(Journal().empty()) << "the emitters keep running";

  // Draw: a plain module of group 1 drawn as a placed copy by the physics routine
  // (this-call on the copy with the render argument, which it removes).
  constexpr uint32_t GamePhysicsRoutine = 0x23540;
  Recorder(kModule, 4, At(GamePhysicsRoutine));
  const uint64_t module = m.Alloc(0xC0);
  m.Store<uint32_t>(module + 4, 1);
  m.Store<float>(module + 0x30, 0.0f);
  const uint64_t link = m.Alloc(12);
  m.Store<uint32_t>(link + 8, static_cast<uint32_t>(module));
  m.Store<uint32_t>(object + 0x7C + 4, static_cast<uint32_t>(link));
  m.Store<float>(object + kAlpha, 0.5f);
  m.Store<float>(object + kFade, -1.0f);
  CallSlotAt(m.Function("RenderSceneActor1"), object, kRenderArgument, "RenderSceneActor1");
  journal = Journal();
  ASSERT_EQ(journal.size(), 2u);
  const uint32_t local = journal[0].ecx;
  EXPECT_EQ(journal[0].id, kCall1);
  EXPECT_EQ(journal[1].id, kModule);
  EXPECT_NE(journal[1].ecx, module) << "a copy is drawn";
  EXPECT_EQ(journal[1].arg1, kRenderArgument);
  EXPECT_EQ(journal[1].systemPtr, local);
  EXPECT_EQ(m.Load<float>(local + 0x68), 0.5f) << "the alpha override";
  EXPECT_EQ(m.Load<uint32_t>(At(GameEffectSystemPtr)), kCurrentContext);
}

TEST_F(EffectActorTest, TheSkyBurstDestroySlotStopsItsEightEmittersAndFreesOnlyWithBitZero) {
  constexpr uint32_t kSkyBurstEmitters[8] = {0x18, 0x20, 0x7C, 0x84, 0xE0, 0xE8, 0x144, 0x14C};
  const struct {
    uint32_t flags;
    bool frees;
  } cases[] = {{0, false}, {1, true}, {0x80000001, true}, {0x100, false}};
  for (const auto& c : cases) {
    // The 464-byte block: the link, then the object with its class table's slot 0.
    const uint64_t block = m.Alloc(464);
    const uint64_t object = block + 12;
    const uint64_t table = m.Alloc(28);
    m.Store<uint32_t>(table, static_cast<uint32_t>(m.Symbol("SkyBurstDestroy")));
    m.Store<uint32_t>(object, static_cast<uint32_t>(table));
    for (uint32_t offset : kSkyBurstEmitters) m.Store<uint32_t>(object + offset, At(GameEffectClassTable));
    // Entered as the host's actor processing enters slot 0: through the object's table.
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_ECX, object);
    EXPECT_EQ(m.Call(m.Load<uint32_t>(m.Load<uint32_t>(object)), {c.flags}) & 0xFFFFFFFF, object) << c.flags;
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 8) << c.flags;  // ret 4
    const std::vector<Entry> journal = Journal();
    ASSERT_EQ(journal.size(), c.frees ? 10u : 9u) << c.flags;
    for (size_t i = 0; i < 8; ++i) {
      EXPECT_EQ(journal[i].id, kStop) << i;
      EXPECT_EQ(journal[i].ecx, object + kSkyBurstEmitters[i]) << i;
    }
    EXPECT_EQ(journal[8].id, kDestruct);
    EXPECT_EQ(journal[8].ecx, object);
    if (c.frees) {
      EXPECT_EQ(journal[9].id, kFree);
      EXPECT_EQ(journal[9].arg1, block);
    }
  }
}

TEST_F(EffectActorTest, TheSkyBurstUpdateSlotStopsAllOnANullStepAndTheStopSlotReleasesTheSecondEmitters) {
  constexpr uint32_t kSkyBurstEmitters[8] = {0x18, 0x20, 0x7C, 0x84, 0xE0, 0xE8, 0x144, 0x14C};
  constexpr uint32_t kObjectList = 0xD9070;  // cdecl () -> the host manager; none here
  m.Write(At(kObjectList), Code()({0x31, 0xC0})({0xC3}).bytes());
  const uint64_t object = m.Alloc(464) + 12;
  const uint64_t table = m.Alloc(28);
  m.Store<uint32_t>(table + 4, static_cast<uint32_t>(m.Symbol("SkyBurstUpdate")));
  m.Store<uint32_t>(table + 20, static_cast<uint32_t>(m.Symbol("SkyBurstStop")));
  m.Store<uint32_t>(object, static_cast<uint32_t>(table));
  m.Store<uint32_t>(object + 4, 1);
  m.Store<uint8_t>(object + 0x1BC, 1);
  for (uint32_t offset : kSkyBurstEmitters) m.Store<uint32_t>(object + offset, At(GameEffectClassTable));
  // Entered as the host's actor processing enters slots 1 and 5: through the object's table.
  for (uint32_t slot : {1u, 5u}) {
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_ECX, object);
    m.Call(m.Load<uint32_t>(table + 4 * slot), {0});
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 8) << slot;  // ret 4
    const std::vector<Entry> journal = Journal();
    const size_t stops = slot == 1 ? 8 : 4;
    ASSERT_EQ(journal.size(), stops) << slot;
    for (size_t i = 0; i < stops; ++i) {
      EXPECT_EQ(journal[i].id, kStop) << i;
      EXPECT_EQ(journal[i].ecx, object + kSkyBurstEmitters[slot == 1 ? i : 2 * i + 1]) << i;
    }
  }
  EXPECT_EQ(m.Load<uint8_t>(object + 0x1BC), 0u);
  EXPECT_EQ(m.Load<uint32_t>(object + 4), 0u);
}

// The FIREWORKS sky burst's update (slot 1) with a step: the physics routine's host
// bytes as the supported build has them (calls at 0x235BA and 0x235C3, ret 4 at 0x235D1)
// let the module retagging go on, so each of the eight emitters is stepped, group by
// group, this-call with the step it removes.
TEST_F(EffectActorTest, TheSkyBurstUpdateSlotStepsItsEightEmittersWithTheStep) {
  constexpr uint32_t kObjectList = 0xD9070;  // cdecl () -> the host manager; none here
  m.Write(At(kObjectList), Code()({0x31, 0xC0})({0xC3}).bytes());
  WriteHostCall(m, At(0x235BA), At(0x1EE80));
  WriteHostCall(m, At(0x235C3), At(0x23210));
  m.Write(At(0x235D1), std::vector<uint8_t>{0xC2, 0x04, 0x00});
  const uint64_t object = m.Alloc(464) + 12;
  m.Store<uint32_t>(object + 4, 1);
  m.Store<uint8_t>(object + 0x1BC, 1);
  for (uint32_t offset : {0x18u, 0x20u, 0x7Cu, 0x84u, 0xE0u, 0xE8u, 0x144u, 0x14Cu}) {
    m.Store<uint32_t>(object + offset, At(GameEffectClassTable));
  }
  const uint32_t step = static_cast<uint32_t>(m.Alloc(12));
  CallSlotAt(m.Function("SkyBurstUpdate"), object, step, "SkyBurstUpdate");
  std::vector<std::pair<uint32_t, uint32_t>> updates;
  for (const Entry& e : Journal()) updates.push_back({e.id == kUpdate ? e.ecx : e.id, e.arg1});
  std::vector<std::pair<uint32_t, uint32_t>> expected;
  for (uint32_t offset : {0x18u, 0x7Cu, 0x20u, 0x84u, 0xE0u, 0xE8u, 0x144u, 0x14Cu}) {
    expected.push_back({static_cast<uint32_t>(object + offset), step});
  }
  EXPECT_EQ(updates, expected);
  EXPECT_EQ(m.Load<uint8_t>(object + 0x1BC), 0u) << "no emitter holds modules";
}

// Its render slot (slot 2): the first emitter of each group drawn in a local context
// copied from the host's, the host's pointer back afterwards.
TEST_F(EffectActorTest, TheSkyBurstRenderSlotDrawsTheFirstEmitterOfEachGroupInALocalContext) {
  const uint64_t object = m.Alloc(464) + 12;
  CallSlotAt(m.Function("SkyBurstRender"), object, kRenderArgument, "SkyBurstRender");
  const std::vector<Entry> journal = Journal();
  ASSERT_EQ(journal.size(), 5u);
  const uint32_t local = journal[0].ecx;
  EXPECT_EQ(journal[0].id, kCall1);
  EXPECT_EQ(journal[0].arg1, kCurrentContext);
  const uint32_t firsts[4] = {0x18, 0x7C, 0xE0, 0x144};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(journal[1 + i], ThisCall(kCall2, object + firsts[i], kRenderArgument, local));
  EXPECT_EQ(m.Load<uint32_t>(local + 0x6C), 0x41200000u) << "10.0 in the copy";
  EXPECT_EQ(m.Load<uint32_t>(At(GameEffectSystemPtr)), kCurrentContext);
}

TEST_F(EffectActorTest, TheRenderSlotDrawsTheFirstEmittersInALocalContextAndPutsThePointerBack) {
  const uint64_t object = BreakObject({1, 1, 1, 1, 1, 1});
  CallSlot("RenderBreakActor", object, kRenderArgument);
  const std::vector<Entry> journal = Journal();
  ASSERT_EQ(journal.size(), 5u);
  const uint32_t local = journal[0].ecx;
  EXPECT_EQ(journal[0], (Entry{kCall1, local, kCurrentContext, journal[0].arg2, journal[0].arg3, kCurrentContext}));
  EXPECT_GE(local, kStackLimit);
  EXPECT_LT(local, kStackBase);
  EXPECT_EQ(local % 16, 0u);
  EXPECT_EQ(journal[1].id, kLookupB);
  EXPECT_EQ(journal[1].arg1, local);
  EXPECT_EQ(journal[1].arg2, kNode);
  EXPECT_EQ(journal[1].systemPtr, local);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(journal[2 + i], ThisCall(kCall2, object + 0x18 + 0x10 * i, kRenderArgument, local));
  }
  EXPECT_EQ(m.Load<uint32_t>(At(GameEffectSystemPtr)), kCurrentContext);
  EXPECT_EQ(m.Load<uint32_t>(m.Teb()), kChainEnd);

  // Without a node: no lookup. Without an effect system: no draw, no swap.
  m.Store<uint32_t>(object + 0x0C, 0);
  CallSlot("RenderBreakActor", object, kRenderArgument);
  EXPECT_EQ(Journal().size(), 4u);
  m.Store<uint32_t>(At(GameEffectSystemPtr), 0);
  CallSlot("RenderBreakActor", object, kRenderArgument);
  EXPECT_TRUE(Journal().empty());
  EXPECT_EQ(m.Load<uint32_t>(At(GameEffectSystemPtr)), 0u);
}

// The scene-event kinds' slots, this-call as the host's actor processing calls them: kind
// 2 draws each group through a context copy of its own, kind 3 stops its six second
// emitters, kind 5 steps both emitters and stays alive while either holds modules.
TEST_F(EffectActorTest, TheSceneKindSlotsDrawGroupByGroupStopTheSecondEmittersAndStep) {
  const uint64_t two = m.Alloc(340) + 12;
  for (uint32_t group : {0x18u, 0x7Cu, 0xE0u}) m.Store<uint32_t>(two + group + 4, 1);
  CallSlot("RenderSceneActor2", two, kRenderArgument);
  std::vector<Entry> journal = Journal();
  ASSERT_EQ(journal.size(), 6u);
  for (uint32_t g = 0; g < 3; ++g) {
    const Entry& copy = journal[2 * g];
    EXPECT_EQ(copy.id, kCall1);
    EXPECT_EQ(copy.arg1, kCurrentContext);
    EXPECT_EQ(journal[2 * g + 1], ThisCall(kCall2, two + std::vector<uint32_t>{0x18, 0x7C, 0xE0}[g], kRenderArgument,
                                           copy.ecx));
  }
  EXPECT_EQ(m.Load<uint32_t>(At(GameEffectSystemPtr)), kCurrentContext);
  m.Store<uint32_t>(At(GameEffectSystemPtr), 0);
  CallSlot("RenderSceneActor2", two, kRenderArgument);
  EXPECT_TRUE(Journal().empty());

  // What the host routines saw in ECX and (for the update) their one argument.
  const auto seen = [this] {
    std::vector<std::pair<uint32_t, uint32_t>> calls;
    for (const Entry& e : Journal()) calls.push_back({e.ecx, e.id == kUpdate ? e.arg1 : e.id});
    return calls;
  };
  const uint64_t three = m.Alloc(644) + 12;
  CallSlot("StopSceneActor3", three, 0);
  std::vector<std::pair<uint32_t, uint32_t>> stops;
  for (uint32_t second : {0x20u, 0x84u, 0xE8u, 0x14Cu, 0x1B0u, 0x214u}) {
    stops.push_back({static_cast<uint32_t>(three + second), kStop});
  }
  EXPECT_EQ(seen(), stops);

  const uint64_t five = m.Alloc(140) + 12;
  m.Store<uint32_t>(five + 0x20 + 4, 0x1234);  // only the second emitter holds modules
  const uint32_t step = static_cast<uint32_t>(m.Alloc(12));
  CallSlot("UpdateSceneActor5", five, step);
  EXPECT_EQ(seen(), (std::vector<std::pair<uint32_t, uint32_t>>{{static_cast<uint32_t>(five + 0x18), step},
                                                                 {static_cast<uint32_t>(five + 0x20), step}}));
  EXPECT_EQ(m.Load<uint32_t>(five + 4), 1u);
}

// The scene-event kinds' other slots, this-call with their one argument removed: each
// steps or stops its own emitters and draws its groups in local contexts, the host's
// context pointer back afterwards.
TEST_F(EffectActorTest, TheOtherSceneKindSlotsStepStopAndDrawTheirOwnEmitters) {
  constexpr uint32_t GameNodeBonePosition = 0x4447B0;  // cdecl (out, model, bone)
  Recorder(kModule, 0, At(GameNodeBonePosition));
  const uint32_t step = static_cast<uint32_t>(m.Alloc(12));
  struct Case {
    const char* slot;
    uint32_t argument;
    uint32_t kind;  // the journal entries compared: kUpdate or kStop; 0 for a draw
    std::vector<uint32_t> emitters;
  };
  const std::vector<Case> cases = {
      {"UpdateSceneActor2", step, kUpdate, {0x18, 0x20, 0x7C, 0x84, 0xE0, 0xE8}},
      // Kinds 3 and 4: each group's first emitter, then its attached second one.
      {"UpdateSceneActor3", step, kUpdate, {0x18, 0x20, 0x7C, 0x84, 0xE0, 0xE8, 0x144, 0x14C, 0x1A8, 0x1B0, 0x20C, 0x214}},
      {"UpdateSceneActor4", step, kUpdate, {0x18, 0x20}},
      {"StopSceneActor2", 0, kStop, {0x20, 0x84, 0xE8}},
      {"StopSceneActor4", 0, kStop, {0x20}},
      {"StopSceneActor5", 0, kStop, {0x20}},
      {"RenderSceneActor3", kRenderArgument, 0, {}},
      {"RenderSceneActor4", kRenderArgument, 0, {}},
      {"RenderSceneActor5", kRenderArgument, 0, {}},
  };
  for (const Case& c : cases) {
    const uint64_t object = m.Alloc(644) + 12;
    CallSlotAt(m.Function(c.slot), object, c.argument, c.slot);
    std::vector<uint32_t> seen;
    for (const Entry& e : Journal()) {
      if (c.kind != 0 && e.id == c.kind) seen.push_back(static_cast<uint32_t>(e.ecx - object));
    }
    EXPECT_EQ(seen, c.emitters) << c.slot;
    EXPECT_EQ(m.Load<uint32_t>(At(GameEffectSystemPtr)), kCurrentContext) << c.slot;
  }
  EXPECT_TRUE(m.faults().empty());
}

// The host's draw faults inside the render slot, which the host's actor processing
// called under a handler of its own: the pointer is back before that handler is asked,
// and the fault reaches it.
TEST_F(EffectActorTest, AFaultInTheHostsDrawLeavesThePointerRestoredAndReachesTheCallersHandler) {
  m.Write(At(GameEffectCall2), Code()({0xA1}).U32(kFreeBase)({0xC2, 0x04, 0x00}).bytes());  // mov eax, [hole]; ret 4
  const uint64_t object = BreakObject({1, 1, 1, 1, 1, 1});
  const uint64_t seen = m.Alloc(8);
  // The caller's witness handler: records the pointer and the record's flags, passes on.
  const uint64_t witness = m.PutCode(Code()({0xA1}).U32(At(GameEffectSystemPtr))  // mov eax, [ptr]
                                         ({0xA3}).U32(seen)                       // mov [seen], eax
                                         ({0x8B, 0x44, 0x24, 0x04})               // mov eax, [esp+4]: record
                                         ({0x8B, 0x40, 0x04})                     // mov eax, [eax+4]: flags
                                         ({0x09, 0x05}).U32(seen + 4)             // or [seen+4], eax
                                         ({0xB8, 0x01, 0x00, 0x00, 0x00})         // mov eax, 1 (continue search)
                                         ({0xC3})
                                         .bytes());
  // cdecl (context): registers the witness, calls the slot this-call, unregisters.
  const uint64_t host = m.PutCode(Code()({0x68}).U32(witness)                     // push witness
                                      ({0x64, 0xFF, 0x35, 0x00, 0x00, 0x00, 0x00})  // push dword fs:[0]
                                      ({0x64, 0x89, 0x25, 0x00, 0x00, 0x00, 0x00})  // mov fs:[0], esp
                                      ({0x68}).U32(kRenderArgument)                 // push argument
                                      ({0xB9}).U32(object)                          // mov ecx, object
                                      ({0xE8}).U32(0)                               // call slot (patched below)
                                      ({0x58})                                      // pop eax
                                      ({0x64, 0xA3, 0x00, 0x00, 0x00, 0x00})        // mov fs:[0], eax
                                      ({0x83, 0xC4, 0x04})                          // add esp, 4
                                      ({0xC3})
                                      .bytes());
  const uint64_t call = host + 5 + 7 + 7 + 5 + 5;
  m.Write(call, Code()({0xE8}).U32(m.Symbol("RenderBreakActor") - (call + 5)).bytes());
  WriteRegisters(m, kMarkers);

  EXPECT_FALSE(ReturnedTrue(m.Call("GuardedInvoke", {host, 0})));

  ExpectCalleeSavedKept(m, kMarkers);
  ASSERT_EQ(m.faults().size(), 1u);
  EXPECT_EQ(m.faults()[0].address, kFreeBase);
  EXPECT_EQ(m.Load<uint32_t>(seen), kCurrentContext);  // restored before the search reached the caller
  EXPECT_EQ(m.Load<uint32_t>(seen + 4), 2u);           // asked, then unwound (EXCEPTION_UNWINDING)
  EXPECT_EQ(m.Load<uint32_t>(At(GameEffectSystemPtr)), kCurrentContext);
  EXPECT_EQ(m.Load<uint32_t>(m.Teb()), kChainEnd);
}

// vesk_restoring_invoke itself: fn, then restore, each with the context on a 16-byte
// aligned stack (the return address 4 below a multiple of 16 at entry); the chain as it
// was; the callee-saved registers kept.
TEST_F(EffectActorTest, TheRestoringCallRunsTheFunctionThenTheRestore) {
  const uint64_t fn = Recorder(kCall1, 0);
  const uint64_t restore = Recorder(kCall2, 0);
  WriteRegisters(m, kMarkers);
  m.Call("vesk_restoring_invoke", {fn, restore, 0x1234});
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  const std::vector<Entry> journal = Journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].id, kCall1);
  EXPECT_EQ(journal[1].id, kCall2);
  for (const Entry& e : journal) {
    EXPECT_EQ(e.arg1, 0x1234u);
    EXPECT_EQ(e.esp % 16, 12u);
  }
  EXPECT_EQ(m.Load<uint32_t>(m.Teb()), kChainEnd);
}

// ---- the light actor

constexpr uint32_t kBlock = 0x01F00000;  // host offset of the block GameAlloc gives
constexpr uint32_t kStorage = 0x01F10000;  // the light's module storage
constexpr uint32_t kOldHead = 0x01F20000;

class LightActorTest : public EffectActorTest {
 protected:
  void SetUp() override {
    EffectActorTest::SetUp();
    Recorder(kAlloc, 0, At(GameAlloc), static_cast<uint32_t>(At(kBlock)));
    const uint64_t module = Recorder(kModule, 0, 0, static_cast<uint32_t>(At(kStorage)));
    m.Store<uint32_t>(At(GameEffectClassTable), static_cast<uint32_t>(module));
    for (uint32_t slot = 0; slot < 7; ++slot) m.Store<uint32_t>(At(GameEffectActorVtbl + 4 * slot), 0x00900000 + slot);
    m.Store<uint32_t>(At(GameActorList), static_cast<uint32_t>(At(kOldHead)));
    seen_ = m.Alloc(96);
  }

  // GameEffectHelper: copies the description its first argument leads to, notes the
  // matrix, callback and light, and sets the light's second word to `created`.
  void Helper(uint32_t created) {
    const uint64_t helper = m.PutCode(Code()({0x56, 0x57})                 // push esi; push edi
                                      ({0x89, 0xCA})                    // mov edx, ecx
                                      ({0x8B, 0x74, 0x24, 0x0C})        // mov esi, [esp+12]
                                      ({0x8B, 0x36})                    // mov esi, [esi]
                                      ({0xBF}).U32(seen_)               // mov edi, seen
                                      ({0xB9, 72, 0x00, 0x00, 0x00})    // mov ecx, 72
                                      ({0xF3, 0xA4})                    // rep movsb
                                      ({0x8B, 0x44, 0x24, 0x10})({0xA3}).U32(seen_ + 72)  // matrix
                                      ({0x8B, 0x44, 0x24, 0x14})({0xA3}).U32(seen_ + 76)  // callback
                                      ({0x89, 0x15}).U32(seen_ + 80)                      // mov [seen+80], edx
                                      ({0xC7, 0x42, 0x04}).U32(created)                   // mov [edx+4], created
                                      ({0x5F, 0x5E})                                      // pop edi; pop esi
                                      ({0xC2, 0x0C, 0x00})                                // ret 12
                                      .bytes());
    m.Write(At(GameEffectHelper), Code()({0xE9}).U32(helper - (At(GameEffectHelper) + 5)).bytes());
  }

  uint64_t Spawn(uint32_t mode, uint64_t matrix) {
    const uint64_t position = m.Alloc(16);
    const float at[4] = {1.0f, 2.0f, 3.0f, 0.0f};
    m.Write(position, at, sizeof at);
    return m.Call("SpawnLightActor", {kNode, position, kOwner, mode, matrix}) & 0xFFFFFFFF;
  }

  uint64_t seen_ = 0;
};

TEST_F(LightActorTest, ALightIsBuiltOnTheHostsFunctionsAndLinkedAtTheHead) {
  Helper(1);
  const uint64_t matrix = m.Alloc(80);
  std::vector<float> rows(20);
  for (int i = 0; i < 20; ++i) rows[i] = static_cast<float>(i);
  m.Write(matrix, rows.data(), 80);

  const uint64_t object = Spawn(2, matrix);

  ASSERT_EQ(object, At(kBlock) + 12);
  const std::vector<Entry> journal = Journal();
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[0].id, kAlloc);
  EXPECT_EQ(journal[0].arg1, 172u);
  EXPECT_EQ(journal[1], (Entry{kConstruct, static_cast<uint32_t>(object), kNode, 0xFFFFFFFB, 0, kCurrentContext}));
  EXPECT_EQ(journal[2].id, kModule);
  EXPECT_EQ(journal[2].arg1, 112u);
  // The link at the head, before the old one; the object's header and fields.
  EXPECT_EQ(m.Load<uint32_t>(At(GameActorList)), At(kBlock));
  EXPECT_EQ(m.Load<uint32_t>(At(kBlock)), At(kOldHead));
  EXPECT_EQ(m.Load<uint32_t>(At(kBlock) + 4), 0u);
  EXPECT_EQ(m.Load<uint32_t>(At(kBlock) + 8), object);
  const uint64_t table = m.Load<uint32_t>(object);
  EXPECT_EQ(table, m.Call("LightActorClass", {}) & 0xFFFFFFFF);
  const char* slots[7] = {"DestroyBreakActor", nullptr, nullptr, nullptr, nullptr, "StopBreakActor", nullptr};
  slots[1] = "UpdateBreakActor";
  slots[2] = "RenderBreakActor";
  for (uint32_t slot = 0; slot < 7; ++slot) {
    const uint64_t expected = slots[slot] != nullptr ? m.Symbol(slots[slot]) : 0x00900000 + slot;
    EXPECT_EQ(m.Load<uint32_t>(table + 4 * slot), expected) << slot;
  }
  EXPECT_EQ(m.Load<uint32_t>(object + 4), 1u);
  EXPECT_EQ(m.Load<uint32_t>(object + 0x48), kOwner);
  EXPECT_EQ(m.Load<uint32_t>(object + 0x4C), 2u);
  EXPECT_EQ(m.Read(object + 0x50, 80), m.Read(matrix, 80));
  for (uint32_t offset : kBreakEmitters) {
    EXPECT_EQ(m.Load<uint32_t>(object + offset), At(GameEffectClassTable));
    EXPECT_EQ(m.Load<uint32_t>(object + offset + 4), offset == 0x18 ? At(kStorage) : 0u);
  }
  // The module link in the storage, the light 16 bytes in.
  EXPECT_EQ(m.Load<uint32_t>(At(kStorage)), 0u);
  EXPECT_EQ(m.Load<uint32_t>(At(kStorage) + 4), 0u);
  EXPECT_EQ(m.Load<uint32_t>(At(kStorage) + 8), At(kStorage) + 16);
  EXPECT_EQ(m.Load<uint32_t>(seen_ + 80), At(kStorage) + 16);
  EXPECT_EQ(m.Load<uint32_t>(seen_ + 72), object + 0x50);
  EXPECT_EQ(m.Load<uint32_t>(seen_ + 76), m.Symbol("LightFollowMatrix"));
  // Mode 2: position, colour 1.75 1.5 1.25, 1, radius 7, -1, fall-off 0.1, 1, 0, 0, 15, 0, 30, 0.
  const float expectedFloats[12] = {1.0f, 2.0f, 3.0f, 0.0f, 1.75f, 1.5f, 1.25f, 1.0f, 7.0f, 0, 0.1f, 1.0f};
  float description[18];
  const std::vector<uint8_t> bytes = m.Read(seen_, 72);
  std::memcpy(description, bytes.data(), 72);
  for (int i = 0; i < 12; ++i) {
    if (i != 9) EXPECT_EQ(description[i], expectedFloats[i]) << i;
  }
  const uint32_t expectedWords[7] = {0xFFFFFFFF, 0, 0, 15, 0, 30, 0};
  for (int i = 0; i < 7; ++i) {
    uint32_t word = 0;
    std::memcpy(&word, bytes.data() + 4 * (i == 0 ? 9 : 11 + i), 4);
    EXPECT_EQ(word, expectedWords[i]) << i;
  }

  // The position callback as the host calls it (cdecl: out, matrix, in).
  const uint64_t in = m.Alloc(16);
  const uint64_t out = m.Alloc(16);
  const float point[4] = {1.0f, 2.0f, 3.0f, 0.5f};
  m.Write(in, point, sizeof point);
  WriteRegisters(m, kMarkers);
  EXPECT_EQ(m.Call("LightFollowMatrix", {out, object + 0x50, in}) & 0xFFFFFFFF, out);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  // Row r holds 4r .. 4r+3: x = 1*0 + 2*4 + 3*8 + 16 = 48, y = 1 + 10 + 27 + 17 = 55,
  // z = 2 + 12 + 30 + 18 = 62, w = 0.5 + 19.
  float result[4];
  const std::vector<uint8_t> moved = m.Read(out, 16);
  std::memcpy(result, moved.data(), 16);
  EXPECT_EQ(result[0], 48.0f);
  EXPECT_EQ(result[1], 55.0f);
  EXPECT_EQ(result[2], 62.0f);
  EXPECT_EQ(result[3], 19.5f);
}

TEST_F(LightActorTest, ALightTheHostDidNotCreateIsReleasedAndNothingIsLinked) {
  Helper(0);
  EXPECT_EQ(Spawn(0, 0), 0u);
  const std::vector<Entry> journal = Journal();
  ASSERT_EQ(journal.size(), 3u + 6 + 2);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(journal[3 + i].id, kStop);
    EXPECT_EQ(journal[3 + i].ecx, At(kBlock) + 12 + kBreakEmitters[i]);
  }
  EXPECT_EQ(journal[9].id, kDestruct);
  EXPECT_EQ(journal[9].ecx, At(kBlock) + 12);
  EXPECT_EQ(journal[10].id, kFree);
  EXPECT_EQ(journal[10].arg1, At(kBlock));
  EXPECT_EQ(m.Load<uint32_t>(seen_ + 72), 0u);  // mode 0 without a matrix
  EXPECT_EQ(m.Load<uint32_t>(At(GameActorList)), At(kOldHead));
}


// ---- the break effects' own slots

constexpr uint32_t GameNodeTransform = 0x444760;   // cdecl (out f32[4], node)
constexpr uint32_t GameNodeTransformB = 0x4445D0;  // cdecl (out f32[16], node)
enum BreakId : uint32_t { kNodePosition = 20, kNodeTransform };

class BreakSlotTest : public EffectActorTest {
 protected:
  void SetUp() override {
    EffectActorTest::SetUp();
    Recorder(kNodePosition, 0, At(GameNodeTransform));
    Recorder(kNodeTransform, 0, At(GameNodeTransformB));
  }
  // A hit effect: the break actor's emitters, no model (its bursts resolve nothing), a timer.
  uint64_t HitObject(float timer) {
    const uint64_t object = BreakObject({0, 0x1234, 0, 0, 0, 0});
    m.Store<uint32_t>(object + 0x4C, 0x302);
    m.Store<uint32_t>(object + 0x50, 0);
    m.Store<float>(object + 0x54, timer);
    return object;
  }
  uint32_t StepRecord(float step) {
    const uint64_t record = m.Alloc(4);
    m.Store<float>(record, step);
    return static_cast<uint32_t>(record);
  }
};

TEST_F(BreakSlotTest, TheTrailsDrawSlotDrawsItsFirstEmitterOnlyWhileTheEffectSystemExists) {
  const uint64_t object = BreakObject({0, 0, 0, 0, 0, 0});
  CallSlot("ForwardEffectSlot", object, kRenderArgument);
  const std::vector<Entry> journal = Journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].id, kCall2);
  EXPECT_EQ(journal[0].ecx, object + 0x18);
  EXPECT_EQ(journal[0].arg1, kRenderArgument);
  m.Store<uint32_t>(At(GameEffectSystemPtr), 0);
  CallSlot("ForwardEffectSlot", object, kRenderArgument);
  EXPECT_TRUE(Journal().empty());
}

TEST_F(BreakSlotTest, TheHitUpdateRunsItsTimerThenAdvancesTheSixEmitters) {
  const uint64_t object = HitObject(2.0f);
  const uint32_t step = StepRecord(2.5f);
  CallSlot("UpdateHitEffect", object, step);
  std::vector<Entry> journal = Journal();
  ASSERT_EQ(journal.size(), 6u) << "4.5: no burst yet";
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(journal[i].id, kUpdate);
    EXPECT_EQ(journal[i].ecx, object + kBreakEmitters[i]);
    EXPECT_EQ(journal[i].arg1, step);
  }
  EXPECT_EQ(m.Load<float>(object + 0x54), 4.5f);
  EXPECT_EQ(m.Load<uint32_t>(object + 4), 1u);

  CallSlot("UpdateHitEffect", object, StepRecord(0.5f));
  journal = Journal();
  ASSERT_EQ(journal.size(), 8u) << "5.0: the node read again for the late burst";
  EXPECT_EQ(journal[0].id, kNodePosition);
  EXPECT_EQ(journal[0].arg2, kNode);
  EXPECT_EQ(journal[1].id, kNodeTransform);
  EXPECT_EQ(journal[1].arg2, kNode);
  EXPECT_EQ(m.Load<float>(object + 0x54), -1.0f);

  CallSlot("UpdateHitEffect", object, StepRecord(9.0f));
  EXPECT_EQ(Journal().size(), 6u) << "once only";
}


// The ball effect's update and stop slots (a trail without its node): the update steps
// the first group's two emitters with the step, the stop stops the second of them, each
// this-call through the emitter in ECX; both slots remove their argument.
TEST_F(EffectActorTest, TheBallEffectUpdateAndStopSlotsWorkOnTheFirstGroupAsTheHostCallsThem) {
  const uint64_t object = m.Alloc(0x100) + 12;
  for (uint32_t offset : {0x18u, 0x20u}) m.Store<uint32_t>(object + offset, At(GameEffectClassTable));
  const uint32_t step = static_cast<uint32_t>(m.Alloc(12));
  CallSlotAt(m.Function("BallEffectUpdate"), object, step, "BallEffectUpdate");
  std::vector<std::pair<uint32_t, uint32_t>> updates;
  for (const Entry& e : Journal()) updates.push_back({e.id == kUpdate ? e.ecx : e.id, e.arg1});
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {{static_cast<uint32_t>(object + 0x18), step},
                                                               {static_cast<uint32_t>(object + 0x20), step}};
  EXPECT_EQ(updates, expected);
  CallSlotAt(m.Function("BallEffectStop"), object, 0, "BallEffectStop");
  const std::vector<Entry> stops = Journal();
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].id, kStop);
  EXPECT_EQ(stops[0].ecx, object + 0x20);
}

}  // namespace
}  // namespace emu
