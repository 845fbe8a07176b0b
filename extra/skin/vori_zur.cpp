/*
 * Places this module's Direct3D 9 hooks in the game's device and runs the per-frame work they
 * share. The worker started by Start waits in InstallModule for the renderer's device, reads the
 * settings, builds the kernel, and exchanges method-table slots for the Skin* hooks in three
 * protection windows. When Enabled is on, it also rewrites one call in the game's code so that it
 * goes to SkinPassStub. On the render thread, SkinPresent rereads the settings and sums up sweat
 * once a second, advances the trace and clears the scattering targets. SkinReset releases device
 * resources before the game's Reset and places the frame hooks again after it. ModuleState lives
 * for the process; device, installed and ended are atomic for the worker's hand-over.
 */
#include "extra/skin/vori_zur.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/code/code_patch.h"
#include "common/code/x86_code.h"
#include "common/host/foreground.h"
#include "common/host/host_address.h"
#include "common/host/host_game.h"
#include "common/memory/memory_region.h"
#include "common/memory/thread_hold.h"
#include "common/test_seams.h"
#include "extra/physics/module_pattern.h"
#include "extra/skin/skin_device_calls.h"
#include "extra/skin/skin_resources.h"
#include "extra/skin/skin_sweat.h"
#include "extra/skin/skin_variants.h"
#include "extra/skin/vori_zur_state.h"

// The call site's original target, stored just before TryRedirect rewrites the site. It sits at
// global scope, outside the namespace.
uint32_t SkinCallTarget = 0;

namespace vesk::extra::VoriZUR {
namespace {

constexpr char kOlderPlugin[] = "Refused: separate Tarn-VoriZUR.asi is loaded";
constexpr char kStartLine[] =
    "VoriZUR revision 4d (peau SSS PS4 maison : 6 shaders peau a 4 sorties + flou Jimenez PS4 ; sueur du jeu reglable "
    "+ sonde) starting";
constexpr size_t kLogCapacity = 1024;
constexpr size_t kTraceCapacity = 256;
// The whole method table in bytes, checked readable before any slot is touched.
constexpr size_t kWholeTable = kTableSlots * sizeof(uintptr_t);

// Lives for the process: host threads reach it through the hooks until the very end.
struct ModuleState {
  ModulePattern pattern{"VoriZUR"};
  // SlotHooks indexes this array by the Hook value, so entry i must be the one for Hook i.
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
  // Enabled as set by UseDevice. RereadSettings puts it back into every reread, so a changed
  // Enabled takes effect only at the next start.
  uint8_t startEnabled = 1;
  std::atomic<IDirect3DDevice9*> device{nullptr};
  std::atomic<bool> installed{false};
  std::atomic<bool> ended{false};
  // Render thread.
  int traceState = 0;  // 0 idle, 1 requested, 2 running, 3 ended
  // Lines written by the running trace, capped at kTraceLines and reset when a trace starts.
  uint32_t traceLines = 0;
  // Filled by Start from the ini path; while empty, no trace can start.
  char traceRequest[MAX_PATH] = {};
  SweatStats sweat;
  SweatMemory sweatMemory;
  // Skin draws probed so far; probing stops at kMaxProbedDraws.
  uint32_t probedDraws = 0;
  ProbeList probed;
  // Tick of the last reread; compared by unsigned subtraction in OnceASecond.
  DWORD lastReread = 0;
  // The key state at the previous Present, so that TogglePressed can see a change.
  bool keyWasDown = false;
  // Test replacements; each null member falls back to the real clock, key, foreground, kernel or
  // log.
  TestSeams seams;
};

// Allocated once and never destroyed, so hooks that run late still find it.
ModuleState& State() {
  static ModuleState* const state = new ModuleState;
  return *state;
}

// Lets the compiler check Log's arguments against its format.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf truncates to kLogCapacity - 1 characters. A test observer sees the text before the
// module log does.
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
  // The high bit of GetAsyncKeyState means the key is down now; key 0 is never down.
  return key != 0 && (GetAsyncKeyState(key) & 0x8000) != 0;
}

bool ForegroundOurs() {
  if (State().seams.foregroundOurs != nullptr) return State().seams.foregroundOurs();
  return vesk::OurWindowInFront();
}

void BuildKernel(int taps) {
  if (State().seams.buildKernel != nullptr) {
    State().seams.buildKernel(taps);
    return;
  }
  BuildSssKernel(taps);
}

// A stretch of the method table made PAGE_READWRITE while it lives; the slots it
// covers are left alone when the protection cannot be changed.
class TableWindow {
 public:
  // Members are initialised in declaration order, so the lock is taken before VirtualProtect runs
  // in open_'s initialiser. For example, slots 16 to 107 give 92 slots, which is 368 bytes with
  // 4-byte pointers.
  TableWindow(uintptr_t table, size_t firstSlot, size_t lastSlot)
      : lock_(),
        begin_(reinterpret_cast<void*>(table + firstSlot * sizeof(uintptr_t))),
        length_((lastSlot - firstSlot + 1) * sizeof(uintptr_t)),
        open_(VirtualProtect(begin_, length_, PAGE_READWRITE, &old_) != 0) {}
  // Runs before lock_ is destroyed, so protection is restored while the lock is still held.
  // VirtualProtect needs a place to write the previous protection, and old_ serves again.
  ~TableWindow() {
    if (open_) VirtualProtect(begin_, length_, old_, &old_);
  }
  // Copying is deleted so that one window never restores the protection twice.
  TableWindow(const TableWindow&) = delete;
  TableWindow& operator=(const TableWindow&) = delete;
  bool Open() const { return open_; }

