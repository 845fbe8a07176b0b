// The local pack pass: run by the hook at the end of the host's DLC check pass, on the
// host's thread, before the host's own last instruction. It mounts the user's costume
// packs the way the host mounts its own DLC: the pack's two archive files registered
// under a free archive key in the host's archive maps, the host's names of the pack's
// resources pointed at names only the pack's archive holds, the host's own BLP parser
// recording the resource sizes and the host applying the pack's costume list. The base
// pack DLC\990015 first; the stateful pack DLC\990016 last, only when switched on and
// once the costume runtime is ready. A later run of the check pass finds the packs
// mounted, verifies them again and only reapplies their costume lists.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"
#include "extra/costume/packs/pack.h"

namespace vesk::extra {

enum class MountResult : uint32_t { kRejected = 0, kLoaded = 1, kAlreadyMounted = 2 };

// Called only through the local-pass stub.
void VESK_CDECL LocalPackPass();

// One pack into the host: retained when the host already holds it under one key,
// else mounted afresh; one line per outcome.
MountResult MountLocalPack(Pack& pack);

#ifdef VESK_TEST_SEAMS
// Neither the stateful pack committed nor a mount pending.
void ForgetLocalPassStateForTests();
#endif

}  // namespace vesk::extra
