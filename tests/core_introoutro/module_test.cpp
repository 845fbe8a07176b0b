// The IntroOutroSkip module's objects linked into the fake host and started once, as the
// frame starts it, on the stock sites, with the test's clock: the sites hooked (read
// back), the entries entered as the host enters them, a changed GameNextStep refused
// while the rest goes in, the pose skip and the swallowed advance, and the choice marks
// read back from the back buffer of real Direct3D 9 devices (wine's, under Xvfb).
#include <gtest/gtest.h>

#include <windows.h>
#include <d3d9.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "common/code/x86_code.h"
#include "common/graphics/device_slot_hooks.h"
#include "common/host/host_address.h"
#include "core/display/intro_outro.h"
#include "core/frame/frame.h"
#include "testsupport/fake_host.h"
#include "testsupport/fake_stages.h"
#include "testsupport/tests_end.h"

namespace vesk::test::introoutro {
namespace {

using stages::PlantHostFunction;

// Host sites and records, as offsets from the image base.
constexpr uint32_t kIntroCall = 0x3F6382;
// Offsets only; HostAt and HostAddress turn them into addresses in the fake host's image.
constexpr uint32_t kIntroRoutine = 0x3F4690;
constexpr uint32_t kIntroPhase = 0xCD6D80;
constexpr uint32_t kIntroStep = 0xD3356C;
constexpr uint32_t kIntroSkip = 0x108864B;
constexpr uint32_t kSceneWord = 0xFCE348;
constexpr uint32_t kPlayerSlots = 0x10877C0;
constexpr uint32_t kPads = 0x10878F8;
// Each pad record is 0x2C bytes long; SetPad writes its button word at +8.
constexpr uint32_t kPadStride = 0x2C;
constexpr uint32_t kTrainingA = 0xF8F208;
constexpr uint32_t kWinPoseSlot = 0x9C0F74;
constexpr uint32_t kWinPoseRoutine = 0x417840;
constexpr uint32_t kNextStep = 0x414670;
// Passed to next_note as the caller, this marks the call as the host's own advance, which the
// module swallows once after a pose skip.
constexpr uint32_t kHostAdvanceReturn = 0x414783;
constexpr uint32_t kKoSlotA = 0x9C0878;
constexpr uint32_t kKoRoutineA = 0x40D690;
constexpr uint32_t kKoSlotB = 0x9C07FC;
constexpr uint32_t kKoRoutineB = 0x40CF50;
constexpr uint32_t kChoices = 0xF7A218;
constexpr uint32_t kStepWinPose = 0x414D80;
constexpr uint32_t kStepEndMenu = 0x415020;
// Present is slot 17 of the IDirect3DDevice9 method table.
constexpr size_t kPresentSlot = 17;

// Button bits in a pad's word: A skips an intro, B a pose, and both together are held during the
// KO.
constexpr uint32_t A = 0x10;
constexpr uint32_t B = 0x100;

// Stock start of GameNextStep: the hook must copy the first six bytes into its replay block and
// leave the last two in place.
const std::vector<uint8_t> kNextStepBytes = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x0C, 0x53, 0x56};

// The module reads time only through IntroOutroSkip_Horloge(&Now), so the tests place every timed
// threshold exactly by setting this value; SetUp adds 20000 before each test.
uint32_t g_now = 1000001;
uint32_t Now() { return g_now; }

std::string LogPath() { return (std::filesystem::temp_directory_path() / "core_introoutro_test.log").string(); }
std::string Log() { return ReadFileText(LogPath()); }
// Reads the log file afresh on each call and counts the non-overlapping matches of the pattern.
size_t LogCount(const std::string& pattern) {
  const std::string log = Log();
  const std::regex re(pattern);
  return static_cast<size_t>(std::distance(std::sregex_iterator(log.begin(), log.end(), re), std::sregex_iterator()));
}
// Polls until at least `count` matches appear, and returns false once kGenerousWaitMs has passed.
bool WaitForLog(const std::string& pattern, size_t count = 1) {
  return WaitUntil([&] { return LogCount(pattern) >= count; }, kGenerousWaitMs);
}

// Keeps the low 32 bits of an address, the width of the words the host's records hold.
uint32_t Narrow(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
uint32_t HostAddress(uint32_t offset) { return static_cast<uint32_t>(HostAt(offset)); }

// The host routines behind the sites, and what reached them.
struct Seen {
  // Calls counted per host routine; SetUp resets them before each test.
  int intro = 0, pose = 0, koA = 0, koB = 0;
  uintptr_t poseObject = 0;
  std::vector<uintptr_t> advanced;
};
Seen g_seen;
void IntroRoutine() { ++g_seen.intro; }
// The object the host handed on is kept, and the returned count lets a caller check that this
// routine ran behind the hooked slot.
uintptr_t PoseRoutine(uintptr_t object) {
  g_seen.poseObject = object;
  return ++g_seen.pose;
}
uintptr_t KoRoutineA(uintptr_t) { return ++g_seen.koA; }
uintptr_t KoRoutineB(uintptr_t) { return ++g_seen.koB; }
// Planted over GameNextStep by ReinstallOverAChangedNextStep, so every advance the module makes
// shows up here with its object.
uintptr_t NextStepStandIn(uintptr_t object) {
  g_seen.advanced.push_back(object);
  return 1;
}

// Encodes E8 rel32 from the site to the target as host addresses, failing the test if the target
// is out of reach.
std::vector<uint8_t> CallTo(uint32_t site, uint32_t target) {
  uint8_t call[kRel32Size] = {};
  EXPECT_TRUE(EncodeRel32(kOpCall, HostAt(site), HostAt(target), call));
  return {call, call + kRel32Size};
}

// The sites as the supported build has them, the host routines planted behind them.
void LayStockSites() {
  // sub rsp, 8 in front of the call and add rsp, 8; ret behind it: the call site runs
  // as a function of the test with the native stack alignment.
  WriteHostCode(kIntroCall - 4, {0x48, 0x83, 0xEC, 0x08});
  WriteHostCode(kIntroCall, CallTo(kIntroCall, kIntroRoutine));
  WriteHostCode(kIntroCall + 5, {0x48, 0x83, 0xC4, 0x08, 0xC3});
  // Real test functions stand at the routines' offsets, so the stock call and slots lead into code
  // that counts its calls.
  PlantHostFunction(kIntroRoutine, reinterpret_cast<const void*>(&IntroRoutine));
  PlantHostFunction(kWinPoseRoutine, reinterpret_cast<const void*>(&PoseRoutine));
  PlantHostFunction(kKoRoutineA, reinterpret_cast<const void*>(&KoRoutineA));
  PlantHostFunction(kKoRoutineB, reinterpret_cast<const void*>(&KoRoutineB));
  // Each slot starts out holding its routine's host address; after hooking, the module keeps that
  // value and puts its own entry in the slot.
  WriteHostU32(kWinPoseSlot, HostAddress(kWinPoseRoutine));
  WriteHostU32(kKoSlotA, HostAddress(kKoRoutineA));
  WriteHostU32(kKoSlotB, HostAddress(kKoRoutineB));
  // The stock bytes are needed for the module's byte check to accept GameNextStep.
  WriteHostCode(kNextStep, kNextStepBytes);
}

// A match-end object whose step list's first node holds `step`.
struct alignas(16) StepNode {
  // Only `next` and `step` are set by SetStep; `previous` stays zero.
  uint32_t next, previous, step;
};
struct alignas(16) EndObject {
  // Pads `list` to offset 0x5C of the object, where the step list is read.
  uint8_t fields[0x5C];
  uint32_t list;
  StepNode head;
  StepNode first;
};
// Builds a two-node ring: list to head, head to first, first back to head, with the step held in
// the first node.
void SetStep(EndObject& o, uint32_t step) {
  o.list = Narrow(&o.head);
  o.head.next = Narrow(&o.first);
  o.first.next = Narrow(&o.head);
  o.first.step = step;
}
uintptr_t Address(const EndObject& o) { return reinterpret_cast<uintptr_t>(&o); }

// Pad 2, for example, gets its buttons at kPads + 2 * 0x2C + 8 = kPads + 0x60.
void SetPad(int pad, uint32_t buttons) { WriteHostU32(kPads + pad * kPadStride + 8, buttons); }
void ClearPads() {
  for (int pad = 0; pad < 4; ++pad) SetPad(pad, 0);
}

// Another plug-in's Present hook, placed before the module's: it reads the back buffer
// it is handed, then presents.
BackBuffer g_captured;
HRESULT STDMETHODCALLTYPE ForeignPresent(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);
// Hooks slot 17 of a device's method table and keeps the value it replaced for Previous.
DeviceSlotHooks g_foreign(kPresentSlot, reinterpret_cast<uintptr_t>(&ForeignPresent));
HRESULT STDMETHODCALLTYPE ForeignPresent(IDirect3DDevice9* device, const RECT* source, const RECT* destination,
                                         HWND window, const RGNDATA* dirty) {
  // The marks are expected in this capture, so the module's drawing has already reached the back
  // buffer when this hook runs.
  ReadBackBuffer(device, &g_captured);
  using Present = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);
  // Calls the method that sat in the slot before this hook, so the Present chain carries on down
  // to the driver.
  return reinterpret_cast<Present>(g_foreign.Previous(device))(device, source, destination, window, dirty);
}

struct Process {
  std::unique_ptr<TestDevice> before;  // made before the module: not seen by it
  std::unique_ptr<TestDevice> device;  // made through the module's CreateDevice
};
Process g_process;

// The overlay's texture holds its device, so it goes first.
const auto* const g_released = AtTheTestsEnd([] {
  IntroOutroSkip_LibererTexturePourTest();
  g_process.device.reset();
  g_process.before.reset();
});

// One start for the whole suite, in this order: frame, journal, stock sites, the earlier device
// with the foreign hook, the clock, then the start; the ready line is awaited before the second
// device is made.
void StartOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    Frame_Preparer();
    ASSERT_TRUE(Journal_Ouvrir(LogPath().c_str()));
    LayStockSites();
    g_process.before = std::make_unique<TestDevice>(320, 180);
    ASSERT_NE(g_process.before->device, nullptr);
    // The foreign hook must be in place before IntroOutroSkip_Demarrer so that the module's
    // Present hook goes on top of it.
    ASSERT_EQ(g_foreign.Hook(g_process.before->device), DeviceSlotHooks::Outcome::Placed);
    IntroOutroSkip_Horloge(&Now);
    IntroOutroSkip_Demarrer();
    // The ready line appears once the module's hooks are placed.
    ASSERT_TRUE(WaitForLog("IntroOutroSkip pret intro/outro/marques")) << Log();
    // Made after the start, so it passes through the module's CreateDevice; the marks test draws
    // on this one.
    g_process.device = std::make_unique<TestDevice>(960, 540);
    ASSERT_NE(g_process.device->device, nullptr);
  });
}

