// The three-entry online menu in the fake host: the clones of the menu routines laid
// at their host places (lobby_host.h), checked against the operand targets and edits
// the test reads for itself; the menu table's entries; and the entry that runs clone A
// on the private copy of the menu resource or leaves the host's routine to build its
// own menu.
#include <set>

#include "tests/core_lobby/module_start.h"

namespace vesk::test::lobby {
namespace {

constexpr uint32_t kBlockSize = 0x2000;
constexpr uint32_t kMovedBlock = 0x1000;
constexpr uint32_t kEntryIds[] = {0x00A30004, 0x00A30001, 0x00A30003};
constexpr size_t kResourceSize = 352;
constexpr size_t kCopySize = 472;

uint32_t U32(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
uint32_t U32At(uintptr_t at) { return U32(reinterpret_cast<const uint8_t*>(at)); }

// Where the rel32 at `at` leads: it counts from the end of its instruction, four bytes on.
uintptr_t Rel32Target(uintptr_t at) { return at + 4 + static_cast<int32_t>(U32At(at)); }

bool Inside(const MenuRoutine& routine, uint32_t target) {
  return target >= routine.offset && target < routine.offset + routine.size;
}

// FNV-1a over 32 bits, as the supported build's digest of its resource is taken.
uint32_t Digest(const uint8_t* bytes, size_t n) {
  uint32_t digest = 0x811C9DC5u;
  for (size_t i = 0; i < n; ++i) digest = (digest ^ bytes[i]) * 0x01000193u;
  return digest;
}

class MenuClones : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartLobbyModule(); }

  void SetUp() override { g_menuSeen = {}; }
  void TearDown() override {
    Lobby_EmpreinteMenuPourTests(nullptr);
    WriteHost(kMenuTable, std::vector<uint8_t>(g_before->begin() + kMenuTable - 0x1000,
                                               g_before->begin() + kMenuTable - 0x1000 + kMenuTableSize));
  }

  static uint8_t* Bytes(uintptr_t clone) { return reinterpret_cast<uint8_t*>(clone); }
};

const MenuRoutine* const kRoutines[] = {&kRoutineA, &kRoutineB, &kRoutineC};

uintptr_t CloneOf(const ClonesMenu& clones, size_t i) {
  const uintptr_t all[] = {clones.a, clones.b, clones.c};
  return all[i];
}

TEST_F(MenuClones, EachCloneIsAnExecutableBlockWhoseOperandsReachTheirHostTargets) {
  const ClonesMenu clones = Lobby_ConstruireClones();
  for (size_t i = 0; i < std::size(kRoutines); ++i) {
    const MenuRoutine& routine = *kRoutines[i];
    const uintptr_t clone = CloneOf(clones, i);
    ASSERT_NE(clone, 0u) << i;
    MEMORY_BASIC_INFORMATION region{};
    ASSERT_NE(VirtualQuery(Bytes(clone), &region, sizeof region), 0u);
    EXPECT_EQ(region.Protect, static_cast<DWORD>(PAGE_EXECUTE_READ)) << i;
    EXPECT_GE(reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize, clone + kBlockSize) << i;
    int inside = 0;
    for (const Operand& operand : routine.operands) {
      const uintptr_t expected =
          Inside(routine, operand.target) ? clone + (operand.target - routine.offset) : HostAt(operand.target);
      inside += Inside(routine, operand.target) ? 1 : 0;
      EXPECT_EQ(Rel32Target(clone + operand.at), expected) << i << " +0x" << std::hex << operand.at;
    }
    EXPECT_EQ(inside, i == 1 ? 0 : 1) << "A and C each jump back into themselves once";
  }
}

TEST_F(MenuClones, EveryEditHoldsItsBytesAndEveryOtherByteIsTheHosts) {
  const ClonesMenu clones = Lobby_ConstruireClones();
  ASSERT_TRUE(clones.a != 0 && clones.b != 0 && clones.c != 0);
  std::set<uint32_t> changed[3];
  auto mark = [&](size_t clone, uint32_t at, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) changed[clone].insert(at + k);
  };
  for (size_t i = 0; i < std::size(kRoutines); ++i) {
    for (const Operand& operand : kRoutines[i]->operands) mark(i, operand.at, 4);
    mark(i, kRoutines[i]->loopBound, 1);
    EXPECT_EQ(Bytes(CloneOf(clones, i))[kRoutines[i]->loopBound], 3) << "loop bound of clone " << i;
  }

