// The fake host as the local pack pass finds it: its archive maps, its resource table
// with the host's own stored names, its flag table, and its mount functions played by
// test functions that act as the host's do (the registration adds one entry to each map,
// with forward slashes; the BLP parser writes each resource's size words).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "extra/costume/glue/costume_seams.h"
#include "testsupport/fake_host.h"
#include "tests/extra_costume_packs/pack_builder.h"

namespace vesk::extra::test {

inline constexpr uint32_t kHostBase = 0x400000;
inline constexpr uint32_t kAssetTable = 0xDDACF0;
inline constexpr uint32_t kFlagTable = 0xE68708;

// The host's stored name of a resource ("NATIVE_<id>"), in this image below 4 GiB.
const char* NativeName(uint32_t id);
// The unique-name row of (id, pack), as the shipped table lays it out.
UniqueNameRecord Row(uint32_t id, uint32_t pack);

// The host's name pointer of a resource, and the name it points at.
uint32_t AssetPointer(uint32_t id);
std::string AssetName(uint32_t id);
void SetAssetPointer(uint32_t id, const char* name);
uint32_t Low(const void* pointer);

// One map entry as the host writes it; paths are copied into host-owned text.
struct MapEntry {
  int32_t key;
  std::string path;
};
void SetMaps(const std::vector<MapEntry>& lnk, const std::vector<MapEntry>& bin);
size_t LnkCount();
size_t BinCount();

// What the host functions were called with, and how they behave.
struct HostCalls {
  std::vector<int32_t> registered;  // keys
  std::string registeredLnk;
  std::string registeredBin;
  bool registerAdds = true;  // the registration adds its entries to the maps
  int blpParses = 0;
  bool blpParseResult = true;
  bool blpParseWrites = true;  // the parser writes the records' size words
  int refreshes = 0;
  struct Apply {
    int32_t list;
    uint32_t fresh;
    uint32_t pack;
  };
  std::vector<Apply> applied;
};
HostCalls& Calls();

// The host above, a game folder and the costume journal's lines, set up for one test;
// with the runtime glue's own fixture where a test needs both.
class PackHostSetup {
 protected:
  void Begin();
  void End();

  // Writes a valid pack of these resources to DLC\<number>, its rows into the
  // unique-name table and the host's stored names into the resource table.
  void LayPack(uint32_t number, const std::vector<Resource>& resources);
  std::string PackFolder(uint32_t number) const;
  std::string LnkPath(uint32_t number) const;
  std::string BinPath(uint32_t number) const;

  bool Logged(const std::string& line) const;
  const std::vector<std::string>& Lines() const;

  vesk::test::GameFolder game_;
  std::string folder_;
  std::vector<UniqueNameRecord> rows_;
};

class PackHostTest : public ::testing::Test, protected PackHostSetup {
 protected:
  void SetUp() override { Begin(); }
  void TearDown() override { End(); }
};

}  // namespace vesk::extra::test
