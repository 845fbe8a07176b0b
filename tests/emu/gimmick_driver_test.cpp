// The console stages' per-frame driver and the TITAN hit reaction called as the host's
// update slot and hit slot call them (cdecl), and the wagon node event reaching the
// host's this-call routine at 0x13A8D0 with its 32-byte record by value.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kDojoUpdate = kHostBase + 0x287120;
constexpr uint64_t kDojoRelease = kHostBase + 0x287210;
constexpr uint64_t kBodyFinish = kHostBase + 0x63BEA0;
constexpr uint64_t kCurrentStage = kHostBase + 0x5964E0;
constexpr uint64_t kNodeEventKey = kHostBase + 0x445310;
constexpr uint64_t kNodeEvent = kHostBase + 0x13A8D0;
constexpr uint64_t kEventObject = kHostBase + 0xF90000;
constexpr uint32_t kTag = 0x54495441;
constexpr uint32_t kNodes = 70;

class GimmickDriverEmuTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    m.Call("SetExtraStagesHostBase", {kHostBase});
    seen_ = m.Alloc(0x80);
    host_ = m.Alloc(0x180);
    const uint64_t nodes = m.Alloc(4 * kNodes);
    node66_ = m.Alloc(0x200);
    m.Store<uint32_t>(host_ + 0x2C, static_cast<uint32_t>(nodes));
    m.Store<uint32_t>(host_ + 0x30, kNodes);
    m.Store<uint32_t>(nodes + 4 * 66, static_cast<uint32_t>(node66_));
    m.Store<uint32_t>(node66_, 0x11112222);
    m.Store<uint32_t>(node66_ + 4, 0x33334444);
    m.Write(kCurrentStage, Code()({0x31, 0xC0})({0xC3}).bytes());  // xor eax, eax; ret
  }
  // Host routines that note their turn (a shared counter) at turnAt, then what they got.
  void PlantUpdateAndFinish() {
    m.Write(kDojoUpdate, Turn(0x10)({0x89, 0x0D}).U32(seen_ + 0x14)        // mov [ecx seen], ecx
                             ({0x8B, 0x44, 0x24, 0x04})({0xA3}).U32(seen_ + 0x18)  // the step
                             ({0xC2, 0x04, 0x00})                            // ret 4
                             .bytes());
    Code finish = Turn(0x20);
    for (uint32_t i = 0; i < 3; ++i) finish({0x8B, 0x44, 0x24, static_cast<uint8_t>(4 + 4 * i)})({0xA3}).U32(seen_ + 0x24 + 4 * i);
    m.Write(kBodyFinish, finish({0xC3}).bytes());
  }
  Code Turn(uint32_t turnAt) {
    Code code;
    code({0xFF, 0x05}).U32(seen_)  // inc dword [counter]
        ({0xA1}).U32(seen_)        // mov eax, [counter]
        ({0xA3}).U32(seen_ + turnAt);
    return code;
  }
  uint32_t Seen(uint32_t at) { return m.Load<uint32_t>(seen_ + at); }
  uint64_t seen_ = 0, host_ = 0, node66_ = 0;
};

TEST_F(GimmickDriverEmuTest, TheDriverRunsTheDojoUpdateThenFinishesATaggedHostsBodies) {
  PlantUpdateAndFinish();
  m.Store<uint32_t>(host_ + 0x14C, kTag);
  WriteRegisters(m, kMarkers);
  m.Call("UpdateGimmicks", {host_, 0x3F000000});  // 0.5
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);  // the caller removes host and step
  EXPECT_EQ(Seen(0x10), 1u);
  EXPECT_EQ(Seen(0x14), host_);
  EXPECT_EQ(Seen(0x18), 0x3F000000u);
  EXPECT_EQ(Seen(0x20), 2u);
  EXPECT_EQ(Seen(0x24), host_ + 0x13C);
  EXPECT_EQ(Seen(0x28), host_ + 0x130);
  EXPECT_EQ(Seen(0x2C), host_ + 0x148);
  EXPECT_TRUE(m.faults().empty());
}

TEST_F(GimmickDriverEmuTest, AnUntaggedHostGetsTheDojoUpdateOnly) {
  PlantUpdateAndFinish();
  m.Call("UpdateGimmicks", {host_, 0x3F800000});
  EXPECT_EQ(Seen(0x10), 1u);
  EXPECT_EQ(Seen(0x18), 0x3F800000u);
  EXPECT_EQ(Seen(0x20), 0u);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
}

