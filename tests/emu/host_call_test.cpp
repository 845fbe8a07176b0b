// The product's calls across the host's calling conventions, with the other side
// played by small emulated routines: cdecl and fastcall host methods under a guard,
// stdcall relays placed in Direct3D method tables, and member-function (thiscall)
// calls into steam_api.dll's interfaces. Each callee records what it received.
#include <strings.h>

#include <map>

#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint32_t kWrapperFlags = 0x10001;
constexpr uint64_t kStreamFinish = kHostBase + 0x59EBC0;
constexpr uint64_t kInHostCode = kHostBase + 0x2000;
constexpr uint32_t kObject = 0x00C01234;
constexpr uint32_t kStream = 0x00C05678;

class HostCallTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    m.Call("SetHostBase", {kHostBase});
  }

  // Four cells the callees write what they received into.
  uint64_t Cells() {
    const uint64_t at = m.Alloc(16);
    m.Write(at, std::vector<uint8_t>(16, 0xEE));
    return at;
  }
  std::vector<uint32_t> Seen(uint64_t cells, int n = 4) {
    std::vector<uint32_t> values;
    for (int i = 0; i < n; ++i) values.push_back(m.Load<uint32_t>(cells + 4 * i));
    return values;
  }

  // cdecl (object, wrapper): the object, the wrapper's address and its two fields.
  Code ObjectAndWrapper(uint64_t cells) {
    return Code()({0x8B, 0x44, 0x24, 0x04})        // mov eax, [esp+4]
        ({0xA3}).U32(cells)                        // mov [cells], eax
        ({0x8B, 0x44, 0x24, 0x08})                 // mov eax, [esp+8]
        ({0xA3}).U32(cells + 4)                    // mov [cells+4], eax
        ({0x8B, 0x08})                             // mov ecx, [eax]
        ({0x89, 0x0D}).U32(cells + 8)              // mov [cells+8], ecx
        ({0x8B, 0x48, 0x04})                       // mov ecx, [eax+4]
        ({0x89, 0x0D}).U32(cells + 12)             // mov [cells+12], ecx
        ({0xC3});                                  // ret
  }

  // A host method table at a host data address.
  uint64_t MethodTable(const std::vector<uint64_t>& methods) {
    const uint64_t table = kHostBase + 0xA00000;
    for (size_t i = 0; i < methods.size(); ++i) m.Store<uint32_t>(table + 4 * i, static_cast<uint32_t>(methods[i]));
    return table;
  }
};

TEST_F(HostCallTest, StreamingOutCallsTheWriteMethodThenTheFastcallFinish) {
  const uint64_t written = Cells();
  const uint64_t finished = Cells();
  m.Write(kStreamFinish, Code()({0x89, 0x0D}).U32(finished)       // mov [finished], ecx
                             ({0x89, 0x15}).U32(finished + 4)      // mov [finished+4], edx
                             ({0x8B, 0x01})                        // mov eax, [ecx]
                             ({0xA3}).U32(finished + 8)            // mov [finished+8], eax
                             ({0x8B, 0x41, 0x04})                  // mov eax, [ecx+4]
                             ({0xA3}).U32(finished + 12)           // mov [finished+12], eax
                             ({0xC3})                              // ret
                             .bytes());
  const uint64_t table = MethodTable({0, m.PutCode(ObjectAndWrapper(written).bytes())});
  WriteRegisters(m, kMarkers);

  EXPECT_TRUE(ReturnedTrue(m.Call("ObjectStreamOut", {kObject, table, kStream})));

  const uint32_t wrapper = Seen(written)[1];
  EXPECT_EQ(Seen(written), (std::vector<uint32_t>{kObject, wrapper, kStream, kWrapperFlags}));
  EXPECT_EQ(Seen(finished), (std::vector<uint32_t>{wrapper, 0, kStream, kWrapperFlags}));
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectNoFault(m);
}

// Slot 2 finishes the object only when it lies in the host's code.
TEST_F(HostCallTest, StreamingInCallsTheReadMethodThenAFinishInHostCode) {
  for (const bool inHostCode : {true, false}) {
    const uint64_t read = Cells();
    const uint64_t finished = Cells();
    const Code finish = Code()({0x8B, 0x44, 0x24, 0x04})  // mov eax, [esp+4]
                            ({0xA3}).U32(finished)        // mov [finished], eax
                            ({0xC3});                     // ret
    uint64_t finishAt = kInHostCode;
    if (inHostCode) {
      m.Write(kInHostCode, finish.bytes());
    } else {
      finishAt = m.PutCode(finish.bytes());
    }
    const uint64_t table = MethodTable({m.PutCode(ObjectAndWrapper(read).bytes()), 0, finishAt});
    WriteRegisters(m, kMarkers);

    EXPECT_TRUE(ReturnedTrue(m.Call("ObjectStreamIn", {kObject, table, kStream})));

    EXPECT_EQ(Seen(read), (std::vector<uint32_t>{kObject, Seen(read)[1], kStream, kWrapperFlags}));
    EXPECT_EQ(Seen(finished, 1)[0], inHostCode ? kObject : 0xEEEEEEEE) << inHostCode;
    ExpectCalleeSavedKept(m, kMarkers);
  }
  ExpectNoFault(m);
}

