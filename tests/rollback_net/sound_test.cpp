// The service thread's sound hooks in the fake host: the SetEvent import slot, taken
// only from SetEvent itself, and the XAudio2 2.7 source voices' Start and submit,
// placed through a throwaway engine and reached by every later voice. Both hand every
// call on.
#include <windows.h>
#include <gtest/gtest.h>
#include <mmreg.h>
#include <objbase.h>

#include "common/host/host_address.h"
#include "common/host/host_game.h"
#include "rollback/memory/host_memory.h"
#include "rollback/net/service/sound_hooks.h"
#include "rollback/net/service/sound_relays.h"
#include "tests/rollback/test_log.h"
#include "testsupport/fake_host.h"

namespace vesk::rollback {
namespace {

using SetEventFn = BOOL(WINAPI*)(HANDLE);

uintptr_t SetEventOf(const char* module) {
  return reinterpret_cast<uintptr_t>(GetProcAddress(GetModuleHandleA(module), "SetEvent"));
}

bool InThisImage(uintptr_t address) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(HostBase());
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(HostBase() + dos->e_lfanew);
  return address >= HostBase() && address < HostBase() + nt->OptionalHeader.SizeOfImage;
}

TEST(SetEventSlot, StockValues) {
  EXPECT_TRUE(IsStockSetEvent(0x7B60F81C, 0x7B60F81C, 0x7B0764D0));
  EXPECT_TRUE(IsStockSetEvent(0x7B0764D0, 0x7B60F81C, 0x7B0764D0));
  EXPECT_FALSE(IsStockSetEvent(0x7B60F820, 0x7B60F81C, 0x7B0764D0));
  EXPECT_FALSE(IsStockSetEvent(0, 0x7B60F81C, 0));  // a missing export never matches
}

TEST(SetEventSlot, TakenFromSetEventOnlyAndHandedOn) {
  SetHostBase(HostBase());
  TestLog log;
  const uint32_t stock = test::ReadHostU32(game::GameSetEventSlot);
  ASSERT_EQ(stock, SetEventOf("kernel32.dll"));
  test::WriteHostU32(game::GameSetEventSlot, stock + 4);
  HookSetEventImport();
  EXPECT_EQ(test::ReadHostU32(game::GameSetEventSlot), stock + 4);

  test::WriteHostU32(game::GameSetEventSlot, stock);
  HookSetEventImport();
  const uint32_t hook = test::ReadHostU32(game::GameSetEventSlot);
  EXPECT_NE(hook, stock);
  EXPECT_TRUE(InThisImage(hook));
  EXPECT_EQ(ReplacedSetEvent(), stock);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_TRUE(reinterpret_cast<SetEventFn>(HostPointer(hook))(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  CloseHandle(event);
  FlushLog(0);
  EXPECT_EQ(Count(log.Text(), "Son : REFUS de l accroche SetEvent."), 1u) << log.Text();
  EXPECT_EQ(Count(log.Text(), "Son : SetEvent du fil du combat suivi."), 1u) << log.Text();
}

// XAudio2 2.7, called by method index as the host calls it.
constexpr GUID kEngineClass = {0x5a508685, 0xa254, 0x4fba, {0x9b, 0x82, 0x9a, 0x24, 0xb0, 0x03, 0x06, 0xaf}};
constexpr GUID kEngineInterface = {0x8bcf1f58, 0x9fe7, 0x4583, {0x8a, 0xc6, 0xe2, 0xad, 0xc4, 0x65, 0xc8, 0xbb}};

template <typename R, typename... A>
R Method(void* object, int index, A... arguments) {
  return reinterpret_cast<R (*)(void*, A...)>((*static_cast<uintptr_t**>(object))[index])(object, arguments...);
}

struct AudioBuffer {  // the engine's buffer description
  uint32_t flags;
  uint32_t bytes;
  const uint8_t* data;
  uint32_t playBegin, playLength, loopBegin, loopLength, loopCount;
  void* context;
};

TEST(SourceVoices, EveryLaterVoiceGoesThroughTheHooks) {
  // The host keeps its engine for the life of the process, and with it the engine's module.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  void* engine = nullptr;
  ASSERT_TRUE(SUCCEEDED(CoCreateInstance(kEngineClass, nullptr, CLSCTX_INPROC_SERVER, kEngineInterface, &engine)));
  ASSERT_TRUE(SUCCEEDED((Method<HRESULT>(engine, kEngineInitialize, 0u, 1u))));
  TestLog log;
  HookSourceVoices();
  FlushLog(0);
  ASSERT_EQ(Count(log.Text(), "Son : voix XAudio2 2.7 suivies (sons des recalculs dedoublonnes)."), 1u) << log.Text();

  void* master = nullptr;
  ASSERT_TRUE(SUCCEEDED((Method<HRESULT>(engine, kEngineCreateMasteringVoice, &master, 2u, 44100u, 0u, 0u,
                                         static_cast<void*>(nullptr)))));
  const WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
  void* voice = nullptr;
  ASSERT_TRUE(SUCCEEDED((Method<HRESULT>(engine, kEngineCreateSourceVoice, &voice, &format, 0u, 2.0f,
                                         static_cast<void*>(nullptr), static_cast<void*>(nullptr),
                                         static_cast<void*>(nullptr)))));
  const uintptr_t* table = *static_cast<uintptr_t**>(voice);
  EXPECT_TRUE(InThisImage(table[kSourceVoiceStart]));
  EXPECT_TRUE(InThisImage(table[kSourceVoiceSubmit]));
  EXPECT_FALSE(InThisImage(ReplacedVoiceStart()));
  EXPECT_FALSE(InThisImage(ReplacedVoiceSubmit()));
  const uint8_t silence[64] = {};
  const AudioBuffer buffer = {0, sizeof silence, silence, 0, 0, 0, 0, 0, nullptr};
  EXPECT_EQ((Method<HRESULT>(voice, kSourceVoiceSubmit, &buffer, static_cast<const void*>(nullptr))), S_OK);
  EXPECT_EQ((Method<HRESULT>(voice, kSourceVoiceStart, 0u, 0u)), S_OK);
  Method<void>(voice, kVoiceDestroy);
  Method<void>(master, kVoiceDestroy);
  Method<ULONG>(engine, kEngineRelease);
}

// Run with an audio stack that has no device at all: the engine refuses, or faults
// inside (as wine's does), and either way the step ends with its refusal line.
TEST(NoSoundDevice, TheVoicesAreRefusedAndTheProcessGoesOn) {
  TestLog log;
  HookSourceVoices();
  FlushLog(0);
  EXPECT_EQ(Count(log.Text(), "Son : REFUS de l accroche XAudio2 2.7."), 1u) << log.Text();
  EXPECT_EQ(ReplacedVoiceStart(), 0u);
}

}  // namespace
}  // namespace vesk::rollback
