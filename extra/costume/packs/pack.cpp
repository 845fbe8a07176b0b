/*
 * Reads a pack's files through Win32 and checks them before the host sees them. PackPreflight
 * derives the name and paths and reads the BCM, BLP and link table whole under size caps. It reads
 * only the header and index of the data archive, then cross-checks all three against the BLP's
 * records. MatchStatefulCandidate compares that filled Pack with the stateful identity by sizes
 * and SHA-256 digests, so it needs the preflight first. FileHandle scopes each handle opened here
 * except PackReadLocks', which last until its destructor.
 */
#include "extra/costume/packs/pack.h"

#include <wincrypt.h>

#include <atomic>
#include <cstdio>
#include <optional>

#include "extra/costume/packs/pack_format.h"
#include "extra/costume/startup/common_size_fix.h"

namespace vesk::extra {
namespace {

constexpr size_t kMaxArchivePath = 255;
constexpr uint32_t kLinkTableMax = static_cast<uint32_t>(kLinkMaxSize);
constexpr DWORD kSha256Size = 32;

// The supported stateful pack. The digests are data of the released files, which only
// they can give: empty here, and an empty digest never matches.
constexpr CostumePackDigests kShippedIdentity = {
    542,
    73,
    "",
    {
        {924, "", "", 2355961856ull, ""},
        {1314, "", "", 2361368576ull, ""},
    },
};

#ifdef VESK_TEST_SEAMS
// Loaded and stored atomically; null means the shipped identity.
std::atomic<const CostumePackDigests*> g_testIdentity{nullptr};
#endif

// Other readers may still open the file, but any open that asks for write access is refused while
// this handle lives.
HANDLE OpenShared(const char* path) {
  return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Closes the handle on every path out.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return handle_; }
  bool open() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// Exactly n bytes, in pieces; a short read is a failure.
bool ReadExactly(HANDLE file, uint8_t* into, size_t n) {
  while (n > 0) {
    // ReadFile takes a DWORD count, hence the pieces; got of 0 before n is reached means end of
    // file.
    const DWORD piece = n > MAXDWORD ? MAXDWORD : static_cast<DWORD>(n);
    DWORD got = 0;
    if (!ReadFile(file, into, piece, &got, nullptr) || got == 0) return false;
    into += got;
    n -= got;
  }
  return true;
}

// The data archive's header and index, read without reading its data.
bool ReadArchiveIndex(Pack& pack, uint32_t entryCount) {
  const FileHandle file(OpenShared(pack.lnkPath.c_str()));
  LARGE_INTEGER size{};
  if (!file.open() || !GetFileSizeEx(file.get(), &size)) return false;
  pack.archiveSize = static_cast<uint64_t>(size.QuadPart);
  uint8_t header[kPcdmHeaderSize];
  // The index directly follows the header, so two sequential reads need no seek.
  if (pack.archiveSize < kPcdmHeaderSize || !ReadExactly(file.get(), header, sizeof header)) return false;
  // The header must state the BLP's record count and the real file size before anything is
  // allocated; at most 2047 records bound the index to 65,504 bytes.
  if (!CheckPcdmHeader(header, pack.archiveSize, entryCount)) return false;
  pack.archiveIndex.assign(size_t{entryCount} * kPcdmIndexEntrySize, 0);
  return ReadExactly(file.get(), pack.archiveIndex.data(), pack.archiveIndex.size());
}

// Link entry i names archive entry i, whose data holds exactly resource i.
bool CrossCheck(const Pack& pack, const BlpList& blp) {
  // Also demands one link entry per record, entry i naming archive index i; the parsed entries are
  // not kept.
  const auto count = static_cast<uint32_t>(blp.records.size());
  if (!ParseLinkTable(pack.bin, count)) return false;
  const std::optional<std::vector<PcdmEntry>> archive = ParsePcdmIndex(pack.archiveIndex, pack.archiveSize, count);
  return archive && ArchiveMatchesResources(*archive, blp.records);
}

bool BuildMatches(const Pack& pack, const StatefulCandidate& build, uint32_t recordCount, bool hashDataArchive) {
  // Cheap comparisons first, then the two small files' digests, the data archive last and only
  // when asked.
  if (recordCount != build.blpRecordCount || pack.archiveSize != build.archiveSize) return false;
  if (!BufferSha256Matches(pack.bin, build.binDigest) || !BufferSha256Matches(pack.blp, build.blpDigest))
    return false;
  return !hashDataArchive || FileSha256Matches(pack.lnkPath.c_str(), build.archiveSize, build.lnkDigest);
}

uint32_t BlpRecordCount(const std::vector<uint8_t>& blp) {
  // The little-endian count at offset 4, the field ParseBlp reads; 0 when the file is too short.
  return blp.size() < kBlpMinSize ? 0 : uint32_t{blp[4]} | uint32_t{blp[5]} << 8 | uint32_t{blp[6]} << 16 |
                                            uint32_t{blp[7]} << 24;
}

}  // namespace

const CostumePackDigests& StatefulPackIdentity() {
#ifdef VESK_TEST_SEAMS
  if (const CostumePackDigests* identity = g_testIdentity.load()) return *identity;
#endif
  return kShippedIdentity;
}

bool PackPreflight(Pack& pack) {
  // Example: number 990015 gives folder\data\990015.lnk and folder\data\990015.bin.
  if (pack.name.empty()) pack.name = std::to_string(pack.number);
  pack.lnkPath = pack.folder + "\\data\\" + pack.name + ".lnk";
  pack.binPath = pack.folder + "\\data\\" + pack.name + ".bin";
  if (pack.lnkPath.size() > kMaxArchivePath || pack.binPath.size() > kMaxArchivePath) return false;
  const std::string bcmPath = pack.folder + "\\" + pack.name + ".bcm";
  // The first failure stops here, leaving the Pack partly filled.
  if (!ReadWholeFile(bcmPath.c_str(), pack.bcm, kBcmMaxSize) || !ParseBcm(pack.bcm, pack.number)) return false;
  const std::string blpPath = pack.folder + "\\data\\" + pack.name + ".blp";
  if (!ReadWholeFile(blpPath.c_str(), pack.blp, kBlpMaxSize)) return false;
  const std::optional<BlpList> blp = ParseBlp(pack.blp);
  if (!blp || !ReadWholeFile(pack.binPath.c_str(), pack.bin, kLinkTableMax)) return false;
  const auto count = static_cast<uint32_t>(blp->records.size());
  return ReadArchiveIndex(pack, count) && CrossCheck(pack, *blp);
}

bool MatchStatefulCandidate(Pack& pack, bool hashDataArchive) {
  const CostumePackDigests& identity = StatefulPackIdentity();
  // Size, entry count (BCM byte 2, as ParseBcm reads it) and BLP length are checked before any
  // hashing.
  if (pack.number != kStatefulPackNumber || pack.bcm.size() != identity.bcmSize) return false;
  if (pack.bcm.size() < kBcmHeaderSize || pack.bcm[2] != identity.bcmEntryCount || pack.blp.size() < kBlpMinSize)
    return false;
  if (!BufferSha256Matches(pack.bcm, identity.bcmDigest)) return false;
  const uint32_t count = BlpRecordCount(pack.blp);
  // The record count tells the builds apart; the first build whose count fits decides.
  for (const StatefulCandidate& build : identity.builds) {
    if (count == build.blpRecordCount) return BuildMatches(pack, build, count, hashDataArchive);
  }
  return false;
}

bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes, uint32_t maximum) {
  const FileHandle file(OpenShared(path));
  LARGE_INTEGER size{};
  if (!file.open() || !GetFileSizeEx(file.get(), &size)) return false;
  if (size.QuadPart <= 0 || static_cast<uint64_t>(size.QuadPart) > maximum) return false;
  bytes.assign(static_cast<size_t>(size.QuadPart), 0);
  return ReadExactly(file.get(), bytes.data(), bytes.size());
}

