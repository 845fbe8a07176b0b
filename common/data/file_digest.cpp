#include "common/data/file_digest.h"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace vesk {
namespace {

constexpr DWORD kReadChunk = 0x10000;
constexpr DWORD kDigestSize = 32;

// Owns the file, the provider and the hash, and releases them on every path.
class Sha256Session {
 public:
  explicit Sha256Session(HANDLE file) : file_(file) {}
  ~Sha256Session() {
    if (hash_ != 0) CryptDestroyHash(hash_);
    if (provider_ != 0) CryptReleaseContext(provider_, 0);
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  Sha256Session(const Sha256Session&) = delete;
  Sha256Session& operator=(const Sha256Session&) = delete;

  bool Run(std::span<uint8_t> chunk, char hex[65], uint64_t* size) {
    if (file_ == INVALID_HANDLE_VALUE || chunk.empty()) return false;
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(chunk.size(), MAXDWORD));
    if (!CryptAcquireContextW(&provider_, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) return false;
    if (!CryptCreateHash(provider_, CALG_SHA_256, 0, 0, &hash_)) return false;
    uint64_t total = 0;
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(file_, chunk.data(), piece, &got, nullptr)) return false;
      if (got == 0) break;
      if (!CryptHashData(hash_, chunk.data(), got, 0)) return false;
      total += got;
    }
    BYTE digest[kDigestSize];
    DWORD length = sizeof digest;
    if (!CryptGetHashParam(hash_, HP_HASHVAL, digest, &length, 0) || length != kDigestSize) return false;
    static const char kHex[] = "0123456789abcdef";
    for (DWORD i = 0; i < kDigestSize; ++i) {
      hex[2 * i] = kHex[digest[i] >> 4];
      hex[2 * i + 1] = kHex[digest[i] & 0xF];
    }
    hex[64] = '\0';
    if (size != nullptr) *size = total;
    return true;
  }

 private:
  HANDLE file_;
  HCRYPTPROV provider_ = 0;
  HCRYPTHASH hash_ = 0;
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
  if (!Sha256File(path, hex, &size)) return false;
  if (expectedSize != 0 && size != expectedSize) return false;
  return std::strcmp(hex, expectedHex) == 0;
}

}  // namespace

bool Sha256File(const wchar_t* path, char hex[65], uint64_t* size) {
  if (path == nullptr) return false;
  std::vector<uint8_t> chunk(kReadChunk);
  return Sha256Session(OpenForHash(path)).Run(chunk, hex, size);
}

bool Sha256File(const char* path, char hex[65], uint64_t* size) {
  if (path == nullptr) return false;
  std::vector<uint8_t> chunk(kReadChunk);
  return Sha256Session(OpenForHash(path)).Run(chunk, hex, size);
}

bool Sha256File(const char* path, std::span<uint8_t> buffer, char hex[65], uint64_t* size) {
  if (path == nullptr) return false;
  return Sha256Session(OpenForHash(path)).Run(buffer, hex, size);
}

bool VerifyFileSha256(const wchar_t* path, uint64_t expectedSize, const char* expectedHex) {
  return Verify(path, expectedSize, expectedHex);
}

bool VerifyFileSha256(const char* path, uint64_t expectedSize, const char* expectedHex) {
  return Verify(path, expectedSize, expectedHex);
}

}  // namespace vesk
