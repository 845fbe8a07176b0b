// The FIREWORKS flames and the rest of the hit slot on the fake host: row and brazier
// flame actors built from the stage model's resources (constructors, tables, variants,
// prewarm), the relight step, the nearest row flame and the hit's toggle, brazier
// breaks, prop reactions, and the landed coconut's physics calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "maps/extra_stages/audio/donor_host.h"
#include "maps/extra_stages/effects/fireworks_effects.h"
#include "maps/extra_stages/effects/fireworks_flames.h"
#include "maps/extra_stages/effects/light_actor.h"
#include "maps/extra_stages/slots/fireworks_interface.h"
#include "tests/maps_slots/slots_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;

// The test's own places.
constexpr uint32_t kDefinitionAt = 0x1F40000;
// Places the test lays out for itself, in the same fake memory as the fixture's host.
constexpr uint32_t kEntryAt = 0x1F41000;
constexpr uint32_t kModulesAt = 0x1F48000;
constexpr uint32_t kHitAt = 0x1F50000;
constexpr uint32_t kModel = 0x4D4D0007;
constexpr uint32_t kViewKind = 0xABCD;
// The host offset that the typed view's kind is compared with. Fresh does not rewrite it, so it
// holds for every case.
constexpr uint32_t kEntrySlot = 0xC21670;

// Host offsets as the test reads the host.
constexpr uint32_t kRng = 0x1F090;
constexpr uint32_t kSound = 0x63C860;
constexpr uint32_t kSoundAt = 0x63C7C0;
constexpr uint32_t kMotion = 0x639470;
constexpr uint32_t kTransform = 0x444760;
constexpr uint32_t kTransformB = 0x4445D0;
constexpr uint32_t kTypeQuery = 0x7B96C0, kTypeLocal = 0x7B9570, kTypedView = 0x7B95A0, kWorkSetUp = 0x7BDA60;
constexpr uint32_t kTexture = 0xC21A00, kAdditional = 0xC216AC;
constexpr uint32_t kHitByte = 0xF8AD7C;
constexpr uint32_t kSetWord = 0xF8A928;

// One record per constructor call.
struct Built {
  uint32_t constructor;  // host offset
  uint32_t element;      // index in the definition
  uint32_t target;       // the emitter given in the spawn parameters
  uint32_t table;        // the typed view's table (host offset)
};
std::vector<Built> g_built;
std::vector<HostCall> g_seen;
// The table offset from the last TypeQuery call. Each later construction is tagged with it until
// the next query.
uint32_t g_table = 0;
uint32_t g_nextModule = 0;
// The value Random returns. Fresh puts it back to 0.5.
float g_random = 0.5f;

// Turns an address in the fake host back into a host offset.
uint32_t Offset(uintptr_t address) { return static_cast<uint32_t>(address - vesk::HostBase()); }

uint32_t TypeQuery(uintptr_t, uintptr_t, uintptr_t lookup) {
  uint32_t table = 0;
  std::memcpy(&table, reinterpret_cast<const void*>(lookup), sizeof table);
  // The first word behind the lookup is taken as a host pointer to the table. Its offset is kept,
  // so a construction made after a kTexture query records kTexture.
  g_table = Offset(vesk::HostPointer(table));
  return 1;
}
void TypeLocal(uintptr_t, uintptr_t) {}
void TypedView(uintptr_t, uintptr_t output, uintptr_t) {
  // Every view gets the entry slot's kind, so in this file no binding is refused for its view.
  const uint32_t words[2] = {0x999, kViewKind};
  std::memcpy(reinterpret_cast<void*>(output), words, sizeof words);
}
void WorkSetUp(uintptr_t, uintptr_t) {}

// Each constructor notes itself and puts one module into the target emitter.
template <uint32_t Id>
void Constructor(uintptr_t context, uintptr_t elementPair, uintptr_t) {
  SpawnParameters parameters;
  std::memcpy(&parameters, reinterpret_cast<const void*>(context), sizeof parameters);
  uint32_t element = 0;
  std::memcpy(&element, reinterpret_cast<const void*>(elementPair), sizeof element);
  // The element index comes from its address: definition + 0x40 is index 0 and definition + 0x58
  // is index 3, at 8 bytes per element.
  const uint32_t index = (element - FakeConsoleHost::Address(kDefinitionAt) - 0x40) / 8;
  g_built.push_back({Id, index, parameters.target, g_table});
  // The module is prepended as in effect_test: the link keeps the old head, and its third word
  // points 12 bytes on.
  const uint32_t link = FakeConsoleHost::Address(kModulesAt + 32 * g_nextModule++);
  const uintptr_t emitter = vesk::HostPointer(parameters.target);
  uint32_t head = 0;
  std::memcpy(&head, reinterpret_cast<const void*>(emitter + 4), sizeof head);
  const uint32_t module[4] = {head, 0, link + 12, 0x1234};
  std::memcpy(reinterpret_cast<void*>(vesk::HostPointer(link)), module, sizeof module);
  std::memcpy(reinterpret_cast<void*>(emitter + 4), &link, sizeof link);
}

