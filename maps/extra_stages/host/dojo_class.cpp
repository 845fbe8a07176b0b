/*
 * Checks that the running host holds the Dojo class code the copies are built from. CheckDojoClass
 * compares the whole 94-byte init with a table built at compile time from hex text. It then reads
 * the nine class words starting 4 bytes before the class table and compares them with
 * StockDojoClassWords. ReadDojoCode compares only the constructor and factory bytes that the
 * copier rewrites or relies on, against values computed for this hostBase. A failed read returns
 * Unreadable before any comparison.
 */
#include "maps/extra_stages/host/dojo_class.h"

#include <cstring>
#include <string_view>

#include "common/code/x86_code.h"
#include "maps/frame/part_helpers.h"

namespace TarnMaps::ExtraStages {
namespace {

constexpr std::string_view kDojoInitHex =
    "568bf1578d4e2ce8c45a31008d8e1c010000e8098331008b460c8b402085c0741250e849d714006a006a00e850cd140083c40ce8489b"
    "30006a00e89130100056e88bd23e008b4e2c8b81100700008b481c83c4086a00e8252731005f5ec3";
// FromHex reads two characters per byte, so the text must be exactly twice the init's length.
static_assert(kDojoInitHex.size() == 2 * kDojoInitSize);

// Only '0'-'9' and lowercase 'a'-'f' map correctly; for example, 'c' gives 12.
constexpr uint8_t HexDigit(char c) { return static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10); }

constexpr DojoInitBytes FromHex(std::string_view text) {
  DojoInitBytes bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(HexDigit(text[2 * i]) << 4 | HexDigit(text[2 * i + 1]));
  }
  return bytes;
}

constexpr DojoInitBytes kExpectedDojoInit = FromHex(kDojoInitHex);

constexpr uint8_t kClassStore[] = {0xC7, 0x06};
constexpr uint8_t kFirstNodeStore[] = {0xC7, 0x45, 0xD8};
constexpr uint8_t kEndNodeStore[] = {0xC7, 0x45, 0xDC};
constexpr uint8_t kNamesStore[] = {0xC7, 0x45, 0xE0};
constexpr uint8_t kReturn12[] = {0xC2, 0x0C, 0x00};

template <size_t N>
bool Holds(const uint8_t* code, size_t at, const uint8_t (&opcode)[N], uint32_t operand) {
  return std::memcmp(code + at, opcode, N) == 0 && CodeU32(code + at + N) == operand;
}

bool CtorStock(const DojoCtorBytes& ctor, uintptr_t hostBase) {
  if (!Holds(ctor.data(), kCtorClassStoreAt, kClassStore, HostAddressOf(hostBase, GameDojoVtbl))) return false;
  if (!Holds(ctor.data(), kCtorFirstNodeAt, kFirstNodeStore, kDojoFirstNodeId)) return false;
  if (!Holds(ctor.data(), kCtorEndNodeAt, kEndNodeStore, kDojoEndNodeId)) return false;
  if (!Holds(ctor.data(), kCtorNodeNamesAt, kNamesStore, HostAddressOf(hostBase, GameDojoNodeNames))) return false;
  // Only the opcodes of the other calls are checked here; CopyCode re-aims their targets, and
  // FinalizeCallStock checks the finalize call on the copy.
  for (size_t at : kCtorCallOffsets) {
    if (at != kCtorFinalizeCallAt && ctor[at] != vesk::kOpCall) return false;
  }
  // 0x129 + 3 = 300, so this return ends the constructor bytes.
  return std::memcmp(ctor.data() + kCtorReturnAt, kReturn12, sizeof kReturn12) == 0;
}

bool FactoryStock(const DojoFactoryBytes& factory, uintptr_t hostBase) {
  // The host address of the factory's call. Decoding there gives its absolute target, which must
  // be GameDojoCtor at this base.
  const uintptr_t site = hostBase + GameDojoFactory + kFactoryCtorCallAt;
  return factory[kFactoryCtorCallAt] == vesk::kOpCall &&
         vesk::DecodeRel32Target(site, factory.data() + kFactoryCtorCallAt) == hostBase + GameDojoCtor;
}

}  // namespace

uint32_t CodeU32(const uint8_t* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

void PutCodeU32(uint8_t* bytes, uint32_t value) { std::memcpy(bytes, &value, sizeof value); }

// Word 0 is the type word, and words 1 to 8 are slots 0 to 7; slots 3, 4 and 5 share the empty
// method.
ClassWords StockDojoClassWords(uintptr_t hostBase) {
  const uint32_t empty = HostAddressOf(hostBase, GameEmptyMethod);
  return {HostAddressOf(hostBase, GameDojoTypeWord),
          HostAddressOf(hostBase, GameDojoClassSlot0),
          HostAddressOf(hostBase, GameDojoInit),
          HostAddressOf(hostBase, GameDojoRelease),
          empty,
          empty,
          empty,
          HostAddressOf(hostBase, GameDojoUpdate),
          HostAddressOf(hostBase, GameDojoClassSlot7)};
}

const DojoInitBytes& ExpectedDojoInit() { return kExpectedDojoInit; }

DojoClassStatus CheckDojoClass(uintptr_t hostBase, DojoInitBytes* bytes) {
  if (!ReadHostBytes(hostBase + GameDojoInit, bytes->data(), bytes->size())) return DojoClassStatus::Unreadable;
  if (*bytes != kExpectedDojoInit) return DojoClassStatus::InitDiffers;
  ClassWords words{};
  // The type word sits 4 bytes before the table's slot 0.
  const uintptr_t table = hostBase + GameDojoVtbl - 4;
  if (!ReadHostBytes(table, words.data(), sizeof words) || words != StockDojoClassWords(hostBase)) {
    return DojoClassStatus::VtblDiffers;
  }
  return DojoClassStatus::Ok;
}

DojoCodeStatus ReadDojoCode(uintptr_t hostBase, DojoCtorBytes* ctor, DojoFactoryBytes* factory) {
  if (!ReadHostBytes(hostBase + GameDojoCtor, ctor->data(), ctor->size()) ||
      !ReadHostBytes(hostBase + GameDojoFactory, factory->data(), factory->size())) {
    return DojoCodeStatus::Unreadable;
  }
  // The constructor is checked before the factory; Differs does not say which one failed.
  return CtorStock(*ctor, hostBase) && FactoryStock(*factory, hostBase) ? DojoCodeStatus::Ok : DojoCodeStatus::Differs;
}

}  // namespace TarnMaps::ExtraStages
