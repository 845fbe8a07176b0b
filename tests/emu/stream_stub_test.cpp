// VeskRollback's spectator-stream rows, installed by the product on the host's stock call
// sites and entered as the host enters them: four thiscalls on the stream object (ECX),
// two with one stack argument, each reaching the product's replacement with the object
// (and the argument) and coming back to the caller with its stack as the host's own
// function would leave it.
#include <vector>

#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t At(uint32_t offset) { return kHostBase + offset; }

// The rows: the call site, and the host function it held.
constexpr uint32_t kZoneReceivedCall = 0x528594;
constexpr uint32_t kRecordApply = 0x5253B0;
constexpr uint32_t kStageZoneSendCall = 0x52612F;
constexpr uint32_t kZoneBlockWrite = 0x5252D0;
constexpr uint32_t kStreamWriteCall = 0x30D4E6;
constexpr uint32_t kStreamWrite = 0x526060;
constexpr uint32_t kStreamStepCall = 0x3F4D48;
constexpr uint32_t kStreamStep = 0x5260D0;
// Host functions the replacements call (cdecl), and the stream object's fields.
constexpr uint32_t kCurrentZone = 0x5964C0;
constexpr uint32_t kZoneSwitch = 0x597AF0;
constexpr uint32_t kZoneSwitchApply = 0x597B10;
constexpr uint32_t kZoneSent = 0xD68;
constexpr uint32_t kZoneToggle = 0xD6C;
constexpr uint32_t kStreamObjectSize = 0xE00;

constexpr uint32_t kArgument = 0x00A4C0DE;

class StreamStubTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    WriteHostHeaders(m);
    m.Call("SetHostBase", {kHostBase});
    stream_ = m.Alloc(kStreamObjectSize);
  }

  // A host function at `at`: counts its runs in cells[0], notes ECX in cells[1] and its
  // first stack word in cells[2], runs `extra`, scratches what a callee may, and returns
  // `result` removing `pops` bytes of arguments.
  uint64_t HostRoutine(uint32_t at, const Code& extra = Code(), uint32_t result = 0, uint8_t pops = 0) {
    const uint64_t cells = m.Alloc(12);
    Code code = Code()({0xFF, 0x05}).U32(cells)          // inc dword [cells]
                    ({0x89, 0x0D}).U32(cells + 4)        // mov [cells+4], ecx
                    ({0x8B, 0x44, 0x24, 0x04})           // mov eax, [esp+4]
                    ({0xA3}).U32(cells + 8)              // mov [cells+8], eax
                    .Append(extra)
                    .Append(Scratch())({0xFC})           // ...; cld
                    ({0xB8}).U32(result);                // mov eax, result
    code = pops == 0 ? code({0xC3}) : code({0xC2, pops, 0x00});
    m.Write(At(at), code.bytes());
    return cells;
  }
  uint32_t Cell(uint64_t cells, int i) { return m.Load<uint32_t>(cells + 4 * i); }

  // The host's caller at the site: (push argument;) call target; ret.
  uint64_t Caller(uint32_t site, uint32_t target, bool withArgument) {
    if (withArgument) m.Write(At(site - 5), Code()({0x68}).U32(kArgument).bytes());
    WriteHostCall(m, At(site), At(target));
    m.Write(At(site + 5), {0xC3});
    return withArgument ? At(site - 5) : At(site);
  }

  // Runs the caller with the object in ECX; EAX back.
  uint64_t Enter(uint64_t caller) {
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_ECX, stream_);
    const uint64_t eax = m.Call(caller, {});
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
    ExpectCalleeSavedKept(m, kMarkers);
    return eax;
  }

  bool Install(const char* row) { return ReturnedTrue(m.Call(row, {kHostBase})); }

  uint64_t stream_ = 0;
};