// The pose sites again, with GameNextStep holding a routine of the test instead of the
// stock start; the worker runs once more over them.
void ReinstallOverAChangedNextStep() {
  // Shared once by the three tests that call it, so the ready line is logged twice in total,
  // whichever of them runs first.
  static std::once_flag once;
  std::call_once(once, [] {
    // Laying the sites again restores every stock call and slot, so the module hooks them anew.
    LayStockSites();
    PlantHostFunction(kNextStep, reinterpret_cast<const void*>(&NextStepStandIn));
    IntroOutroSkip_Poser(nullptr);
  });
}

class IntroOutroModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartOnce(); }
  // Each test starts with default settings, a clock 20000 ahead, cleared counts and every pad
  // released.
  void SetUp() override {
    ASSERT_FALSE(HasFatalFailure());
    IntroOutroSkip_Regler({});
    g_now += 20000;
    g_seen = {};
    ClearPads();
  }
};

TEST_F(IntroOutroModule, StartsAndHooksEveryStockSite) {
  EXPECT_EQ(LogCount(R"(t=\d+ IntroOutroSkip debut 1\.0 0 0 0\r?\n)"), 1u) << Log();
  EXPECT_EQ(LogCount(R"(IntroOutroSkip pret intro/outro/marques 1 1 1\r?\n)"), 1u) << Log();
  EXPECT_EQ(LogCount("refus|inattendue|indisponible"), 0u) << Log();

  EXPECT_EQ(ReadHost(kIntroCall, 1)[0], kOpCall);
  // The call still begins with E8, but now leads to the module's entry instead of the intro
  // routine.
  EXPECT_NE(ReadCallTarget(HostAt(kIntroCall)), HostAt(kIntroRoutine));
  // playwin_update and after_update hold the slot values the module kept, which are the original
  // routines.
  EXPECT_EQ(playwin_update, HostAddress(kWinPoseRoutine));
  EXPECT_NE(ReadHostU32(kWinPoseSlot), HostAddress(kWinPoseRoutine));
  EXPECT_EQ(after_update, HostAddress(kKoRoutineA));
  EXPECT_NE(ReadHostU32(kKoSlotA), HostAddress(kKoRoutineA));
  EXPECT_NE(ReadHostU32(kKoSlotB), HostAddress(kKoRoutineB));

  // GameNextStep: E9 rel32 and one NOP over the six stock bytes, the rest untouched;
  // the replay block holds those six bytes and jumps back behind them.
  const std::vector<uint8_t> start = ReadHost(kNextStep, 8);
  // The jump takes five bytes and the sixth is filled with a NOP, leaving bytes 6 and 7 as the
  // host had them.
  EXPECT_EQ(start[0], kOpJump);
  EXPECT_EQ(start[5], kOpNop);
  EXPECT_EQ(std::vector<uint8_t>(start.begin() + 6, start.end()), std::vector<uint8_t>({0x53, 0x56}));
  ASSERT_NE(next_tramp, 0u);
  const auto* tramp = reinterpret_cast<const uint8_t*>(HostPointer(next_tramp));
  EXPECT_EQ(std::vector<uint8_t>(tramp, tramp + 6), std::vector<uint8_t>(kNextStepBytes.begin(), kNextStepBytes.begin() + 6));
  // The replay block's jump at +6 returns to the first byte behind the overwritten six.
  EXPECT_EQ(ReadJumpTarget(HostPointer(next_tramp) + 6), HostAt(kNextStep + 6));
  MEMORY_BASIC_INFORMATION info{};
  ASSERT_NE(VirtualQuery(tramp, &info, sizeof info), 0u);
  // The replay block lies on an executable page that is also writable.
  EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_EXECUTE_READWRITE));
}

