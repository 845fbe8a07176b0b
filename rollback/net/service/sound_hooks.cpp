#include "rollback/net/service/sound_hooks.h"

#include <windows.h>
#include <mmreg.h>
#include <objbase.h>

#include "common/host/host_call.h"
#include "common/host/host_game.h"
#include "common/memory/guarded.h"
#include "rollback/diagnostics/log.h"
#include "rollback/memory/host_memory.h"
#include "rollback/net/service/sound_relays.h"

namespace vesk::rollback {
namespace {

// XAudio2 2.7's engine class and interface.
constexpr GUID kXAudio27Class = {0x5a508685, 0xa254, 0x4fba, {0x9b, 0x82, 0x9a, 0x24, 0xb0, 0x03, 0x06, 0xaf}};
constexpr GUID kXAudio27Interface = {0x8bcf1f58, 0x9fe7, 0x4583, {0x8a, 0xc6, 0xe2, 0xad, 0xc4, 0x65, 0xc8, 0xbb}};
constexpr uint32_t kDefaultProcessor = 1;
constexpr uint32_t kMasterChannels = 2;
constexpr uint32_t kSampleRate = 44100;
constexpr uint32_t kDefaultDevice = 0;
constexpr WORD kSourceChannels = 1;
constexpr WORD kSourceBits = 16;
constexpr WORD kSourceBlockAlign = kSourceChannels * kSourceBits / 8;
constexpr float kMaxFrequencyRatio = 2.0f;

uintptr_t ExportOf(const char* module, const char* name) {
  HMODULE handle = GetModuleHandleA(module);
  return handle == nullptr ? 0 : reinterpret_cast<uintptr_t>(GetProcAddress(handle, name));
}

// The engine's and the voices' methods, as XAudio2 2.7 declares them: the system's
// convention, the object first, then the method's own arguments.
using ReleaseFn = ULONG(VESK_STDCALL*)(void* engine);
using InitializeFn = HRESULT(VESK_STDCALL*)(void* engine, uint32_t flags, uint32_t processor);
using CreateSourceVoiceFn = HRESULT(VESK_STDCALL*)(void* engine, void** voice, const WAVEFORMATEX* format,
                                                   uint32_t flags, float maxFrequencyRatio, void* callback,
                                                   const void* sends, const void* effects);
using CreateMasteringVoiceFn = HRESULT(VESK_STDCALL*)(void* engine, void** voice, uint32_t channels,
                                                      uint32_t sampleRate, uint32_t flags, uint32_t device,
                                                      const void* effects);
using DestroyVoiceFn = void(VESK_STDCALL*)(void* voice);

template <typename Fn>
Fn Method(void* object, int slot) {
  return reinterpret_cast<Fn>((*static_cast<uintptr_t* const*>(object))[slot]);
}

WAVEFORMATEX SourceFormat() {
  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = kSourceChannels;
  format.nSamplesPerSec = kSampleRate;
  format.nAvgBytesPerSec = kSampleRate * kSourceBlockAlign;
  format.nBlockAlign = kSourceBlockAlign;
  format.wBitsPerSample = kSourceBits;
  return format;
}

// With an initialised engine: a mastering voice and a source voice, the two swaps,
// then both voices destroyed. False when a call failed or a slot was not replaced.
bool SwapThroughVoices(void* engine) {
  void* master = nullptr;
  if (FAILED(Method<CreateMasteringVoiceFn>(engine, kEngineCreateMasteringVoice)(
          engine, &master, kMasterChannels, kSampleRate, 0, kDefaultDevice, nullptr)))
    return false;
  void* source = nullptr;
  const WAVEFORMATEX format = SourceFormat();
  const bool created = SUCCEEDED(Method<CreateSourceVoiceFn>(engine, kEngineCreateSourceVoice)(
      engine, &source, &format, 0, kMaxFrequencyRatio, nullptr, nullptr, nullptr));
  const bool swapped = created && PlaceVoiceMethodHooks(*static_cast<uintptr_t**>(source));
  if (created) Method<DestroyVoiceFn>(source, kVoiceDestroy)(source);
  Method<DestroyVoiceFn>(master, kVoiceDestroy)(master);
  return swapped;
}

bool SwapThroughEngine() {
  void* engine = nullptr;
  if (FAILED(CoCreateInstance(kXAudio27Class, nullptr, CLSCTX_INPROC_SERVER, kXAudio27Interface, &engine)))
    return false;
  const bool placed = SUCCEEDED(Method<InitializeFn>(engine, kEngineInitialize)(engine, 0, kDefaultProcessor)) &&
                      SwapThroughVoices(engine);
  Method<ReleaseFn>(engine, kEngineRelease)(engine);
  return placed;
}

// A fault inside the engine (an audio stack without a device has been seen to fault
// there) abandons the step where it stands: nothing more is called on an engine that
// may hold its own locks.
bool PlaceVoiceHooks() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return false;
  bool placed = false;
  auto body = [&] { placed = SwapThroughEngine(); };
  if (!GuardedRun(body)) return false;
  CoUninitialize();
  return placed;
}

}  // namespace

void HookSetEventImport() {
  auto* slot = reinterpret_cast<uint32_t*>(GetHostBase() + game::GameSetEventSlot);
  if (PlaceSetEventHook(slot, ExportOf("kernel32.dll", "SetEvent"), ExportOf("kernelbase.dll", "SetEvent"))) {
    LogLine("Son : SetEvent du fil du combat suivi.", false);
    return;
  }
  LogLine("Son : REFUS de l accroche SetEvent.", false);
}

void HookSourceVoices() {
  if (PlaceVoiceHooks()) {
    LogLine("Son : voix XAudio2 2.7 suivies (sons des recalculs dedoublonnes).", false);
    return;
  }
  LogLine("Son : REFUS de l accroche XAudio2 2.7.", false);
}

}  // namespace vesk::rollback
