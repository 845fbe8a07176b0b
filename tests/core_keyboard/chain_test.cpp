// Another plug-in hooked the keyboard call first: VeskTools chains in front of it, and
// the events reach it remapped. Then the exports an options screen uses.
#include <gtest/gtest.h>

#include "tests/core_keyboard/keyboard_host.h"

namespace vesk::test {
namespace {

// Drives the keyboard remapping through a real call chain. The suite plants another plug-in's call
// at the host's key-event site and then loads VeskTools, which must hook in front of it. Each key
// is judged by what the other plug-in last received, or by its unchanged event count when the key
// was swallowed. Plug-ins, folder and key settings are static and shared, so each test starts from
// the keys the one before left, and the later tests call the exported options functions directly.
constexpr uint32_t W = 0x11, S = 0x1F, A = 0x1E, Enter = 0x1C, Backspace = 0x0E, F1 = 0x3B, F2 = 0x3C;
constexpr uint32_t kPeerResult = 0x600D;

class KeyboardChain : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    LayGamepadHost();
    peer_ = LoadPlugin(WindowsPath(KEYBOARD_PEER));
    ASSERT_NE(peer_, nullptr);
    uint8_t call[5];
    const auto peerEvent = reinterpret_cast<uintptr_t>(GetProcAddress(peer_, "PeerKeyEvent"));
    ASSERT_TRUE(EncodeRel32(kOpCall, HostAt(kGameKeyEventCall), peerEvent, call));
    // The site now calls the other plug-in, so VeskTools meets a foreign target here and has to
    // chain to it.
    WriteHost(kGameKeyEventCall, {call, call + 5});
    game_ = new GameFolder;
    // Up and Down are given by code, one hex and one decimal: 0x1F is S and 17 is W.
    plugin_ = LoadVeskTools(*game_,
                            "[VeskTools]\r\nLog=1\r\nReplayMenu=0\r\nLobbyChat=0\r\nLobbyName=0\r\n[Keyboard]\r\nUp=#0x1F\r\nDown=#17\r\n"
                            "Confirm=Enter\r\nCancel=Backspace\r\n");
    ASSERT_NE(plugin_, nullptr);
    // The hook's log line can come after the load returns, so the test waits for it rather than
    // checking once.
    ASSERT_TRUE(WaitForLog(*game_, R"(Gamepad clavier : accroche, actions deplacees, touches de menu 1 2 2\r?\n)"))
        << VeskToolsLog(*game_);
  }
  static void TearDownTestSuite() { delete game_; }

  template <typename F>
  static F Fn(const char* name) {
    return Export<F>(plugin_, name);
  }
  static int PeerCount() { return Export<int (*)()>(peer_, "PeerKeyEventCount")(); }
  // The last event the other plug-in was handed, and whether it was the caller's record.
  static KeyRecord PeerLast(const KeyRecord* passed, bool* same) {
    KeyRecord seen{};
    const void* address = nullptr;
    // Fetches the newest event together with the address it was handed, which tells a remapped
    // copy from the host's own record.
    Export<bool (*)(int, KeyRecord*, const void**)>(peer_, "PeerKeyEventAt")(PeerCount() - 1, &seen, &address);
    *same = address == passed;
    return seen;
  }
  // Sends the key; the code the other plug-in saw, or -1 when the event was swallowed.
  static int Through(uint32_t code, bool down) {
    const int count = PeerCount();
    const KeyRecord record = Key(code, down);
    const uint32_t result = Send(record);
    // An unchanged count means the event never reached the other plug-in.
    if (PeerCount() == count) return -1;
    EXPECT_EQ(result, kPeerResult);
    bool same = false;
    return static_cast<int>(PeerLast(&record, &same).offset);
  }
  static std::string Ini() { return game_->Read("VeskTools.ini"); }

  static inline HMODULE peer_ = nullptr;
  static inline HMODULE plugin_ = nullptr;
  static inline GameFolder* game_ = nullptr;
};

TEST_F(KeyboardChain, EventsArriveRemappedWithTheRestOfTheirRecord) {
  const KeyRecord w = Key(W, true);
  EXPECT_EQ(Send(w), kPeerResult);
  bool same = true;
  const KeyRecord seen = PeerLast(&w, &same);
  // W is Down's key here, so it arrives as S, with every other field of the record kept.
  EXPECT_EQ(seen.offset, S);
  EXPECT_EQ(seen.data, kKeyDown);
  EXPECT_EQ(seen.timeStamp, w.timeStamp);
  EXPECT_EQ(seen.sequence, w.sequence);
  EXPECT_EQ(seen.appData, w.appData);
  EXPECT_FALSE(same) << "a remapped event is a copy";

  const KeyRecord a = Key(A, true);
  EXPECT_EQ(Send(a), kPeerResult);
  EXPECT_EQ(PeerLast(&a, &same).offset, A);
  EXPECT_TRUE(same) << "an event passed on is the host's own record";

  EXPECT_EQ(Through(S, false), static_cast<int>(W));
  EXPECT_EQ(Through(0x100, true), 0x100) << "above 255: passed on";
}

