// SHA-256 through bcrypt (CNG).
#include <windows.h>
#include <bcrypt.h>

#include "installer/zip/sha256.h"

namespace {

// Each ReadFile in Sha256File asks for this many bytes, so a large file is hashed in 64 KiB steps
// through FileBuffer.
constexpr DWORD FileBufferBytes = 64 * 1024;
constexpr DWORD DigestBytes = 32;
// Process-wide like the open zip: used by one thread at a time (the worker protocol).
unsigned char FileBuffer[FileBufferBytes];

// Writes two characters per byte, high nibble first, then a NUL at index 64, so out needs 65
// characters; a byte 0xA3 becomes "a3".
void HexDigest(const unsigned char* digest, char* out) {
  static const char Hex[] = "0123456789abcdef";
  for (DWORD i = 0; i < DigestBytes; ++i) {
    out[2 * i] = Hex[digest[i] >> 4];
    out[2 * i + 1] = Hex[digest[i] & 15];
  }
  out[2 * DigestBytes] = 0;
}

// BCryptHashData takes a ULONG count, so n is fed in pieces of at most 1 GiB: 3 GiB takes three
// calls. When n is 0 no call is made and the result is true.
bool HashData(Sha256Context* ctx, const void* data, size_t n) {
  auto* p = static_cast<unsigned char*>(const_cast<void*>(data));
  constexpr size_t Piece = 1u << 30;  // BCryptHashData takes a 32-bit count
  while (n) {
    const ULONG want = ULONG(n < Piece ? n : Piece);
    if (!BCRYPT_SUCCESS(BCryptHashData(BCRYPT_HASH_HANDLE(ctx->hash), p, want, 0))) return false;
    p += want;
    n -= want;
  }
  return true;
}

}  // namespace

// Both handles are cleared first, so after a failed begin Sha256FinishHex has nothing to release.
// The provider is closed here when the hash object cannot be created.
int Sha256Begin(Sha256Context* ctx) {
  ctx->provider = nullptr;
  ctx->hash = nullptr;
  BCRYPT_ALG_HANDLE provider = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return 0;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!BCRYPT_SUCCESS(BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0))) {
    BCryptCloseAlgorithmProvider(provider, 0);
    return 0;
  }
  ctx->provider = provider;
  ctx->hash = hash;
  return 1;
}

// Releases and clears both handles whether or not finishing succeeded, so one call ends the
// context. out is emptied before the digest is written, so a failure leaves an empty string.
int Sha256FinishHex(Sha256Context* ctx, char* out) {
  unsigned char digest[DigestBytes];
  const bool done = ctx->hash && BCRYPT_SUCCESS(BCryptFinishHash(BCRYPT_HASH_HANDLE(ctx->hash), digest, DigestBytes, 0));
  if (ctx->hash) BCryptDestroyHash(BCRYPT_HASH_HANDLE(ctx->hash));
  if (ctx->provider) BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE(ctx->provider), 0);
  ctx->hash = nullptr;
  ctx->provider = nullptr;
  out[0] = 0;
  if (!done) return 0;
  HexDigest(digest, out);
  return 1;
}

int Sha256File(const wchar_t* path, char* out) {
  out[0] = 0;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  Sha256Context ctx;
  if (!Sha256Begin(&ctx)) {
    CloseHandle(file);
    return 0;
  }
  // A read error is not the end of the file: a digest of part of it would be wrong.
  bool good = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, FileBuffer, FileBufferBytes, &got, nullptr)) {
      good = false;
      break;
    }
    // A successful read of 0 bytes is the end of the file.
    if (got == 0) break;
    if (!HashData(&ctx, FileBuffer, got)) {
      good = false;
      break;
    }
  }
  CloseHandle(file);
  // Finishing runs even after a failed read or hash step, so the handles are released on every
  // path.
  const int finished = Sha256FinishHex(&ctx, out);
  if (!good) out[0] = 0;
  return good && finished ? 1 : 0;
}

// For n of 0, HashData makes no call and the result is the digest of empty input.
int Sha256Buffer(const void* data, size_t n, char* out) {
  out[0] = 0;
  Sha256Context ctx;
  if (!Sha256Begin(&ctx)) return 0;
  const bool good = HashData(&ctx, data, n);
  const int finished = Sha256FinishHex(&ctx, out);
  if (!good) out[0] = 0;
  return good && finished ? 1 : 0;
}
