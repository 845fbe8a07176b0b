// The host's resource names (ASSET names) of a pack's resources. The host finds a
// resource's data by its stored name; a pack's link table lists its files under names
// that only the pack's archive holds ("PS4SHARED02_<pack>_<id, 5 digits>"), so that a
// mounted pack's resources are found in its archive and nowhere else. The host's name
// pointer of each resource is pointed at that unique name, one atomic exchange each,
// and the exchanges are noted so that they can be undone.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "extra/costume/glue/costume_seams.h"
#include "extra/costume/packs/pack.h"
#include "extra/kit/host_places.h"

namespace vesk::extra {

// The rows of the unique-name table (the shipped ones unless a test put others).
std::span<const UniqueNameRecord> UniqueNameRows();
// The first row of (resource id, pack), or null.
const UniqueNameRecord* FindUniqueName(uint32_t resourceId, uint32_t pack);

// Every resource of the pack (which passed the preflight) is named in the host as its
// native or its unique name, and its unique name leads through the link table to an
// archive entry of exactly the resource's size.
bool CheckAssetBindings(const Pack& pack, uintptr_t base);

// The name pointers exchanged so far, oldest first.
class NameRedirects {
 public:
  struct Redirect {
    uintptr_t slot;
    uint32_t previous;
    uint32_t unique;
  };
  void Note(const Redirect& redirect) { list_.push_back(redirect); }
  // Newest first, each slot back to its previous name while it still holds the unique
  // one; true when every slot was put back. The list is empty afterwards.
  bool Undo();
  size_t Count() const { return list_.size(); }

 private:
  std::vector<Redirect> list_;
};

// Each resource's name pointer at its unique name (those already there are left); a
// name that is neither undoes every redirection made and logs. The redirections made
// are noted in redirects.
bool CommitUniqueNames(const Pack& pack, uintptr_t base, NameRedirects& redirects);

// A later pass: every resource of the stateful pack still named exactly by its unique
// name. Logs the first failure.
bool RescanUniqueNames(const Pack& pack, uintptr_t base);

#ifdef VESK_TEST_SEAMS
// In place of the shipped rows (an empty span: the shipped rows again).
void UseUniqueNamesForTests(std::span<const UniqueNameRecord> rows);
#endif

}  // namespace vesk::extra
