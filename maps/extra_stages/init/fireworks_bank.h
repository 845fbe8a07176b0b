// The FIREWORKS ambience bank: the stage's separate effect file read into memory for a
// host, checked by its size and SHA-256 before it is kept, and the records that hold it
// until the host's next initialiser or its teardown drop them. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TarnMaps::ExtraStages {

inline constexpr uint32_t kFireworksBankBytes = 506496;  // 0x7BA80
inline constexpr char kFireworksBankFile[] = "maps\\PS4Stages\\FIREWORKS\\FIREWORKS_EFF.TMC";
inline constexpr size_t kBankPathLimit = 259;  // characters, the terminator apart

// The SHA-256 (lower-case hexadecimal) of the effect file this build accepts. Not
// recorded yet: empty, which no file matches, so the bank is refused until it is.
inline constexpr char kFireworksEffectDigest[] = "";

// True when buffer holds exactly kFireworksBankBytes bytes whose SHA-256 is the
// accepted digest. A wrong size is refused before anything is hashed.
bool CheckEffectFileDigest(const uint8_t* buffer, size_t size);

struct FireworksAmbientBank {
  uint32_t host;
  uint32_t state;  // the sky show's ambience state; 0 until the driver builds it
  std::vector<uint8_t> bytes;
};
std::vector<FireworksAmbientBank>& FireworksAmbientBanks();

// Stops and frees an ambience state; given by the sky show's driver, which builds them.
using AmbientStateRelease = void (*)(uint32_t state);
AmbientStateRelease& AmbientStateReleaser();

// Erases the host's records, releasing each one's ambience state first.
void DropAmbientBanks(uintptr_t host);

// Reads the bank under the game folder and, when it passes the size and digest checks,
// keeps it for the host (the buffer moved in). One line for each refusal.
void LoadAmbientBank(uintptr_t host);

#ifdef VESK_TEST_SEAMS
// Makes the digest check accept hex instead of the build's digest (nullptr: the build's).
void SetEffectFileDigestForTest(const char* hex);
#endif

}  // namespace TarnMaps::ExtraStages
