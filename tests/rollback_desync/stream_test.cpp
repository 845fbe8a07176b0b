// The spectators' stream in the fake host: stand-ins for the host's stream functions
// write records that name their frame and version, and note what goes out; the stream
// sends only confirmed frames, in order, never a record a rollback replaced, keeps a
// camera change across a re-write, holds the zone of predicted frames, and corrects a
// spectator's zone. The four stubs by their bytes, and the rows on the stock bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "common/code/x86_code.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/net/stream/stream.h"
#include "rollback/net/stream/stream_stubs.h"
#include "rollback/scene/scene_state.h"
#include "tests/rollback/rollback_sites.h"
#include "tests/rollback_online/online_fixture.h"

namespace vesk::rollback {
namespace {

// A record of the stand-in host: its frame and its version (the write's number).
struct Sent {
  uint32_t frame;
  uint32_t version;
  uint8_t sync;  // first byte of the sync block carried
  bool operator==(const Sent&) const = default;
};

struct StreamWorld {
  uint32_t version = 1;
  uint32_t written = 0;  // 0: the host's write writes nothing
  uint8_t cameraSeen[kCameraBlockSize] = {};
  std::vector<Sent> sent;
  int hostSteps = 0;
  uint8_t idle = 1;
  uint32_t zone = 0;
  std::vector<uint32_t> zoneSentSeen;  // +0xD68 as the zone-block write saw it
  uint32_t zoneSentAfter = 0;          // what the zone-block write leaves in +0xD68
  uint32_t toggleAfterApply = 0;
  std::vector<uint32_t> switches;
  int applies = 0;
};
StreamWorld g_stream;

uintptr_t Self() { return HostAt(kGameSpectatorStream); }
uint8_t* Field(uint32_t offset) { return test::Host(kGameSpectatorStream + offset); }
uint32_t FieldU32(uint32_t offset) { return test::ReadHostU32(kGameSpectatorStream + offset); }
void SetField(uint32_t offset, uint32_t value) { test::WriteHostU32(kGameSpectatorStream + offset, value); }
uint8_t* Slot() { return Field(kStreamSlots + kStreamRecordSize * FieldU32(kStreamSlotIndex)); }
uint32_t RecorderFrameNow() { return test::ReadHostU32(kManager + kRecorderFrame); }

uint32_t WriteStandIn(uintptr_t self) {
  std::memcpy(g_stream.cameraSeen, reinterpret_cast<uint8_t*>(self + kStreamCamera), kCameraBlockSize);
  if (g_stream.written == 0) return 0;
  uint8_t* slot = Slot();
  const uint32_t frame = RecorderFrameNow();
  std::memcpy(slot, &frame, 4);
  std::memcpy(slot + 4, &g_stream.version, 4);
  std::memset(Field(kStreamSyncBlock), static_cast<int>(frame & 0xFF), kSyncBlockSize);
  *Field(kStreamPending) = 1;
  return g_stream.written;
}
uint8_t StepStandIn(uintptr_t) {
  ++g_stream.hostSteps;
  return 1;
}
uint8_t IdleStandIn(uintptr_t) { return g_stream.idle; }
void SendStandIn(uintptr_t) {
  Sent s{};
  std::memcpy(&s.frame, Slot(), 4);
  std::memcpy(&s.version, Slot() + 4, 4);
  s.sync = Slot()[kRecordSyncAt];
  g_stream.sent.push_back(s);
}
void ZoneBlockStandIn(uintptr_t, uintptr_t) {
  g_stream.zoneSentSeen.push_back(FieldU32(kStreamZoneSent));
  SetField(kStreamZoneSent, g_stream.zoneSentAfter);
}
void ApplyStandIn(uintptr_t, uintptr_t) {
  ++g_stream.applies;
  SetField(kStreamZoneToggle, g_stream.toggleAfterApply);
}
uint32_t ZoneStandIn() { return g_stream.zone; }
uint8_t ZoneQueryStandIn(uint32_t) { return 0; }
void ZoneFillStandIn(uintptr_t, uint32_t) {}
void ZoneSwitchStandIn(uint32_t zone) {
  g_stream.switches.push_back(zone);
  g_stream.zone = zone;
}
void ZoneApplyStandIn() {}

class Spectators : public OnlineHost {
 public:
  void SetUp() override {
    OnlineHost::SetUp();
    ResetSpectatorState();
    g_stream = StreamWorld{};
    g_stream.written = 0x1234;
    PlantHostFunction(kHostStreamWrite, reinterpret_cast<const void*>(&WriteStandIn));
    PlantHostFunction(kHostStreamStep, reinterpret_cast<const void*>(&StepStandIn));
    PlantHostFunction(kHostStreamIdle, reinterpret_cast<const void*>(&IdleStandIn));
    PlantHostFunction(kHostStreamSend, reinterpret_cast<const void*>(&SendStandIn));
    PlantHostFunction(kHostZoneBlockWrite, reinterpret_cast<const void*>(&ZoneBlockStandIn));
    PlantHostFunction(kHostRecordApply, reinterpret_cast<const void*>(&ApplyStandIn));
    PlantHostFunction(kGameCurrentZone, reinterpret_cast<const void*>(&ZoneStandIn));
    PlantHostFunction(kGameZoneQuery, reinterpret_cast<const void*>(&ZoneQueryStandIn));
    PlantHostFunction(kHostZoneBlockFill, reinterpret_cast<const void*>(&ZoneFillStandIn));
    PlantHostFunction(kGameZoneSwitch, reinterpret_cast<const void*>(&ZoneSwitchStandIn));
    PlantHostFunction(kGameZoneApply, reinterpret_cast<const void*>(&ZoneApplyStandIn));
    std::memset(Field(0), 0, kStreamZoneToggle + 4);
    SetField(kStreamRoleWord, kStreamRole);
    SetField(kStreamSlotIndex, 3);
    PhaseActive.store(1);
    PhaseArmed.store(1);
    FluxSpectateurConfirme = FluxCameraGardee = FluxSynchroSuivante = 1;
  }
  void TearDown() override {
    PhaseActive.store(0);
    PhaseArmed.store(0);
    FluxSpectateurConfirme = FluxCameraGardee = FluxSynchroSuivante = 1;
    PrePhaseZone.store(kNoZone);
    ResetSpectatorState();
    OnlineHost::TearDown();
  }

