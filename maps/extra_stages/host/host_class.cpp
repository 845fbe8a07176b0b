/*
 * Builds the two host-class records in a local buffer addressed as the record will be. The buffer
 * is copied into the record only after every check and write succeeds, so a refusal leaves the
 * record untouched. CloneDojoInit lays out the plain clone: the stock table with its init and last
 * slot replaced, the init head, the guarded tail and the factory wrapper. BuildPs4HostClass checks
 * the Dojo code again, starts from the source record's words, and adds the constructor copy,
 * finalize stub, factory copy and interface copy. Each returns the address of the factory entry it
 * built.
 */
#include "maps/extra_stages/host/host_class.h"

#include <array>
#include <cstring>

#include "common/code/x86_code.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/host/class_code.h"
#include "maps/extra_stages/host/stage_interface.h"

namespace TarnMaps::ExtraStages {
namespace {

constexpr uint32_t kPs4ObjectSize = sizeof(Ps4Host);

void PutClassWords(ClassImage& image, const ClassWords& words) {
  // Word i lands at 4 * i, so the type word is at +0 and slot 0 is at +4, which is kClassTableAt.
  for (uint32_t word = 0; word < kClassWords; ++word) image.PutU32(4 * word, words[word]);
}

ClassWords SourceWords(const uint8_t* source) {
  ClassWords words{};
  std::memcpy(words.data(), source, sizeof words);
  return words;
}

// Bytes 0 to 68 of the Dojo init at +0x40, its seven calls re-aimed from there.
void CopyInitHead(ClassImage& image, uintptr_t hostBase, const DojoInitBytes& init) {
  image.CopyCode(kInitCopyAt, {init.data(), kDojoInitKept}, HostAddressOf(hostBase, GameDojoInit), kInitCallOffsets);
}

// The host's Dojo code a Ps4HostClass is copied from, as the install found it.
struct DojoCode {
  DojoInitBytes init{};
  DojoCtorBytes ctor{};
  DojoFactoryBytes factory{};
};

bool ReadSourceCode(uintptr_t hostBase, DojoCode* code) {
  return CheckDojoClass(hostBase, &code->init) == DojoClassStatus::Ok &&
         ReadDojoCode(hostBase, &code->ctor, &code->factory) == DojoCodeStatus::Ok;
}

bool SourceUsable(const ClassWords& source, const DojoFactoryBytes& factory, uintptr_t hostBase) {
  // Indexed 1 + slot because word 0 is the type word. The release and update slots must still be
  // the stock ones, and the factory must allocate 0x130, because these are the values the build
  // replaces.
  return source[1 + kReleaseSlot] == HostAddressOf(hostBase, GameDojoRelease) &&
         source[1 + kUpdateSlot] == HostAddressOf(hostBase, GameDojoUpdate) &&
         CodeU32(factory.data() + kFactorySizeAt) == kDojoObjectSize;
}

// The constructor at +0x100 building this class's object with the kind's nodes; its
// finalize call is sent on by the caller.
void CopyConstructor(ClassImage& image, uintptr_t hostBase, const DojoCtorBytes& ctor, const HostClassSpec& hostKind) {
  image.CopyCode(kCtorCopyAt, ctor, HostAddressOf(hostBase, GameDojoCtor), kCtorCallOffsets);
  // The copy stores this record's table, so the objects it builds use this class's own slots.
  image.PutU32(kCtorCopyAt + kCtorClassStoreAt + kClassStoreOperand, image.Address(kClassTableAt));
  image.PutU32(kCtorCopyAt + kCtorFirstNodeAt + kNodeStoreOperand, hostKind.firstNodeId);
  image.PutU32(kCtorCopyAt + kCtorEndNodeAt + kNodeStoreOperand, hostKind.endNodeId);
  image.PutU32(kCtorCopyAt + kCtorNodeNamesAt + kNodeStoreOperand, hostKind.nodeNames);
}

bool FinalizeCallStock(const ClassImage& image, uintptr_t hostBase) {
  // After CopyCode re-aims it, the copy's finalize call must still reach GameDojoFinalize. Only
  // then is sending it through the stub, which ends in a jump there, the same call with work in
  // front of it.
  constexpr uint32_t call = kCtorCopyAt + kCtorFinalizeCallAt;
  return *image.At(call) == vesk::kOpCall && image.Rel32Target(call) == HostAddressOf(hostBase, GameDojoFinalize);
}

void PutFinalizeStub(ClassImage& image, uintptr_t hostBase) {
  CodeCursor stub = image.Cursor(kFinalizeStubAt, kFinalizeStubSize);
  EmitFinalizeStub(stub, HostAddressOf(hostBase, GameHostExtraRegister), HostAddressOf(hostBase, GameDojoFinalize));
  image.Close(stub);
  image.PutRel32(kCtorCopyAt + kCtorFinalizeCallAt, vesk::kOpCall, image.Address(kFinalizeStubAt));
}

void CopyFactory(ClassImage& image, const DojoFactoryBytes& factory) {
  image.Put(kFactoryCopyAt, factory);
  // sizeof(Ps4Host), 0x180 instead of 0x130, so the extension behind the native object is
  // allocated.
  image.PutU32(kFactoryCopyAt + kFactorySizeAt, kPs4ObjectSize);
  // The copy now calls the constructor copy at +0x100 rather than GameDojoCtor.
  image.PutRel32(kFactoryCopyAt + kFactoryCtorCallAt, vesk::kOpCall, image.Address(kCtorCopyAt));
}

}  // namespace

uint32_t CloneDojoInit(uintptr_t hostBase, uint8_t* record) {
  DojoInitBytes init{};
  switch (CheckDojoClass(hostBase, &init)) {
    case DojoClassStatus::Unreadable:
      return 0;
    case DojoClassStatus::InitDiffers:
      EsLog("Refused: Dojo init differs.");
      return 0;
    case DojoClassStatus::VtblDiffers:
      EsLog("Refused: Dojo vtable differs.");
      return 0;
    case DojoClassStatus::Ok:
      break;
  }
  std::array<uint8_t, kPlainHostSize> bytes{};
  ClassImage image(bytes, HostWordOf(record));
  ClassWords words = StockDojoClassWords(hostBase);
  words[1 + kInitSlot] = image.Address(kInitCopyAt);
  words[1 + kLastSlot] = HostAddressOf(hostBase, GameEmptyMethod);
  PutClassWords(image, words);
  CopyInitHead(image, hostBase, init);
  // The tail follows the kept 69 bytes at +0x85 and ends at +0xA8. The wrapper at +0xB8 ends at
  // 0xB8 + 35 = 219, which is kPlainHostSize.
  CodeCursor tail = image.Cursor(kInitTailAt, kGuardedTailSize);
  EmitGuardedInitTail(tail, HostAddressOf(hostBase, GameDojoInitTail));
  image.Close(tail);
  CodeCursor wrapper = image.Cursor(kPlainWrapperAt, kFactoryWrapperSize);
  EmitFactoryWrapper(wrapper, HostAddressOf(hostBase, GameDojoFactory), image.Address(kClassTableAt));
  image.Close(wrapper);
  if (image.Failed()) return 0;
  std::memcpy(record, bytes.data(), bytes.size());
  // The entry is the wrapper, not the host's factory: it calls that factory, then stores this
  // record's table in the new object.
  return image.Address(kPlainWrapperAt);
}

uint32_t BuildPs4HostClass(uintptr_t hostBase, uint8_t* record, const uint8_t* source, const HostClassSpec& hostKind,
                           const LifecycleSlots& slots, const InterfaceSlotEntries& overrides) {
  DojoCode code;
  if (!ReadSourceCode(hostBase, &code)) {
    EsLog("PS4 host refused: Dojo ctor/factory differ.");
    return 0;
  }
  ClassWords words = SourceWords(source);
  if (!SourceUsable(words, code.factory, hostBase)) {
    EsLog("PS4 host refused: Dojo slots/size differ.");
    return 0;
  }
  // Layout: the tail ends at 0x85 + 17 = 0x96, the constructor at 0x100 + 300 = 0x22C, the factory
  // at 0x280 + 138 = 0x30A and the stub at 0x384 + 90 = 0x3DE, all below 0x400.
  std::array<uint8_t, kPs4ClassSize> bytes{};
  ClassImage image(bytes, HostWordOf(record));
  words[1 + kInitSlot] = image.Address(kInitCopyAt);
  words[1 + kReleaseSlot] = slots.teardown;
  words[1 + kUpdateSlot] = slots.update;
  PutClassWords(image, words);
  CopyInitHead(image, hostBase, code.init);
  CodeCursor tail = image.Cursor(kInitTailAt, kInitTailSize);
  EmitInitialiserTail(tail, hostKind.initialiser);
  image.Close(tail);
  CopyConstructor(image, hostBase, code.ctor, hostKind);
  if (!FinalizeCallStock(image, hostBase)) {
    EsLog("PS4 host refused: ctor finalize call differs.");
    return 0;
  }
  // Must follow FinalizeCallStock, because PutFinalizeStub re-aims the very call that was checked.
  PutFinalizeStub(image, hostBase);
  CopyFactory(image, code.factory);
  if (image.Failed()) return 0;
  // It is given the constructor copy inside the buffer before the buffer reaches the record, so
  // whatever it writes there becomes part of the copied record.
  CloneStageInterface(hostBase, image.At(kCtorCopyAt), hostKind.nodeNames, overrides);
  std::memcpy(record, bytes.data(), bytes.size());
  return image.Address(kFactoryCopyAt);
}

}  // namespace TarnMaps::ExtraStages
