#include "extra/skin/vori_zur.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "common/code/code_patch.h"
#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/host/host_game.h"
#include "common/memory/memory_region.h"
#include "common/memory/thread_hold.h"
#include "common/test_seams.h"
#include "extra/physics/module_pattern.h"
#include "extra/skin/skin_resources.h"
#include "extra/skin/vori_zur_state.h"

uint32_t SkinCallTarget = 0;

namespace vesk::extra::VoriZUR {
namespace {

constexpr char kOlderPlugin[] = "Refused: separate Tarn-VoriZUR.asi is loaded";
constexpr char kStartLine[] =
    "VoriZUR revision 4d (peau SSS PS4 maison : 6 shaders peau a 4 sorties + flou Jimenez PS4 ; sueur du jeu reglable "
    "+ sonde) starting";
constexpr size_t kLogCapacity = 1024;
constexpr size_t kTraceCapacity = 256;
constexpr size_t kWholeTable = kTableSlots * sizeof(uintptr_t);

// Lives for the process: host threads reach it through the hooks until the very end.
struct ModuleState {
  ModulePattern pattern{"VoriZUR"};
  DeviceSlotHooks hooks[kHookCount]{
      {kHookSlots[0], reinterpret_cast<uintptr_t>(&SkinReset)},
      {kHookSlots[1], reinterpret_cast<uintptr_t>(&SkinPresent)},
      {kHookSlots[2], reinterpret_cast<uintptr_t>(&SkinStretchRect)},
      {kHookSlots[3], reinterpret_cast<uintptr_t>(&SkinSetRenderTarget)},
      {kHookSlots[4], reinterpret_cast<uintptr_t>(&SkinSetDepthStencilSurface)},
      {kHookSlots[5], reinterpret_cast<uintptr_t>(&SkinSetTexture)},
      {kHookSlots[6], reinterpret_cast<uintptr_t>(&SkinDrawIndexedPrimitive)},
      {kHookSlots[7], reinterpret_cast<uintptr_t>(&SkinSetPixelShader)},
      {kHookSlots[8], reinterpret_cast<uintptr_t>(&SkinSetPixelShaderConstantF)},
  };
  // Written by the worker before the hooks are placed, then by the render thread only.
  SkinSettings settings;
  uint8_t startEnabled = 1;
  std::atomic<IDirect3DDevice9*> device{nullptr};
  std::atomic<bool> installed{false};
  std::atomic<bool> ended{false};
  // Render thread.
  int traceState = 0;  // 0 idle, 1 requested, 2 running, 3 ended
  uint32_t traceLines = 0;
  DWORD lastReread = 0;
  bool keyWasDown = false;
  TestSeams seams;
};

ModuleState& State() {
  static ModuleState* const state = new ModuleState;
  return *state;
}

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
  char text[kLogCapacity];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  if (State().seams.observer != nullptr) State().seams.observer(text);
  State().pattern.ModuleLog("%s", text);
}

DWORD Now() { return State().seams.clock != nullptr ? State().seams.clock() : GetTickCount(); }

bool KeyDown(int key) {
  if (State().seams.keyDown != nullptr) return State().seams.keyDown(key);
  return key != 0 && (GetAsyncKeyState(key) & 0x8000) != 0;
}

bool ForegroundOurs() {
  if (State().seams.foregroundOurs != nullptr) return State().seams.foregroundOurs();
  const HWND window = GetForegroundWindow();
  DWORD process = 0;
  return window != nullptr && GetWindowThreadProcessId(window, &process) != 0 && process == GetCurrentProcessId();
}

void BuildKernel(int taps) {
  if (State().seams.buildKernel != nullptr) {
    State().seams.buildKernel(taps);
    return;
  }
  BuildSssKernel(taps);
}

template <typename Method>
Method Saved(Hook hook, IDirect3DDevice9* device) {
  return reinterpret_cast<Method>(SlotHooks(hook).Previous(device));
}

using ResetFn = HRESULT(VESK_STDCALL*)(IDirect3DDevice9*, D3DPRESENT_PARAMETERS*);
using PresentFn = HRESULT(VESK_STDCALL*)(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);
using StretchRectFn = HRESULT(VESK_STDCALL*)(IDirect3DDevice9*, IDirect3DSurface9*, const RECT*, IDirect3DSurface9*,
                                             const RECT*, D3DTEXTUREFILTERTYPE);
using SetRenderTargetFn = HRESULT(VESK_STDCALL*)(IDirect3DDevice9*, DWORD, IDirect3DSurface9*);
using SetSurfaceFn = HRESULT(VESK_STDCALL*)(IDirect3DDevice9*, IDirect3DSurface9*);
using SetTextureFn = HRESULT(VESK_STDCALL*)(IDirect3DDevice9*, DWORD, IDirect3DBaseTexture9*);
using DrawIndexedFn = HRESULT(VESK_STDCALL*)(IDirect3DDevice9*, D3DPRIMITIVETYPE, INT, UINT, UINT, UINT, UINT);
using SetPixelShaderFn = HRESULT(VESK_STDCALL*)(IDirect3DDevice9*, IDirect3DPixelShader9*);
using SetConstantsFn = HRESULT(VESK_STDCALL*)(IDirect3DDevice9*, UINT, const float*, UINT);

// A stretch of the method table made PAGE_READWRITE while it lives; the slots it
// covers are left alone when the protection cannot be changed.
class TableWindow {
 public:
  TableWindow(uintptr_t table, size_t firstSlot, size_t lastSlot)
      : begin_(reinterpret_cast<void*>(table + firstSlot * sizeof(uintptr_t))),
        length_((lastSlot - firstSlot + 1) * sizeof(uintptr_t)),
        open_(VirtualProtect(begin_, length_, PAGE_READWRITE, &old_) != 0) {}
  ~TableWindow() {
    if (open_) VirtualProtect(begin_, length_, old_, &old_);
  }
  TableWindow(const TableWindow&) = delete;
  TableWindow& operator=(const TableWindow&) = delete;
  bool Open() const { return open_; }

