// The pointer types the sources of pointer_rows/ register, and their entry for the
// emulator tests.
#include "tests/emu/library/pointer_rows.h"

#include <cstring>

#include "common/export.h"

namespace {

struct Row {
  const char* file;
  const char* name;
  emu_rows::Entry entry;
  emu_rows::Answer answer;
};

constexpr int kRowsMax = 512;
Row g_rows[kRowsMax] = {};
int g_count = 0;

const Row* Find(const char* file, const char* name) {
  for (int i = 0; i < g_count; ++i) {
    if (std::strcmp(g_rows[i].file, file) == 0 && std::strcmp(g_rows[i].name, name) == 0) return &g_rows[i];
  }
  return nullptr;
}

}  // namespace

bool emu_rows::Register(const char* file, const char* name, Entry entry, Answer answer) {
  if (g_count < kRowsMax) g_rows[g_count++] = {file, name, entry, answer};
  return true;
}

// How the caller reads the answer of the pointer type `name` of `file`; 0 when no source
// registers it.
VESK_EXPORT uint32_t PointerRowAnswer(const char* file, const char* name) {
  const Row* row = Find(file, name);
  return row == nullptr ? 0 : static_cast<uint32_t>(row->answer);
}

// Calls `target` through that type, every argument value-initialised; the answer as the
// caller reads it (0 for none), in EDX:EAX.
VESK_EXPORT uint64_t EnterPointerRow(const char* file, const char* name, uintptr_t target) {
  const Row* row = Find(file, name);
  return row == nullptr ? 0 : row->entry(target);
}
