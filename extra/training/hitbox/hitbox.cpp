/*
 * Draws the training scene's shapes over each presented frame of the host's Direct3D 9 device. A
 * worker thread reads the settings, routes device creation through Hitbox_CreateDevice (or, via
 * Hitbox_DeviceFinder, picks up a device that already exists), then polls the toggle key forever
 * to step the mode. Both routes end in Hitbox_HookDevice, which places Hitbox_Present in the
 * device's Present slot. On the render thread, Present checks the host build once, draws only when
 * it matched, the mode is on and training runs, then calls the recorded Present. ModuleState is
 * shared: the worker writes settings and mode, the Present hook owns the rest.
 */
#include "extra/training/hitbox/hitbox.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/host/foreground.h"
#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "extra/training/hitbox/hitbox_scene.h"
#include "extra/training/hitbox/hitbox_shapes.h"
#include "extra/training/vozoro_zudozivu/vozoro_zudozivu.h"

namespace vesk::extra::Hitbox {
namespace {

// Journal lines longer than this are cut short by snprintf.
constexpr size_t kJournalLine = 200;
// High bit of GetAsyncKeyState's result: the key is down now.
constexpr SHORT kKeyDown = static_cast<SHORT>(0x8000);
// Every one of the eight stages is cleared so no texture the host left bound shows through the
// untextured shapes.
constexpr DWORD kTextureStages = 8;

using CreateDeviceFn = long(VESK_STDCALL*)(IDirect3D9*, UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*,
                                           IDirect3DDevice9**);
using PresentFn = HRESULT(VESK_STDCALL*)(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);

// Lives for the process: the host's render thread reaches it from the hook until the end.
// The worker writes the settings and the mode; the Present hook owns the rest.
struct ModuleState {
  CircleTable circle{};
  std::atomic<UINT> touche{kDefaultTouche};
  std::atomic<bool> style{true};
  std::atomic<bool> trainee{true};
  // Written by the worker on each press, read by every Present.
  std::atomic<int> mode{kModeOff};
  // 0: not yet compared; 1: the host build matched; -1: refused.
  std::atomic<int> buildState{0};
  // The CreateDevice that Hitbox_CreateDevice forwards to, stored by HookCreateDevice.
  std::atomic<uintptr_t> previousCreateDevice{0};
  DeviceSlotHooks presentHooks{kPresentSlot, reinterpret_cast<uintptr_t>(&Hitbox_Present)};
  ShapeBatch batch;  // render thread only
  HitTrail trail;    // render thread only
  // Tick of the last statistics line; unsigned subtraction keeps the interval right across a
  // GetTickCount wrap.
  uint32_t lastStatistics = 0;
  // Test clock; null means GetTickCount.
  std::atomic<DWORD (*)()> clock{nullptr};
  std::atomic<JournalObserver> journalObserver{nullptr};
};

ModuleState& State() {
  // Allocated once and never deleted, so static destruction at exit cannot pull it from under a
  // Present still running.
  static ModuleState* const state = new ModuleState;
  return *state;
}

class DeviceSink final : public BatchSink {
 public:
  explicit DeviceSink(IDirect3DDevice9* device) : device_(device) {}
  void Triangles(const ShapeVertex* vertices, uint32_t count) override {
    // Whole triangles only: 7 vertices give 7/3 = 2 triangles, the seventh vertex is dropped.
    device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, count / 3, vertices, sizeof(ShapeVertex));
  }
  void Lines(const ShapeVertex* vertices, uint32_t count) override {
    device_->DrawPrimitiveUP(D3DPT_LINELIST, count / 2, vertices, sizeof(ShapeVertex));
  }