  // The host writes frame f's record (version v) in this image.
  static void Write(uint32_t f, uint32_t version = 1) {
    test::WriteHostU32(kManager + kRecorderFrame, f);
    g_stream.version = version;
    EXPECT_EQ(SpectatorStreamWrite(Self()), 0x1234u);
  }
  // The per-frame stream function with frames up to current stepped and up to checked
  // confirmed.
  static uint8_t StreamStep(uint32_t current, uint32_t checked) {
    CurrentFrame = current;
    LastCheckedFrame = checked;
    return SpectatorStreamStep(Self());
  }
};

TEST_F(Spectators, OnlyConfirmedFramesGoOutInOrderAndNeverARecordARollbackReplaced) {
  for (uint32_t f = 101; f <= 106; ++f) Write(f);
  EXPECT_EQ(StreamStep(106, 103), 1);  // 103 confirmed; its record waits for 104's sync
  EXPECT_EQ(g_stream.sent, (std::vector<Sent>{{101, 1, 102}, {102, 1, 103}}));
  EXPECT_EQ(*Field(kStreamPending), 0);
  // A rollback re-writes 104..106 before they were confirmed.
  for (uint32_t f = 104; f <= 106; ++f) Write(f, 2);
  g_stream.sent.clear();
  StreamStep(106, 106);
  EXPECT_EQ(g_stream.sent, (std::vector<Sent>{{103, 1, 104}, {104, 2, 105}, {105, 2, 106}}));
  g_stream.sent.clear();
  EXPECT_EQ(StreamStep(106, 106), 0);  // 106 waits for 107's capture
  EXPECT_TRUE(g_stream.sent.empty());
  EXPECT_EQ(g_stream.hostSteps, 0);
}

TEST_F(Spectators, WithoutTheNextSyncNoRecordWaits) {
  FluxSynchroSuivante = 0;
  for (uint32_t f = 101; f <= 104; ++f) Write(f);
  StreamStep(104, 104);
  ASSERT_EQ(g_stream.sent.size(), 4u);
  EXPECT_EQ(g_stream.sent.back(), (Sent{104, 1, 104}));
}

TEST_F(Spectators, TwelveAFrameAndABacklogOverOneHundredSixteenJumpsToTheLastTwelve) {
  const struct {
    uint32_t behind;
    uint32_t firstSent;
  } cases[] = {{116, 1001}, {117, 1117 - 11}};
  FluxSynchroSuivante = 0;
  for (const auto& c : cases) {
    ResetSpectatorState();
    g_stream.sent.clear();
    const uint32_t last = 1000 + c.behind;
    for (uint32_t f = 1001; f <= last; ++f) Write(f);
    StreamStep(last, last);
    ASSERT_EQ(g_stream.sent.size(), 12u) << c.behind;
    EXPECT_EQ(g_stream.sent.front().frame, c.firstSent) << c.behind;
    EXPECT_EQ(g_stream.sent.back().frame, c.firstSent + 11) << c.behind;
  }
}

TEST_F(Spectators, AHeldBackEventStopsTheStreamBeforeItsFrame) {
  FluxSynchroSuivante = 0;
  for (uint32_t f = 101; f <= 110; ++f) Write(f);
  FirstWithheldEventFrame.store(105);
  StreamStep(110, 110);
  FirstWithheldEventFrame.store(0);
  ASSERT_FALSE(g_stream.sent.empty());
  EXPECT_EQ(g_stream.sent.back().frame, 104u);
}

TEST_F(Spectators, AfterThePhaseOneCallFlushesAndHandsTheStreamBackWithThePendingRecord) {
  FluxSynchroSuivante = 0;
  for (uint32_t f = 101; f <= 130; ++f) Write(f);
  StreamStep(130, 100);  // nothing confirmed yet
  EXPECT_TRUE(g_stream.sent.empty());
  PhaseActive.store(0);
  // The host's own record of this frame is pending in the current slot.
  std::memset(Slot(), 0x5A, kStreamRecordSize);
  *Field(kStreamPending) = 1;
  EXPECT_EQ(StreamStep(130, 130), 1);
  ASSERT_EQ(g_stream.sent.size(), 24u);
  EXPECT_EQ(g_stream.sent.front().frame, 101u);
  EXPECT_EQ(g_stream.hostSteps, 1);
  EXPECT_EQ(*Field(kStreamPending), 1);
  EXPECT_EQ(Slot()[0], 0x5A);
  EXPECT_EQ(Slot()[kStreamRecordSize - 1], 0x5A);
  EXPECT_FALSE(Stream.started);
  StreamStep(130, 130);
  EXPECT_EQ(g_stream.hostSteps, 2);  // the host's own function from now on
}

TEST_F(Spectators, TheHostsFunctionRunsWhenTheStreamIsIdleOrNotStarted) {
  EXPECT_EQ(StreamStep(100, 100), 1);
  EXPECT_EQ(g_stream.hostSteps, 1);
  Write(101);
  g_stream.idle = 0;
  StreamStep(101, 101);
  EXPECT_EQ(g_stream.hostSteps, 2);
  EXPECT_FALSE(Stream.started);
  EXPECT_TRUE(g_stream.sent.empty());
}

TEST_F(Spectators, TheCameraChangeOfAFirstWriteIsKeptAcrossARollbackReWrite) {
  const uint8_t camera[kCameraBlockSize] = {1, 0, 0, 0, 2, 0, 0, 0, 9, 9, 9, 9, 8, 8, 8, 8, 7, 7, 7, 7};
  std::memcpy(Field(kStreamCamera), camera, sizeof camera);
  Write(200);
  std::memset(Field(kStreamCamera), 0, kCameraBlockSize);  // the host sent the change
  Write(201);
  // The rollback re-writes 200 without a pending camera change.
  Write(200, 2);
  EXPECT_EQ(0, std::memcmp(g_stream.cameraSeen, camera, sizeof camera));
  // With the setting off, the re-write carries what the host has.
  FluxCameraGardee = 0;
  std::memset(Field(kStreamCamera), 0, kCameraBlockSize);
  Write(200, 3);
  const uint8_t none[kCameraBlockSize] = {};
  EXPECT_EQ(0, std::memcmp(g_stream.cameraSeen, none, sizeof none));
  // A re-write that writes nothing leaves no kept camera behind.
  FluxCameraGardee = 1;
  g_stream.written = 0;
  test::WriteHostU32(kManager + kRecorderFrame, 200);
  std::memset(Field(kStreamCamera), 0, kCameraBlockSize);
  EXPECT_EQ(SpectatorStreamWrite(Self()), 0u);
  EXPECT_EQ(0, std::memcmp(Field(kStreamCamera), none, sizeof none));
}

TEST_F(Spectators, TheStageZoneGoesOutOnlyFromConfirmedFrames) {
  g_stream.zone = 1;
  SetField(kStreamZoneSent, 0);
  g_stream.zoneSentAfter = 0;
  SpectatorStageZoneSend(Self(), 0x100);  // first time in a phase: noted, not written
  EXPECT_TRUE(g_stream.zoneSentSeen.empty());
  EXPECT_EQ(Stream.sentZone, 0u);
  // Predicted (frame 50 above the opponent's 48): the host sees no change.
  CurrentFrame = 50;
  LastRemoteFrame = 48;
  g_stream.zoneSentAfter = 1;
  SpectatorStageZoneSend(Self(), 0x100);
  EXPECT_EQ(g_stream.zoneSentSeen.back(), 1u);
  EXPECT_EQ(FieldU32(kStreamZoneSent), 0u);
  EXPECT_EQ(Stream.sentZone, 0u);
  // Confirmed: the host sees the zone last sent, and what it sends is kept.
  LastRemoteFrame = 50;
  SpectatorStageZoneSend(Self(), 0x100);
  EXPECT_EQ(g_stream.zoneSentSeen.back(), 0u);
  EXPECT_EQ(Stream.sentZone, 1u);
  // No phase: the host's write as it is.
  PhaseActive.store(0);
  g_stream.zoneSentAfter = 0;
  SpectatorStageZoneSend(Self(), 0x100);
  EXPECT_EQ(g_stream.zoneSentSeen.size(), 3u);
  EXPECT_EQ(Stream.sentZone, 0u);
}

TEST_F(Spectators, ARecordWithoutAZoneBlockIsSentFromItsOwnZone) {
  FluxSynchroSuivante = 0;
  g_stream.zone = 1;
  Write(101);  // captured in zone 1
  g_stream.zone = 0;
  SetField(kStreamZoneSent, 0);
  g_stream.zoneSentAfter = 7;
  StreamStep(101, 101);
  ASSERT_EQ(g_stream.sent.size(), 1u);
  EXPECT_EQ(g_stream.zoneSentSeen, std::vector<uint32_t>{0});  // the current zone, as the host expects
  EXPECT_EQ(FieldU32(kStreamZoneSent), 1u);
  EXPECT_EQ(FieldU32(kStreamZoneToggle), 1u);  // zone 0 was sent last: a change
  EXPECT_EQ(Stream.sentZone, 1u);
}

TEST(SpectatorZone, TheTargetOfAReceivedSwitchFollowsThePrePhaseZone) {
  const struct {
    uint32_t q;
    uint32_t toggle;
    uint32_t target;
  } cases[] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}, {kNoZone, 1, kUnknownZone}, {2, 0, kUnknownZone},
               {0, 2, kUnknownZone}};
  for (const auto& c : cases) EXPECT_EQ(ReceivedZoneTarget(c.q, c.toggle), c.target) << c.q << " " << c.toggle;
}

