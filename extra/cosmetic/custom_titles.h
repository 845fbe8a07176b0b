// The custom player titles: eight titles the host's title functions are made to know,
// and the small x86-32 hooks in front of those functions that answer for them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesk::extra::Cosmetic {

// One title as the hooks read it: four 32-bit fields, the text a host-style pointer.
struct CustomTitle {
  uint32_t id;
  uint32_t text;       // wide, zero-terminated
  uint32_t byteValue;  // what the byte hook returns (the host uses its low byte)
  uint32_t wordValue;  // what the word hook returns
};
static_assert(sizeof(CustomTitle) == 16);
static_assert(offsetof(CustomTitle, text) == 4);
static_assert(offsetof(CustomTitle, byteValue) == 8);
static_assert(offsetof(CustomTitle, wordValue) == 12);

inline constexpr uint32_t kFirstTitleId = 1035;
inline constexpr size_t kTitleSlots = 20;  // ids 1035 to 1054

// Slot i: 0 or the host-style address of the CustomTitle of id 1035 + i.
using TitleTable = std::array<uint32_t, kTitleSlots>;

struct BuiltInTitle {
  uint32_t id;
  const wchar_t* text;
  uint32_t byteValue;
  uint32_t wordValue;
};
inline constexpr size_t kBuiltInTitleCount = 8;
extern const std::array<BuiltInTitle, kBuiltInTitleCount> kBuiltInTitles;

// The slot of an id; false outside 1035 to 1054.
bool TitleSlot(uint32_t id, size_t* slot);

// Puts each title (host-style addresses, in the order of kBuiltInTitles) into its
// id's slot when that slot is empty; returns the number of slots already set.
size_t PlaceTitles(TitleTable& table, const std::array<uint32_t, kBuiltInTitleCount>& titles);

// What a title hook answers for a custom id.
enum class TitleAnswer : uint8_t {
  kKnown,  // 1
  kText,   // the text pointer
  kByte,   // the byte value's low byte
  kWord,   // the word value
  kOwned,  // 1; the id is the only stack argument and the hook removes it
};

// The host's title functions (offsets from the host base).
struct TitleSite {
  const char* name;
  uint32_t offset;
  size_t length;  // bytes the jump replaces, whole instructions
  std::array<uint8_t, 6> expected;
  TitleAnswer answer;
};
inline constexpr size_t kTitleSiteCount = 5;
extern const std::array<TitleSite, kTitleSiteCount> kTitleSites;

// The hook for code placed at `at`: the id (first stack argument) minus 1035, unsigned,
// must be below 20 and its slot in the table at `table` not 0; then the answer and a
// return (ret, or ret 4 for kOwned). Otherwise jmp [trampolineCell]: the host function
// runs with its stack untouched. Only EAX and the flags change. Empty when an address
// does not fit in 32 bits.
std::vector<uint8_t> TitleHookStub(uintptr_t at, TitleAnswer answer, uintptr_t table, uintptr_t trampolineCell);

}  // namespace vesk::extra::Cosmetic
