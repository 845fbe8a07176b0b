// The AZUCHI2 roof host's class slots 6 and 2 as the host calls them through the class
// table: this-call with ECX the roof host, slot 6 removing its f32 step; each runs the
// roof's frame (or its teardown) on a tagged host, then continues into the console-stage
// host's own slot, emulated here, with the same host and step.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint32_t kTag = 0x54495441;
constexpr uint32_t kStep = 0x3F400000;  // 0.75
constexpr uint32_t kFileAttributeNormal = 0x80;

class Azuchi2UpdateEmuTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    m.Call("SetExtraStagesHostBase", {kHostBase});
    // The sky settings the update reads again: each at its value in the code.
    m.Provide("GetFileAttributesA", 4, [](Machine&, const Args&) -> uint64_t { return kFileAttributeNormal; });
    m.Provide("GetPrivateProfileIntA", 16, [](Machine&, const Args& a) -> uint64_t { return a[2] & 0xFFFFFFFF; });
    seen_ = m.Alloc(0x20);
    host_ = m.Alloc(0x180);
    const uint64_t nodes = m.Alloc(4 * 8);
    m.Store<uint32_t>(host_ + 0x2C, static_cast<uint32_t>(nodes));
    m.Store<uint32_t>(host_ + 0x30, 8);
    m.Store<uint32_t>(host_ + 0x14C, kTag);
    m.Store<uint32_t>(host_ + 0x174, 0xFFFFFFFF);  // no falling player
    // The console-stage host's update: ECX and the step noted, ret 4; its teardown: ECX.
    const uint64_t update = m.PutCode(Code()({0x89, 0x0D}).U32(seen_)              // mov [seen], ecx
                                          ({0x8B, 0x44, 0x24, 0x04})                // mov eax, [esp + 4]
                                          ({0xA3}).U32(seen_ + 4)                    // mov [seen + 4], eax
                                          ({0xC2, 0x04, 0x00})                       // ret 4
                                          .bytes());
    const uint64_t teardown = m.PutCode(Code()({0x89, 0x0D}).U32(seen_ + 8)({0xC3}).bytes());
    m.Call("SetAzuchi2HostSlots", {update, teardown});
  }
  uint32_t Seen(uint32_t at) { return m.Load<uint32_t>(seen_ + at); }
  uint64_t seen_ = 0, host_ = 0;
};

TEST_F(Azuchi2UpdateEmuTest, SlotsSixAndTwoReachTheHostsOwnWithTheirHostAndStep) {
  const uint64_t table = m.Alloc(4 * 8);
  m.Store<uint32_t>(table + 4 * 2, static_cast<uint32_t>(m.Symbol("TeardownAzuchi2")));
  m.Store<uint32_t>(table + 4 * 6, static_cast<uint32_t>(m.Symbol("UpdateAzuchi2")));
  m.Store<uint32_t>(host_, static_cast<uint32_t>(table));
  const uint64_t out = m.Alloc(8);
  const uint64_t caller = m.PutCode(Code()({0x89, 0x25}).U32(out)       // mov [before], esp
                                        ({0x68}).U32(kStep)              // push 0.75
                                        ({0xB9}).U32(host_)              // mov ecx, host
                                        ({0x8B, 0x01})                   // mov eax, [ecx]
                                        ({0xFF, 0x50, 0x18})             // call [eax + 24]
                                        ({0xB9}).U32(host_)              // mov ecx, host
                                        ({0x8B, 0x01})                   // mov eax, [ecx]
                                        ({0xFF, 0x50, 0x08})             // call [eax + 8]
                                        ({0x89, 0x25}).U32(out + 4)      // mov [after], esp
                                        ({0xC3})
                                        .bytes());
  WriteRegisters(m, kMarkers);
  m.Call(caller, {});
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_TRUE(m.faults().empty());
  EXPECT_EQ(m.Load<uint32_t>(out + 4), m.Load<uint32_t>(out));  // slot 6 removed its step
  EXPECT_EQ(Seen(0), host_);
  EXPECT_EQ(Seen(4), kStep);
  EXPECT_EQ(Seen(8), host_);
  EXPECT_EQ(m.Load<uint32_t>(host_ + 0x174), 0xFFFFFFFFu);  // the falling word taken and left free
}

}  // namespace
}  // namespace emu
