// libFuzzer target: any byte string given to the KvSD reader is refused or read
// without a read outside it, and a file it accepts keeps its blocks inside the copy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/data/kvsd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vesk::KvSD kvsd;
  if (!kvsd.Decoder(data, size)) return 0;
  uint64_t sum = 0;
  for (const vesk::KvSDBloc& bloc : kvsd.Blocs()) {
    if (reinterpret_cast<uintptr_t>(bloc.data) % vesk::kKvsdAlignment != 0) std::abort();
    if (std::strlen(bloc.name) > vesk::kKvsdMaxNameLength) std::abort();
    for (uint32_t i = 0; i < bloc.dataSize; ++i) sum += bloc.data[i];
    if (kvsd.Find(bloc.name) == nullptr) std::abort();
  }
  return sum == 0xFFFFFFFFFFFFFFFFull ? 1 : 0;
}
