// libFuzzer target: any byte string read as SoftEngineVelo.kvsd, then checked as the
// Velo engine checks it against fixed host tables whose digests are known. A reference
// written from the format, apart from the engine's code, says which text the file must
// get; for an accepted file every lookup of every listed character must land on a
// fiche inside the fiches block, within the character's own range, and be the first
// fiche of that range with the costume and form asked.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/data/kvsd.h"
#include "extra/physics/velo/velo_tables.h"

namespace {

using namespace vesk;
using namespace vesk::extra;

// Costumes probed per character: those of its first fiches, then one none has.
constexpr uint32_t kProbes = 8;
constexpr uint32_t kListed[] = {1, 5, 7, 10, 12, 13, 15, 16, 20, 21, 30, 32, 33, 39, 40, 42, 43, 44, 45, 47, 48};

void Fail(const char* what) {
  std::fprintf(stderr, "disagreement: %s\n", what);
  std::abort();
}

// FNV-1a-64 from its definition.
uint64_t Fnv(const uint8_t* p, size_t n) {
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

const KvSDBloc* First(const KvSD& file, std::string_view name) {
  for (const KvSDBloc& block : file.Blocs()) {
    if (std::string_view(block.name) == name) return &block;
  }
  return nullptr;
}

uint16_t U16(const uint8_t* p, size_t i) { return static_cast<uint16_t>(p[2 * i] | p[2 * i + 1] << 8); }

// The text the file must get, from the format's rules in their order.
const char* Expected(const KvSD& file) {
  const struct {
    const char* name;
    uint32_t size;
  } fixed[] = {{"opt_velo", 48}, {"swing_ps4", 360}, {"constantes", 12}, {"premier", 128}, {"nombre", 128}};
  for (const auto& want : fixed) {
    const KvSDBloc* block = First(file, want.name);
    if (block == nullptr || block->dataSize != want.size) return kVeloBadBlock;
  }
  const KvSDBloc* fiches = First(file, "fiches");
  if (fiches == nullptr || fiches->elementSize != 220 || fiches->dataSize == 0) return kVeloBadBlock;
  const uint8_t* first = First(file, "premier")->data;
  const uint8_t* count = First(file, "nombre")->data;
  const uint64_t records = fiches->dataSize / 220;
  for (size_t c = 0; c < 64; ++c) {
    if (U16(count, c) != 0 && uint64_t{U16(first, c)} + U16(count, c) > records) return kVeloBadIndex;
  }
  return nullptr;
}

void CheckLookups(const KvSD& file, const VeloTables& tables) {
  const KvSDBloc* fiches = First(file, "fiches");
  const uint8_t* first = First(file, "premier")->data;
  const uint8_t* count = First(file, "nombre")->data;
  const uint64_t records = fiches->dataSize / 220;
  if (tables.kNombreFiches != records || tables.kRows != fiches->data) Fail("fiches block");
  for (uint32_t character : kListed) {
    const uint32_t from = U16(first, character);
    const uint32_t n = U16(count, character);
    // Every costume and form a fiche of this character names, and one none names.
    const uint32_t probes = n < kProbes ? n : kProbes;
    for (uint32_t probe = 0; probe <= probes; ++probe) {
      for (uint8_t form = 0; form < 2; ++form) {
        const uint8_t costume = probe < probes ? fiches->data[(uint64_t{from} + probe) * 220] : 0xFF;
        int32_t want = kFicheNone;
        for (uint32_t i = 0; i < n; ++i) {
          const uint8_t* row = fiches->data + (uint64_t{from} + i) * 220;
          if (row[0] == costume && row[1] == form) {
            want = static_cast<int32_t>(from + i);
            break;
          }
        }
        const int32_t got = FindFiche(tables, character, costume, form);
        if (got != want) Fail("lookup");
        if (got >= 0) {
          if (static_cast<uint64_t>(got) >= records) Fail("lookup left the fiches");
          const uint8_t* row = FicheAt(tables, got);
          if (row < fiches->data || row + 220 > fiches->data + fiches->dataSize) Fail("fiche pointer");
        }
      }
    }
  }
  // Characters outside the list never get a fiche.
  for (uint32_t character : {0u, 2u, 63u, 64u, 1000u}) {
    if (FindFiche(tables, character, 0, 0) != kFicheNone) Fail("unlisted character");
  }
}

uint8_t g_swing[340];
uint8_t g_press[304];
uint8_t g_state[400];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KvSD file;
  if (!file.Decoder(data, size)) return 0;
  for (size_t i = 0; i < sizeof g_swing; ++i) g_swing[i] = static_cast<uint8_t>(i * 3);
  for (size_t i = 0; i < sizeof g_press; ++i) g_press[i] = static_cast<uint8_t>(i * 5);
  for (size_t i = 0; i < sizeof g_state; ++i) g_state[i] = static_cast<uint8_t>(i * 7);
  const HostTablesView host{g_swing, g_press, g_state};
  const HostTableDigests digests{{true, Fnv(g_swing, 340)}, {true, Fnv(g_press, 304)}, {true, Fnv(g_state, 400)}};
  VeloTables tables{};
  const char* got = DecodeVeloTables(file, host, digests, tables);
  const char* want = Expected(file);
  if ((got == nullptr) != (want == nullptr) || (got != nullptr && std::strcmp(got, want) != 0)) Fail("verdict");
  // A refused host table refuses any file that passed the block checks.
  const HostTableDigests wrong{{true, digests.swing.value ^ 1}, digests.press, digests.state};
  VeloTables unused{};
  const char* hostRefusal = DecodeVeloTables(file, host, wrong, unused);
  const bool blocksBad = want != nullptr && std::strcmp(want, kVeloBadBlock) == 0;
  if (std::strcmp(hostRefusal, blocksBad ? kVeloBadBlock : kVeloHostTables) != 0) Fail("host tables");
  if (got == nullptr) CheckLookups(file, tables);
  return 0;
}
