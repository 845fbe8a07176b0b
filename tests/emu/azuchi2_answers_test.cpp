// The AZUCHI2 roof's answers entered as the host enters them: the two script handlers
// as fastcall with the script context in ECX, each reaching the native it kept with the
// same context, the tile impact reading its value through the strike reader first; the
// floor slot as this-call, its height back in ST0 and its three stack arguments
// removed; and every interface slot of the roof, this-call on the interface
// with its stack arguments removed, the host routines it reaches standing in with their
// own conventions (a bool answered in AL only).
#include <cstring>
#include <string>
#include <vector>

#include "common/host/host_game.h"
#include "tests/emu/stand_ins.h"

namespace emu {
namespace {

constexpr uint64_t At(uint32_t offset) { return kHostBase + offset; }

constexpr uint32_t kCommands = 0xD0E048;
constexpr uint32_t kScalarNative = 0x325E20, kEmptyNative = 0x325DF0;
constexpr uint32_t kRayQuery = 0x63DD20;
constexpr uint32_t kStrikeReader = 0x322780;
constexpr uint32_t kFileAttributeNormal = 0x80;
constexpr uint32_t kNativeResult = 0x5A5A0001;
constexpr uint32_t kTag = 0x54495441;
constexpr uint32_t kThreeF = 0x40400000;  // 3.0f

class Azuchi2AnswersTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    m.Call("SetExtraStagesHostBase", {kHostBase});
    m.Provide("GetFileAttributesA", 4, [](Machine&, const Args&) -> uint64_t { return kFileAttributeNormal; });
    m.Provide("GetPrivateProfileIntA", 16, [](Machine& m, const Args& a) -> uint64_t {
      const std::string key = m.ReadString(a[1]);
      return key == "AZUCHI2_Tiles" || key == "AZUCHI2_Fall" ? 1 : a[2] & 0xFFFFFFFF;
    });
  }

  // A native handler that notes ECX and returns kNativeResult (the two natives stand
  // 0x30 bytes apart: each jumps to its body).
  uint64_t NotingNative(uint32_t offset) {
    const uint64_t cell = m.Alloc(4);
    Code code;
    code({0x89, 0x0D}).U32(static_cast<uint32_t>(cell));  // mov [cell], ecx
    code.Append(Scratch());
    code({0xB8}).U32(kNativeResult)({0xC3});  // mov eax, result; ret
    const uint64_t body = m.PutCode(code.bytes());
    m.Write(At(offset), Code()({0xB8}).U32(static_cast<uint32_t>(body))({0xFF, 0xE0}).bytes());  // mov eax; jmp eax
    m.Store<uint32_t>(At(kCommands + 4 * (offset == kScalarNative ? 0xFA : 0xED)), static_cast<uint32_t>(At(offset)));
    return cell;
  }

  // A script context whose command words are {header, id}.
  uint64_t Context(uint32_t header, uint32_t id) {
    const uint64_t words = m.Alloc(8);
    m.Store<uint32_t>(words, header);
    m.Store<uint32_t>(words + 4, id);
    const uint64_t context = m.Alloc(0x40);
    m.Store<uint32_t>(context + 0x28, static_cast<uint32_t>(words));
    return context;
  }
};

TEST_F(Azuchi2AnswersTest, BothHandlersReachTheirKeptNativeWithTheContextInEcx) {
  const uint64_t scalarCell = NotingNative(kScalarNative);
  const uint64_t emptyCell = NotingNative(kEmptyNative);
  m.Call("GateAzuchi2Commands", {kHostBase});
  const struct {
    const char* entry;
    uint64_t cell;
    uint32_t header;
  } cases[] = {{"Azuchi2SceneImpactEntry", scalarCell, 0x3FFFA}, {"Azuchi2WallCommandEntry", emptyCell, 0x1FFED}};
  for (const auto& c : cases) {
    const uint64_t handler = m.Call(c.entry, {}) & 0xFFFFFFFF;
    const uint64_t context = Context(c.header, 0x0E830001);
    // The host: mov ecx, context; call handler; ret.
    const uint64_t caller = m.PutCode(
        Code()({0xB9}).U32(static_cast<uint32_t>(context))({0xB8}).U32(static_cast<uint32_t>(handler))({0xFF, 0xD0})(
            {0xC3})
            .bytes());
    WriteRegisters(m, kMarkers);
    EXPECT_EQ(m.Call(caller, {}) & 0xFFFFFFFF, kNativeResult) << c.entry;
    EXPECT_EQ(m.Load<uint32_t>(c.cell), static_cast<uint32_t>(context)) << c.entry;
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << c.entry;
    ExpectCalleeSavedKept(m, kMarkers);
  }
}

