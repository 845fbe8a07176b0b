// The rollback packets that travel between two copies of the plug-in over Steam
// peer-to-peer: what each channel carries, and the decoders and encoders over plain
// bytes. Free of Windows so that the decoders also build natively for fuzzing.
//
// Format notes (every packet):
// - a 4-byte ASCII magic first, then little-endian fields;
// - the channel and the magic together name the packet ("VRBK" is a hello on the lobby
//   channel and an input packet on the input channel);
// - every packet has one exact size (the input packet one per input count); any other
//   size, or another magic, is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vesk::rollback {

// Steam peer-to-peer channels of the plug-in; every send is unreliable (send type 0).
inline constexpr int kLobbyChannel = 2;  // hello, settings, bisection, abandon
inline constexpr int kStartChannel = 3;  // start proposals
inline constexpr int kInputChannel = 4;  // inputs

inline constexpr size_t kMagicSize = 4;
inline constexpr char kHelloMagic[] = "VRBK";
inline constexpr char kSettingsMagic[] = "VRBR";
inline constexpr char kBisectMagic[] = "VRBH";
inline constexpr char kAbandonMagic[] = "VRBA";
inline constexpr char kStartMagic[] = "VRBP";
inline constexpr const char* kInputMagic = kHelloMagic;

inline constexpr size_t kHelloSize = 4;
inline constexpr size_t kSettingsSize = 16;
inline constexpr size_t kBisectSize = 16;
inline constexpr size_t kAbandonSize = 12;
inline constexpr size_t kStartSize = 20;
inline constexpr size_t kInputHeaderSize = 40;
inline constexpr size_t kInputMaxCount = 64;
inline constexpr size_t kInputMaxSize = kInputHeaderSize + 4 * kInputMaxCount;
inline constexpr uint8_t kInputType = 3;

// Settings: the sender's settings fingerprint, then two zero words.
struct SettingsPacket {
  uint32_t fingerprint;
};

// Bisection entry: key (bits 0..15 frame - phase start, bits 16..31 low half of the
// phase start) and the two fingerprint words of that frame.
struct BisectPacket {
  uint32_t key;
  uint32_t a;
  uint32_t b;
};

// Abandon outside a phase: the host frame at which the round ends, and the slot that
// abandons.
struct AbandonPacket {
  uint32_t frame;
  uint32_t slot;
};

// Start proposal: sender slot, proposal marker (bit 31: cancel), sender's frame, agreed
// start frame (0: none yet).
struct StartPacket {
  uint32_t slot;
  uint32_t marker;
  uint32_t frame;
  uint32_t agreed;
};

// Input packet: the header's fields in order; the inputs stay in the caller's buffer.
struct InputPacket {
  uint8_t type;
  uint8_t slot;
  uint16_t count;
  uint32_t phase;
  uint32_t first;
  uint32_t ack;
  uint32_t hashFrame;
  uint32_t hash;
  int16_t advantage;
  uint16_t abandon;
  uint32_t sendTick;
  uint32_t echo;
  const uint8_t* inputs;  // count little-endian u32 words
};

enum class PacketKind : uint8_t { None, Hello, Settings, Bisect, Abandon, Start, Input };

// The packet that (channel, bytes) holds by its magic and exact size; None otherwise.
PacketKind KindOf(int channel, const uint8_t* bytes, size_t size);

// Decoders: the packet when the channel, the magic and the size are right.
bool DecodeHello(int channel, const uint8_t* bytes, size_t size);
std::optional<SettingsPacket> DecodeSettings(int channel, const uint8_t* bytes, size_t size);
std::optional<BisectPacket> DecodeBisect(int channel, const uint8_t* bytes, size_t size);
std::optional<AbandonPacket> DecodeAbandon(int channel, const uint8_t* bytes, size_t size);
std::optional<StartPacket> DecodeStart(int channel, const uint8_t* bytes, size_t size);
std::optional<InputPacket> DecodeInput(int channel, const uint8_t* bytes, size_t size);
// Input i of a decoded input packet (i < count).
uint32_t InputAt(const InputPacket& packet, size_t i);

// Encoders: the packet's bytes into out, which holds at least its size.
void EncodeHello(uint8_t out[kHelloSize]);
void EncodeSettings(const SettingsPacket& packet, uint8_t out[kSettingsSize]);
void EncodeAbandon(const AbandonPacket& packet, uint8_t out[kAbandonSize]);
void EncodeBisect(const BisectPacket& packet, uint8_t out[kBisectSize]);

// Little-endian words, as every packet field is written.
uint32_t ReadLe32(const uint8_t* bytes);
uint16_t ReadLe16(const uint8_t* bytes);
void WriteLe32(uint8_t* bytes, uint32_t value);

}  // namespace vesk::rollback
