/*
 * Loads one KvSD file into a new object, giving null and a refusal cause for an over-long folder,
 * a failed allocation or a refused load.
 */
#include "maps/frame/soft_data.h"

#include <new>

namespace TarnMaps::SoftData {

std::unique_ptr<vesk::KvSD> Read(const std::string& gameFolder, const char* relpath, vesk::KvsdRefus* refus) {
  vesk::KvsdRefus ignored;
  // A null refus sends every cause to a throwaway local.
  vesk::KvsdRefus& why = refus != nullptr ? *refus : ignored;
  if (gameFolder.size() > kSoftDataFolderMax) {
    why = vesk::KvsdRefus::PathTooLong;
    return nullptr;
  }
  std::unique_ptr<vesk::KvSD> file(new (std::nothrow) vesk::KvSD);
  if (!file) {
    why = vesk::KvsdRefus::OutOfMemory;
    return nullptr;
  }
  if (!file->Charger(gameFolder.c_str(), relpath)) {
    why = file->Refus();
    return nullptr;
  }
  why = vesk::KvsdRefus::None;
  return file;
}

}  // namespace TarnMaps::SoftData
