/*
 * Reads a host resource's asset and flag entries and tests them against a part's stock values.
 * ReadResource fills both entries from their table slots. ResourceIsFree checks the words first,
 * then the stored name through StoredNameIs and the link text. StoredBytesAre is for names kept as
 * raw bytes.
 */
#include "maps/danger_zone/host_entries.h"

#include <cstring>
#include <vector>

#include "common/host/host_address.h"
#include "maps/frame/host_tables.h"
#include "maps/frame/part_helpers.h"

namespace TarnMaps::DangerZone {

bool ReadResource(uintptr_t hostBase, uint32_t id, HostResource* resource) {
  // The flag entry is read only when the asset entry was read, so a false result can leave the
  // resource partly filled.
  return ReadHostBytes(hostBase + AssetEntryAt(id), &resource->asset, sizeof resource->asset) &&
         ReadHostBytes(hostBase + FlagEntryAt(id), &resource->flags, sizeof resource->flags);
}

bool StoredNameIs(uint32_t pointer, const char* storedName) {
  if (storedName == nullptr || storedName[0] == '\0') return false;
  return HostTextEquals(pointer, storedName);
}

bool StoredBytesAre(uint32_t pointer, std::span<const uint8_t> storedName) {
  if (storedName.empty()) return false;
  std::vector<uint8_t> found(storedName.size());
  return ReadHostBytes(vesk::HostPointer(pointer), found.data(), found.size()) &&
         std::memcmp(found.data(), storedName.data(), storedName.size()) == 0;
}

bool ResourceIsFree(const HostResource& found, uint32_t type, const char* storedName, const uint32_t (&flags)[2]) {
  const AssetWords& asset = found.asset;
  return asset.name != 0 && asset.link != 0 && asset.type == type && asset.word == kAssetEntryWord &&
         StoredNameIs(asset.name, storedName) && HostTextEquals(asset.link, kFreeLinkText) &&
         found.flags.size == flags[0] && found.flags.word == flags[1];
}

}  // namespace TarnMaps::DangerZone
