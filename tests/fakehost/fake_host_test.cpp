/*
 * Checks the fake host image the other tests run in. Host offsets land in committed, writable
 * memory at base 0x400000. WriteStockIdentity makes the probe bytes and the PE header's stamp and
 * image size match the supported build, and WriteHostMachineWord makes the header say i386. A
 * started HostLoop keeps calling the tick import in the tick slot, and HostDevice publishes its
 * Direct3D 9 device and interface through the renderer object.
 */
#include "testsupport/fake_host.h"

#include <d3d9.h>
#include <gtest/gtest.h>

#include "common/host/host_address.h"
#include "common/host/host_game.h"

namespace vesk::test {
namespace {

TEST(FakeHost, HostOffsetsLandInWritableMemoryAtTheRealBase) {
  EXPECT_EQ(HostBase(), 0x400000u);
  MEMORY_BASIC_INFORMATION info{};
  ASSERT_NE(VirtualQuery(Host(game::GameVersionProbe), &info, sizeof info), 0u);
  EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT));
  WriteHostU32(game::GameRendererPtr, 0x12345678);
  EXPECT_EQ(ReadHostU32(game::GameRendererPtr), 0x12345678u);
  // Set back to zero so later tests find no renderer.
  WriteHostU32(game::GameRendererPtr, 0);
}

TEST(FakeHost, StockIdentityMatchesTheSupportedBuild) {
  WriteStockIdentity();
  EXPECT_EQ(0, memcmp(Host(game::GameVersionProbe), game::kGameVersionProbeBytes, 9));
  // The PE headers are read at the base, following e_lfanew from the DOS header.
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(HostBase());
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(HostBase() + dos->e_lfanew);
  EXPECT_EQ(nt->FileHeader.TimeDateStamp, game::kHostTimeDateStamp);
  EXPECT_EQ(nt->OptionalHeader.SizeOfImage, game::kHostSizeOfImage);
}

TEST(FakeHost, MachineWordCanBeThe32BitGames) {
  WriteHostMachineWord();
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(HostBase());
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(HostBase() + dos->e_lfanew);
  EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
}

TEST(FakeHost, MainLoopCallsTheImportInTheTickSlot) {
  EXPECT_EQ(ReadHostU32(game::GameTickSlot), HostTickImport());
  uint32_t before = HostTicks();
  HostLoop loop;
  loop.Start();
  // Passes once five more ticks than before have been counted, within the generous wait.
  EXPECT_TRUE(WaitUntil([&] { return HostTicks() >= before + 5; }, kGenerousWaitMs));
}

TEST(FakeHost, PublishesARealDeviceInTheRendererObject) {
  HostDevice device;
  ASSERT_TRUE(device.Create());
  device.Publish();
  // The renderer field holds a 32-bit host value, widened by HostPointer before its fields are
  // read.
  uintptr_t renderer = HostPointer(ReadHostU32(game::GameRendererPtr));
  EXPECT_EQ(HostPointer(LoadHostU32(renderer + game::kRendererDevice)), reinterpret_cast<uintptr_t>(device.Device()));
  EXPECT_EQ(HostPointer(LoadHostU32(renderer + game::kRendererDirect3D)),
            reinterpret_cast<uintptr_t>(device.Direct3D()));
}

}  // namespace
}  // namespace vesk::test
