// The packet decoders as tables: each packet by its channel, magic and exact size, with
// the fields read little-endian; the encoders against bytes written out by hand.
#include "rollback/net/packets/packets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::rollback {
namespace {

using Bytes = std::vector<uint8_t>;

// The magic's characters come first, without any terminator, followed by the tail bytes.
Bytes Of(const std::string& magic, Bytes tail) {
  Bytes bytes(magic.begin(), magic.end());
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

Bytes Zeros(size_t n) { return Bytes(n, 0); }

// An input packet of n inputs: type 3, slot 1, the header's words counting up from 0x10.
Bytes Input(uint16_t n, size_t extra = 0) {
  // The packet is the magic, type 3, slot 1 and count n in two little-endian bytes, then a 32-byte
  // header and n four-byte inputs. The total is 40 + 4n bytes, and extra appends bytes to break
  // the exact size.
  Bytes bytes = Of("VRBK", {3, 1, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)});
  for (uint8_t i = 0; i < 32; ++i) bytes.push_back(static_cast<uint8_t>(0x10 + i));
  // Input i is stored with i in its low byte and 0x80 in its top byte, so it reads 0x80000000 | i.
  for (uint16_t i = 0; i < n; ++i) bytes.insert(bytes.end(), {static_cast<uint8_t>(i), 0, 0, 0x80});
  bytes.insert(bytes.end(), extra, uint8_t{0});
  return bytes;
}

struct KindCase {
  const char* name;
  int channel;
  Bytes bytes;
  PacketKind kind;
};

// Expected sizes: hello 4 bytes, settings and bisection 16, abandon 12, all on channel 2; start is
// 20 bytes on channel 3; inputs are 40 + 4n with n up to 64 on channel 4. Any other size, channel
// or letter case gives None. For example, Input(3, 1) is 53 bytes, not 52.
TEST(Packets, EachKindByChannelMagicAndExactSize) {
  const KindCase cases[] = {
      {"hello", 2, Of("VRBK", {}), PacketKind::Hello},
      {"hello one byte long", 2, Of("VRBK", {0}), PacketKind::None},
      {"hello cut", 2, Bytes{'V', 'R', 'B'}, PacketKind::None},
      {"hello on the input channel", 4, Of("VRBK", {}), PacketKind::None},
      {"settings", 2, Of("VRBR", Zeros(12)), PacketKind::Settings},
      {"settings 15 bytes", 2, Of("VRBR", Zeros(11)), PacketKind::None},
      {"settings 17 bytes", 2, Of("VRBR", Zeros(13)), PacketKind::None},
      {"settings on channel 3", 3, Of("VRBR", Zeros(12)), PacketKind::None},
      {"bisection", 2, Of("VRBH", Zeros(12)), PacketKind::Bisect},
      {"bisection magic in lower case", 2, Of("vrbh", Zeros(12)), PacketKind::None},
      {"abandon", 2, Of("VRBA", Zeros(8)), PacketKind::Abandon},
      {"abandon 11 bytes", 2, Of("VRBA", Zeros(7)), PacketKind::None},
      {"abandon 13 bytes", 2, Of("VRBA", Zeros(9)), PacketKind::None},
      {"abandon with the settings size", 2, Of("VRBA", Zeros(12)), PacketKind::None},
      {"start", 3, Of("VRBP", Zeros(16)), PacketKind::Start},
      {"start 19 bytes", 3, Of("VRBP", Zeros(15)), PacketKind::None},
      {"start on the lobby channel", 2, Of("VRBP", Zeros(16)), PacketKind::None},
      {"inputs, none", 4, Input(0), PacketKind::Input},
      {"inputs, 64", 4, Input(64), PacketKind::Input},
      {"inputs, 65", 4, Input(65), PacketKind::None},
      {"inputs, one byte more than 3 inputs", 4, Input(3, 1), PacketKind::None},
      {"inputs on the lobby channel", 2, Input(1), PacketKind::None},
      {"empty", 2, Bytes{}, PacketKind::None},
  };
  for (const KindCase& c : cases) EXPECT_EQ(KindOf(c.channel, c.bytes.data(), c.bytes.size()), c.kind) << c.name;
}

// Setting byte 4, the type, to 2 makes the packet fail. A length of 39 is one byte short of the
// 40-byte header.
TEST(Packets, InputsOfAnotherTypeOrTooShortAreDropped) {
  Bytes otherType = Input(2);
  otherType[4] = 2;
  EXPECT_FALSE(DecodeInput(4, otherType.data(), otherType.size()));
  const Bytes header = Input(0);
  EXPECT_FALSE(DecodeInput(4, header.data(), 39));
}

// Every field is read little-endian. For example, the abandon bytes 0x30 0x02 give 0x0230 = 560.
// In start, E8 03 00 80 gives 0x800003E8, while 0x0410 = 1040 and 0x044C = 1100.
TEST(Packets, FieldsAreLittleEndian) {
  const Bytes settings = Of("VRBR", {0x78, 0x56, 0x34, 0x12, 9, 9, 9, 9, 9, 9, 9, 9});
  EXPECT_EQ(DecodeSettings(2, settings.data(), settings.size())->fingerprint, 0x12345678u);

  const Bytes bisect = Of("VRBH", {0x1F, 0x00, 0x34, 0x12, 1, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0xFF});
  const auto entry = DecodeBisect(2, bisect.data(), bisect.size());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->key, 0x1234001Fu);
  EXPECT_EQ(entry->a, 0x80000001u);
  EXPECT_EQ(entry->b, 0xFFFFFFFFu);