void NodeTransform(uintptr_t out, uintptr_t node) {
  // x: the node index.
  const float position[4] = {static_cast<float>((Offset(node) - kNodesAt) / kNodeBytes), 2.0f, 3.0f, 1.0f};
  std::memcpy(reinterpret_cast<void*>(out), position, sizeof position);
}
void NodeTransformB(uintptr_t, uintptr_t) {}
float Random(uintptr_t) { return g_random; }
// The emitter steps with the step record they were handed.
std::vector<std::vector<uint32_t>> g_steps;
// The first three words of each step record are kept, and 0 is returned.
uint32_t EmitterUpdate(uintptr_t, uintptr_t step) {
  const auto* words = reinterpret_cast<const uint32_t*>(step);
  g_steps.emplace_back(words, words + 3);
  return 0;
}
void See(uint32_t function, std::vector<uintptr_t> args) {
  // Each argument is masked to 32 bits, so recorded calls compare equal to the 32-bit host
  // addresses the tests build.
  for (uintptr_t& arg : args) arg &= 0xFFFFFFFF;  // 32-bit arguments
  g_seen.push_back({function, 0, std::move(args)});
}
void Sound(uintptr_t cue, uintptr_t node, uintptr_t a, uintptr_t b) { See(kSound, {cue, node, a, b}); }
void SoundAt(uintptr_t cue, uintptr_t node, uintptr_t position, uintptr_t a, uintptr_t b) {
  See(kSoundAt, {cue, node, position, a, b});
}
void Motion(uintptr_t node, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) { See(kMotion, {node, a, b, c, d}); }

class FlamesTest : public SlotsTest {
 protected:
  void SetUp() override {
    SlotsTest::SetUp();
    // Effects and console audio both on. Tests that need other switches call Settings again.
    Settings("FIREWORKS_Effects=1\r\nConsole_Audio=1\r\n");
    using vesk::test::stages::PlantHostFunction;
    PlantHostFunction(kTypeQuery, reinterpret_cast<const void*>(&TypeQuery));
    PlantHostFunction(kTypeLocal, reinterpret_cast<const void*>(&TypeLocal));
    PlantHostFunction(kTypedView, reinterpret_cast<const void*>(&TypedView));
    PlantHostFunction(kWorkSetUp, reinterpret_cast<const void*>(&WorkSetUp));
    // Six constructor offsets, each planted with its own instance so their order can be checked.
    PlantHostFunction(0x42380, reinterpret_cast<const void*>(&Constructor<0x42380>));
    PlantHostFunction(0x8AA10, reinterpret_cast<const void*>(&Constructor<0x8AA10>));
    PlantHostFunction(0x19D080, reinterpret_cast<const void*>(&Constructor<0x19D080>));
    PlantHostFunction(0x174090, reinterpret_cast<const void*>(&Constructor<0x174090>));
    PlantHostFunction(0x42650, reinterpret_cast<const void*>(&Constructor<0x42650>));
    PlantHostFunction(0x424E0, reinterpret_cast<const void*>(&Constructor<0x424E0>));
    PlantHostFunction(kTransform, reinterpret_cast<const void*>(&NodeTransform));
    PlantHostFunction(kTransformB, reinterpret_cast<const void*>(&NodeTransformB));
    PlantHostFunction(kRng, reinterpret_cast<const void*>(&Random));
    PlantHostFunction(console::GameEmitterUpdate, reinterpret_cast<const void*>(&EmitterUpdate));
    PlantHostFunction(kSound, reinterpret_cast<const void*>(&Sound));
    PlantHostFunction(kSoundAt, reinterpret_cast<const void*>(&SoundAt));
    PlantHostFunction(kMotion, reinterpret_cast<const void*>(&Motion));
    host.answers.bankModel = kModel;
    host.answers.entry = Address(kEntryAt);
    host.answers.handle = 0x4A4A;
    host.answers.definition = Address(kDefinitionAt);
    // Only nodes 40 to 99 answer with the model. A brazier on node 200 therefore has nothing to
    // build from.
    for (uint32_t node = 40; node <= 99; ++node) host.answers.models[Node(node)] = kModel;
    WriteHostU32(kEntrySlot, kViewKind);
    Fresh();
  }
  // Each case's start: no actors, nothing seen, nothing broken.
  void Fresh() {
    // Twelve elements of two words, with data at 0x40. This matches the 0x40 and the divide by 8
    // in Constructor.
    WriteHostU32(kDefinitionAt + 0x18, 12);  // elements
    WriteHostU32(kDefinitionAt + 0x1C, 2);   // words per element
    WriteHostU32(kDefinitionAt + 0x24, 0x40);
    // A zero head means no actors, which is also where Actors stops its walk.
    WriteHostU32(console::GameActorList, 0);
    // Host words 0x168 and 0x16C start at 0. A brazier break is seen to set 0x168 to 0x200.
    WriteHostU32(kHostAt + 0x168, 0);
    WriteHostU32(kHostAt + 0x16C, 0);
    host.TakeCalls();
    g_built.clear();
    g_seen.clear();
    g_steps.clear();
    g_nextModule = 0;
    g_random = 0.5f;
    // Reading the log here marks earlier lines as seen, so a case sees only its own lines.
    NewLog();
  }
  void TearDown() override {
    // Audio, the effects rows, the hit byte and the set word outlive a test, so each is reset
    // before the base teardown.
    ResetConsoleAudioForTest();
    FireworksEffectsRows().clear();
    WriteHostU32(kHitByte, 0);
    WriteHostU32(kSetWord, 0);
    SlotsTest::TearDown();
  }
  // The FIREWORKS sounds play for this host.
  void AudioOn() {
    GenericDonorState& donor = GenericDonorForUpdate();
    donor.installed = true;
    donor.host = Address(kHostAt);
    donor.profile = AudioProfile::Fireworks;
  }
  // The linked actors, newest first.
  std::vector<uintptr_t> Actors() {
    std::vector<uintptr_t> objects;
    for (uint32_t link = ReadHostU32(console::GameActorList); link != 0;
         link = HostWords(vesk::HostPointer(link), 1)[0]) {
      objects.push_back(vesk::HostPointer(HostWords(vesk::HostPointer(link) + 8, 1)[0]));
    }
    return objects;
  }
  // The constructor ids in the order they were called.
  std::vector<uint32_t> Constructors() {
    std::vector<uint32_t> ids;
    for (const Built& b : g_built) ids.push_back(b.constructor);
    return ids;
  }
  uint32_t Word(uintptr_t at) { return HostWords(at, 1)[0]; }
  std::vector<uintptr_t> Stopped() {
    std::vector<uintptr_t> emitters;
    for (const HostCall& call : host.CallsOf(console::GameEmitterStop)) emitters.push_back(call.self);
    return emitters;
  }
  uint32_t Hit(uint32_t id, uint32_t position = 0) {
    // The first argument 3 appears in the log as a1=3. The id and the optional hit position are
    // passed through, and the reaction's result is returned.
    return FireworksHitReaction(Interface(), 3, id, 0, position, 0, 0);
  }
};

