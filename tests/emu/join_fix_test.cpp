// VeskTools' JoinFix module in 32-bit code: its SetLobbyData hook, put into entry 20 of
// an ISteamMatchmaking method table by the module's own installation, entered as the
// host calls Steam, through the Steam layer's method type: thiscall, the interface in
// ECX, the 64-bit lobby id, the key and the value on the stack, the callee removing its
// 16 bytes.
#include "tests/emu/stand_ins.h"

namespace emu {
namespace {

constexpr uint32_t kSessionPtr = 0x20924B8;
constexpr uint32_t kSeedAt = 0x1C;
constexpr uint64_t kLobby = 0x0186000012345678ull;
constexpr uint32_t kArgumentBytes = 16;
constexpr uint32_t kSetLobbyData = 20;
constexpr uint32_t kSteamResult = 1;

class JoinFixHookTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    seen = m.Alloc(64);
    const uint64_t continuation = Continuation();
    table = m.Alloc(64 * 4);
    m.Store<uint32_t>(table + 4 * kSetLobbyData, static_cast<uint32_t>(continuation));
    interface = m.Alloc(4);
    m.Store<uint32_t>(interface, static_cast<uint32_t>(table));
    ASSERT_EQ(m.Call("JoinFixInstaller", {kHostBase, interface}), 1u);
    hook = m.Load<uint32_t>(table + 4 * kSetLobbyData);
    ASSERT_NE(hook, continuation);
  }

  // Steam's SetLobbyData as it receives the call: ECX, the four argument words and the
  // value's first 17 bytes kept, a count, the registers a callee may change scratched,
  // true answered and its 16 bytes of arguments removed.
  uint64_t Continuation() {
    return m.PutCode(Code()({0x89, 0x0D}).U32(seen)               // mov [seen], ecx
                         ({0x8B, 0x44, 0x24, 0x04})({0xA3}).U32(seen + 4)   // mov eax, [esp+4]; mov [seen+4], eax
                         ({0x8B, 0x44, 0x24, 0x08})({0xA3}).U32(seen + 8)   // lobby high word
                         ({0x8B, 0x44, 0x24, 0x0C})({0xA3}).U32(seen + 12)  // key
                         ({0x8B, 0x44, 0x24, 0x10})({0xA3}).U32(seen + 16)  // value
                         ({0xFF, 0x05}).U32(seen + 20)                      // inc dword [seen+20]
                         ({0x56, 0x57})                                     // push esi; push edi
                         ({0x8B, 0x74, 0x24, 0x18})                         // mov esi, [esp+24]: the value
                         ({0xBF}).U32(seen + 32)                            // mov edi, seen+32
                         ({0xB9}).U32(17)                                   // mov ecx, 17
                         ({0xFC, 0xF3, 0xA4})                               // cld; rep movsb
                         ({0x5F, 0x5E})                                     // pop edi; pop esi
                         .Append(Scratch())
                         ({0xB8}).U32(kSteamResult)                         // mov eax, 1
                         ({0xC2, kArgumentBytes, 0x00})                     // ret 16
                         .bytes());
  }

  // The host's call through entry 20.
  uint64_t HostCall(uint64_t key, uint64_t value) {
    return CallInterfaceMethod(m, interface, "ISteamMatchmaking::SetLobbyData",
                               std::vector<uint64_t>{static_cast<uint32_t>(kLobby), kLobby >> 32, key, value});
  }

  void ExpectArgumentsReached(uint64_t key, uint64_t value) {
    EXPECT_EQ(m.Load<uint32_t>(seen + 20), 1u) << "the continuation ran once";
    EXPECT_EQ(m.Load<uint32_t>(seen), interface);
    EXPECT_EQ(m.Load<uint32_t>(seen + 4), static_cast<uint32_t>(kLobby));
    EXPECT_EQ(m.Load<uint32_t>(seen + 8), static_cast<uint32_t>(kLobby >> 32));
    EXPECT_EQ(m.Load<uint32_t>(seen + 12), key);
    if (value != 0) {
      EXPECT_EQ(m.Load<uint32_t>(seen + 16), value);
    }
  }

  uint64_t seen = 0;
  uint64_t table = 0;
  uint64_t interface = 0;
  uint64_t hook = 0;
};

TEST_F(JoinFixHookTest, AnotherKeyReachesTheContinuationWithEcxItsArgumentsAndTheStackBalanced) {
  const uint64_t key = m.PutString("name");
  const uint64_t value = m.PutString("Room");
  EXPECT_TRUE(ReturnedTrue(HostCall(key, value)));
  ExpectArgumentsReached(key, value);
}

TEST_F(JoinFixHookTest, ARepairedSeedReachesTheContinuationWholeInABufferOfItsOwn) {
  const uint64_t session = m.Alloc(0x40);
  m.Store<uint32_t>(kHostBase + kSessionPtr, static_cast<uint32_t>(session));
  const std::vector<uint8_t> seed = {0x11, 0x22, 0, 0x33, 0x44, 0x55, 0x66, 0x77,
                                     0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  m.Write(session + kSeedAt, seed);
  std::vector<uint8_t> repaired = seed;
  repaired[2] = 0x73;  // the position byte of 2, "VeskJoinFixSeed!"[2]
  const uint64_t key = m.PutString("cryptSeed");
  const uint64_t value = m.Put({0x11, 0x22, 0x00});
  EXPECT_TRUE(ReturnedTrue(HostCall(key, value)));
  ExpectArgumentsReached(key, 0);
  EXPECT_NE(m.Load<uint32_t>(seen + 16), value) << "not the host's text";
  std::vector<uint8_t> sent = repaired;
  sent.push_back(0);
  EXPECT_EQ(m.Read(seen + 32, 17), sent);
  EXPECT_EQ(m.Read(session + kSeedAt, 16), repaired);
  EXPECT_EQ(m.Read(value, 3), (std::vector<uint8_t>{0x11, 0x22, 0x00})) << "the host's text is not written";
}

}  // namespace
}  // namespace emu
