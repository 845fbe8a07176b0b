// VeskTools' controller hooks in 32-bit code, entered as the host enters them: the open
// hook through the host's call site (stdcall, 13 arguments removed by the callee), the
// device-search filter through the callback the host pushes (stdcall, 2 arguments), and
// the two read routines as the host calls a record's routine (cdecl: the DIJOYSTATE2,
// and the record's copy + 0x24, its DeviceId 16 bytes before); and each hook's
// continuation stored before the host's call or push leads to the hook.
#include <cstring>

#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint32_t kGameJoyOpen = 0x838CF0;
constexpr uint32_t kGameJoyReadGeneric = 0x838BD0;
constexpr uint32_t kGameJoyReadSony = 0x838AB0;
constexpr uint32_t kGameJoyReadXbox = 0x8387F0;
constexpr uint32_t kGameJoyEnumCallback = 0x8391B0;
constexpr uint32_t kGameJoyEnumPush = 0x8392A8;
constexpr uint32_t kGameJoyOpenCall = 0x8393A8;

constexpr uint32_t kOpenArguments = 13;
constexpr uint32_t kRecordSize = 0x250;
constexpr uint32_t kRecordId = 0x14;
constexpr uint32_t kRecordRead = 0x34;
constexpr uint32_t kStateSize = 0x110;
constexpr uint32_t kButtons = 0x30;
constexpr uint32_t kDs4 = 0x05C4054C;
constexpr uint32_t kPad360 = 0x028E045E;
constexpr uint32_t kSonyResult = 0x50A50A, kXboxResult = 0x7B0B7B;

// What the host's stand-ins saw.
constexpr uint32_t kEnumSeen = 0, kOpenSeen = 16, kSonySeen = 80, kXboxSeen = 96;

class GamepadEntryTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    WriteHostHeaders(m);
    seen = m.Alloc(128);
    openResult = m.Alloc(4);
    m.Write(kHostBase + kGameJoyEnumCallback, EnumCallback());
    m.Write(kHostBase + kGameJoyEnumPush, Code()({0x68}).U32(kHostBase + kGameJoyEnumCallback).bytes());
    m.Write(kHostBase + kGameJoyOpen, OpenRoutine());
    WriteHostCall(m, kHostBase + kGameJoyOpenCall, kHostBase + kGameJoyOpen);
    m.Write(kHostBase + kGameJoyReadSony, ReadRoutine(kSonySeen, kSonyResult, false));
    m.Write(kHostBase + kGameJoyReadXbox, ReadRoutine(kXboxSeen, kXboxResult, true));
  }

  uint64_t Install(uint32_t xbox, uint32_t ignore, int split, uint64_t xinput, uint32_t layoutDevice = 0,
                   const std::vector<int8_t>& targets = {}) {
    uint64_t layout = 0;
    if (!targets.empty()) {
      std::vector<uint8_t> bytes(32, 0xFF);
      for (size_t k = 0; k < targets.size(); ++k) bytes[k] = static_cast<uint8_t>(targets[k]);
      layout = m.Put(bytes);
    }
    return m.Call("GamepadInstaller", {kHostBase, xbox, ignore, static_cast<uint64_t>(split), layoutDevice, layout,
                                       xinput});
  }

  // The host's EnumDevices callback, from its expected first 7 bytes: it keeps the
  // instance and reference, counts, and stops the enumeration (0).
  std::vector<uint8_t> EnumCallback() {
    return Code()({0x55, 0x8B, 0xEC, 0x56, 0x8B, 0x75, 0x08})       // push ebp; mov ebp, esp; push esi; mov esi, [ebp+8]
        ({0x89, 0x35}).U32(seen + kEnumSeen)                       // mov [seen], esi
        ({0x8B, 0x45, 0x0C})({0xA3}).U32(seen + kEnumSeen + 4)     // mov eax, [ebp+12]; mov [seen+4], eax
        ({0xFF, 0x05}).U32(seen + kEnumSeen + 8)                   // inc dword [seen+8]
        .Append(Scratch())({0xFC})                                 // cld
        ({0x31, 0xC0})                                             // xor eax, eax
        ({0x5E, 0x5D})                                             // pop esi; pop ebp
        ({0xC2, 0x08, 0x00})                                       // ret 8
        .bytes();
  }

  // GameJoyOpen: its 13 arguments copied, a count, the record in openResult returned,
  // the arguments removed.
  std::vector<uint8_t> OpenRoutine() {
    return Code()({0x55, 0x8B, 0xEC, 0x53, 0x8B, 0xD9, 0x56, 0x57})  // push ebp; mov ebp, esp; push ebx; mov ebx, ecx; push esi; push edi
        ({0x8D, 0x75, 0x08})                                        // lea esi, [ebp+8]
        ({0xBF}).U32(seen + kOpenSeen + 4)                          // mov edi, seen+20
        ({0xB9}).U32(kOpenArguments)                                // mov ecx, 13
        ({0xFC, 0xF3, 0xA5})                                        // cld; rep movsd
        ({0xFF, 0x05}).U32(seen + kOpenSeen)                        // inc dword [seen+16]
        .Append(Scratch())({0xFC})                                  // cld
        ({0xA1}).U32(openResult)                                    // mov eax, [openResult]
        ({0x5F, 0x5E, 0x5B, 0x5D})                                  // pop edi; pop esi; pop ebx; pop ebp
        ({0xC2, kOpenArguments * 4, 0x00})                          // ret 52
        .bytes();
  }

  // A host read routine (cdecl): its two arguments kept, a count; the Xbox one leaves
  // 0x55 in buttons 6 and 7.
  std::vector<uint8_t> ReadRoutine(uint32_t at, uint32_t result, bool triggers) {
    Code code;
    code({0x8B, 0x44, 0x24, 0x04})({0xA3}).U32(seen + at)   // mov eax, [esp+4]; mov [seen+at], eax
        ({0x8B, 0x44, 0x24, 0x08})({0xA3}).U32(seen + at + 4)  // mov eax, [esp+8]; mov [seen+at+4], eax
        ({0xFF, 0x05}).U32(seen + at + 8);                      // inc dword [seen+at+8]
    if (triggers) {
      code({0x8B, 0x44, 0x24, 0x04})                           // mov eax, [esp+4]
          ({0xC6, 0x40, kButtons + 6, 0x55})                   // mov byte [eax+0x36], 0x55
          ({0xC6, 0x40, kButtons + 7, 0x55});                  // mov byte [eax+0x37], 0x55
    }
    return code.Append(Scratch())({0xFC})({0xB8}).U32(result)({0xC3}).bytes();  // cld; mov eax, result; ret
  }

  // XInputGetState (stdcall): user 0 connected, its left trigger 61, its right one 60.
  uint64_t XInputGetState() {
    return m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})  // mov eax, [esp+4]
                         ({0x85, 0xC0})                // test eax, eax
                         ({0x75, 0x11})                // jnz not_connected
                         ({0x8B, 0x44, 0x24, 0x08})    // mov eax, [esp+8]
                         ({0xC6, 0x40, 0x06, 61})      // mov byte [eax+6], 61: bLeftTrigger
                         ({0xC6, 0x40, 0x07, 60})      // mov byte [eax+7], 60: bRightTrigger
                         ({0x31, 0xC0})                // xor eax, eax
                         ({0xC2, 0x08, 0x00})          // ret 8
                         ({0xB8}).U32(1167)            // not_connected: mov eax, ERROR_DEVICE_NOT_CONNECTED
                         ({0xC2, 0x08, 0x00})          // ret 8
                         .bytes());
  }

  uint64_t Record(uint32_t id) {
    const uint64_t record = m.Alloc(kRecordSize);
    m.Store<uint32_t>(record + kRecordId, id);
    m.Store<uint32_t>(record + kRecordRead, kHostBase + kGameJoyReadGeneric);
    return record;
  }

  // The host's read call: the state with buttons 0x10 + k, the record's copy handed over
  // 0x24 bytes in; EAX back.
  uint64_t HostReads(uint64_t routine, uint32_t id) {
    state = m.Alloc(kStateSize);
    for (uint32_t k = 0; k < 32; ++k) m.Store<uint8_t>(state + kButtons + k, static_cast<uint8_t>(0x10 + k));
    const uint64_t copy = m.Alloc(kRecordSize);
    m.Store<uint32_t>(copy + kRecordId, id);
    p = copy + 0x24;
    WriteRegisters(m, kMarkers);
    return m.Call(routine, {state, p});
  }

  void ExpectCdeclReturn() {
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << "the caller removes the arguments";
    ExpectCalleeSavedKept(m, kMarkers);
  }

  uint64_t seen = 0, openResult = 0, state = 0, p = 0;
};

