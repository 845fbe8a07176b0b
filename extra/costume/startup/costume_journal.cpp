#include "extra/costume/startup/costume_journal.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "extra/frame/mask_hex_tokens.h"

namespace vesk::extra {
namespace {

std::atomic<uint8_t> g_journalOn{0};
#ifdef VESK_TEST_SEAMS
std::atomic<void (*)(const char*)> g_testSink{nullptr};
#endif

void Write(const char* line) {
#ifdef VESK_TEST_SEAMS
  if (void (*sink)(const char*) = g_testSink.load()) {
    sink(line);
    return;
  }
#endif
  Extra_Journal(kCostumeTag, line);
}

}  // namespace

void TurnCostumeJournalOn() { g_journalOn.store(1); }

#ifdef VESK_TEST_SEAMS
void CaptureCostumeJournalForTests(void (*sink)(const char* line)) {
  g_testSink.store(sink);
  TurnCostumeJournalOn();
}
#endif

}  // namespace vesk::extra

void JournalCostumes(const char* text) {
  using namespace vesk::extra;
  if (g_journalOn.load() != 1 || text == nullptr) return;
  char line[kCostumeLineCapacity];
  std::snprintf(line, sizeof line, "%s", text);
  MaskHexTokens(line);
  Write(line);
}

void JournalCostumesF(const char* format, ...) {
  char line[vesk::extra::kCostumeLineCapacity];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  JournalCostumes(line);
}