// A tile impact (command 0xFA, id 0x0E830002) reads its value through the host's strike
// reader before the kept native runs: this-call with the command's words in ECX and the
// argument 1 on the stack, which the reader removes, the float back in ST0 and taken off
// the FPU stack by the handler.
TEST_F(Azuchi2AnswersTest, TheImpactValueComesFromTheStrikeReaderThisCallOnTheCommandWords) {
  const uint64_t nativeCell = NotingNative(kScalarNative);
  m.Call("GateAzuchi2Commands", {kHostBase});
  const uint64_t seen = m.Alloc(12);  // {calls, ECX, the stack argument}
  m.Write(At(kStrikeReader), Code()({0xFF, 0x05}).U32(static_cast<uint32_t>(seen))         // inc dword [calls]
                                 ({0x89, 0x0D}).U32(static_cast<uint32_t>(seen + 4))      // mov [ecx seen], ecx
                                 ({0x8B, 0x44, 0x24, 0x04})                               // mov eax, [esp+4]
                                 ({0xA3}).U32(static_cast<uint32_t>(seen + 8))            // mov [argument seen], eax
                                 .Append(Scratch())({0xD9, 0xE8})                         // fld1
                                 ({0xC2, 0x04, 0x00})                                     // ret 4
                                 .bytes());
  const uint64_t handler = m.Call("Azuchi2SceneImpactEntry", {}) & 0xFFFFFFFF;
  const uint64_t context = Context(0x400FA, 0x0E830002);
  const uint64_t caller = m.PutCode(
      Code()({0xB9}).U32(static_cast<uint32_t>(context))({0xB8}).U32(static_cast<uint32_t>(handler))({0xFF, 0xD0})(
          {0xC3})
          .bytes());
  WriteRegisters(m, kMarkers);
  const uint64_t top = (m.Get(UC_X86_REG_FPSW) >> 11) & 7;
  EXPECT_EQ(m.Call(caller, {}) & 0xFFFFFFFF, kNativeResult);
  EXPECT_EQ(m.Load<uint32_t>(seen), 1u);
  EXPECT_EQ(m.Load<uint32_t>(seen + 4), m.Load<uint32_t>(context + 0x28)) << "ECX: the command's words";
  EXPECT_EQ(m.Load<uint32_t>(seen + 8), 1u) << "argument 1";
  EXPECT_EQ(m.Load<uint32_t>(nativeCell), static_cast<uint32_t>(context));
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  EXPECT_EQ((m.Get(UC_X86_REG_FPSW) >> 11) & 7, top) << "the value is popped";
  ExpectCalleeSavedKept(m, kMarkers);
}

TEST_F(Azuchi2AnswersTest, FloorAnswersInSt0AndRemovesItsTwelveBytes) {
  // The host's ray: writes 3.0 as the hit's height (tenth argument: the hit point), hits.
  m.Write(At(kRayQuery), Code()({0x8B, 0x44, 0x24, 0x28})                  // mov eax, [esp+0x28]
                             ({0xC7, 0x40, 0x04}).U32(kThreeF)              // mov dword [eax+4], 3.0
                             .Append(Scratch())({0xB8}).U32(1)({0xC3})      // mov eax, 1; ret
                             .bytes());
  const uint64_t host = m.Alloc(0x200);
  m.Store<uint32_t>(host + 0x14C, kTag);
  const uint64_t iface = m.Alloc(0xA0);
  m.Store<uint32_t>(iface + 0x9C, static_cast<uint32_t>(host));
  const uint64_t out = m.Alloc(4);
  const uint64_t floor = m.Call("Azuchi2FloorEntry", {}) & 0xFFFFFFFF;
  // The host: push c; push z (2.0); push x (1.0); mov ecx, iface; call floor; fstp [out]; ret.
  const uint64_t caller = m.PutCode(Code()({0x6A, 0x00})({0x68}).U32(0x40000000)({0x68}).U32(0x3F800000)({0xB9})
                                        .U32(static_cast<uint32_t>(iface))({0xB8})
                                        .U32(static_cast<uint32_t>(floor))({0xFF, 0xD0})({0xD9, 0x1D})
                                        .U32(static_cast<uint32_t>(out))({0xC3})
                                        .bytes());
  WriteRegisters(m, kMarkers);
  m.Call(caller, {});
  EXPECT_EQ(m.Load<uint32_t>(out), kThreeF);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);  // the callee removed x, z and c
  ExpectCalleeSavedKept(m, kMarkers);
}