 private:
  void* begin_;
  size_t length_;
  DWORD old_ = 0;
  bool open_;
};

// The ranges the hooks are exchanged in: slots 16 to 107, then 82 to 109 with 34 to 65
// inside it.
constexpr size_t kFrameFirst = 16, kFrameLast = 107;
constexpr size_t kSweatFirst = 82, kSweatLast = 109;
constexpr size_t kTraceFirst = 34, kTraceLast = 65;
constexpr Hook kFrameHooks[] = {Hook::SetPixelShader, Hook::SetRenderTarget, Hook::Reset, Hook::Present};
constexpr Hook kSweatHooks[] = {Hook::SetPixelShaderConstantF, Hook::DrawIndexedPrimitive};
constexpr Hook kTraceHooks[] = {Hook::StretchRect, Hook::SetDepthStencilSurface, Hook::SetTexture};

uintptr_t TableOf(IDirect3DDevice9* device) { return MethodTableOf(device); }

void Exchange(IDirect3DDevice9* device, std::initializer_list<Hook> hooks) {
  for (Hook hook : hooks) SlotHooks(hook).Hook(device, DeviceSlotHooks::Access::Open);
}

void ExchangeSlots(IDirect3DDevice9* device) {
  const uintptr_t table = TableOf(device);
  {
    TableWindow frame(table, kFrameFirst, kFrameLast);
    if (frame.Open()) Exchange(device, {kFrameHooks[0], kFrameHooks[1], kFrameHooks[2], kFrameHooks[3]});
  }
  TableWindow sweat(table, kSweatFirst, kSweatLast);
  if (!sweat.Open()) return;
  Exchange(device, {kSweatHooks[0], kSweatHooks[1]});
  TableWindow trace(table, kTraceFirst, kTraceLast);
  if (trace.Open()) Exchange(device, {kTraceHooks[0], kTraceHooks[1], kTraceHooks[2]});
}

// After a reset, each frame hook goes back only into a slot holding again the method it
// replaced: a hook placed after ours stays in the chain.
void ExchangeAgain(IDirect3DDevice9* device) {
  TableWindow frame(TableOf(device), kFrameFirst, kFrameLast);
  if (!frame.Open()) return;
  for (Hook hook : kFrameHooks) SlotHooks(hook).HookAgain(device, DeviceSlotHooks::Access::Open);
}

void UnbindExtraTargets(IDirect3DDevice9* device) {
  VoriZurState& s = TheVoriZurState();
  if (!s.extraTargetsBound) return;
  const auto setRenderTarget = Saved<SetRenderTargetFn>(Hook::SetRenderTarget, device);
  for (DWORD index = 1; index <= 3; ++index) setRenderTarget(device, index, nullptr);
  s.extraTargetsBound = 0;
}

// The host finds its thread's last error as it left it.
class KeepLastError {
 public:
  KeepLastError() : error_(GetLastError()) {}
  ~KeepLastError() { SetLastError(error_); }
  KeepLastError(const KeepLastError&) = delete;
  KeepLastError& operator=(const KeepLastError&) = delete;

