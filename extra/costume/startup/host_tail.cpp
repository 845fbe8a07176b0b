/*
 * Checks the host before the costume worker hooks the end of its DLC check pass. The start-up
 * functions are compared byte for byte against fixed patterns. The pass's six-byte tail is then
 * classified as either the host's own store or a call into the outside module. A call is accepted
 * only when its target holds the expected nine-byte body and the module's file hashes to the
 * expected SHA-256; g_hashed remembers that answer for one module. The tail is read only after
 * StartupRangeReadable accepts its range, and then through GuardedRead.
 */
#include "extra/costume/startup/host_tail.h"

#include <atomic>
#include <cstring>

#include "common/code/x86_code.h"
#include "common/data/file_digest.h"
#include "common/memory/guarded.h"
#include "extra/costume/glue/host_pattern.h"
#include "extra/costume/startup/cold_guard.h"
#include "extra/costume/startup/startup_state.h"

namespace vesk::extra {
namespace {

// A SHA-256 digest is 32 bytes, so its hex form takes 64 characters plus a terminator: 65.
constexpr size_t kDigestBytes = 32;

// mov [host base + GameStartupBusy], ebx: the host's own end of the pass.
constexpr HostPattern kNativeTailStore = {GameDlcPassHook, 6, {0x89, 0x1D}, 1, {{2, GameStartupBusy}}};

// pushad; push ebx; call +9; popad; ret: the outside module's entry.
constexpr uint8_t kAutoLinkBody[kAutoLinkBodyLength] = {0x60, 0x53, 0xE8, 0x09, 0x00, 0x00, 0x00, 0x61, 0xC3};

// Offsets are from the host base. StartupHostCodeMatches checks them in order and fails on the
// first pattern that differs.
constexpr HostPattern kStartupCode[] = {
    {0x430490, 16, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x0C, 0x56, 0x8B, 0x75, 0x08, 0x6A, 0x00, 0x6A, 0x01, 0x50, 0x56}},
    {0x436ED0, 11, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08, 0x83, 0xEC, 0x10, 0x85, 0xC0}},
    {0xCD140, 7, {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x30, 0xA1}},
    {0xCC280, 6, {0x55, 0x8B, 0xEC, 0x6A, 0xFF, 0x68}},
    {0x437360, 10, {0x55, 0x8B, 0xEC, 0x80, 0x7D, 0x08, 0x00, 0x0F, 0x95, 0xC0}},
    {kDlcPassContinue, 6, {0x33, 0xCD, 0x33, 0xC0, 0x5B, 0xE8}},
    // The operand of the A1 in the costume-list switch: the host's costume-list table.
    {0xCD147, 4, {}, 1, {{0, 0xF0E700}}},
};

// A one-entry memo of the last module hashed, so the file is not hashed again on each poll.
struct HashedModule {
  HMODULE module = nullptr;
  bool matches = false;
};

HashedModule g_hashed;
#ifdef VESK_TEST_SEAMS
std::atomic<const ModuleDigest*> g_testDigest{nullptr};
#endif

// The test digest, when one is set, replaces kAutoLinkDigest.
const ModuleDigest& AutoLinkDigest() {
#ifdef VESK_TEST_SEAMS
  if (const ModuleDigest* digest = g_testDigest.load()) return *digest;
#endif
  return kAutoLinkDigest;
}

bool PatternAt(const HostPattern& pattern, uintptr_t base) {
  const PatternBytes expected = ExpectedBytes(pattern, base);
  return StartupBytesEqual(base + pattern.offset, expected.data(), pattern.length);
}

// Any attributes count, so a directory with the module's name also reads as present.
bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Lower-case hex, high nibble first: the byte 0xA7 becomes "a7". The result is always 64
// characters and then the terminator.
void HexOf(const uint8_t (&bytes)[kDigestBytes], char (&hex)[2 * kDigestBytes + 1]) {
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < kDigestBytes; ++i) {
    hex[2 * i] = kHex[bytes[i] >> 4];
    hex[2 * i + 1] = kHex[bytes[i] & 0xF];
  }
  hex[2 * kDigestBytes] = '\0';
}

}  // namespace

