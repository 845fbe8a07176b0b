// The console-stage host classes run as the host runs a stage class: the factory the
// installer hands the host, then class slot 1 on the object. The host's Dojo code is
// the fake host's (testsupport/fake_dojo.h) at its real offsets; every routine it calls
// is a small emulated one that writes down that it ran and what it received.
#include <vector>

#include "tests/emu/emu_test.h"
#include "testsupport/fake_dojo.h"

namespace emu {
namespace {

namespace dojo = vesk::test::dojo;

constexpr uint64_t At(uint32_t offset) { return kHostBase + offset; }

// The Dojo init's calls lead to these host functions (worked out from its bytes); the
// eighth is GameDojoInitTail.
constexpr uint32_t kInitCallees[7] = {0x59CC80, 0x59F4D0, 0x3D4920, 0x3D3F30, 0x590D30, 0x38A280, 0x674480};
constexpr uint8_t kInitTailId = 8;
constexpr uint8_t kAllocId = 20, kCtorId = 30, kRegisterId = 40, kFinalizeId = 41, kInitialiserId = 50;
const std::vector<uint8_t> kInitIds = {1, 2, 3, 4, 5, 6, 7};
const std::vector<uint64_t> kArguments = {0x11, 0x22, 0x33, 0x44};
constexpr uint32_t kOwnerWord = 0x00C0FFEE;  // [owner+1C]: what the init's last call gets in ECX
constexpr uint32_t kTeardown = 0x01111110;
constexpr uint32_t kUpdate = 0x02222220;
constexpr uint32_t kNodeNames = 0x03330000;
constexpr uint32_t kFirstNode = 0x0BD40001;
constexpr uint32_t kEndNode = 0x0BD4004D;
constexpr uint32_t kObjectSize = 0x200;

// What a routine writes down: the operand of a mov eax, r/m32.
using Source = std::vector<uint8_t>;
const Source kArg1 = {0x44, 0x24, 0x04};  // [esp+4]
const Source kArg2 = {0x44, 0x24, 0x08};  // [esp+8]
const Source kArg3 = {0x44, 0x24, 0x0C};  // [esp+C]
const Source kEcx = {0xC1};               // ecx
const Source kFrame28 = {0x45, 0xD8};     // [ebp-28]
const Source kFrame24 = {0x45, 0xDC};     // [ebp-24]
const Source kFrame20 = {0x45, 0xE0};     // [ebp-20]

class HostClassTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    journal_ = m.Alloc(64);
    count_ = m.Alloc(4);
    object_ = m.Alloc(kObjectSize);
    m.Write(object_, std::vector<uint8_t>(kObjectSize, 0xCC));
    for (int word = 0; word < 9; ++word) {
      m.Store<uint32_t>(At(dojo::GameDojoVtbl - 4 + 4 * word), static_cast<uint32_t>(At(dojo::kVtblWords[word])));
    }
    m.Write(At(dojo::GameDojoInit), dojo::InitBytes());
    m.Write(At(dojo::GameDojoCtor), dojo::CtorBytes(kHostBase));
    m.Write(At(dojo::GameDojoFactory), dojo::FactoryBytes(kHostBase));
    for (int i = 0; i < 7; ++i) Routine(kInitIds[i], {}, At(kInitCallees[i]));
    // thiscall, one argument.
    initTail_ = Routine(kInitTailId, {kEcx, kArg1}, At(dojo::GameDojoInitTail), 0, 4);
    for (int i = 0; i < 5; ++i) {
      const bool binder = dojo::kCtorCallees[i] == dojo::kNodeBinder;
      ctorCells_[i] = Routine(static_cast<uint8_t>(kCtorId + i),
                              binder ? std::vector<Source>{kFrame28, kFrame24, kFrame20} : std::vector<Source>{},
                              At(dojo::kCtorCallees[i]));
    }
    register_ = Routine(kRegisterId, {kArg1, kArg2, kArg3}, At(dojo::GameHostExtraRegister));
    finalize_ = Routine(kFinalizeId, {kArg1, kArg2}, At(dojo::GameDojoFinalize));
    allocation_ = Routine(kAllocId, {kArg1}, 0, static_cast<uint32_t>(object_));
    m.Store<uint32_t>(At(dojo::GameAllocSlot), static_cast<uint32_t>(lastRoutine_));
    initialiser_ = Routine(kInitialiserId, {kArg1});
    initialiserAt_ = lastRoutine_;
  }

