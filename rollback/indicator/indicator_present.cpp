/*
 * Draws the online indicator onto the host's back buffer from inside a hooked Direct3D 9 Present.
 * A thread started by StartIndicatorDeviceThread polls host memory through FindHostDevice until it
 * finds the device, then HookDevicePresent puts PresentHook in the device's method table through
 * g_presentTable. On each Present the hook reads the session state, takes the back buffer, fills
 * the indicator's rectangles with ColorFill, draws the takeover overlay on the first pass and then
 * calls the Present it replaced. Every Direct3D call goes straight through a method table slot.
 */
#include "rollback/indicator/indicator_present.h"

#include <atomic>
#include <climits>

#include "common/host/host_address.h"
#include "common/host/host_game.h"
#include "common/memory/memory_region.h"
#include "common/test_seams.h"
#include "rollback/diagnostics/log.h"
#include "rollback/frame/settings.h"
#include "rollback/frame/shared_state.h"
#include "rollback/indicator/present_images.h"
#include "rollback/memory/host_memory.h"
#include "rollback/net/desync/desync.h"
#include "rollback/net/online/online_host.h"
#include "rollback/net/online/online_state.h"
#include "rollback/net/session/lobby_session.h"

namespace vesk::rollback {
namespace {

// Slot indices into the COM method tables that Method reads, one per call named.
constexpr size_t kReleaseMethod = 2;
constexpr size_t kGetBackBufferMethod = 18;
constexpr size_t kColorFillMethod = 35;
constexpr size_t kSurfaceGetDescMethod = 12;
constexpr uint32_t kMonoBackBuffer = 0;  // D3DBACKBUFFER_TYPE_MONO
// Host cells are four bytes, read with PeekU32.
constexpr uint32_t kHostCell = 4;

using PresentFn = long(VESK_STDCALL*)(void*, const void*, const void*, void*, const void*);
using ReleaseFn = unsigned long(VESK_STDCALL*)(void*);
using GetBackBufferFn = long(VESK_STDCALL*)(void* device, uint32_t swapChain, uint32_t buffer, uint32_t type,
                                            void** surface);
using ColorFillFn = long(VESK_STDCALL*)(void* device, void* surface, const RECT* rect, uint32_t colour);
using GetDescFn = long(VESK_STDCALL*)(void* surface, void* description);

// D3DSURFACE_DESC.
struct SurfaceDescription {
  uint32_t format;
  uint32_t type;
  uint32_t usage;
  uint32_t pool;
  uint32_t multiSampleType;
  uint32_t multiSampleQuality;
  uint32_t width;
  uint32_t height;
};

// Keyed by device, Previous gives the Present each hooked device's slot held before PresentHook.
DeviceSlotHooks g_presentTable{kPresentSlot, reinterpret_cast<uintptr_t>(&PresentHook)};

template <typename Fn>
Fn Method(void* object, size_t slot) {
  // The object's first word is its method table; the slot-th entry is the method's address.
  return reinterpret_cast<Fn>((*static_cast<uintptr_t**>(object))[slot]);
}

struct BackBuffer {
  void* device;
  void* surface;
  int32_t width;
  int32_t height;
};

void FillOnBackBuffer(void* context, const FillRect& wanted) {
  const auto* target = static_cast<const BackBuffer*>(context);
  FillRect rect = wanted;
  // A large scale outgrows a small buffer: ColorFill refuses a rectangle that leaves it.
  if (!ClipToBuffer(rect, target->width, target->height)) return;
  const RECT area{rect.left, rect.top, rect.right, rect.bottom};
  Method<ColorFillFn>(target->device, kColorFillMethod)(target->device, target->surface, &area, rect.colour);
}

void DrawIndicatorOn(void* device) {
  const IndicatorState state = ReadIndicatorState();
  const uint32_t colour = IndicatorColour(state);
  // No back buffer is taken when nothing is to be drawn.
  if (colour == kNoIndicator) return;
  void* surface = nullptr;
  // GetBackBuffer adds a reference to the surface, balanced by the Release at the end.
  if (Method<GetBackBufferFn>(device, kGetBackBufferMethod)(device, 0, 0, kMonoBackBuffer, &surface) < 0 ||
      surface == nullptr)
    return;
  SurfaceDescription description{};
  const bool hasSize = Method<GetDescFn>(surface, kSurfaceGetDescMethod)(surface, &description) >= 0;
  // With the size unknown, INT_MAX lets ClipToBuffer keep every rectangle, and hasSize false keeps
  // the square in the corner.
  BackBuffer target{device, surface, hasSize ? static_cast<int32_t>(description.width) : INT_MAX,
                    hasSize ? static_cast<int32_t>(description.height) : INT_MAX};
  const IndicatorContent content = ComputeIndicatorContent(state);
  const IndicatorPoint at =
      IndicatorPlace(state, ComputeIndicatorWidths(content, state.scale), hasSize, target.width, target.height);
  FillSink sink{&FillOnBackBuffer, &target};
  DrawIndicator(sink, state, content, at, colour);
  Method<ReleaseFn>(surface, kReleaseMethod)(surface);
}

// VirtualQuery first, then a guarded read of the 32-bit host cell.
bool ReadCheckedCell(uintptr_t address, uint32_t* value) {
  // The four bytes must be readable before PeekU32 reads them; a zero address fails outright.
  if (address == 0 || !RangeReadable(address, kHostCell)) return false;
  *value = PeekU32(address);
  return true;
}

// A pointer of the process (an object's method table, a slot of it).
bool ReadCheckedPointer(uintptr_t address, uintptr_t* value) {
  if (address == 0 || !RangeReadable(address, sizeof *value)) return false;
  return SafeRead(value, address, sizeof *value);
}

DWORD WINAPI IndicatorDeviceThread(void* parameter) {
  const auto expected = reinterpret_cast<uintptr_t>(parameter);
  // Up to kDeviceFinderTries tries, kDeviceFinderWaitMs apart; a zero host base counts as a failed
  // try.
  for (uint32_t attempt = 0; attempt < kDeviceFinderTries; ++attempt) {
    const uintptr_t base = GetHostBase();
    void* device = base != 0 ? FindHostDevice(base, expected) : nullptr;
    if (device != nullptr) {
      // Stops at the first device found, whatever outcome the hook reports.
      HookDevicePresent(device);
      return 0;
    }
    Attendre(kDeviceFinderWaitMs);
  }
  LogLine("Indicateur : device du jeu introuvable (1800 essais), recherche arretee.", false);
  return 0;
}

}  // namespace

DeviceSlotHooks& PresentTable() { return g_presentTable; }

DeviceSlotHooks::Outcome HookDevicePresent(void* device) {
  const DeviceSlotHooks::Outcome outcome = g_presentTable.Hook(device);
  // Only Placed and TableLimit are logged; other outcomes pass silently.
  if (outcome == DeviceSlotHooks::Outcome::Placed) LogLine("Indicateur : affichage accroche.", false);
  if (outcome == DeviceSlotHooks::Outcome::TableLimit)
    LogLine("Indicateur : REFUS (4 classes de device deja accrochees).", false);
  return outcome;
}

long VESK_STDCALL PresentHook(void* device, const void* sourceRect, const void* destRect, void* window,
                              const void* dirtyRegion) {
  const uintptr_t previous = g_presentTable.Previous(device);
  const ImagePass pass;
  // A skipped pass returns kImageSkipped at once, drawing nothing and calling no earlier Present.
  if (pass.Skips()) return kImageSkipped;
  // Never report an image as presented when no Present was called.
  if (previous == 0) return kInvalidCall;
  // Drawing comes before the earlier Present so it lands on the back buffer that Present shows.
  DrawIndicatorOn(device);
  if (pass.First()) DrawTakeoverOverlay(device);
  return reinterpret_cast<PresentFn>(previous)(device, sourceRect, destRect, window, dirtyRegion);
}

IndicatorState ReadIndicatorState() {
  IndicatorState state;
  state.wanted = IndicatorWanted.load() != 0;
  state.netcodeDriving = NetcodeDriving.load() != 0;
  // With the indicator off or the netcode not driving, the other fields keep their defaults and
  // IndicatorColour gives no indicator.
  if (!state.wanted || !state.netcodeDriving) return state;
  state.onlineMatch = OnlineMatchRunning();
  state.phaseActive = PhaseActive.load() != 0;
  state.gamePhase = PeekHostU32(kGamePhase);
  state.desyncSeen = DesyncCount.load() != 0;
  state.settingsMismatch = PeerSettingsMismatch.load() != 0;
  state.pingMeasured = PingMeasured.load() != 0;
  state.ping = SmoothedPing.load();
  // Unsigned subtraction stays right across a GetTickCount wrap: now 5 and last 0xFFFFFFF0 give
  // 21.
  state.packetAgeMs = GetTickCount() - LastInputPacketTick.load();
  state.predictionBarred = PredictionBarredNow.load() != 0;
  state.delay = CurrentDelay;
  state.showText = IndicatorText != 0;
  state.showPing = IndicatorPing != 0;
  state.french = IndicatorFrench != 0;
  // Only IndicatorPosition 1 centres; any other value means the corner.
  state.centred = IndicatorPosition == 1;
  state.height = IndicatorHeight;
  state.scale = static_cast<int32_t>(IndicatorSize);
  return state;
}

void* FindHostDevice(uintptr_t hostBase, uintptr_t expectedDirect3DTable) {
  uint32_t renderer = 0, device = 0, direct3d = 0;
  // Follows the renderer cell to its device and Direct3D cells, each read only after
  // RangeReadable.
  if (!ReadCheckedCell(hostBase + game::GameRendererPtr, &renderer) || renderer == 0) return nullptr;
  if (!ReadCheckedCell(HostPointer(renderer) + game::kRendererDevice, &device) ||
      !ReadCheckedCell(HostPointer(renderer) + game::kRendererDirect3D, &direct3d))
    return nullptr;
  uintptr_t direct3dTable = 0, deviceTable = 0, present = 0;
  if (direct3d == 0 || !ReadCheckedPointer(HostPointer(direct3d), &direct3dTable)) return nullptr;
  // The Direct3D object's method table must equal the caller's, or the cells are not taken as the
  // host's device.
  if (direct3dTable != expectedDirect3DTable || device == 0) return nullptr;
  if (!ReadCheckedPointer(HostPointer(device), &deviceTable) || deviceTable == 0) return nullptr;
  // The device is returned only when its method table's Present slot is readable.
  if (!ReadCheckedPointer(deviceTable + kPresentSlot * sizeof present, &present)) return nullptr;
  return reinterpret_cast<void*>(HostPointer(device));
}

bool StartIndicatorDeviceThread(uintptr_t direct3DMethodTable) {
  // The expected table travels to the thread as its parameter.
  HANDLE thread = CreateThread(nullptr, 0, IndicatorDeviceThread, reinterpret_cast<void*>(direct3DMethodTable), 0,
                               nullptr);
  if (thread == nullptr) return false;
  // Closing the handle leaves the thread running until it hooks a device or gives up.
  CloseHandle(thread);
  return true;
}

}  // namespace vesk::rollback