// Slots 2 and 6 of a console-stage host class as the host calls them: ECX the host,
// through the class table; slot 6 removes its step, the callee-saved registers kept.
TEST_F(GimmickDriverEmuTest, ClassSlotsTwoAndSixAreThisCallThroughTheClassTable) {
  PlantUpdateAndFinish();
  m.Write(kDojoRelease, Turn(0x30)({0x89, 0x0D}).U32(seen_ + 0x34)({0xC3}).bytes());  // mov [seen], ecx; ret
  const uint64_t table = m.Alloc(4 * 8);
  m.Store<uint32_t>(table + 4 * 2, static_cast<uint32_t>(m.Symbol("HostTeardown")));
  m.Store<uint32_t>(table + 4 * 6, static_cast<uint32_t>(m.Symbol("HostUpdate")));
  m.Store<uint32_t>(host_, static_cast<uint32_t>(table));
  const uint64_t out = m.Alloc(16);
  // push step; mov ecx, host; mov eax, [ecx]; call [eax + 24]; then ECX = host, call
  // [eax + 8]; ESP noted before and after.
  const uint64_t caller = m.PutCode(Code()({0x89, 0x25}).U32(out)                // mov [before], esp
                                        ({0x68}).U32(0x3F400000)                  // push 0.75
                                        ({0xB9}).U32(host_)                       // mov ecx, host
                                        ({0x8B, 0x01})                            // mov eax, [ecx]
                                        ({0xFF, 0x50, 0x18})                      // call [eax + 24]
                                        ({0xB9}).U32(host_)                       // mov ecx, host
                                        ({0x8B, 0x01})                            // mov eax, [ecx]
                                        ({0xFF, 0x50, 0x08})                      // call [eax + 8]
                                        ({0x89, 0x25}).U32(out + 4)               // mov [after], esp
                                        ({0xC3})
                                        .bytes());
  WriteRegisters(m, kMarkers);
  m.Call(caller, {});
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_TRUE(m.faults().empty());
  EXPECT_EQ(m.Load<uint32_t>(out + 4), m.Load<uint32_t>(out));
  EXPECT_EQ(Seen(0x10), 1u);  // the Dojo update first, with the host and the step
  EXPECT_EQ(Seen(0x14), host_);
  EXPECT_EQ(Seen(0x18), 0x3F400000u);
  EXPECT_EQ(Seen(0x30), 2u);  // then the release, on the host
  EXPECT_EQ(Seen(0x34), host_);
}

// Only the low byte of the pushed replay word counts; a replay is not logged, so the
// host's hit-line counter shows which calls were taken as new hits.
TEST_F(GimmickDriverEmuTest, TheHitReactionCountsNewHitsOfATaggedHost) {
  m.Store<uint32_t>(host_ + 0x14C, kTag);
  const struct {
    uint32_t replay;
    uint32_t count;
  } cases[] = {{0, 1}, {0xABCDEF01, 1}, {0xABCDEF00, 2}};
  for (const auto& c : cases) {
    WriteRegisters(m, kMarkers);
    m.Call("TitanHitReaction", {host_, 0xFFFFFFFD, 0x0BD40009, 1, c.replay});
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
    EXPECT_EQ(m.Load<uint32_t>(host_ + 0x16C), c.count) << std::hex << c.replay;
  }
  EXPECT_TRUE(m.faults().empty());
}

TEST_F(GimmickDriverEmuTest, TheWagonNodeEventReachesTheHostWithItsRecordByValue) {
  m.Write(kNodeEventKey, Code()({0xB8}).U32(0x5151)({0xC3}).bytes());  // mov eax, 0x5151; ret
  Code event;
  event({0x89, 0x0D}).U32(seen_);  // mov [seen], ecx
  for (uint32_t i = 0; i < 8; ++i) event({0x8B, 0x44, 0x24, static_cast<uint8_t>(4 + 4 * i)})({0xA3}).U32(seen_ + 4 + 4 * i);
  m.Write(kNodeEvent, event({0xC2, 0x20, 0x00}).bytes());  // ret 32
  WriteRegisters(m, kMarkers);
  m.Call("PostWagonNodeEvent", {host_});
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  EXPECT_EQ(Seen(0), kEventObject);
  const uint32_t record[8] = {0, 0, 0x11112222, 0x33334444, 0x5151, 0, 0xC1000000, 0};  // y = -8.0
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(Seen(4 + 4 * i), record[i]) << i;
  EXPECT_TRUE(m.faults().empty());
}

}  // namespace
}  // namespace emu