bool BufferSha256Matches(const std::vector<uint8_t>& bytes, const char* expectedHex) {
  // CryptHashData takes a DWORD length; a null expected text never matches.
  if (expectedHex == nullptr || bytes.size() > MAXDWORD) return false;
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) return false;
  HCRYPTHASH hash = 0;
  BYTE digest[kSha256Size];
  DWORD length = sizeof digest;
  const bool hashed = CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash) &&
                      CryptHashData(hash, bytes.data(), static_cast<DWORD>(bytes.size()), 0) &&
                      CryptGetHashParam(hash, HP_HASHVAL, digest, &length, 0) && length == kSha256Size;
  if (hash != 0) CryptDestroyHash(hash);
  CryptReleaseContext(provider, 0);
  if (!hashed) return false;
  char hex[2 * kSha256Size + 1];
  // Each step writes two lowercase digits and a NUL; the last NUL ends the 64-character text, and
  // _stricmp accepts either case.
  for (DWORD i = 0; i < kSha256Size; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return _stricmp(hex, expectedHex) == 0;
}

PackReadLocks::~PackReadLocks() {
  for (HANDLE& handle : handles) {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
  }
}

bool PackReadLocks::Open(const Pack& pack) {
  // The names are fixed to 990016 whatever pack.name holds.
  const std::string files[4] = {pack.folder + "\\990016.bcm", pack.folder + "\\data\\990016.bin",
                                pack.folder + "\\data\\990016.blp", pack.folder + "\\data\\990016.lnk"};
  for (size_t i = 0; i < 4; ++i) {
    handles[i] = OpenShared(files[i].c_str());
    if (handles[i] == INVALID_HANDLE_VALUE) return false;
  }
  return true;
}

#ifdef VESK_TEST_SEAMS
void UseStatefulIdentityForTests(const CostumePackDigests* identity) { g_testIdentity.store(identity); }
#endif

}  // namespace vesk::extra