TEST_F(Spectators, ASpectatorEndsInTheZoneTheToggleNames) {
  PhaseActive.store(0);
  PrePhaseZone.store(0);
  SetField(kStreamZoneToggle, 0);
  g_stream.toggleAfterApply = 1;
  g_stream.zone = 0;
  SpectatorZoneReceived(Self(), 0x200);
  EXPECT_EQ(g_stream.switches, std::vector<uint32_t>{1});
  EXPECT_EQ(Stream.lastZone, 1u);
  EXPECT_EQ(Stream.lastToggle, 1u);
  // Already there: no switch.
  SetField(kStreamZoneToggle, 0);
  g_stream.switches.clear();
  SpectatorZoneReceived(Self(), 0x200);
  EXPECT_TRUE(g_stream.switches.empty());
  // No toggle change: nothing but the host's apply.
  g_stream.toggleAfterApply = 1;
  SpectatorZoneReceived(Self(), 0x200);
  EXPECT_TRUE(g_stream.switches.empty());
  EXPECT_EQ(g_stream.applies, 3);
}

TEST_F(Spectators, WithoutAPrePhaseZoneASpectatorsOwnChangeIsKept) {
  SetField(kStreamZoneToggle, 0);
  g_stream.zone = 0;
  g_stream.toggleAfterApply = 0;
  SpectatorZoneReceived(Self(), 0x200);  // last zone 0
  g_stream.zone = 1;                     // the spectator changed zone on its own
  g_stream.toggleAfterApply = 1;
  PlantHostFunction(kHostRecordApply, reinterpret_cast<const void*>(+[](uintptr_t, uintptr_t) {
                      SetField(kStreamZoneToggle, 1);
                      g_stream.zone = 0;  // the received switch moves it away
                    }));
  SpectatorZoneReceived(Self(), 0x200);
  EXPECT_EQ(g_stream.switches, std::vector<uint32_t>{1});
}