 private:
  IDirect3DDevice9* device_;
};

void SetDrawingStates(IDirect3DDevice9* device) {
  // Fixed-function pipeline fed by the shapes' own vertex format.
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  device->SetFVF(kShapeFvf);
  for (DWORD stage = 0; stage < kTextureStages; ++stage) device->SetTexture(stage, nullptr);
  // Stage 0 takes colour and alpha straight from the vertex diffuse; disabling stage 1 ends the
  // cascade there.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  const struct {
    D3DRENDERSTATETYPE state;
    DWORD value;
  } kStates[] = {
      {D3DRS_ZENABLE, FALSE},
      {D3DRS_ZWRITEENABLE, FALSE},
      {D3DRS_ALPHABLENDENABLE, TRUE},
      {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
      {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
      {D3DRS_BLENDOP, D3DBLENDOP_ADD},
      {D3DRS_ALPHATESTENABLE, FALSE},
      {D3DRS_CULLMODE, D3DCULL_NONE},
      {D3DRS_LIGHTING, FALSE},
      {D3DRS_FOGENABLE, FALSE},
      {D3DRS_STENCILENABLE, FALSE},
      {D3DRS_SCISSORTESTENABLE, FALSE},
      {D3DRS_COLORWRITEENABLE, 0xF},
      {D3DRS_SRGBWRITEENABLE, FALSE},
  };
  // Depth off so shapes show over scene geometry; blending gives src*alpha + dst*(1-alpha).
  for (const auto& s : kStates) device->SetRenderState(s.state, s.value);
}

// The shapes of this frame on the back buffer of width x height, then the statistics
// line when its time has come.
void DrawShapes(IDirect3DDevice9* device, float width, float height, int mode) {
  ModuleState& state = State();
  float view[16];
  float projection[16];
  // Without camera matrices neither shapes nor the statistics line are produced.
  if (!ReadCameraMatrices(view, projection)) return;
  const Camera camera = MakeCamera(view, projection, width, height);
  const uint32_t now = Now();
  DeviceSink sink(device);
  // DrawScene fills the batch through the context; Flush sends what is left to the device sink.
  state.batch.Clear();
  const DrawContext context{state.circle, camera, state.batch, sink, state.style.load()};
  const SceneCounts counts = DrawScene(context, state.trail, now, mode, state.trainee.load());
  state.batch.Flush(sink);
  // With lastStatistics starting at 0, the first frame whose tick is at least kStatisticsEveryMs
  // logs.
  if (now - state.lastStatistics >= kStatisticsEveryMs) {
    state.lastStatistics = now;
    Hitbox_Journal(kStatisticsEvent, counts.attacks[0], counts.attacks[1], counts.bodies,
                   HostStatisticsPoint(camera));
  }
}

// Draws on the back buffer inside a state block of the whole device state, so the host's
// own drawing never sees ours; nothing when the buffer, the block or the render target
// cannot be had.
void DrawFrame(IDirect3DDevice9* device, int mode) {
  IDirect3DSurface9* back = nullptr;
  // GetBackBuffer adds a reference; every exit below releases back.
  if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || back == nullptr) return;
  D3DSURFACE_DESC description{};
  IDirect3DStateBlock9* block = nullptr;
  IDirect3DSurface9* target = nullptr;
  if (FAILED(back->GetDesc(&description)) || FAILED(device->CreateStateBlock(D3DSBT_ALL, &block)) ||
      block == nullptr) {
    back->Release();
    return;
  }
  // The host's render target is kept to be put back after drawing.
  if (FAILED(device->GetRenderTarget(0, &target)) || target == nullptr) {
    block->Release();
    back->Release();
    return;
  }
  const auto width = static_cast<float>(description.Width);
  const auto height = static_cast<float>(description.Height);
  device->SetRenderTarget(0, back);
  // Covers the whole back buffer, e.g. 1920x1080 gives 0,0,1920,1080 with depth 0 to 1.
  const D3DVIEWPORT9 viewport{0, 0, description.Width, description.Height, 0.0f, 1.0f};
  device->SetViewport(&viewport);
  // When BeginScene fails nothing is drawn, but the state is still restored.
  if (SUCCEEDED(device->BeginScene())) {
    SetDrawingStates(device);
    DrawShapes(device, width, height, mode);
    device->EndScene();
  }
  block->Apply();
  block->Release();
  // The render target is put back explicitly from the one read before, after the block's state.
  device->SetRenderTarget(0, target);
  target->Release();
  back->Release();
}

// Compared on the first presented frame only; a second device presenting at the same
// moment finds the state taken and does not log again.
void CheckBuildOnce() {
  ModuleState& state = State();
  if (state.buildState.load() != 0) return;
  const bool matches = HostBuildMatches();
  int expected = 0;
  // Only the thread that moves the state from 0 writes the journal line.
  if (!state.buildState.compare_exchange_strong(expected, matches ? 1 : -1)) return;
  Hitbox_Journal(matches ? "version_ok" : "REFUS_version", 0, 0, 0, 0);
}

DWORD WINAPI Hitbox_Worker(LPVOID) {
  ModuleState& state = State();
  FillCircleTable(&state.circle);
  const Settings settings = ReadSettings(Extra_IniW());
  state.touche.store(settings.touche);
  state.style.store(settings.style);
  state.trainee.store(settings.trainee);
  Hitbox_Journal(kStartEvent, static_cast<long>(settings.touche), settings.style ? 1 : 0, settings.trainee ? 1 : 0,
                 0);
  // A failed hook is logged, but the key loop still runs, so the mode changes while nothing draws.
  if (!vesk::HookCreateDevice(reinterpret_cast<uintptr_t>(&Hitbox_CreateDevice), &state.previousCreateDevice,
                              &Hitbox_DeviceFinder))
    Hitbox_Journal("REFUS_d3d9", 0, 0, 0, 0);
  bool wasDown = false;
  for (;;) {
    const bool down = (GetAsyncKeyState(static_cast<int>(state.touche.load())) & kKeyDown) != 0;
    if (KeyPressed(&wasDown, vesk::OurWindowInFront(), down)) {
      // Read then store is not atomic, but only this thread writes the mode outside the test
      // setter.
      const int mode = NextMode(state.mode.load());
      state.mode.store(mode);
      Hitbox_Journal("mode", mode, ::TrainingInProgress() ? 1 : 0, 0, 0);
    }
    // The key's own pace, also in the tests: a shortened poll would only spin.
    Sleep(kKeyPollMs);
  }
}

}  // namespace