TEST_F(IntroOutroModule, TheSlotEntriesNoteTheCallThenRunTheKeptRoutines) {
  alignas(16) static uint8_t pose[16];
  using Slot = uintptr_t (*)(uintptr_t);
  // Calls through the hooked slot; the entry hands the object on to PoseRoutine, which returns 1
  // on its first call.
  EXPECT_EQ(reinterpret_cast<Slot>(HostPointer(ReadHostU32(kWinPoseSlot)))(reinterpret_cast<uintptr_t>(pose)), 1u);
  EXPECT_EQ(g_seen.poseObject, reinterpret_cast<uintptr_t>(pose));
  reinterpret_cast<Slot>(HostPointer(ReadHostU32(kKoSlotA)))(0);
  reinterpret_cast<Slot>(HostPointer(ReadHostU32(kKoSlotB)))(0);
  EXPECT_EQ(g_seen.koA, 1);
  EXPECT_EQ(g_seen.koB, 1);
}

TEST_F(IntroOutroModule, AnIntroIsSkippedOnceByItsFightersPadThroughTheCall) {
  // The fighter record's second word is the player index; scene + 0x1C points to it, and player
  // slot 1 maps it to pad 2.
  alignas(16) static uint32_t fighter[2] = {0, 1};  // player index 1
  alignas(16) static uint32_t scene[8] = {};
  scene[7] = Narrow(fighter);  // +0x1C
  WriteHostU32(kSceneWord, Narrow(scene));
  Host(kPlayerSlots)[1] = 2;  // player 1's pad: 2
  Host(kIntroSkip)[0] = 0;
  // With kTrainingA at 1, the module logs en_ligne 1.
  WriteHostU32(kTrainingA, 1);
  WriteHostU32(kIntroPhase, 1);
  // The step value identifies the intro: the same value again does not skip a second time, while
  // 0x45 counts as a new intro.
  WriteHostU32(kIntroStep, 0x44);
  SetPad(2, A);
  // Entered four bytes early, so that the stack adjustment runs before the hooked call.
  const auto site = reinterpret_cast<void (*)()>(HostAt(kIntroCall - 4));
  site();
  EXPECT_EQ(g_seen.intro, 1) << "the host's routine runs behind the entry";
  EXPECT_EQ(Host(kIntroSkip)[0], 1);
  EXPECT_EQ(LogCount(R"(IntroOutroSkip en_ligne 1 0 0\r?\n)"), 1u) << Log();
  EXPECT_EQ(LogCount(R"(IntroOutroSkip intro_passee 1 2 2\r?\n)"), 1u) << Log();
  Host(kIntroSkip)[0] = 0;
  site();
  EXPECT_EQ(Host(kIntroSkip)[0], 0) << "once per intro";
  WriteHostU32(kIntroStep, 0x45);
  site();
  EXPECT_EQ(Host(kIntroSkip)[0], 1) << "the next intro";
  // The first field counts skips, going from 1 to 2.
  EXPECT_EQ(LogCount(R"(IntroOutroSkip intro_passee 2 2 2\r?\n)"), 1u) << Log();
  EXPECT_EQ(g_seen.intro, 3);
  WriteHostU32(kTrainingA, 0);
  WriteHostU32(kIntroPhase, 0);
  WriteHostU32(kSceneWord, 0);
}