TEST_F(KeyboardChain, MenuKeysConfirmAndCancelOutsideAMatchAndAReleaseSendsWhatItsPressSent) {
  WriteHostU32(kGameMode, 0);
  // Outside a match (mode 0), Confirm's key goes out as 0x32.
  EXPECT_EQ(Through(Enter, true), 0x32);
  WriteHostU32(kGameMode, 4);
  // The release repeats what its press sent, even though mode 4 was set in between.
  EXPECT_EQ(Through(Enter, false), 0x32);
  EXPECT_EQ(Through(Enter, true), static_cast<int>(Enter)) << "in an online match, Pause's own key";
  EXPECT_EQ(Through(Enter, false), static_cast<int>(Enter));
  WriteHostU32(kGameMode, 0);
  EXPECT_EQ(Through(Backspace, true), 0x26);
  EXPECT_EQ(Through(Backspace, false), 0x26);
  EXPECT_TRUE(LogHas(*game_, R"(Gamepad clavier : touche de menu \(1 Confirm, 2 Cancel ; etat du jeu ; 1 = validation / annulation\) 1 0 1)"));
  EXPECT_TRUE(LogHas(*game_, R"(touche de menu \(1 Confirm, 2 Cancel ; etat du jeu ; 1 = validation / annulation\) 1 4 0)"));
}

TEST_F(KeyboardChain, ACaptureTakesTheNextKeyWritesItAndKeepsTheHostsLastError) {
  // Starts capturing the key for action 2, Left.
  Fn<void (*)(int)>("Clavier_Capturer")(2);
  EXPECT_EQ(Fn<int (*)()>("Clavier_EnCapture")(), 2);
  SetLastError(1234);
  // The captured key is swallowed, and the host's last error has to survive the capture's work.
  EXPECT_EQ(Through(F2, true), -1);
  EXPECT_EQ(GetLastError(), 1234u);
  EXPECT_EQ(Fn<int (*)()>("Clavier_EnCapture")(), -1);
  EXPECT_EQ(Fn<int (*)(int)>("Clavier_Touche")(2), static_cast<int>(F2));
  EXPECT_EQ(Through(F2, false), -1) << "the captured key's release is swallowed too";
  // A, Left's old key, is swallowed now, while F2 comes out as A.
  EXPECT_EQ(Through(A, true), -1) << "Left's stock key is free now";
  EXPECT_EQ(Through(F2, true), static_cast<int>(A));
  EXPECT_NE(Ini().find("Left=F2"), std::string::npos) << Ini();
  EXPECT_TRUE(LogHas(*game_, R"(Gamepad clavier : touche changee depuis le menu \(action, actions deplacees\) 3 3 0)"));
}

TEST_F(KeyboardChain, DefineSwapsKeysAndRefusesCodesOutOfRange) {
  auto definir = Fn<int (*)(int, int)>("Clavier_Definir");
  auto touche = Fn<int (*)(int)>("Clavier_Touche");
  // Returns 1 on success; giving Up the W that Down holds swaps the two keys.
  ASSERT_EQ(definir(0, W), 1);
  EXPECT_EQ(touche(0), static_cast<int>(W));
  EXPECT_EQ(touche(1), static_cast<int>(S)) << "Down takes Up's old key";
  // Both keys are back at their stock places, which the ini writes as empty entries.
  EXPECT_TRUE(vesk::test::RegexSearch(Ini(), R"(\nUp=\r?\nDown=\r?\n)")) << Ini();
  // Each of these returns 0: a code below 0, a code above 255, and action index 17, past the last
  // (17 actions, 0 to 16).
  EXPECT_EQ(definir(15, -1), 0);
  EXPECT_EQ(definir(16, 256), 0);
  EXPECT_EQ(definir(17, F1), 0);
  ASSERT_EQ(definir(15, Backspace), 1);
  EXPECT_EQ(touche(15), static_cast<int>(Backspace));
  EXPECT_EQ(touche(16), static_cast<int>(Enter)) << "Cancel takes Confirm's old key";
  EXPECT_TRUE(LogHas(*game_, R"(touche de menu changee depuis le menu \(1 Confirm, 2 Cancel ; touche\) 1 14 0)"));
}

TEST_F(KeyboardChain, NamesAndDefaults) {
  EXPECT_EQ(Fn<int (*)()>("Clavier_NbActions")(), 17);
  auto action = Fn<const char* (*)(int)>("Clavier_Action");
  EXPECT_STREQ(action(6), "Kick (K) / Cancel");
  EXPECT_STREQ(action(16), "Cancel (menus)");
  EXPECT_STREQ(action(17), "");
  EXPECT_STREQ(action(-1), "");

  auto nom = Fn<void (*)(int, char*, int)>("Clavier_NomTouche");
  char text[16] = "unchanged";
  nom(F1, text, sizeof text);
  EXPECT_STREQ(text, "F1");
  nom(0x80, text, sizeof text);
  EXPECT_STREQ(text, "Key 128");
  // A 4-byte buffer keeps three characters and the terminator.
  nom(0x80, text, 4);
  EXPECT_STREQ(text, "Key");
  nom(F1, text, 1);
  EXPECT_STREQ(text, "Key") << "a buffer below 2 bytes is not written";
  nom(F1, nullptr, 16);

  // Restores the defaults: Left goes back to A and Confirm and Cancel to 0, so W and Enter pass
  // through unchanged.
  Fn<void (*)()>("Clavier_ParDefaut")();
  auto touche = Fn<int (*)(int)>("Clavier_Touche");
  EXPECT_EQ(touche(2), static_cast<int>(A));
  EXPECT_EQ(touche(15), 0);
  EXPECT_EQ(touche(16), 0);
  EXPECT_EQ(Through(W, true), static_cast<int>(W));
  EXPECT_EQ(Through(Enter, true), static_cast<int>(Enter));
  EXPECT_TRUE(vesk::test::RegexSearch(Ini(), R"(\nConfirm=\r?\nCancel=\r?\n)")) << Ini();
}

}  // namespace
}  // namespace vesk::test