// Row 29 on a spectator's machine: the received record is applied by the host with the
// object and the record; when it turned the zone toggle to 1 the stage goes to the zone
// the toggle names from the zone before the phase (1 from 0), through the host's switch.
TEST_F(StreamStubTest, AReceivedZoneToggleIsAppliedThenCorrectedFromThePrePhaseZone) {
  const uint64_t zone = m.Alloc(4);  // the host's current zone: 0
  m.Write(At(kCurrentZone), Code()({0xA1}).U32(zone)({0xC3}).bytes());  // mov eax, [zone]; ret
  const uint64_t received = m.Alloc(4);  // the toggle the received record carries
  const Code toggle = Code()({0xA1}).U32(received)                  // mov eax, [received]
                          ({0x89, 0x81}).U32(kZoneToggle);          // mov [ecx+toggle], eax
  const uint64_t apply = HostRoutine(kRecordApply, toggle, 0, 4);
  const uint64_t switched = HostRoutine(kZoneSwitch);
  const uint64_t applied = HostRoutine(kZoneSwitchApply);
  const uint64_t caller = Caller(kZoneReceivedCall, kRecordApply, true);
  m.Call("SetPrePhaseZone", {0});
  ASSERT_TRUE(Install("InstallSpectatorZoneReceived"));
  for (const uint32_t toggled : {0u, 1u}) {
    SCOPED_TRACE(toggled);
    m.Store<uint32_t>(received, toggled);
    m.Store<uint32_t>(stream_ + kZoneToggle, 0);
    for (const uint64_t cells : {apply, switched, applied}) m.Write(cells, std::vector<uint8_t>(12, 0));

    Enter(caller);

    EXPECT_EQ(Cell(apply, 0), 1u);
    EXPECT_EQ(Cell(apply, 1), stream_);
    EXPECT_EQ(Cell(apply, 2), kArgument);
    EXPECT_EQ(Cell(switched, 0), toggled);
    if (toggled != 0) EXPECT_EQ(Cell(switched, 2), 1u);
    EXPECT_EQ(Cell(applied, 0), toggled);
  }
  ExpectNoFault(m);
}

// Row 30 outside a phase: the host writes the zone block with the object and the block,
// and the zone it marked as sent becomes the stream's.
TEST_F(StreamStubTest, TheStageZoneGoesOutThroughTheHostAndItsSentZoneIsKept) {
  const Code markSent = Code()({0xC7, 0x81}).U32(kZoneSent).U32(1);  // mov dword [ecx+sent], 1
  const uint64_t write = HostRoutine(kZoneBlockWrite, markSent, 0, 4);
  const uint64_t caller = Caller(kStageZoneSendCall, kZoneBlockWrite, true);
  ASSERT_TRUE(Install("InstallSpectatorStageZoneSend"));

  Enter(caller);

  EXPECT_EQ(Cell(write, 0), 1u);
  EXPECT_EQ(Cell(write, 1), stream_);
  EXPECT_EQ(Cell(write, 2), kArgument);
  EXPECT_EQ(m.Call("StreamSentZone", {}), 1u);
}

// Row 31 is placed only with the confirmed stream on; outside a phase the host's write
// runs on the object and its result comes back to the caller.
TEST_F(StreamStubTest, TheStreamWriteIsRedirectedOnlyWithTheConfirmedStreamAndReturnsTheHostsResult) {
  constexpr uint32_t kWritten = 0x0BADF00D;
  const uint64_t write = HostRoutine(kStreamWrite, Code(), kWritten);
  const uint64_t caller = Caller(kStreamWriteCall, kStreamWrite, false);
  const std::vector<uint8_t> stock = m.Read(At(kStreamWriteCall), 5);
  m.Call("SetConfirmedStream", {0});
  EXPECT_FALSE(Install("InstallSpectatorStreamWrite"));
  EXPECT_EQ(m.Read(At(kStreamWriteCall), 5), stock);
  m.Call("SetConfirmedStream", {1});
  ASSERT_TRUE(Install("InstallSpectatorStreamWrite"));
  EXPECT_NE(m.Read(At(kStreamWriteCall), 5), stock);

  EXPECT_EQ(Enter(caller), kWritten);

  EXPECT_EQ(Cell(write, 0), 1u);
  EXPECT_EQ(Cell(write, 1), stream_);
}

// Row 32 before the stream starts: the host's step runs on the object and its byte
// result comes back in AL.
TEST_F(StreamStubTest, TheStreamStepRunsTheHostsStepUntilTheStreamStarts) {
  const uint64_t step = HostRoutine(kStreamStep, Code(), 1);
  const uint64_t caller = Caller(kStreamStepCall, kStreamStep, false);
  ASSERT_TRUE(Install("InstallSpectatorStreamStep"));

  EXPECT_EQ(Enter(caller) & 0xFF, 1u);

  EXPECT_EQ(Cell(step, 0), 1u);
  EXPECT_EQ(Cell(step, 1), stream_);
}

}  // namespace
}  // namespace emu
