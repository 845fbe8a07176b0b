// The Danger Zone jumps as the Crimson part recognises them, from hand-made shapes on
// the fake host: each shape at its own site, and the changes that make a jump foreign.
#include "maps/crimson/dnz_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "tests/maps_crimson/crimson_fixture.h"
#include "testsupport/fake_host.h"

namespace crimsontest {
namespace {

using TarnMaps::Crimson::DnzHookShape;
using TarnMaps::Crimson::RecognizeDnzHook;
using vesk::test::Host;
using vesk::test::WriteHost;

// Host offset where both shape writers put their stub; every case rewrites it, and a recognised
// hook must report the host address of exactly this offset as its target.
constexpr uint32_t kStubAt = 0x1F12000;

// Appends the lowest byte first: 0x11223344 becomes 44 33 22 11.
void PutU32(Bytes& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The displacement counts from the end of the five bytes appended here: a jump at 0x1000 to 0x1F00
// stores 0x1F00 - 0x1005 = 0xEFB, and a target below the jump wraps through unsigned subtraction.
void PutJump(Bytes& bytes, uint32_t from, uint32_t to) {
  bytes.push_back(0xE9);
  PutU32(bytes, to - (from + 5));
}

// DNZ-Name's shape: the site's 6 bytes E9 rel32 90, the stub's 24 bytes.
void WriteNameShape(int32_t backOffBy = 0, uint8_t comparedId = 43) {
  // Both ends go through HostAddress because the displacements must be computed between the
  // addresses the host runs them at, not between raw offsets.
  const uint32_t site = dztest::HostAddress(kNameSite);
  const uint32_t stub = dztest::HostAddress(kStubAt);
  Bytes jump;
  PutJump(jump, site, stub);
  jump.push_back(0x90);
  WriteHost(kNameSite, jump);
  // comparedId lands at byte 4 of the stub; the cases comparing 44 and 42 show that a value other
  // than the default makes the hook foreign.
  Bytes code = {0x83, 0x7C, 0x24, 0x04, comparedId, 0x75, 0x06, 0xB8};
  PutU32(code, dztest::HostAddress(0x1F12100));
  code.insert(code.end(), {0xC3, 0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08});
  // The 8 + 4 + 7 = 19 bytes before it put this jump at stub + 19; it returns to the byte just
  // after the six written at the site, moved by backOffBy.
  PutJump(code, stub + 19, site + 6 + backOffBy);
  WriteHost(kStubAt, code);
}

// DNZ-Complete's shape: the site's 7 bytes E9 rel32 90 90, the stub's 22 bytes.
void WriteAvailabilityShape(int32_t backOffBy = 0, uint8_t comparedId = 43) {
  const uint32_t site = dztest::HostAddress(kAvailabilitySite);
  const uint32_t stub = dztest::HostAddress(kStubAt);
  Bytes jump;
  PutJump(jump, site, stub);
  jump.insert(jump.end(), {0x90, 0x90});
  WriteHost(kAvailabilitySite, jump);
  Bytes code = {0x83, 0x7C, 0x24, 0x04, comparedId, 0x75, 0x03, 0xB0, 0x01, 0xC3,
                0x55, 0x8B, 0xEC, 0x56, 0x8B, 0x75, 0x08};
  // The 17 listed bytes put this jump at stub + 17; it returns just past the seven site bytes, and
  // the two filler bytes follow it.
  PutJump(code, stub + 17, site + 7 + backOffBy);
  code.insert(code.end(), {0xCC, 0xCC});
  WriteHost(kStubAt, code);
}

TEST(DnzHooks, EachShapeIsRecognisedAtItsSiteWithItsStubAsTarget) {
  const struct {
    const char* what;
    std::function<void()> write;
    uint32_t site;
    DnzHookShape shape;
    bool recognised;
  } cases[] = {
      {"name", [] { WriteNameShape(); }, kNameSite, DnzHookShape::Name, true},
      {"availability", [] { WriteAvailabilityShape(); }, kAvailabilitySite, DnzHookShape::Availability, true},
      {"name jumping back one byte short", [] { WriteNameShape(-1); }, kNameSite, DnzHookShape::Name, false},
      {"name jumping back one byte far", [] { WriteNameShape(1); }, kNameSite, DnzHookShape::Name, false},
      {"availability jumping back one byte far", [] { WriteAvailabilityShape(1); }, kAvailabilitySite,
       DnzHookShape::Availability, false},
      {"name comparing 44", [] { WriteNameShape(0, 44); }, kNameSite, DnzHookShape::Name, false},
      {"availability comparing 42", [] { WriteAvailabilityShape(0, 42); }, kAvailabilitySite,
       DnzHookShape::Availability, false},
      {"the name shape read as availability", [] { WriteNameShape(); }, kNameSite, DnzHookShape::Availability, false},
      {"the stock prologue", [] { dztest::WriteNameSite(); }, kNameSite, DnzHookShape::Name, false},
      {"a jump to unmapped memory",
       [] { WriteHost(kNameSite, {0xE9, 0x00, 0x00, 0x00, 0x70, 0x90}); }, kNameSite, DnzHookShape::Name, false},
  };
  for (const auto& c : cases) {
    c.write();
    // Preset so that a refusal can be seen to leave the out value untouched, while a recognition
    // must overwrite it with the stub's host address.
    uintptr_t target = 0x1234;
    EXPECT_EQ(RecognizeDnzHook(vesk::HostAt(c.site), c.shape, &target), c.recognised) << c.what;
    EXPECT_EQ(target, c.recognised ? vesk::HostAt(kStubAt) : 0x1234u) << c.what;
  }
}

}  // namespace
}  // namespace crimsontest
