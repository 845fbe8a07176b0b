// Fuzz target: zip recognition (RecognizeZip, ZipContainsFile) judged by a reference
// recogniser written apart from it, from the rules of recognition: card, label and
// official flag must agree, and so must the answer for every name asked of
// ZipContainsFile.
//
// The input is either a zip as it is (last byte odd), or a recipe (last byte even) for
// a zip of entries named like the suite's files, the costume files or the manifest,
// with contents that match the test tables or miss them by one byte, that this target
// writes itself. For a recipe the reference knows every entry and content from the
// recipe; for a zip as it is, it takes the entries and contents the reader gives (the
// reader is judged against zlib by installer_zip_fuzz) and the manifest's parse (judged
// by the manifest tests).
#include <fuzzer/FuzzedDataProvider.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "installer/recognize/manifest.h"
#include "installer/recognize/recognize.h"
#include "installer/zip/heap_block.h"
#include "installer/zip/sha256.h"
#include "installer/zip/zip_reader.h"

namespace {

constexpr wchar_t kZipPath[] = L"Z:\\fuzz\\input.zip";
// Entries announcing more than this are not extracted, as in installer_zip_fuzz.
constexpr uint64_t kLargestExtracted = 64ull << 20;

// The zip bytes that the stand-in ZipOpen serves for kZipPath.
std::string g_zip;

std::string HexSha256(const void* data, size_t n) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(static_cast<const unsigned char*>(data), n, digest);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : digest) hex += {kHex[byte >> 4], kHex[byte & 15]};
  return hex;
}

}  // namespace

// The installer's file source and digest stand in for the native build: the zip comes
// from memory, the digest from OpenSSL.
const wchar_t* ZipOpen(const wchar_t* path) {
  ZipClose();
  if (std::wcscmp(path, kZipPath) != 0) return L"Cannot open the zip.";
  return ZipOpenMemory(g_zip.data(), g_zip.size());
}

int Sha256Buffer(const void* data, size_t n, char* out) {
  std::memcpy(out, HexSha256(data, n).c_str(), Sha256HexCapacity);
  return 1;
}

