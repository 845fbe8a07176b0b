// The payload-file check of the stage parts: exact size and SHA-256.
#pragma once

#include <cstdint>

namespace TarnMaps {

// One row of a stage part's payload table (the Crimson table): the host resource it
// replaces, what the host holds there before, and the pack file with its size and digest.
struct PayloadEntry {
  uint32_t resourceId;
  uint32_t resourceType;
  uint32_t stockFlags[2];
  uint32_t fileSize;
  const char* storedName;  // expected stored host name, compared byte for byte
  const char* path;        // relative to the game folder
  const char* digest;      // SHA-256, 64 lower-case hexadecimal characters
};
static_assert(sizeof(void*) != 4 || sizeof(PayloadEntry) == 32, "a 32-byte row in the product");

// True when the file exists, holds exactly expectedSize bytes (0: any length, used only
// for the host executable) and its SHA-256 as 64 lower-case hexadecimal characters
// equals expectedDigest.
bool VerifyPayloadFile(const char* path, uint32_t expectedSize, const char* expectedDigest);

}  // namespace TarnMaps