TEST_F(IntroOutroModule, AChangedNextStepByteIsRefusedWhileTheOtherHooksGoIn) {
  ReinstallOverAChangedNextStep();
  EXPECT_EQ(LogCount(R"(IntroOutroSkip etape_suivante_inattendue 0 0 0\r?\n)"), 1u) << Log();
  EXPECT_EQ(LogCount(R"(IntroOutroSkip pret intro/outro/marques 1 1 1\r?\n)"), 2u) << Log();
  EXPECT_EQ(ReadHost(kNextStep, 2), std::vector<uint8_t>({0x48, 0xB8})) << "left as it was";
  EXPECT_NE(ReadCallTarget(HostAt(kIntroCall)), HostAt(kIntroRoutine));
  EXPECT_NE(ReadHostU32(kWinPoseSlot), HostAddress(kWinPoseRoutine));
  EXPECT_NE(ReadHostU32(kKoSlotA), HostAddress(kKoRoutineA));
  EXPECT_NE(ReadHostU32(kKoSlotB), HostAddress(kKoRoutineB));
}

TEST_F(IntroOutroModule, APoseIsAdvancedOnceAndTheHostsOwnAdvanceIsSwallowedOnce) {
  ReinstallOverAChangedNextStep();
  static EndObject pose;
  SetStep(pose, HostAddress(kStepWinPose));
  // From a caller other than the host's advance return, next_note returns 0 and records the win
  // pose step for the object.
  EXPECT_EQ(next_note(Address(pose), HostAt(0x400)), 0);
  EXPECT_GE(LogCount(R"(IntroOutroSkip pose_victoire 0 0 0\r?\n)"), 1u);
  SetPad(1, B);
  playwin_note(Address(pose));
  EXPECT_TRUE(g_seen.advanced.empty()) << "the first call only notes the buttons";
  playwin_note(Address(pose));
  playwin_note(Address(pose));
  // The two later calls with B held produce one advance, not two, and it goes through GameNextStep
  // with the pose object.
  EXPECT_EQ(g_seen.advanced, std::vector<uintptr_t>({Address(pose)}));
  EXPECT_GE(LogCount(R"(IntroOutroSkip pose_passee 2 1 0\r?\n)"), 1u) << Log();
  const size_t swallowed = LogCount("etape_suivante_ignoree");
  // Straight after the skip, the host's own advance is swallowed once (1); the next one passes
  // (0).
  EXPECT_EQ(next_note(Address(pose), HostAt(kHostAdvanceReturn)), 1);
  EXPECT_EQ(next_note(Address(pose), HostAt(kHostAdvanceReturn)), 0);
  EXPECT_EQ(LogCount("etape_suivante_ignoree"), swallowed + 1);
}

