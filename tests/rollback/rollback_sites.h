// Stock bytes of the host sites VeskRollback checks at start-up, written into the fake
// host by the tests.
#pragma once

#include <cstdint>
#include <vector>

#include "common/host/host_address.h"
#include "testsupport/fake_host.h"

namespace vesk::rollback {

inline std::vector<uint8_t> Le32(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

// E8 rel32 at a host offset, to an absolute target below 4 GiB.
inline void WriteCall(uint32_t site, uintptr_t target) {
  const uintptr_t from = HostAt(site) + 5;
  std::vector<uint8_t> bytes = {0xE8};
  const auto rel = Le32(static_cast<uint32_t>(target - from));
  bytes.insert(bytes.end(), rel.begin(), rel.end());
  test::WriteHost(site, bytes);
}

inline void WriteWithAddress(uint32_t site, std::vector<uint8_t> head, uint32_t offset, std::vector<uint8_t> tail) {
  const auto address = Le32(static_cast<uint32_t>(HostAt(offset)));
  head.insert(head.end(), address.begin(), address.end());
  head.insert(head.end(), tail.begin(), tail.end());
  test::WriteHost(site, head);
}

// The five core sites, the checkpoint sites, the fight step's first instruction and the
// zone sites of the supported build.
inline void WriteCoreSites() {
  WriteCall(0x3F6829, HostAt(0x3F52B0));
  WriteCall(0x3F4B1A, HostAt(0x423690));
  test::WriteHost(0x597AA0, {0x55});
  WriteCall(0x3F4C35, HostAt(0x597AA0));
  WriteCall(0x3F7E97, HostAt(0x52ABC0));
  WriteWithAddress(0x423420, {0x8B, 0x0D}, 0x108B490, {});
  test::WriteHost(0x337A10, {0x55, 0x8B, 0xEC, 0x6A, 0xFF});
  test::WriteHost(0x3F6857, {0xE8, 0xB4, 0x11, 0xF4, 0xFF});
  test::WriteHost(0xC64D0, {0x55, 0x8B, 0xEC, 0x56, 0x8B, 0xF1});
  test::WriteHost(0x59EC00, {0x55, 0x8B, 0xEC, 0x6A, 0xFF, 0x68});
  test::WriteHost(0x59ED20, {0x55, 0x8B, 0xEC, 0x6A, 0xFF, 0x68});
  test::WriteHost(0x7CBB80, {0x55, 0x8B, 0xEC, 0x83, 0xC1, 0x04, 0x8B, 0x01, 0x8B, 0x40, 0x14, 0x5D, 0xFF, 0xE0});
  WriteWithAddress(0x3F6810, {0xA0}, 0x1087A09, {});
  WriteWithAddress(0x5964C0, {0xA1}, 0x2072580, {0x8B, 0x40, 0x0C});
  WriteWithAddress(0x597AF0, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08, 0x8B, 0x0D}, 0x2072580, {0x50});
  WriteWithAddress(0x597B10, {0x8B, 0x0D}, 0x2072580, {0xE9});
  test::WriteHost(0x597940, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08, 0x83, 0xEC, 0x10, 0x56, 0x8B, 0xF1});
}

}  // namespace vesk::rollback