// ---- row flames

TEST_F(FlamesTest, RowFlameVariantsBuildTheirActorsFromTheirConstructorLists) {
  using V = std::vector<uint32_t>;
  const struct {
    uint32_t variant;
    V first;   // constructors of the first actor (texture table), elements 0..
    V second;  // of the second (additional table)
    uint32_t element;  // element of the flame definition both use
  } cases[] = {
      {0, V{0x8AA10, 0x42380, 0x42380, 0x42380, 0x42380}, V{0x42650}, 0},
      {1, V{0x42380, 0x42380, 0x8AA10, 0x19D080, 0x42380, 0x42380, 0x42380, 0x42380, 0x8AA10, 0x19D080},
       V{0x424E0, 0x42650, 0x424E0, 0x424E0, 0x424E0}, 1},
      {2, V{0x8AA10, 0x174090}, V{}, 2},
  };
  for (const auto& c : cases) {
    Fresh();
    // Row 4 is node 44, so row i is node 40 + i.
    SpawnRowFlame(HostObject(), 4, c.variant);
    V expected = c.first;
    expected.insert(expected.end(), c.second.begin(), c.second.end());
    EXPECT_EQ(Constructors(), expected) << c.variant;
    const std::vector<uintptr_t> actors = Actors();
    // Variant 2 has no second list and builds one actor; the others build two.
    ASSERT_EQ(actors.size(), c.second.empty() ? 1u : 2u) << c.variant;
    // Actors are listed newest first, so the first actor built is the last one listed.
    const uintptr_t first = actors.back();
    for (size_t i = 0; i < g_built.size(); ++i) {
      const bool inFirst = i < c.first.size();
      // The first actor's constructions follow the texture table query and the second's follow the
      // additional table query.
      EXPECT_EQ(g_built[i].table, inFirst ? kTexture : kAdditional) << c.variant << " " << i;
      // Element indexes start again at 0 for the second actor.
      EXPECT_EQ(g_built[i].element, inFirst ? i : i - c.first.size()) << c.variant << " " << i;
      EXPECT_EQ(g_built[i].target, static_cast<uint32_t>((inFirst ? first : actors.front()) + 0x18)) << i;
    }
    EXPECT_EQ(Word(first), EffectHostWord(&RowFlameClassA()));
    EXPECT_EQ(Word(first + 0x0C), Node(44));
    EXPECT_EQ(Word(first + 0x48), Address(kHostAt));
    EXPECT_EQ(Word(first + 0x4C), c.variant);
    // An identity matrix at +0x50, with 1.0 on the diagonal in its float bit pattern.
    EXPECT_EQ(HostWords(first + 0x50, 16),
              (std::vector<uint32_t>{0x3F800000, 0, 0, 0, 0, 0x3F800000, 0, 0, 0, 0, 0x3F800000, 0, 0, 0, 0, 0x3F800000}));
    EXPECT_EQ(HostWords(first + 0x90, 4), (std::vector<uint32_t>{0, 0, 0, 0x3F800000}));
    // Every row flame actor is allocated 172 bytes.
    for (const HostCall& call : host.CallsOf(console::GameAlloc)) EXPECT_EQ(call.args[0], 172u);
    EXPECT_EQ(host.CallsOf(console::GameEffectConstruct).at(0).args[1], 0xFFFFFFFAu) << "class code -6";
  }
  // The class tables: the break actor's slots, the row flames' own draw.
  EXPECT_EQ(RowFlameClassA().slots[2], EffectHostWord(reinterpret_cast<const void*>(&RowFlameRenderA)));
  EXPECT_EQ(RowFlameClassA().slots[1], EffectHostWord(reinterpret_cast<const void*>(&UpdateBreakActor)));
  EXPECT_EQ(RowFlameClassA().slots[3], console::kHostSlotBase + 3);
}