TEST_F(Azuchi2AnswersTest, EachRoofSlotIsThisCallOnTheInterfaceAndRemovesItsArguments) {
  // Host code traps: a call into a routine the test did not stand in for stops the run.
  m.Write(At(vesk::game::kCodeBegin), std::vector<uint8_t>(vesk::game::kCodeEnd - vesk::game::kCodeBegin, 0xCC));
  const StandIn contact = HostStandIn(m, 0xF7E00, 6, 24);   // the native slot 18: this-call, six arguments
  const StandIn stageQuery = HostStandIn(m, 0x365290, 1, 0);  // GameStageQueryC: cdecl (i32) -> bool
  stageQuery.AnswerAl(m, false);
  const StandIn ray = HostStandIn(m, 0x63DD20, 13, 0);  // GameRayQuery: cdecl, no hit
  HostStandIn(m, 0x63D250, 11, 0);                      // GameRayHitAny: cdecl, no hit
  const StandIn bodies = HostStandIn(m, 0x63A950, 8, 0);  // GameBodyQuery: cdecl (bodies, u32, f32[4], f32, f32)
  const uint64_t host = m.Alloc(0x200);
  m.Store<uint32_t>(host + 0x14C, kTag);
  const uint64_t iface = m.Alloc(0xA0);
  m.Store<uint32_t>(iface + 0x9C, static_cast<uint32_t>(host));
  const uint64_t out = m.Alloc(0x40), other = m.Alloc(0x40);
  m.Write(other, std::vector<uint8_t>(16, 0));
  struct Case {
    const char* answer;
    std::vector<uint64_t> arguments;
  };
  const std::vector<Case> cases = {
      {"Azuchi2Level", {}},
      {"Azuchi2LevelTable", {0, 0, out}},
      {"Azuchi2FloorNormal", {Bits(1.0f), Bits(2.0f), out, 0}},
      {"Azuchi2Contact", {1, 0x0E830001, 1, 4, 5, 6}},
      {"Azuchi2Centre", {out}},
      {"Azuchi2TileSlot", {1, other}},
      {"Azuchi2TorchCount", {}},
      {"Azuchi2TorchVolume", {0, out}},
      {"Azuchi2GroundBelow", {0}},
      {"Azuchi2FallStart", {1, 0, 0, 0}},
      {"Azuchi2NearestAnchor", {1, out, other}},
      {"Azuchi2Landing", {out, other}},
      {"Azuchi2FallLanding", {out, other}},
      {"Azuchi2Surface", {Bits(1.0f), Bits(2.0f)}},
      {"Azuchi2AngularQuery", {out, other, Bits(1.0f), Bits(2.0f), 0}},
  };
  for (const Case& c : cases) {
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_ECX, iface);
    m.Call(m.Function(std::string("Azuchi2Answers::") + c.answer), c.arguments);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4 + 4 * c.arguments.size()) << c.answer;
    ExpectCalleeSavedKept(m, kMarkers);
  }
  EXPECT_EQ(contact.Calls(m), 1u);
  EXPECT_EQ(contact.Ecx(m), iface) << "the native slot gets the interface";
  EXPECT_GE(ray.Calls(m), 1u);
  EXPECT_EQ(bodies.Calls(m), 1u);
  EXPECT_EQ(bodies.Word(m, 6), Bits(1.0f)) << "r behind the vector";
  EXPECT_EQ(contact.Word(m, 1), 0x0E830001u);

  // The centre while the stage query answers false (AL 0, the rest of EAX dirty): the
  // roof's centre is written.
  m.Store<uint32_t>(out, 0xFFFFFFFF);
  m.Set(UC_X86_REG_ECX, iface);
  EXPECT_EQ(m.Call(m.Function("Azuchi2Answers::Azuchi2Centre"), {out}) & 0xFF, 1u);
  EXPECT_NE(m.Load<uint32_t>(out), 0xFFFFFFFFu);
}

// The host functions whose places are not known, at the test's places: the stage
// variant's bind (cdecl: the environment object) and select (cdecl: variant, 0), and the
// sound cue (cdecl: cue, 0), each leaving its arguments to the caller.
constexpr uint32_t kVariantBindAt = 0x1CF3000, kVariantSelectAt = 0x1CF4000, kSoundCueAt = 0x1CF5000;

