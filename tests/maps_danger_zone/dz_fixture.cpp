/*
 * Sets up the shared Danger Zone fixture on the fake host. SetUp writes the stock host tables,
 * then builds the test's own file, resource and mix records, whose sizes and SHA-256 digests come
 * from the short generated contents, and hands them to the part as its host data; TearDown takes
 * them away again. WritePack and WriteMixes put those same contents into the game folder, so the
 * part's size and digest checks agree with the records. SnapshotHost, HostText, FlipTimeStamp and
 * LogLines let tests compare host bytes, read host texts, change the image stamp and read a part's
 * log.
 */
#include "tests/maps_danger_zone/dz_fixture.h"

#include <bcrypt.h>

#include <cstring>
#include <sstream>

#include "common/host/host_address.h"

namespace dztest {
namespace {

using vesk::test::Host;
using vesk::test::ReadHost;

// Appends count host bytes starting at offset to the end of out.
void Append(Bytes& out, uint32_t offset, size_t count) {
  const Bytes bytes = ReadHost(offset, count);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Linear search of the fake host's Danger Zone resource list; an id not found there gets an empty
// name.
const char* FakeStoredName(uint32_t id) {
  for (const fake::StockResource& resource : fake::kDangerZoneResources) {
    if (resource.id == id) return resource.storedName;
  }
  return "";
}

}  // namespace

std::string Sha256Hex(const std::string& bytes) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  uint8_t digest[32] = {};
  // Returns an empty string only when the SHA-256 provider cannot be opened.
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return "";
  if (BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0) {
    BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), static_cast<ULONG>(bytes.size()),
                   0);
    BCryptFinishHash(hash, digest, sizeof digest, 0);
    BCryptDestroyHash(hash);
  }
  BCryptCloseAlgorithmProvider(algorithm, 0);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  // Each byte gives two lower-case digits, high nibble first: 0xA7 becomes "a7", so the 32 bytes
  // give 64 characters.
  for (uint8_t byte : digest) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex;
}

std::string HostText(uint32_t pointer) {
  // A zero pointer counts as null and reads as an empty text.
  if (pointer == 0) return "";
  return reinterpret_cast<const char*>(vesk::HostPointer(pointer));
}

void FlipTimeStamp() {
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(vesk::HostAt(0));
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(vesk::HostAt(static_cast<uint32_t>(dos->e_lfanew)));
  DWORD old = 0;
  // The stamp's page is made writable only around the XOR and then gets its old protection back;
  // XOR with 1 means a second call restores the stamp.
  VirtualProtect(&nt->FileHeader.TimeDateStamp, sizeof(DWORD), PAGE_READWRITE, &old);
  nt->FileHeader.TimeDateStamp ^= 1;
  VirtualProtect(&nt->FileHeader.TimeDateStamp, sizeof(DWORD), old, &old);
}

Bytes SnapshotHost() {
  Bytes out;
  // Each stage's 52-byte row of 13 words, followed by its 4-byte controller entry and its 4-byte
  // audio entry.
  for (uint32_t stage : {13u, 27u, 43u}) {
    Append(out, fake::GameStageRows + fake::kStageRowBytes * stage, 52);
    Append(out, fake::GameStageControllers + 4 * stage, 4);
    Append(out, fake::GameStageAudioTable + 4 * stage, 4);
  }
  Append(out, 0x7280C1, 12);  // count and list operand
  Append(out, 0x72AA7C, 7);   // carousel
  Append(out, fake::GameStageMenuSiteA, 7);
  Append(out, fake::GameStockStageList, 100);
  for (const fake::StockResource& resource : fake::kDangerZoneResources) {
    // Each resource adds its 16-byte asset entry and its 8-byte flag entry.
    Append(out, fake::GameAssetTable + 16 * resource.id, 16);
    Append(out, fake::GameFlagTable + 8 * resource.id, 8);
  }
  return out;
}

void DangerZoneHost::SetUp() {
  vesk::test::WriteStockIdentity();
  fake::WriteDangerZoneStock();
  fake::WriteStockControllers();
  using TarnMaps::DangerZone::DangerZoneMixes;
  using TarnMaps::DangerZone::DangerZoneResources;
  for (size_t i = 0; i < files.size(); ++i) {
    // The digest string is stored in the fixture's array before its c_str is taken, so the
    // record's pointer stays valid for as long as the fixture lives.
    fileDigests[i] = Sha256Hex(FileBytes(i));
    // Path from the pack list, with size and digest taken from FileBytes, so the files WritePack
    // writes pass the part's checks.
    files[i] = {kPackFiles[i].path, static_cast<uint32_t>(FileBytes(i).size()), fileDigests[i].c_str()};
  }
  for (size_t i = 0; i < resources.size(); ++i) {
    resources[i] = DangerZoneResources[i];
    // The shipped resource rows, with each stored name taken from the fake host's list.
    resources[i].storedName = FakeStoredName(resources[i].id);
  }
  for (size_t i = 0; i < mixes.size(); ++i) {
    mixDigests[i] = Sha256Hex(MixBytes(i));
    mixes[i] = DangerZoneMixes[i];
    // Setting and path come from the pack's mix list, size and digest from MixBytes.
    mixes[i].setting = kPackMixes[i].setting;
    mixes[i].path = kPackMixes[i].path;
    mixes[i].size = static_cast<uint32_t>(MixBytes(i).size());
    mixes[i].digest = mixDigests[i].c_str();
  }
  data.bankStoredName = FakeStoredName(fake::kBankResource);
  data.supportedExeDigest = "";
  TarnMaps::DangerZone::SetHostDataForTest(&data);
}

void DangerZoneHost::TearDown() { TarnMaps::DangerZone::SetHostDataForTest(nullptr); }

void DangerZoneHost::WritePack() const {
  for (size_t i = 0; i < files.size(); ++i) game.Write(kPackFiles[i].path, FileBytes(i));
}

void DangerZoneHost::WriteMixes() const {
  for (size_t i = 0; i < mixes.size(); ++i) game.Write(kPackMixes[i].path, MixBytes(i));
}

void DangerZoneHost::WriteSettings(const char* file, const std::string& text) const {
  game.Write(std::string("scripts\\Tarn-Stages\\") + file, text);
}

std::vector<std::string> DangerZoneHost::LogLines(const char* name) const {
  std::vector<std::string> lines;
  const std::string relative = std::string("Tarn-Logs\\") + name;
  // A missing log file gives no lines.
  if (!game.Exists(relative)) return lines;
  std::istringstream in(game.Read(relative));
  for (std::string line; std::getline(in, line);) {
    // Drops a trailing carriage return so lines written with CRLF compare equal to plain strings.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace dztest