TEST_F(FlamesTest, TheBurstVariantLightsTheNodeThenBurnsAsVariantOneMarkedThree) {
  // Variant 3 on row 0, which is node 40.
  SpawnRowFlame(HostObject(), 0, 3);
  const std::vector<uintptr_t> actors = Actors();
  ASSERT_EQ(actors.size(), 3u);
  // The light is the oldest of the three, so it was linked first.
  const uintptr_t light = actors[2];
  EXPECT_EQ(Word(light), EffectHostWord(&LightActorClass()));
  EXPECT_EQ(Word(light + 0x4C), 2u) << "the row flames' light mode";
  std::vector<uint32_t> identity(20, 0);
  // Indexes 0, 5, 10 and 15 form the diagonal of the first 16 words. The last 4 of the 20 words
  // stay 0.
  for (uint32_t i = 0; i < 16; i += 5) identity[i] = 0x3F800000;
  EXPECT_EQ(HostWords(light + 0x50, 20), identity);
  EXPECT_EQ(Word(actors[1]), EffectHostWord(&RowFlameClassA()));
  EXPECT_EQ(Word(actors[0]), EffectHostWord(&RowFlameClassB()));
  EXPECT_EQ(Word(actors[1] + 0x4C), 3u);
  EXPECT_EQ(Word(actors[0] + 0x4C), 3u);
  // Both actors are built with variant 1's ten and five constructions, but both keep 3 as their
  // mark.
  EXPECT_EQ(g_built.size(), 15u) << "variant 1's ten and five";
}

TEST_F(FlamesTest, RowFlamesNeedTheirNodeModelAndElements) {
  // Row 12 is past the last row, 11, so no allocation is made.
  SpawnRowFlame(HostObject(), 12, 0);
  // Row 5 is refused with node 45 removed, and row 6 with node 46 lacking a model.
  RemoveNode(45);
  SpawnRowFlame(HostObject(), 5, 0);
  host.answers.models.erase(Node(46));
  SpawnRowFlame(HostObject(), 6, 0);
  EXPECT_TRUE(host.CallsOf(console::GameAlloc).empty());
  // Variant 2 uses element 2, so a definition of two elements refuses it.
  WriteHostU32(kDefinitionAt + 0x18, 2);  // no element 2
  SpawnRowFlame(HostObject(), 0, 2);
  EXPECT_TRUE(host.CallsOf(console::GameAlloc).empty());
  EXPECT_TRUE(Actors().empty());
}

TEST_F(FlamesTest, ARelightStopsTheRowFlamesVariantsAndRebuildsOneAndTwo) {
  AudioOn();
  SpawnRowFlame(HostObject(), 7, 0);
  // Rows 7 and 8 each get two actors, so four are listed.
  SpawnRowFlame(HostObject(), 8, 0);  // another node: untouched
  const std::vector<uintptr_t> before = Actors();
  ASSERT_EQ(before.size(), 4u);
  host.TakeCalls();
  g_seen.clear();
  g_built.clear();
  RelightRowFlame(HostObject(), 7);
  // Newest first: node 48's two actors come first, then node 47's second actor (b) and then its
  // first (a).
  const uintptr_t b = before[2], a = before[3];  // node 47's second and first actors
  // Emitters +0x20, +0x30 and +0x40 of both of node 47's actors are stopped, first actor first.
  // Node 48's emitters are not stopped.
  EXPECT_EQ(Stopped(), (std::vector<uintptr_t>{a + 0x20, a + 0x30, a + 0x40, b + 0x20, b + 0x30, b + 0x40}));
  ASSERT_EQ(g_seen.size(), 1u);
  // One cue is played, on node 47.
  EXPECT_EQ(g_seen[0].args[0], 0x40120011u);
  EXPECT_EQ(g_seen[0].args[1], Node(47));
  EXPECT_EQ(Actors().size(), 7u) << "variant 1 (two actors) and variant 2 (one) added";
  // The newest actor carries variant 2.
  EXPECT_EQ(Word(Actors()[0] + 0x4C), 2u);
}

// ---- brazier flames

TEST_F(FlamesTest, TheSteadyBrazierIsPrewarmedFromTheHostsRandomValue) {
  const struct {
    float random;
    uint32_t steps;
  } cases[] = {{0.95f, 20}, {0.0f, 2}, {0.5f, 12}, {0.1f, 4}, {1.0f, 2}, {-0.25f, 2}};
  for (const auto& c : cases) {
    Fresh();
    g_random = c.random;
    EXPECT_EQ(SpawnBrazierFlame(HostObject(), 55, kBrazierSteady), 1) << c.random;
    // Each step is seen six times, and every step record is (1.0, 0, 1).
    EXPECT_EQ(g_steps.size(), 6 * c.steps) << c.random;
    for (const std::vector<uint32_t>& step : g_steps) EXPECT_EQ(step, (std::vector<uint32_t>{0x3F800000, 0, 1}));
  }
  const uintptr_t object = Actors().at(0);
  EXPECT_EQ(Word(object), EffectHostWord(&BrazierFlameClass()));
  // The brazier actor is allocated 92 bytes, with class code -2.
  EXPECT_EQ(host.CallsOf(console::GameAlloc).at(0).args[0], 92u);
  EXPECT_EQ(host.CallsOf(console::GameEffectConstruct).at(0).args[1], 0xFFFFFFFEu) << "class code -2";
  // Seven constructions, all by 0x42380, on elements 0 to 6 into the emitter at +0x18.
  EXPECT_EQ(Constructors(), std::vector<uint32_t>(7, 0x42380));
  for (const Built& b : g_built) {
    EXPECT_EQ(b.element, static_cast<uint32_t>(&b - g_built.data()));
    EXPECT_EQ(b.target, static_cast<uint32_t>(object + 0x18));
  }
}