TEST_F(HostCallTest, AHostMethodThatFaultsEndsTheStreamingWithFailure) {
  const uint64_t finished = Cells();
  m.Write(kInHostCode, Code()({0xA3}).U32(finished)({0xC3}).bytes());  // mov [finished], eax; ret
  const uint64_t faults = m.PutCode(Code()({0xA1}).U32(kFreeBase)({0xC3}).bytes());  // mov eax, [kFreeBase]; ret
  const uint64_t table = MethodTable({faults, 0, kInHostCode});
  WriteRegisters(m, kMarkers);

  EXPECT_FALSE(ReturnedTrue(m.Call("ObjectStreamIn", {kObject, table, kStream})));

  EXPECT_EQ(Seen(finished, 1)[0], 0xEEEEEEEE);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
}

// stdcall method of `count` arguments: stores each in the cells, returns `result`
// and removes its arguments.
Code RecordingStdcall(uint64_t cells, int count, uint32_t result) {
  Code code;
  for (int i = 0; i < count; ++i) {
    code({0x8B, 0x44, 0x24, static_cast<uint8_t>(4 + 4 * i)})  // mov eax, [esp+4+4i]
        ({0xA3}).U32(cells + 4 * i);                            // mov [cells+4i], eax
  }
  return code({0xB8}).U32(result)                                // mov eax, result
      ({0xC2, static_cast<uint8_t>(4 * count), 0x00});           // ret 4*count
}

struct RelayCase {
  const char* place;  // the export that puts the relay into the table
  size_t slot;
  int arguments;
};

// The host calls the slot as before; the relay must hand every argument to the
// method it replaced and leave the stack as a stdcall method does. Direct3D 9 device
// methods, and the XAudio2 source voice's Start and buffer submit.
TEST_F(X86Test, TheMethodRelaysForwardTheirArgumentsAndRemoveThem) {
  for (const RelayCase& c : {RelayCase{"HookPresentSlot", 17, 5}, RelayCase{"PlaceCreateDeviceHook", 16, 7},
                             RelayCase{"PlaceVoiceMethodHooks", 19, 3}, RelayCase{"PlaceVoiceMethodHooks", 21, 3}}) {
    const uint64_t cells = m.Alloc(4 * c.arguments);
    const uint64_t table = m.Alloc(4 * 24);
    const uint64_t replaced = m.PutCode(RecordingStdcall(cells, c.arguments, 0x8876086C).bytes());
    m.Store<uint32_t>(table + 4 * c.slot, static_cast<uint32_t>(replaced));
    ASSERT_TRUE(ReturnedTrue(m.Call(c.place, {table}))) << c.place;
    const uint64_t relay = m.Load<uint32_t>(table + 4 * c.slot);
    ASSERT_NE(relay, replaced) << c.place;

    const uint64_t device = m.Alloc(4);
    m.Store<uint32_t>(device, static_cast<uint32_t>(table));
    std::vector<uint64_t> arguments = {device};
    for (int i = 1; i < c.arguments; ++i) arguments.push_back(0x1000 + i);
    WriteRegisters(m, kMarkers);

    EXPECT_EQ(m.Call(relay, arguments), 0x8876086Cu) << c.place;

    for (int i = 0; i < c.arguments; ++i) EXPECT_EQ(m.Load<uint32_t>(cells + 4 * i), arguments[i]) << c.place << i;
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4 + 4 * c.arguments) << c.place;
    ExpectCalleeSavedKept(m, kMarkers);
  }
}

// The host calls SetEvent through its import slot: the relay takes the slot only over
// SetEvent itself and hands the handle on, removing it as SetEvent does.
TEST_F(X86Test, TheSetEventRelayTakesOnlySetEventAndHandsItOn) {
  const uint64_t cells = m.Alloc(4);
  const uint64_t setEvent = m.PutCode(RecordingStdcall(cells, 1, 1).bytes());
  const uint64_t slot = m.Alloc(4);
  m.Store<uint32_t>(slot, static_cast<uint32_t>(setEvent + 1));
  EXPECT_FALSE(ReturnedTrue(m.Call("PlaceSetEventHook", {slot, setEvent, 0})));
  EXPECT_EQ(m.Load<uint32_t>(slot), setEvent + 1);
  m.Store<uint32_t>(slot, static_cast<uint32_t>(setEvent));
  ASSERT_TRUE(ReturnedTrue(m.Call("PlaceSetEventHook", {slot, 0x7B60F81C, setEvent})));
  const uint64_t relay = m.Load<uint32_t>(slot);
  ASSERT_NE(relay, setEvent);
  WriteRegisters(m, kMarkers);

  EXPECT_EQ(m.Call(relay, {0x1234}), 1u);

  EXPECT_EQ(m.Load<uint32_t>(cells), 0x1234u);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4 + 4);
  ExpectCalleeSavedKept(m, kMarkers);
}

