/*
 * Holds the byte patterns of the host functions the costume runtime calls or hooks, and compares
 * each with live host memory. A HostPattern gives a host offset, a length and the expected bytes.
 * It can also give a count and pairs naming positions whose four bytes are zero in the list;
 * ExpectedBytes derives those from the host base rather than from the literal bytes.
 * HostPatternEqual builds the expected bytes for the base Prepare stored and compares them through
 * the guarded read. CheckRuntimeSignatures needs all eight to match.
 */
#include "extra/costume/glue/runtime_signatures.h"

#include "common/host/host_address.h"
#include "extra/costume/glue/glue_state.h"
#include "extra/kit/host_access.h"
#include "extra/kit/host_places.h"

namespace vesk::extra {
namespace {

constexpr HostPattern kPlayerStateA = {
    0x2B3730, 15, {0x55, 0x8B, 0xEC, 0x56, 0x8B, 0x75, 0x08, 0x8B, 0xC6, 0x69, 0xC0, 0xC8, 0x06, 0x00, 0x00}};
constexpr HostPattern kTauntQuery = {
    0x2B20C0, 14, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08, 0x8B, 0xC8, 0x69, 0xC9, 0xC8, 0x06, 0x00, 0x00}};
constexpr HostPattern kContactQuery = {
    0x2B0330, 24, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x0C, 0x8B, 0x4D, 0x08, 0x50, 0x51, 0x68,
                   0xAE, 0x01, 0x00, 0x00, 0xE8, 0x7B, 0xD8, 0xFF, 0xFF, 0x83, 0xC4, 0x0C}};
constexpr HostPattern kActorModel = {
    0x582670, 14, {0x55, 0x8B, 0xEC, 0x56, 0x8B, 0x75, 0x08, 0x83, 0xFE, 0x02, 0x73, 0x4F, 0x8B, 0x0D}};
// The operand of the last instruction above: the host's second scene pointer.
constexpr HostPattern kActorModelOperand = {0x58267E, 4, {}, 1, {{0, GameScenePtrB}}};
// Bytes 4 to 7 are zero in the list and named by the pair {4, GameScenePtrB}, so their expected
// value comes from ExpectedBytes for the current base.
constexpr HostPattern kContactPartner = {
    0x582640,
    16,
    {0x55, 0x8B, 0xEC, 0xA1, 0, 0, 0, 0, 0x56, 0x85, 0xC0, 0x74, 0x18, 0x8B, 0x4D, 0x08},
    1,
    {{4, GameScenePtrB}}};

}  // namespace

const HostPattern kRenderSignature = {
    GameActorRender, 14, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x0C, 0x83, 0xEC, 0x40, 0x53, 0x8B, 0x58, 0x08, 0x56}};
// Two zeroed four-byte runs, at 4 and 12, are covered by the two pairs; the first eight bytes,
// which the reset jump covers, include the derived word at 4.
const HostPattern kResetSignature = {GameActorReset,
                                     24,
                                     {0xF3, 0x0F, 0x10, 0x05, 0,    0,    0,    0,    0x53, 0x56, 0x57, 0xB8,
                                      0,    0,    0,    0,    0xBE, 0x02, 0x00, 0x00, 0x00, 0x33, 0xC9, 0xEB},
                                     2,
                                     {{4, 0xC3AEB0}, {12, 0xFD0588}}};

bool HostPatternEqual(const HostPattern& pattern) {
  // Reads the base Prepare kept; only the derived positions depend on it, so the literal bytes
  // compare the same under any base.
  const PatternBytes expected = ExpectedBytes(pattern, Glue().hostBase.load());
  return HostBytesEqual(PreferredFromOffset(pattern.offset), expected.data(), pattern.length);
}

bool CheckRuntimeSignatures() {
  // All eight must match, so the order only decides which mismatch ends the walk first.
  const HostPattern* const patterns[] = {&kRenderSignature, &kPlayerStateA,      &kTauntQuery,     &kContactQuery,
                                         &kActorModel,      &kActorModelOperand, &kContactPartner, &kResetSignature};
  for (const HostPattern* pattern : patterns) {
    if (!HostPatternEqual(*pattern)) return false;
  }
  return true;
}

}  // namespace vesk::extra
