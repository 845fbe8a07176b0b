/*
 * Replaces the host's per-image update callback and sends each image either down the stepless path
 * or through the rollback decision around the host's update. The service thread polls
 * PlaceUpdateHook until the callback slot holds the stock function. It then swaps in UpdateHook by
 * compare-exchange and keeps the stock pointer for CallReplacedUpdate. BindImageStep's export,
 * asked with the current mode, decides whether an image carries a logic step.
 */
#include "rollback/loop/hooks/update_hook.h"

#include <atomic>

#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/test_seams.h"
#include "rollback/diagnostics/log.h"
#include "rollback/frame/shared_state.h"
#include "rollback/loop/decision/decision.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/loop/state/loop_seams.h"
#include "rollback/loop/state/loop_state.h"
#include "rollback/memory/host_memory.h"

namespace vesk::rollback {
namespace {

using UpdateFn = void(VESK_CDECL*)();

constexpr const char* kImageStepModules[] = {"Tarn-HighFps.asi", "VeskTools.asi"};
constexpr const char* kImageStepExport = "HighFps_ImageAvecPas";
constexpr int kModeOnlinePhase = 1;
constexpr int kModeArmed = 2;
constexpr int kModeOff = 0;

std::atomic<ImageStepFn> g_imageStep{nullptr};
bool g_bindTried = false;
DWORD g_lastBindTry = 0;
std::atomic<uint32_t> g_replacedUpdate{0};
bool g_updatePlaced = false;
bool g_takenLogged = false;

ImageStepFn FindImageStep() {
  for (const char* name : kImageStepModules) {
    HMODULE module = GetModuleHandleA(name);
    if (module == nullptr) continue;
    FARPROC found = GetProcAddress(module, kImageStepExport);
    if (found != nullptr) return reinterpret_cast<ImageStepFn>(found);
  }
  return nullptr;
}

void CallReplacedUpdate() {
  const uint32_t update = g_replacedUpdate.load();
  if (update != 0) HostFunction<UpdateFn>(HostPointer(update))();
}

// An image the core plug-in only smooths: the host's update runs with one step fewer
// and no decision is made.
void RunSteplessImage() {
  UpdateCounter.fetch_add(1);
  SkipNextSceneUpdate = 0;
  // Stale gate and skip flags are cleared so an earlier image's values cannot hold or skip work in
  // this one.
  StepHeld.store(0);
  RollbackCount.store(kHoldOneStep);
  TakeUpdateStart();
  CallReplacedUpdate();
  if (PhaseActive.load() != 0 && Seams.receiveOnSteplessImage()) Seams.receiveInputs();
}

bool SteplessImage() {
  const ImageStepFn imageStep = BindImageStep();
  // Without a binding, every image is treated as carrying a logic step.
  return imageStep != nullptr && imageStep(ImageStepMode()) == 0;
}

}  // namespace

bool BindingDue(bool tried, DWORD lastTry, DWORD now, DWORD retryMs) { return !tried || now - lastTry >= retryMs; }

ImageStepFn BindImageStep() {
  ImageStepFn bound = g_imageStep.load();
  if (bound != nullptr) return bound;
  const DWORD now = GetTickCount();
  // Tries at most once per scaled retry interval. DWORD subtraction keeps the test right across
  // the GetTickCount wrap-around.
  if (!BindingDue(g_bindTried, g_lastBindTry, now, ScaledWait(kImageStepBindRetryMs))) return nullptr;
  g_bindTried = true;
  g_lastBindTry = now;
  // The last-error value is saved and restored, so failed module lookups leave the thread's error
  // state as it was.
  const DWORD lastError = GetLastError();
  bound = FindImageStep();
  SetLastError(lastError);
  if (bound == nullptr) return nullptr;
  g_imageStep.store(bound);
  LogLine(
      "HighFps detecte : images sans pas de logique suivies (match en rollback : aussi avant Fight et apres le K.O.).",
      false);
  return bound;
}

int ImageStepMode() {
  if (PhaseActive.load() != 0) return kModeOnlinePhase;
  if (OnlineFightArmed.load() != 0 && GameNetcodeFallback.load() == 0) return kModeArmed;
  return kModeOff;
}

void VESK_CDECL UpdateHook() {
  if (SteplessImage()) {
    RunSteplessImage();
    return;
  }
  // Catch-up steps are stored before the host's update, so StepCountHook can add them when the
  // host asks for its step count. PostFrame and the takeover run afterwards, so they see the
  // update's result.
  if (Seams.takeoverEnabled()) CatchUpCount.store(Seams.catchUpSteps());
  DecideRollback(ReadHostView());
  CallReplacedUpdate();
  PostFrame();
  if (Seams.takeoverEnabled()) Seams.takeoverAfterUpdate();
}

UpdatePlacement PlaceUpdateHook() {
  if (g_updatePlaced) return UpdatePlacement::AlreadyPlaced;
  const uintptr_t base = GetHostBase();
  const auto stock = static_cast<uint32_t>(base + kStockUpdateFunction);
  const uint32_t current = PeekHostU32(kGameUpdateCallback);
  if (current == 0) return UpdatePlacement::Waiting;
  // The slot belongs to another module. The message is logged once, and the hook is never placed
  // over it.
  if (current != stock) {
    if (!g_takenLogged)
      LogLine(
          "Mises a jour : le point est deja pris par un autre module (Replay Takeover actif ?) : rollback "
          "impossible.",
          false);
    g_takenLogged = true;
    return UpdatePlacement::TakenByAnother;
  }
  uint32_t hook = 0;
  // A hook address that does not fit in 32 bits cannot go in the slot, so placement keeps waiting.
  if (!ToHostPointer(reinterpret_cast<uintptr_t>(&UpdateHook), &hook)) return UpdatePlacement::Waiting;
  g_replacedUpdate.store(stock);
  bool exchanged = false;
  auto* slot = reinterpret_cast<uint32_t*>(base + kGameUpdateCallback);
  // The exchange writes only if the slot still holds the stock function, so a module that took the
  // slot in between is not overwritten.
  if (!CompareExchangeSlotU32(slot, stock, hook, &exchanged) || !exchanged) return UpdatePlacement::Waiting;
  g_updatePlaced = true;
  LogLine("Mises a jour du jeu suivies.", false);
  return UpdatePlacement::Placed;
}

uint32_t ReplacedUpdate() { return g_replacedUpdate.load(); }

}  // namespace vesk::rollback
