/*
 * Finds a picture group's texinfo section through a chain of guarded 32-bit reads. It goes from
 * the row pointer at GameImageRows to the group's 40-byte row, to the block 12 bytes into it, then
 * to o1 at block + 0x20 and o2 at block + o1 + 4. The section is block + o2, and counts only when
 * its tag matches; a zero or unreadable link gives 0.
 */
#include "core/frame/images_hote.h"

#include <cstring>

#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "core/frame/lieux_hote.h"

namespace {

constexpr uint32_t kOctetsRangee = 40;
constexpr uint32_t kRangeeBloc = 12;
constexpr uint32_t kBlocO1 = 0x20;  // o1; the u32 at block + o1 + 4 is o2, the section at block + o2
constexpr uint32_t kO1O2 = 4;
constexpr char kEtiquette[kTexinfoAvecZero] = {'t', 'e', 'x', 'i', 'n', 'f', 'o', '\0'};
constexpr uint32_t kNombreEntrees = 0x10;
constexpr uint32_t kPremiereEntree = 0x20;
constexpr uint32_t kOctetsEntree = 12;

bool Lire32(uintptr_t adresse, uint32_t* valeur) { return adresse != 0 && vesk::GuardedReadU32(adresse, valeur); }

}  // namespace

uintptr_t Images_SectionTexinfo(uint32_t groupe, size_t octetsEtiquette) {
  uint32_t rangees = 0;
  uint32_t bloc = 0;
  uint32_t o1 = 0;
  uint32_t o2 = 0;
  if (!Lire32(vesk::HostAt(GameImageRows), &rangees) || rangees == 0 ||
      !Lire32(vesk::HostPointer(rangees) + groupe * kOctetsRangee + kRangeeBloc, &bloc) || bloc == 0 ||
      !Lire32(vesk::HostPointer(bloc) + kBlocO1, &o1) || o1 == 0 ||
      !Lire32(vesk::HostPointer(bloc) + o1 + kO1O2, &o2) || o2 == 0)
    return 0;
  const uintptr_t section = vesk::HostPointer(bloc) + o2;
  char etiquette[sizeof kEtiquette] = {};
  if (!vesk::GuardedRead(etiquette, section, sizeof etiquette) || std::memcmp(etiquette, kEtiquette, octetsEtiquette) != 0)
    return 0;
  return section;
}

uintptr_t Images_EntreeTexinfo(uintptr_t section, uint32_t k) {
  uint32_t entrees = 0;
  if (!Lire32(section + kNombreEntrees, &entrees) || k >= entrees) return 0;
  // Entries start 0x20 bytes in at a 12-byte stride: k = 2 gives section + 0x38.
  return section + kPremiereEntree + kOctetsEntree * k;
}