TEST_F(FlamesTest, TheBrokenBrazierBindsTwoPassesWithoutPrewarm) {
  EXPECT_EQ(SpawnBrazierFlame(HostObject(), 65, kBrazierBroken), 1);
  const uintptr_t object = Actors().at(0);
  ASSERT_EQ(g_built.size(), 13u);
  for (uint32_t i = 0; i < 13; ++i) {
    // The first ten constructions bind elements 0 to 9 into +0x18, and the last three bind
    // elements 0 to 2 into +0x38.
    EXPECT_EQ(g_built[i].target, static_cast<uint32_t>(object + (i < 10 ? 0x18 : 0x38))) << i;
    EXPECT_EQ(g_built[i].element, i < 10 ? i : i - 10) << i;
  }
  EXPECT_TRUE(g_steps.empty());
  // The low byte at +0x4C is 1 for the broken flame. The break test uses the same mark.
  EXPECT_EQ(Word(object + 0x4C) & 0xFF, 1u);
  // With three elements the broken flame is refused and 0 is returned.
  WriteHostU32(kDefinitionAt + 0x18, 3);  // the broken flame needs four elements
  EXPECT_EQ(SpawnBrazierFlame(HostObject(), 62, kBrazierBroken), 0);
  EXPECT_EQ(SpawnBrazierFlame(HostObject(), 200, kBrazierSteady), 0) << "no node";
}

// ---- hits

TEST_F(FlamesTest, BreakingBrazier65TwiceBreaksItOnce) {
  AudioOn();
  SpawnBrazierFlame(HostObject(), 65, kBrazierSteady);
  const uintptr_t steady = Actors().at(0);
  host.TakeCalls();
  g_seen.clear();
  // The log names node 65 for this id. The hit returns the native reaction's answer.
  EXPECT_EQ(Hit(0x43820041), answers.nativeHit);
  // Host word 0x168 is set to 0x200 by the break. The second hit leaves it unchanged.
  EXPECT_EQ(HostWord(0x168), 0x200u);
  EXPECT_EQ(g_seen.at(0).args, (std::vector<uintptr_t>{0x4012000E, Node(65), 1, 0}));
  // The steady flame's three emitters are stopped, and a broken flame becomes the newest actor.
  EXPECT_EQ(Stopped(), (std::vector<uintptr_t>{steady + 0x20, steady + 0x30, steady + 0x40}));
  EXPECT_EQ(Word(Actors().at(0) + 0x4C) & 0xFF, 1u) << "the broken flame";
  // Node 65 is shown with 0 and its collision is set to 0. Then debris nodes 81 to 85 are each
  // shown with 1, given collision 1 and woken.
  std::vector<HostCall> expected = {{host_fn::Show, 0, {Render(65), 0, Display()}},
                                    {host_fn::Collision, 0, {Solids(), Node(65), 0}}};
  for (uint32_t debris = 81; debris <= 85; ++debris) {
    expected.push_back({host_fn::Show, 0, {Render(debris), 1, Display()}});
    expected.push_back({host_fn::Collision, 0, {Solids(), Node(debris), 1}});
    expected.push_back({host_fn::Wake, Node(debris), {}});
  }
  std::vector<HostCall> nodeCalls;
  for (const HostCall& call : host.calls) {
    if (call.function == host_fn::Show || call.function == host_fn::Collision || call.function == host_fn::Wake) {
      nodeCalls.push_back(call);
    }
  }
  ASSERT_EQ(nodeCalls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(console::Describe(nodeCalls[i]), console::Describe(expected[i]));
  EXPECT_EQ(NewLog(), (std::vector<std::string>{"FIREWORKS hit: a1=3 id=? (node 65) index=0 -> brazier broken."}));

  host.TakeCalls();
  // The actor count is saved so the second hit can be seen to add none.
  const size_t actors = Actors().size();
  Hit(0x43820041);
  EXPECT_EQ(NewLog(), (std::vector<std::string>{"FIREWORKS hit: a1=3 id=? (node 65) index=0 -> brazier already broken."}));
  EXPECT_TRUE(host.CallsOf(host_fn::Show).empty());
  EXPECT_TRUE(Stopped().empty());
  EXPECT_EQ(Actors().size(), actors);
  EXPECT_EQ(HostWord(0x168), 0x200u);
}

TEST_F(FlamesTest, WithBraziersOffABrazierHitChangesNothing) {
  Settings("FIREWORKS_Effects=1\r\nFIREWORKS_Braziers=0\r\n");
  SpawnBrazierFlame(HostObject(), 62, kBrazierSteady);
  host.TakeCalls();
  // The log names node 62 for this id.
  Hit(0x4382003E);
  EXPECT_EQ(NewLog(), (std::vector<std::string>{"FIREWORKS hit: a1=3 id=? (node 62) index=0 -> brazier off."}));
  EXPECT_EQ(HostWord(0x168), 0u);
  EXPECT_TRUE(Stopped().empty());
  EXPECT_TRUE(host.CallsOf(host_fn::Show).empty());
}

TEST_F(FlamesTest, AHitOnProp97AnimatesNode98AndPlaysItsCue) {
  AudioOn();
  // Node 98's record starts with this id, which is the word the reaction is expected to find when
  // it animates node 98.
  WriteHostU32(kNodesAt + kNodeBytes * 98, 0x43820062);
  WriteHostU32(kHitAt, 0);
  Hit(0x43820061, Address(kHitAt));
  ASSERT_EQ(g_seen.size(), 2u);
  // The cue is played at the given hit position. Then node 98 gets a motion call.
  EXPECT_EQ(g_seen[0], (HostCall{kSoundAt, 0, {0x4012000F, Node(97), Address(kHitAt), 1, 0}}));
  EXPECT_EQ(g_seen[1], (HostCall{kMotion, 0, {Node(98), 1, 0, 0, 0}}));
  EXPECT_EQ(NewLog(), (std::vector<std::string>{"FIREWORKS hit: a1=3 id=? (node 97) index=0 -> prop reaction."}));
  g_seen.clear();
  Hit(0x43820063);  // no position: the node's own
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].args[0], 0x40120010u);
  // Without a position, the cue's position argument is node 99's address + 0x9C.
  EXPECT_EQ(g_seen[0].args[2], Node(99) + 0x9Cu);
}

