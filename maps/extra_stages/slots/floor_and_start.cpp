/*
 * Answers two kinds of host slot on the game thread. The floor-adjusted Dojo host's height and
 * normal slots return the current AZUCHI2 floor height, and FloorDojoFactory attaches the floor
 * copy's slot table to each stage that the previous controller builds. ConsoleStartPosition stands
 * in for the host's start-position lookup. When the console start-positions gimmick is on and the
 * current stage is a ready console stage, it returns that stage's console start record; otherwise
 * it walks the lookup's own 18-byte records as the replaced lookup did. Atomic counters only
 * decide when to log.
 */
#include "maps/extra_stages/slots/floor_and_start.h"

#include <atomic>
#include <iterator>

#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/host/dojo_class.h"
#include "maps/extra_stages/installer/install_hooks.h"
#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/installer/plan/host_sites.h"
#include "maps/extra_stages/slots/slot_host.h"
#include "maps/extra_stages/slots/slot_rules.h"

namespace TarnMaps::ExtraStages {
namespace {

using slots::PutFloats;
using slots::Word;

using FactoryFn = uint32_t(VESK_CDECL*)(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
using StageFn = uint32_t(VESK_CDECL*)();

// The normal points straight up whatever x and z are, which matches a floor whose height does not
// depend on position.
constexpr float kFloorNormal[4] = {0.0f, 1.0f, 0.0f, 0.0f};
// Index 0 counts the height slot (9) and index 1 the normal slot (10). They only pace the log.
std::atomic<long> g_floorAsked[2] = {};  // slots 9 and 10

// The height is read from Azuchi2FloorState on every call, so a change to it applies at once. The
// call is counted even when logging is off, and a line is written only when the count is one of
// the listed milestones.
float FloorAnswer(uint32_t slot, std::atomic<long>& counter) {
  const float height = Azuchi2FloorState().height;
  const long count = CountUse(counter);
  // Formatting a float costs the C runtime's locale: only for a log that is on.
  if (LogSwitch() && AtMilestone(count, {1, 100, 10000, 1000000})) {
    EsLogf("AZUCHI2: floor slot %d asked %ld time(s), answer %.3f.", static_cast<int>(slot), count,
           static_cast<double>(height));
  }
  return height;
}

// The console stages in the order the lookup tries them, with the name and turn the
// line gives.
struct ConsoleStart {
  ConsoleStage stage;
  const char* name;
  int degrees;
};
// Order matters: the first entry whose stage is ready wins. The same index also selects
// ConsoleStartPoints() in ConsoleAnswer, so this table and that one must keep the same order.
constexpr ConsoleStart kConsoleStarts[] = {
    {ConsoleStage::Fireworks, "FIREWORKS", 133},
    {ConsoleStage::Azuchi1, "AZUCHI1", 0},
    {ConsoleStage::Azuchi2, "AZUCHI2", 0},
    {ConsoleStage::Titan, "TITAN", 180},
};
// CountUse runs before LogSwitch is checked, so answers are counted with the log off. Only answers
// whose count is at most 16 are logged.
constexpr long kLoggedStarts = 16;
std::atomic<long> g_startAnswers{0};

// The bound check comes first so the ready-byte read never goes past kHostStageIds entries. A
// stage is ready only when its ready byte is exactly 1.
bool ConsoleStageReady(ConsoleStage stage, uint32_t current) {
  return current < kHostStageIds && current == StageIdOf(stage) && HostReadyBytes()[current] == 1;
}

// The answer is the host address of the console start record, not a record from the lookup's
// table.
uint32_t ConsoleAnswer(size_t index, uint32_t requestedId, int32_t mapped) {
  const StartRecord& record = ConsoleStartPoints()[index];
  if (CountUse(g_startAnswers) <= kLoggedStarts && LogSwitch()) {
    const ConsoleStart& start = kConsoleStarts[index];
    EsLogf("%s start position: PS4 (%.2f, %.2f) %d deg (asked id %d, mapped %ld).", start.name,
           static_cast<double>(record.x), static_cast<double>(record.z), start.degrees,
           static_cast<int>(requestedId), static_cast<long>(mapped));
  }
  return HostWordOf(&record);
}

// What the replaced lookup does: the table's first whole record of the id.
uint32_t OwnRecord(uint32_t self, uint32_t requestedId) {
  // A null table has no records, so the answer is 0.
  if (self == 0) return 0;
  const uint32_t end = Word(self + kRecordsEnd);
  // Stops at a null begin, at end, or when fewer than 18 bytes remain, so a partial record is
  // never read. Example: begin 0x1000 and end 0x1030 visit 0x1000 and 0x1012; at 0x1024 only 12
  // bytes are left, so the loop stops.
  for (uint32_t at = Word(self + kRecordsBegin); at != 0 && at < end && end - at >= kStartRecordBytes;
       at += kStartRecordBytes) {
    // With duplicate ids, the first record wins.
    if (Word(at) == requestedId) return at;
  }
  return 0;
}

}  // namespace

float VESK_THISCALL FloorHeightSlot(uint32_t, float, float, uint32_t) {
  return FloorAnswer(kFloorHeightSlot, g_floorAsked[0]);
}

float VESK_THISCALL FloorNormalSlot(uint32_t, float, float, uint32_t normal, uint32_t) {
  if (normal != 0) PutFloats(normal, kFloorNormal);
  return FloorAnswer(kFloorNormalSlot, g_floorAsked[1]);
}

// Without a previous controller no stage is built and the answer is 0. The class pointer is
// swapped only while it is still the host's native interface table; any other value is left as it
// is and logged.
uint32_t VESK_CDECL FloorDojoFactory(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  Azuchi2Floor& floor = Azuchi2FloorState();
  if (floor.previousController == 0) return 0;
  const uint32_t stage = vesk::HostFunction<FactoryFn>(vesk::HostPointer(floor.previousController))(a, b, c, d);
  if (stage == 0) return 0;
  const uint32_t interfaceClass = Word(stage + kStageInterfaceClass);
  if (interfaceClass == HostAddressOf(HostBase(), GameStageInterfaceVtbl)) {
    PutEffectWord(stage + kStageInterfaceClass, HostWordOf(floor.copy.slots));
  } else {
    EsLogf("AZUCHI2: unexpected interface vtable %08lX, floor left native.", static_cast<unsigned long>(interfaceClass));
  }
  return stage;
}

int32_t MappedStartId(uint32_t stage) {
  const uint32_t data = Word(static_cast<uint32_t>(HostBase() + GameStartPositions));
  if (data == 0) return -1;
  const uint32_t end = Word(data + kRecordsEnd);
  for (uint32_t at = Word(data + kRecordsBegin); at != 0 && at < end && end - at >= kStartPositionBytes;
       at += kStartPositionBytes) {
    // The stage byte is compared with a 32-bit id, so a stage id above 255 never matches.
    if (*reinterpret_cast<const uint8_t*>(vesk::HostPointer(at + kStartPositionStage)) == stage) {
      return *reinterpret_cast<const uint16_t*>(vesk::HostPointer(at + kStartPositionId));
    }
  }
  return -1;
}

// A requested id of 0, or the id the host data maps to the current stage, picks the console
// record. Every other request, and every request while the gimmick is off, goes to OwnRecord.
uint32_t VESK_THISCALL ConsoleStartPosition(uint32_t self, uint32_t requestedId) {
  if (GimmickSwitch(EsKey::Gimmicks_CONSOLE_StartPositions)) {
    const uint32_t current = HostAt<StageFn>(GameCurrentStage)();
    for (size_t i = 0; i < std::size(kConsoleStarts); ++i) {
      if (!ConsoleStageReady(kConsoleStarts[i].stage, current)) continue;
      const int32_t mapped = MappedStartId(current);
      if (requestedId == 0 || (mapped >= 0 && requestedId == static_cast<uint32_t>(mapped))) {
        return ConsoleAnswer(i, requestedId, mapped);
      }
    }
  }
  return OwnRecord(self, requestedId);
}

}  // namespace TarnMaps::ExtraStages