  // A: the three reads of an entry id go to a table of the three ids, in order.
  for (size_t i = 0; i < std::size(kEntryReadsA); ++i) {
    const uint8_t* read = Bytes(clones.a) + kEntryReadsA[i];
    EXPECT_EQ(0, std::memcmp(read, kEntryReadOpcodes[i], 3)) << i;
    const uintptr_t table = HostPointer(U32(read + 3));
    for (size_t id = 0; id < std::size(kEntryIds); ++id) EXPECT_EQ(U32At(table + 4 * id), kEntryIds[id]) << id;
    mark(0, kEntryReadsA[i] + 3, 4);
  }

  // B: its two tables read in the clone, the case addresses moved with it.
  const uint8_t* b = Bytes(clones.b);
  EXPECT_EQ(U32(b + kCaseIndexAt), static_cast<uint32_t>(clones.b + kCaseIndexes));
  EXPECT_EQ(U32(b + kCaseTableAt), static_cast<uint32_t>(clones.b + kCases));
  mark(1, kCaseIndexAt, 4);
  mark(1, kCaseTableAt, 4);
  for (size_t i = 0; i < std::size(kCaseTargets); ++i) {
    EXPECT_EQ(U32(b + kCases + 4 * i), static_cast<uint32_t>(clones.b + kCaseTargets[i])) << i;
    mark(1, kCases + 4 * static_cast<uint32_t>(i), 4);
  }
  // B: the moved code's jump out, and the block it leads to.
  EXPECT_EQ(b[kMovedAt], 0xE9);
  EXPECT_EQ(Rel32Target(clones.b + kMovedAt + 1), clones.b + kMovedBlock);
  EXPECT_EQ(std::vector<uint8_t>(b + kMovedAt + 5, b + kMovedEnd), std::vector<uint8_t>(9, 0x90));
  mark(1, kMovedAt, kMovedEnd - kMovedAt);
  const uint32_t moved = kMovedEnd - kMovedAt;
  EXPECT_EQ(std::vector<uint8_t>(b + kMovedBlock, b + kMovedBlock + moved),
            ReadHost(kRoutineB.offset + kMovedAt, moved));
  const std::vector<uint8_t> store = {0xC7, 0x45, 0xEC, 0x02, 0x00, 0x14, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(b + kMovedBlock + moved, b + kMovedBlock + moved + 7), store);
  EXPECT_EQ(b[kMovedBlock + moved + 7], 0xE9);
  EXPECT_EQ(Rel32Target(clones.b + kMovedBlock + moved + 8), clones.b + kMovedEnd);

  for (size_t i = 0; i < std::size(kRoutines); ++i) {
    const std::vector<uint8_t> host = ReadHost(kRoutines[i]->offset, kRoutines[i]->size);
    for (uint32_t at = 0; at < kRoutines[i]->size; ++at) {
      if (changed[i].count(at) == 0) {
        ASSERT_EQ(Bytes(CloneOf(clones, i))[at], host[at]) << "clone " << i << " +0x" << std::hex << at;
      }
    }
  }
}

constexpr uint32_t kRoutineBytes = 0x100;

// A host offset whose bytes ReadProcessMemory cannot read, found when the test runs: no
// fixed offset will do, as something else may be mapped there in one run; and an
// allocated page will not either, since under Wine the process reads its own reserved or
// no-access pages that way (as zeros).
uint32_t UnreadableHostOffset() {
  constexpr uint32_t kStep = 0x1000000;
  for (uint32_t offset = 0x7FF00000; offset < 0xFF000000; offset += kStep) {
    uint8_t bytes[kRoutineBytes];
    SIZE_T read = 0;
    if (!ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<void*>(HostAt(offset)), bytes, sizeof bytes, &read)) {
      return offset;
    }
  }
  return 0;
}

TEST_F(MenuClones, ARoutineThatCannotBeReadHasNoClone) {
  const uint32_t offset = UnreadableHostOffset();
  ASSERT_NE(offset, 0u);
  const ModeleClone unreadable = {offset, kRoutineBytes, {}, {}};
  EXPECT_EQ(Lobby_ConstruireClone(unreadable), 0u);
}