// Row flames 0..11 on the x axis at x = i; the hit's nearest.
class RowToggleTest : public FlamesTest {
 protected:
  void SetUp() override {
    FlamesTest::SetUp();
    for (uint32_t i = 0; i < kRowFlames; ++i) {
      // Node 40 + i is placed at x = i, and flames_ holds the same positions for
      // PickNearestRowFlame.
      SetNodePosition(40 + i, static_cast<float>(i), 0, 0);
      for (uint32_t axis = 0; axis < 3; ++axis) flames_[i][axis] = axis == 0 ? static_cast<float>(i) : 0.0f;
    }
    FireworksEffectsRows().push_back(FreshEffectsRow(Address(kHostAt)));
    // The hit byte is 1 for a qualifying hit. The refusal case writes 2 to clear it.
    WriteHostU32(kHitByte, 1);
  }
  void HitAt(float x, float y, float z) {
    const float p[3] = {x, y, z};
    std::memcpy(vesk::test::Host(kHitAt), p, sizeof p);
    // The log names node 39 for this id. The hit reaches the toggle only with a position.
    Hit(0x43820027, Address(kHitAt));
  }
  FireworksEffectsRow& Row() { return FireworksEffectsRows()[0]; }
  float flames_[kRowFlames][3];
};

TEST_F(RowToggleTest, TheNearestRowFlamePicksTheLowerOnATie) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float hit[3];
    int32_t index;  // -1: nothing flips
  } cases[] = {{{3.5f, 0, 0}, 3}, {{3.6f, 0, 0}, 4}, {{-5, 1, 1}, 0}, {{10.7f, 2, -2}, 11},
               {{nan, 0, 0}, -1}, {{0, 0, inf}, -1}};
  for (const auto& c : cases) {
    FireworksEffectsRow row = FreshEffectsRow(1);
    row.toggleIndex = 9;
    PickNearestRowFlame(row, c.hit, flames_);
    EXPECT_EQ(row.toggle, c.index < 0 ? 0 : 1) << c.hit[0];
    EXPECT_EQ(row.toggleIndex, c.index < 0 ? 9 : c.index) << c.hit[0];
  }
  FireworksEffectsRow row = FreshEffectsRow(1);
  // A null hit changes nothing, and neither does a flame with a NaN coordinate.
  PickNearestRowFlame(row, nullptr, flames_);
  flames_[11][1] = nan;
  const float hit[3] = {1, 0, 0};
  PickNearestRowFlame(row, hit, flames_);
  EXPECT_EQ(row.toggle, 0) << "a flame position that is not finite";
}

TEST_F(RowToggleTest, AQualifyingHitOnNode39FlipsTheToggle) {
  HitAt(3.5f, 1.0f, 0.0f);
  EXPECT_EQ(Row().toggle, 1);
  EXPECT_EQ(Row().toggleIndex, 3);
  HitAt(8.0f, 0.0f, 0.0f);
  // Each qualifying hit flips the toggle and records the nearest flame.
  EXPECT_EQ(Row().toggle, 0) << "a second hit flips it back";
  EXPECT_EQ(Row().toggleIndex, 8);

  const struct {
    const char* what;
    std::function<void()> change;
  } refusals[] = {
      {"non-finite hit", [this] { HitAt(std::numeric_limits<float>::quiet_NaN(), 0, 0); }},
      {"hit byte clear", [this] { WriteHostU32(kHitByte, 2), HitAt(1, 0, 0); }},
      {"second set", [this] { WriteHostU32(kSetWord, 1), HitAt(1, 0, 0); }},
      {"a flame node missing", [this] { RemoveNode(51), HitAt(1, 0, 0); }},
      {"no position", [this] { Hit(0x43820027); }},
      {"another stage", [this] { StageId(17), HitAt(1, 0, 0); }},
  };
  // Before each refusal the toggle, the hit byte and the set word are put back, so only that
  // case's change can block the flip.
  for (const auto& r : refusals) {
    Row().toggle = 0;
    WriteHostU32(kHitByte, 1);
    WriteHostU32(kSetWord, 0);
    r.change();
    EXPECT_EQ(Row().toggle, 0) << r.what;
  }
}

// ---- the landed coconut's physics

constexpr uint32_t kBodyListAt = 0x1F52000;
constexpr uint32_t kBodiesAt = 0x1F52100;
constexpr uint32_t kBody = 0x1F53000;
// The push magnitude. Arrange stores 2.5 here and as node 5's w.
constexpr uint32_t kPushAt = 0x97A0C0;
// The value Busy returns. A non-zero value keeps the body from being chosen.
uint8_t g_busy = 0;