TEST_F(IntroOutroModule, APressKeptDuringTheKoEndsThePoseThroughTheSlots) {
  ReinstallOverAChangedNextStep();
  using Slot = uintptr_t (*)(uintptr_t);
  const auto koA = reinterpret_cast<Slot>(HostPointer(ReadHostU32(kKoSlotA)));
  const auto koB = reinterpret_cast<Slot>(HostPointer(ReadHostU32(kKoSlotB)));
  const uint32_t start = g_now;
  // Calls before KODelay, at 0, 800 and 1499 ms, note no buttons.
  for (const uint32_t at : {0u, 800u, 1499u}) {
    g_now = start + at;
    koA(0);
  }
  SetPad(0, A | B);
  g_now = start + 1500;  // KODelay reached: the buttons are noted
  koB(0);
  g_now = start + 1600;
  // A slot call after the buttons were noted records the press as kept.
  koA(0);
  EXPECT_GE(LogCount(R"(IntroOutroSkip ko_appui_garde 1 1 0\r?\n)"), 1u) << Log();
  // Releasing the pad does not cancel the kept press.
  SetPad(0, 0);
  static EndObject pose;
  SetStep(pose, HostAddress(kStepWinPose));
  next_note(Address(pose), 0);
  const auto slot = reinterpret_cast<Slot>(HostPointer(ReadHostU32(kWinPoseSlot)));
  g_now = start + 2000;
  // At 2000 ms the kept press has not yet advanced the pose; by 2599 ms it has, once.
  slot(Address(pose));
  EXPECT_TRUE(g_seen.advanced.empty());
  g_now = start + 2599;
  slot(Address(pose));
  EXPECT_EQ(g_seen.advanced, std::vector<uintptr_t>({Address(pose)}));
  EXPECT_GE(LogCount(R"(IntroOutroSkip ko_appui_applique 0 0 0\r?\n)"), 1u) << Log();
  EXPECT_GE(LogCount(R"(IntroOutroSkip pose_passee 1 0 0\r?\n)"), 1u) << Log();
  // Both pose calls reached the host routine, whether or not they advanced.
  EXPECT_EQ(g_seen.pose, 2) << "the host's pose routine runs behind each call";
}

