// A costume pack (DLC\990015 or DLC\990016 under the game folder) read and verified
// before anything of it reaches the host: its small files read whole and decoded, the
// three archive files cross-checked, and for the stateful pack, which must be an exact
// copy of one of two known builds, exact sizes and SHA-256 digests. Also the read locks
// that keep the verified stateful files from being replaced while they are mounted.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vesk::extra {

// One pack for one check (the worker) or one mount (the local pass).
struct Pack {
  Pack() = default;
  Pack(uint32_t packNumber, std::string packFolder, std::string packName = {})
      : number(packNumber), folder(std::move(packFolder)), name(std::move(packName)) {}

  uint32_t number = 0;
  std::string folder;  // the game folder followed by "DLC\990015" or "DLC\990016"
  std::string name;    // empty until the preflight names it
  std::string lnkPath;  // folder + "\data\" + name + ".lnk": the data archive
  std::string binPath;  // folder + "\data\" + name + ".bin": the link table
  std::vector<uint8_t> bcm;
  std::vector<uint8_t> blp;
  std::vector<uint8_t> bin;
  std::vector<uint8_t> archiveIndex;  // 32 bytes per entry
  uint64_t archiveSize = 0;
};

// One known build of the stateful pack's archive files.
struct StatefulCandidate {
  uint32_t blpRecordCount;
  const char* binDigest;
  const char* blpDigest;
  uint64_t archiveSize;
  const char* lnkDigest;
};

// What the stateful pack must be; digests are SHA-256 as hexadecimal text.
struct CostumePackDigests {
  uint32_t bcmSize;
  uint32_t bcmEntryCount;
  const char* bcmDigest;
  StatefulCandidate builds[2];
};

const CostumePackDigests& StatefulPackIdentity();

// The full structural check; fills name, paths, the three small files, the archive
// index and size. Takes no lock; every handle it opens is closed again.
bool PackPreflight(Pack& pack);
// The pack passed the preflight and is one of the known stateful builds; the 2.3 GB data
// archive is hashed only when asked.
bool MatchStatefulCandidate(Pack& pack, bool hashDataArchive);

// The whole file (read sharing, open existing): false when it cannot be opened, is
// empty or larger than maximum, or a read comes short.
bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes, uint32_t maximum);
// SHA-256 of the bytes equals the hexadecimal text, ignoring case.
bool BufferSha256Matches(const std::vector<uint8_t>& bytes, const char* expectedHex);

// Read access with read sharing only on the stateful pack's four files, in the order
// bcm, bin, blp, lnk; the destructor closes what is open.
struct PackReadLocks {
  HANDLE handles[4] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};

  PackReadLocks() = default;
  PackReadLocks(const PackReadLocks&) = delete;
  PackReadLocks& operator=(const PackReadLocks&) = delete;
  ~PackReadLocks();
  // The first file that does not open gives false; what opened stays for the destructor.
  bool Open(const Pack& pack);
};

#ifdef VESK_TEST_SEAMS
// In place of the shipped identity (null: the shipped one again).
void UseStatefulIdentityForTests(const CostumePackDigests* identity);
#endif

}  // namespace vesk::extra