struct Physics {
  static void Note(uint32_t function, uintptr_t self, std::vector<uintptr_t> args) {
    g_seen.push_back({function, self, std::move(args)});
  }
  static void Active(uintptr_t list, uintptr_t on) { Note(GameBodyListActive, list, {on & 0xFFFFFFFF}); }
  static void SetPosition(uintptr_t node, uintptr_t position) {
    g_position.assign(reinterpret_cast<const float*>(position), reinterpret_cast<const float*>(position) + 4);
    Note(GameNodeSetPosition, node, {});
  }
  static void SetRotation(uintptr_t node, uintptr_t matrix) {
    g_rotation.assign(reinterpret_cast<const float*>(matrix), reinterpret_cast<const float*>(matrix) + 16);
    Note(GameNodeSetLocal, node, {matrix});
  }
  static uint32_t Relative(uintptr_t node, uintptr_t matrix) {
    Note(GameNodeRelative, node, {matrix});
    return 0x7777;
  }
  static void Apply(uintptr_t list, uintptr_t value) { Note(GameBodyListApply, list, {value & 0xFFFFFFFF}); }
  static uint8_t Busy(uintptr_t body) {
    Note(GameBodyBusy, body, {});
    return g_busy;
  }
  static void Handle(uintptr_t body, uintptr_t handle) {
    Note(GameBodyHandle, body & 0xFFFFFFFF, {});
    // The handle's first word is the body, so Push can note which body the handle came from.
    const uint32_t words[4] = {static_cast<uint32_t>(body), 1, 2, 3};
    std::memcpy(reinterpret_cast<void*>(handle), words, sizeof words);
  }
  static void Push(uintptr_t handle, uintptr_t vector) {
    g_push.assign(reinterpret_cast<const float*>(vector), reinterpret_cast<const float*>(vector) + 4);
    // The noted self is the handle's first word, which is 0 when no body was chosen.
    Note(GameBodyPush, *reinterpret_cast<const uint32_t*>(handle), {});
  }
  static std::vector<float> g_position, g_rotation, g_push;
};
std::vector<float> Physics::g_position, Physics::g_rotation, Physics::g_push;

class LandingPhysicsTest : public FlamesTest {
 protected:
  void SetUp() override {
    FlamesTest::SetUp();
    Settings("FIREWORKS_Effects=1\r\n");
    using vesk::test::stages::PlantHostFunction;
    PlantHostFunction(GameBodyListActive, reinterpret_cast<const void*>(&Physics::Active));
    PlantHostFunction(GameNodeSetPosition, reinterpret_cast<const void*>(&Physics::SetPosition));
    PlantHostFunction(GameNodeSetLocal, reinterpret_cast<const void*>(&Physics::SetRotation));
    PlantHostFunction(GameNodeRelative, reinterpret_cast<const void*>(&Physics::Relative));
    PlantHostFunction(GameBodyListApply, reinterpret_cast<const void*>(&Physics::Apply));
    PlantHostFunction(GameBodyBusy, reinterpret_cast<const void*>(&Physics::Busy));
    PlantHostFunction(GameBodyHandle, reinterpret_cast<const void*>(&Physics::Handle));
    PlantHostFunction(GameBodyPush, reinterpret_cast<const void*>(&Physics::Push));
    Arrange();
  }
  // Node 17 fell; node 5, where it rests, has a body list.
  void Arrange() {
    Fresh();
    const float push = 2.5f;
    // The push magnitude 2.5 is stored here. The same value is written as node 5's w below.
    std::memcpy(vesk::test::Host(kPushAt), &push, sizeof push);
    ResetCoconuts(Address(kHostAt));
    Coconuts().falling = 1;
    Coconuts().palm = 0;
    Coconuts().fallingNode = Node(17);
    SetNodePosition(17, 1.5f, 0.25f, -2.0f);
    SetNodePosition(5, 9.0f, 9.0f, 9.0f);
    std::memcpy(vesk::test::Host(kNodesAt + kNodeBytes * 5 + 0x9C + 12), &push, sizeof push);  // its w
    // Node 5's word at +0x40 is its body list; the no-body case clears it.
    WriteHostU32(kNodesAt + kNodeBytes * 5 + 0x40, Address(kBodyListAt));
    // The list spans 100 bytes from kBodiesAt, and its first entry is kBody.
    Bodies(100);
    WriteHostU32(kBodiesAt, Address(kBody));
    g_busy = 0;
  }
  static void Bodies(uint32_t bytes) {
    WriteHostU32(kBodyListAt, Address(kBodiesAt));
    WriteHostU32(kBodyListAt + 4, Address(kBodiesAt) + bytes);
  }
  std::vector<uint32_t> Order() {
    std::vector<uint32_t> functions;
    for (const HostCall& call : g_seen) functions.push_back(call.function);
    return functions;
  }
};