TEST_F(GamepadEntryTest, TheOpenHookHandsItsThirteenArgumentsOnRemovesThemAndConfiguresTheRecord) {
  ASSERT_EQ(Install(0, 0, 0, 0), 1u);
  const uint64_t site = kHostBase + kGameJoyOpenCall;
  const uint64_t hook = static_cast<uint32_t>(site + 5 + m.Load<int32_t>(site + 1));
  ASSERT_NE(hook, kHostBase + kGameJoyOpen);

  const uint64_t record = Record(kDs4);
  m.Store<uint32_t>(openResult, static_cast<uint32_t>(record));
  std::vector<uint64_t> arguments;
  for (uint32_t i = 0; i < kOpenArguments; ++i) arguments.push_back(0x0A000001 + i);
  WriteRegisters(m, kMarkers);
  EXPECT_EQ(m.Call(hook, arguments), record);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4 + 4 * kOpenArguments) << "the hook removes 52 bytes";
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.Load<uint32_t>(seen + kOpenSeen), 1u);
  for (uint32_t i = 0; i < kOpenArguments; ++i) EXPECT_EQ(m.Load<uint32_t>(seen + kOpenSeen + 4 + 4 * i), arguments[i]);
  EXPECT_EQ(m.Load<uint32_t>(record + kRecordRead), kHostBase + kGameJoyReadSony) << "vendor 054C";

  m.Store<uint32_t>(openResult, 0);
  WriteRegisters(m, kMarkers);
  EXPECT_EQ(m.Call(hook, arguments), 0u);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4 + 4 * kOpenArguments);
  ExpectCalleeSavedKept(m, kMarkers);
}

TEST_F(GamepadEntryTest, TheSearchFilterSkipsAnIgnoredDeviceAndHandsTheOthersToTheHostsCallback) {
  Install(0, 0x00920F0D, 0, 0);
  const uint64_t filter = m.Load<uint32_t>(kHostBase + kGameJoyEnumPush + 1);
  ASSERT_NE(filter, kHostBase + kGameJoyEnumCallback);
  const uint64_t instance = m.Alloc(0x200);
  constexpr uint32_t kGuidProduct = 20, kReference = 0x0C0FFEE0;

  m.Store<uint32_t>(instance + kGuidProduct, 0x00920F0D);
  WriteRegisters(m, kMarkers);
  EXPECT_EQ(m.Call(filter, {instance, kReference}), 1u) << "DIENUM_CONTINUE";
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4 + 8);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.Load<uint32_t>(seen + kEnumSeen + 8), 0u) << "the host's callback never sees it";

  m.Store<uint32_t>(instance + kGuidProduct, kPad360);
  WriteRegisters(m, kMarkers);
  EXPECT_EQ(m.Call(filter, {instance, kReference}), 0u) << "the host callback's answer";
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4 + 8);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.Load<uint32_t>(seen + kEnumSeen + 8), 1u);
  EXPECT_EQ(m.Load<uint32_t>(seen + kEnumSeen), instance);
  EXPECT_EQ(m.Load<uint32_t>(seen + kEnumSeen + 4), kReference);
}

// The library's image, page by page (a page not mapped reads as empty).
std::vector<uint8_t> ImageBytes(Machine& m, uint64_t image) {
  const uint32_t size = m.Load<uint32_t>(image + m.Load<uint32_t>(image + 0x3C) + 0x50);  // SizeOfImage
  std::vector<uint8_t> bytes;
  for (uint64_t page = image; page < image + size; page += kPage) {
    uint32_t protection = 0;
    const std::vector<uint8_t> part =
        m.Protection(page, &protection) ? m.Read(page, kPage) : std::vector<uint8_t>(kPage, 0);
    bytes.insert(bytes.end(), part.begin(), part.end());
  }
  return bytes;
}

// The library's image as it stood when the program first wrote into a host operand: the
// moment the host's call or push starts leading to the hook.
struct OperandWatch {
  Machine* m = nullptr;
  uint64_t image = 0;
  std::vector<uint8_t> atWrite;
  uc_hook hook = 0;
};

void OnOperandWrite(uc_engine*, uc_mem_type, uint64_t, int, int64_t, void* user) {
  auto* watch = static_cast<OperandWatch*>(user);
  if (watch->atWrite.empty()) watch->atWrite = ImageBytes(*watch->m, watch->image);
}

