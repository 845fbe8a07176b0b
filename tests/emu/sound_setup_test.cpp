// VeskRollback's XAudio2 2.7 set-up as the plug-in runs it, on a stand-in engine and
// voices: the engine made through COM, then Initialize, CreateMasteringVoice,
// CreateSourceVoice, the Start and submit swaps on the source voice's method table,
// DestroyVoice on both voices and the engine's Release. Each stand-in method removes the
// bytes XAudio2 2.7 declares it to take, `this` on the stack, so a call that pushes a
// word more or fewer leaves the stack unbalanced inside the guarded step, which then
// gives up: a call never made, a fault, or arguments out of place.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/emu/stand_ins.h"

namespace emu {
namespace {

// IXAudio2 (2.7): QueryInterface, AddRef, Release, GetDeviceCount, GetDeviceDetails,
// Initialize, RegisterForCallbacks, UnregisterForCallbacks, CreateSourceVoice,
// CreateSubmixVoice, CreateMasteringVoice; stack words, `this` not counted.
const std::vector<uint8_t> kEngineArguments = {2, 0, 0, 1, 2, 2, 1, 1, 7, 7, 6};
// IXAudio2Voice's nineteen methods (DestroyVoice last), then the source voice's Start,
// Stop and SubmitSourceBuffer.
const std::vector<uint8_t> kVoiceArguments = {1, 1, 1, 2, 2, 2, 4, 3, 2, 1, 3, 2, 2, 1, 3, 2, 6, 4, 0, 2, 2, 2};
constexpr size_t kRelease = 2, kInitialize = 5, kCreateSourceVoice = 8, kCreateMasteringVoice = 10;
constexpr size_t kDestroyVoice = 18, kStart = 19, kSubmit = 21;

constexpr uint32_t kEngineClassFirstWord = 0x5a508685;      // CLSID of the XAudio2 2.7 engine
constexpr uint32_t kEngineInterfaceFirstWord = 0x8bcf1f58;  // IID of IXAudio2 (2.7)
constexpr uint32_t kProcessor = 1;                          // XAUDIO2_DEFAULT_PROCESSOR
constexpr uint32_t kChannels = 2, kSampleRate = 44100;

class SoundSetupTest : public X86Test {};

TEST_F(SoundSetupTest, EachEngineAndVoiceCallRemovesWhatXAudio2DeclaresAndTheSwapsAreMade) {
  FakeCom engine{m, kEngineArguments};
  FakeCom master{m, kVoiceArguments};
  FakeCom source{m, kVoiceArguments};
  engine.method(kCreateMasteringVoice).Out(m, 1, static_cast<uint32_t>(master.object()));
  engine.method(kCreateSourceVoice).Out(m, 1, static_cast<uint32_t>(source.object()));
  uint32_t classWord = 0, interfaceWord = 0;
  int uninitialized = 0;
  m.Provide("CoInitializeEx", 8, [](Machine&, const Args&) -> uint64_t { return 0; });
  m.Provide("CoCreateInstance", 20, [&](Machine& machine, const Args& a) -> uint64_t {
    classWord = machine.Load<uint32_t>(a[0]);
    interfaceWord = machine.Load<uint32_t>(a[3]);
    machine.Store<uint32_t>(a[4], static_cast<uint32_t>(engine.object()));
    return 0;
  });
  m.Provide("CoUninitialize", 0, [&](Machine&, const Args&) -> uint64_t {
    ++uninitialized;
    return 0;
  });

  WriteRegisters(m, kMarkers);
  m.Call(m.Function("rollback::HookSourceVoices"), {});
  ExpectNoFault(m);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(classWord, kEngineClassFirstWord);
  EXPECT_EQ(interfaceWord, kEngineInterfaceFirstWord);

  const StandIn& initialize = engine.method(kInitialize);
  ASSERT_EQ(initialize.Calls(m), 1u);
  EXPECT_EQ(initialize.Word(m, 0), engine.object());
  EXPECT_EQ(initialize.Word(m, 1), 0u);
  EXPECT_EQ(initialize.Word(m, 2), kProcessor);

  // (this, voice out, channels, sample rate, flags, device, effect chain)
  const StandIn& createMaster = engine.method(kCreateMasteringVoice);
  ASSERT_EQ(createMaster.Calls(m), 1u);
  const std::vector<uint32_t> masterWords = {kChannels, kSampleRate, 0, 0, 0};
  for (uint32_t i = 0; i < masterWords.size(); ++i) EXPECT_EQ(createMaster.Word(m, 2 + i), masterWords[i]) << i;

  // (this, voice out, format, flags, maximum frequency ratio, callback, sends, effects)
  const StandIn& createSource = engine.method(kCreateSourceVoice);
  ASSERT_EQ(createSource.Calls(m), 1u);
  EXPECT_NE(createSource.Word(m, 2), 0u);
  const std::vector<uint32_t> sourceWords = {0, Bits(2.0f), 0, 0, 0};
  for (uint32_t i = 0; i < sourceWords.size(); ++i) EXPECT_EQ(createSource.Word(m, 3 + i), sourceWords[i]) << i;

  EXPECT_NE(source.SlotValue(m, kStart), source.method(kStart).code);
  EXPECT_NE(source.SlotValue(m, kSubmit), source.method(kSubmit).code);
  for (const FakeCom* voice : {&source, &master}) {
    EXPECT_EQ(voice->method(kDestroyVoice).Calls(m), 1u);
    EXPECT_EQ(voice->method(kDestroyVoice).Word(m, 0), voice->object());
  }
  EXPECT_EQ(engine.method(kRelease).Calls(m), 1u);
  EXPECT_EQ(engine.method(kRelease).Word(m, 0), engine.object());
  EXPECT_EQ(uninitialized, 1);
}

}  // namespace
}  // namespace emu
