// The payload-file check of the stage parts: exact size and SHA-256.
#pragma once

#include <cstdint>

namespace TarnMaps {

// True when the file exists, holds exactly expectedSize bytes (0: any length, used only
// for the host executable) and its SHA-256 as 64 lower-case hexadecimal characters
// equals expectedDigest.
bool VerifyPayloadFile(const char* path, uint32_t expectedSize, const char* expectedDigest);

}  // namespace TarnMaps
