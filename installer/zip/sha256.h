// SHA-256 through the Windows CNG functions (bcrypt), as 64 lower-case hexadecimal
// characters and a NUL.
#pragma once

#include <cstddef>

constexpr size_t Sha256HexCapacity = 65;

// Provider and hash handles (BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE). Callers feed data
// between Sha256Begin and Sha256FinishHex with BCryptHashData on hash.
struct Sha256Context {
  void* provider;
  void* hash;
};

// Opens the "SHA256" provider and a hash object: 1, or 0 with nothing held.
int Sha256Begin(Sha256Context* ctx);
// Finishes the hash, destroys the hash object, closes the provider, writes the digest
// into out (65 characters): 1, or 0 when finishing failed (out is then empty).
int Sha256FinishHex(Sha256Context* ctx, char* out);

// The file's digest (read in 64 KiB pieces through one program-wide buffer): 1, or 0
// when the file cannot be opened or the provider cannot be created.
int Sha256File(const wchar_t* path, char* out);
// The digest of n bytes in memory: 1, or 0 when the provider cannot be created.
int Sha256Buffer(const void* data, size_t n, char* out);
