// The host's native effect machinery as the costume effects meet it, in the fake host:
// the Schoolgirl effect's bank record and work pack in the common model (the bank
// answering the Schoolgirl test key only, both test keys recorded), the host's
// class tables, the supported build's first bytes at the routines that are compared,
// an effect context, the actor list, and test functions in place of the host routines
// that write down each call. A fighter on side 0 owns the effects. Written from the
// tests' own reading of the host, not from the plug-in's constants.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "extra/costume/effects/native_effect.h"
#include "tests/extra_costume_events/events_fixture.h"

namespace vesk::test::fx {

// Host offsets.
inline constexpr uint32_t GameActorList = 0x206C514;
inline constexpr uint32_t GameEffectClassTable = 0xBD8618;
inline constexpr uint32_t GameEffectSystemPtr = 0xEC8F98;
inline constexpr uint32_t GameEffectClass = 0xBDAE70;       // 32 bytes; the class pointer is its +4
inline constexpr uint32_t GameSphereClass = 0x96CD80;       // table from 0x96CD7C
inline constexpr uint32_t GameRibbonClass = 0x96CD3C;       // table from 0x96CD38
inline constexpr uint32_t GameEffectSlot1 = 0x17EDD0;
inline constexpr uint32_t GameSchoolgirlChannelA = 0x42D40;
inline constexpr uint32_t GameSchoolgirlChannelB = 0x42BE0;
inline constexpr uint32_t GameSphereDraw = 0x2D820;

// Where the fake keeps its data (free host offsets).
inline constexpr uint32_t kBlocks = 0x1E00000;
inline constexpr uint32_t kBankRecord = 0x1E10000;
inline constexpr uint32_t kWorkPack = 0x1E20000;
inline constexpr uint32_t kCommonModel = 0x1E30000;
inline constexpr uint32_t kContext = 0x1E40000;
inline constexpr uint32_t kChildren = 0x1E50000;
inline constexpr uint32_t kOldHead = 0x1E60000;
inline constexpr uint32_t kNodes = 0x1E58000;  // the first list's nodes
inline constexpr uint32_t kList = 0x1E70000;   // what GameEffectEmitter hands out
inline constexpr uint32_t kOwnerObject = 0x00C10C00;

// The host's own class slots (values only).
inline constexpr uint32_t kHostEffectSlots = 0x00B00000;
inline constexpr uint32_t kHostChildSlots = 0x00B10000;

// One call a test function saw.
struct Call {
  std::string routine;
  uintptr_t self;  // the object of a this-call, else the first argument
  std::vector<uintptr_t> args;
};

// The effect keys the tests record: 20 identifier bytes counting up from a first value,
// and a check value.
constexpr extra::EffectKeyData TestKey(uint8_t first, uint32_t check) {
  extra::EffectKeyData key{};
  for (uint8_t i = 0; i < extra::kEffectIdentifierBytes; ++i) key.identifier[i] = static_cast<uint8_t>(first + i);
  key.check = check;
  return key;
}
inline constexpr extra::EffectKeyData kSchoolgirlTestKey = TestKey(0x10, 0x5C0001);
inline constexpr extra::EffectKeyData kPiecesTestKey = TestKey(0x40, 0x5C0002);

// What the test functions answer.
struct FakeAnswers {
  // The one key the bank knows: GameEffectBankFind answers 0 for any other.
  extra::EffectKeyData key = kSchoolgirlTestKey;
  uint32_t record = 0;          // GameEffectBankFind for that key (0: the laid record)
  uint32_t workPack = 0;        // GameEffectBankGet (0: the laid work pack)
  bool allocFails = false;
  bool channelsFill = true;     // the first channel gives the instance a first emitter list
  uint32_t firstList = 0;       // that list (0: the fake's node list)
  float position[4] = {1.0f, 2.0f, 3.0f, 1.0f};  // GameActorNodePosition
};

class EffectsTest : public EventsTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  static uint32_t At(uint32_t offset) { return kBase + offset; }

  // The Schoolgirl record, work pack and common model laid as the host has them.
  static void LayBank();
  // Child n of the fake's node list: its address, with the class pointer given.
  static uint32_t Child(uint32_t n);
  // The first list: one node per class pointer given, each with a child of that class.
  static uint32_t LayChildren(const std::vector<uint32_t>& classes);

  // A created Schoolgirl effect's instance, on the side 0 fighter.
  uint32_t Created();
  // The one record allocated was given back: its instance destroyed by the host (slot 0
  // with 0), then the record freed, each once; the actor list as it was.
  static void ExpectDiscarded();

  static std::vector<Call>& Calls();
  static std::vector<Call> CallsTo(const std::string& routine);
  static FakeAnswers& Fake();
  static void ForgetCalls();
  // The next channel call fills the first emitter list again (for a second effect).
  static void FillAgain();

  static float FloatAt(uint32_t address);
  static void PutFloat(uint32_t address, float value);
  static uint32_t Word(uint32_t address);
  static void PutWord(uint32_t address, uint32_t value);

  const FakeActor* fighter_ = nullptr;
};

}  // namespace vesk::test::fx
