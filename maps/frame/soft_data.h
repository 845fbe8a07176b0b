// The soft-data files of the stage pack (maps\VeskStages\*.kvsd), read with the suite's
// one KvSD reader.
#pragma once

#include <memory>
#include <string>

#include "common/data/kvsd.h"

namespace TarnMaps {

// The game folder must leave room for the relative path in a 260-character path.
inline constexpr size_t kSoftDataFolderMax = 228;

namespace SoftData {

// The whole file gameFolder + relpath, checked and copied into 16-byte-aligned blocks;
// null on any fault (the caller logs its own line). refus, when given, tells why.
std::unique_ptr<vesk::KvSD> Read(const std::string& gameFolder, const char* relpath,
                                 vesk::KvsdRefus* refus = nullptr);

// The first block of that exact name, in file order.
inline const vesk::KvSDBloc* Find(const vesk::KvSD& file, const char* name) { return file.Find(name); }

}  // namespace SoftData
}  // namespace TarnMaps
