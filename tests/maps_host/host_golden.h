// The host-class records as the tests expect them, written byte by byte from the host's
// Dojo code (testsupport/fake_dojo.h) and the record layouts, with every relative call
// aimed at a host address worked out by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "common/host/host_address.h"
#include "testsupport/fake_dojo.h"

namespace hostgolden {

using Bytes = std::vector<uint8_t>;
namespace dojo = vesk::test::dojo;

inline uint32_t H(uint32_t offset) { return static_cast<uint32_t>(vesk::HostAt(offset)); }

// Where the seven kept calls of the Dojo init lead (host offsets), from its bytes.
inline constexpr uint32_t kInitTargets[7] = {0x59CC80, 0x59F4D0, 0x3D4920, 0x3D3F30, 0x590D30, 0x38A280, 0x674480};
inline constexpr uint32_t kInitCalls[7] = {7, 18, 34, 43, 51, 58, 64};

// A record of size bytes at address.
class Golden {
 public:
  Golden(uint32_t address, size_t size) : address_(address), bytes_(size, 0) {}
  Golden& At(uint32_t at) {
    at_ = at;
    return *this;
  }
  Golden& Put(const Bytes& bytes) {
    for (uint8_t byte : bytes) bytes_.at(at_++) = byte;
    return *this;
  }
  Golden& U32(uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.at(at_++) = static_cast<uint8_t>(value >> (8 * i));
    return *this;
  }
  // opcode and the displacement from the end of its 5 bytes to target.
  Golden& Rel(uint8_t opcode, uint32_t target) {
    const uint32_t next = address_ + at_ + 5;
    return Put({opcode}).U32(target - next);
  }
  const Bytes& bytes() const { return bytes_; }
  uint32_t address() const { return address_; }

 private:
  uint32_t address_;
  Bytes bytes_;
  uint32_t at_ = 0;
};

// The type word and slots 0..7.
inline void ClassWords(Golden& g, uint32_t slot1, uint32_t slot2, uint32_t slot6, uint32_t slot7) {
  g.At(0).U32(H(0xC52F50)).U32(H(0x287A30)).U32(slot1).U32(slot2);
  for (int i = 0; i < 3; ++i) g.U32(H(dojo::GameEmptyMethod));
  g.U32(slot6).U32(slot7);
}

// Bytes 0 to 68 of the Dojo init at +0x40 with its calls re-aimed.
inline void InitHead(Golden& g) {
  const Bytes init = dojo::InitBytes();
  g.At(0x40).Put(Bytes(init.begin(), init.begin() + 69));
  for (int i = 0; i < 7; ++i) g.At(0x40 + kInitCalls[i]).Rel(0xE8, H(kInitTargets[i]));
}

// PlainHostClass: 219 bytes.
inline Bytes PlainRecord(uint32_t record) {
  Golden g(record, 0x400);
  ClassWords(g, record + 0x40, H(dojo::GameDojoRelease), H(dojo::GameDojoUpdate), H(dojo::GameEmptyMethod));
  InitHead(g);
  g.At(0x85).Put({0x8B, 0x4E, 0x2C, 0x8B, 0x81, 0x10, 0x07, 0x00, 0x00, 0x85, 0xC0,
                  0x74, 0x10, 0x8B, 0x48, 0x1C, 0x83, 0xC4, 0x08, 0x6A, 0x00});
  g.Rel(0xE8, H(0x599930)).Put({0x5F, 0x5E, 0xC3, 0x83, 0xC4, 0x08, 0x5F, 0x5E, 0xC3});
  g.At(0xB8);
  for (int i = 0; i < 4; ++i) g.Put({0xFF, 0x74, 0x24, 0x10});
  g.Rel(0xE8, H(0x2879A0)).Put({0x83, 0xC4, 0x10, 0x85, 0xC0, 0x74, 0x06, 0xC7, 0x00}).U32(record + 4).Put({0xC3});
  return g.bytes();
}

struct KindRecord {
  uint32_t record;
  uint32_t names, first, end;
  uint32_t initialiser, teardown, update;
  uint32_t interfaceTable;  // what the constructor copy names
};

// Ps4HostClass: 1024 bytes.
inline Bytes Ps4Record(const KindRecord& k) {
  Golden g(k.record, 0x400);
  ClassWords(g, k.record + 0x40, k.teardown, k.update, H(dojo::GameEmptyMethod));
  InitHead(g);
  g.At(0x85)
      .Put({0x83, 0xC4, 0x08, 0x56, 0xB8})
      .U32(k.initialiser)
      .Put({0xFF, 0xD0, 0x83, 0xC4, 0x04, 0x5F, 0x5E, 0xC3});
  g.At(0x100).Put(dojo::CtorBytes(H(0)));
  for (int i = 0; i < 5; ++i)
    g.At(0x100 + static_cast<uint32_t>(dojo::kCtorCalls[i])).Rel(0xE8, H(dojo::kCtorCallees[i]));
  g.At(0x1D6).Rel(0xE8, k.record + 0x384);
  g.At(0x153).U32(k.record + 4);
  g.At(0x15F).U32(k.interfaceTable);
  g.At(0x1A8).U32(k.first);
  g.At(0x1AF).U32(k.end);
  g.At(0x1B6).U32(k.names);
  g.At(0x280).Put(dojo::FactoryBytes(H(0)));
  g.At(0x2B2).U32(0x180);
  g.At(0x2E5).Put({0xE8, 0x16, 0xFE, 0xFF, 0xFF});
  g.At(0x384).Put({0x8B, 0x44, 0x24, 0x04, 0x8B, 0x4C, 0x24, 0x08});
  for (uint32_t offset = 0x150; offset <= 0x164; offset += 4) g.Put({0xC7, 0x80}).U32(offset).U32(0);
  g.Put({0x51, 0x8D, 0x90, 0x50, 0x01, 0x00, 0x00, 0x52, 0x50}).Rel(0xE8, H(0x598CF0));
  g.Put({0x83, 0xC4, 0x0C}).Rel(0xE9, H(0x598D90));
  return g.bytes();
}

inline uint32_t WordAt(const Bytes& bytes, uint32_t at) {
  uint32_t value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// Each relative call or jump at a record offset, decoded, reaches its host address.
inline void ExpectReaches(const Bytes& record, uint32_t address, std::vector<std::pair<uint32_t, uint32_t>> targets) {
  for (const auto& [at, target] : targets) {
    const auto rel = static_cast<int32_t>(WordAt(record, at + 1));
    EXPECT_EQ(address + at + 5 + static_cast<uint32_t>(rel), target) << std::hex << "record +0x" << at;
  }
}

// The calls of the Dojo init copy at +0x40 and where they lead.
inline std::vector<std::pair<uint32_t, uint32_t>> InitHeadTargets() {
  std::vector<std::pair<uint32_t, uint32_t>> targets;
  for (int i = 0; i < 7; ++i) targets.emplace_back(0x40 + kInitCalls[i], H(kInitTargets[i]));
  return targets;
}

inline void ExpectSameBytes(const Bytes& actual, const Bytes& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t at = 0; at < expected.size(); ++at) {
    ASSERT_EQ(actual[at], expected[at]) << std::hex << "record +0x" << at;
  }
}

}  // namespace hostgolden
