// Two and three fake host processes, each with VeskRollback loaded, meet in one lobby of
// a shared fake Steam: they publish their member data, choose each other, keep the
// session alive with hellos and settings, warn once about differing settings, and take
// no match-steering packet from a spectator. One scenario per CTest entry.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "rollback/net/packets/packets.h"
#include "testsupport/fake_steam_backend.h"
#include "testsupport/game_process/game_process.h"

namespace vesk::test {
namespace {

constexpr uint64_t kLobby = 0x0186000000005678ull;
constexpr uint64_t kFighterA = 0x0110000100000A01ull;
constexpr uint64_t kFighterB = 0x0110000100000B02ull;
constexpr uint64_t kSpectator = 0x0110000100000C03ull;
constexpr int kLobbyChannel = rollback::kLobbyChannel;

// Pads by player slot, one byte each (255: no local pad).
constexpr const char* kPadInSlot0 = "00ffffff";
constexpr const char* kPadInSlot1 = "ff00ffff";
constexpr const char* kNoPad = "ffffffff";

std::string HexLe(uint64_t value, int bytes) {
  std::string text;
  char pair[3];
  for (int i = 0; i < bytes; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>((value >> (8 * i)) & 0xFF));
    text += pair;
  }
  return text;
}

std::string IdText(uint64_t id) {
  char text[20];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(id));
  return text;
}

int64_t ProbeOf(GameProcess& game, const char* name) {
  int64_t value = -1;
  EXPECT_TRUE(game.Probe(name, &value)) << name;
  return value;
}

