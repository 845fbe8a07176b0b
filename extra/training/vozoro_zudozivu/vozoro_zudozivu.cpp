/*
 * Starts the module and hooks it into the host. Punish_Demarrer derives the save path and starts
 * Punish_Worker. The worker checks the host build, hooks device creation (Punish_DeviceFinder
 * covers a device that already exists), redirects the dummy's AI call and loads the save file, and
 * only then sets ready. Once ready, Punish_Present runs the per-frame logic and the overlay, then
 * calls the Present it replaced. All shared state sits in one ModuleState reached through State():
 * atomics for words read across threads, a critical section for the exercise program, and the two
 * overlays touched on the render thread.
 */
#include "extra/training/vozoro_zudozivu/vozoro_zudozivu.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/code/code_patch.h"
#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/host/host_check.h"
#include "common/host/host_game.h"
#include "common/memory/guarded.h"
#include "common/memory/memory_region.h"
#include "common/test_seams.h"
#include "extra/training/vozoro_zudozivu/challenge_overlay.h"
#include "extra/training/vozoro_zudozivu/punish_seams.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

// Journal lines longer than 199 characters are cut by snprintf.
constexpr size_t kJournalLine = 200;

using CreateDeviceFn = long(VESK_STDCALL*)(IDirect3D9*, UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*,
                                           IDirect3DDevice9**);
using PresentFn = HRESULT(VESK_STDCALL*)(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);

// Lives for the process: host threads reach it from the hooks until the very end.
struct ModuleState {
  // The lock exists as soon as State() first returns, before any hook can take it.
  ModuleState() { InitializeCriticalSection(&exerciseLock); }
  std::string savePath;
  SaveTables saved;
  BannerBoard banner;
  CRITICAL_SECTION exerciseLock;
  BannerOverlay bannerOverlay;        // render thread only
  ChallengeOverlay challengeOverlay;  // render thread only
  DeviceSlotHooks presentHooks{kPresentSlot, reinterpret_cast<uintptr_t>(&Punish_Present)};
  std::atomic<uintptr_t> previousCreateDevice{0};
  std::atomic<uintptr_t> dummyAi{0};
  std::atomic<uint32_t> ready{0};
  std::atomic<DWORD (*)()> clock{nullptr};
  std::atomic<JournalObserver> journalObserver{nullptr};
};

ModuleState& State() {
  // A function-local static is initialised once, even under concurrent first calls, and the object
  // is never deleted.
  static ModuleState* const state = new ModuleState;
  return *state;
}

// The Direct3D hooks follow the build check, so that a refused host keeps its device
// class as it was: a refusal changes nothing at all.
DWORD WINAPI Punish_Worker(LPVOID) {
  if (!WaitForHostBuild()) {
    Punish_Journal("refus_version_game_exe", 0, 0, 0);
    return 0;
  }
  // The class's method table is what proves, later, that the renderer holds a real IDirect3D9.
  if (!vesk::HookCreateDevice(reinterpret_cast<uintptr_t>(&Punish_CreateDevice), &State().previousCreateDevice,
                              &Punish_DeviceFinder))
    Punish_Journal("d3d9_indisponible", 0, 0, 0);
  // This is logged whether or not the device hooks went in.
  Punish_Journal("pret", 0, 0, 0);
  Punish_Journal("crochet_ia_dummy", RedirectDummyAiCall() ? 1 : 0, 0, 0);
  ModuleState& state = State();
  // The result is ignored: an empty path or a missing file leaves the tables empty.
  LoadSaveFile(state.savePath, state.saved);
  Punish_Journal("defi_sauvegarde", static_cast<long>(state.saved.Cleared().size()), 0, 0);
  // Ready is set last, so the Present hook starts its work only after the AI redirection and the
  // save load. The atomic store makes those writes visible to a thread that reads ready.
  state.ready.exchange(1);
  return 0;
}

// The back buffer's age of the banner; a stamp a millisecond ahead of the clock (its
// forced low bit) counts as just posted.
bool BannerAge(uint32_t stamp, uint32_t* age) {
  if (stamp == 0) return false;
  // The signed difference survives the tick counter's wrap. Now 1000 and stamp 1001 give -1, so
  // age 0. Now 2000 and stamp 1001 give 999, which is still shown.
  const int32_t elapsed = static_cast<int32_t>(Now() - stamp);
  *age = elapsed < 0 ? 0 : static_cast<uint32_t>(elapsed);
  return *age <= kBannerLifeMs;
}

void DrawOverlay(IDirect3DDevice9* device) {
  ModuleState& state = State();
  const bool training = TrainingInProgress();
  uint32_t age = 0;
  const bool banner = training && BannerAge(state.banner.Stamp(), &age);
  const bool elements = state.challengeOverlay.Prepare(training, Now());
  // When there is nothing to draw, the back buffer is not even fetched.
  if (!banner && !elements) return;
  IDirect3DSurface9* target = nullptr;
  // GetBackBuffer adds a reference, which is released below on every path that got a surface.
  if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &target)) || target == nullptr) return;
  D3DSURFACE_DESC description{};
  if (SUCCEEDED(target->GetDesc(&description))) {
    if (banner) state.bannerOverlay.Draw(device, target, description, state.banner, age, DisplayMode() == kDisplayMinimal);
    if (elements) state.challengeOverlay.Draw(device, target, description);
  }
  target->Release();
}

}  // namespace

