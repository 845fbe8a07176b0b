#include "testsupport/fake_stages.h"

#include <windows.h>

#include <cstring>

#include "common/host/host_address.h"
#include "testsupport/fake_host.h"

namespace vesk::test::stages {
namespace {

constexpr uint32_t N = 65535;  // no resource
constexpr uint8_t kStockStageCount = 25;
constexpr uint8_t kStockPrologue[5] = {0x55, 0x8B, 0xEC, 0x83, 0xEC};
constexpr uint8_t kJumpHere[5] = {0xE9, 0x00, 0x00, 0x00, 0x00};
constexpr size_t kPlantedStubSize = 12;

void WriteBytes(uint32_t offset, const uint8_t* bytes, size_t count) { std::memcpy(Host(offset), bytes, count); }

}  // namespace

const StockStage kStockConsoleIds[4] = {
    {18, {14501, 14502, N, N, N, 14506, 14507, 14503, 14508, 14504, 14505, N, 21636, 0, 0}, 0, 17732},
    {23, {14550, 14551, N, N, N, 14555, 14556, 14552, 14557, 14553, 14554, N, 21639, 0, 0}, 0, N},
    {32, {14635, 14636, N, N, N, N, N, N, N, 14637, 14638, N, N, 0, 0}, 0x270330, N},
    {28, {14597, 14598, N, N, N, N, 14603, 14599, 14604, 14600, 14601, N, N, 0, 0}, 0, N},
};

void WriteStockStageTables() {
  for (const StockStage& stage : kStockConsoleIds) {
    std::memcpy(Host(GameStageRows + kStageRowBytes * stage.id), stage.row, kStageRowBytes);
    const uint32_t controller =
        stage.controllerOffset == 0 ? 0 : static_cast<uint32_t>(HostAt(stage.controllerOffset));
    WriteHostU32(GameStageControllers + 4 * stage.id, controller);
    WriteHostU32(GameStageAudioTable + 4 * stage.id, stage.audio);
  }
}

void WriteDependencyChanges(uint8_t stageCount) {
  for (uint32_t site : {GameNameGateway, GameAvailabilityGateway, GameStageLoadSite}) {
    WriteBytes(site, kJumpHere, sizeof kJumpHere);
  }
  *Host(GameStageCount) = stageCount;
}

void WriteStockDependencySites() {
  for (uint32_t site : {GameNameGateway, GameAvailabilityGateway, GameStageLoadSite}) {
    WriteBytes(site, kStockPrologue, sizeof kStockPrologue);
  }
  *Host(GameStageCount) = kStockStageCount;
}

void PlantHostFunction(uint32_t offset, const void* function) {
  uint8_t stub[kPlantedStubSize] = {0x48, 0xB8};  // mov rax, imm64
  const uint64_t target = reinterpret_cast<uintptr_t>(function);
  std::memcpy(stub + 2, &target, sizeof target);
  stub[10] = 0xFF;  // jmp rax
  stub[11] = 0xE0;
  DWORD old = 0;
  VirtualProtect(Host(offset), sizeof stub, PAGE_EXECUTE_READWRITE, &old);
  WriteBytes(offset, stub, sizeof stub);
  FlushInstructionCache(GetCurrentProcess(), Host(offset), sizeof stub);
}

}  // namespace vesk::test::stages
