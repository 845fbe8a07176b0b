// A stages plug-in as VeskTools binds it: ExtraStagesState answers installed and
// ExtraStagesHostReady names FIREWORKS' host id; built without the second export it
// stands for a module that has only one of them. A test may change both answers.
#include <cstdint>

namespace {
constexpr uint32_t kIdsHote = 74;
constexpr uint32_t kFireworks = 18;
int32_t g_etat = 1;
struct Prets {
  Prets() { reponses[kFireworks] = 1; }
  int32_t reponses[kIdsHote] = {};
} g_prets;
}  // namespace

extern "C" __declspec(dllexport) int32_t ExtraStagesState() { return g_etat; }

#ifndef SANS_HOTE_PRET
extern "C" __declspec(dllexport) int32_t ExtraStagesHostReady(uint32_t id) {
  return id < kIdsHote && g_etat == 1 ? g_prets.reponses[id] : 0;
}
#endif

// The state, then the answer for one host id.
extern "C" __declspec(dllexport) void StagesPeer_Etat(int32_t etat) { g_etat = etat; }
extern "C" __declspec(dllexport) void StagesPeer_Pret(uint32_t id, int32_t reponse) {
  if (id < kIdsHote) g_prets.reponses[id] = reponse;
}