// 0 and anything from kFirstInvalidTouche upward fall back to kDefaultTouche.
UINT ToucheFrom(UINT value) { return value == 0 || value >= kFirstInvalidTouche ? kDefaultTouche : value; }

Settings ReadSettings(const wchar_t* iniPath) {
  Settings settings;
  settings.touche = ToucheFrom(GetPrivateProfileIntW(kSection, L"Touche", kDefaultTouche, iniPath));
  // Any nonzero value turns it on; a missing key counts as 1.
  settings.style = GetPrivateProfileIntW(kSection, L"Style", 1, iniPath) != 0;
  settings.trainee = GetPrivateProfileIntW(kSection, L"Trainee", 1, iniPath) != 0;
  return settings;
}

bool KeyPressed(bool* wasDown, bool ourForeground, bool down) {
  // Leaving the foreground forgets the key, so a key still held on coming back counts as a fresh
  // press.
  if (!ourForeground) {
    *wasDown = false;
    return false;
  }
  const bool pressed = down && !*wasDown;
  *wasDown = down;
  return pressed;
}

bool HostBuildMatches() {
  // Each probe must be readable and byte-equal; the first unreadable or differing probe refuses
  // the build.
  for (const CodeProbe& probe : kCodeProbes) {
    uint8_t bytes[kProbeBytes];
    if (!GuardedRead(bytes, HostAt(probe.offset), sizeof bytes) || std::memcmp(bytes, probe.bytes, kProbeBytes) != 0)
      return false;
  }
  return true;
}

int BuildState() { return State().buildState.load(); }
DeviceSlotHooks& PresentHooks() { return State().presentHooks; }
int Mode() { return State().mode.load(); }
void SetModeForTests(int mode) { State().mode.store(mode); }