namespace {

// The tables recognition uses, with small sizes so that a recipe can hold every file.
const std::string kToolsBuild = "tools build", kRollbackBuild = "rollback build", kExtraBuild = "extra build";
const std::string kToolsDigest = HexSha256(kToolsBuild.data(), kToolsBuild.size());
const std::string kRollbackDigest = HexSha256(kRollbackBuild.data(), kRollbackBuild.size());
const std::string kExtraDigest = HexSha256(kExtraBuild.data(), kExtraBuild.size());
const ReleaseRow kReleases[] = {
    {CardTools, "VeskTools.asi", kToolsDigest.c_str(), "1.0"},
    {CardRollback, "VeskRollback.asi", kRollbackDigest.c_str(), "0.8"},
    {CardExtra, "VeskExtra.asi", kExtraDigest.c_str(), "1.1"},
    {CardExtra, "VeskExtra-Backer.asi", "", "1.0 (Backer)"},
};
const CostumeRow kCostumes[CostumeRowCount + CostumeAltCount] = {
    {CostumeGroupClassic, "DLC/990015/990015.bcm", 18, ""},
    {CostumeGroupClassic, "DLC/990015/data/990015.bin", 62, ""},
    {CostumeGroupClassic, "DLC/990015/data/990015.blp", 20, ""},
    {CostumeGroupClassic, "DLC/990015/data/990015.lnk", 17, ""},
    {CostumeGroupV2, "DLC/990016/990016.bcm", 54, ""},
    {CostumeGroupV2, "DLC/990016/data/990016.bin", 50, ""},
    {CostumeGroupV2, "DLC/990016/data/990016.blp", 26, ""},
    {CostumeGroupV2, "DLC/990016/data/990016.lnk", 23, ""},
    {CostumeGroupParticles, "common.lnk", 28, ""},
    {CostumeGroupV2, "DLC/990016/data/990016.bin", 35, ""},
    {CostumeGroupV2, "DLC/990016/data/990016.blp", 19, ""},
    {CostumeGroupV2, "DLC/990016/data/990016.lnk", 24, ""},
};
constexpr int kCostumeGroupFlag[] = {1, 2, 4};
constexpr int kParticles = 4;

// ---- The reference recogniser -------------------------------------------------------

struct RefEntry {
  std::string name;
  uint64_t size;
  std::function<std::optional<std::string>()> bytes;  // nullopt: extraction fails
};

struct Answer {
  int card = -1;
  std::wstring label;
  int official = 0;
};

// The manifest's parse: the pack name and file count, or the error text.
struct ManifestVerdict {
  const wchar_t* error = nullptr;
  std::string name;
  int files = 0;
};
using ManifestJudge = std::function<ManifestVerdict(const std::string&)>;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

size_t TopFolder(const std::vector<RefEntry>& entries) {
  if (entries.empty()) return 0;
  const size_t slash = entries[0].name.find('/');
  if (slash == std::string::npos) return 0;
  const std::string top = entries[0].name.substr(0, slash + 1);
  for (const RefEntry& e : entries)
    if (e.name.compare(0, top.size(), top) != 0) return 0;
  return top.size();
}

const RefEntry* Named(const std::vector<RefEntry>& entries, size_t prefix, const std::string& name) {
  for (const RefEntry& e : entries)
    if (e.name.size() >= prefix && e.name.substr(prefix) == name) return &e;
  return nullptr;
}

int Classify(const std::vector<RefEntry>& entries, size_t prefix, std::string* reason) {
  bool earlier = true;
  for (int i = 0; i < CostumeAltCount; ++i) {
    const CostumeRow& alt = kCostumes[CostumeRowCount + i];
    const RefEntry* e = Named(entries, prefix, alt.path);
    earlier = earlier && e && e->size == alt.size;
  }
  int flags = 0;
  bool unknown = false;
  for (const RefEntry& e : entries) {
    if (e.name.size() < prefix) {
      unknown = true;
      continue;
    }
    const std::string name = e.name.substr(prefix);
    if (name == "manifest.json") continue;
    int flag = 0;
    for (int row = 0; row < CostumeRowCount; ++row)
      if (name == kCostumes[row].path) flag = kCostumeGroupFlag[kCostumes[row].group];
    flags |= flag;
    unknown = unknown || flag == 0;
  }
  if (flags == 0) return 0;
  if (unknown) return *reason = "unknown file in the costumes zip", -1;
  for (int row = 0; row < CostumeRowCount; ++row) {
    if (!(flags & kCostumeGroupFlag[kCostumes[row].group])) continue;
    const bool alternative = earlier && row >= CostumeAltFirst && row < CostumeAltFirst + CostumeAltCount;
    const CostumeRow& want = kCostumes[alternative ? CostumeRowCount + row - CostumeAltFirst : row];
    const RefEntry* e = Named(entries, prefix, want.path);
    if (!e || e->size != want.size) return *reason = want.path, -1;
  }
  if ((flags & kParticles) && (flags & ~kParticles)) return *reason = "particles must be in their own zip", -1;
  return flags;
}

std::wstring Wide(const std::string& text) {
  std::wstring wide;
  for (char c : text) wide += wchar_t(static_cast<unsigned char>(c));
  return wide;
}

Answer Finish(int card, const std::wstring& label, int official) {
  return {card, label.substr(0, RecognizeLabelCapacity - 1), official};
}

// The main file of a plug-in zip: its card, or -1.
const RefEntry* MainFile(const std::vector<RefEntry>& entries, size_t top, int* card) {
  const std::pair<const char*, int> mains[] = {
      {"VeskTools.asi", CardTools},          {"VeskRollback.asi", CardRollback},  {"VeskExtra-Backer.asi", CardExtra},
      {"VeskExtra.asi", CardExtra},          {"VeskBonus.asi", CardExtra},        {"Tarn-OpenBurst.asi", CardExtra},
      {"VozoroZudozivu.asi", CardExtra}};
  for (const auto& [file, fileCard] : mains) {
    for (const RefEntry& e : entries) {
      std::string name = e.name.substr(top);
      if (name.size() >= 8 && SameNoCase(name.substr(0, 8), "scripts/")) name = name.substr(8);
      if (name.find('/') == std::string::npos && SameNoCase(name, file)) return *card = fileCard, &e;
    }
  }
  return nullptr;
}

Answer Recognise(const std::vector<RefEntry>& entries, const ManifestJudge& judge) {
  const size_t top = TopFolder(entries);
  std::string reason;
  int kind = Classify(entries, 0, &reason);
  if (kind == 0 && top) kind = Classify(entries, top, &reason);
  if (kind < 0) return Finish(-1, Wide("Costumes zip not recognized (" + reason + ")."), 0);
  if (kind == kParticles) return Finish(CardParticles, L"PS4 costume particles: common.lnk", 1);
  if (kind > 0) {
    std::string label = "PS4 costumes: ";
    if (kind & 1) label += "classic costumes (990015)";
    if (kind == 3) label += ", ";
    if (kind & 2) label += "v2 costumes (990016)";
    return Finish(CardCostumes, Wide(label), 1);
  }
  std::wstring label;
  // The install's limit of the manifest, which recognition shares.
  const RefEntry* manifest = Named(entries, 0, "manifest.json");
  if (manifest && manifest->size <= ManifestMaxBytes) {
    const std::optional<std::string> text = manifest->bytes();
    if (!text) {
      label = L"Cannot read manifest.json.";
    } else {
      const ManifestVerdict verdict = judge(*text);
      if (!verdict.error)
        return Finish(CardContent, Wide("Stage pack \"" + verdict.name + "\", " + std::to_string(verdict.files) + " files"),
                      1);
      label = verdict.error;
    }
  }
  int card = -1;
  const RefEntry* main = MainFile(entries, top, &card);
  if (!main) return Finish(-1, label.empty() ? L"Not a Ostrel zip." : label, 0);
  const std::optional<std::string> bytes = main->bytes();
  if (!bytes) return Finish(-1, L"The zip is damaged (CRC error).", 0);
  const std::string digest = HexSha256(bytes->data(), bytes->size());
  for (const ReleaseRow& row : kReleases)
    if (row.card == card && row.sha256 == digest) return Finish(card, Wide(std::string("Official release ") + row.label), 1);
  return Finish(card, Wide("Unofficial build (" + digest.substr(0, 8) + ")"), 0);
}

bool RefContains(const std::vector<RefEntry>& entries, const std::string& name) {
  for (const RefEntry& e : entries) {
    const size_t slash = e.name.rfind('/');
    if (SameNoCase(slash == std::string::npos ? e.name : e.name.substr(slash + 1), name)) return true;
  }
  return false;
}

// ---- The recipe: entries this target writes into a zip ------------------------------

const char* const kNames[] = {
    "VeskTools.asi", "VeskRollback.asi", "VeskExtra.asi", "VeskExtra-Backer.asi", "VeskBonus.asi",
    "Tarn-OpenBurst.asi", "VozoroZudozivu.asi", "manifest.json", "common.lnk", "readme.txt", "dinput8.dll",
    "DLC/990015/990015.bcm", "DLC/990015/data/990015.bin", "DLC/990015/data/990015.blp", "DLC/990015/data/990015.lnk",
    "DLC/990016/990016.bcm", "DLC/990016/data/990016.bin", "DLC/990016/data/990016.blp", "DLC/990016/data/990016.lnk",
    "plugins/VeskTools.asi"};

const std::string kPackFile = "{\"a.kvsd\":{\"sha256\":\"" + std::string(64, 'a') + "\",\"size\":3}";
struct KnownManifest {
  std::string text;
  ManifestVerdict verdict;
};
const KnownManifest kManifests[] = {
    {"{\"format\":\"veskpack/1\",\"name\":\"Fuzz pack\",\"files\":" + kPackFile + "}}", {nullptr, "Fuzz pack", 1}},
    {"{\"format\":\"veskpack/1\",\"name\":\"\",\"files\":" + kPackFile + ",\"b/c\":{\"size\":0,\"sha256\":\"" +
         std::string(64, 'F') + "\"}}}",
     {nullptr, "pack", 2}},
    {"{\"format\":\"veskpack/2\",\"files\":" + kPackFile + "}}", {L"Unknown pack format (veskpack/1 expected).", "", 0}},
    {"{\"format\":\"veskpack/1\"}", {L"The pack is empty.", "", 0}},
    {"[1]", {L"manifest.json is not valid.", "", 0}},
};

struct RecipeEntry {
  std::string name, content;
  bool deflated = false, badCrc = false;
};

// A name of the dictionary (its case changed here and there, under "scripts/" at times)
// or a short one of the input's own letters; never one that ends with "/".
std::string RecipeName(FuzzedDataProvider& in) {
  const size_t pick = in.ConsumeIntegralInRange<size_t>(0, std::size(kNames));
  std::string name = pick < std::size(kNames) ? kNames[pick] : in.ConsumeRandomLengthString(12);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '/') c = '_';
  if (name.empty() || name.back() == '/') name += 'x';
  if (in.ConsumeProbability<float>() < 0.25f) name = (in.ConsumeBool() ? "SCRIPTS/" : "scripts/") + name;
  if (in.ConsumeProbability<float>() < 0.2f && !name.empty()) {
    char& c = name[in.ConsumeIntegralInRange<size_t>(0, name.size() - 1)];
    c = std::isupper(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : char(std::toupper(c));
  }
  return name;
}

// The size a costume file of this name has in the table (or in its alternative row),
// missed by one byte at times; any row's size for another name.
std::string CostumeContent(FuzzedDataProvider& in, const std::string& name) {
  std::vector<uint64_t> sizes;
  for (const CostumeRow& row : kCostumes)
    if (name.size() >= std::strlen(row.path) && name.compare(name.size() - std::strlen(row.path), std::string::npos, row.path) == 0)
      sizes.push_back(row.size);
  if (sizes.empty()) sizes.push_back(kCostumes[in.ConsumeIntegralInRange<size_t>(0, std::size(kCostumes) - 1)].size);
  const uint64_t size = sizes[in.ConsumeIntegralInRange<size_t>(0, sizes.size() - 1)];
  return std::string(size_t(size) + (in.ConsumeProbability<float>() < 0.2f ? 1 : 0), 'c');
}

std::string RecipeContent(FuzzedDataProvider& in, const std::string& name) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return CostumeContent(in, name);
    case 1: {
      const std::string* builds[] = {&kToolsBuild, &kRollbackBuild, &kExtraBuild};
      return *builds[in.ConsumeIntegralInRange<size_t>(0, 2)];
    }
    case 2: return kManifests[in.ConsumeIntegralInRange<size_t>(0, std::size(kManifests) - 1)].text;
    default: return in.ConsumeRandomLengthString(64);
  }
}