 private:
  DWORD error_;
};

bool SameTarget(const D3DSURFACE_DESC& a, const D3DSURFACE_DESC& b) {
  return a.Width == b.Width && a.Height == b.Height && a.Format == b.Format && a.MultiSampleType == b.MultiSampleType;
}

// A scene target seen for the first time, or changed: kept, and the targets are checked
// again at the next skin draw.
void NoteSceneTarget(IDirect3DDevice9* device, const D3DSURFACE_DESC& scene) {
  VoriZurState& s = TheVoriZurState();
  if (s.sceneTargetKnown && SameTarget(s.sceneTarget, scene)) return;
  s.sceneTarget = scene;
  s.sceneTargetKnown = 1;
  s.targetsChecked = 0;
  D3DSURFACE_DESC screen{};
  IDirect3DSurface9* back = nullptr;
  if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) && back != nullptr) {
    if (FAILED(back->GetDesc(&screen))) screen = {};
    back->Release();
  }
  Log("Cible de la scene avant 0x77D4D0 : %ux%u format %d msaa %d (ecran %ux%u)%s", scene.Width, scene.Height,
      static_cast<int>(scene.Format), static_cast<int>(scene.MultiSampleType), screen.Width, screen.Height,
      scene.MultiSampleType != D3DMULTISAMPLE_NONE ? " : multi-echantillonnee, SSS impossible tant que c'est le cas"
                                                   : "");
}

enum class Attempt : uint8_t { Written, Unexpected, NotHeld };

Attempt TryRedirect(uintptr_t hostBase) {
  const uintptr_t site = hostBase + GameSkinPassCall;
  const uintptr_t target = hostBase + GameSceneTarget;
  if (!RangeReadable(site, kRel32Size) || ReadCallTarget(site) != target) return Attempt::Unexpected;
  SkinCallTarget = static_cast<uint32_t>(target);
  uint8_t call[kRel32Size];
  if (!EncodeRel32(kOpCall, site, reinterpret_cast<uintptr_t>(&SkinPassStub), call)) return Attempt::Unexpected;
  // No thread may run the 5 bytes while they change: a thread that cannot be held or
  // read could, so such an attempt writes nothing.
  ThreadHold hold;
  const CodeRange range{site, kRel32Size};
  if (hold.Open() != ThreadHold::Status::Ok || hold.Suspend() != ThreadHold::Status::Ok ||
      hold.CheckOutside(&range, 1) != ThreadHold::Status::Ok)
    return Attempt::NotHeld;
  const bool written = WriteProtectedBytes(site, call, kRel32Size);
  hold.Resume();
  return written ? Attempt::Written : Attempt::NotHeld;
}

void LogSettings(const SkinSettings& s) {
  char line[kLogCapacity];
  FormatSettingsLine(s, line, sizeof line);
  Log("%s", line);
}

// Steps after the pause and the older plug-in's test.
void InstallModule() {
  ModuleState& state = State();
  state.settings = ReadSkinSettings(state.pattern.Ini());
  LogSettings(state.settings);
  BuildKernel(state.settings.taps);
  if (NothingToInstall(state.settings)) {
    Log("Enabled=0 et [Sweat] coupe : rien n'est installe");
    return;
  }
  const uintptr_t hostBase = state.pattern.HostBaseAddress();
  IDirect3DDevice9* device = ReachableDevice(hostBase);
  for (int sleeps = 0; device == nullptr; device = ReachableDevice(hostBase)) {
    if (sleeps++ == kDeviceSleeps) {
      Log("Aucun peripherique D3D9 vu en 2 minutes ; inactif");
      return;
    }
    ModulePattern::Pause(ModulePattern::kWaitStepMs);
  }
  ModulePattern::Pause(kTablePauseMs);
  const uintptr_t table = TableOf(device);
  if (table == 0 || !RangeReadable(table, kWholeTable)) {
    Log("Table du peripherique illisible");
    return;
  }
  UseDevice(device, state.settings);
  ExchangeSlots(device);
  state.installed.store(true);
  const bool redirected = state.settings.enabled && RedirectSceneCall(hostBase);
  char line[kLogCapacity];
  FormatInstalledLine(device, state.settings.enabled != 0, redirected, line, sizeof line);
  Log("%s", line);
}

DWORD WINAPI SkinMain(LPVOID) {
  if (State().pattern.BeginWorker(kOlderPlugin)) {
    Log("%s", kStartLine);
    InstallModule();
  }
  State().ended.store(true);
  return 0;
}