// "Reglages : empreinte XXXX.YYYY" of the process's log, as the 32-bit value.
uint32_t FingerprintOf(const GameProcess& game) {
  const std::string log = game.Log();
  const std::string mark = "Reglages : empreinte ";
  const size_t at = log.find(mark);
  if (at == std::string::npos) return 0;
  const std::string text = log.substr(at + mark.size(), 9);
  return static_cast<uint32_t>(std::stoul(text.substr(0, 4), nullptr, 16) << 16 |
                               std::stoul(text.substr(5, 4), nullptr, 16));
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class Peers : public testing::Test {
 protected:
  void SetUp() override {
    world_ = "vesk-world-" + std::to_string(GetCurrentProcessId()) + "-" +
             testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_TRUE(steam_.Create(world_));
    ASSERT_TRUE(steam_.AddLobby(kLobby));
  }

  // Starts the process of a member; it joins the lobby in Join.
  void Launch(GameProcess& game, uint64_t id, const std::string& gimmicks = "") {
    GameOptions options;
    options.program = FAKE_GAME_EXE;
    options.plugin = VESKROLLBACK_ASI;
    options.steamDll = FAKE_STEAM_DLL;
    options.world = world_;
    options.steamId = id;
    options.gimmicks = gimmicks;
    options.settings = "Indicator=0\r\n";  // no Direct3D start-up: the processes start sooner
    ASSERT_TRUE(steam_.AddMember(kLobby, id));
    ASSERT_TRUE(game.Launch(options));
  }

  // Once the plug-in is ready, puts the host in the lobby with its pads.
  static void Join(GameProcess& game, const char* pads) {
    ASSERT_TRUE(game.WaitReady());
    ASSERT_TRUE(game.WaitLog("Pret : ")) << game.Log();
    ASSERT_TRUE(game.Ok("write 10877b8 " + std::string(pads)));
    ASSERT_TRUE(game.Ok("write 21a00b0 " + HexLe(kLobby, 8)));
    ASSERT_TRUE(game.Ok("pointer 20924bc 21a0000"));
    ASSERT_TRUE(game.Ok("write f818a0 03000000"));
  }

  bool Published(uint64_t id, const std::string& slot) {
    const std::string value = steam_.MemberData(kLobby, id, "veskrb");
    return value.size() == 11 + slot.size() && value.rfind("72:", 0) == 0 && value.substr(11) == slot;
  }

  // Waits until the settings packets of from were read by to, count times in all.
  bool SettingsRead(uint64_t from, uint64_t to, int count) {
    return WaitUntil(
        [&] {
          return steam_.CountSent(from, to, kLobbyChannel, "VRBR", 16) >= count &&
                 steam_.Counts(from, to).read >= static_cast<uint32_t>(2 * count);
        },
        kReplyDeadline);
  }

  std::string world_;
  SharedSteam steam_;
};

TEST_F(Peers, TwoFightersFindEachOtherAndKeepTheSession) {
  // Over links that delay, lose and reorder: every packet is sent again later.
  const LinkSettings poor = {.delayMs = 20, .lossPerMille = 200, .reorderPerMille = 200, .reorderExtraMs = 40};
  steam_.SetLink(kFighterA, kFighterB, poor);
  steam_.SetLink(kFighterB, kFighterA, {.delayMs = 20, .lossPerMille = 200, .reorderPerMille = 200,
                                        .reorderExtraMs = 40, .seed = 2});
  GameProcess a;
  GameProcess b;
  Launch(a, kFighterA);
  Launch(b, kFighterB);
  Join(a, kPadInSlot0);
  Join(b, kPadInSlot1);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(WaitUntil([&] { return Published(kFighterA, ":0") && Published(kFighterB, ":1"); }, kReplyDeadline))
      << steam_.MemberData(kLobby, kFighterA, "veskrb") << " " << steam_.MemberData(kLobby, kFighterB, "veskrb");
  EXPECT_TRUE(a.WaitLog("Reseau : adversaire avec le mod choisi dans le salon (sa place 1, la mienne 0).")) << a.Log();
  EXPECT_TRUE(b.WaitLog("Reseau : adversaire avec le mod choisi dans le salon (sa place 0, la mienne 1).")) << b.Log();
  EXPECT_EQ(ProbeOf(a, "opponent"), static_cast<int64_t>(kFighterB));
  EXPECT_EQ(ProbeOf(b, "opponent"), static_cast<int64_t>(kFighterA));

  // Hello and settings both ways, read by the other side.
  ASSERT_TRUE(SettingsRead(kFighterA, kFighterB, 2));
  ASSERT_TRUE(SettingsRead(kFighterB, kFighterA, 2));
  EXPECT_GE(steam_.CountSent(kFighterA, kFighterB, kLobbyChannel, "VRBK", 4), 2);
  EXPECT_GE(steam_.CountSent(kFighterB, kFighterA, kLobbyChannel, "VRBK", 4), 2);
  const std::vector<uint8_t> settings = steam_.LastSent(kFighterA, kFighterB, kLobbyChannel, "VRBR");
  ASSERT_EQ(settings.size(), 16u);
  EXPECT_EQ(settings[4] | settings[5] << 8 | settings[6] << 16 | static_cast<uint32_t>(settings[7]) << 24,
            FingerprintOf(a));
  EXPECT_NE(FingerprintOf(a), 0u);
  EXPECT_EQ(FingerprintOf(a), FingerprintOf(b));
  EXPECT_EQ(ProbeOf(a, "mismatch"), 0);
  EXPECT_EQ(ProbeOf(b, "mismatch"), 0);

  // The update callback: placed over the stock function, left to another module that
  // holds it, with one line.
  ASSERT_TRUE(a.Ok("pointer f79e7c 3f4db0"));
  ASSERT_TRUE(b.Ok("pointer f79e7c 3f4e00"));
  EXPECT_TRUE(a.WaitLog("Mises a jour du jeu suivies.")) << a.Log();
  const std::string taken = "Mises a jour : le point est deja pris par un autre module";
  EXPECT_TRUE(b.WaitLog(taken)) << b.Log();
  ASSERT_TRUE(SettingsRead(kFighterB, kFighterA, steam_.CountSent(kFighterB, kFighterA, kLobbyChannel, "VRBR", 16) + 2));
  EXPECT_EQ(Count(b.Log(), taken), 1u) << b.Log();

  // The service thread's set-up ran for real in both.
  for (const GameProcess* game : {&a, &b}) {
    const std::string log = game->Log();
    EXPECT_NE(log.find("Son : SetEvent du fil du combat suivi."), std::string::npos) << log;
    EXPECT_NE(log.find("Son : voix XAudio2 2.7 suivies (sons des recalculs dedoublonnes)."), std::string::npos) << log;
    EXPECT_EQ(log.find("REGLAGES DIFFERENTS"), std::string::npos) << log;
  }
}

TEST_F(Peers, DifferentSettingsAreLoggedOnceOnEachSideAndNothingStops) {
  GameProcess a;
  GameProcess b;
  Launch(a, kFighterA);
  Launch(b, kFighterB, "[Gimmicks]\r\nAZUCHI2_MeshFallback=0\r\n");
  Join(a, kPadInSlot0);
  Join(b, kPadInSlot1);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NE(FingerprintOf(a), FingerprintOf(b));
  const std::string line = "Reseau : REGLAGES DIFFERENTS chez l'adversaire";
  EXPECT_TRUE(a.WaitLog(line)) << a.Log();
  EXPECT_TRUE(b.WaitLog(line)) << b.Log();
  // Several more settings packets arrive on both sides: still one line each, and the
  // session goes on with the same opponents.
  const int sent = steam_.CountSent(kFighterA, kFighterB, kLobbyChannel, "VRBR", 16);
  ASSERT_TRUE(SettingsRead(kFighterA, kFighterB, sent + 3));
  ASSERT_TRUE(SettingsRead(kFighterB, kFighterA, sent + 3));
  EXPECT_EQ(Count(a.Log(), line), 1u) << a.Log();
  EXPECT_EQ(Count(b.Log(), line), 1u) << b.Log();
  EXPECT_EQ(ProbeOf(a, "mismatch"), 1);
  EXPECT_EQ(ProbeOf(b, "mismatch"), 1);
  EXPECT_EQ(ProbeOf(a, "opponent"), static_cast<int64_t>(kFighterB));
  EXPECT_EQ(ProbeOf(b, "opponent"), static_cast<int64_t>(kFighterA));
}

TEST_F(Peers, ASpectatorCannotForgeAnAbandon) {
  GameProcess a;
  GameProcess b;
  GameProcess spectator;
  Launch(a, kFighterA);
  Launch(b, kFighterB);
  Launch(spectator, kSpectator);
  Join(a, kPadInSlot0);
  Join(b, kPadInSlot1);
  Join(spectator, kNoPad);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WaitUntil([&] { return ProbeOf(spectator, "modded") == 2 && ProbeOf(a, "modded") == 2; },
                        kReplyDeadline));
  EXPECT_EQ(ProbeOf(spectator, "opponent"), 0);
  ASSERT_TRUE(a.WaitLog("Reseau : adversaire avec le mod choisi dans le salon (sa place 1, la mienne 0).")) << a.Log();

  // The spectator says that fighter B gives up at frame 600, and sends a bisection entry.
  const std::string abandon = "56524241" + HexLe(600, 4) + HexLe(1, 4);
  const std::string bisect = "56524248" + HexLe(0x00140003, 4) + HexLe(1, 4) + HexLe(2, 4);
  ASSERT_TRUE(spectator.Ok("send " + IdText(kFighterA) + " 2 " + abandon));
  ASSERT_TRUE(spectator.Ok("send " + IdText(kFighterA) + " 2 " + bisect));
  ASSERT_TRUE(WaitUntil([&] { return steam_.Counts(kSpectator, kFighterA).read >= 2; }, kReplyDeadline));
  EXPECT_EQ(ProbeOf(a, "abandons"), 0);
  EXPECT_EQ(ProbeOf(a, "bisections"), 0);

  // The same packets from the opponent are handed on.
  ASSERT_TRUE(b.Ok("send " + IdText(kFighterA) + " 2 " + abandon));
  ASSERT_TRUE(b.Ok("send " + IdText(kFighterA) + " 2 " + bisect));
  EXPECT_TRUE(WaitUntil([&] { return ProbeOf(a, "abandons") == 1 && ProbeOf(a, "bisections") == 1; },
                        kReplyDeadline));
  EXPECT_EQ(ProbeOf(a, "opponent"), static_cast<int64_t>(kFighterB));
}

}  // namespace
}  // namespace vesk::test
