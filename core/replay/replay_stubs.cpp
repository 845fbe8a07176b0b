/*
 * Builds x86 byte sequences meant to sit at address `at`; vesk::StubBuilder encodes each relative
 * call or jump against that address. The guarded calls built by AppelGarde save the flags and
 * general registers around a function that gets ecx as its one stack argument. Each stub holds
 * only the addresses passed to it; where the bytes go is left to the caller.
 */
#include "core/replay/replay_stubs.h"

#include <span>

#include "common/code/stub_builder.h"
#include "common/code/x86_code.h"
#include "core/replay/replay_actions.h"

namespace {

constexpr uint8_t kPushfd = 0x9C;
constexpr uint8_t kPushad = 0x60;
constexpr uint8_t kPopad = 0x61;
constexpr uint8_t kPopfd = 0x9D;
constexpr uint8_t kPushEcx = 0x51;
constexpr uint8_t kPopEcx = 0x59;
constexpr uint8_t kRet = 0xC3;

// pushfd; pushad; push ecx; call fonction; add esp, 4; popad; popfd
vesk::StubBuilder& AppelGarde(vesk::StubBuilder& code, uintptr_t fonction) {
  return code.Bytes({kPushfd, kPushad, kPushEcx})
      .Rel32(vesk::kOpCall, fonction)
      .Bytes({0x83, 0xC4, 0x04, kPopad, kPopfd});
}

}  // namespace

std::vector<uint8_t> ReplayMenu_OctetsMiseAJour(uintptr_t at, uintptr_t avant, uintptr_t cellule, uintptr_t apres) {
  // Ends with kRet. After the guarded call to avant, ecx is pushed before the step through the
  // address at cellule and popped after it, then passed to apres between kPushad and kPopad.
  vesk::StubBuilder code(at);
  AppelGarde(code, avant)
      .Bytes({kPushEcx, 0xFF, 0x15})
      .Absolute(cellule)
      .Bytes({kPopEcx, kPushad, kPushEcx})
      .Rel32(vesk::kOpCall, apres)
      .Bytes({0x83, 0xC4, 0x04, kPopad, kRet});
  return code.Take();
}

std::vector<uint8_t> ReplayMenu_OctetsVision(uintptr_t at, uintptr_t avant, uintptr_t cellule) {
  // Has no kRet of its own: after the guarded call it continues through the address stored at
  // cellule.
  vesk::StubBuilder code(at);
  AppelGarde(code, avant).Bytes({0xFF, 0x25}).Absolute(cellule);
  return code.Take();
}

std::vector<uint8_t> ReplayMenu_OctetsTexte(uintptr_t at, uintptr_t fonction) {
  return vesk::StubBuilder(at)
      .Bytes({kPushEcx, 0x52, 0xFF, 0x74, 0x24, 0x14, 0xFF, 0x74, 0x24, 0x14, 0xFF, 0x74, 0x24, 0x14})
      .Rel32(vesk::kOpCall, fonction)
      .Bytes({0x83, 0xC4, 0x0C, 0x5A, kPopEcx, kRet})
      .Take();
}

std::vector<uint8_t> ReplayMenu_OctetsFiltreSon(uintptr_t at, uintptr_t muet, uintptr_t cellule) {
  // Tests the flag at muet and the sound values kSonCurseur and kSonRefus; only when none of them
  // branches away does it continue through the address at cellule, and otherwise it ends at kRet.
  return vesk::StubBuilder(at)
      .Bytes({0x83, 0x3D})
      .Absolute(muet)
      .Bytes({0x00, 0x74, 0x14, 0x81, 0x7C, 0x24, 0x04})
      .U32(kSonCurseur)
      .Bytes({0x74, 0x10, 0x81, 0x7C, 0x24, 0x04})
      .U32(kSonRefus)
      .Bytes({0x74, 0x06, 0xFF, 0x25})
      .Absolute(cellule)
      .Bytes({0x31, 0xC0, kRet})
      .Take();
}

std::vector<uint8_t> ReplayMenu_OctetsTrampoline(uintptr_t at, const uint8_t* deplaces, size_t n, uintptr_t suite) {
  // The displaced bytes are copied verbatim, so they must not hold position-relative instructions;
  // the relative jump to suite follows them.
  return vesk::StubBuilder(at).Bytes(std::span(deplaces, n)).Rel32(vesk::kOpJump, suite).Take();
}
