// The host's Dojo stage class, which every console-stage host is copied from: where its
// class table, init, constructor and factory lie in host build 1.10C, the bytes the
// copies rely on, and the checks that tell whether the running host holds them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "maps/extra_stages/host/host_places.h"

namespace TarnMaps::ExtraStages {

// The 32-bit host address of a host offset.
inline uint32_t HostAddressOf(uintptr_t hostBase, uint32_t offset) { return static_cast<uint32_t>(hostBase + offset); }

// ---- the class table

inline constexpr uint32_t kClassSlots = 8;
inline constexpr uint32_t kClassWords = 1 + kClassSlots;  // the type word, then the slots
inline constexpr uint32_t kInitSlot = 1;
inline constexpr uint32_t kReleaseSlot = 2;
inline constexpr uint32_t kUpdateSlot = 6;
inline constexpr uint32_t kLastSlot = 7;
using ClassWords = std::array<uint32_t, kClassWords>;

// The type word and the 8 slots the stock table holds, as host addresses.
ClassWords StockDojoClassWords(uintptr_t hostBase);

// ---- the init (class slot 1)

inline constexpr size_t kDojoInitSize = 94;
// Bytes 0 to 68 run unchanged in every copy: seven relative calls, the last one with
// two stacked arguments that its caller drops.
inline constexpr size_t kDojoInitKept = 69;
inline constexpr size_t kInitCallOffsets[] = {7, 18, 34, 43, 51, 58, 64};
using DojoInitBytes = std::array<uint8_t, kDojoInitSize>;

// The 94 bytes the supported host holds, from their hexadecimal text.
const DojoInitBytes& ExpectedDojoInit();

enum class DojoClassStatus : uint8_t { Ok, Unreadable, InitDiffers, VtblDiffers };

// Reads the init into bytes and compares it, then the class table; every read guarded.
DojoClassStatus CheckDojoClass(uintptr_t hostBase, DojoInitBytes* bytes);

// ---- the constructor (thiscall, 3 arguments) and the factory

inline constexpr size_t kDojoCtorSize = 300;
inline constexpr size_t kCtorClassStoreAt = 0x51;  // C7 06 <class table>
inline constexpr size_t kCtorFirstNodeAt = 0xA5;   // C7 45 D8 <first node id>
inline constexpr size_t kCtorEndNodeAt = 0xAC;     // C7 45 DC <end node id>
inline constexpr size_t kCtorNodeNamesAt = 0xB3;   // C7 45 E0 <node-name table>
inline constexpr size_t kCtorFinalizeCallAt = 0xD6;
inline constexpr size_t kCtorCallOffsets[] = {0x3B, 0x57, 0x89, 0xBA, 0xCC, kCtorFinalizeCallAt};
inline constexpr size_t kCtorReturnAt = 0x129;  // C2 0C 00
inline constexpr uint32_t kDojoFirstNodeId = 0xA50D0001;
inline constexpr uint32_t kDojoEndNodeId = 0xA50D01C5;
// The interface table's address lies somewhere in these first bytes, exactly once.
inline constexpr size_t kCtorScanPositions = 297;

inline constexpr size_t kDojoFactorySize = 138;
inline constexpr size_t kFactorySizeAt = 0x32;      // the allocation size, a 32-bit word
inline constexpr size_t kFactoryCtorCallAt = 0x65;  // E8 <rel32 of GameDojoCtor>
inline constexpr uint32_t kDojoObjectSize = 0x130;

// The operand of the 32-bit store whose opcode bytes begin at offset.
inline constexpr size_t kClassStoreOperand = 2;
inline constexpr size_t kNodeStoreOperand = 3;

using DojoCtorBytes = std::array<uint8_t, kDojoCtorSize>;
using DojoFactoryBytes = std::array<uint8_t, kDojoFactorySize>;

enum class DojoCodeStatus : uint8_t { Ok, Unreadable, Differs };

// Reads the constructor and the factory and checks the bytes the copies rewrite: the
// class-pointer store, the three node-description stores with their values, the
// five calls before the finalize call, the return with 12 bytes of arguments, and the
// factory's call of the constructor. The factory's allocation size and the finalize
// call are the copier's own checks.
DojoCodeStatus ReadDojoCode(uintptr_t hostBase, DojoCtorBytes* ctor, DojoFactoryBytes* factory);

// Little-endian words inside copied code.
uint32_t CodeU32(const uint8_t* bytes);
void PutCodeU32(uint8_t* bytes, uint32_t value);

}  // namespace TarnMaps::ExtraStages