TEST_F(LandingPhysicsTest, TheRestingCoconutTakesTheFallenOnesPlaceAndIsPushed) {
  LandCoconut(HostObject());
  // The body list is switched on, node 5 is moved and rotated, and the list is applied through
  // node 17's relative matrix. Then the list is switched off and the body is checked, turned into
  // a handle and pushed.
  EXPECT_EQ(Order(), (std::vector<uint32_t>{GameBodyListActive, GameNodeSetPosition, GameNodeSetLocal,
                                            GameNodeRelative, GameBodyListApply, GameBodyListActive, GameBodyBusy,
                                            GameBodyHandle, GameBodyPush}));
  EXPECT_EQ(host.CallsOf(host_fn::Wake).at(0).self, Node(5));
  EXPECT_EQ(g_seen[0], (HostCall{GameBodyListActive, Address(kBodyListAt), {1}}));
  EXPECT_EQ(g_seen[1].self, Node(5));
  // Node 5 takes node 17's position, with 2.5 as w.
  EXPECT_EQ(Physics::g_position, (std::vector<float>{1.5f, 0.25f, -2.0f, 2.5f}));
  EXPECT_EQ(g_seen[2].self, Node(5));
  EXPECT_EQ(g_seen[3].self, Node(17));
  // The same matrix pointer goes to the local set on node 5 and to the relative query on node 17.
  EXPECT_EQ(g_seen[3].args, g_seen[2].args) << "the same matrix";
  EXPECT_EQ(g_seen[4], (HostCall{GameBodyListApply, Address(kBodyListAt), {0x7777}}));
  EXPECT_EQ(g_seen[5], (HostCall{GameBodyListActive, Address(kBodyListAt), {0}}));
  EXPECT_EQ(g_seen[6].self, Address(kBody));
  EXPECT_EQ(g_seen[7].self, Address(kBody));
  EXPECT_EQ(g_seen[8].self, Address(kBody)) << "the handle the host filled";
  // The push is straight up by the 2.5 read from kPushAt.
  EXPECT_EQ(Physics::g_push, (std::vector<float>{0.0f, 2.5f, 0.0f, 0.0f}));
  // A rotation: orthonormal rows, the last (0, 0, 0, 1).
  const std::vector<float>& r = Physics::g_rotation;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const float dot = r[4 * i] * r[4 * j] + r[4 * i + 1] * r[4 * j + 1] + r[4 * i + 2] * r[4 * j + 2];
      EXPECT_NEAR(dot, i == j ? 1.0f : 0.0f, 1e-5f) << i << j;
    }
    EXPECT_EQ(r[4 * i + 3], 0.0f);
  }
  EXPECT_EQ(std::vector<float>(r.begin() + 12, r.end()), (std::vector<float>{0, 0, 0, 1}));
  // The first landing counter is set to 1.
  EXPECT_EQ(Coconuts().landed[0], 1u);
}

TEST_F(LandingPhysicsTest, TheLandingLineDescribesTheRestingNodeAndTheCoconutLogStopsAt200) {
  ResetFireworksInterfaceForTest();
  LandCoconut(HostObject());
  const std::vector<std::string> log = NewLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("FIREWORKS coconut: landed node=", 0), 0u) << log[0];
  // local shows node 5's own position. world comes from NodeTransform, whose x is node 5's index.
  EXPECT_NE(log[0].find(" local=(9.00,9.00,9.00) world=(5.00,2.00,3.00) dirty=0."), std::string::npos) << log[0];
  for (int i = 0; i < 200; ++i) LogCoconut("x");
  // The landing line plus 199 of the 200 extra lines reach the log, so it stops at 200 lines for
  // the coconut.
  EXPECT_EQ(NewLog().size(), 199u) << "200 lines in all";
}

TEST_F(LandingPhysicsTest, TheBodyIsTheListsFirstOnlyForASizeableIdleList) {
  const struct {
    uint32_t bytes;
    uint8_t busy;
    bool body;
  } cases[] = {{76, 0, true}, {151, 0, true}, {75, 0, false}, {152, 0, false}, {100, 1, false}};
  for (const auto& c : cases) {
    Arrange();
    Bodies(c.bytes);
    g_busy = c.busy;
    LandCoconut(HostObject());
    // The push is made in every case. Only its body is 0 when none qualifies.
    ASSERT_EQ(g_seen.back().function, GameBodyPush);
    EXPECT_EQ(g_seen.back().self, c.body ? Address(kBody) : 0u) << c.bytes << " " << int{c.busy};
  }
}

TEST_F(LandingPhysicsTest, NoPhysicsWithoutItsSwitchABodyOrAFallenCoconut) {
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"no body", [] { WriteHostU32(kNodesAt + kNodeBytes * 5 + 0x40, 0); }},
      {"no fallen node", [] { Coconuts().fallingNode = 0; }},
      {"switch off", [this] { Settings("FIREWORKS_Effects=1\r\nFIREWORKS_CoconutPhysics=0\r\n"); }},
  };
  for (const auto& c : cases) {
    Arrange();
    c.change();
    LandCoconut(HostObject());
    EXPECT_TRUE(g_seen.empty()) << c.what;
    // Each case makes no physics call, but the landing is still counted.
    EXPECT_EQ(Coconuts().landed[0], 1u) << c.what;
  }
}

TEST(CoconutRotationTest, RowsFromTheTwoAngles) {
  const float pi2 = 1.57079632679f;
  float r[16];
  CoconutRotation(pi2, 0.0f, r);  // a = 90 degrees, b = 0
  // a = 90° gives the rows (1, 0, 0), (0, 0, 1) and (0, -1, 0).
  const float expected[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(r[i], expected[i], 1e-6f) << i;
  CoconutRotation(0.0f, pi2, r);  // b = 90 degrees
  // b = 90° gives the rows (0, 0, -1), (0, 1, 0) and (1, 0, 0).
  const float expectedB[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(r[i], expectedB[i], 1e-6f) << i;
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