TEST_F(IntroOutroModule, BesideTheOlderPluginTheModuleStandsDown) {
  GameFolder game;
  HMODULE older = LoadPlugin(game.Copy(WindowsPath(OLDER_PLUGIN), "scripts/Tarn-IntroOutroSkip.asi"));
  ASSERT_NE(older, nullptr);
  const uint32_t slot = ReadHostU32(kWinPoseSlot);
  // A second start beside the older plug-in logs module_separe_present, logs no second debut and
  // leaves the pose slot as it was.
  IntroOutroSkip_Demarrer();
  EXPECT_EQ(LogCount(R"(IntroOutroSkip module_separe_present 0 0 0\r?\n)"), 1u) << Log();
  EXPECT_EQ(LogCount(R"(IntroOutroSkip debut 1\.0)"), 1u);
  EXPECT_EQ(ReadHostU32(kWinPoseSlot), slot);
  FreeLibrary(older);
}

// --- The marks, on the device made after the module started ---

constexpr D3DCOLOR kClear = D3DCOLOR_XRGB(0, 0, 64);
// Compared with the alpha byte masked off by & 0xFFFFFF.
constexpr uint32_t kBlue = 0x2896FF;  // RGB(40, 150, 255)
constexpr uint32_t kRed = 0xF02828;   // RGB(240, 40, 40)

BackBuffer ClearAndPresent(IDirect3DDevice9* device) {
  // Cleared first, so an empty result shows that the foreign hook did not run.
  g_captured = {};
  device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  return g_captured;
}

// Whether the colour is in column x at one of rows y - 2 .. y + 2.
bool ColourNear(const BackBuffer& back, UINT x, UINT y, uint32_t colour) {
  // An empty capture matches no colour; the column is fixed and five rows are allowed.
  if (back.pixels.empty()) return false;
  for (UINT row = y - 2; row <= y + 2; ++row) {
    if ((back.pixels[row * back.width + x] & 0xFFFFFF) == colour) return true;
  }
  return false;
}

