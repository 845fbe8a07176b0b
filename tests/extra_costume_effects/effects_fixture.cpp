/*
 * A fake host for the effect tests: it records every call, answers from shared state, and prepares
 * the memory those calls read. Each fake routine notes its routine name, receiver and arguments in
 * g_calls and answers from g_fake. Tests read the calls through Calls and CallsTo, and change
 * g_fake through Fake before creating an effect. SetUp resets that state, lays prologues, class
 * tables, the actor-list head, the effect context and the bank, and then installs kFunctions and
 * the test keys. TearDown uninstalls both before the base fixture's teardown. Allocations come
 * from kBlocks in order, so the first allocated record is always at kBlocks.
 */
#include "tests/extra_costume_effects/effects_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "extra/costume/effects/destruction_diagnostics.h"
#include "extra/costume/effects/effect_host_calls.h"
#include "extra/costume/effects/schoolgirl_particles.h"
#include "extra/costume/glue/glue_state.h"
#include "extra/costume/glue/runtime_glue.h"
#include "testsupport/fake_host.h"

namespace vesk::test::fx {
namespace {

using namespace vesk::extra;

// Byte counts that LayBank clears for the record, the work pack (which includes the bank pack at
// +0x60) and the common model.
constexpr uint32_t kRecordBytes = 0xA38;
constexpr uint32_t kWorkPackRoom = 0xA60;
constexpr uint32_t kModelRoom = 0x170;
// Each child object is 0x20 bytes, and each list node holds three words: next, zero and the child.
constexpr uint32_t kChildBytes = 0x20;
constexpr uint32_t kNodeBytes = 12;
constexpr uint8_t kJunk = 0xCD;

// The fake routines are plain functions in kFunctions and cannot capture anything, so they reach
// test state through these globals. SetUp resets them all.
std::vector<Call> g_calls;
FakeAnswers g_fake;
// Byte offset past kBlocks where the next allocation starts.
uint32_t g_nextBlock = 0;
// Set by the first channel call that fills a list, so later calls leave lists alone until
// FillAgain clears it.
bool g_channelFilled = false;

void* Ptr(uintptr_t address) { return reinterpret_cast<void*>(address); }

uint32_t ReadWord(uintptr_t address) {
  uint32_t v;
  std::memcpy(&v, Ptr(address), sizeof v);
  return v;
}

void Note(const char* routine, uintptr_t self, std::vector<uintptr_t> args) {
  g_calls.push_back({routine, self, std::move(args)});
}

// Sizes are rounded up to 16, so a 228-byte request advances g_nextBlock by 240. The block is
// filled with junk, so creation must set every field it reads. The result is kBase plus the
// block's offset, or 0 when allocation is set to fail, which is still recorded.
uint32_t Alloc(uintptr_t size) {
  Note("GameAlloc", 0, {size});
  if (g_fake.allocFails) return 0;
  const uint32_t at = kBlocks + g_nextBlock;
  g_nextBlock += (static_cast<uint32_t>(size) + 15) / 16 * 16;
  std::memset(Host(at), kJunk, size);  // the host's allocator leaves what was there
  return kBase + at;
}

// Stores the owner actor at +0x0C and returns the instance.
uint32_t Construct(uintptr_t instance, uintptr_t ownerActor, uintptr_t ownerObject, uintptr_t zero) {
  Note("GameEffectConstruct", instance, {ownerActor, ownerObject, zero});
  const auto owner = static_cast<uint32_t>(ownerActor);
  std::memcpy(Ptr(instance + 0x0C), &owner, sizeof owner);
  return static_cast<uint32_t>(instance);
}

// Returns a fixed value that callers forwarding slot 1's result can be checked against.
uint32_t Slot1(uintptr_t instance, uintptr_t argument) {
  Note("GameEffectSlot1", instance, {argument});
  return 0x51;
}

// Also what the draw saw: the context pointer, the context's +0x70 and +0x00 words.
uint32_t Call2(uintptr_t emitter, uintptr_t argument) {
  // The context is read through GameEffectSystemPtr, as SetUp laid it.
  const uint32_t context = ReadHostU32(GameEffectSystemPtr);
  Note("GameEffectCall2", emitter, {argument, context, ReadWord(context + 0x70), ReadWord(context)});
  return 0xC2;
}

uint32_t Spawn(uintptr_t context) {
  Note("GameEffectSpawn", context, {});
  return 0;
}

// Records 1 only when all 288 description bytes are zero. It always hands back kList as the
// emitter list.
uint32_t Emitter(uintptr_t description, uintptr_t bankPack) {
  uint8_t bytes[288];
  std::memcpy(bytes, Ptr(description), sizeof bytes);
  bool zero = true;
  for (uint8_t b : bytes) zero = zero && b == 0;
  Note("GameEffectEmitter", description, {bankPack, zero ? 1u : 0u});
  return kBase + kList;
}

// The host's bank finds an effect by the 20 bytes the key points at and its check value.
uint32_t BankFind(uintptr_t model, uintptr_t key) {
  // The key is read as two words: a pointer to the identifier and the check. A null pointer is
  // never dereferenced, because the comparison short-circuits first.
  const uint32_t identifier = ReadWord(key);
  const uint32_t check = ReadWord(key + 4);
  Note("GameEffectBankFind", model, {identifier, check});
  const bool known = identifier != 0 && check == g_fake.key.check &&
                     std::memcmp(Ptr(identifier), g_fake.key.identifier, sizeof g_fake.key.identifier) == 0;
  if (!known) return 0;
  // A nonzero g_fake.record overrides the laid record's address.
  return g_fake.record != 0 ? g_fake.record : kBase + kBankRecord;
}

uint32_t BankGet(uintptr_t record) {
  Note("GameEffectBankGet", record, {});
  // A nonzero g_fake.workPack overrides the laid work pack.
  return g_fake.workPack != 0 ? g_fake.workPack : kBase + kWorkPack;
}

uint32_t Channel(const char* routine, uintptr_t key, uintptr_t pair, uintptr_t description) {
  // Arguments are recorded as the pair's two words, the description, and then the key's eight
  // words.
  std::vector<uintptr_t> args = {ReadWord(pair), ReadWord(pair + 4), description};
  for (uint32_t i = 0; i < 8; ++i) args.push_back(ReadWord(key + 4 * i));
  Note(routine, key, args);
  if (g_fake.channelsFill && !g_channelFilled) {
    g_channelFilled = true;
    const uint32_t list = g_fake.firstList != 0 ? g_fake.firstList : kBase + kNodes;
    // Writes the list into word 1 of the block named by the key's last word. Creation passes
    // instance+0x18 there, so the list lands at instance+0x1C.
    std::memcpy(Ptr(ReadWord(key + 28) + 4), &list, sizeof list);
  }
  return 0;
}
uint32_t ChannelA(uintptr_t key, uintptr_t pair, uintptr_t d) { return Channel("ChannelA", key, pair, d); }
uint32_t ChannelB(uintptr_t key, uintptr_t pair, uintptr_t d) { return Channel("ChannelB", key, pair, d); }
uint32_t PieceChannel(uintptr_t key, uintptr_t pair, uintptr_t d) { return Channel("PieceChannel", key, pair, d); }

uint32_t Free(uintptr_t block) {
  Note("GameFree", 0, {block});
  return 0;
}

uint32_t Slot0(uintptr_t instance, uintptr_t zero) {
  Note("GameEffectSlot0", instance, {zero});
  return 0;
}

// Also what the child held during the draw: its colour and alpha.
uint32_t Draw(const char* routine, uintptr_t child, uintptr_t argument) {
  Note(routine, child, {argument, ReadWord(child + 0x18), ReadWord(child + 0x1C)});
  return 0xD0;
}
uint32_t SphereDraw(uintptr_t child, uintptr_t argument) { return Draw("GameSphereDraw", child, argument); }
uint32_t SphereDrawFallback(uintptr_t child, uintptr_t argument) { return Draw("Fallback", child, argument); }

// Copies the configured position into the caller's output and records the actor and node.
uint32_t NodePosition(uintptr_t out, uintptr_t actor, uintptr_t node) {
  Note("GameActorNodePosition", 0, {actor, node});
  std::memcpy(Ptr(out), g_fake.position, sizeof g_fake.position);
  return 0;
}

// Positional initialisation, so this order must follow the fields of CostumeFxHost::Functions.
const CostumeFxHost::Functions kFunctions = {Alloc,   Construct, Slot1,      Call2,      Spawn,
                                             Emitter, BankFind,  BankGet,    ChannelA,   ChannelB,
                                             SphereDraw, SphereDrawFallback, NodePosition,
                                             Free,    Slot0,     PieceChannel};

// Copies the text without its terminator, leaving the following bytes as they were.
void PutText(uint32_t offset, const char* text) { std::memcpy(Host(offset), text, std::strlen(text)); }

}  // namespace

void EffectsTest::SetUp() {
  EventsTest::SetUp();
  g_calls.clear();
  g_fake = FakeAnswers{};
  g_nextBlock = 0;
  g_channelFilled = false;
  Glue().originalSchoolgirlParticles.store(true);
  Glue().effectsWord.store(kDefaultEffectsWord);
  WriteHost(GameEffectSlot1, {0x55, 0x8B, 0xEC});
  WriteHost(GameSchoolgirlChannelA, {0x55, 0x8B, 0xEC});
  WriteHost(GameSchoolgirlChannelB, {0x55, 0x8B, 0xEC});
  WriteHost(GameSphereDraw, {0x55, 0x8B, 0xEC, 0x81, 0xEC, 0x88, 0x00, 0x00, 0x00});
  // The host effect class gets eight slots, each holding kHostEffectSlots plus its index.
  for (uint32_t i = 0; i < 8; ++i) WriteHostU32(GameEffectClass + 4 * i, kHostEffectSlots + i);
  for (uint32_t i = 0; i < 6; ++i) {
    // The sphere and ribbon tables start one word before their class address, with distinct slot
    // values.
    WriteHostU32(GameSphereClass - 4 + 4 * i, kHostChildSlots + i);
    WriteHostU32(GameRibbonClass - 4 + 4 * i, kHostChildSlots + 0x100 + i);
  }
  WriteHostU32(GameActorList, At(kOldHead));
  // Fills the context with recognisable words, then puts floats at +0x68 and +0x70.
  for (uint32_t i = 0; i < 128; i += 4) WriteHostU32(kContext + i, 0xC0000000 + i);
  PutFloat(At(kContext + 0x68), 0.5f);
  PutFloat(At(kContext + 0x70), 1.0f);
  WriteHostU32(GameEffectSystemPtr, At(kContext));
  LayBank();
  ForgetAttachLinesForTests();
  ForgetDestructionDiagnosticsForTests();
  CostumeFxHost::UseFunctionsForTests(&kFunctions);
  UseEffectKeysForTests(&kSchoolgirlTestKey, &kPiecesTestKey);
  // The fighter gets 24 native nodes.
  fighter_ = &Fighter(0, schoolgirl_, NativeNodes(24), 7);
  // Drops the lines produced during setup.
  Pushed();
}

void EffectsTest::TearDown() {
  // Undoes the installs in reverse order before the base teardown.
  UseEffectKeysForTests(nullptr, nullptr);
  CostumeFxHost::UseFunctionsForTests(nullptr);
  Glue().originalSchoolgirlParticles.store(false);
  Glue().effectsWord.store(kDefaultEffectsWord);
  EventsTest::TearDown();
}

// Clears the areas, then writes every word, pack text and magic that creation checks, which
// restores them after a test changes one.
void EffectsTest::LayBank() {
  std::memset(Host(kBankRecord), 0, kRecordBytes);
  std::memset(Host(kWorkPack), 0, kWorkPackRoom);
  const std::pair<uint32_t, uint32_t> record[] = {{0x10, 29}, {0x14, 2}, {0x18, 94}, {0x1C, 222}};
  for (const auto& [offset, value] : record) WriteHostU32(kBankRecord + offset, value);
  PutText(kWorkPack, "WorkPack");
  WriteHostU32(kWorkPack + 0x0C, 0x9A0);
  WriteHostU32(kWorkPack + 0x24, 0x50);
  PutText(kWorkPack + 0x60, "BankPack");
  const std::pair<uint32_t, uint32_t> bank[] = {{0x0C, 0x940}, {0x14, 0x24}, {0x18, 0x0C}, {0x1C, 0x1C}, {0x24, 0x2C0}};
  for (const auto& [offset, value] : bank) WriteHostU32(kWorkPack + 0x60 + offset, value);
  std::memset(Host(kCommonModel), 0, kModelRoom);
  WriteHost(kCommonModel, {'T', 'M', 'C', 0});
}

uint32_t EffectsTest::Child(uint32_t n) { return At(kChildren + kChildBytes * n); }

// Builds a null-terminated list of 12-byte nodes at kNodes. With two classes, node 0 points at
// kNodes+12, and node 1's next word is 0. Each child is zeroed, with its class in its first word.
// An empty vector returns 0.
uint32_t EffectsTest::LayChildren(const std::vector<uint32_t>& classes) {
  for (uint32_t n = 0; n < classes.size(); ++n) {
    const uint32_t node = kNodes + kNodeBytes * n;
    const bool last = n + 1 == classes.size();
    WriteHostU32(node, last ? 0 : At(node + kNodeBytes));
    WriteHostU32(node + 4, 0);
    WriteHostU32(node + 8, Child(n));
    std::memset(Host(kChildren + kChildBytes * n), 0, kChildBytes);
    WriteHostU32(kChildren + kChildBytes * n, classes[n]);
  }
  return classes.empty() ? 0 : At(kNodes);
}

// Returns the list head plus 12, relying on a successful creation having put its record at the
// head.
uint32_t EffectsTest::Created() {
  ActorSnapshot snapshot{};
  EXPECT_TRUE(TakeActorSnapshot(fighter_->Address(), &snapshot));
  EXPECT_TRUE(CreateSchoolgirlParticles(snapshot, kOwnerObject, At(kCommonModel)));
  return ReadHostU32(GameActorList) + 12;
}

std::vector<Call>& EffectsTest::Calls() { return g_calls; }

std::vector<Call> EffectsTest::CallsTo(const std::string& routine) {
  std::vector<Call> found;
  for (const Call& call : g_calls) {
    if (call.routine == routine) found.push_back(call);
  }
  return found;
}

FakeAnswers& EffectsTest::Fake() { return g_fake; }

// Expects the single allocation at kBlocks to be destroyed through slot 0 on record+12 with
// argument 0, and freed afterwards in that order. The actor-list head must be left unchanged.
void EffectsTest::ExpectDiscarded() {
  ASSERT_EQ(CallsTo("GameAlloc").size(), 1u);
  const uint32_t record = At(kBlocks);
  const auto slot0 = CallsTo("GameEffectSlot0");
  ASSERT_EQ(slot0.size(), 1u);
  EXPECT_EQ(slot0[0].self, record + 12);
  EXPECT_EQ(slot0[0].args, (std::vector<uintptr_t>{0}));
  const auto freed = CallsTo("GameFree");
  ASSERT_EQ(freed.size(), 1u);
  EXPECT_EQ(freed[0].args, (std::vector<uintptr_t>{record}));
  EXPECT_EQ(ReadHostU32(GameActorList), At(kOldHead));
  std::vector<std::string> order;
  for (const Call& call : g_calls) {
    if (call.routine == "GameEffectSlot0" || call.routine == "GameFree") order.push_back(call.routine);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"GameEffectSlot0", "GameFree"}));
}

void EffectsTest::ForgetCalls() { g_calls.clear(); }

// Lets the next channel call fill a list again.
void EffectsTest::FillAgain() { g_channelFilled = false; }

float EffectsTest::FloatAt(uint32_t address) {
  float v;
  std::memcpy(&v, Ptr(address), sizeof v);
  return v;
}

void EffectsTest::PutFloat(uint32_t address, float value) { std::memcpy(Ptr(address), &value, sizeof value); }

uint32_t EffectsTest::Word(uint32_t address) { return ReadWord(address); }

void EffectsTest::PutWord(uint32_t address, uint32_t value) { std::memcpy(Ptr(address), &value, sizeof value); }

}  // namespace vesk::test::fx
