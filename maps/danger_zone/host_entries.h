// A host resource's two entries as both Danger Zone parts read them, and the test of a
// free stock resource that a part may point at a pack file.
#pragma once

#include <cstdint>
#include <span>

namespace TarnMaps::DangerZone {

// GameAssetEntry: {stored name pointer, type, link pointer, fourth word}.
struct AssetWords {
  uint32_t name;
  uint32_t type;
  uint32_t link;
  uint32_t word;
};
static_assert(sizeof(AssetWords) == 16);

// GameFlagEntry: two size words.
struct FlagWords {
  uint32_t size;
  uint32_t word;
};
static_assert(sizeof(FlagWords) == 8);

struct HostResource {
  AssetWords asset{};
  FlagWords flags{};
};

// Both entries of resource id; false when either cannot be read.
bool ReadResource(uintptr_t hostBase, uint32_t id, HostResource* resource);

// The stored name at pointer is storedName byte for byte with its NUL; an empty
// (unrecorded) name never matches.
bool StoredNameIs(uint32_t pointer, const char* storedName);

// The bytes at pointer are the stored name's, byte for byte (an opaque name that
// is not compared as a text); an empty (unrecorded) name never matches.
bool StoredBytesAre(uint32_t pointer, std::span<const uint8_t> storedName);

// A free stock resource: stored name and link set, the expected type, -1 in the fourth
// word, the expected stored name, the link text "dummy" and the expected size words.
bool ResourceIsFree(const HostResource& found, uint32_t type, const char* storedName, const uint32_t (&flags)[2]);

}  // namespace TarnMaps::DangerZone
