// The KO rule through D1Tick: side 0 performs the Power Blows, side 1 wears a
// destruction costume and is knocked out.
#include <gtest/gtest.h>

#include <iterator>

#include "extra/costume/events/costume_events.h"
#include "extra/costume/events/event_host.h"
#include "extra/costume/events/event_seams.h"
#include "extra/costume/events/rules/event_rules.h"
#include "tests/extra_costume_rules/rules_fixture.h"
#include "testsupport/fake_host.h"

namespace vesk::test {
namespace {

using namespace vesk::extra;

// The expected rule lines for side 1, character 5, broken by the Power Blow path or by the camera
// path. The signature line is logged when the camera bytes differ.
constexpr char kByPowerBlow[] =
    "PS4 regle casse (KO par Power Blow C=0 A=0) side=1 character=5 action=0 mode=0 broken=1";
constexpr char kByCamera[] = "PS4 regle casse (KO camera speciale C=0 A=0) side=1 character=5 action=0 mode=0 broken=1";
constexpr char kSignatureLine[] = "KO camera : signature 0x691E10 differente, regle inactive.";

// g_cameraCalls and g_cameraWinner record the stub's calls. SetUp resets the count for each test.
uint32_t g_cameraCalls = 0;
uint32_t g_cameraWinner = 0;

uint32_t Camera(uint32_t winner) {
  ++g_cameraCalls;
  g_cameraWinner = winner;
  return 0xFFFFFF01;  // only the low byte carries the answer
}

class Ko : public RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    // Side 0 is a 24-node schoolgirl model for character 19. Side 1 is a 40-node destruction model
    // for character 5. The stub and matching signature bytes make the camera rule active, and one
    // standing tick is drained.
    Fighter(0, schoolgirl_, NativeNodes(24), 19);
    Fighter(1, destruction_, NativeNodes(40), 5);
    g_cameraCalls = 0;
    UseKoSpecialCameraForTests(Camera);
    WriteHost(GameKoSpecialCamera, {std::begin(kKoCameraSignature), std::end(kKoCameraSignature)});
    D1Tick();  // both fighters standing
    Pushed();
  }
  static void PowerBlowOfSide0() {
    // The answer is cleared on the next tick, so the Power Blow is a single event.
    Answers().powerBlow[0] = 1;
    D1Tick();
    Answers().powerBlow[0] = 0;
    D1Tick();
  }
  // Side 1 falls; the lines of that tick.
  static std::vector<std::string> KnockOut(int16_t life = 0) {
    SetLife(1, life);
    D1Tick();
    return Pushed();
  }
  static void StandUp() {
    SetLife(1, 100);
    D1Tick();
    // Costumes are reset and lines drained, so the next KO starts from an unbroken costume.
    StateCostumes::ResetAll();
    Pushed();
  }
  // The costume counts as broken when side 1's nodes equal the broken node set.
  bool CostumeBroken() const { return fighters_[1]->Nodes() == Broken(); }
};

TEST_F(Ko, AKoWithinEightSecondsOfTheOpponentsPowerBlowBreaksTheCostume) {
  // 7900 ms falls inside the eight-second window. The second KO after standing up, with life -5,
  // no longer finds the window and goes to the camera.
  PowerBlowOfSide0();
  Advance(7900);
  const auto lines = KnockOut();
  EXPECT_EQ(Count(lines, kByPowerBlow), 1u);
  EXPECT_EQ(CountPrefix(lines, "KO side="), 0u);
  EXPECT_TRUE(CostumeBroken());
  EXPECT_EQ(g_cameraCalls, 0u);
  // The window served once: a second KO in the same eight seconds goes to the camera.
  StandUp();
  const auto again = KnockOut(-5);
  EXPECT_EQ(Count(again, kByPowerBlow), 0u);
  EXPECT_EQ(Count(again, "KO side=1 vainqueur=0 camera speciale=1"), 1u);
}

TEST_F(Ko, AKoAfterEightAndAHalfSecondsFallsToTheCameraRule) {
  PowerBlowOfSide0();
  // 8500 ms is past the window. The camera is called once with winner 0, and a further tick while
  // still down does not call it again.
  Advance(8500);
  const auto lines = KnockOut();
  EXPECT_EQ(Count(lines, kByPowerBlow), 0u);
  EXPECT_EQ(Count(lines, "KO side=1 vainqueur=0 camera speciale=1"), 1u);
  EXPECT_EQ(Count(lines, kByCamera), 1u);
  EXPECT_EQ(Count(lines, kSignatureLine), 0u);
  EXPECT_EQ(g_cameraCalls, 1u);
  EXPECT_EQ(g_cameraWinner, 0u);
  EXPECT_TRUE(CostumeBroken());
  D1Tick();  // still down: one KO frame
  EXPECT_EQ(g_cameraCalls, 1u);
}

TEST_F(Ko, ADifferingCameraSignatureLogsOnceAndThePowerBlowKoStillWorks) {
  std::vector<uint8_t> other(std::begin(kKoCameraSignature), std::end(kKoCameraSignature));
  // Changing byte 19 makes the signature differ. The line is logged once, the camera answer is 0
  // and the stub is never called, while a Power Blow KO still breaks the costume.
  other[19] = 0xC0;
  WriteHost(GameKoSpecialCamera, other);
  auto lines = KnockOut();
  EXPECT_EQ(Count(lines, kSignatureLine), 1u);
  EXPECT_EQ(Count(lines, "KO side=1 vainqueur=0 camera speciale=0"), 1u);
  EXPECT_FALSE(CostumeBroken());
  StandUp();
  lines = KnockOut();
  EXPECT_EQ(Count(lines, kSignatureLine), 0u);
  EXPECT_EQ(Count(lines, "KO side=1 vainqueur=0 camera speciale=0"), 1u);
  EXPECT_EQ(g_cameraCalls, 0u);
  StandUp();
  PowerBlowOfSide0();
  Advance(1000);
  EXPECT_EQ(Count(KnockOut(), kByPowerBlow), 1u);
  EXPECT_TRUE(CostumeBroken());
}

TEST_F(Ko, TheOnlineTrialResetClosesThePowerBlowWindows) {
  PowerBlowOfSide0();
  // Closing the windows sets side 0's script window to 0. A KO 1000 ms later falls to the camera.
  CostumeEventSeamTable.resetRuleWindows();
  EXPECT_EQ(PowerBlowScriptWindow(0), 0u);
  Advance(1000);
  const auto lines = KnockOut();
  EXPECT_EQ(Count(lines, kByPowerBlow), 0u);
  EXPECT_EQ(Count(lines, "KO side=1 vainqueur=0 camera speciale=1"), 1u);
}

}  // namespace
}  // namespace vesk::test
