/*
 * Loads the FIREWORKS ambient bank file from the game folder for a host once its exact size and
 * SHA-256 digest check out, and keeps the bytes in a process-wide list keyed by host address.
 * DropAmbientBanks removes a host's entries and passes any non-zero state to the release routine
 * set through AmbientStateReleaser. The digest compared against can be changed only in test-seam
 * builds.
 */
#include "maps/extra_stages/init/fireworks_bank.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "common/data/file_digest.h"
#include "maps/extra_stages/core/extra_stages.h"

namespace TarnMaps::ExtraStages {
namespace {

// 64 hex digits of a SHA-256 digest plus the terminator.
constexpr size_t kDigestText = 65;

const char* g_digest = kFireworksEffectDigest;
AmbientStateRelease g_release = nullptr;

struct FileCloser {
  // The deleter closes the file on every return path of ReadBank.
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

enum class BankRead { Read, Unavailable, Refused };

// The file rule: exactly kFireworksBankBytes bytes, taken in one read, and nothing
// after them.
BankRead ReadBank(const std::string& path, std::vector<uint8_t>& bytes) {
  const File file(std::fopen(path.c_str(), "rb"));
  if (file == nullptr) return BankRead::Unavailable;
  bytes.resize(kFireworksBankBytes);
  // A short read, including a smaller file, is refused.
  if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return BankRead::Refused;
  // One more readable byte means the file is longer than the bank; a stream error is refused too.
  if (std::fgetc(file.get()) != EOF || std::ferror(file.get()) != 0) return BankRead::Refused;
  return BankRead::Read;
}

}  // namespace

bool CheckEffectFileDigest(const uint8_t* buffer, size_t size) {
  if (buffer == nullptr || size != kFireworksBankBytes) return false;
  char hex[kDigestText];
  if (!vesk::Sha256Bytes(std::span<const uint8_t>(buffer, size), hex)) return false;
  return std::strcmp(hex, g_digest) == 0;
}

std::vector<FireworksAmbientBank>& FireworksAmbientBanks() {
  static std::vector<FireworksAmbientBank> banks;
  return banks;
}

// Returns a reference so a caller can set the routine; until it is set, dropped states are not
// released.
AmbientStateRelease& AmbientStateReleaser() { return g_release; }

void DropAmbientBanks(uintptr_t host) {
  std::erase_if(FireworksAmbientBanks(), [host](const FireworksAmbientBank& bank) {
    if (bank.host != static_cast<uint32_t>(host)) return false;
    // Entries with state 0, or dropped while no routine is set, are removed without a call.
    if (bank.state != 0 && g_release != nullptr) g_release(bank.state);
    return true;
  });
}

void LoadAmbientBank(uintptr_t host) {
  const std::string path = EsGameFolder() + kFireworksBankFile;
  std::vector<uint8_t> bytes;
  // An overlong path counts as unavailable and is never opened.
  const BankRead read = path.size() > kBankPathLimit ? BankRead::Unavailable : ReadBank(path, bytes);
  if (read == BankRead::Unavailable) {
    EsLog("Fireworks ambient: bank unavailable.");
    return;
  }
  if (read == BankRead::Refused) {
    EsLog("Fireworks ambient: bank size/read refused.");
    return;
  }
  if (!CheckEffectFileDigest(bytes.data(), bytes.size())) {
    EsLog("Fireworks ambient: bank identity refused.");
    return;
  }
  // The state starts at 0; no earlier entry of the host is checked, and DropAmbientBanks removes
  // all of a host's entries at once.
  FireworksAmbientBanks().push_back({static_cast<uint32_t>(host), 0, std::move(bytes)});
}

#ifdef VESK_TEST_SEAMS
// A null argument restores the built-in digest.
void SetEffectFileDigestForTest(const char* hex) { g_digest = hex != nullptr ? hex : kFireworksEffectDigest; }
#endif

}  // namespace TarnMaps::ExtraStages