  const Bytes abandon = Of("VRBA", {0x30, 0x02, 0, 0, 1, 0, 0, 0});
  const auto note = DecodeAbandon(2, abandon.data(), abandon.size());
  ASSERT_TRUE(note);
  EXPECT_EQ(note->frame, 560u);
  EXPECT_EQ(note->slot, 1u);

  const Bytes start = Of("VRBP", {1, 0, 0, 0, 0xE8, 0x03, 0, 0x80, 0x10, 0x04, 0, 0, 0x4C, 0x04, 0, 0});
  const auto proposal = DecodeStart(3, start.data(), start.size());
  ASSERT_TRUE(proposal);
  EXPECT_EQ(proposal->slot, 1u);
  EXPECT_EQ(proposal->marker, 0x800003E8u);
  EXPECT_EQ(proposal->frame, 1040u);
  EXPECT_EQ(proposal->agreed, 1100u);
}

// The header fields follow byte 8 in four-byte steps: phase, first, ack, hashFrame and hash. Then
// come two 16-bit fields at bytes 28 and 30, advantage and abandon. sendTick and echo close the
// header at bytes 32 and 36.
TEST(Packets, InputHeaderFieldsAndInputs) {
  const Bytes bytes = Input(2);
  const auto packet = DecodeInput(4, bytes.data(), bytes.size());
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->type, 3);
  EXPECT_EQ(packet->slot, 1);
  EXPECT_EQ(packet->count, 2);
  EXPECT_EQ(packet->phase, 0x13121110u);
  EXPECT_EQ(packet->first, 0x17161514u);
  EXPECT_EQ(packet->ack, 0x1B1A1918u);
  EXPECT_EQ(packet->hashFrame, 0x1F1E1D1Cu);
  EXPECT_EQ(packet->hash, 0x23222120u);
  EXPECT_EQ(packet->advantage, 0x2524);
  EXPECT_EQ(packet->abandon, 0x2726);
  EXPECT_EQ(packet->sendTick, 0x2B2A2928u);
  EXPECT_EQ(packet->echo, 0x2F2E2D2Cu);
  EXPECT_EQ(InputAt(*packet, 0), 0x80000000u);
  EXPECT_EQ(InputAt(*packet, 1), 0x80000001u);

  Bytes behind = Input(0);
  // Bytes 0x19, 0xFC form 0xFC19, which advantage reads as a signed 16-bit value: 0xFC19 - 0x10000
  // = -999.
  behind[28] = 0x19;  // -999
  behind[29] = 0xFC;
  EXPECT_EQ(DecodeInput(4, behind.data(), behind.size())->advantage, -999);
}

// Each encoder writes its magic and then the fields little-endian. Settings follows its
// fingerprint with eight zero bytes, and abandon writes the frame and then the slot as four bytes
// each.
TEST(Packets, EncodersWriteTheFormat) {
  uint8_t hello[kHelloSize];
  EncodeHello(hello);
  EXPECT_EQ(Bytes(hello, hello + sizeof hello), Of("VRBK", {}));

  uint8_t settings[kSettingsSize];
  EncodeSettings({0xA1B2C3D4}, settings);
  EXPECT_EQ(Bytes(settings, settings + sizeof settings), Of("VRBR", {0xD4, 0xC3, 0xB2, 0xA1, 0, 0, 0, 0, 0, 0, 0, 0}));

  uint8_t abandon[kAbandonSize];
  EncodeAbandon({0x01020304, 1}, abandon);
  EXPECT_EQ(Bytes(abandon, abandon + sizeof abandon), Of("VRBA", {4, 3, 2, 1, 1, 0, 0, 0}));
}

}  // namespace
}  // namespace vesk::rollback