class SteamCallTest : public X86Test {
 protected:
  // steam_api.dll as the process has it: its handle and its exports.
  void LoadSteam(const std::map<std::string, uint64_t>& exports) {
    m.Provide("GetModuleHandleA", 4, [](Machine& m, const Args& a) -> uint64_t {
      return a[0] != 0 && strcasecmp(m.ReadString(a[0]).c_str(), "steam_api.dll") == 0 ? kSteamModule : 0;
    });
    m.Provide("GetProcAddress", 8, [exports](Machine& m, const Args& a) -> uint64_t {
      const auto found = exports.find(m.ReadString(a[1]));
      return a[0] == kSteamModule && found != exports.end() ? found->second : 0;
    });
  }
  uint64_t Returns(uint32_t value) { return m.PutCode(Code()({0xB8}).U32(value)({0xC3}).bytes()); }  // mov eax; ret

  // An interface object whose method `index` is `method`.
  uint64_t Interface(int index, uint64_t method) {
    const uint64_t table = m.Alloc(4 * (index + 1));
    m.Store<uint32_t>(table + 4 * index, static_cast<uint32_t>(method));
    const uint64_t object = m.Alloc(4);
    m.Store<uint32_t>(object, static_cast<uint32_t>(table));
    return object;
  }

  static constexpr uint64_t kSteamModule = 0x70000000;
};

// ISteamClient method 8, GetISteamFriends(user, pipe, version): the object in ECX, the
// arguments on the stack, removed by the method.
TEST_F(SteamCallTest, FriendsComeFromTheClientsMethodEightCalledAsAMember) {
  constexpr uint32_t kFriends = 0x00C0FFEE;
  const uint64_t cells = m.Alloc(16);
  const uint64_t method = m.PutCode(Code()({0x89, 0x0D}).U32(cells)            // mov [cells], ecx
                                        ({0x8B, 0x44, 0x24, 0x04})({0xA3}).U32(cells + 4)   // user
                                        ({0x8B, 0x44, 0x24, 0x08})({0xA3}).U32(cells + 8)   // pipe
                                        ({0x8B, 0x44, 0x24, 0x0C})({0xA3}).U32(cells + 12)  // version
                                        ({0xB8}).U32(kFriends)                              // mov eax, friends
                                        ({0xC2, 0x0C, 0x00})                                // ret 12
                                        .bytes());
  const uint64_t client = Interface(8, method);
  LoadSteam({{"SteamClient", Returns(static_cast<uint32_t>(client))},
             {"SteamAPI_GetHSteamUser", Returns(7)},
             {"SteamAPI_GetHSteamPipe", Returns(9)}});
  WriteRegisters(m, kMarkers);

  EXPECT_EQ(m.Call("FriendsFromClient", {}), kFriends);

  EXPECT_EQ(m.Load<uint32_t>(cells), client);
  EXPECT_EQ(m.Load<uint32_t>(cells + 4), 7u);
  EXPECT_EQ(m.Load<uint32_t>(cells + 8), 9u);
  EXPECT_EQ(m.ReadString(m.Load<uint32_t>(cells + 12)), "SteamFriends014");
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
}

// A method returning a Steam id writes it through a pointer passed after the object.
TEST_F(SteamCallTest, AnIdComesBackThroughTheHiddenPointer) {
  constexpr uint64_t kLobby = 0x0186000000001234;
  constexpr uint64_t kMember = 0x0110000100000042;
  const uint64_t cells = m.Alloc(20);
  const uint64_t method = m.PutCode(Code()({0x89, 0x0D}).U32(cells)                         // mov [cells], ecx
                                        ({0x8B, 0x44, 0x24, 0x08})({0xA3}).U32(cells + 4)   // lobby, low half
                                        ({0x8B, 0x44, 0x24, 0x0C})({0xA3}).U32(cells + 8)   // lobby, high half
                                        ({0x8B, 0x44, 0x24, 0x10})({0xA3}).U32(cells + 12)  // index
                                        ({0x8B, 0x44, 0x24, 0x04})                          // mov eax, [esp+4]
                                        ({0xC7, 0x00}).U32(kMember & 0xFFFFFFFF)            // mov dword [eax], low
                                        ({0xC7, 0x40, 0x04}).U32(kMember >> 32)             // mov dword [eax+4], high
                                        ({0xC2, 0x10, 0x00})                                // ret 16
                                        .bytes());
  const uint64_t object = Interface(5, method);
  WriteRegisters(m, kMarkers);

  m.Call("CallForIdWith2", {object, 5, kLobby & 0xFFFFFFFF, kLobby >> 32, 3});

  EXPECT_EQ(m.Get(UC_X86_REG_EDX) << 32 | m.Get(UC_X86_REG_EAX), kMember);
  EXPECT_EQ(m.Load<uint32_t>(cells), object);
  EXPECT_EQ(m.Load<uint32_t>(cells + 4), kLobby & 0xFFFFFFFF);
  EXPECT_EQ(m.Load<uint32_t>(cells + 8), kLobby >> 32);
  EXPECT_EQ(m.Load<uint32_t>(cells + 12), 3u);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
}

}  // namespace
}  // namespace emu
