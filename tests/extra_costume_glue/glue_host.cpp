/*
 * Builds the fake host that the glue tests run against. It writes fixed byte sequences at the host
 * offsets the glue checks and fills one name per alternate id into this executable's memory. It
 * then writes slot, stock-table and asset-table entries that point at those names. Logged lines go
 * through a callback into a shared vector that tests read back, count and clear. GlueTest::SetUp
 * resets the glue, restores the default seams, installs the test rows, lays all host code and
 * tables, zeroes the online flags and recorder pointer, advances the protection clock and empties
 * the log; TearDown undoes the glue-side parts.
 */
#include "tests/extra_costume_glue/glue_host.h"

#include <cstdio>
#include <cstring>

#include "extra/costume/glue/costume_seams.h"
#include "extra/costume/glue/runtime_glue.h"
#include "extra/kit/fast_region.h"
#include "tests/extra_kit/hex_bytes.h"
#include "testsupport/fake_host.h"

namespace vesk::extra::test {
namespace {

using vesk::test::WriteHost;
using vesk::test::WriteHostU32;

// Host offset whose absolute address, At(kScenePtrB), is the addr operand in two of the runtime
// signatures below.
constexpr uint32_t kScenePtrB = 0x20720D4;
// LayAltTables writes one entry per id here with a stride of 16 bytes, so id 4222 lands at
// kAssetTable + 67552.
constexpr uint32_t kAssetTable = 0xDDACF0;
// Room per name including the terminator; snprintf cuts anything longer.
constexpr size_t kNameCapacity = 64;

// The alternate tables of the supported host; the names are the tests' own, filled in below.
AltTableRow g_rows[kAltRows] = {
    {"MARIE_DLCU_028", 0xBB48B0, 0, 5498, {}},    {"MOMIJI_DLCU_032", 0xBB10D0, 0, 5322, {}},
    {"HELENA_DLCU_032", 0xB991B0, 0, 4442, {}},   {"KOKORO_DLCU_032", 0xB9CCE8, 0xB9BCA8, 4552, {}},
    {"CHRISTIE_DLCU_032", 0xBA857C, 0, 4992, {}}, {"LISA_DLCU_032", 0xBA4EC0, 0xBA41D8, 4882, {}},
    {"KASUMI_DLCU_032", 0xB96810, 0, 4332, {}},   {"RACHEL_DLCU_032", 0xBB28D0, 0, 5432, {}},
    {"NYOTENGU_DLCU_028", 0xBB8AC4, 0, 5960, {}}, {"MILA_DLCU_032", 0xBADCD0, 0, 5212, {}},
    {"AYANE_DLCU_032", 0xBA28B4, 0, 4772, {}},    {"HITOMI_DLCU_032", 0xBAA9F8, 0, 5102, {}},
    {"HONOKA_DLCU_017", 0xBB9B38, 0, 6363, {}},   {"PHASE4_DLCU_028", 0xBB63C0, 0, 5608, {}},
    {"LEIFANG_DLCU_032", 0xB9FF40, 0, 4662, {}},  {"TINA_DLCU_032", 0xB9277C, 0, 4222, {}},
};
// In this executable's image, below 4 GiB, so the host's 4-byte name pointers reach them.
char g_names[kAltRows][kAltIdsPerRow][kNameCapacity];

// Both counters start equal; MemoryChanged raises each by one per call, so every change gives the
// cache a new reading.
vesk::extra::FastRegion::Clock g_clock{0x40000000, 0x40000000};
vesk::extra::FastRegion::Clock TestClock() { return g_clock; }

std::vector<std::string> g_lines;

// Keeps only the low 32 bits, which is exact only for memory below 4 GiB such as g_names.
uint32_t Low(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

// Each name is built from the row label, the id zero-padded to five digits, and A or B by the
// parity of k. For example, TINA's row (firstId 4222) with k = 1 gives
// "NATIVE_TINA_DLCU_032_04223_B". The row's names array is pointed at the buffer so that AltName
// and LayAltTables see the same strings.
bool FillNames() {
  for (size_t r = 0; r < kAltRows; ++r) {
    for (size_t k = 0; k < kAltIdsPerRow; ++k) {
      const uint32_t id = g_rows[r].firstId + static_cast<uint32_t>(k);
      std::snprintf(g_names[r][k], kNameCapacity, "NATIVE_%s_%05u_%s", g_rows[r].label, id, k % 2 ? "B" : "A");
      g_rows[r].names[k] = g_names[r][k];
    }
  }
  return true;
}

// Dynamic initialization runs FillNames before any test, so the names exist before the first
// LayAltTables.
const bool g_namesFilled = FillNames();

}  // namespace

Bytes Code(const std::string& text, std::initializer_list<uint32_t> addresses) {
  return vesk::test::HexBytes(text, addresses);
}

// Reads the 5-byte instruction and takes the little-endian rel32 from bytes 1 to 4. It adds that
// to the address of the next instruction; unsigned wrap-around handles negative displacements. For
// example, offset 0x36E960 with rel 0x10 gives 0x76E965 + 0x10 = 0x76E975.
uint32_t JumpTarget(uint32_t offset) {
  const Bytes jump = vesk::test::ReadHost(offset, 5);
  int32_t rel = 0;
  std::memcpy(&rel, jump.data() + 1, sizeof rel);
  return At(offset) + 5 + static_cast<uint32_t>(rel);
}

// Reads straight from this process's memory, so the caller must pass n bytes that are readable.
Bytes CodeAt(uintptr_t address, size_t n) {
  const auto* p = reinterpret_cast<const uint8_t*>(address);
  return Bytes(p, p + n);
}

// Re-installs TestClock on each call and moves both counters, so any protection cached before this
// point counts as stale.
void MemoryChanged() {
  vesk::extra::FastRegion::SetClockForTests(TestClock);
  ++g_clock.tick;
  ++g_clock.tick64;
}

// Masks the offset down to its 4 KiB page, so 0x36E961 changes the page at 0x36E000 and only that
// page.
void ProtectHostPage(uint32_t offset, DWORD protect) {
  DWORD old = 0;
  VirtualProtect(vesk::test::Host(offset & ~0xFFFu), 0x1000, protect, &old);
  MemoryChanged();
}

// These are the bytes that Prepare and arming compare against. Tests spoil one byte to fail a
// check and call this again to restore them.
void LayRuntimeSignatures() {
  WriteHost(0x36E960, Code("55 8B EC 8B 45 0C 83 EC 40 53 8B 58 08 56"));
  WriteHost(0x2B3730, Code("55 8B EC 56 8B 75 08 8B C6 69 C0 C8 06 00 00"));
  WriteHost(0x2B20C0, Code("55 8B EC 8B 45 08 8B C8 69 C9 C8 06 00 00"));
  WriteHost(0x2B0330, Code("55 8B EC 8B 45 0C 8B 4D 08 50 51 68 AE 01 00 00 E8 7B D8 FF FF 83 C4 0C"));
  WriteHost(0x582670, Code("55 8B EC 56 8B 75 08 83 FE 02 73 4F 8B 0D addr", {At(kScenePtrB)}));
  WriteHost(0x582640, Code("55 8B EC A1 addr 56 85 C0 74 18 8B 4D 08", {At(kScenePtrB)}));
  WriteHost(0x28B380, Code("F3 0F 10 05 addr 53 56 57 B8 addr BE 02 00 00 00 33 C9 EB", {At(0xC3AEB0), At(0xFD0588)}));
}

void LayScriptRuleSites() {
  WriteHost(0x340F60, Code("55 8B EC 83 EC 3C A1"));
  WriteHost(0x2F5720, Code("8B C8 E8 09 4E 52 00"));
  WriteHost(0x2F7E30, Code("55 8B EC 83 EC 50 A1"));
  WriteHost(0x2F2060, Code("55 8B EC 81 EC C0 00 00 00 A1"));
  WriteHost(0x2F6140, Code("55 8B EC 56 8B 75 08 83 C8 FF"));
}

void LayRngFunctions() {
  WriteHost(0x1F090, Code("55 8B EC 51 56 8B F1 FF 8E C4 09 00 00 75 05 E8 0C E8 FF FF 8B 8E C0 09 00 00 8B 01 83 C1 "
                          "04 89 8E C0 09 00 00"));
  WriteHost(0x21080, Code("55 8B EC 51 56 8B F1 EB 02 DD D8 FF 8E C4 09 00 00 75 07 8B CE E8 16 C8 FF FF 8B 8E C0 09 "
                          "00 00 8B 01 83 C1 04 89 8E C0 09 00 00"));
}

const AltTableRow* TestAltRows() { return g_rows; }

// Linear search over the rows; an id outside every [firstId, firstId + kAltIdsPerRow) range yields
// null.
const char* AltName(uint32_t id) {
  for (const AltTableRow& row : g_rows) {
    if (id >= row.firstId && id < row.firstId + kAltIdsPerRow) return row.names[id - row.firstId];
  }
  return nullptr;
}

// A row without a stock table gets a zero slot. A row with one gets the table's absolute address
// in its slot and consecutive ids in the table. Every id's asset entry receives the low 32 bits of
// its name pointer.
void LayAltTables() {
  for (const AltTableRow& row : g_rows) {
    WriteHostU32(row.slot, row.stockTable != 0 ? At(row.stockTable) : 0);
    for (uint32_t k = 0; k < kAltIdsPerRow; ++k) {
      if (row.stockTable != 0) WriteHostU32(row.stockTable + 4 * k, row.firstId + k);
      WriteHostU32(kAssetTable + 16 * (row.firstId + k), Low(row.names[k]));
    }
  }
}

const std::vector<std::string>& LoggedLines() { return g_lines; }

void CaptureLine(const char* line) { g_lines.emplace_back(line); }

void ClearLines() { g_lines.clear(); }

size_t CountLine(const std::string& line) {
  size_t n = 0;
  for (const std::string& l : g_lines) n += l == line ? 1 : 0;
  return n;
}

// The glue's state is forgotten and the seams reset before any bytes are laid. MemoryChanged
// follows all writes so the guarded reads see them. The log is cleared last, so only the test's
// own lines remain.
void GlueTest::SetUp() {
  RuntimeGlue::ForgetStateForTests();
  CostumeSeamTable = DefaultCostumeSeams();
  UseAltRowsForTests(TestAltRows());
  LayRuntimeSignatures();
  LayScriptRuleSites();
  LayRngFunctions();
  LayAltTables();
  WriteHostU32(GameOnlineFlags, 0);
  WriteHostU32(GameRecorderPtr, 0);
  MemoryChanged();
  ClearLines();
}

// The test rows are dropped so that later suites see the glue's own rows again.
void GlueTest::TearDown() {
  RuntimeGlue::ForgetStateForTests();
  CostumeSeamTable = DefaultCostumeSeams();
  UseAltRowsForTests(nullptr);
}

// Prepares at the fake base with CaptureLine as the logger, so the glue's lines land in
// LoggedLines.
bool GlueTest::PrepareHost() { return RuntimeGlue::Prepare(reinterpret_cast<uint8_t*>(uintptr_t{kBase}), CaptureLine); }

}  // namespace vesk::extra::test