  // A routine (at `at`, or new code) that appends id to the journal and copies each
  // source into its cells, scratches what a callee may, and returns result, removing
  // `pops` bytes of arguments:
  //   mov eax, [count]; mov byte [eax+journal], id; inc dword [count];
  //   mov eax, source; mov [cell], eax ...; scratch; cld; mov eax, result; ret (pops)
  uint64_t Routine(uint8_t id, const std::vector<Source>& sources, uint64_t at = 0, uint32_t result = 0,
                   uint8_t pops = 0) {
    const uint64_t cells = m.Alloc(16);
    Code code;
    code({0xA1}).U32(count_)({0xC6, 0x80}).U32(journal_)({id})({0xFF, 0x05}).U32(count_);
    for (size_t i = 0; i < sources.size(); ++i) {
      code({0x8B});
      for (uint8_t byte : sources[i]) code({byte});
      code({0xA3}).U32(cells + 4 * i);
    }
    code.Append(Scratch())({0xFC})({0xB8}).U32(result);
    if (pops == 0) {
      code({0xC3});
    } else {
      code({0xC2, pops, 0x00});
    }
    if (at == 0) {
      at = m.PutCode(code.bytes());
    } else {
      m.Write(at, code.bytes());
    }
    lastRoutine_ = at;
    return cells;
  }

  std::vector<uint8_t> Journal() { return m.Read(journal_, m.Load<uint32_t>(count_)); }
  void ClearJournal() { m.Store<uint32_t>(count_, 0); }
  uint32_t Cell(uint64_t cells, int i) { return m.Load<uint32_t>(cells + 4 * i); }

  // The factory the host calls for a stage: cdecl, four arguments, the object or 0.
  uint64_t Construct(uint64_t factory) {
    WriteRegisters(m, kMarkers);
    const uint64_t object = m.Call(factory, kArguments);
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
    return object;
  }

  // Class slot 1 on the object (thiscall, no arguments), with the stage resource and
  // the node-array owner in place: [object+C] = resource, [resource+20] nonzero;
  // [object+2C] = nodes, [nodes+710] = owner (0: none), [owner+1C] = kOwnerWord.
  void Init(uint64_t object, bool owner) {
    const uint64_t resource = m.Alloc(0x40);
    const uint64_t nodes = m.Alloc(0x800);
    const uint64_t ownerObject = m.Alloc(0x40);
    m.Store<uint32_t>(resource + 0x20, 0x5EED);
    m.Store<uint32_t>(object + 0x0C, static_cast<uint32_t>(resource));
    m.Store<uint32_t>(object + 0x2C, static_cast<uint32_t>(nodes));
    m.Store<uint32_t>(nodes + 0x710, owner ? static_cast<uint32_t>(ownerObject) : 0);
    m.Store<uint32_t>(ownerObject + 0x1C, kOwnerWord);
    const uint64_t slot1 = m.Load<uint32_t>(m.Load<uint32_t>(object) + 4);
    ClearJournal();
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_ECX, object);
    m.Call(slot1, {});
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  }

  uint64_t PlainRecord() {
    const uint64_t record = m.PutCode(std::vector<uint8_t>(0x400, 0));
    EXPECT_EQ(m.Call("CloneDojoInit", {kHostBase, record}), record + 0xB8);
    return record;
  }

  std::vector<uint8_t> With(std::vector<uint8_t> ids, std::initializer_list<uint8_t> more) {
    ids.insert(ids.end(), more);
    return ids;
  }

  uint64_t journal_ = 0, count_ = 0, object_ = 0, lastRoutine_ = 0;
  uint64_t initTail_ = 0, register_ = 0, finalize_ = 0, allocation_ = 0, initialiser_ = 0, initialiserAt_ = 0;
  uint64_t ctorCells_[5] = {};
};