bool Ready() { return State().ready.load() != 0; }
const std::string& SavePath() { return State().savePath; }
void SetSavePathForTests(const std::string& path) { State().savePath = path; }
SaveTables& Saved() { return State().saved; }
BannerBoard& Banner() { return State().banner; }
CRITICAL_SECTION& ExerciseLock() { return State().exerciseLock; }
uintptr_t DummyAiFunction() { return State().dummyAi.load(); }
DeviceSlotHooks& PresentHooks() { return State().presentHooks; }

uint32_t Now() {
  DWORD (*clock)() = State().clock.load();
  return clock != nullptr ? clock() : GetTickCount();
}

void SetClockForTests(DWORD (*clock)()) { State().clock.store(clock); }

void ReleaseOverlayTexturesForTests() {
  State().bannerOverlay.ReleaseTexture();
  State().challengeOverlay.ReleaseTextures();
}

void SetJournalObserverForTests(JournalObserver observer) { State().journalObserver.store(observer); }

bool RedirectDummyAiCall() {
  const uintptr_t site = HostAt(GameDummyAiCall);
  // The call site is patched only when it still holds the stock bytes. The stock displacement is
  // read from the four bytes after the first.
  if (!BytesAt(site, kDummyAiCallStock, sizeof kDummyAiCallStock)) return false;
  int32_t stockRel = 0;
  int32_t hookRel = 0;
  std::memcpy(&stockRel, kDummyAiCallStock + 1, sizeof stockRel);
  if (!Rel32For(site, reinterpret_cast<uintptr_t>(&Punish_DummyAiHook), &hookRel)) return false;
  // This is stored before the call is rewritten, so DummyAiFunction already holds the host's AI
  // function when the rewritten call first runs.
  State().dummyAi.store(HostAt(GameDummyAi));
  return WriteRel32(site, stockRel, hookRel);
}

}  // namespace vesk::extra::VozoroZudozivu

using namespace vesk::extra::VozoroZudozivu;
using vesk::DeviceSlotHooks;

void Punish_Demarrer(HMODULE self) {
  ModuleState& state = State();
  char name[MAX_PATH] = {};
  // A cut name returns MAX_PATH, which SavePathFor refuses, leaving no save path.
  const DWORD length = GetModuleFileNameA(self, name, MAX_PATH);
  state.savePath = SavePathFor(name, length);
  Punish_Journal(kStartEvent, 0, 0, 0);
  HANDLE worker = CreateThread(nullptr, 0, Punish_Worker, nullptr, 0, nullptr);
  // The handle is not needed, because the worker runs on after it is closed. Without the thread,
  // ready is never set and nothing draws.
  if (worker != nullptr) CloseHandle(worker);
}

void Punish_Journal(const char* event, long a, long b, long c) {
  char line[kJournalLine];
  std::snprintf(line, sizeof line, "%s %ld %ld %ld", event, a, b, c);
  Extra_Journal(kTag, line);
  // The observer sees the event after the host journal has it.
  if (const JournalObserver observer = State().journalObserver.load()) observer(event, a, b, c);
}

void Punish_Banner(uint32_t kind, const wchar_t* title, const wchar_t* subtitle) {
  State().banner.Post(kind, title, subtitle, Now());
}

bool TrainingInProgress() {
  using vesk::GuardedLoadU32;
  using vesk::HostAt;
  // Training holds only when words A and B are zero and both mode words equal kTrainingMode.
  return GuardedLoadU32(HostAt(GameTrainingWordA)) == 0 && GuardedLoadU32(HostAt(GameTrainingWordB)) == 0 &&
         GuardedLoadU32(HostAt(GameModeWord)) == kTrainingMode &&
         GuardedLoadU32(HostAt(GameTrainingWordC)) == kTrainingMode;
}

long VESK_STDCALL Punish_CreateDevice(IDirect3D9* direct3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                                      D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) {
  const auto previous = reinterpret_cast<CreateDeviceFn>(State().previousCreateDevice.load());
  // The replaced CreateDevice runs first. Only a successful, non-null HAL device is hooked.
  const long result = previous(direct3d, adapter, type, focus, flags, parameters, device);
  if (result >= 0 && device != nullptr && *device != nullptr && type == D3DDEVTYPE_HAL) Punish_HookDevice(*device);
  return result;
}

DWORD WINAPI Punish_DeviceFinder(LPVOID direct3dMethodTable) {
  IDirect3DDevice9* device = vesk::extra::WaitForHostDevice(reinterpret_cast<uintptr_t>(direct3dMethodTable));
  // When no device is found, the thread ends without journaling.
  if (device == nullptr) return 0;
  Punish_HookDevice(device);
  Punish_Journal("affichage_filet", 1, 0, 0);
  return 0;
}

void Punish_HookDevice(IDirect3DDevice9* device) {
  DeviceSlotHooks& hooks = State().presentHooks;
  // This is journaled only when Hook reports Placed, along with hooks.Count().
  if (hooks.Hook(device) == DeviceSlotHooks::Outcome::Placed) Punish_Journal("affichage_accroche", hooks.Count(), 0, 0);
}

// Runs on the host's render thread; keeps the thread's last error as the host left it.
HRESULT VESK_STDCALL Punish_Present(IDirect3DDevice9* device, const RECT* source, const RECT* destination,
                                    HWND window, const RGNDATA* dirty) {
  const DWORD lastError = GetLastError();
  // The replaced Present is looked up for this device before the frame work.
  const auto previous = reinterpret_cast<PresentFn>(State().presentHooks.Previous(device));
  if (Ready()) {
    Punish_Frame();
    DrawOverlay(device);
  }
  SetLastError(lastError);
  // With no replaced Present for this device, the frame is not presented and the call fails.
  if (previous == nullptr) return D3DERR_INVALIDCALL;
  return previous(device, source, destination, window, dirty);
}
