/*
 * Computes SHA-256 digests through the Windows CryptoAPI and writes them as lower-case hexadecimal
 * text. Sha256Hash owns a provider and a hash object; Sha256Session also owns an open file handle
 * and drives the read, hash and finish steps in a loop over a caller-sized buffer. The path-only
 * Sha256File overloads open the file and allocate a 64 KiB buffer, while the third overload reads
 * through the caller's buffer. Sha256Bytes hashes memory in one call, and VerifyFileSha256
 * compares a file's length and digest with expected values.
 */
#include "common/data/file_digest.h"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace vesk {
namespace {

// Size of the buffer that the path-only overloads allocate for each ReadFile call.
constexpr DWORD kReadChunk = 0x10000;
// A SHA-256 digest is 32 bytes, which become 64 hexadecimal characters.
constexpr DWORD kDigestSize = 32;

// Owns the provider and the hash, and releases them on every path.
class Sha256Hash {
 public:
  Sha256Hash() = default;
  // The hash is destroyed before the provider that created it is released.
  ~Sha256Hash() {
    if (hash_ != 0) CryptDestroyHash(hash_);
    if (provider_ != 0) CryptReleaseContext(provider_, 0);
  }
  Sha256Hash(const Sha256Hash&) = delete;
  Sha256Hash& operator=(const Sha256Hash&) = delete;

  // Must succeed before Add or Finish. CRYPT_VERIFYCONTEXT acquires a context without a key
  // container, since hashing needs no stored keys.
  bool Begin() {
    return CryptAcquireContextW(&provider_, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) &&
           CryptCreateHash(provider_, CALG_SHA_256, 0, 0, &hash_);
  }
  bool Add(const uint8_t* data, DWORD n) { return CryptHashData(hash_, data, n, 0) != 0; }
  bool Finish(uint8_t (&digest)[kDigestSize]) {
    DWORD length = kDigestSize;
    // Fails unless exactly 32 bytes come back, so a digest of any other length is never formatted.
    return CryptGetHashParam(hash_, HP_HASHVAL, digest, &length, 0) && length == kDigestSize;
  }

 private:
  HCRYPTPROV provider_ = 0;
  HCRYPTHASH hash_ = 0;
};

// Each byte becomes two characters, high nibble first: 0xA7 becomes "a7".
void ToHex(const uint8_t (&digest)[kDigestSize], char hex[65]) {
  static const char kHex[] = "0123456789abcdef";
  for (DWORD i = 0; i < kDigestSize; ++i) {
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 0xF];
  }
  hex[64] = '\0';
}

// Owns the file and its hash, and releases them on every path.
class Sha256Session {
 public:
  explicit Sha256Session(HANDLE file) : file_(file) {}
  // Closes the file even when Run stops early; hash_ is released afterwards by its own destructor.
  ~Sha256Session() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  Sha256Session(const Sha256Session&) = delete;
  Sha256Session& operator=(const Sha256Session&) = delete;

  bool Run(std::span<uint8_t> chunk, char hex[65], uint64_t* size) {
    if (file_ == INVALID_HANDLE_VALUE || chunk.empty()) return false;
    // ReadFile takes a DWORD count, so a buffer larger than MAXDWORD is still read in pieces of
    // MAXDWORD bytes.
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(chunk.size(), MAXDWORD));
    if (!hash_.Begin()) return false;
    uint64_t total = 0;
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(file_, chunk.data(), piece, &got, nullptr)) return false;
      // A successful read of zero bytes marks the end of the file.
      if (got == 0) break;
      if (!hash_.Add(chunk.data(), got)) return false;
      total += got;
    }
    uint8_t digest[kDigestSize];
    if (!hash_.Finish(digest)) return false;
    ToHex(digest, hex);
    // The size is written only after the whole file was hashed.
    if (size != nullptr) *size = total;
    return true;
  }

 private:
  HANDLE file_;
  Sha256Hash hash_;
};

HANDLE OpenForHash(const wchar_t* path) {
  return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE OpenForHash(const char* path) {
  return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

template <typename Char>
bool Verify(const Char* path, uint64_t expectedSize, const char* expectedHex) {
  if (path == nullptr || expectedHex == nullptr) return false;
  char hex[65];
  uint64_t size = 0;
  // An unreadable file fails here, before any comparison.
  if (!Sha256File(path, hex, &size)) return false;
  // An expected size of zero skips the length check, so only the digest decides.
  if (expectedSize != 0 && size != expectedSize) return false;
  // The comparison is exact, so an upper-case expectedHex never matches.
  return std::strcmp(hex, expectedHex) == 0;
}

}  // namespace

bool Sha256File(const wchar_t* path, char hex[65], uint64_t* size) {
  if (path == nullptr) return false;
  std::vector<uint8_t> chunk(kReadChunk);
  // A failed open yields INVALID_HANDLE_VALUE, which Run refuses at once and the destructor leaves
  // alone.
  return Sha256Session(OpenForHash(path)).Run(chunk, hex, size);
}

bool Sha256File(const char* path, char hex[65], uint64_t* size) {
  if (path == nullptr) return false;
  std::vector<uint8_t> chunk(kReadChunk);
  return Sha256Session(OpenForHash(path)).Run(chunk, hex, size);
}

// The caller's buffer size sets the size of each read; an empty buffer fails.
bool Sha256File(const char* path, std::span<uint8_t> buffer, char hex[65], uint64_t* size) {
  if (path == nullptr) return false;
  return Sha256Session(OpenForHash(path)).Run(buffer, hex, size);
}

bool Sha256Bytes(std::span<const uint8_t> bytes, char hex[65]) {
  // CryptHashData takes a DWORD length, so larger inputs are refused rather than hashed only in
  // part.
  if (bytes.size() > MAXDWORD) return false;
  Sha256Hash hash;
  uint8_t digest[kDigestSize];
  if (!hash.Begin() || !hash.Add(bytes.data(), static_cast<DWORD>(bytes.size())) || !hash.Finish(digest)) return false;
  ToHex(digest, hex);
  return true;
}

bool VerifyFileSha256(const wchar_t* path, uint64_t expectedSize, const char* expectedHex) {
  return Verify(path, expectedSize, expectedHex);
}

bool VerifyFileSha256(const char* path, uint64_t expectedSize, const char* expectedHex) {
  return Verify(path, expectedSize, expectedHex);
}

}  // namespace vesk
