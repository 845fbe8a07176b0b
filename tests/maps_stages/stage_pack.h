// Writes the stage pack's ExtraStages.kvsd for the extra-stage tests, from the test's
// own reading of the table list: every table at its size, name tables as arrays of
// 1-based string-pool indices listed by their ".ptr" blocks, the pool "chaines", and
// the other tables filled with a pattern of their own.
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/native/kvsd/kvsd_builder.h"

namespace stagepack {

using vesk::kvsdtest::Block;

// "name:bytes", in loading order.
inline constexpr char kTableList[] =
    "AoTSounds:1408 AoTCueBlob:506 AoTCueOff:56 AoTRow:23 Az2RoofAnchors:64 Az2CourtAnchors:96 "
    "Az2BirdPoses:504 Az2Names:1780 Az2Ops:5232 Az2RoofTriangles:2736 Az2CourtyardOps:8640 "
    "Az2CourtyardTriangles:8208 Az2RoofSceneOps:5148 Az2PhysicalSoundSpecs:320 Az2PhysicalSoundRecords:320 "
    "Az2Sounds:768 Az2CueBlob:367 Az2CueOff:34 Az2SoundRow:12 AzOps:444 AzBreaks:132 "
    "ConsoleTITANBindingSpecs:440 ConsoleTITANBindingRecords:440 ConsoleAZUCHI1BindingSpecs:600 "
    "ConsoleAZUCHI1BindingRecords:600 ConsoleFIREWORKSBindingSpecs:300 ConsoleFIREWORKSBindingRecords:300 "
    "ConsoleAZUCHI2BindingSpecs:320 ConsoleAZUCHI2BindingRecords:320 ConsoleTitanSounds:1408 "
    "ConsoleTitanBlob:506 ConsoleTitanOffsets:56 ConsoleTitanRow:23 ConsoleAzuchi1Sounds:416 "
    "ConsoleAzuchi1Blob:141 ConsoleAzuchi1Offsets:18 ConsoleAzuchi1Row:7 ConsoleFireworksSounds:1984 "
    "ConsoleFireworksBlob:844 ConsoleFireworksOffsets:72 ConsoleFireworksRow:21 ConsoleAzuchi2Sounds:800 "
    "ConsoleAzuchi2Blob:373 ConsoleAzuchi2Offsets:36 ConsoleAzuchi2Row:12 ConsoleTitanPositions:1000 "
    "ConsoleAzuchi1Positions:100 ConsoleFireworksPositions:1500 ConsoleAzuchi2Positions:200 TITANNames:304 "
    "TITANOps:2016 AZUCHI1Names:232 AZUCHI1Ops:3792 FIREWORKSNames:452 FIREWORKSOps:368 TitanNames:304 "
    "TitanAncillaryPlacementTableResearch:616 TitanPhysicalSoundSpecs:440 TitanPowerBlowCameraRecipe:68 "
    "FireworksPowerBlowCameraRecipe:68 FireworksAmbientSoundRows:160";

struct Table {
  std::string name;
  uint32_t size;
};

inline std::vector<Table> Tables() {
  std::vector<Table> tables;
  std::istringstream in(kTableList);
  for (std::string item; in >> item;) {
    const size_t colon = item.find(':');
    tables.push_back({item.substr(0, colon), static_cast<uint32_t>(std::stoul(item.substr(colon + 1)))});
  }
  return tables;
}

// The node-name tables hold one string pointer per 4 bytes.
inline bool IsNameTable(const std::string& name) {
  return name.size() >= 5 && name.compare(name.size() - 5, 5, "Names") == 0;
}

// Field 0 of this table is listed in its ".ptr" block but holds 0: it must stay null.
inline constexpr char kNullFieldTable[] = "TitanNames";

struct Pack {
  std::vector<Block> blocks;
  std::map<std::string, std::vector<std::string>> names;  // per name table, field by field ("" = null)
  std::map<std::string, std::vector<uint8_t>> bytes;      // every table's bytes as written

  Block* Find(const std::string& name) {
    for (Block& block : blocks) {
      if (block.name == name) return &block;
    }
    return nullptr;
  }
  std::vector<uint8_t> Image() const { return vesk::kvsdtest::File(blocks); }
};

inline void PutU32At(std::vector<uint8_t>& data, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) data[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline Pack MakePack() {
  Pack pack;
  std::vector<uint8_t> pool;
  std::vector<Block> lists;
  uint8_t seed = 1;
  for (const Table& table : Tables()) {
    Block block{table.name, 0, vesk::kvsdtest::Bytes(table.size, seed)};
    seed = static_cast<uint8_t>(seed + 37);
    if (IsNameTable(table.name)) {
      Block list{table.name + ".ptr", 4, {}};
      std::vector<std::string>& names = pack.names[table.name];
      for (uint32_t field = 0; field < table.size / 4; ++field) {
        vesk::kvsdtest::PutU32(list.data, 4 * field);
        if (table.name == kNullFieldTable && field == 0) {
          PutU32At(block.data, 0, 0);
          names.push_back("");
          continue;
        }
        const std::string name = table.name + "_node" + std::to_string(field);
        PutU32At(block.data, 4 * field, static_cast<uint32_t>(pool.size() + 1));
        pool.insert(pool.end(), name.begin(), name.end());
        pool.push_back(0);
        names.push_back(name);
      }
      lists.push_back(std::move(list));
    }
    pack.bytes[table.name] = block.data;
    pack.blocks.push_back(std::move(block));
  }
  pack.blocks.insert(pack.blocks.end(), lists.begin(), lists.end());
  pack.blocks.push_back({"chaines", 0, pool});
  return pack;
}

}  // namespace stagepack
