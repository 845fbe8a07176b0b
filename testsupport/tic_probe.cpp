// Linked into the test build of VeskTools only. Modules register their ticks from
// their starters during the entry point; this stands in for them by registering
// VESK_TEST_TICS ticks while the plug-in's constructors run, just before it.
#include <array>
#include <atomic>
#include <cstdlib>
#include <utility>

#include "core/frame/frame.h"

namespace {

constexpr int kTicsSonde = 16;

std::atomic<unsigned> g_executions[kTicsSonde];
std::atomic<void (*)(int)> g_observateur{nullptr};

template <int I>
void Tic() {
  g_executions[I].fetch_add(1);
  if (auto observateur = g_observateur.load()) observateur(I);
}

template <int... I>
constexpr auto TicsDeSonde(std::integer_sequence<int, I...>) {
  return std::array<FonctionTic, sizeof...(I)>{&Tic<I>...};
}

struct Enregistrement {
  Enregistrement() {
    char texte[16] = {};
    int nombre = GetEnvironmentVariableA("VESK_TEST_TICS", texte, sizeof texte) ? std::atoi(texte) : 0;
    static constexpr auto tics = TicsDeSonde(std::make_integer_sequence<int, kTicsSonde>{});
    for (int i = 0; i < nombre && i < kTicsSonde; ++i) AjouterTic(tics[i]);
  }
} g_enregistrement;

}  // namespace

VESK_EXPORT unsigned VeskTest_ExecutionsTic(int index) {
  return index >= 0 && index < kTicsSonde ? g_executions[index].load() : 0;
}

VESK_EXPORT void VeskTest_ObserverTics(void (*observateur)(int)) { g_observateur = observateur; }