TEST_F(IntroOutroModule, TheChoiceMarksAreDrawnInTheirPlayersColoursAndFadeOut) {
  ASSERT_NE(g_process.device, nullptr);
  EXPECT_EQ(LogCount(R"(IntroOutroSkip affichage_accroche 1 0 0\r?\n)"), 1u) << Log();
  IDirect3DDevice9* device = g_process.device->device;
  static EndObject menu;
  // With the end-menu step, next_note logs menu_fin_affiche.
  SetStep(menu, HostAddress(kStepEndMenu));
  next_note(Address(menu), 0);
  EXPECT_GE(LogCount(R"(IntroOutroSkip menu_fin_affiche 0 0 0\r?\n)"), 1u);

  // 960 x 540: scale 0.5, the overlay's 440 x 180 pixels from (260, 180). Player 1 on
  // item 0: its path's first segment on overlay row 18 from column 274 leftwards;
  // player 2 on item 1: on row 56 from column 132 rightwards.
  const uint32_t t0 = g_now;
  // Changing the fourth choice byte moves the log from choix 1 1 0 to choix 2 2 0.
  WriteHost(kChoices, {0, 1, 1, 0});
  ClearAndPresent(device);
  EXPECT_GE(LogCount(R"(IntroOutroSkip choix 1 1 0\r?\n)"), 1u) << Log();
  g_now = t0 + 260;
  WriteHost(kChoices, {0, 1, 1, 1});
  ClearAndPresent(device);  // both chosen from here on
  EXPECT_GE(LogCount(R"(IntroOutroSkip choix 2 2 0\r?\n)"), 1u) << Log();
  // 140 ms after both choices are made.
  g_now = t0 + 260 + 140;
  const BackBuffer drawn = ClearAndPresent(device);
  ASSERT_EQ(drawn.width, 960u);
  // Overlay row 18 at column 254 lands at back-buffer (514, 198); player 1's path has grown
  // leftwards from column 274 past it.
  EXPECT_TRUE(ColourNear(drawn, 260 + 254, 180 + 18, kBlue)) << "player 1's path";
  EXPECT_TRUE(ColourNear(drawn, 260 + 152, 180 + 56, kRed)) << "player 2's path";
  // Player 2's path starts at column 132 and grows rightwards, so it has not yet reached column
  // 254 on its own row.
  EXPECT_FALSE(ColourNear(drawn, 260 + 254, 180 + 56, kRed)) << "player 2's path is still drawing from the left";
  // Column 700 is the first one past the overlay's columns 260 to 699, so only the clear colour is
  // there.
  EXPECT_EQ(drawn.pixels[300 * 960 + 700] & 0xFFFFFF, 0x000040u) << "the game's frame elsewhere";

  // 451 ms after both choices, both marks have faded; the exact pixel at (514, 198) is back to the
  // clear colour.
  g_now = t0 + 260 + 451;
  const BackBuffer faded = ClearAndPresent(device);
  EXPECT_FALSE(ColourNear(faded, 260 + 254, 180 + 18, kBlue));
  EXPECT_FALSE(ColourNear(faded, 260 + 152, 180 + 56, kRed));
  EXPECT_EQ(faded.pixels[198 * 960 + 514] & 0xFFFFFF, 0x000040u);

  // The menu closed: nothing to mark.
  SetStep(menu, HostAddress(0x415130));
  next_note(Address(menu), 0);
  EXPECT_GE(LogCount(R"(IntroOutroSkip menu_fin_ferme 0 0 0\r?\n)"), 1u);
  WriteHost(kChoices, {0, 0, 0, 0});
}

TEST_F(IntroOutroModule, ABackBufferTooSmallForTheOverlayShowsNoMark) {
  TestDevice small(64, 36);  // scale 1/30: an overlay 29 x 12 pixels
  ASSERT_NE(small.device, nullptr);
  static EndObject menu;
  SetStep(menu, HostAddress(kStepEndMenu));
  next_note(Address(menu), 0);
  WriteHost(kChoices, {0, 1, 0, 0});
  // The first Present registers the choice; the one 1000 ms later is the one checked.
  ClearAndPresent(small.device);
  g_now += 1000;
  const BackBuffer back = ClearAndPresent(small.device);
  ASSERT_EQ(back.pixels.size(), 64u * 36u);
  // Every pixel keeps the clear colour 0x000040, so no mark was drawn anywhere.
  for (const uint32_t pixel : back.pixels) ASSERT_EQ(pixel & 0xFFFFFF, 0x000040u);
  SetStep(menu, HostAddress(0x415130));
  next_note(Address(menu), 0);
  WriteHost(kChoices, {0, 0, 0, 0});
}

}  // namespace
}  // namespace vesk::test::introoutro