const char* TailModeName(TailMode mode) {
  return mode == TailMode::kAutoLink ? "verified AutoLink chain" : "native store";
}

// The store pattern wins only when the outside module is neither loaded nor on disk; if its file
// exists, the worker must keep waiting for the call (kNone). A call candidate needs the call
// opcode first, the nop at kRel32Size and a loaded module. Its rel32 is decoded from the hook
// site, and the target must equal outsideBase + 0x4BB80.
TailMode ClassifyTail(std::span<const uint8_t, kDlcTailLength> tail, uintptr_t hostBase, uintptr_t outsideBase,
                      bool outsideFilePresent) {
  const PatternBytes store = ExpectedBytes(kNativeTailStore, hostBase);
  if (std::memcmp(tail.data(), store.data(), kDlcTailLength) == 0) {
    return outsideBase == 0 && !outsideFilePresent ? TailMode::kNativeStore : TailMode::kNone;
  }
  if (tail[0] != kOpCall || tail[kRel32Size] != kOpNop || outsideBase == 0) return TailMode::kNone;
  const uintptr_t target = DecodeRel32Target(hostBase + GameDlcPassHook, tail.data());
  return target == outsideBase + kAutoLinkEntry ? TailMode::kAutoLink : TailMode::kNone;
}

// The same handle gets its stored answer without rehashing, a failed hash included. A path that
// fails or is cut is refused without being stored.
bool AutoLinkModuleMatches(HMODULE module) {
  if (module == nullptr) return false;
  if (module == g_hashed.module) return g_hashed.matches;
  const ModuleDigest& digest = AutoLinkDigest();
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
  if (!digest.known || length == 0 || length >= MAX_PATH) return false;
  char hex[2 * kDigestBytes + 1];
  char expected[2 * kDigestBytes + 1];
  HexOf(digest.bytes, expected);
  const bool matches = Sha256File(path, hex, nullptr) && std::strcmp(hex, expected) == 0;
  g_hashed = {module, matches};
  return matches;
}

// autoLinkTarget is written only on the kAutoLink result; any other result leaves it untouched.
TailMode ReadTailMode(uintptr_t* autoLinkTarget) {
  const uintptr_t base = CostumeStartupBase();
  const uintptr_t site = base + GameDlcPassHook;
  uint8_t tail[kDlcTailLength] = {};
  if (!StartupRangeReadable(site, kDlcTailLength) || !GuardedRead(tail, site, kDlcTailLength)) return TailMode::kNone;
  HMODULE outside = GetModuleHandleA(kOutsideModule);
  const auto outsideBase = reinterpret_cast<uintptr_t>(outside);
  const TailMode mode = ClassifyTail(tail, base, outsideBase, FileExists(GameFolderPath(kOutsideModule)));
  if (mode != TailMode::kAutoLink) return mode;
  const uintptr_t target = outsideBase + kAutoLinkEntry;
  if (!StartupBytesEqual(target, kAutoLinkBody, kAutoLinkBodyLength) || !AutoLinkModuleMatches(outside))
    return TailMode::kNone;
  *autoLinkTarget = target;
  return TailMode::kAutoLink;
}

bool StartupHostCodeMatches() {
  const uintptr_t base = CostumeStartupBase();
  for (const HostPattern& pattern : kStartupCode) {
    if (!PatternAt(pattern, base)) return false;
  }
  return true;
}

#ifdef VESK_TEST_SEAMS
// Clearing g_hashed makes the next check hash the file again against the new digest.
void UseAutoLinkDigestForTests(const ModuleDigest* digest) {
  g_testDigest.store(digest);
  g_hashed = {};
}
#endif

}  // namespace vesk::extra