TEST_F(Azuchi2AnswersTest, TheOpcode5LandingBindsTheEnvironmentAndSelectsVariant0) {
  constexpr uint32_t kSceneA = 0x501, kSceneB = 0x502;
  m.Write(At(vesk::game::kCodeBegin), std::vector<uint8_t>(vesk::game::kCodeEnd - vesk::game::kCodeBegin, 0xCC));
  const StandIn scene = HostStandIn(m, 0x332F60, 0, 0);  // GameCurrentScene: cdecl () -> id
  scene.Answer(m, kSceneA);
  const StandIn bind = HostStandIn(m, kVariantBindAt, 1, 0);
  const StandIn select = HostStandIn(m, kVariantSelectAt, 2, 0);
  m.Call("SetAzuchi2Places", {kVariantBindAt, kVariantSelectAt, kSoundCueAt});
  m.Call("SetChainedScenes", {1, kSceneA, kSceneB, 0});
  const uint64_t environment = m.Alloc(0x40), resource = m.Alloc(0x40);
  m.Store<uint32_t>(resource + 0x20, static_cast<uint32_t>(environment));
  const uint64_t host = m.Alloc(0x200);
  m.Store<uint32_t>(host + 0x0C, static_cast<uint32_t>(resource));
  m.Store<uint32_t>(host + 0x14C, kTag);
  m.Store<uint32_t>(host + 0x170, 0);  // on the roof
  const uint64_t iface = m.Alloc(0xA0);
  m.Store<uint32_t>(iface + 0x9C, static_cast<uint32_t>(host));
  const uint64_t position = m.Alloc(16), angle = m.Alloc(4);
  WriteRegisters(m, kMarkers);
  m.Set(UC_X86_REG_ECX, iface);
  EXPECT_EQ(m.Call(m.Function("Azuchi2Answers::Azuchi2Landing"), {position, angle}) & 0xFF, 1u);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4 + 8);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_TRUE(m.faults().empty());
  EXPECT_EQ(m.Load<uint32_t>(angle), 0x3FA78D36u);  // 1.3089969 (75 degrees)
  EXPECT_EQ(bind.Calls(m), 1u);
  EXPECT_EQ(bind.Word(m, 0), static_cast<uint32_t>(environment));
  EXPECT_EQ(select.Calls(m), 1u);
  EXPECT_EQ(select.Word(m, 0), 0u) << "variant 0";
  EXPECT_EQ(select.Word(m, 1), 0u);
}

TEST_F(Azuchi2AnswersTest, AWallBrokenUnderTheAudioOwnerPlaysItsSoundThenTheCue) {
  m.Write(At(vesk::game::kCodeBegin), std::vector<uint8_t>(vesk::game::kCodeEnd - vesk::game::kCodeBegin, 0xCC));
  NotingNative(kEmptyNative);
  m.Call("GateAzuchi2Commands", {kHostBase});
  HostStandIn(m, 0x444C00, 1, 0);                         // GameNodeLookup: cdecl (node) -> no model
  const StandIn sound = HostStandIn(m, 0x63C860, 4, 0);   // GameNodeSound: cdecl (event, node, 1, 0)
  const StandIn cue = HostStandIn(m, kSoundCueAt, 2, 0);
  m.Call("SetAzuchi2Places", {kVariantBindAt, kVariantSelectAt, kSoundCueAt});
  // The roof host as the current stage object, with nodes 391 and 392 bound.
  const uint64_t host = m.Alloc(0x200);
  m.Store<uint32_t>(host + 0x08, 32);
  m.Store<uint32_t>(host + 0x14C, kTag);
  const uint64_t nodes = m.Alloc(4 * 393);
  m.Write(nodes, std::vector<uint8_t>(4 * 393, 0));
  const uint64_t wall = m.Alloc(0x40), broken = m.Alloc(0x40);
  m.Store<uint32_t>(nodes + 4 * 391, static_cast<uint32_t>(wall));
  m.Store<uint32_t>(nodes + 4 * 392, static_cast<uint32_t>(broken));
  m.Store<uint32_t>(host + 0x2C, static_cast<uint32_t>(nodes));
  m.Store<uint32_t>(host + 0x30, 393);
  const uint64_t scene = m.Alloc(0x20);
  m.Store<uint32_t>(scene + 0x0C, static_cast<uint32_t>(host));
  m.Store<uint32_t>(At(0x2072580), static_cast<uint32_t>(scene));  // GameStageScenePtr
  m.Call("AddAzuchi2FallRecord", {host});
  m.Call("SetAzuchi2SoundOwner", {host});
  const uint64_t handler = m.Call("Azuchi2WallCommandEntry", {}) & 0xFFFFFFFF;
  const uint64_t context = Context(0x200ED, 0x0E830001);
  const uint64_t caller = m.PutCode(
      Code()({0xB9}).U32(static_cast<uint32_t>(context))({0xB8}).U32(static_cast<uint32_t>(handler))({0xFF, 0xD0})(
          {0xC3})
          .bytes());
  WriteRegisters(m, kMarkers);
  EXPECT_EQ(m.Call(caller, {}) & 0xFFFFFFFF, kNativeResult);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_TRUE(m.faults().empty());
  EXPECT_EQ(sound.Calls(m), 1u);
  EXPECT_EQ(sound.Word(m, 0), 0x40200005u);
  EXPECT_EQ(sound.Word(m, 1), static_cast<uint32_t>(broken));
  EXPECT_EQ(cue.Calls(m), 1u);
  EXPECT_EQ(cue.Word(m, 0), 0x60000057u);
  EXPECT_EQ(cue.Word(m, 1), 0u);
}

}  // namespace
}  // namespace emu
