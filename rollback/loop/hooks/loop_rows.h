// The frame loop's rows of the start-up hook table: each compares the host's bytes,
// writes its stub into the stub page, then redirects the host site to it. A row that
// finds other bytes writes nothing into the host.
#pragma once

#include <cstdint>

namespace vesk::rollback {

// Row 7: the CALL at GameFightStepCall (0x3F6857) to the fight-step call stub.
bool InstallFightStepCallStub(uintptr_t base);
// Row 8: GameStepCount (0x423420), replaced whole by the step-count stub.
bool InstallStepCountStub(uintptr_t base);
// Row 9: the first instruction of GameFightStep (0x3F6810) behind the fight-step gate.
bool InstallFightStepGate(uintptr_t base);
// Row 11: the CALL at GameSceneUpdateCall (0x3F4C35) to SceneUpdateHook; sets
// SceneHookPlaced.
bool InstallSceneUpdateHook(uintptr_t base);

}  // namespace vesk::rollback
