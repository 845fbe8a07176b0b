/*
 * Extends the host's scene id tables so console scene rows get new ids. InstallScenes checks that
 * the generated rows and the host's table sites, bounds and contents are stock. It then registers
 * each usable row against a free resource id, copies eight host tables into one block, appends
 * entries for the new ids, and queues writes that point the host's operands and bounds at the
 * block. Chaining, Publish and the hooks follow in that order. All of them share the single
 * g_scenes state, which ResetConsoleScenes clears except for the block.
 */
#include <windows.h>

#include <array>
#include <cstring>

#include "common/memory/low_memory.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/driver/gimmick_driver.h"
#include "maps/extra_stages/installer/plan/host_sites.h"
#include "maps/extra_stages/scenes/console_scenes.h"
#include "maps/frame/part_helpers.h"

namespace TarnMaps::ExtraStages {
namespace {

// Written into resource slots that have no file, and into registry entries reset by ClearRegistry.
constexpr uint32_t kNoResourceId = 65535;
// Fill word for the third and fourth tables and for the last word of each scene record half.
constexpr uint32_t kAllOnes = 0xFFFFFFFF;

// One host table as the block holds it: where its copy starts, the host table and its
// size, and the code operands that hold its address.
struct RelocatedTable {
  // Offset of the copy inside the block; QueueRelocation points each operand at the block address
  // plus this.
  uint32_t blockOffset;
  // Offset from the host base that FillBlock reads from; SitesStock expects each operand to hold
  // this address.
  uint32_t hostOffset;
  uint32_t bytes;
  // Host offsets of code words holding the table's address; each is checked against the stock
  // address and then rewritten to the copy.
  std::span<const uint32_t> operands;
};

constexpr uint32_t kResourceOperands[] = {0x321FD7, 0x32200E, 0x32201F};
constexpr uint32_t kSecondOperands[] = {0x322067};
constexpr uint32_t kThirdOperands[] = {0x331427, 0x331467};
constexpr uint32_t kFourthOperands[] = {0x331497, 0x3314D7};
constexpr uint32_t kPairOperands[] = {0x332AC7, 0x332AD7, 0x332B97, 0x332BA8, 0x332C16, 0x332C27};
constexpr uint32_t kRecordOperands[] = {0x332AF0, 0x332BC1, 0x332C38};
constexpr uint32_t kHalfOperands[] = {0x331CB3, 0x33212A, 0x33214D, 0x3322C1, 0x3324A7, 0x332686, 0x332AFC, 0x332C45};
constexpr uint32_t kDefinitionOperands[] = {0x36662D, 0x366653, 0x366671};

enum TableIndex : size_t { kResources, kSecond, kThird, kFourth, kPairs, kRecords, kHalves, kDefinitions, kTables };

// The u32 copies hold 5044 / 4 = 1261 host entries, so entries for new ids fall past each copy's
// end, in the gap before the next blockOffset (0x13B4 to 0x14F4 for resources). The 5592-byte
// halves table likewise ends at entry 1398, which is kFirstHalfEntry.
constexpr RelocatedTable kTablesToRelocate[kTables] = {
    {0x0000, 0xD0B8D0, 5044, kResourceOperands}, {0x14F4, 0xD0CC88, 5044, kSecondOperands},
    {0x29E8, 0xD18FE0, 5044, kThirdOperands},    {0x3EDC, 0xD1D180, 5044, kFourthOperands},
    {0x53D0, 0xD12880, 5044, kPairOperands},     {0x68C4, 0xD10108, 10112, kRecordOperands},
    {0x9544, 0xD0EB00, 5592, kHalfOperands},     {0xAD9C, 0xD33848, 24456, kDefinitionOperands},
};
// Scene records come last, one 96-byte record per id slot, split into two 48-byte halves that the
// halves table points at.
constexpr uint32_t kSceneRecordsOffset = 0x11474;
constexpr uint32_t kSceneRecordBytes = 96;
constexpr uint32_t kSceneRecordHalf = kSceneRecordBytes / 2;
constexpr uint32_t kRecordBytes = 16;
constexpr uint32_t kFirstPairEntry = kFirstNewSceneId + 3;  // 1264 + 2k
constexpr uint32_t kFirstHalfEntry = 1398;                  // 1398 + 2k, 1399 + 2k

// Code words that must hold kStockIdBound before install and receive kRelocatedIdBound afterwards.
constexpr uint32_t kIdBounds[] = {0x321FCE, 0x322005, 0x32205E, 0x33141E, 0x33145E,
                                  0x33148E, 0x3314CE, 0x332ABE, 0x332B8E, 0x332C0D};

static_assert(kSceneRecordsOffset + kSceneIdSlots * kSceneRecordBytes == kRelocationBlockBytes);
// Appended definitions need room for one per console row, ending exactly where the scene records
// begin.
static_assert(kTablesToRelocate[kDefinitions].blockOffset + kTablesToRelocate[kDefinitions].bytes +
                  kConsoleSceneRows * kSceneDefinitionBytes ==
              kSceneRecordsOffset);

constexpr uint8_t kContinuationLoad[] = {0x8B, 0x34, 0x8D};  // mov esi, [ecx*4 + table]
// TitanContinuationCheck requires the host's continuation table to equal these words exactly.
constexpr uint32_t kStockContinuations[kContinuationScenes] = {416, 408, 405, 360, 525, 526, 409, 668,
                                                               677, 375, 920, 894, 921, 1017, 1201};

// All install state sits in one value so a single assignment clears it. Registry entries point
// into definitions, so those copies live as long as the registry.
struct SceneState {
  std::array<SceneRegistryEntry, kConsoleSceneRows> registry;
  uint32_t definitions[kConsoleSceneRows][kSceneDefinitionWords];
  uint32_t count;
  uint32_t scenes[2];  // A and B
  // The host handler displaced from the landing slot; 0 when the slot is not hooked.
  uint32_t keptLandingSlot;
  uint32_t wagonContinuation;  // 0: the wagon hook is not installed
  // The block the host is pointed at; it survives resets and is reused by later installs.
  uint8_t* block;
};
SceneState g_scenes = {};

void ClearRegistry() {
  for (SceneRegistryEntry& entry : g_scenes.registry) entry = {false, kNoResourceId, nullptr};
}

bool HostWordIs(const InstallContext& context, uint32_t offset, uint32_t value) {
  return HostU32Is(context.hostBase + offset, value);
}

// Rows must carry consecutive ids from kFirstNewSceneId, each with a definition head of
// kSceneDefinitionHead plus that id. FillBlock relies on row index k matching id kFirstNewSceneId
// + k.
bool TableSequenceHolds() {
  uint32_t id = kFirstNewSceneId;
  for (const ConsoleSceneRow& row : ConsoleSceneRows()) {
    if (row.newId != id || row.definition[0] != kSceneDefinitionHead + id) return false;
    ++id;
  }
  return true;
}

// Any difference stops the install, so nothing is queued over changed code.
bool SitesStock(const InstallContext& context) {
  for (const RelocatedTable& table : kTablesToRelocate) {
    for (uint32_t operand : table.operands) {
      if (!HostWordIs(context, operand, context.At(table.hostOffset))) return false;
    }
  }
  for (uint32_t bound : kIdBounds) {
    if (!HostWordIs(context, bound, kStockIdBound)) return false;
  }
  return HostWordIs(context, GameSceneIdBound, kStockSceneBound) &&
         HostWordIs(context, GameDefinitionCount, kStockDefinitionCount) &&
         HostWordIs(context, GameDefinitionBytes, kStockDefinitionCount * kSceneDefinitionBytes);
}

// A failed read counts as not stock, as does a negative last scene entry.
bool ContentStock(const InstallContext& context) {
  uint16_t lastStage = 0;
  int32_t lastEntry = -1;
  return ReadHostBytes(context.hostBase + GameDefinitionLastStage, &lastStage, sizeof lastStage) &&
         lastStage == kStockLastStageWord &&
         ReadHostBytes(context.hostBase + GameSceneLastEntry, &lastEntry, sizeof lastEntry) && lastEntry >= 0;
}

// Null means the stage was not accepted, and its rows are skipped.
const AcceptedStage* AcceptedOf(const InstallContext& context, ConsoleStage stage) {
  for (size_t i = 0; i < context.acceptedCount; ++i) {
    if (context.accepted[i].stage == stage) return &context.accepted[i];
  }
  return nullptr;
}

// Queues the row's file under resourceId and copies its definition. It then stamps the low two
// bytes of the host stage id into the copy's stage field and points the registry entry at that
// copy.
void Register(InstallContext& context, size_t index, const AcceptedStage& stage, uint32_t resourceId) {
  const ConsoleSceneRow& row = ConsoleSceneRows()[index];
  const uint32_t hostId = stage.row->hostStageId;
  context.QueueResource(resourceId, row.file);
  uint32_t* definition = g_scenes.definitions[index];
  std::memcpy(definition, row.definition, kSceneDefinitionBytes);
  std::memcpy(reinterpret_cast<uint8_t*>(definition) + kDefinitionStageWord, &hostId, sizeof(uint16_t));
  g_scenes.registry[index] = {true, resourceId, definition};
  EsLogf("Scene PS4 0x%lx -> id 0x%lx (%s, host %lu, resource %lu).", static_cast<unsigned long>(row.consoleId),
         static_cast<unsigned long>(row.newId), stage.row->name, static_cast<unsigned long>(hostId),
         static_cast<unsigned long>(resourceId));
}

// Every row of an accepted stage whose file passes, while free ids last: how many.
uint32_t RegisterRows(InstallContext& context) {
  // The continuation check runs once here, not per row; it gates only TITAN rows from
  // kTitanFirstCharacterRow on.
  const bool titanAccepted = AcceptedOf(context, ConsoleStage::Titan) != nullptr;
  const bool titanCharacters = titanAccepted && TitanContinuationCheck(context);
  bool titanSkipLogged = false;
  uint32_t registered = 0;
  for (size_t index = 0; index < kConsoleSceneRows; ++index) {
    const ConsoleSceneRow& row = ConsoleSceneRows()[index];
    const AcceptedStage* stage = AcceptedOf(context, row.stage);
    if (stage == nullptr) continue;
    if (row.stage == ConsoleStage::Titan && index >= kTitanFirstCharacterRow && !titanCharacters) {
      if (!titanSkipLogged) {
        EsLog("TITAN: character Power Blow scenes disabled because continuation 4F2 or native B3 table is unavailable.");
        titanSkipLogged = true;
      }
      continue;
    }
    if (!context.verifyFile(row.file)) {
      EsLogf("Scenes: %s missing or hash differs.", row.file.path);
      continue;
    }
    // Ids are taken only after the file passes; when they run out, later rows stay unregistered.
    const std::optional<uint32_t> resourceId = context.TakeFreeId();
    if (!resourceId) {
      EsLog("Scenes: no free resource id left.");
      break;
    }
    Register(context, index, *stage, *resourceId);
    ++registered;
  }
  return registered;
}

// memcpy allows unaligned offsets inside the byte block.
void PutWord(uint8_t* block, uint32_t offset, uint32_t value) { std::memcpy(block + offset, &value, sizeof value); }

// The entry of id in a copied u32 table.
uint32_t EntryOffset(TableIndex table, uint32_t id) { return kTablesToRelocate[table].blockOffset + 4 * id; }

// Copies the host tables into the block and extends them, counting the definitions
// appended; false when a host table could not be read.
bool FillBlock(const InstallContext& context, uint8_t* block, uint32_t* added) {
  for (const RelocatedTable& table : kTablesToRelocate) {
    // A failed read leaves the block partly filled, and InstallScenes then queues no relocation.
    if (!ReadHostBytes(context.hostBase + table.hostOffset, block + table.blockOffset, table.bytes)) return false;
  }
  const RelocatedTable& records = kTablesToRelocate[kRecords];
  const RelocatedTable& definitions = kTablesToRelocate[kDefinitions];
  const uint32_t blockAddress = HostWordOf(block);
  *added = 0;
  // Every id slot gets entries, registered or not, so the tables cover the whole raised id range.
  // Slots past kConsoleSceneRows count as unregistered. For k = 2 this gives pair entry 1264 + 4 =
  // 1268, halves 1402 and 1403, and a scene record at 0x11474 + 192.
  for (uint32_t k = 0; k < kSceneIdSlots; ++k) {
    const uint32_t id = kFirstNewSceneId + k;
    const SceneRegistryEntry* entry = k < kConsoleSceneRows ? &g_scenes.registry[k] : nullptr;
    const bool registered = entry != nullptr && entry->registered;
    PutWord(block, EntryOffset(kResources, id), registered ? entry->resourceId : kNoResourceId);
    PutWord(block, EntryOffset(kSecond, id), kNoResourceId);
    PutWord(block, EntryOffset(kThird, id), kAllOnes);
    PutWord(block, EntryOffset(kFourth, id), kAllOnes);
    PutWord(block, EntryOffset(kPairs, id), kFirstPairEntry + 2 * k);
    // Records are appended after the host's records and filled with 0xFF. A registered id then
    // sets words 0 and 2 to its two half indices.
    const uint32_t record = records.blockOffset + records.bytes + kRecordBytes * k;
    std::memset(block + record, 0xFF, kRecordBytes);
    if (!registered) continue;
    const uint32_t firstHalf = kFirstHalfEntry + 2 * k;
    PutWord(block, record, firstHalf);
    PutWord(block, record + 8, firstHalf + 1);
    const uint32_t sceneRecord = kSceneRecordsOffset + kSceneRecordBytes * k;
    // The halves table holds the absolute addresses of the two record halves inside the block.
    PutWord(block, EntryOffset(kHalves, firstHalf), blockAddress + sceneRecord);
    PutWord(block, EntryOffset(kHalves, firstHalf + 1), blockAddress + sceneRecord + kSceneRecordHalf);
    // Both halves get the same 12 words: the resource id first, kNoResourceId at word 4 and
    // kAllOnes last.
    const uint32_t half[kSceneRecordHalf / 4] = {entry->resourceId, 0, 0, 0, kNoResourceId, 0, 0, 0, 0, 0, 0, kAllOnes};
    std::memcpy(block + sceneRecord, half, sizeof half);
    std::memcpy(block + sceneRecord + kSceneRecordHalf, half, sizeof half);
    // Definitions are packed by added rather than by k, so unregistered rows leave no gap after
    // the host's definitions.
    std::memcpy(block + definitions.blockOffset + definitions.bytes + kSceneDefinitionBytes * *added,
                entry->definition, kSceneDefinitionBytes);
    ++*added;
  }
  return true;
}

// Only queues writes. Each operand gets its table's block address, the bounds get their relocated
// values, and the definition count and size grow by added.
void QueueRelocation(InstallContext& context, uint32_t blockAddress, uint32_t added) {
  for (const RelocatedTable& table : kTablesToRelocate) {
    for (uint32_t operand : table.operands) context.queue->QueueU32(context.At(operand), blockAddress + table.blockOffset);
  }
  for (uint32_t bound : kIdBounds) context.queue->QueueU32(context.At(bound), kRelocatedIdBound);
  context.queue->QueueU32(context.At(GameSceneIdBound), kRelocatedSceneBound);
  const uint32_t count = kStockDefinitionCount + added;
  context.queue->QueueU32(context.At(GameDefinitionCount), count);
  context.queue->QueueU32(context.At(GameDefinitionBytes), count * kSceneDefinitionBytes);
}

// Step 8's last half: the hooks and the driver see the scenes from here on.
void Publish(uint32_t registered) {
  // Rebuilds the shared list from the registry, pairing each new id with its stage id; the count
  // is set last.
  std::vector<RegisteredScene>& scenes = RegisteredScenes();
  scenes.clear();
  for (size_t index = 0; index < kConsoleSceneRows; ++index) {
    if (!g_scenes.registry[index].registered) continue;
    scenes.push_back({ConsoleSceneRows()[index].newId, StageIdOf(ConsoleSceneRows()[index].stage)});
  }
  g_scenes.count = registered;
}

uint32_t HandlerWord(const void* handler) { return HostWordOf(handler); }

// 0 for an unregistered row, which leaves that chained scene off.
uint32_t SceneOfRow(size_t row) { return g_scenes.registry[row].registered ? ConsoleSceneRows()[row].newId : 0; }

// The wagon command: a record the AZUCHI2 host queued for the same entry with the same
// old value hands its handler on as the continuation; any other record keeps us out.
bool HookWagonCommand(InstallContext& context) {
  const uint32_t native = context.At(GameScriptEmptyHandler);
  const uint32_t entry = context.At(ScriptCommandAt(kWagonCommand));
  // The command slot must still hold the empty handler, or nothing is hooked.
  if (!HostWordIs(context, ScriptCommandAt(kWagonCommand), native)) return false;
  const uint32_t hook = HandlerWord(reinterpret_cast<const void*>(&WagonCommandHook));
  const QueueRecord* earlier = context.queue->Find(entry);
  if (earlier == nullptr) {
    g_scenes.wagonContinuation = native;
    context.queue->QueueU32(entry, hook);
    return true;
  }
  uint32_t expected = 0;
  std::memcpy(&expected, earlier->expected, sizeof expected);
  // Only a 4-byte record expecting the stock handler can be chained; anything else leaves the
  // wagon unhooked.
  if (earlier->length != sizeof(uint32_t) || expected != native) return false;
  uint32_t continuation = 0;
  std::memcpy(&continuation, earlier->replacement, sizeof continuation);
  uint8_t bytes[sizeof hook];
  std::memcpy(bytes, &hook, sizeof hook);
  if (!context.queue->ChangeReplacement(entry, bytes)) return false;
  // Set only after the change succeeds, because a nonzero continuation is what marks the hook as
  // installed.
  g_scenes.wagonContinuation = continuation;
  return true;
}

bool HookLandingSlot(InstallContext& context) {
  // Entry kLandingSlot of the stage interface table, 4 bytes per entry. It is hooked only when
  // scene B is registered and the slot still holds the stock handler.
  const uint32_t slot = GameStageInterfaceTable + 4 * kLandingSlot;
  if (g_scenes.scenes[1] == 0 || !HostWordIs(context, slot, context.At(GameLandingSlotHandler))) return false;
  g_scenes.keptLandingSlot = context.At(GameLandingSlotHandler);
  context.queue->QueueU32(context.At(slot), HandlerWord(reinterpret_cast<const void*>(&Azuchi2LandingSlot)));
  return true;
}

}  // namespace

std::span<const SceneRegistryEntry, kConsoleSceneRows> SceneRegistry() { return g_scenes.registry; }
uint32_t RegisteredSceneCount() { return g_scenes.count; }
// Any n other than 0 or 1 yields 0.
uint32_t ChainedScene(uint32_t n) { return n < 2 ? g_scenes.scenes[n] : 0; }
uint32_t KeptLandingSlot() { return g_scenes.keptLandingSlot; }
uint32_t WagonContinuation() { return g_scenes.wagonContinuation; }
uint32_t SceneRelocationBlock() { return g_scenes.block != nullptr ? HostWordOf(g_scenes.block) : 0; }

void ResetConsoleScenes() {
  uint8_t* block = g_scenes.block;  // never freed: a transaction may have pointed the host at it
  // Every field is cleared, then the block is restored so a later install reuses it.
  g_scenes = {};
  g_scenes.block = block;
  ResetSceneHooks();
  ClearRegistry();
  RegisteredScenes().clear();
  Driver().wagonCommandHooked = 0;
}

void SetChainedScenesForTest(uint32_t count, uint32_t sceneA, uint32_t sceneB, uint32_t keptLandingSlot) {
  g_scenes.count = count;
  g_scenes.scenes[0] = sceneA;
  g_scenes.scenes[1] = sceneB;
  g_scenes.keptLandingSlot = keptLandingSlot;
}

void SetSceneCharacterForTest(size_t row, uint16_t character, uint8_t flags) {
  // Writes straight into the row's definition copy, the one the registry entry points at.
  auto* definition = reinterpret_cast<uint8_t*>(g_scenes.definitions[row]);
  std::memcpy(definition + kDefinitionCharacterWord, &character, sizeof character);
  definition[kDefinitionFlagsByte] = flags;
}

bool TitanContinuationCheck(const InstallContext& context) {
  // Reads the instruction prefix plus the 4-byte table operand that follows it. The prefix must
  // match, the operand must be the host's continuation table address, the table must be stock and
  // the continuation row's file must verify.
  uint8_t load[sizeof kContinuationLoad + sizeof(uint32_t)];
  if (!ReadHostBytes(context.hostBase + GameScriptDispatch, load, sizeof load) ||
      std::memcmp(load, kContinuationLoad, sizeof kContinuationLoad) != 0) {
    return false;
  }
  uint32_t operand = 0;
  std::memcpy(&operand, load + sizeof kContinuationLoad, sizeof operand);
  uint32_t table[kContinuationScenes] = {};
  return operand == context.At(GameContinuationScenes) &&
         ReadHostBytes(context.hostBase + GameContinuationScenes, table, sizeof table) &&
         std::memcmp(table, kStockContinuations, sizeof table) == 0 &&
         context.verifyFile(ConsoleSceneRows()[kTitanContinuationRow].file);
}

void InstallScenes(InstallContext& context) {
  // The ini switch and the three stock checks each return before anything is queued. Once rows
  // register, their resources are already queued even if a later step fails.
  ResetConsoleScenes();
  if (!EsSwitch(EsKey::Scenes_Enabled)) {
    EsLog("Scenes: disabled in the ini.");
    return;
  }
  if (!TableSequenceHolds()) {
    EsLog("Scenes: generated ID/definition sequence differs; scenes off.");
    return;
  }
  if (!SitesStock(context)) {
    EsLog("Scenes: scene id tables or their accessors differ (another mod?), scenes off.");
    return;
  }
  if (!ContentStock(context)) {
    EsLog("Scenes: scene tables content differs, scenes off.");
    return;
  }
  const uint32_t registered = RegisterRows(context);
  // With no registered rows the host tables stay untouched.
  if (registered == 0) return;
  if (g_scenes.block == nullptr) {
    g_scenes.block = static_cast<uint8_t*>(vesk::AllocateLow(kRelocationBlockBytes, PAGE_READWRITE));
  }
  if (g_scenes.block == nullptr) return;
  // Zeroed on each install, so gaps and unused definition slots hold zero.
  std::memset(g_scenes.block, 0, kRelocationBlockBytes);
  uint32_t added = 0;
  if (!FillBlock(context, g_scenes.block, &added)) return;
  QueueRelocation(context, HostWordOf(g_scenes.block), added);
  EsLogf("Scenes: %u scenes, id tables relocated (ids up to 0x%lx, %u definitions added).", registered,
         static_cast<unsigned long>(kHighestSceneId), added);
  // Chaining sets the chained scenes that HookLandingSlot checks; Publish then sets the count the
  // hooks test.
  InstallSceneChaining(context);
  Publish(registered);
  InstallSceneHooks(context);
}

void InstallSceneChaining(InstallContext& context) {
  // The fall row becomes scene A and the landing row scene B; each is 0 if its row did not
  // register.
  g_scenes.scenes[0] = SceneOfRow(kFallSceneRow);
  g_scenes.scenes[1] = SceneOfRow(kLandingSceneRow);
  const uint32_t chain = context.At(GameChainCommandHandler);
  // On any mismatch both chained scenes are cleared, so the handlers that read them stay inert.
  if (!HostWordIs(context, ScriptCommandAt(kFallCommand), chain) ||
      !HostWordIs(context, ScriptCommandAt(kLandingCommand), chain) ||
      !HostWordIs(context, ScriptCommandAt(kSceneCommand), context.At(GameSceneCommandHandler))) {
    EsLog("Scenes: script opcode table differs, no scene chaining.");
    g_scenes.scenes[0] = g_scenes.scenes[1] = 0;
    return;
  }
  context.queue->QueueU32(context.At(ScriptCommandAt(kFallCommand)),
                          HandlerWord(reinterpret_cast<const void*>(&ChainScene5)));
  context.queue->QueueU32(context.At(ScriptCommandAt(kLandingCommand)),
                          HandlerWord(reinterpret_cast<const void*>(&ChainScene6)));
  // wagonCommandHooked is set only when the wagon hook was actually queued.
  if (GimmickSwitch(EsKey::Gimmicks_TITAN_SceneCommands) && GimmickSwitch(EsKey::Gimmicks_TITAN_Wagon) &&
      HookWagonCommand(context)) {
    Driver().wagonCommandHooked = 1;
    EsLog("TITAN research: wagon destruction follows scene command 0x0BD40002; timed substitute disabled.");
  }
  // The landing slot is hooked independently of the wagon, and only when scene B is set.
  const bool landing = HookLandingSlot(context);
  EsLogf("Scenes: chaining on (opcode 5 -> 0x%lx, opcode 6 -> 0x%lx, landing slot 87 %s).",
         static_cast<unsigned long>(g_scenes.scenes[0]), static_cast<unsigned long>(g_scenes.scenes[1]),
         landing ? "on" : "off");
}

}  // namespace TarnMaps::ExtraStages