// The menu table: the clones B and C and the menu entry, or nothing at all.
TEST_F(MenuClones, TheTableTakesTheClonesOnlyWhenAllExistAndEveryEntryHoldsItsStockRoutine) {
  const ClonesMenu clones = Lobby_ConstruireClones();
  ASSERT_TRUE(clones.a != 0 && clones.b != 0 && clones.c != 0);
  const std::vector<uint8_t> stock = [] {
    WriteHostU32(kMenuTable + kMenuEntryC, HostAddress(kRoutineC.offset));
    return ReadHost(kMenuTable, kMenuTableSize);
  }();
  struct Case {
    const char* name;
    ClonesMenu clones;
    uint32_t foreignEntry;  // 0: every entry stock
  } cases[] = {
      {"clone A missing", {0, clones.b, clones.c}, 0},
      {"clone B missing", {clones.a, 0, clones.c}, 0},
      {"clone C missing", {clones.a, clones.b, 0}, 0},
      {"entry +0x04 not stock", clones, kMenuEntryA},
      {"entry +0x20 not stock", clones, kMenuEntryB},
      {"entry +0x24 not stock", clones, kMenuEntryC},
  };
  for (const Case& c : cases) {
    WriteHost(kMenuTable, stock);
    if (c.foreignEntry != 0) WriteHostU32(kMenuTable + c.foreignEntry, kForeignMenuEntry);
    const std::vector<uint8_t> before = ReadHost(kMenuTable, kMenuTableSize);
    EXPECT_EQ(Lobby_PoserMenu(c.clones), 0) << c.name;
    EXPECT_EQ(ReadHost(kMenuTable, kMenuTableSize), before) << c.name;
  }

  WriteHost(kMenuTable, stock);
  EXPECT_EQ(Lobby_PoserMenu(clones), 1);
  std::vector<uint8_t> expected = stock;
  PutU32(expected, kMenuEntryA, Narrow(reinterpret_cast<const void*>(&Lobby_MenuNatif)));
  PutU32(expected, kMenuEntryB, static_cast<uint32_t>(clones.b));
  PutU32(expected, kMenuEntryC, static_cast<uint32_t>(clones.c));
  EXPECT_EQ(ReadHost(kMenuTable, kMenuTableSize), expected);
}

// The menu routine's object and a resource of the supported shape: a pattern, with the
// two records of each table where the private copy takes them from.
class MenuEntry : public MenuClones {
 protected:
  void SetUp() override {
    MenuClones::SetUp();
    for (size_t i = 0; i < sizeof resource_; ++i) resource_[i] = static_cast<uint8_t>(5 + 13 * i);
    std::memset(object_, 0, sizeof object_);
    Point(Narrow(resource_));
    digest_ = Digest(resource_, kResourceSize);
  }

  void Point(uint32_t resource) { std::memcpy(object_ + kMenuResource, &resource, sizeof resource); }
  uint32_t Pointed() const { return U32(object_ + kMenuResource); }
  uintptr_t Object() const { return reinterpret_cast<uintptr_t>(object_); }
  uintptr_t Resource(ptrdiff_t at) const { return reinterpret_cast<uintptr_t>(resource_) + at; }
  static size_t FallbackLines() { return Count(Log(), "Lobby menu_ressource_inattendue -> menu d'origine 0 0 0"); }

  // The host routine ran on the host's resource with the host's argument, its result
  // went back to the caller, and the one line was written.
  void ExpectHostMenu(uint32_t result, uintptr_t argument, size_t linesBefore, const char* name) {
    EXPECT_EQ(g_menuSeen.calls, 1) << name;
    EXPECT_EQ(g_menuSeen.object, Object()) << name;
    EXPECT_EQ(g_menuSeen.argument, argument) << name;
    EXPECT_EQ(g_menuSeen.resource, Pointed()) << name;
    EXPECT_EQ(result, g_menuSeen.resource) << name;
    EXPECT_EQ(FallbackLines(), linesBefore + 1) << name;
  }

  alignas(16) static inline uint8_t resource_[kCopySize];
  alignas(16) uint8_t object_[0x80];
  uint32_t digest_ = 0;
};

