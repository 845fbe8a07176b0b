/*
 * Builds byte images of a costume pack's four files, each field written little-endian at its
 * place, and writes them to disk. MakePack puts a 2-entry costume list, the BLP records, a link
 * table naming each resource by its unique name, and the archive together in PackFiles. The link
 * table goes in the bin field and the archive in the lnk field, and WritePack writes each field to
 * the file of that extension.
 */
#include "tests/extra_costume_packs/pack_builder.h"

#include <cstdio>
#include <fstream>

namespace vesk::extra::test {

void PutU32(Bytes& bytes, size_t at, uint32_t value) {
  // Least significant byte first: 0x0102 becomes 02 01 00 00. The caller must already have at+4
  // bytes.
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutU64(Bytes& bytes, size_t at, uint64_t value) {
  // Low word first, then the high word.
  PutU32(bytes, at, static_cast<uint32_t>(value));
  PutU32(bytes, at + 4, static_cast<uint32_t>(value >> 32));
}

void AppendU32(Bytes& bytes, uint32_t value) {
  // Grows the buffer first, so the write lands in the four new bytes.
  bytes.resize(bytes.size() + 4);
  PutU32(bytes, bytes.size() - 4, value);
}

void AppendU64(Bytes& bytes, uint64_t value) {
  bytes.resize(bytes.size() + 8);
  PutU64(bytes, bytes.size() - 8, value);
}

Bytes BcmEntryBytes(const BcmEntry& entry) {
  // The pair count is one byte. An entry takes 4 + 2 × pairs bytes, so the default entry is 6
  // bytes.
  Bytes bytes = {entry.kind, entry.slot, entry.form, static_cast<uint8_t>(entry.pairs.size())};
  for (const auto& [first, second] : entry.pairs) {
    bytes.push_back(first);
    bytes.push_back(second);
  }
  return bytes;
}

Bytes Bcm(uint8_t version, const std::vector<BcmEntry>& entries) {
  // An 8-byte header whose third byte is the entry count.
  Bytes bytes = {version, 0, static_cast<uint8_t>(entries.size()), 0, 0, 0, 0, 0};
  for (const BcmEntry& entry : entries) {
    const Bytes more = BcmEntryBytes(entry);
    bytes.insert(bytes.end(), more.begin(), more.end());
  }
  return bytes;
}

Bytes BcmOfEntries(size_t count) { return Bcm(5, std::vector<BcmEntry>(count)); }

Bytes Blp(const std::vector<Resource>& resources) {
  Bytes bytes;
  // 16-byte header. Each record is 20 bytes: id, size and three zero words. Three resources make
  // 16 + 60 = 76 bytes, with record 1's id at 36 and record 2's at 56.
  AppendU32(bytes, 0x46495031);
  AppendU32(bytes, static_cast<uint32_t>(resources.size()));
  AppendU32(bytes, 16);
  AppendU32(bytes, 0);
  for (const Resource& r : resources) {
    AppendU32(bytes, r.id);
    AppendU32(bytes, r.size);
    AppendU32(bytes, 0);
    AppendU32(bytes, 0);
    AppendU32(bytes, 0);
  }
  return bytes;
}

Bytes LinkTable(const std::vector<std::string>& names) {
  Bytes bytes(40, 0);
  PutU32(bytes, 0, 0x4F4D464C);
  PutU32(bytes, 4, 1);
  PutU32(bytes, 8, static_cast<uint32_t>(names.size()));
  PutU32(bytes, 12, 0xABCD);
  PutU32(bytes, 16, 40);
  // Names start right after the 12-byte entries, and each takes its length plus 2 (the "/" and the
  // NUL). The offset points at the "/". For three 24-character names the offsets are 76, 102 and
  // 128.
  size_t nameAt = 40 + 12 * names.size();
  for (size_t i = 0; i < names.size(); ++i) {
    AppendU32(bytes, 0);
    AppendU32(bytes, static_cast<uint32_t>(i));
    AppendU32(bytes, static_cast<uint32_t>(nameAt));
    nameAt += names[i].size() + 2;
  }
  for (const std::string& name : names) {
    bytes.push_back('/');
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back(0);
  }
  return bytes;
}

Bytes Archive(const std::vector<Resource>& resources) {
  const uint64_t count = resources.size();
  // Header 32, index 32 per resource, then the data. For sizes 40, 9 and 3: total 180, and data
  // offsets 128, 168 and 177.
  uint64_t total = 32 + 32 * count;
  for (const Resource& r : resources) total += r.size;
  Bytes bytes;
  AppendU32(bytes, 0x4D444350);
  AppendU32(bytes, 7);
  AppendU32(bytes, static_cast<uint32_t>(count));
  AppendU32(bytes, 0);
  AppendU64(bytes, total);
  AppendU64(bytes, 0x1234);
  uint64_t offset = 32 + 32 * count;
  for (const Resource& r : resources) {
    AppendU64(bytes, offset);
    AppendU64(bytes, r.size);
    AppendU64(bytes, r.size);
    AppendU64(bytes, 0);
    offset += r.size;
  }
  // Pads with 'd' from the end of the index up to the stored total.
  bytes.resize(total, 'd');
  return bytes;
}

std::string UniqueName(uint32_t pack, uint32_t id) {
  char text[40];
  // %05u pads to at least five digits, so id 12 becomes 00012. Larger ids keep all their digits.
  std::snprintf(text, sizeof text, "PS4SHARED02_%u_%05u", pack, id);
  return text;
}

PackFiles MakePack(uint32_t number, const std::vector<Resource>& resources) {
  std::vector<std::string> names;
  for (const Resource& r : resources) names.push_back(UniqueName(number, r.id));
  return {BcmOfEntries(2), Blp(resources), LinkTable(names), Archive(resources)};
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  // Creates the parent folders and truncates any earlier file, so a test can rewrite a pack in
  // place.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WritePack(const std::filesystem::path& folder, const std::string& name, const PackFiles& files) {
  WriteFile(folder / (name + ".bcm"), files.bcm);
  WriteFile(folder / "data" / (name + ".blp"), files.blp);
  WriteFile(folder / "data" / (name + ".bin"), files.bin);
  WriteFile(folder / "data" / (name + ".lnk"), files.lnk);
}

}  // namespace vesk::extra::test
