/*
 * Lays the stage data and code that the stage installer and console-stage tests find in the host.
 * The stock rows, controllers and audio of several stages go straight into the host tables. The
 * gateway and stage-load sites are jumps into stubs on a free page of the fake host, with a
 * Crimson menu and rows on top. The Danger Zone resources go into the asset and flag tables with
 * their stored names. The Dojo class, table and code bytes are laid at their host offsets, and
 * 64-bit jump stubs let a test put its own function at any host offset. WriteInstallerHost starts
 * with WriteStockStageTables, so its later writes replace stock values.
 */
#include "testsupport/fake_stages.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "common/host/host_address.h"
#include "testsupport/fake_dojo.h"
#include "testsupport/fake_host.h"

namespace vesk::test::stages {
namespace {

constexpr uint32_t N = 65535;  // no resource
// Matches the 25 entries of kStockMenu and the limit in the cmp that WriteDangerZoneStock lays.
constexpr uint8_t kStockStageCount = 25;
constexpr uint8_t kStockPrologue[5] = {0x55, 0x8B, 0xEC, 0x83, 0xEC};
constexpr uint8_t kJumpHere[5] = {0xE9, 0x00, 0x00, 0x00, 0x00};
// Two bytes of mov, the 8-byte target and two bytes of jmp: 2 + 8 + 2 = 12.
constexpr size_t kPlantedStubSize = 12;

// A plain copy with no change of page protection; it relies on the host section having been
// declared writable.
void WriteBytes(uint32_t offset, const uint8_t* bytes, size_t count) { std::memcpy(Host(offset), bytes, count); }

// A free area of the fake host for what the other parts keep in their own pages.
constexpr uint32_t kPartPage = 0x1F00000;
// The stubs sit 0x40 apart; the Crimson stub is 26 bytes, so it ends before kCrimsonHookAt, and
// the 27-word list at kListAt ends before kStageDebugTextAt.
constexpr uint32_t kNameStubAt = kPartPage;
constexpr uint32_t kAvailabilityStubAt = kPartPage + 0x40;
constexpr uint32_t kCrimsonStubAt = kPartPage + 0x80;
constexpr uint32_t kCrimsonHookAt = kPartPage + 0xC0;
constexpr uint32_t kListAt = kPartPage + 0x100;
constexpr uint32_t kStageDebugTextAt = kPartPage + 0x200;
// The stored names and link texts of the resources the Danger Zone parts take.
constexpr uint32_t kDangerZoneTextsAt = kPartPage + 0x1000;
// Every name in kDangerZoneResources, NUL included, fits in 0x40 bytes, so no text runs into the
// next.
constexpr uint32_t kDangerZoneTextStride = 0x40;

// The full host address of an offset, truncated to 32 bits, as the 32-bit host code stores
// addresses.
uint32_t Address(uint32_t offset) { return static_cast<uint32_t>(HostAt(offset)); }

void PutU32(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// E9 (or E8) and the displacement from the end of the 5 bytes at offset to target.
void PutRel32(std::vector<uint8_t>& bytes, uint8_t opcode, uint32_t offset, uint32_t target) {
  bytes.push_back(opcode);
  PutU32(bytes, target - (Address(offset) + 5));
}

void WriteCode(uint32_t offset, const std::vector<uint8_t>& bytes) { WriteBytes(offset, bytes.data(), bytes.size()); }

// Overwrites the site's first 5 bytes; WriteDependencyChanges and WriteStockDependencySites later
// rewrite those same 5 bytes.
void WriteGatewayJump(uint32_t site, uint32_t stubAt) {
  std::vector<uint8_t> jump;
  PutRel32(jump, 0xE9, site, Address(stubAt));
  WriteCode(site, jump);
}

// The Crimson part's stage-load stub: pushfd, pushad, push ecx, mov eax, hook, call eax,
// add esp 4, popad, popfd, the stock prologue, and a jump back behind the 6-byte site.
void WriteCrimsonStageLoad() {
  // The 4 opening bytes plus the 4-byte hook address and 13 more bytes leave the return jump at
  // stub offset 21, so the relative jump is computed from kCrimsonStubAt + 21.
  std::vector<uint8_t> stub = {0x9C, 0x60, 0x51, 0xB8};
  PutU32(stub, Address(kCrimsonHookAt));
  stub.insert(stub.end(), {0xFF, 0xD0, 0x83, 0xC4, 0x04, 0x61, 0x9D, 0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x18});
  PutRel32(stub, 0xE9, kCrimsonStubAt + static_cast<uint32_t>(stub.size()), Address(GameStageLoadSite + 6));
  WriteCode(kCrimsonStubAt, stub);
  std::vector<uint8_t> site;
  PutRel32(site, 0xE9, GameStageLoadSite, Address(kCrimsonStubAt));
  // The padding byte makes the patched site 6 bytes long, matching the return target
  // GameStageLoadSite + 6 and the 6 prologue bytes the stub replays.
  site.push_back(0x90);
  WriteCode(GameStageLoadSite, site);
}

void WriteCrimsonMenu() {
  std::memcpy(Host(kListAt), kCrimsonMenu, sizeof kCrimsonMenu);
  WriteHostU32(GameStageListPtr, Address(kListAt));
  *Host(GameStageCount) = 27;
  *Host(GameStageTileLimitB) = 27;
  *Host(GameStageTileLimitA) = 0xEF;
}

// mov al, [the wall-sound byte]; cmp al, 8; ...; the byte 38 at +0x18 and the fall-row
// table's address at +0x1A.
void WriteFallRowSound() {
  std::vector<uint8_t> code = {0x55, 0x8B, 0xEC, 0xA0};
  PutU32(code, Address(0xEA22A0));
  code.insert(code.end(), {0x3C, 0x08});
  code.resize(0x18, 0xCC);
  code.insert(code.end(), {0x38, 0xCC});
  PutU32(code, Address(0x2054292));
  WriteCode(GameFallRowSound, code);
}

// Twelve slots in the host's code, the Dojo's floor answers on 9 and 10, then a null.
void WriteStageInterfaceTable() {
  WriteHostU32(GameStageInterfaceVtbl - 4, Address(0xC52F00));
  for (uint32_t slot = 0; slot < 12; ++slot) {
    WriteHostU32(GameStageInterfaceVtbl + 4 * slot, Address(0x100000 + 0x10 * slot));
  }
  WriteHostU32(GameStageInterfaceVtbl + 4 * 9, Address(0x273A60));
  WriteHostU32(GameStageInterfaceVtbl + 4 * 10, Address(0x273A70));
  WriteHostU32(GameStageInterfaceVtbl + 4 * 12, 0);
}

void WriteFreeStageDebugResources() {
  // The 12 bytes include the NUL; every stage-debug entry points at this one text, with the last
  // word set to 0xFFFFFFFF and a zeroed 8-byte flag row.
  std::memcpy(Host(kStageDebugTextAt), "stage_debug", 12);
  for (uint32_t id = kFirstStageDebugId; id <= kLastStageDebugId; ++id) {
    const uint32_t entry[4] = {0, 0, Address(kStageDebugTextAt), 0xFFFFFFFF};
    std::memcpy(Host(GameAssetTable + 16 * id), entry, sizeof entry);
    const uint32_t size[2] = {0, 0};
    std::memcpy(Host(GameFlagTable + 8 * id), size, sizeof size);
  }
}

// Rows 44 and 45 as Crimson leaves them: its payload ids, the Dojo's stage table 14596 in
// column 11.
void WriteCrimsonRows() {
  const uint32_t rows[2][15] = {
      {22710, 22711, 22719, 22720, N, 22715, 22716, 22712, 22717, 22713, 22714, 14596, 22739, 0, 0},
      {22724, 22725, 22733, 22734, N, 22729, 22730, 22726, 22731, 22727, 22728, 14596, 22740, 0, 0},
  };
  std::memcpy(Host(GameStageRows + kStageRowBytes * 44), rows, sizeof rows);
}

void WriteLowerLevels() {
  WriteHostU32(GameLowerLevels + 4 * 23, 255);
  WriteHostU32(GameLowerLevels + 4 * 32, 255);
  WriteHostU32(GameLowerLevels + 4 * 44, 45);
  WriteHostU32(GameLowerLevels + 4 * 45, 74);
}

}  // namespace

const uint32_t kCrimsonMenu[27] = {74, 39, 41, 34, 37, 36, 33, 1,  19, 24, 15, 8,  13, 20,
                                   11, 3,  10, 22, 6,  30, 29, 26, 38, 35, 27, 43, 44};

// The fake's own free-page addresses as full host addresses, so the installer writes where this
// file laid its stubs, menu list and text.
InstallerHostLayout InstallerLayout() {
  return {Address(kNameStubAt),    Address(kAvailabilityStubAt), Address(kCrimsonStubAt),
          Address(kCrimsonHookAt), Address(kListAt),             Address(kStageDebugTextAt)};
}

// WriteStockStageTables runs first, so that WriteCrimsonRows and the other writes replace the
// stock values rather than being replaced by them.
void WriteInstallerHost() {
  WriteStockStageTables();
  WriteGatewayJump(GameNameGateway, kNameStubAt);
  WriteGatewayJump(GameAvailabilityGateway, kAvailabilityStubAt);
  WriteCrimsonStageLoad();
  WriteCrimsonMenu();
  WriteCode(GameStageLevelCount, {0x55, 0x8B, 0xEC, 0x80, 0x7D, 0x0C, 0x00});
  WriteCode(GameStartPositionLookup, {0x55, 0x8B, 0xEC, 0x8B, 0x41, 0x4C, 0x8B, 0x49, 0x50});
  std::vector<uint8_t> cleanup = {0x8B, 0x15};
  PutU32(cleanup, Address(0xEC0000));
  WriteCode(GameGeneralCleanup, cleanup);
  WriteFallRowSound();
  // Script command 0xDF gets a host address in its slot of the command table.
  WriteHostU32(GameScriptCommands + 4 * 0xDF, Address(0x3267D0));
  WriteStageInterfaceTable();
  WriteFreeStageDebugResources();
  WriteCrimsonRows();
  WriteLowerLevels();
}

const StockStage kStockConsoleIds[4] = {
    {18, {14501, 14502, N, N, N, 14506, 14507, 14503, 14508, 14504, 14505, N, 21636, 0, 0}, 0, 17732},
    {23, {14550, 14551, N, N, N, 14555, 14556, 14552, 14557, 14553, 14554, N, 21639, 0, 0}, 0, N},
    {32, {14635, 14636, N, N, N, N, N, N, N, 14637, 14638, N, N, 0, 0}, 0x270330, N},
    {28, {14597, 14598, N, N, N, N, 14603, 14599, 14604, 14600, 14601, N, N, 0, 0}, 0, N},
};

// A controllerOffset of 0 stores 0, and any other value stores the full host address; in
// kStockConsoleIds only stage 32 has one.
void WriteStockStageTables() {
  for (const StockStage& stage : kStockConsoleIds) {
    std::memcpy(Host(GameStageRows + kStageRowBytes * stage.id), stage.row, kStageRowBytes);
    const uint32_t controller =
        stage.controllerOffset == 0 ? 0 : static_cast<uint32_t>(HostAt(stage.controllerOffset));
    WriteHostU32(GameStageControllers + 4 * stage.id, controller);
    WriteHostU32(GameStageAudioTable + 4 * stage.id, stage.audio);
  }
}

// Writes a jump with a zero displacement over each site's first 5 bytes and sets the stage count,
// so the stock prologues no longer match; WriteStockDependencySites puts the stock bytes and the
// count of 25 back.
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

const uint32_t kStockMenu[25] = {74, 39, 41, 34, 37, 36, 33, 1, 19, 24, 15, 8, 13,
                                 20, 11, 3,  10, 22, 6,  30, 29, 26, 38, 35, 27};
const uint32_t kDojoRow[13] = {14588, 14589, N, N, N, N, 14594, 14590, 14595, 14591, 14592, 14596, N};
const uint32_t kStage13Row[13] = {14438, 14439, 18089, 18090, N, 14443, 14444, 14440, 14445, 14441, 14442, 14446, 21631};
const uint32_t kDangerZoneRow[13] = {22699, 22700, 22708, 22709, N, 22704, 22705, 22701, 22706, 22702, 22703, 22707, N};

// Stored names of the fake's own: 24 to 34 bytes with the NUL, and 18 for the bank.
const StockResource kDangerZoneResources[12] = {
    {22699, 27, {6422436, 3221237165}, "fake/stage/s9_model.tmc"},
    {22700, 28, {5951908, 3221237166}, "fake/stage/s9_model.tmcl"},
    {22701, 36, {688, 0}, "fake/stage/s9_physics.phyd"},
    {22702, 31, {3760, 0}, "fake/stage/s9_lighting.scene"},
    {22703, 0, {20928, 0}, "fake/stage/s9_probe_board.col10"},
    {22704, 30, {26976, 0}, "fake/stage/s9_set_pieces.chardat"},
    {22705, 38, {8528, 0}, "fake/stage/s9_collision.clip"},
    {22706, 37, {64928, 0}, "fake/stage/s9_data.undd"},
    {22707, 4, {0, 0}, "fake/stage/s9_table.table"},
    {22708, 39, {174212, 3221237167}, "fake/stage/s9_effects.tmc"},
    {22709, 40, {2291924, 3221237168}, "fake/stage/s9_effects.tmcl"},
    {kBankResource, 43, {0x2AD000, 0}, "fake/sound/s43.xw"},
};

// Rows 27, 13 and 43 get the stock rows, their controllers are cleared and stage 43's audio entry
// names the bank resource; WriteStockControllers can set the controllers afterwards.
void WriteDangerZoneStock() {
  std::memcpy(Host(GameStageRows + kStageRowBytes * 27), kDojoRow, sizeof kDojoRow);
  std::memcpy(Host(GameStageRows + kStageRowBytes * 13), kStage13Row, sizeof kStage13Row);
  std::memcpy(Host(GameStageRows + kStageRowBytes * 43), kDangerZoneRow, sizeof kDangerZoneRow);
  for (uint32_t stage : {27u, 13u, 43u}) WriteHostU32(GameStageControllers + 4 * stage, 0);
  WriteHostU32(GameStageAudioTable + 4 * 43, kBankResource);

  std::memcpy(Host(GameStockStageList), kStockMenu, sizeof kStockMenu);
  WriteCode(0x7280C1, {0x83, 0xFE, 0x19});  // cmp esi, 25
  std::vector<uint8_t> list = {0x8B, 0x14, 0xB5};  // mov edx, [esi*4 + list]
  PutU32(list, Address(GameStockStageList));
  WriteCode(0x7280C6, list);
  WriteCode(0x72AA7C, {0x83, 0xE7, 0xF1, 0x48, 0x83, 0xC7, 0x19});
  WriteCode(GameStageMenuSiteA, {0x55, 0x8B, 0xEC, 0x56, 0x8B, 0x75, 0x08, 0x83, 0xFE, 0x2B});

  // The texts are laid one stride apart in call order: dummy at kDangerZoneTextsAt, the first
  // resource's name at +0x40, and the bank's, the twelfth, at +0x300.
  uint32_t textAt = kDangerZoneTextsAt;
  auto text = [&textAt](const char* value) {
    const uint32_t at = textAt;
    std::memcpy(Host(at), value, std::strlen(value) + 1);
    textAt += kDangerZoneTextStride;
    return Address(at);
  };
  const uint32_t dummy = text("dummy");
  for (const StockResource& resource : kDangerZoneResources) {
    // Each asset entry is stored name, type, the shared dummy text and 0xFFFFFFFF; the resource's
    // two flag words go into its 8-byte row of the flag table.
    const uint32_t entry[4] = {text(resource.storedName), resource.type, dummy, 0xFFFFFFFF};
    std::memcpy(Host(GameAssetTable + 16 * resource.id), entry, sizeof entry);
    std::memcpy(Host(GameFlagTable + 8 * resource.id), resource.flags, sizeof resource.flags);
  }
}

// Call after WriteDangerZoneStock, which clears these three slots.
void WriteStockControllers() {
  WriteHostU32(GameStageControllers + 4 * 27, Address(kDojoControllerOffset));
  WriteHostU32(GameStageControllers + 4 * 13, Address(kStage13ControllerOffset));
  WriteHostU32(GameStageControllers + 4 * 43, Address(kDangerZoneControllerOffset));
}

void WriteDojoClass() {
  // Word 0 lands at GameDojoVtbl - 4 as the type word, and words 1 to 8 are the slots; each is
  // stored as a full host address.
  for (uint32_t word = 0; word < 9; ++word) {
    WriteHostU32(dojo::GameDojoVtbl - 4 + 4 * word, Address(dojo::kVtblWords[word]));
  }
  WriteCode(dojo::GameDojoInit, dojo::InitBytes());
  // Address(0) is the host base, which CtorBytes and FactoryBytes need to compute their relative
  // call displacements against the real addresses.
  WriteCode(dojo::GameDojoCtor, dojo::CtorBytes(Address(0)));
  WriteCode(dojo::GameDojoFactory, dojo::FactoryBytes(Address(0)));
}

// Replaces the first 12 bytes at offset with an absolute jump to the function, so the host's calls
// to that offset land in test code; the page is made executable and the instruction cache is
// flushed.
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