// The plain clone's factory builds a native Dojo object and gives it the clone's class
// table; its init runs the Dojo init to its end, the last call with the owner's word.
TEST_F(HostClassTest, ThePlainCloneBuildsADojoObjectWhoseInitMakesTheLastCallWithAnOwner) {
  const uint64_t record = PlainRecord();
  EXPECT_EQ(Construct(record + 0xB8), object_);
  EXPECT_EQ(Journal(), (std::vector<uint8_t>{kAllocId, 30, 31, 32, 33, 34, kFinalizeId}));
  EXPECT_EQ(Cell(allocation_, 0), 0x130u);
  EXPECT_EQ(m.Load<uint32_t>(object_), record + 4);
  EXPECT_EQ(Cell(ctorCells_[3], 0), 0xA50D0001u);
  EXPECT_EQ(Cell(finalize_, 0), object_);
  EXPECT_EQ(Cell(finalize_, 1), kArguments[0]);

  Init(object_, true);
  EXPECT_EQ(Journal(), With(kInitIds, {kInitTailId}));
  EXPECT_EQ(Cell(initTail_, 0), kOwnerWord);
  EXPECT_EQ(Cell(initTail_, 1), 0u);
}

// Without the node-array owner the plain clone's init skips the Dojo init's last call
// (it would read through the missing owner) and returns as the Dojo init would.
TEST_F(HostClassTest, ThePlainCloneSkipsTheLastCallWhenTheOwnerWordIsZero) {
  const uint64_t record = PlainRecord();
  ASSERT_EQ(Construct(record + 0xB8), object_);
  Init(object_, false);
  EXPECT_EQ(Journal(), kInitIds);
}

// A console-stage class: the factory copy allocates the larger object, the constructor
// copy gives it this class and the kind's nodes, the finalize stub clears and registers
// the extension before the native finalize; the init hands the object to the kind's
// initialiser instead of the last call.
TEST_F(HostClassTest, AConsoleStageClassBuildsItsObjectAndHandsItToTheInitialiser) {
  const uint64_t plain = PlainRecord();
  const uint64_t record = m.PutCode(std::vector<uint8_t>(0x400, 0));
  ASSERT_EQ(m.Call("BuildPs4HostClass",
                   {kHostBase, record, plain, kNodeNames, kFirstNode, kEndNode, initialiserAt_, kTeardown, kUpdate}),
            record + 0x280);
  EXPECT_EQ(m.Load<uint32_t>(record + 4 + 4 * 2), kTeardown);
  EXPECT_EQ(m.Load<uint32_t>(record + 4 + 4 * 6), kUpdate);

  EXPECT_EQ(Construct(record + 0x280), object_);
  EXPECT_EQ(Journal(), (std::vector<uint8_t>{kAllocId, 30, 31, 32, 33, 34, kRegisterId, kFinalizeId}));
  EXPECT_EQ(Cell(allocation_, 0), 0x180u);
  EXPECT_EQ(m.Load<uint32_t>(object_), record + 4);
  EXPECT_EQ(m.Load<uint32_t>(object_ + dojo::kInterfaceField), At(dojo::GameStageInterfaceVtbl));
  EXPECT_EQ(Cell(ctorCells_[3], 0), kFirstNode);
  EXPECT_EQ(Cell(ctorCells_[3], 1), kEndNode);
  EXPECT_EQ(Cell(ctorCells_[3], 2), kNodeNames);
  EXPECT_EQ(m.Read(object_ + 0x150, 24), std::vector<uint8_t>(24, 0));
  EXPECT_EQ(m.Read(object_ + 0x14C, 4), std::vector<uint8_t>(4, 0xCC));
  EXPECT_EQ(m.Read(object_ + 0x168, 4), std::vector<uint8_t>(4, 0xCC));
  EXPECT_EQ(Cell(register_, 0), object_);
  EXPECT_EQ(Cell(register_, 1), object_ + 0x150);
  EXPECT_EQ(Cell(register_, 2), kArguments[0]);
  EXPECT_EQ(Cell(finalize_, 0), object_);
  EXPECT_EQ(Cell(finalize_, 1), kArguments[0]);

  Init(object_, true);
  EXPECT_EQ(Journal(), With(kInitIds, {kInitialiserId}));
  EXPECT_EQ(Cell(initialiser_, 0), object_);
}

}  // namespace
}  // namespace emu
