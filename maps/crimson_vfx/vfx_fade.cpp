/*
 * Keeps the node each actor fades with in a ring of 128 entries claimed round robin, and a byte
 * index, hashed from the actor, that points at the entry last written for that hash. Lookups go
 * only through the index, so an actor whose hash slot or entry was taken over reads as 0.
 */
#include "maps/crimson_vfx/vfx_fade.h"

#include <atomic>

namespace TarnMaps::CrimsonVfx {
namespace {

struct FadeEntry {
  std::atomic<uintptr_t> actor{0};
  std::atomic<uintptr_t> node{0};
};
FadeEntry g_entries[kFadeEntries];
std::atomic<uint8_t> g_index[kFadeEntries];
std::atomic<uint32_t> g_next{0};

}  // namespace

size_t RecordFade(uintptr_t actor, uintptr_t node) {
  const size_t hash = FadeHash(actor);
  size_t at = g_index[hash].load();
  // Reuse only when the indexed entry still holds this actor; otherwise claim the next ring entry,
  // which overwrites the oldest after 128 claims.
  if (g_entries[at].actor.load() != actor) at = g_next.fetch_add(1) % kFadeEntries;
  // The node first: a reader that finds the actor finds its node.
  g_entries[at].node.store(node);
  g_entries[at].actor.store(actor);
  g_index[hash].store(static_cast<uint8_t>(at));
  return at;
}

uintptr_t FadeNodeOf(uintptr_t actor) {
  const FadeEntry& entry = g_entries[g_index[FadeHash(actor)].load()];
  // Actor 0 always reads 0, since unused entries also hold 0.
  return actor != 0 && entry.actor.load() == actor ? entry.node.load() : 0;
}

}  // namespace TarnMaps::CrimsonVfx