TEST_F(MenuEntry, CloneARunsOnThePrivateCopyWithThreeRecordsPerTableAndItsResultGoesBack) {
  Lobby_EmpreinteMenuPourTests(&digest_);
  const size_t lines = FallbackLines();
  const uintptr_t p = Resource(0x40);

  const uint32_t result = Lobby_MenuNatif(Object(), p);

  ASSERT_EQ(g_menuSeen.calls, 1);
  EXPECT_EQ(g_menuSeen.object, Object());
  const uint32_t copy = g_menuSeen.resource;
  EXPECT_NE(copy, Narrow(resource_)) << "clone A ran on the private copy";
  EXPECT_EQ(g_menuSeen.argument, HostPointer(copy) + 0x40) << "p moved by the same distance";
  EXPECT_EQ(result, copy) << "clone A's result reaches the caller";
  EXPECT_EQ(Pointed(), Narrow(resource_)) << "the host's resource pointer is back";
  EXPECT_EQ(FallbackLines(), lines);

  const uint8_t* c = g_menuSeen.bytes;
  auto same = [&](size_t at, size_t from, size_t n) { return std::memcmp(c + at, resource_ + from, n) == 0; };
  EXPECT_TRUE(same(0, 0, 0x28));
  EXPECT_EQ(U32(c + 0x28), 3u);
  EXPECT_EQ(U32(c + 0x2C), 0x160u);
  EXPECT_EQ(U32(c + 0x30), 3u);
  EXPECT_EQ(U32(c + 0x34), 0x1A8u);
  EXPECT_TRUE(same(0x38, 0x38, 0x98 - 0x38));
  EXPECT_EQ(U32(c + 0x98), 3u);
  EXPECT_TRUE(same(0x9C, 0x9C, kResourceSize - 0x9C));
  // 24-byte records at +0x160: the resource's +0xA0 and +0xB8, then +0xB8 changed.
  EXPECT_TRUE(same(0x160, 0xA0, 24));
  EXPECT_TRUE(same(0x178, 0xB8, 24));
  EXPECT_TRUE(same(0x190, 0xB8, 4));
  EXPECT_EQ(U32(c + 0x190 + 4), 289u);
  EXPECT_TRUE(same(0x190 + 8, 0xB8 + 8, 4));
  EXPECT_EQ(U32(c + 0x190 + 0xC), 2u);
  EXPECT_EQ(U32(c + 0x190 + 0x10), 936u);
  EXPECT_TRUE(same(0x190 + 0x14, 0xB8 + 0x14, 4));
  // 16-byte records at +0x1A8: the resource's +0xE0 and +0xF0, then a new one.
  EXPECT_TRUE(same(0x1A8, 0xE0, 16));
  EXPECT_TRUE(same(0x1B8, 0xF0, 16));
  EXPECT_EQ(U32(c + 0x1C8), 63u);
  EXPECT_EQ(U32(c + 0x1CC), 2u);
  EXPECT_EQ(U32(c + 0x1D0), 0xFFFFFFFFu);
  EXPECT_EQ(U32(c + 0x1D4), 100u);
}

TEST_F(MenuEntry, AnUnexpectedResourceOrAPointOutsideItLeavesTheMenuToTheHost) {
  const uint32_t other = digest_ ^ 1;
  const struct {
    const char* name;
    const uint32_t* digest;
    ptrdiff_t p;
    bool clone;
  } cases[] = {
      {"digest unrecorded", nullptr, 0x40, false},
      {"another digest", &other, 0x40, false},
      {"p at the resource's start", &digest_, 0, true},
      {"p at its last byte", &digest_, kResourceSize - 1, true},
      {"p just past it", &digest_, kResourceSize, false},
      {"p just before it", &digest_, -1, false},
  };
  for (const auto& c : cases) {
    g_menuSeen = {};
    Lobby_EmpreinteMenuPourTests(c.digest);
    const size_t lines = FallbackLines();
    const uint32_t result = Lobby_MenuNatif(Object(), Resource(c.p));
    if (c.clone) {
      EXPECT_NE(g_menuSeen.resource, Narrow(resource_)) << c.name;
      EXPECT_EQ(g_menuSeen.argument, HostPointer(g_menuSeen.resource) + c.p) << c.name;
      EXPECT_EQ(FallbackLines(), lines) << c.name;
    } else {
      ExpectHostMenu(result, Resource(c.p), lines, c.name);
    }
    EXPECT_EQ(Pointed(), Narrow(resource_)) << c.name;
  }
}

TEST_F(MenuEntry, AnUnreadableResourceLeavesTheMenuToTheHost) {
  Lobby_EmpreinteMenuPourTests(&digest_);
  Point(0x10);
  const size_t lines = FallbackLines();
  const uint32_t result = Lobby_MenuNatif(Object(), 0x20);
  ExpectHostMenu(result, 0x20, lines, "resource at 0x10");
  EXPECT_EQ(Pointed(), 0x10u);
}

}  // namespace
}  // namespace vesk::test::lobby