Settings CurrentSettings() {
  const ModuleState& state = State();
  return {state.touche.load(), state.style.load(), state.trainee.load()};
}

void SetSettingsForTests(const Settings& settings) {
  ModuleState& state = State();
  state.touche.store(settings.touche);
  state.style.store(settings.style);
  state.trainee.store(settings.trainee);
}

uint32_t Now() {
  DWORD (*clock)() = State().clock.load();
  return clock != nullptr ? clock() : GetTickCount();
}

void SetClockForTests(DWORD (*clock)()) { State().clock.store(clock); }

void SetJournalObserverForTests(JournalObserver observer) { State().journalObserver.store(observer); }

}  // namespace vesk::extra::Hitbox

using namespace vesk::extra::Hitbox;
using vesk::DeviceSlotHooks;

void Hitbox_Demarrer() {
  // The thread runs detached; if it cannot be created nothing starts and nothing is logged.
  HANDLE worker = CreateThread(nullptr, 0, Hitbox_Worker, nullptr, 0, nullptr);
  if (worker != nullptr) CloseHandle(worker);
}

void Hitbox_Journal(const char* event, long a, long b, long c, long d) {
  char line[kJournalLine];
  std::snprintf(line, sizeof line, "%s %ld %ld %ld %ld", event, a, b, c, d);
  Extra_Journal(kTag, line);
  // The observer gets the raw event and numbers rather than the formatted line.
  if (const JournalObserver observer = State().journalObserver.load()) observer(event, a, b, c, d);
}

long VESK_STDCALL Hitbox_CreateDevice(IDirect3D9* direct3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                                      D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) {
  const auto previous = reinterpret_cast<CreateDeviceFn>(State().previousCreateDevice.load());
  const long result = previous(direct3d, adapter, type, focus, flags, parameters, device);
  // Only a successful hardware device with an out pointer filled is hooked.
  if (result >= 0 && device != nullptr && *device != nullptr && type == D3DDEVTYPE_HAL) Hitbox_HookDevice(*device);
  return result;
}

DWORD WINAPI Hitbox_DeviceFinder(LPVOID direct3dMethodTable) {
  IDirect3DDevice9* device = vesk::extra::WaitForHostDevice(reinterpret_cast<uintptr_t>(direct3dMethodTable));
  // No device found: nothing is hooked and nothing logged.
  if (device == nullptr) return 0;
  Hitbox_HookDevice(device);
  Hitbox_Journal("affichage_filet", 1, 0, 0, 0);
  return 0;
}

void Hitbox_HookDevice(IDirect3DDevice9* device) {
  DeviceSlotHooks& hooks = State().presentHooks;
  // Logged with the hook count only when this call placed the hook.
  if (hooks.Hook(device) == DeviceSlotHooks::Outcome::Placed)
    Hitbox_Journal("affichage_accroche", hooks.Count(), 0, 0, 0);
}

// Runs on the host's render thread; keeps the thread's last error as the host left it.
// Without a recorded Present the image cannot be presented, and that is what it says.
HRESULT VESK_STDCALL Hitbox_Present(IDirect3DDevice9* device, const RECT* source, const RECT* destination,
                                    HWND window, const RGNDATA* dirty) {
  // Saved first because the drawing's device calls may change the last error.
  const DWORD lastError = GetLastError();
  // Read before any drawing so the forwarding target belongs to this device.
  const auto previous = reinterpret_cast<PresentFn>(State().presentHooks.Previous(device));
  CheckBuildOnce();
  const int mode = State().mode.load();
  // Draws only after the build matched, with a mode other than off, while training is in progress.
  if (BuildState() == 1 && mode != kModeOff && TrainingInProgress())
    DrawFrame(device, mode);
  SetLastError(lastError);
  if (previous == nullptr) return D3DERR_INVALIDCALL;
  return previous(device, source, destination, window, dirty);
}