TEST(SpectatorStubs, PassEcxAndTheStackArgumentOn) {
  EXPECT_EQ(BuildThiscallStub(0x12000000, 0x12000400),
            (std::vector<uint8_t>{0x51, 0xE8, 0xFA, 0x03, 0x00, 0x00, 0x83, 0xC4, 0x04, 0xC3}));
  EXPECT_EQ(BuildThiscallArgStub(0x12000000, 0x12000400),
            (std::vector<uint8_t>{0xFF, 0x74, 0x24, 0x04, 0x51, 0xE8, 0xF6, 0x03, 0x00, 0x00, 0x83, 0xC4, 0x08, 0xC2,
                                  0x04, 0x00}));
  EXPECT_TRUE(BuildThiscallStub(0x1000, 0x80001007).empty());
  EXPECT_TRUE(BuildThiscallArgStub(0x1000, 0x8000100B).empty());
}

struct Row {
  const char* name;
  bool (*install)(uintptr_t);
  uint32_t site;
  uint32_t target;
  bool withArgument;
  uintptr_t body;
};

uintptr_t Address(auto* function) { return reinterpret_cast<uintptr_t>(function); }

std::vector<Row> Rows() {
  return {{"zone received", InstallSpectatorZoneReceived, 0x528594, 0x5253B0, true, Address(&SpectatorZoneReceived)},
          {"stage zone", InstallSpectatorStageZoneSend, 0x52612F, 0x5252D0, true, Address(&SpectatorStageZoneSend)},
          {"stream write", InstallSpectatorStreamWrite, 0x30D4E6, 0x526060, false, Address(&SpectatorStreamWrite)},
          {"stream step", InstallSpectatorStreamStep, 0x3F4D48, 0x5260D0, false, Address(&SpectatorStreamStep)}};
}

