/*
 * Rejects a null path or digest with false and otherwise hands the size and SHA-256 check to
 * vesk::VerifyFileSha256.
 */
#include "maps/frame/payload.h"

#include "common/data/file_digest.h"

namespace TarnMaps {

bool VerifyPayloadFile(const char* path, uint32_t expectedSize, const char* expectedDigest) {
  if (path == nullptr || expectedDigest == nullptr) return false;
  return vesk::VerifyFileSha256(path, expectedSize, expectedDigest);
}

}  // namespace TarnMaps
