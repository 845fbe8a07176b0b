/*
 * Sets up the fake host for the costume event tests. SetUp plants jumps at the host's query
 * functions so they land in local functions that answer from g_answers. It points the renderer
 * trampoline at a local draw that records its arguments, zeroes both player blocks and interpreter
 * words, and resets the event state that ForgetEvents lists. Fighter builds an actor and wires it
 * in as its side's active fighter. Tests then drive the host through the setter helpers, move the
 * event clock with Advance, and read the costume log with Pushed; TearDown resets the same state
 * and detaches the clock and host base.
 */
#include "tests/extra_costume_events/events_fixture.h"

#include <windows.h>

#include <cstring>

#include "extra/costume/alt/alt_tables.h"
#include "extra/costume/events/event_seams.h"
#include "extra/costume/events/online/online_trial.h"
#include "extra/costume/events/render/renderer_hook.h"
#include "extra/costume/events/render/reset_observer.h"
#include "extra/costume/events/rules/break_rules.h"
#include "extra/costume/events/rules/d1_tick.h"
#include "extra/costume/events/rules/event_ring.h"
#include "extra/costume/events/rules/script_tracking.h"
#include "extra/costume/glue/costume_log_ring.h"
#include "extra/costume/glue/glue_state.h"
#include "extra/costume/glue/runtime_glue.h"
#include "extra/kit/host_access.h"
#include "testsupport/fake_host.h"

