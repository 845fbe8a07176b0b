// VoriZUR installed on a real Direct3D 9 device published in the fake host, behind
// methods another module placed first in the nine slots: the slots hold the hooks, each
// hook reaches the method it replaced and hands back its result, and the Present hook
// follows the settings file once a second and the toggle key.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "common/graphics/device_slot_hooks.h"
#include "common/host/host_address.h"
#include "extra/skin/vori_zur.h"
#include "extra/skin/vori_zur_state.h"
#include "testsupport/fake_host.h"
#include "testsupport/tests_end.h"

namespace vesk::extra::VoriZUR {
namespace {

using test::WaitUntil;

// What another module's methods, placed before the module's hooks, answer: a result
// no real method gives, one per slot.
constexpr HRESULT Answer(Hook hook) { return static_cast<HRESULT>(0x0A5E0000 + static_cast<size_t>(hook)); }
// Per-hook call counts. The first test expects exactly one call each, so any device call made
// before it in the process would show up here.
int gCalls[kHookCount] = {};
int Called(Hook hook) { return gCalls[static_cast<size_t>(hook)]; }
// Each earlier method counts its call and returns Answer(hook) without touching the device. A
// result that reaches the test therefore proves the hook passed the call down and handed its
// answer back.
HRESULT Note(Hook hook) {
  ++gCalls[static_cast<size_t>(hook)];
  return Answer(hook);
}

HRESULT STDMETHODCALLTYPE EarlierReset(IDirect3DDevice9*, D3DPRESENT_PARAMETERS*) { return Note(Hook::Reset); }
HRESULT STDMETHODCALLTYPE EarlierPresent(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*) {
  return Note(Hook::Present);
}
HRESULT STDMETHODCALLTYPE EarlierStretchRect(IDirect3DDevice9*, IDirect3DSurface9*, const RECT*, IDirect3DSurface9*,
                                             const RECT*, D3DTEXTUREFILTERTYPE) {
  return Note(Hook::StretchRect);
}
HRESULT STDMETHODCALLTYPE EarlierSetRenderTarget(IDirect3DDevice9*, DWORD, IDirect3DSurface9*) {
  return Note(Hook::SetRenderTarget);
}
HRESULT STDMETHODCALLTYPE EarlierSetDepthStencil(IDirect3DDevice9*, IDirect3DSurface9*) {
  return Note(Hook::SetDepthStencilSurface);
}
HRESULT STDMETHODCALLTYPE EarlierSetTexture(IDirect3DDevice9*, DWORD, IDirect3DBaseTexture9*) {
  return Note(Hook::SetTexture);
}
HRESULT STDMETHODCALLTYPE EarlierDraw(IDirect3DDevice9*, D3DPRIMITIVETYPE, INT, UINT, UINT, UINT, UINT) {
  return Note(Hook::DrawIndexedPrimitive);
}
HRESULT STDMETHODCALLTYPE EarlierSetPixelShader(IDirect3DDevice9*, IDirect3DPixelShader9*) {
  return Note(Hook::SetPixelShader);
}
HRESULT STDMETHODCALLTYPE EarlierSetConstants(IDirect3DDevice9*, UINT, const float*, UINT) {
  return Note(Hook::SetPixelShaderConstantF);
}

template <typename F>
uintptr_t Address(F* function) {
  return reinterpret_cast<uintptr_t>(function);
}

// Both tables follow the Hook order, so entry i belongs with kHookSlots[i]; the first test
// compares slot contents and Previous against them by that index.
const uintptr_t kEarlier[kHookCount] = {
    Address(&EarlierReset),       Address(&EarlierPresent),    Address(&EarlierStretchRect),
    Address(&EarlierSetRenderTarget), Address(&EarlierSetDepthStencil), Address(&EarlierSetTexture),
    Address(&EarlierDraw),        Address(&EarlierSetPixelShader), Address(&EarlierSetConstants),
};
const uintptr_t kHooks[kHookCount] = {
    Address(&SkinReset),       Address(&SkinPresent),    Address(&SkinStretchRect),
    Address(&SkinSetRenderTarget), Address(&SkinSetDepthStencilSurface), Address(&SkinSetTexture),
    Address(&SkinDrawIndexedPrimitive), Address(&SkinSetPixelShader), Address(&SkinSetPixelShaderConstantF),
};

// Placed by Install before the module starts, so the module's hooks land above these and each
// hook's Previous is the earlier method.
DeviceSlotHooks gEarlier[kHookCount] = {
    {kHookSlots[0], kEarlier[0]}, {kHookSlots[1], kEarlier[1]}, {kHookSlots[2], kEarlier[2]},
    {kHookSlots[3], kEarlier[3]}, {kHookSlots[4], kEarlier[4]}, {kHookSlots[5], kEarlier[5]},
    {kHookSlots[6], kEarlier[6]}, {kHookSlots[7], kEarlier[7]}, {kHookSlots[8], kEarlier[8]},
};

// Millisecond clock handed to the module. Tests move it forward to cross the once-a-second
// settings re-read.
DWORD gNow = 100000;
DWORD Clock() { return gNow; }
bool gKeyDown = false;
int gKeyAsked = 0;
// Records the key asked for, so the toggle test can check that the module polls the ToggleKey from
// the settings.
bool KeyDown(int key) {
  gKeyAsked = key;
  return gKeyDown;
}
bool gFront = false;
bool Front() { return gFront; }
// Taps handed to the kernel-builder seam, one entry per rebuild.
std::vector<int> gKernels;
void Kernel(int taps) { gKernels.push_back(taps); }
std::mutex gLinesLock;
std::vector<std::string> gLines;
// Locked because lines can come from the module's worker while the test thread counts them.
void Collect(const char* line) {
  const std::lock_guard<std::mutex> hold(gLinesLock);
  gLines.push_back(line);
}
size_t Count(const std::string& line) {
  const std::lock_guard<std::mutex> hold(gLinesLock);
  return static_cast<size_t>(std::count(gLines.begin(), gLines.end(), line));
}

// Created once in Install and kept for the process, since the hooks stay in the device; gHost is
// deleted only in the tests' end hook.
test::GameFolder* gGame = nullptr;
test::HostDevice* gHost = nullptr;
IDirect3DDevice9* Device() { return gHost->Device(); }

// Replaces the whole file each time. Keys left out take their defaults, as the logged line in the
// Enabled test shows with Taps=20.
void WriteSettings(const std::string& keys) { gGame->Write("scripts/VeskExtra.ini", "[VoriZUR]\r\n" + keys); }

// Once per process: the earlier methods, the host's call at its stock bytes, the device
// published, then the module started as its starter starts it.
void Install() {
  static std::once_flag once;
  std::call_once(once, [] {
    gGame = new test::GameFolder;
    gHost = new test::HostDevice;
    ASSERT_TRUE(gHost->Create());
    // The earlier methods go in first so the module's hooks chain onto them.
    for (DeviceSlotHooks& earlier : gEarlier) ASSERT_EQ(earlier.Hook(Device()), DeviceSlotHooks::Outcome::Placed);
    const uintptr_t site = HostAt(GameSkinPassCall);
    // A five-byte E8 call holds its target relative to the end of the instruction: rel = target −
    // (site + 5), stored little-endian after the opcode.
    const auto rel = static_cast<uint32_t>(HostAt(GameSceneTarget) - (site + 5));
    test::WriteHost(GameSkinPassCall, {0xE8, static_cast<uint8_t>(rel), static_cast<uint8_t>(rel >> 8),
                                       static_cast<uint8_t>(rel >> 16), static_cast<uint8_t>(rel >> 24)});
    // Published before Start so the device is there when the module installs.
    gHost->Publish();
    TestSeams seams;
    seams.clock = Clock;
    seams.keyDown = KeyDown;
    seams.foregroundOurs = Front;
    seams.buildKernel = Kernel;
    seams.observer = Collect;
    // Seams are set before Start so the first settings read and kernel build already use this
    // clock, key, window and observer.
    SetTestSeams(seams);
    WriteSettings("Taps=7\r\nToggleKey=0x54\r\n");
    Start((gGame->Path() / "scripts" / "VeskExtra.ini").string().c_str());
    // The install result is read only after the module's worker has ended.
    ASSERT_TRUE(WaitUntil([] { return WorkerEnded(); }, test::kGenerousWaitMs));
    ASSERT_TRUE(Installed());
  });
}

// Goes through the device's method table, so the Present hook runs first.
HRESULT Present() { return Device()->Present(nullptr, nullptr, nullptr, nullptr); }

// Runs once at the process's end, since the device outlives every test.
const auto* const gDeviceGoesAtTheEnd = test::AtTheTestsEnd([] {
  delete gHost;
  gHost = nullptr;
});

TEST(SkinDevice, TheNineSlotsHoldTheHooksAndEachCallReachesTheMethodItReplacedWithItsResult) {
  Install();
  // Taps=7 from the file written in Install gives the single kernel build.
  EXPECT_EQ(gKernels, std::vector<int>{7});
  // The install line names the device as %p prints it and must be logged exactly once.
  EXPECT_EQ(Count("Installe : peripherique " + [] {
              char pointer[32];
              std::snprintf(pointer, sizeof pointer, "%p", static_cast<void*>(Device()));
              return std::string(pointer);
            }() + ", crochets SetPixelShader/SetRenderTarget/Reset/Present + SetPixelShaderConstantF/"
                  "DrawIndexedPrimitive (sueur), cible de scene reperee en 0x77D4D0, passes SSS a sa sortie"),
            1u);
  // Slot k of the method table holds what the device calls; Previous gives what the hook in that
  // slot chains to.
  const auto* table = reinterpret_cast<const uintptr_t*>(MethodTableOf(Device()));
  for (size_t i = 0; i < kHookCount; ++i) {
    EXPECT_EQ(table[kHookSlots[i]], kHooks[i]) << kHookSlots[i];
    EXPECT_EQ(SlotHooks(static_cast<Hook>(i)).Previous(Device()), kEarlier[i]) << kHookSlots[i];
  }

  IDirect3DDevice9* d = Device();
  D3DPRESENT_PARAMETERS parameters{};
  const float constants[4] = {};
  // The earlier methods ignore their arguments, so these null pointers never reach the real
  // device.
  const HRESULT results[kHookCount] = {
      d->Reset(&parameters),
      Present(),
      d->StretchRect(nullptr, nullptr, nullptr, nullptr, D3DTEXF_NONE),
      d->SetRenderTarget(1, nullptr),
      d->SetDepthStencilSurface(nullptr),
      d->SetTexture(0, nullptr),
      d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1),
      d->SetPixelShader(nullptr),
      d->SetPixelShaderConstantF(0, constants, 1),
  };
  for (size_t i = 0; i < kHookCount; ++i) {
    EXPECT_EQ(results[i], Answer(static_cast<Hook>(i))) << kHookSlots[i];
    EXPECT_EQ(Called(static_cast<Hook>(i)), 1) << kHookSlots[i];
  }
}

TEST(SkinDevice, ATapsChangeRebuildsTheKernelWithinASecond) {
  Install();
  gNow += 5000;
  Present();  // a re-read of the file as it stands
  gKernels.clear();
  WriteSettings("Taps=50\r\nToggleKey=0x54\r\n");
  // 1000 ms after the last re-read is not enough and 1001 is: a re-read needs more than a second
  // to have passed.
  gNow += 1000;
  Present();
  EXPECT_TRUE(gKernels.empty());  // a second has not passed yet
  gNow += 1;
  Present();
  // Taps=50 is brought down to 20, and below Taps=1 is brought up to 2, before the kernel is
  // built.
  EXPECT_EQ(gKernels, std::vector<int>{20});
  WriteSettings("Taps=1\r\nToggleKey=0x54\r\n");
  gNow += 1001;
  Present();
  gNow += 1001;
  Present();  // unchanged: nothing more
  EXPECT_EQ(gKernels, (std::vector<int>{20, 2}));
  EXPECT_EQ(CurrentSettings().taps, 2);
}

TEST(SkinDevice, EnabledTurnedOffWhileTheGameRunsKeepsTheScatteringOnAndIsLoggedAtEachReRead) {
  Install();
  WriteSettings("Enabled=0\r\nToggleKey=0x54\r\n");
  const std::string line =
      "Reglages : Diag=0 Enabled=0 Width=1 Taps=20 Tolerance=0.02 ToggleKey=0x54 CloseUpFade=1 Debug=0 | "
      "Sweat Enabled=1 Gain=1 Add=0 Max=1 Override=-1 Probe=0";
  // Each re-read logs the settings even when the file is unchanged. enabled stays 1 because
  // turning Enabled off after start leaves the scattering on.
  for (size_t reread = 1; reread <= 3; ++reread) {
    gNow += 1001;
    Present();
    EXPECT_EQ(Count(line), reread);
    EXPECT_EQ(CurrentSettings().enabled, 1);
  }
  // Writes a file without Enabled=0 so later tests read the default.
  WriteSettings("ToggleKey=0x54\r\n");
  gNow += 1001;
  Present();
}

TEST(SkinDevice, TheToggleKeyActsOnAPressWithTheGamesWindowInFrontOnly) {
  Install();
  VoriZurState& state = TheVoriZurState();
  ASSERT_EQ(state.active.load(), 1);
  gKeyDown = true;
  // With the game's window behind, the key is still polled, but the press changes nothing and logs
  // nothing.
  gFront = false;
  Present();
  EXPECT_EQ(gKeyAsked, 0x54);
  EXPECT_EQ(state.active.load(), 1);
  EXPECT_EQ(Count("Touche : SSS COUPE"), 0u);

  // Released first, so the next down is a new press and not the same one still held.
  gKeyDown = false;
  Present();
  gKeyDown = true;
  gFront = true;
  Present();
  Present();  // still held: one press, one change
  EXPECT_EQ(state.active.load(), 0);
  EXPECT_EQ(Count("Touche : SSS COUPE"), 1u);

  gKeyDown = false;
  Present();
  gKeyDown = true;
  Present();
  EXPECT_EQ(state.active.load(), 1);
  EXPECT_EQ(Count("Touche : SSS ACTIVE"), 1u);
  // Left released so no later Present sees a held key.
  gKeyDown = false;
  Present();
}

}  // namespace
}  // namespace vesk::extra::VoriZUR
