// The controller half's rules on the host's image: which read routine a controller's
// record gets, custom layouts applied before the PlayStation routine, and the triggers
// read apart through XInput after the Xbox routine.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/input/controllers.h"
#include "tests/core_keyboard/controller_host.h"

namespace vesk::test {
namespace {

using vesk::controls::GamepadLayout;
using vesk::controls::GamepadSettings;
using vesk::controls::MakeDeviceId;

// A read routine of another module already on the record.
constexpr uint32_t kForeignRead = 0x0BADC0DE;

// XInput as the tests see it: the first `connected` users answer with these triggers.
struct FakeXInput {
  // Users whose index is below this count answer; any higher user gets ERROR_DEVICE_NOT_CONNECTED.
  // For example, connected = 2 lets users 0 and 1 answer and turns away users 2 and 3.
  int connected = 0;
  BYTE left = 0;
  BYTE right = 0;
  // Counts every query, including refused ones, so the tests can tell a search over users 0 to 3
  // (four calls) apart from a single read (one call).
  int calls = 0;
};
FakeXInput g_xinput;
// The module's clock, reached through Manettes_Horloge. The tests move it forward by hand to cross
// the two-second gap between XInput searches.
DWORD g_now = 1000;

// Zeroes the whole state and then sets only the two triggers, so nothing else a test checks can
// come from XInput.
DWORD WINAPI FakeXInputGetState(DWORD user, XINPUT_STATE* state) {
  ++g_xinput.calls;
  if (static_cast<int>(user) >= g_xinput.connected) return ERROR_DEVICE_NOT_CONNECTED;
  *state = {};
  state->Gamepad.bLeftTrigger = g_xinput.left;
  state->Gamepad.bRightTrigger = g_xinput.right;
  return ERROR_SUCCESS;
}
// SetUp installs this as Manettes_ChargerXInput. A test that wants no XInput swaps in a loader
// that returns a null routine instead.
XInputStateRead AimedXInput() { return &FakeXInputGetState; }
DWORD AimedClock() { return g_now; }

// The host's read routines: what they were called with, and buttons 6 and 7 as the
// Xbox routine leaves them.
constexpr uint8_t kXboxLeft = 0x55;
// The two results differ so that a test can tell from the return value alone which host routine a
// read passed through.
constexpr uint32_t kSonyResult = 0x5A5A, kXboxResult = 0x7B7B;
struct HostReads {
  int sony = 0, xbox = 0;
  uintptr_t state = 0, p = 0;
};
HostReads g_reads;
// Records its arguments and leaves the buttons as they were, so a layout test sees exactly what
// the module wrote before the call.
uint32_t StandInSony(uintptr_t state, uintptr_t p) {
  ++g_reads.sony;
  g_reads.state = state;
  g_reads.p = p;
  return kSonyResult;
}
// Writes kXboxLeft into buttons 6 and 7. A later 0 or 1 there shows the trigger read overwrote
// them, and kXboxLeft shows it left them alone.
uint32_t StandInXbox(uintptr_t state, uintptr_t p) {
  ++g_reads.xbox;
  g_reads.state = state;
  g_reads.p = p;
  reinterpret_cast<uint8_t*>(state)[kButtonsAt + 6] = kXboxLeft;
  reinterpret_cast<uint8_t*>(state)[kButtonsAt + 7] = kXboxLeft;
  return kXboxResult;
}

// One record is shared by every test, and FillRecord rewrites it before each use.
JoyRecord g_record;
FakeJoyDevice g_device;

GamepadSettings Settings(const char* xbox, const char* sony, bool sonyLikeAuto, bool split) {
  GamepadSettings settings;
  settings.xboxLayout = vesk::controls::ParseDeviceList(xbox);
  settings.sonyLayout = vesk::controls::ParseDeviceList(sony);
  settings.switches.sonyLikeAuto = sonyLikeAuto;
  settings.switches.splitTriggers = split;
  return settings;
}

// Keeps only the parsed layouts and drops the rest of ParseLayoutLines' result.
std::vector<GamepadLayout> Layouts(const std::vector<std::string>& lines) {
  return vesk::controls::ParseLayoutLines(lines).layouts;
}

class ControllerHost : public ::testing::Test {
 protected:
  void SetUp() override {
    g_xinput = {};
    g_reads = {};
    g_now = 1000;
    Manettes_ChargerXInput = &AimedXInput;
    Manettes_Horloge = &AimedClock;
    PlantJump(kGameJoyReadSony, reinterpret_cast<const void*>(&StandInSony));
    PlantJump(kGameJoyReadXbox, reinterpret_cast<const void*>(&StandInXbox));
  }
};

// The routines a record's read slot can hold: the host's three routines, the module's two, or the
// routine of another module.
enum class Read { kGeneric, kSony, kXbox, kTriggers, kLayout, kForeign };

// Host routines go through HostLow, and the module's routines through Low of their own address.
// kForeign has no routine and falls out of the switch to kForeignRead.
uint32_t AddressOf(Read read) {
  switch (read) {
    case Read::kGeneric:
      return HostLow(kGameJoyReadGeneric);
    case Read::kSony:
      return HostLow(kGameJoyReadSony);
    case Read::kXbox:
      return HostLow(kGameJoyReadXbox);
    case Read::kTriggers:
      return Low(reinterpret_cast<const void*>(&Gamepad_LectureGachettes));
    case Read::kLayout:
      return Low(reinterpret_cast<const void*>(&Gamepad_LectureLibre));
    case Read::kForeign:
      break;
  }
  return kForeignRead;
}

// A single routing case: the device's identity, lists and switches, the capabilities and path the
// device reports, the routine already on the record, and the routine expected after
// Gamepad_Configurer.
struct RoutingRow {
  const char* what;
  uint32_t id;
  const char* xbox;
  const char* sony;
  bool sonyLikeAuto;
  bool split;
  std::array<uint32_t, 3> caps;  // axes, buttons, hats
  const wchar_t* path;
  Read current;
  bool layoutRecognised;  // a layout for 054C:05C4 and the host's read call as expected
  Read expected;
};

// Identities built by MakeDeviceId from vendor and product. The last two rows of the table rely on
// the one layout being written for kDs4's 054C:05C4.
constexpr uint32_t kDs4 = MakeDeviceId(0x054C, 0x05C4);
constexpr uint32_t kPad360 = MakeDeviceId(0x045E, 0x028E);
constexpr uint32_t kStick = MakeDeviceId(0x0F0D, 0x0092);
// The first two paths carry the IG_ marker, in upper and in lower case, and both route like an
// Xbox pad. kNearPath carries only IG- and i_g_, which the table shows are not taken as the
// marker.
constexpr wchar_t kXInputPath[] = L"\\\\?\\hid#vid_045e&pid_028e&IG_00#8&1a2b&0&0000#{4d1e55b2}";
constexpr wchar_t kLowerPath[] = L"\\\\?\\hid#vid_045e&pid_028e&ig_00#8&1a2b";
constexpr wchar_t kHidPath[] = L"\\\\?\\hid#vid_0f0d&pid_0092#7&2f&0&0000#{4d1e55b2}";
constexpr wchar_t kNearPath[] = L"\\\\?\\hid#vid_0f0d&pid_0092&IG-00&i_g_";

// Read as rules: a list entry decides first, with the Xbox list beating vendor 054C and the Sony
// list beating an IG_ path. Another module's routine stays unless a layout is recognised. Without
// lists, 6 axes with 14 or 15 buttons and 1 hat give Sony only with sonyLikeAuto; 13 or 16
// buttons, 5 axes or no hat stay generic. split turns an Xbox result into the trigger routine.
const RoutingRow kRouting[] = {
    {"vendor 054C, no list entry", kDs4, "", "", true, true, {0, 0, 0}, L"", Read::kGeneric, false, Read::kSony},
    {"IG_ path, triggers together", kPad360, "", "", true, false, {0, 0, 0}, kXInputPath, Read::kGeneric, false, Read::kXbox},
    {"IG_ path, triggers apart", kPad360, "", "", true, true, {0, 0, 0}, kXInputPath, Read::kGeneric, false, Read::kTriggers},
    {"ig_ in lower case", kPad360, "", "", true, false, {0, 0, 0}, kLowerPath, Read::kGeneric, false, Read::kXbox},
    {"IG- and i_g_ are no marker", kStick, "", "", true, false, {0, 0, 0}, kNearPath, Read::kGeneric, false, Read::kGeneric},
    {"6 axes, 15 buttons, 1 hat", kStick, "", "", true, false, {6, 15, 1}, kHidPath, Read::kGeneric, false, Read::kSony},
    {"the same without SonyLikeAuto", kStick, "", "", false, false, {6, 15, 1}, kHidPath, Read::kGeneric, false, Read::kGeneric},
    {"14 buttons", kStick, "", "", true, false, {6, 14, 1}, L"", Read::kGeneric, false, Read::kSony},
    {"13 buttons", kStick, "", "", true, false, {6, 13, 1}, L"", Read::kGeneric, false, Read::kGeneric},
    {"16 buttons", kStick, "", "", true, false, {6, 16, 1}, L"", Read::kGeneric, false, Read::kGeneric},
    {"5 axes", kStick, "", "", true, false, {5, 14, 1}, L"", Read::kGeneric, false, Read::kGeneric},
    {"no hat", kStick, "", "", true, false, {6, 14, 0}, L"", Read::kGeneric, false, Read::kGeneric},
    {"Xbox list before the Sony vendor", kDs4, "054C:05C4", "", true, false, {0, 0, 0}, L"", Read::kGeneric, false, Read::kXbox},
    {"Sony list", kStick, "", "0F0D:0092", false, false, {0, 0, 0}, kXInputPath, Read::kGeneric, false, Read::kSony},
    {"another module's routine", kDs4, "", "", true, true, {0, 0, 0}, L"", Read::kForeign, false, Read::kForeign},
    {"the host's Sony routine already", kPad360, "", "", true, true, {0, 0, 0}, kXInputPath, Read::kSony, false, Read::kSony},
    {"the host's Xbox routine, triggers apart", kStick, "", "", true, true, {0, 0, 0}, L"", Read::kXbox, false, Read::kTriggers},
    {"a layout", kDs4, "054C:05C4", "", true, true, {0, 0, 0}, L"", Read::kGeneric, true, Read::kLayout},
    {"a layout over another module's routine", kDs4, "", "", true, true, {0, 0, 0}, L"", Read::kForeign, true, Read::kLayout},
};

// Each row prepares the module again, so no row's lists, switches or recognition carry over into
// the next.
TEST_F(ControllerHost, RoutingTable) {
  for (const RoutingRow& row : kRouting) {
    SCOPED_TRACE(row.what);
    Manettes_Preparer(HostBase(), Settings(row.xbox, row.sony, row.sonyLikeAuto, row.split),
                      Layouts({"054C:05C4=Cross Circle - Triangle"}), row.layoutRecognised);
    g_device = MakeJoyDevice(row.caps[0], row.caps[1], row.caps[2], row.path);
    FillRecord(g_record, &g_device, row.id, AddressOf(row.current));
    g_xinput.connected = 1;
    Gamepad_Configurer(reinterpret_cast<uintptr_t>(&g_record), false);
    EXPECT_EQ(RecordRead(g_record), AddressOf(row.expected));
  }
}

// The pad is on the Xbox list and split is asked for, yet with no XInput routine the record gets
// the host's Xbox routine. No device is on the record, so the list alone decides.
TEST_F(ControllerHost, WithoutXInputTheXboxPathTakesTheHostsRoutine) {
  Manettes_ChargerXInput = [] { return XInputStateRead{nullptr}; };
  Manettes_Preparer(HostBase(), Settings("045E:028E", "", true, true), {}, true);
  FillRecord(g_record, nullptr, kPad360, AddressOf(Read::kGeneric));
  Gamepad_Configurer(reinterpret_cast<uintptr_t>(&g_record), true);
  EXPECT_EQ(RecordRead(g_record), AddressOf(Read::kXbox));
}

// Another module puts its routine on the record while the module asks the device.
void ForeignRoutineMeanwhile() { std::memcpy(g_record.bytes + kRecordRead, &kForeignRead, 4); }

// duringProperty fires inside the module's single property query. The routine another module puts
// there in the meantime must survive, although the IG_ path would otherwise route to the Xbox
// routine.
TEST_F(ControllerHost, ARoutineChangedBetweenTheReadAndTheExchangeStays) {
  Manettes_Preparer(HostBase(), Settings("", "", true, false), {}, true);
  g_device = MakeJoyDevice(6, 14, 1, kXInputPath);
  g_device.duringProperty = &ForeignRoutineMeanwhile;
  FillRecord(g_record, &g_device, kPad360, AddressOf(Read::kGeneric));
  Gamepad_Configurer(reinterpret_cast<uintptr_t>(&g_record), false);
  EXPECT_EQ(g_device.propertyCalls, 1);
  EXPECT_EQ(RecordRead(g_record), kForeignRead);
}

// The host's read call: a DIJOYSTATE2, and the record copied to a local handed over
// 0x24 bytes in, so its DeviceId lies 16 bytes before that argument.
struct ReadCall {
  // A zeroed DIJOYSTATE2-sized buffer, so any byte a routine writes stands out against the zeros.
  alignas(16) uint8_t state[kJoyStateSize] = {};
  alignas(16) uint8_t copy[kRecordSize] = {};
  // Only the DeviceId is set in the copy. The module finds it from P(), 16 bytes before that
  // pointer.
  explicit ReadCall(uint32_t id) { std::memcpy(copy + kRecordId, &id, 4); }
  uintptr_t State() { return reinterpret_cast<uintptr_t>(state); }
  uintptr_t P() { return reinterpret_cast<uintptr_t>(copy + 0x24); }
  uint8_t* Buttons() { return state + kButtonsAt; }
};

// The layout's words stand for buttons 0, 1, 2 and 3 in turn: Cross, Circle, nothing, Triangle.
// Each named target takes that button's byte.
TEST_F(ControllerHost, ALayoutMovesButtonsOntoThePlayStationNumbersThenTheSonyRoutineReads) {
  Manettes_Preparer(HostBase(), Settings("", "", true, true), Layouts({"054C:05C4=Cross Circle - Triangle"}), true);
  ReadCall call(kDs4);
  // Each button gets its own value, 0x10 + k, so every moved byte shows where it came from.
  for (int k = 0; k < 32; ++k) call.Buttons()[k] = static_cast<uint8_t>(0x10 + k);
  call.state[kButtonsAt + 32] = 0xEE;  // past the 32 buttons: not touched

  EXPECT_EQ(Gamepad_LectureLibre(call.State(), call.P()), kSonyResult);
  // Every target the layout does not produce ends as zero, including buttons 4 to 31 that held
  // 0x14 to 0x2F. The moved bytes replace the old ones and are not added to them.
  uint8_t expected[32] = {};
  expected[1] = 0x10;  // button 0 acts as Cross (1)
  expected[2] = 0x11;  // button 1 as Circle (2); button 2 does nothing
  expected[3] = 0x13;  // button 3 stays Triangle (3)
  for (int k = 0; k < 32; ++k) EXPECT_EQ(call.Buttons()[k], expected[k]) << "button " << k;
  EXPECT_EQ(call.state[kButtonsAt + 32], 0xEE);
  EXPECT_EQ(g_reads.sony, 1);
  EXPECT_EQ(g_reads.state, call.State());
  EXPECT_EQ(g_reads.p, call.P());
}

// Both buttons target Cross, so index 1 receives 0x80 | 0x01 = 0x81, and button 0's own slot is
// cleared.
TEST_F(ControllerHost, TwoButtonsOnOneTargetAreOred) {
  Manettes_Preparer(HostBase(), Settings("", "", true, true), Layouts({"054C:05C4=Cross Cross"}), true);
  ReadCall call(kDs4);
  call.Buttons()[0] = 0x80;
  call.Buttons()[1] = 0x01;
  Gamepad_LectureLibre(call.State(), call.P());
  EXPECT_EQ(call.Buttons()[0], 0);
  EXPECT_EQ(call.Buttons()[1], 0x81);
}

// kStick has no layout even though the call is recognised, and kDs4 has a layout but the call is
// not recognised. Both reach the Sony routine untouched, which gives two Sony reads.
TEST_F(ControllerHost, WithoutItsLayoutOrTheExpectedReadCallTheButtonsReachTheSonyRoutineAsRead) {
  for (const auto& [id, recognised] : {std::pair{kStick, true}, std::pair{kDs4, false}}) {
    Manettes_Preparer(HostBase(), Settings("", "", true, true), Layouts({"054C:05C4=Cross Circle"}), recognised);
    ReadCall call(id);
    call.Buttons()[0] = 0x80;
    EXPECT_EQ(Gamepad_LectureLibre(call.State(), call.P()), kSonyResult);
    EXPECT_EQ(call.Buttons()[0], 0x80);
    EXPECT_EQ(call.Buttons()[1], 0);
  }
  EXPECT_EQ(g_reads.sony, 2);
}

// Prepares an Xbox-listed pad with split triggers, so that every test here starts from a record
// whose read is Gamepad_LectureGachettes.
class TriggerReads : public ControllerHost {
 protected:
  void SetUp() override {
    ControllerHost::SetUp();
    Manettes_Preparer(HostBase(), Settings("045E:028E", "", true, true), {}, true);
    FillRecord(g_record, nullptr, kPad360, AddressOf(Read::kGeneric));
    Gamepad_Configurer(reinterpret_cast<uintptr_t>(&g_record), false);
    ASSERT_EQ(RecordRead(g_record), AddressOf(Read::kTriggers));
  }
  // The host's read through the record's routine.
  uint32_t Read(ReadCall& call) {
    // Calls the 32-bit address stored on the record as a function, the way the host's read would.
    return reinterpret_cast<uint32_t (*)(uintptr_t, uintptr_t)>(static_cast<uintptr_t>(RecordRead(g_record)))(
        call.State(), call.P());
  }
};

// 60 reads as released and 61 as pressed, so a trigger counts only when it is above 60. The Xbox
// routine's result comes back unchanged, while buttons 6 and 7 become 0 or 1.
TEST_F(TriggerReads, ATriggerIsPressedAboveTheThreshold) {
  g_xinput.connected = 1;
  const struct {
    BYTE left, right;
    uint8_t six, seven;
  } rows[] = {{60, 61, 0, 1}, {61, 60, 1, 0}, {0, 255, 0, 1}};
  for (const auto& row : rows) {
    g_xinput.left = row.left;
    g_xinput.right = row.right;
    ReadCall call(kPad360);
    EXPECT_EQ(Read(call), kXboxResult);
    EXPECT_EQ(call.Buttons()[6], row.six) << int(row.left);
    EXPECT_EQ(call.Buttons()[7], row.seven) << int(row.right);
  }
  EXPECT_EQ(g_reads.xbox, 3);
}

// With two users answering, the search cannot pick one, so the Xbox routine's kXboxLeft stays. At
// 1999 ms no search runs. At 2000 ms a new search asks 4 users and then reads the single user, for
// 4 + 4 + 1 = 9 calls.
TEST_F(TriggerReads, TwoXInputControllersLeaveTheTriggersAsTheXboxRoutineDidAndAreLookedAtEveryTwoSeconds) {
  g_xinput.connected = 2;
  g_xinput.left = g_xinput.right = 200;
  ReadCall call(kPad360);
  EXPECT_EQ(Read(call), kXboxResult);
  EXPECT_EQ(call.Buttons()[6], kXboxLeft);
  EXPECT_EQ(call.Buttons()[7], kXboxLeft);
  EXPECT_EQ(g_xinput.calls, 4) << "users 0 to 3 asked";

  g_now += 1999;
  Read(call);
  EXPECT_EQ(g_xinput.calls, 4) << "no search within 2 s";
  g_now += 1;
  g_xinput.connected = 1;
  Read(call);
  EXPECT_EQ(g_xinput.calls, 9) << "a search, then the one user read";
  EXPECT_EQ(call.Buttons()[6], 1);
}

// When the read of the remembered user fails, the triggers stay as the Xbox routine left them. The
// next read searches at once, without waiting two seconds: 4 search calls plus 1 read makes 5.
TEST_F(TriggerReads, AFailedReadForgetsTheUserAndTheSearch) {
  g_xinput.connected = 1;
  g_xinput.left = 90;
  ReadCall call(kPad360);
  Read(call);
  ASSERT_EQ(call.Buttons()[6], 1);
  g_xinput.connected = 0;
  Read(call);
  EXPECT_EQ(call.Buttons()[6], kXboxLeft) << "left as the Xbox routine put it";
  g_xinput.connected = 1;
  const int before = g_xinput.calls;
  Read(call);
  EXPECT_EQ(g_xinput.calls, before + 5) << "searched again at once";
  EXPECT_EQ(call.Buttons()[6], 1);
}

}  // namespace
}  // namespace vesk::test
