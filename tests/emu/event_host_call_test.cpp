// VeskExtra's calls into the game for the costume events, in 32-bit code: each host
// routine is cdecl (its caller removes the arguments), answers a pointer or kind in EAX,
// and a bool in AL with the rest of EAX left as the routine left it. Stand-ins at the
// host offsets answer that way; the product's reading must follow.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/emu/stand_ins.h"

namespace emu {
namespace {

// Host offsets of the routines.
constexpr uint32_t GameActorModel = 0x582670;      // cdecl (side) -> actor
constexpr uint32_t GameHitKindQuery = 0x58E680;    // cdecl (u32, u32) -> kind
constexpr uint32_t GamePlayerStateA = 0x2B3730;    // cdecl (side) -> bool: a Power Blow runs
constexpr uint32_t GameContactPartner = 0x582640;  // cdecl (actor + 0x58) -> actor
constexpr uint32_t GameContactQuery = 0x2B0330;    // cdecl (action pointer, selector) -> bool
constexpr uint32_t GameKoSpecialCamera = 0x291E10;  // cdecl (winner side) -> bool
constexpr uint32_t GameEffectsModeOn = 0x4A34C0;    // cdecl () -> bool

class EventHostCallTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    m.Call("SetCostumeHostBase", {kHostBase});
  }

  // Calls the product's wrapper as its callers do and checks the cdecl call around the
  // host routine: the routine got the arguments once, the wrapper's caller finds its
  // stack and callee-saved registers as they were.
  uint64_t Call(const char* wrapper, const StandIn& routine, const std::vector<uint64_t>& arguments) {
    routine.Reset(m);
    WriteRegisters(m, kMarkers);
    const uint64_t eax = m.Call(m.Function(wrapper), arguments);
    EXPECT_EQ(routine.Calls(m), 1u) << wrapper;
    for (size_t i = 0; i < arguments.size(); ++i) EXPECT_EQ(routine.Word(m, i), arguments[i]) << wrapper;
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << wrapper;
    ExpectCalleeSavedKept(m, kMarkers);
    return eax;
  }
};

TEST_F(EventHostCallTest, TheBoolQueriesReadOnlyAlOfTheHostsAnswer) {
  struct Case {
    const char* wrapper;
    uint32_t offset;
    std::vector<uint64_t> arguments;
  };
  const std::vector<Case> cases = {
      {"HostPowerBlowActive", GamePlayerStateA, {1}},
      {"HostContactQuery", GameContactQuery, {0x0303A000, 7}},
      {"HostKoSpecialCamera", GameKoSpecialCamera, {0}},
      {"HostEffectsModeOn", GameEffectsModeOn, {}},
  };
  for (const Case& c : cases) {
    const StandIn routine = HostStandIn(m, c.offset, static_cast<uint32_t>(c.arguments.size()), 0);
    for (const bool answer : {false, true}) {
      routine.AnswerAl(m, answer);
      EXPECT_EQ(ReturnedTrue(Call(c.wrapper, routine, c.arguments)), answer) << c.wrapper << " " << answer;
    }
  }
}

TEST_F(EventHostCallTest, TheActorAndKindQueriesHandTheWholeAnswerBack) {
  struct Case {
    const char* wrapper;
    uint32_t offset;
    std::vector<uint64_t> arguments;
    uint32_t answer;
  };
  const std::vector<Case> cases = {
      {"HostActorModel", GameActorModel, {1}, 0x0A0B0C0D},
      {"HostContactPartner", GameContactPartner, {0x0303A058}, 0x0E0F1011},
      {"HostHitKindQuery", GameHitKindQuery, {0x2100, 0x2200}, 7},
  };
  for (const Case& c : cases) {
    const StandIn routine = HostStandIn(m, c.offset, static_cast<uint32_t>(c.arguments.size()), 0);
    routine.Answer(m, c.answer);
    EXPECT_EQ(Call(c.wrapper, routine, c.arguments) & 0xFFFFFFFF, c.answer) << c.wrapper;
  }
}

}  // namespace
}  // namespace emu
