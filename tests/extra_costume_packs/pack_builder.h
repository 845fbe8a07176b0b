// Small costume packs written from the format's rules: each file built field by field
// so that a test can break exactly one field.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vesk::extra::test {

using Bytes = std::vector<uint8_t>;

void PutU32(Bytes& bytes, size_t at, uint32_t value);
void PutU64(Bytes& bytes, size_t at, uint64_t value);
void AppendU32(Bytes& bytes, uint32_t value);
void AppendU64(Bytes& bytes, uint64_t value);

// Costume list entry: kind, slot, form, then one byte pair per part.
struct BcmEntry {
  uint8_t kind = 3;
  uint8_t slot = 12;
  uint8_t form = 1;
  std::vector<std::pair<uint8_t, uint8_t>> pairs = {{5, 1}};
};
Bytes BcmEntryBytes(const BcmEntry& entry);
// Header {version, type 0, count, 0, check word 0}, then the entries.
Bytes Bcm(uint8_t version, const std::vector<BcmEntry>& entries);
// count one-pair entries of 6 bytes, that is 8 + 6 x count bytes.
Bytes BcmOfEntries(size_t count);

struct Resource {
  uint32_t id;
  uint32_t size;
};
// Magic, count, table offset 16, a zero word, then 20-byte records.
Bytes Blp(const std::vector<Resource>& resources);
// Magic, version 1, count, 0, table offset 40, zeros to 40; entries {0, i, name offset};
// then the names, each after a "/".
Bytes LinkTable(const std::vector<std::string>& names);
// Header and index; each resource's data ('d' bytes) back to back after the index.
Bytes Archive(const std::vector<Resource>& resources);

// The unique name of a pack's resource: "PS4SHARED02_<pack>_<id as 5 digits>".
std::string UniqueName(uint32_t pack, uint32_t id);

struct PackFiles {
  Bytes bcm;
  Bytes blp;
  Bytes bin;
  Bytes lnk;
};
// A valid pack of these resources, listed under their unique names.
PackFiles MakePack(uint32_t number, const std::vector<Resource>& resources);
// folder\<name>.bcm and folder\data\<name>.{blp,bin,lnk}.
void WritePack(const std::filesystem::path& folder, const std::string& name, const PackFiles& files);
void WriteFile(const std::filesystem::path& path, const Bytes& bytes);

}  // namespace vesk::extra::test
