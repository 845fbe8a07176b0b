// SHA-256 of a file (or of bytes in memory) through CryptoAPI, compared as lower-case hexadecimal text.
#pragma once

#include <cstdint>
#include <span>

namespace vesk {

// SHA-256 of the whole file as 64 lower-case hexadecimal characters plus NUL, and its
// length in bytes. False when the file cannot be read or hashed.
bool Sha256File(const wchar_t* path, char hex[65], uint64_t* size);
bool Sha256File(const char* path, char hex[65], uint64_t* size);
// The same, read in pieces of the caller's buffer (its size is the size of each read).
bool Sha256File(const char* path, std::span<uint8_t> buffer, char hex[65], uint64_t* size);

// SHA-256 of bytes held in memory, as 64 lower-case hexadecimal characters plus NUL.
// False when the bytes cannot be hashed.
bool Sha256Bytes(std::span<const uint8_t> bytes, char hex[65]);

// The file exists, holds exactly expectedSize bytes (0: any length) and its digest
// equals expectedHex exactly.
bool VerifyFileSha256(const wchar_t* path, uint64_t expectedSize, const char* expectedHex);
bool VerifyFileSha256(const char* path, uint64_t expectedSize, const char* expectedHex);

}  // namespace vesk
