// Stands for the core plug-in's image-step export in the tests: answers what the test
// sets and remembers the mode it was called with.
#include <atomic>

namespace {
std::atomic<int> g_answer{1};
std::atomic<int> g_lastMode{-1};
}  // namespace

extern "C" __declspec(dllexport) int HighFps_ImageAvecPas(int mode) {
  g_lastMode.store(mode);
  return g_answer.load();
}

extern "C" __declspec(dllexport) void SetImageStepAnswer(int answer) { g_answer.store(answer); }

extern "C" __declspec(dllexport) int LastImageStepMode() { return g_lastMode.load(); }
