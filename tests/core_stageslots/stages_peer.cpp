// The stages plug-in as the stage slots bind it: ExtraStagesState and
// ExtraStagesHostReady answer what the test set (installed, and every console stage
// ready, until told otherwise), and a function stands for code that another plug-in's
// jump at a host function entry leads to.
#include <cstdint>

namespace {

constexpr uint32_t kIdsHote = 74;
int32_t g_etat = 1;
uint64_t g_prets = (1ull << 18) | (1ull << 23) | (1ull << 28) | (1ull << 32);
volatile int32_t g_appels = 0;

}  // namespace

extern "C" __declspec(dllexport) int32_t ExtraStagesState() { return g_etat; }

extern "C" __declspec(dllexport) int32_t ExtraStagesHostReady(uint32_t id) {
  if (id >= kIdsHote || g_etat != 1) return 0;
  return ((g_prets >> id) & 1) != 0 ? 1 : 0;
}

extern "C" __declspec(dllexport) void StagesPeer_Definir(int32_t etat, uint64_t prets) {
  g_etat = etat;
  g_prets = prets;
}

// What the other plug-in's code does: counts the call and answers its argument + 1.
extern "C" __declspec(dllexport) int32_t StagesPeer_Suite(int32_t x) {
  g_appels = g_appels + 1;
  return x + 1;
}

extern "C" __declspec(dllexport) int32_t StagesPeer_Appels() { return g_appels; }
