/*
 * A fake game host for the pack-mounting tests. Name tables filled at load stand in for the host's
 * strings, host words point at map arrays kept here, and a fake function table records each host
 * call in a shared HostCalls. PackHostSetup::Begin must run first: it wires the fakes, the journal
 * capture and a temporary game folder. LayPack then writes pack files and primes the asset and
 * flag entries, and End unhooks everything.
 */
#include "tests/extra_costume_packs/mount_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>

#include "extra/costume/glue/pack_host_calls.h"
#include "extra/costume/packs/archive_maps.h"
#include "extra/costume/packs/asset_names.h"
#include "extra/costume/packs/local_pass.h"
#include "extra/costume/startup/costume_journal.h"
#include "extra/costume/startup/startup_state.h"

namespace vesk::extra::test {
namespace {

using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;

// The largest resource id the resource list accepts, so any accepted id indexes these tables.
constexpr uint32_t kMaxId = 28762;
constexpr size_t kNameCapacity = 16;
constexpr size_t kUniqueCapacity = 32;

// In this image, below 4 GiB, as the host's own data is in the game.
char g_native[kMaxId + 1][kNameCapacity];
// Index 0 holds the 990015 names and index 1 the 990016 names, as Row chooses.
char g_unique[2][kMaxId + 1][kUniqueCapacity];
// The host reads these through the pointers SetMaps writes, with each count kept in a host word.
ArchiveMapEntry g_lnk[2 * kMaxArchiveMapEntries];
ArchiveMapEntry g_bin[2 * kMaxArchiveMapEntries];
std::deque<std::string> g_paths;  // host-owned texts; a deque keeps them in place

HostCalls g_calls;
std::vector<std::string> g_lines;

void Capture(const char* line) { g_lines.emplace_back(line); }

// The host holds 32-bit pointers, so a text is handed over as the low word of its address; the
// deque keeps earlier texts from moving when new ones are added.
uint32_t HostText(const std::string& text) {
  g_paths.push_back(text);
  return Low(g_paths.back().c_str());
}

// Reads the count from the host, fills the entry at that index, then stores count + 1: the same
// layout the code under test reads.
void Append(uint32_t countOffset, ArchiveMapEntry* array, int32_t key, const std::string& path) {
  const uint32_t count = ReadHostU32(countOffset);
  array[count] = {key, HostText(path)};
  WriteHostU32(countOffset, count + 1);
}

// Every call is recorded. Only with registerAdds set does it also add the key and paths to both
// maps, as a registering host would.
void FakeRegister(uintptr_t key, uintptr_t lnk, uintptr_t bin) {
  g_calls.registered.push_back(static_cast<int32_t>(key));
  g_calls.registeredLnk = reinterpret_cast<const char*>(lnk);
  g_calls.registeredBin = reinterpret_cast<const char*>(bin);
  if (!g_calls.registerAdds) return;
  Append(GameLnkMapCount, g_lnk, static_cast<int32_t>(key), g_calls.registeredLnk);
  Append(GameBinMapCount, g_bin, static_cast<int32_t>(key), g_calls.registeredBin);
}

// The host's parser: each record's size and the word after it into the flag table.
bool FakeBlpParse(uintptr_t blp) {
  // blpParses counts every call. With blpParseResult false it fails without writing; with
  // blpParseWrites false it succeeds without writing. Id 100 with size 10 writes 10 at kFlagTable
  // + 800.
  ++g_calls.blpParses;
  if (!g_calls.blpParseResult) return false;
  if (!g_calls.blpParseWrites) return true;
  const auto* bytes = reinterpret_cast<const uint8_t*>(blp);
  uint32_t count = 0;
  uint32_t table = 0;
  std::memcpy(&count, bytes + 4, 4);
  std::memcpy(&table, bytes + 8, 4);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t record[3];
    std::memcpy(record, bytes + table + 20 * i, sizeof record);
    WriteHostU32(kFlagTable + 8 * record[0], record[1]);
    WriteHostU32(kFlagTable + 8 * record[0] + 4, record[2]);
  }
  return true;
}

void FakeRefresh() { ++g_calls.refreshes; }

void FakeApplyBcm(uintptr_t, uintptr_t list, uintptr_t fresh, uintptr_t pack) {
  g_calls.applied.push_back({static_cast<int32_t>(list), static_cast<uint32_t>(fresh), static_cast<uint32_t>(pack)});
}

// The order follows PackHost::Functions: register, resource-list parse, refresh, list apply.
const PackHost::Functions kFakeFunctions = {FakeRegister, FakeBlpParse, FakeRefresh, FakeApplyBcm};

bool FillNames() {
  for (uint32_t id = 0; id <= kMaxId; ++id) {
    std::snprintf(g_native[id], kNameCapacity, "NATIVE_%05u", id);
    std::snprintf(g_unique[0][id], kUniqueCapacity, "%s", UniqueName(990015, id).c_str());
    std::snprintf(g_unique[1][id], kUniqueCapacity, "%s", UniqueName(990016, id).c_str());
  }
  return true;
}
// Filled during static initialisation, so the names exist before any test; Begin asserts the flag.
const bool g_filled = FillNames();

}  // namespace