// Once a second: the settings again, Enabled held at its start value (it takes effect
// at the next start), the kernel again when Taps changed.
void RereadSettings() {
  ModuleState& state = State();
  const DWORD now = Now();
  if (now - state.lastReread <= kRereadMs) return;
  state.lastReread = now;
  SkinSettings read = ReadSkinSettings(state.pattern.Ini());
  if (read == state.settings) return;
  LogSettings(read);
  const bool tapsChanged = read.taps != state.settings.taps;
  read.enabled = state.startEnabled;
  state.settings = read;
  if (tapsChanged) BuildKernel(read.taps);
}

void ReadToggleKey() {
  ModuleState& state = State();
  const bool down = state.settings.toggleKey != 0 && KeyDown(state.settings.toggleKey);
  if (TogglePressed(down, state.keyWasDown, down && ForegroundOurs())) {
    const int32_t now = TheVoriZurState().active.fetch_xor(1) ^ 1;
    Log("Touche : SSS %s", now != 0 ? "ACTIVE" : "COUPE");
  }
  state.keyWasDown = down;
}

}  // namespace

VoriZurState& TheVoriZurState() {
  static VoriZurState* const state = new VoriZurState;
  return *state;
}

DeviceSlotHooks& SlotHooks(Hook hook) { return State().hooks[static_cast<size_t>(hook)]; }

void SetTestSeams(const TestSeams& seams) { State().seams = seams; }

void Start(const char* ini) { State().pattern.Start(SkinMain, ini); }

bool WorkerEnded() { return State().ended.load(); }
bool Installed() { return State().installed.load(); }
IDirect3DDevice9* Device() { return State().device.load(); }
const SkinSettings& CurrentSettings() { return State().settings; }

void UseDevice(IDirect3DDevice9* device, const SkinSettings& settings) {
  ModuleState& state = State();
  state.settings = settings;
  state.startEnabled = settings.enabled;
  state.device.store(device);
}

IDirect3DDevice9* ReachableDevice(uintptr_t hostBase) {
  const uintptr_t cell = hostBase + game::GameRendererPtrB;
  if (!RangeReadable(cell, sizeof(uint32_t))) return nullptr;
  const uint32_t object = LoadHostU32(cell);
  if (object == 0 || !RangeReadable(HostPointer(object), kRendererReadable)) return nullptr;
  const uint32_t device = LoadHostU32(HostPointer(object) + game::kRendererDevice);
  if (device == 0 || device > kHighestDevice || !RangeReadable(HostPointer(device), sizeof(uint32_t))) return nullptr;
  return reinterpret_cast<IDirect3DDevice9*>(HostPointer(device));
}

bool RedirectSceneCall(uintptr_t hostBase) {
  for (int attempt = 1; attempt <= kRedirectAttempts; ++attempt) {
    const Attempt outcome = TryRedirect(hostBase);
    if (outcome == Attempt::Written) return true;
    if (outcome == Attempt::Unexpected) {
      Log("Appel 0x%lX inattendu (autre module ?) ; SSS inactif",
          static_cast<unsigned long>(PreferredFromOffset(GameSkinPassCall)));
    } else {
      Log("Appel 0x%lX : fils du jeu non tenus hors de l'appel, rien ecrit (essai %d)",
          static_cast<unsigned long>(PreferredFromOffset(GameSkinPassCall)), attempt);
    }
    ModulePattern::Pause(kRedirectPauseMs);
  }
  return false;
}

void FormatInstalledLine(const void* device, bool enabled, bool redirected, char* out, size_t capacity) {
  const char* passes = !enabled     ? "SSS coupe (Enabled=0), sueur seule"
                       : redirected ? "cible de scene reperee en 0x77D4D0, passes SSS a sa sortie"
                                    : "appel 0x76C52A non redirige : passes SSS coupees, sueur seule";
  std::snprintf(out, capacity,
                "Installe : peripherique %p, crochets SetPixelShader/SetRenderTarget/Reset/Present + "
                "SetPixelShaderConstantF/DrawIndexedPrimitive (sueur), %s",
                device, passes);
}

void SkinTrace(const char* format, ...) {
  ModuleState& state = State();
  if (state.traceState != 2 || state.traceLines > kTraceLineLimit) return;
  ++state.traceLines;
  char text[kTraceCapacity];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  Log("TRACE %s", text);
}

void ClearSssTargets() {
  IDirect3DDevice9* device = Device();
  SssResources& r = TheSssResources();
  if (device != nullptr) {
    for (IDirect3DSurface9* surface : {r.diffuse.surface, r.albedo.surface, r.specular.surface}) {
      if (surface != nullptr) device->ColorFill(surface, nullptr, 0);
    }
  }
  TheVoriZurState().skinDrawn = 0;
}