// The words of the library's image holding `value` once installed: each held it already
// when the operand was written. At least one does: the continuation the hook calls on.
void ExpectTheCellFilledBeforeTheOperand(const std::vector<uint8_t>& atWrite, const std::vector<uint8_t>& after,
                                         uint32_t value, const char* what) {
  ASSERT_FALSE(atWrite.empty()) << what << ": the operand was never written";
  int cells = 0;
  for (size_t at = 0; at + 4 <= after.size(); at += 4) {
    uint32_t now = 0, then = 0;
    std::memcpy(&now, after.data() + at, 4);
    if (now != value) continue;
    ++cells;
    std::memcpy(&then, atWrite.data() + at, 4);
    EXPECT_EQ(then, value) << what << ": the word at image + " << Hex(at) << " was filled after the hook was reachable";
  }
  EXPECT_GE(cells, 1) << what;
}

TEST_F(GamepadEntryTest, EachHooksContinuationIsInItsCellBeforeTheHostsOperandLeadsToTheHook) {
  struct Row {
    const char* what;
    uint32_t operand;  // the host's 4 bytes the install writes to reach the hook
    uint32_t continuation;
    OperandWatch watch;
  };
  Row rows[] = {{"the open call", kGameJoyOpenCall + 1, kHostBase + kGameJoyOpen, {}},
                {"the search push", kGameJoyEnumPush + 1, kHostBase + kGameJoyEnumCallback, {}}};
  for (Row& row : rows) {
    row.watch.m = &m;
    row.watch.image = base;
    const uint64_t operand = kHostBase + row.operand;
    ASSERT_EQ(uc_hook_add(m.engine(), &row.watch.hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&OnOperandWrite),
                          &row.watch, operand, operand + 3),
              UC_ERR_OK);
  }
  ASSERT_EQ(Install(0, 0x00920F0D, 0, 0), 1u);
  const std::vector<uint8_t> after = ImageBytes(m, base);
  for (Row& row : rows) {
    uc_hook_del(m.engine(), row.watch.hook);
    ExpectTheCellFilledBeforeTheOperand(row.watch.atWrite, after, row.continuation, row.what);
  }
}

TEST_F(GamepadEntryTest, TheLayoutReaderMovesTheButtonsThenEntersTheSonyRoutineWithTheSameArguments) {
  // 054C:05C4=Cross Circle - Triangle
  Install(0, 0, 0, 0, kDs4, {1, 2, -1, 3});
  EXPECT_EQ(HostReads(m.Call("GamepadLectureLibre", {}), kDs4), kSonyResult);
  ExpectCdeclReturn();
  EXPECT_EQ(m.Load<uint32_t>(seen + kSonySeen + 8), 1u);
  EXPECT_EQ(m.Load<uint32_t>(seen + kSonySeen), state);
  EXPECT_EQ(m.Load<uint32_t>(seen + kSonySeen + 4), p);
  std::vector<uint8_t> expected(32, 0);
  expected[1] = 0x10;
  expected[2] = 0x11;
  expected[3] = 0x13;
  EXPECT_EQ(m.Read(state + kButtons, 32), expected);
}

TEST_F(GamepadEntryTest, TheTriggerReaderEntersTheXboxRoutineThenSetsTheTriggerButtons) {
  Install(kPad360, 0, 1, XInputGetState());
  const uint64_t record = Record(kPad360);
  m.Call("GamepadConfigurer", {record});
  const uint64_t routine = m.Load<uint32_t>(record + kRecordRead);
  ASSERT_EQ(routine, m.Call("GamepadLectureGachettes", {}));

  EXPECT_EQ(HostReads(routine, kPad360), kXboxResult);
  ExpectCdeclReturn();
  EXPECT_EQ(m.Load<uint32_t>(seen + kXboxSeen + 8), 1u);
  EXPECT_EQ(m.Load<uint32_t>(seen + kXboxSeen), state);
  EXPECT_EQ(m.Load<uint32_t>(seen + kXboxSeen + 4), p);
  EXPECT_EQ(m.Load<uint8_t>(state + kButtons + 6), 1) << "61 is above 60";
  EXPECT_EQ(m.Load<uint8_t>(state + kButtons + 7), 0) << "60 is not";
  EXPECT_EQ(m.Load<uint8_t>(state + kButtons + 5), 0x15) << "other buttons as read";
}

}  // namespace
}  // namespace emu