uint32_t Low(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

const char* NativeName(uint32_t id) { return g_native[id]; }

// Pack 990016 takes the second unique-name table; any other pack takes the first.
UniqueNameRecord Row(uint32_t id, uint32_t pack) {
  return {id, pack, g_native[id], g_unique[pack == 990016 ? 1 : 0][id]};
}

// Asset entries are 16 bytes apart, with the name pointer in their first word.
uint32_t AssetPointer(uint32_t id) { return ReadHostU32(kAssetTable + 16 * id); }

std::string AssetName(uint32_t id) {
  const uint32_t pointer = AssetPointer(id);
  return pointer == 0 ? std::string() : std::string(reinterpret_cast<const char*>(uintptr_t{pointer}));
}

void SetAssetPointer(uint32_t id, const char* name) { WriteHostU32(kAssetTable + 16 * id, Low(name)); }

// Counts are zeroed and the host is pointed at the arrays before anything is appended, so earlier
// tests' entries are overwritten.
void SetMaps(const std::vector<MapEntry>& lnk, const std::vector<MapEntry>& bin) {
  WriteHostU32(GameLnkMapCount, 0);
  WriteHostU32(GameBinMapCount, 0);
  WriteHostU32(GameLnkMapArray, Low(g_lnk));
  WriteHostU32(GameBinMapArray, Low(g_bin));
  for (const MapEntry& e : lnk) Append(GameLnkMapCount, g_lnk, e.key, e.path);
  for (const MapEntry& e : bin) Append(GameBinMapCount, g_bin, e.key, e.path);
}

size_t LnkCount() { return ReadHostU32(GameLnkMapCount); }
size_t BinCount() { return ReadHostU32(GameBinMapCount); }

HostCalls& Calls() { return g_calls; }

// Startup must be recorded and its base checked before the folder, journal and fake functions are
// wired. Lines, calls, pass state, stateful costumes, maps and rows are then reset so each test
// starts empty.
void PackHostSetup::Begin() {
  ASSERT_TRUE(g_filled);
  ASSERT_TRUE(RecordCostumeStartup());
  ASSERT_EQ(CostumeStartupBase(), kHostBase);
  folder_ = game_.Path().string() + "\\";
  UseGameFolderForTests(folder_.c_str());
  CaptureCostumeJournalForTests(Capture);
  g_lines.clear();
  g_calls = HostCalls{};
  PackHost::UseFunctionsForTests(&kFakeFunctions);
  ForgetLocalPassStateForTests();
  SetStatefulCostumesEnabled(false);
  SetMaps({}, {});
  rows_.clear();
}

void PackHostSetup::End() {
  PackHost::UseFunctionsForTests(nullptr);
  UseUniqueNamesForTests({});
  CaptureCostumeJournalForTests(nullptr);
  ForgetLocalPassStateForTests();
  SetStatefulCostumesEnabled(false);
}

// Each resource's asset pointer is reset to its native name and its two flag words to 0. All rows
// laid so far are published again, so several packs can be laid in one test.
void PackHostSetup::LayPack(uint32_t number, const std::vector<Resource>& resources) {
  const PackFiles files = MakePack(number, resources);
  WritePack(PackFolder(number), std::to_string(number), files);
  for (const Resource& r : resources) {
    rows_.push_back(Row(r.id, number));
    SetAssetPointer(r.id, NativeName(r.id));
    WriteHostU32(kFlagTable + 8 * r.id, 0);
    WriteHostU32(kFlagTable + 8 * r.id + 4, 0);
  }
  UseUniqueNamesForTests(rows_);
}

// The pack's files lie under <game>\DLC\<n>\data\<n>.lnk and .bin.
std::string PackHostSetup::PackFolder(uint32_t number) const { return folder_ + "DLC\\" + std::to_string(number); }

std::string PackHostSetup::LnkPath(uint32_t number) const {
  return PackFolder(number) + "\\data\\" + std::to_string(number) + ".lnk";
}

std::string PackHostSetup::BinPath(uint32_t number) const {
  return PackFolder(number) + "\\data\\" + std::to_string(number) + ".bin";
}

bool PackHostSetup::Logged(const std::string& line) const {
  return std::find(g_lines.begin(), g_lines.end(), line) != g_lines.end();
}

const std::vector<std::string>& PackHostSetup::Lines() const { return g_lines; }

}  // namespace vesk::extra::test