HRESULT VESK_STDCALL SkinReset(IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* parameters) {
  const auto reset = Saved<ResetFn>(Hook::Reset, device);
  {
    const KeepLastError keep;
    UnbindExtraTargets(device);
    ReleaseSssResources();
    ReleaseSkinVariants();
    VoriZurState& s = TheVoriZurState();
    s.skinDrawn = s.extraTargetsBound = s.targetsChecked = s.sceneTargetKnown = 0;
    s.sssFailed = 0;
  }
  const HRESULT result = reset(device, parameters);
  const KeepLastError keep;
  ExchangeAgain(device);
  Log("Reset %08lx : ressources SSS recreees au besoin", static_cast<unsigned long>(result));
  return result;
}

HRESULT VESK_STDCALL SkinPresent(IDirect3DDevice9* device, const RECT* source, const RECT* destination, HWND window,
                                 const RGNDATA* region) {
  const auto present = Saved<PresentFn>(Hook::Present, device);
  {
    const KeepLastError keep;
    RereadSettings();
    SkinTrace("Present");
  }
  const HRESULT result = present(device, source, destination, window, region);
  const KeepLastError keep;
  if (TheVoriZurState().skinDrawn) ClearSssTargets();
  ReadToggleKey();
  return result;
}

HRESULT VESK_STDCALL SkinStretchRect(IDirect3DDevice9* device, IDirect3DSurface9* source, const RECT* sourceRect,
                                     IDirect3DSurface9* destination, const RECT* destinationRect,
                                     D3DTEXTUREFILTERTYPE filter) {
  return Saved<StretchRectFn>(Hook::StretchRect, device)(device, source, sourceRect, destination, destinationRect,
                                                         filter);
}

HRESULT VESK_STDCALL SkinSetRenderTarget(IDirect3DDevice9* device, DWORD index, IDirect3DSurface9* surface) {
  return Saved<SetRenderTargetFn>(Hook::SetRenderTarget, device)(device, index, surface);
}

HRESULT VESK_STDCALL SkinSetDepthStencilSurface(IDirect3DDevice9* device, IDirect3DSurface9* surface) {
  return Saved<SetSurfaceFn>(Hook::SetDepthStencilSurface, device)(device, surface);
}

HRESULT VESK_STDCALL SkinSetTexture(IDirect3DDevice9* device, DWORD stage, IDirect3DBaseTexture9* texture) {
  return Saved<SetTextureFn>(Hook::SetTexture, device)(device, stage, texture);
}

HRESULT VESK_STDCALL SkinDrawIndexedPrimitive(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, INT baseVertex,
                                              UINT minIndex, UINT vertices, UINT startIndex, UINT primitives) {
  return Saved<DrawIndexedFn>(Hook::DrawIndexedPrimitive, device)(device, type, baseVertex, minIndex, vertices,
                                                                  startIndex, primitives);
}

HRESULT VESK_STDCALL SkinSetPixelShader(IDirect3DDevice9* device, IDirect3DPixelShader9* shader) {
  return Saved<SetPixelShaderFn>(Hook::SetPixelShader, device)(device, shader);
}

HRESULT VESK_STDCALL SkinSetPixelShaderConstantF(IDirect3DDevice9* device, UINT start, const float* data, UINT count) {
  return Saved<SetConstantsFn>(Hook::SetPixelShaderConstantF, device)(device, start, data, count);
}

}  // namespace vesk::extra::VoriZUR

using namespace vesk::extra::VoriZUR;

void VoriZUR_Demarrer() { Start(Extra_Ini()); }

// Runs on the host's thread just before it calls its scene function: notes the scene's
// render target and clears what the last scene left in the extra targets.
void SkinPasses() {
  const KeepLastError keep;
  VoriZurState& s = TheVoriZurState();
  SkinTrace("point 0x77D4D0 (peau dessinee=%u)", s.skinDrawn);
  IDirect3DDevice9* device = Device();
  if (device == nullptr || s.sssFailed || !CurrentSettings().enabled) return;
  UnbindExtraTargets(device);
  IDirect3DSurface9* surface = nullptr;
  if (SUCCEEDED(device->GetRenderTarget(0, &surface)) && surface != nullptr) {
    D3DSURFACE_DESC description{};
    const bool described = SUCCEEDED(surface->GetDesc(&description));
    if (described) NoteSceneTarget(device, description);
    surface->Release();
    if (!s.skinDrawn) return;
  }
  ClearSssTargets();
}