std::vector<RecipeEntry> ReadRecipe(FuzzedDataProvider& in) {
  const std::string top = in.ConsumeBool() ? (in.ConsumeBool() ? "Pack/" : "pack/") : "";
  // The reader refuses a zip without entries; a recipe has 1 to 9.
  std::vector<RecipeEntry> entries(in.ConsumeIntegralInRange<size_t>(1, 9));
  for (RecipeEntry& e : entries) {
    e.name = (in.ConsumeProbability<float>() < 0.9f ? top : "") + RecipeName(in);
    e.content = RecipeContent(in, e.name);
    e.deflated = in.ConsumeBool();
    e.badCrc = in.ConsumeProbability<float>() < 0.1f;
  }
  return entries;
}

void Put16(std::string& out, uint32_t v) { out += {char(v & 0xFF), char(v >> 8 & 0xFF)}; }
void Put32(std::string& out, uint32_t v) { Put16(out, v & 0xFFFF), Put16(out, v >> 16); }

std::string RawDeflate(const std::string& plain) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::string out(deflateBound(&z, uLong(plain.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = uInt(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string WriteZip(const std::vector<RecipeEntry>& entries) {
  std::string zip, central;
  for (const RecipeEntry& e : entries) {
    const std::string data = e.deflated ? RawDeflate(e.content) : e.content;
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.content.data()), uInt(e.content.size()))) ^
                         (e.badCrc ? 1u : 0u);
    const uint32_t method = e.deflated ? 8 : 0;
    std::string common;
    Put16(common, 20), Put16(common, 0), Put16(common, method), Put32(common, 0), Put32(common, crc);
    Put32(common, uint32_t(data.size())), Put32(common, uint32_t(e.content.size())), Put16(common, uint32_t(e.name.size()));
    Put16(common, 0);
    Put32(central, 0x02014B50), Put16(central, 20), central += common;
    Put16(central, 0), Put16(central, 0), Put16(central, 0), Put32(central, 0), Put32(central, uint32_t(zip.size()));
    central += e.name;
    Put32(zip, 0x04034B50), zip += common, zip += e.name, zip += data;
  }
  const uint32_t directoryAt = uint32_t(zip.size());
  zip += central;
  Put32(zip, 0x06054B50), Put16(zip, 0), Put16(zip, 0), Put16(zip, uint32_t(entries.size()));
  Put16(zip, uint32_t(entries.size())), Put32(zip, uint32_t(central.size())), Put32(zip, directoryAt), Put16(zip, 0);
  return zip;
}

ManifestVerdict KnownVerdict(const std::string& text) {
  for (const KnownManifest& known : kManifests)
    if (known.text == text) return known.verdict;
  // Any other text: a manifest of the recipe's random bytes, parsed as recognition does.
  ManifestVerdict verdict;
  verdict.error = ParseManifest(text.c_str());
  verdict.name = PackName;
  verdict.files = PackFileCount;
  FreePackFiles();
  return verdict;
}

std::vector<RefEntry> RecipeEntries(const std::vector<RecipeEntry>& recipe) {
  std::vector<RefEntry> entries;
  for (const RecipeEntry& e : recipe) {
    const bool readable = !e.badCrc;
    const std::string content = e.content;
    entries.push_back({e.name, e.content.size(), [=]() -> std::optional<std::string> {
                         if (!readable) return std::nullopt;
                         return content;
                       }});
  }
  return entries;
}

// The entries as the reader gives them; their contents are read while the zip is open.
std::vector<RefEntry> ReaderEntries() {
  std::vector<RefEntry> entries;
  for (uint32_t i = 0; i < ZipEntryCount; ++i) {
    const ZipEntry entry = ZipEntries[i];
    entries.push_back({entry.name, entry.uncompressedSize, [entry]() -> std::optional<std::string> {
                         uint8_t* bytes = ZipExtractEntry(&entry);
                         if (!bytes) return std::nullopt;
                         std::string text(reinterpret_cast<char*>(bytes), size_t(entry.uncompressedSize));
                         HeapBlockFree(bytes);
                         return text;
                       }});
  }
  return entries;
}

bool TooLargeToExtract() {
  for (uint32_t i = 0; i < ZipEntryCount; ++i)
    if (ZipEntries[i].uncompressedSize > kLargestExtracted) return true;
  return false;
}

void Expect(bool good) {
  if (!good) std::abort();
}

void CheckRecognition(const std::vector<RefEntry>& entries, const ManifestJudge& judge) {
  wchar_t label[RecognizeLabelCapacity];
  int official = -1;
  const int card = RecognizeZip(kZipPath, label, &official);
  // The reference reads contents through the reader in the zip-as-it-is case.
  ZipOpenMemory(g_zip.data(), g_zip.size());
  const Answer want = Recognise(entries, judge);
  ZipClose();
  if (card == want.card && official == want.official && want.label == label) return;
  std::fprintf(stderr, "recognised %d, official %d, \"%ls\"; the reference says %d, %d, \"%ls\"\n", card, official,
               label, want.card, want.official, want.label.c_str());
  std::abort();
}

void CheckContains(const std::vector<RefEntry>& entries, FuzzedDataProvider& in) {
  std::vector<std::string> asked = {"VeskExtra-Backer.asi"};
  for (const RefEntry& e : entries) asked.push_back(e.name.substr(e.name.rfind('/') + 1));
  asked.push_back(in.ConsumeRandomLengthString(16));
  for (std::string& name : asked) {
    if (!name.empty() && in.ConsumeBool()) name[0] = Lower(name[0]);
    const char* text = name.c_str();
    Expect(ZipContainsFile(kZipPath, text) == (RefContains(entries, text) ? 1 : 0));
  }
  Expect(ZipContainsFile(L"Z:\\fuzz\\missing.zip", "VeskTools.asi") == 0);
}

// A zip as it is: a zip the reader refuses gets the reader's text; any other is judged
// on the entries the reader gives.
void CheckZipAsItIs(FuzzedDataProvider& in) {
  wchar_t label[RecognizeLabelCapacity];
  int official = -1;
  if (const wchar_t* error = ZipOpenMemory(g_zip.data(), g_zip.size())) {
    const std::wstring text = error;
    ZipClose();
    Expect(RecognizeZip(kZipPath, label, &official) == -1 && official == 0 && text == label);
    return;
  }
  const bool large = TooLargeToExtract();
  const std::vector<RefEntry> entries = ReaderEntries();
  ZipClose();
  if (large) return;
  CheckRecognition(entries, KnownVerdict);
  CheckContains(entries, in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReleaseTable = kReleases;
  ReleaseTableCount = int(std::size(kReleases));
  CostumePackDigests = kCostumes;
  if (size == 0) return 0;
  FuzzedDataProvider in(data, size - 1);
  if (data[size - 1] & 1) {
    g_zip.assign(reinterpret_cast<const char*>(data), size - 1);
    CheckZipAsItIs(in);
  } else {
    const std::vector<RecipeEntry> recipe = ReadRecipe(in);
    g_zip = WriteZip(recipe);
    const std::vector<RefEntry> entries = RecipeEntries(recipe);
    CheckRecognition(entries, KnownVerdict);
    CheckContains(entries, in);
  }
  wchar_t label[RecognizeLabelCapacity];
  int official = -1;
  Expect(RecognizeZip(L"Z:\\fuzz\\missing.zip", label, &official) == -1 && official == 0 &&
         std::wcscmp(label, L"Cannot open the zip.") == 0);
  return 0;
}
