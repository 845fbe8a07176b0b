#include "rollback/net/packets/packets.h"

#include <cstring>

namespace vesk::rollback {
namespace {

// Field offsets of the packets that carry more than their magic.
constexpr size_t kFirstField = 4;
constexpr size_t kSecondField = 8;
constexpr size_t kThirdField = 12;
constexpr size_t kFourthField = 16;

// Input packet header (format notes): u8 type at 4, u8 slot at 5, u16 count at 6, then
// u32 phase, first frame, ack, hash frame, hash from 8, i16 advantage at 28, u16
// abandon word at 30, u32 send tick at 32, u32 echo at 36, inputs from 40.
constexpr size_t kInputTypeAt = 4;
constexpr size_t kInputSlotAt = 5;
constexpr size_t kInputCountAt = 6;
constexpr size_t kInputPhaseAt = 8;
constexpr size_t kInputFirstAt = 12;
constexpr size_t kInputAckAt = 16;
constexpr size_t kInputHashFrameAt = 20;
constexpr size_t kInputHashAt = 24;
constexpr size_t kInputAdvantageAt = 28;
constexpr size_t kInputAbandonAt = 30;
constexpr size_t kInputSendTickAt = 32;
constexpr size_t kInputEchoAt = 36;
constexpr size_t kInputWordSize = 4;

bool HasMagic(const uint8_t* bytes, size_t size, const char* magic) {
  return bytes != nullptr && size >= kMagicSize && std::memcmp(bytes, magic, kMagicSize) == 0;
}

// The rule of every fixed-size packet: its channel, its exact size, its magic.
bool Fixed(int channel, const uint8_t* bytes, size_t size, int expectedChannel, size_t expectedSize,
           const char* magic) {
  return channel == expectedChannel && size == expectedSize && HasMagic(bytes, size, magic);
}

void PutMagic(uint8_t* out, const char* magic) { std::memcpy(out, magic, kMagicSize); }

}  // namespace

uint32_t ReadLe32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

uint16_t ReadLe16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

void WriteLe32(uint8_t* bytes, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

bool DecodeHello(int channel, const uint8_t* bytes, size_t size) {
  return Fixed(channel, bytes, size, kLobbyChannel, kHelloSize, kHelloMagic);
}

// The two words after the fingerprint are written as 0 and never read.
std::optional<SettingsPacket> DecodeSettings(int channel, const uint8_t* bytes, size_t size) {
  if (!Fixed(channel, bytes, size, kLobbyChannel, kSettingsSize, kSettingsMagic)) return std::nullopt;
  return SettingsPacket{ReadLe32(bytes + kFirstField)};
}

std::optional<BisectPacket> DecodeBisect(int channel, const uint8_t* bytes, size_t size) {
  if (!Fixed(channel, bytes, size, kLobbyChannel, kBisectSize, kBisectMagic)) return std::nullopt;
  return BisectPacket{ReadLe32(bytes + kFirstField), ReadLe32(bytes + kSecondField), ReadLe32(bytes + kThirdField)};
}

// The slot is not checked here: which slots count is the abandon rules' decision.
std::optional<AbandonPacket> DecodeAbandon(int channel, const uint8_t* bytes, size_t size) {
  if (!Fixed(channel, bytes, size, kLobbyChannel, kAbandonSize, kAbandonMagic)) return std::nullopt;
  return AbandonPacket{ReadLe32(bytes + kFirstField), ReadLe32(bytes + kSecondField)};
}

// Slot and marker are checked by the start agreement, against its own state.
std::optional<StartPacket> DecodeStart(int channel, const uint8_t* bytes, size_t size) {
  if (!Fixed(channel, bytes, size, kStartChannel, kStartSize, kStartMagic)) return std::nullopt;
  return StartPacket{ReadLe32(bytes + kFirstField), ReadLe32(bytes + kSecondField), ReadLe32(bytes + kThirdField),
                     ReadLe32(bytes + kFourthField)};
}

// Length checks come before each read: the header first, then the size that its input
// count gives. The sender slot is checked by the input exchange against the remote slot.
std::optional<InputPacket> DecodeInput(int channel, const uint8_t* bytes, size_t size) {
  if (channel != kInputChannel || size < kInputHeaderSize || !HasMagic(bytes, size, kInputMagic)) return std::nullopt;
  if (bytes[kInputTypeAt] != kInputType) return std::nullopt;
  const uint16_t count = ReadLe16(bytes + kInputCountAt);
  if (count > kInputMaxCount || size != kInputHeaderSize + kInputWordSize * count) return std::nullopt;
  InputPacket packet{};
  packet.type = bytes[kInputTypeAt];
  packet.slot = bytes[kInputSlotAt];
  packet.count = count;
  packet.phase = ReadLe32(bytes + kInputPhaseAt);
  packet.first = ReadLe32(bytes + kInputFirstAt);
  packet.ack = ReadLe32(bytes + kInputAckAt);
  packet.hashFrame = ReadLe32(bytes + kInputHashFrameAt);
  packet.hash = ReadLe32(bytes + kInputHashAt);
  packet.advantage = static_cast<int16_t>(ReadLe16(bytes + kInputAdvantageAt));
  packet.abandon = ReadLe16(bytes + kInputAbandonAt);
  packet.sendTick = ReadLe32(bytes + kInputSendTickAt);
  packet.echo = ReadLe32(bytes + kInputEchoAt);
  packet.inputs = bytes + kInputHeaderSize;
  return packet;
}

uint32_t InputAt(const InputPacket& packet, size_t i) { return ReadLe32(packet.inputs + kInputWordSize * i); }

PacketKind KindOf(int channel, const uint8_t* bytes, size_t size) {
  if (DecodeHello(channel, bytes, size)) return PacketKind::Hello;
  if (DecodeSettings(channel, bytes, size)) return PacketKind::Settings;
  if (DecodeBisect(channel, bytes, size)) return PacketKind::Bisect;
  if (DecodeAbandon(channel, bytes, size)) return PacketKind::Abandon;
  if (DecodeStart(channel, bytes, size)) return PacketKind::Start;
  if (DecodeInput(channel, bytes, size)) return PacketKind::Input;
  return PacketKind::None;
}

void EncodeHello(uint8_t out[kHelloSize]) { PutMagic(out, kHelloMagic); }

void EncodeSettings(const SettingsPacket& packet, uint8_t out[kSettingsSize]) {
  PutMagic(out, kSettingsMagic);
  WriteLe32(out + kFirstField, packet.fingerprint);
  WriteLe32(out + kSecondField, 0);
  WriteLe32(out + kThirdField, 0);
}

void EncodeAbandon(const AbandonPacket& packet, uint8_t out[kAbandonSize]) {
  PutMagic(out, kAbandonMagic);
  WriteLe32(out + kFirstField, packet.frame);
  WriteLe32(out + kSecondField, packet.slot);
}

void EncodeBisect(const BisectPacket& packet, uint8_t out[kBisectSize]) {
  PutMagic(out, kBisectMagic);
  WriteLe32(out + kFirstField, packet.key);
  WriteLe32(out + kSecondField, packet.a);
  WriteLe32(out + kThirdField, packet.b);
}

}  // namespace vesk::rollback