namespace vesk::test {
namespace {

using namespace vesk::extra;

// One global, so the planted host functions, plain functions with no context, can read and record
// answers; SetUp resets it for every test.
HostAnswers g_answers;
// The event clock reads this value, and only Advance moves it.
uint64_t g_now = 100000;

uint64_t Clock() { return g_now; }

// push rbp; pop rbp; jmp [rip]; the target's 8 bytes: a host function that is a test function.
void Plant(uint32_t offset, const void* target) {
  std::vector<uint8_t> code = {0x55, 0x5D, 0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};
  const auto address = reinterpret_cast<uint64_t>(target);
  // The target's address follows the jump as eight bytes, lowest first.
  for (int shift = 0; shift < 64; shift += 8) code.push_back(static_cast<uint8_t>(address >> shift));
  DWORD old = 0;
  // The host code is made writable before the stub is written, and the instruction cache is
  // flushed after, so the new bytes are the ones executed.
  VirtualProtect(Host(offset), code.size(), PAGE_EXECUTE_READWRITE, &old);
  WriteHost(offset, code);
  FlushInstructionCache(GetCurrentProcess(), Host(offset), code.size());
}

// Only sides 0 and 1 have answers; any other side gets 0.
uint32_t ActorModel(uintptr_t side) { return side < 2 ? g_answers.actors[side] : 0; }
uint32_t PlayerStateA(uintptr_t side) { return side < 2 ? g_answers.powerBlow[side] : 0; }
uint32_t TauntQuery(uintptr_t side) {
  // Counted so a test can check whether the taunt was asked at all.
  ++g_answers.tauntQueries;
  return side < 2 ? g_answers.taunt[side] : 0;
}
uint32_t ContactPartner(uintptr_t) { return g_answers.partner; }
uint32_t ContactQuery(uintptr_t action, uintptr_t selector) {
  ++g_answers.contactQueries;
  // The host passes a pointer into its own memory; subtracting kBase turns it into the offset
  // ReadHostU32 takes, recording the action word it points at.
  g_answers.contactAction = ReadHostU32(static_cast<uint32_t>(action - kBase));
  g_answers.contactSelector = static_cast<uint32_t>(selector);
  return g_answers.contact;
}
uint32_t HitKindQuery(uintptr_t, uintptr_t) { return g_answers.hitKind; }
uint32_t HostDraw(uintptr_t actor, uintptr_t a2, uintptr_t a3) {
  ++g_answers.draws;
  g_answers.drawnActor = actor;
  g_answers.drawnA2 = a2;
  g_answers.drawnA3 = a3;
  // A fixed 0x5A lets a test see that the host draw's result came back through the hook.
  return 0x5A;
}

// The actor offset where Fighter puts its model cell.
constexpr uint32_t kCellAt = 0x200;
// The same two bytes go into the actor and its player block, so the two match.
constexpr uint8_t kPair[2] = {0x11, 0x22};

void ForgetEvents() {
  // Restoring the default seams keeps a seam replaced by one test, such as the power blow time,
  // out of the next.
  CostumeEventSeamTable = DefaultCostumeEventSeams();
  ForgetOnlineTrialForTests();
  ForgetRendererForTests();
  ForgetResetsForTests();
  ResetScriptTracks();
  ResetD1State();
  ResetDangerMemory();
  SetLaboratoryTracking(false);
  ResetCostumeEventRing();
  // Emptying the log ring means a test's first Pushed sees only that test's lines.
  CostumeLog().Drain([](const char*) {});
}

}  // namespace

HostAnswers& Answers() { return g_answers; }

void EventsTest::SetUp() {
  CostumeTest::SetUp();
  g_answers = HostAnswers{};
  g_now = 100000;
  UseEventClockForTests(Clock);
  Glue().hostBase.store(kBase);
  SetCostumeHostBase(kBase);
  SetControlActiveForTests(true);
  // Each host query now jumps to its local answer function.
  Plant(GameActorModel, reinterpret_cast<const void*>(&ActorModel));
  Plant(GamePlayerStateA, reinterpret_cast<const void*>(&PlayerStateA));
  Plant(GameTauntQuery, reinterpret_cast<const void*>(&TauntQuery));
  Plant(GameContactPartner, reinterpret_cast<const void*>(&ContactPartner));
  Plant(GameContactQuery, reinterpret_cast<const void*>(&ContactQuery));
  Plant(GameHitKindQuery, reinterpret_cast<const void*>(&HitKindQuery));
  SetRenderTrampoline(reinterpret_cast<uintptr_t>(&HostDraw));
  // Both player blocks and both interpreter position words start at zero.
  for (uint32_t side = 0; side < 2; ++side) {
    std::memset(Host(PlayerBlockOffset(side)), 0, kPlayerBlockSize);
    WriteHostU32(GameFightWordB + 4 * side, 0);
  }
  WriteHostU32(GameHitKindGate, 0);
  SetHostOnline(false);
  SetGameMode(kFightMode);
  ForgetEvents();
}

void EventsTest::TearDown() {
  // TearDown forgets events first, while SetUp's control flag, clock and host base are still set,
  // then undoes the rest in reverse order.
  ForgetEvents();
  SetControlActiveForTests(false);
  UseEventClockForTests(nullptr);
  SetCostumeHostBase(0);
  Glue().hostBase.store(0);
  CostumeTest::TearDown();
}

FakeActor& EventsTest::Fighter(uint32_t side, const FakeModel& model, const std::vector<uint8_t>& nodes,
                               uint32_t character) {
  // Replacing the side's actor frees the one a previous call made.
  fighters_[side] = std::make_unique<FakeActor>(model, nodes);
  FakeActor& actor = *fighters_[side];
  actor.SetIdentity(character, 1);
  uint8_t* a = static_cast<uint8_t*>(actor.Pointer());
  // The model cell moves past the fields the events read.
  const uint32_t cell = actor.Address() + kCellAt;
  const uint32_t block = model.Address();
  // The cell at actor address + 0x200 holds the model's address, and the word at actor offset 8
  // holds the cell's address.
  std::memcpy(a + kCellAt, &block, sizeof block);
  std::memcpy(a + 8, &cell, sizeof cell);
  a[kActorPair] = kPair[0];
  a[kActorPair + 1] = kPair[1];
  a[kActorSide] = static_cast<uint8_t>(side);
  const uint32_t playerBlock = kBase + PlayerBlockOffset(side);
  // The actor points at its side's player block, and that block's pair bytes match the actor's,
  // naming it back.
  std::memcpy(a + kActorPlayerBlock, &playerBlock, sizeof playerBlock);
  Host(PlayerBlockOffset(side))[kBlockPairA] = kPair[0];
  Host(PlayerBlockOffset(side))[kBlockPairA + 1] = kPair[1];
  // The host's actor query now answers this actor's address for the side.
  g_answers.actors[side] = actor.Address();
  return actor;
}

void EventsTest::SetAction(uint32_t side, uint32_t action, uint8_t mode) {
  WriteHostU32(PlayerBlockOffset(side) + kBlockAction, action);
  Host(PlayerBlockOffset(side))[kBlockMode] = mode;
}

void EventsTest::SetDanger(uint32_t side, uint8_t kind, uint32_t state) {
  Host(PlayerBlockOffset(side))[kBlockDangerKind] = kind;
  WriteHostU32(PlayerBlockOffset(side) + kBlockDangerState, state);
}

void EventsTest::SetInterpreterPosition(uint32_t side, uint32_t position) {
  WriteHostU32(GameFightWordB + 4 * side, position);
}

void EventsTest::SetGameMode(uint32_t mode) { WriteHostU32(GameMode, mode); }

void EventsTest::SetHostOnline(bool online) {
  WriteHostU32(GameOnlineFlags, online ? kOnlineBit : 0);
  SetOnline(online);
}

void EventsTest::Advance(uint64_t ms) { g_now += ms; }

uint32_t EventsTest::Draw(const FakeActor& actor) {
  // Calls the hook as the host would, with 0xA2 and 0xA3 as markers that HostDraw records.
  return RendererHook(actor.Address(), 0xA2, 0xA3);
}

std::vector<std::string> EventsTest::Pushed() {
  // A static vector is filled by a capture-less lambda; each call clears it and returns a copy.
  static std::vector<std::string> lines;
  lines.clear();
  CostumeLog().Drain([](const char* line) { lines.emplace_back(line); });
  return lines;
}

size_t EventsTest::Count(const std::vector<std::string>& lines, const std::string& text) {
  size_t n = 0;
  // Only whole-line matches count.
  for (const std::string& line : lines) n += line == text ? 1 : 0;
  return n;
}

}  // namespace vesk::test