TEST_F(Spectators, RowsInstallOnTheStockCallsAndRefuseOtherBytes) {
  for (const Row& row : Rows()) {
    WriteCall(row.site, HostAt(row.target));
    ASSERT_TRUE(row.install(HostBase())) << row.name;
    const uintptr_t stub = DecodeRel32Target(HostAt(row.site), test::Host(row.site));
    const auto expected = row.withArgument ? BuildThiscallArgStub(stub, row.body) : BuildThiscallStub(stub, row.body);
    EXPECT_EQ(0, std::memcmp(reinterpret_cast<const void*>(stub), expected.data(), expected.size())) << row.name;
    WriteCall(row.site, HostAt(row.target + 1));
    const Bytes before = test::ReadHost(0, test::kHostImageSize);
    EXPECT_FALSE(row.install(HostBase())) << row.name;
    EXPECT_EQ(std::memcmp(test::Host(0), before.data(), before.size()), 0) << row.name;
    WriteCall(row.site, HostAt(row.target));
  }
  FluxSpectateurConfirme = 0;  // the stream write stays the host's
  const Bytes before = test::ReadHost(0, test::kHostImageSize);
  EXPECT_FALSE(InstallSpectatorStreamWrite(HostBase()));
  EXPECT_EQ(std::memcmp(test::Host(0), before.data(), before.size()), 0);
}

}  // namespace
}  // namespace vesk::rollback