 private:
  vesk::MethodTableLock lock_;  // taken before the window opens, given back after it closes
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
// These four are the only hooks ExchangeAgain places again after a reset.
constexpr Hook kFrameHooks[] = {Hook::SetPixelShader, Hook::SetRenderTarget, Hook::Reset, Hook::Present};
constexpr Hook kSweatHooks[] = {Hook::SetPixelShaderConstantF, Hook::DrawIndexedPrimitive};
constexpr Hook kTraceHooks[] = {Hook::StretchRect, Hook::SetDepthStencilSurface, Hook::SetTexture};

uintptr_t TableOf(IDirect3DDevice9* device) { return MethodTableOf(device); }

// Open tells SlotHooks that the caller's window already made the slots writable.
void Exchange(IDirect3DDevice9* device, std::initializer_list<Hook> hooks) {
  for (Hook hook : hooks) SlotHooks(hook).Hook(device, DeviceSlotHooks::Access::Open);
}

// The frame window closes before the sweat window opens. The trace window opens inside the sweat
// window and closes first. If the sweat window cannot open, the trace hooks are not placed either;
// a failed frame window does not stop the sweat and trace hooks.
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

// Width, height, format and multisampling decide; usage and pool are ignored.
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

// Written means the call was rewritten. Unexpected means the site does not hold the expected call
// or no call could be encoded. NotHeld means threads could not be held outside the site or the
// write failed. RedirectSceneCall retries after either failure.
enum class Attempt : uint8_t { Written, Unexpected, NotHeld };

// Works only when the 5-byte call at the site still targets GameSceneTarget, so a site already
// rewritten, by this code or by another module, is left alone.
Attempt TryRedirect(uintptr_t hostBase) {
  const uintptr_t site = hostBase + GameSkinPassCall;
  const uintptr_t target = hostBase + GameSceneTarget;
  if (!RangeReadable(site, kRel32Size) || ReadCallTarget(site) != target) return Attempt::Unexpected;
  // Stored before the bytes change, so it is set before any thread can take the new call.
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
  // Threads are resumed whether or not the write succeeded.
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
  // Polls the device, pausing kWaitStepMs after each miss. It gives up at the miss that follows
  // kDeviceSleeps pauses.
  for (int sleeps = 0; device == nullptr; device = ReachableDevice(hostBase)) {
    if (sleeps++ == kDeviceSleeps) {
      Log("Aucun peripherique D3D9 vu en 2 minutes ; inactif");
      return;
    }
    ModulePattern::Pause(ModulePattern::kWaitStepMs);
  }
  ModulePattern::Pause(kTablePauseMs);
  const uintptr_t table = TableOf(device);
  // The table must be non-zero and readable over all kTableSlots slots.
  if (table == 0 || !RangeReadable(table, kWholeTable)) {
    Log("Table du peripherique illisible");
    return;
  }
  UseDevice(device, state.settings);
  ExchangeSlots(device);
  state.installed.store(true);
  // The redirect is tried only when Enabled is on.
  const bool redirected = state.settings.enabled && RedirectSceneCall(hostBase);
  char line[kLogCapacity];
  FormatInstalledLine(device, state.settings.enabled != 0, redirected, line, sizeof line);
  Log("%s", line);
}

// Ended is set on every path, including when BeginWorker refuses because of the older plug-in.
DWORD WINAPI SkinMain(LPVOID) {
  if (State().pattern.BeginWorker(kOlderPlugin)) {
    Log("%s", kStartLine);
    InstallModule();
  }
  State().ended.store(true);
  return 0;
}

// The settings again, Enabled held at its start value (it takes effect at the next
// start), the kernel again when Taps changed.
void RereadSettings() {
  ModuleState& state = State();
  SkinSettings read = ReadSkinSettings(state.pattern.Ini());
  if (read == state.settings) return;
  LogSettings(read);
  // Compared before the assignment below overwrites the old value.
  const bool tapsChanged = read.taps != state.settings.taps;
  read.enabled = state.startEnabled;
  state.settings = read;
  if (tapsChanged) BuildKernel(read.taps);
}

// Copies size bytes into a zeroed 32-bit value, so on x86's little-endian order a one-byte read of
// 0x01 gives 1. Unreadable memory gives kUnreadableHostValue.
int32_t HostValue(uint32_t offset, size_t size) {
  const uintptr_t at = State().pattern.HostBaseAddress() + offset;
  if (!RangeReadable(at, size)) return kUnreadableHostValue;
  uint32_t value = 0;
  std::memcpy(&value, reinterpret_cast<const void*>(at), size);
  return static_cast<int32_t>(value);
}

// What the host sent as sweat in the second just ended, logged when something changed
// (only with Probe on); the counts start again either way.
void SweatSummary() {
  ModuleState& state = State();
  SweatStats& stats = state.sweat;
  const SweatSecond second{HostValue(GameSweatOption, sizeof(uint32_t)), HostValue(GameSweatFlag, sizeof(uint8_t)),
                           stats.sends, stats.largest};
  // SummaryDue is called every second, whatever Probe says; only the log line depends on Probe.
  if (SummaryDue(state.sweatMemory, second) && state.settings.probe) {
    char models[kModelsText];
    ReadModelsText(state.pattern.HostBaseAddress(), models);
    if (stats.sends != 0) {
      Log("Sueur : option %d drapeau %d | c62 envoye %u fois (%u dessins peau), s %.3f..%.3f, retouche %u fois -> "
          "%.3f | modeles : %s",
          second.option, second.flag, stats.sends, stats.skinDraws, static_cast<double>(stats.smallest),
          static_cast<double>(stats.largest), stats.retouches,
          static_cast<double>(SweatValue(stats.largest, state.settings, false)), models);
    } else {
      Log("Sueur : option %d drapeau %d | aucun c62 de sueur envoye (%u dessins peau) | modeles : %s", second.option,
          second.flag, stats.skinDraws, models);
    }
    state.sweatMemory.quiet = 0;
    state.sweatMemory.lastLargest = stats.largest;
  }
  RememberSecond(state.sweatMemory, second);
  // The counts restart every second, whether or not a line was logged.
  stats = SweatStats{};
}

// Once more than a second has passed: the settings, then the sweat summary.
void OnceASecond() {
  ModuleState& state = State();
  const DWORD now = Now();
  // Unsigned subtraction survives the tick counter's wrap. For example, lastReread 0xFFFFFF00 and
  // now 0x00000200 differ by 0x300, which is 768 ms. Rereading needs strictly more than kRereadMs.
  if (now - state.lastReread <= kRereadMs) return;
  state.lastReread = now;
  RereadSettings();
  SweatSummary();
}

// True only for an existing entry that is not a directory.
bool FileSeen(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// At each Present: a request file seen while idle or after a trace starts a trace that
// runs until the next Present.
void AdvanceTrace() {
  ModuleState& state = State();
  if ((state.traceState == 0 || state.traceState == 3) && state.traceRequest[0] != '\0' &&
      FileSeen(state.traceRequest)) {
    // Deleting the request makes each file start a single trace. Because SkinPresent traces
    // "Present" before this call, the Present that ends a trace is traced but the one that starts
    // it is not.
    DeleteFileA(state.traceRequest);
    state.traceState = 1;
    state.traceLines = 0;
    Log("TRACE demandee");
  }
  if (state.traceState == 1) {
    state.traceState = 2;
  } else if (state.traceState == 2) {
    state.traceState = 3;
    Log("TRACE fin");
  }
}

// Only level 0 of a 2D texture that is a render target or depth stencil is traced. The surface
// reference from GetSurfaceLevel is released after the line.
void TraceTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  if (texture == nullptr || texture->GetType() != D3DRTYPE_TEXTURE) return;
  auto* flat = static_cast<IDirect3DTexture9*>(texture);
  D3DSURFACE_DESC description{};
  if (FAILED(flat->GetLevelDesc(0, &description)) ||
      (description.Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) == 0)
    return;
  IDirect3DSurface9* surface = nullptr;
  if (FAILED(flat->GetSurfaceLevel(0, &surface))) surface = nullptr;
  SkinTrace("SetTexture %lu <- cible %p %ux%u fmt %d", static_cast<unsigned long>(stage), static_cast<void*>(surface),
            description.Width, description.Height, static_cast<int>(description.Format));
  if (surface != nullptr) surface->Release();
}

// The description of the texture a stage holds; false for an empty stage or another kind.
bool Describe(uint32_t stage, IDirect3DBaseTexture9* texture, TextureSeen& seen) {
  // Stage and type are set first, so they are filled even when false is returned. Cube textures
  // report level 0 like flat ones, with depth 1, and volume textures report their own depth. The
  // texture must not be null.
  seen = TextureSeen{stage, static_cast<int32_t>(texture->GetType())};
  D3DSURFACE_DESC level{};
  switch (texture->GetType()) {
    case D3DRTYPE_TEXTURE:
      if (FAILED(static_cast<IDirect3DTexture9*>(texture)->GetLevelDesc(0, &level))) return false;
      break;
    case D3DRTYPE_CUBETEXTURE:
      if (FAILED(static_cast<IDirect3DCubeTexture9*>(texture)->GetLevelDesc(0, &level))) return false;
      break;
    case D3DRTYPE_VOLUMETEXTURE: {
      D3DVOLUME_DESC volume{};
      if (FAILED(static_cast<IDirect3DVolumeTexture9*>(texture)->GetLevelDesc(0, &volume))) return false;
      seen.width = volume.Width;
      seen.height = volume.Height;
      seen.depth = volume.Depth;
      seen.format = static_cast<int32_t>(volume.Format);
      return true;
    }
    default:
      return false;
  }
  seen.width = level.Width;
  seen.height = level.Height;
  seen.depth = 1;
  seen.format = static_cast<int32_t>(level.Format);
  return true;
}

void ProbeSkinTextures(IDirect3DDevice9* device) {
  ModuleState& state = State();
  // Probes only with Probe on, and only on the first kMaxProbedDraws skin draws.
  if (!state.settings.probe || state.probedDraws >= kMaxProbedDraws) return;
  ++state.probedDraws;
  for (uint32_t stage = kFirstProbedStage; stage <= kLastProbedStage; ++stage) {
    IDirect3DBaseTexture9* texture = nullptr;
    // GetTexture adds a reference, released below for each stage it filled. A texture is logged
    // only when probed.Add takes it.
    if (FAILED(device->GetTexture(stage, &texture)) || texture == nullptr) continue;
    TextureSeen seen;
    if (Describe(stage, texture, seen) && state.probed.Add(seen)) {
      Log("Sueur : texture de peau etage %lu type %d %ux%ux%u format %d (%s)", static_cast<unsigned long>(stage),
          seen.type, seen.width, seen.height, seen.depth, seen.format, StageName(stage));
    }
    texture->Release();
  }
}

void ReadToggleKey() {
  ModuleState& state = State();
  const bool down = state.settings.toggleKey != 0 && KeyDown(state.settings.toggleKey);
  if (TogglePressed(down, state.keyWasDown, down && ForegroundOurs())) {
    // fetch_xor returns the old value, so ^1 gives the new one. For example, old 1 becomes 0 and
    // the line says COUPE.
    const int32_t now = TheVoriZurState().active.fetch_xor(1) ^ 1;
    Log("Touche : SSS %s", now != 0 ? "ACTIVE" : "COUPE");
  }
  state.keyWasDown = down;
}

}  // namespace

// Passing the formatted text on through "%s" keeps a '%' in it from being read as a format again.
void SkinLog(const char* format, ...) {
  char text[kLogCapacity];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  Log("%s", text);
}

// Does nothing unless the extra targets are marked bound. Each index from kFirstExtraTarget to
// kLastExtraTarget gets a null target, and then the mark is cleared.
void UnbindExtraTargets(IDirect3DDevice9* device) {
  VoriZurState& s = TheVoriZurState();
  if (!s.extraTargetsBound) return;
  for (DWORD index = kFirstExtraTarget; index <= kLastExtraTarget; ++index) SavedSetRenderTarget(device, index, nullptr);
  s.extraTargetsBound = 0;
}

// The trace hooks speak only while the trace runs and the passes are not being played.
bool TracingHostCalls() { return State().traceState == 2 && !TheVoriZurState().insidePasses; }

// A null or undescribable surface is logged with zero size and format.
void TraceSurface(const char* what, DWORD index, IDirect3DSurface9* surface) {
  D3DSURFACE_DESC description{};
  if (surface == nullptr || FAILED(surface->GetDesc(&description))) description = {};
  SkinTrace("%s %lu -> %p %ux%u fmt %d", what, static_cast<unsigned long>(index), static_cast<void*>(surface),
            description.Width, description.Height, static_cast<int>(description.Format));
}

// Allocated once and never destroyed.
VoriZurState& TheVoriZurState() {
  static VoriZurState* const state = new VoriZurState;
  return *state;
}

DeviceSlotHooks& SlotHooks(Hook hook) { return State().hooks[static_cast<size_t>(hook)]; }

void SetTestSeams(const TestSeams& seams) { State().seams = seams; }

// The request path is filled before the worker starts, so no hook can read it half-written.
void Start(const char* ini) {
  TraceRequestPath(ini, State().traceRequest, sizeof State().traceRequest);
  State().pattern.Start(SkinMain, ini);
}

// Only the file name part is searched for the last dot, so a dot in a folder name is kept. For
// example, "d\\v.ini" keeps "d\\v" and adds kTraceExtension. A result that does not fit leaves an
// empty path, which disables tracing. A zero capacity writes nothing.
void TraceRequestPath(const char* ini, char* out, size_t capacity) {
  if (capacity == 0) return;
  out[0] = '\0';
  if (ini == nullptr) return;
  const char* name = ini;
  for (const char* c = ini; *c != '\0'; ++c)
    if (*c == '\\' || *c == '/') name = c + 1;
  const char* dot = std::strrchr(name, '.');
  const size_t stem = dot != nullptr ? static_cast<size_t>(dot - ini) : std::strlen(ini);
  const int written = std::snprintf(out, capacity, "%.*s%s", static_cast<int>(stem), ini, kTraceExtension);
  if (written < 0 || static_cast<size_t>(written) >= capacity) out[0] = '\0';
}

bool WorkerEnded() { return State().ended.load(); }
bool Installed() { return State().installed.load(); }
IDirect3DDevice9* Device() { return State().device.load(); }
const SkinSettings& CurrentSettings() { return State().settings; }

// Settings go in before the device's atomic store.
void UseDevice(IDirect3DDevice9* device, const SkinSettings& settings) {
  ModuleState& state = State();
  state.settings = settings;
  state.startEnabled = settings.enabled;
  state.device.store(device);
}

// Follows the renderer cell to the renderer object and then to its device field, checking each
// step readable. Zero or a device value above kHighestDevice gives null.
IDirect3DDevice9* ReachableDevice(uintptr_t hostBase) {
  const uintptr_t cell = hostBase + game::GameRendererPtrB;
  if (!RangeReadable(cell, sizeof(uint32_t))) return nullptr;
  const uint32_t object = LoadHostU32(cell);
  if (object == 0 || !RangeReadable(HostPointer(object), kRendererReadable)) return nullptr;
  const uint32_t device = LoadHostU32(HostPointer(object) + game::kRendererDevice);
  if (device == 0 || device > kHighestDevice || !RangeReadable(HostPointer(device), sizeof(uint32_t))) return nullptr;
  return reinterpret_cast<IDirect3DDevice9*>(HostPointer(device));
}

// Up to kRedirectAttempts tries, with a pause after every failed try, including the last. An
// Unexpected site is retried too.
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

// Silent unless a trace is running. At most kTraceLines lines per trace, counted before
// formatting.
void SkinTrace(const char* format, ...) {
  ModuleState& state = State();
  if (state.traceState != 2 || state.traceLines >= kTraceLines) return;
  ++state.traceLines;
  char text[kTraceCapacity];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  Log("TRACE %s", text);
}

// Fills the diffuse, albedo and specular targets with 0. skinDrawn is cleared even without a
// device.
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

// The game's Reset is fetched before anything else runs. D3D9 refuses Reset while default-pool
// resources live, so the targets, variants and map go first. KeepLastError leaves the caller the
// thread's last-error value as the game's calls set it.
HRESULT VESK_STDCALL SkinReset(IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* parameters) {
  const auto reset = Saved<ResetFn>(Hook::Reset, device);
  {
    const KeepLastError keep;
    UnbindExtraTargets(device);
    ReleaseSssResources();
    ReleaseSkinVariants();
    ClearSkinShaderMap();
    VoriZurState& s = TheVoriZurState();
    // Every flag reads zero again, so the next frame checks targets and the scene target again.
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
    OnceASecond();
    SkinTrace("Present");
    AdvanceTrace();
  }
  const HRESULT result = present(device, source, destination, window, region);
  const KeepLastError keep;
  // Cleared after the frame is shown, so the next frame starts from empty targets.
  if (TheVoriZurState().skinDrawn) ClearSssTargets();
  ReadToggleKey();
  return result;
}

HRESULT VESK_STDCALL SkinStretchRect(IDirect3DDevice9* device, IDirect3DSurface9* source, const RECT* sourceRect,
                                     IDirect3DSurface9* destination, const RECT* destinationRect,
                                     D3DTEXTUREFILTERTYPE filter) {
  if (TracingHostCalls()) {
    const KeepLastError keep;
    TraceSurface("StretchRect de", 0, source);
    TraceSurface("StretchRect vers", 0, destination);
  }
  // The trace hooks only log; every argument passes unchanged.
  return Saved<StretchRectFn>(Hook::StretchRect, device)(device, source, sourceRect, destination, destinationRect,
                                                         filter);
}

HRESULT VESK_STDCALL SkinSetDepthStencilSurface(IDirect3DDevice9* device, IDirect3DSurface9* surface) {
  if (TracingHostCalls()) {
    const KeepLastError keep;
    TraceSurface("SetDepthStencil", 0, surface);
  }
  return Saved<SetSurfaceFn>(Hook::SetDepthStencilSurface, device)(device, surface);
}

HRESULT VESK_STDCALL SkinSetTexture(IDirect3DDevice9* device, DWORD stage, IDirect3DBaseTexture9* texture) {
  if (TracingHostCalls()) {
    const KeepLastError keep;
    TraceTexture(stage, texture);
  }
  return Saved<SetTextureFn>(Hook::SetTexture, device)(device, stage, texture);
}

HRESULT VESK_STDCALL SkinDrawIndexedPrimitive(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, INT baseVertex,
                                              UINT minIndex, UINT vertices, UINT startIndex, UINT primitives) {
  {
    const KeepLastError keep;
    // A non-negative row means a skin shader is bound; such draws are counted for the summary and
    // may be probed.
    const int32_t row = TheVoriZurState().currentRow;
    SkinTrace("DIP %u tri ps=%d", primitives, row);
    if (row >= 0) {
      ++State().sweat.skinDraws;
      ProbeSkinTextures(device);
    }
  }
  return Saved<DrawIndexedFn>(Hook::DrawIndexedPrimitive, device)(device, type, baseVertex, minIndex, vertices,
                                                                  startIndex, primitives);
}

// The host's sweat in c62 goes to the device as the rule makes it, in a copy of the
// host's constants: the host's own array is never written.
HRESULT VESK_STDCALL SkinSetPixelShaderConstantF(IDirect3DDevice9* device, UINT start, const float* data, UINT count) {
  const auto setConstants = Saved<SetConstantsFn>(Hook::SetPixelShaderConstantF, device);
  if (!SetsSweatRegister(start, data, count)) return setConstants(device, start, data, count);
  // The float index of c62 in data. For example, start 60 with four floats a register gives 8, so
  // c62 is data[8] to data[11].
  const size_t at = (kSweatRegister - start) * kRegisterFloats;
  float c62[kRegisterFloats];
  std::memcpy(c62, data + at, sizeof c62);
  if (!IsHostSweat(c62)) return setConstants(device, start, data, count);
  ModuleState& state = State();
  state.sweat.Send(c62[0]);
  const float value = SweatValue(c62[0], state.settings, true);
  // More registers than the copy holds, or an unchanged value, send the game's data as it is.
  if (count > kMaxRewrittenRegisters || value == c62[0]) return setConstants(device, start, data, count);
  ++state.sweat.retouches;
  float copy[kMaxRewrittenRegisters * kRegisterFloats];
  std::memcpy(copy, data, count * kRegisterFloats * sizeof(float));
  // x takes the new value and y its complement, so the pair still sums to 1.
  copy[at] = value;
  copy[at + 1] = 1.0f - value;
  return setConstants(device, start, copy, count);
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
  // Nothing is done with no device, after a failed setup, or with Enabled off.
  if (device == nullptr || s.sssFailed || !CurrentSettings().enabled) return;
  UnbindExtraTargets(device);
  IDirect3DSurface9* surface = nullptr;
  if (SUCCEEDED(device->GetRenderTarget(0, &surface)) && surface != nullptr) {
    D3DSURFACE_DESC description{};
    const bool described = SUCCEEDED(surface->GetDesc(&description));
    if (described) NoteSceneTarget(device, description);
    surface->Release();
    // Without skin drawn nothing is cleared. When the render target cannot be read, the targets
    // are cleared anyway.
    if (!s.skinDrawn) return;
  }
  ClearSssTargets();
}
