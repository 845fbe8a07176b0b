// libFuzzer target: every byte string, on every channel, gets from the plug-in's
// decoders exactly the answer of a second decoder written here from the packet formats
// (which packet, every field), never two packets at once, and the packets the plug-in
// sends encode back to the bytes they came from. The first byte selects the input: bit 7
// set for a lobby member data value, checked the same way; else the channel, (byte & 3)
// + 1, so that channel 1, which carries nothing, is tried too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rollback/net/packets/packets.h"
#include "rollback/net/session/member_data.h"

namespace {

using namespace vesk::rollback;
using Bytes = std::vector<uint8_t>;

void Check(bool condition) {
  if (!condition) std::abort();
}

// The formats, read again: field offsets and sizes straight from the tables.
uint32_t Word(const Bytes& p, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(p.at(at + i)) << (8 * i);
  return value;
}

struct Expected {
  PacketKind kind = PacketKind::None;
  std::vector<uint32_t> fields;
};

Expected Reference(int channel, const Bytes& p) {
  const std::string magic(p.begin(), p.begin() + (p.size() < 4 ? p.size() : 4));
  Expected e;
  if (channel == 2 && magic == "VRBK" && p.size() == 4) e.kind = PacketKind::Hello;
  if (channel == 2 && magic == "VRBR" && p.size() == 16) e = {PacketKind::Settings, {Word(p, 4)}};
  if (channel == 2 && magic == "VRBH" && p.size() == 16) e = {PacketKind::Bisect, {Word(p, 4), Word(p, 8), Word(p, 12)}};
  if (channel == 2 && magic == "VRBA" && p.size() == 12) e = {PacketKind::Abandon, {Word(p, 4), Word(p, 8)}};
  if (channel == 3 && magic == "VRBP" && p.size() == 20)
    e = {PacketKind::Start, {Word(p, 4), Word(p, 8), Word(p, 12), Word(p, 16)}};
  if (channel == 4 && magic == "VRBK" && p.size() >= 40 && p[4] == 3) {
    const uint32_t n = p[6] | p[7] << 8;
    if (n <= 64 && p.size() == 40 + 4 * n) {
      e = {PacketKind::Input, {p[4], p[5], n}};
      for (size_t at = 8; at < p.size(); at += 4) e.fields.push_back(Word(p, at));
    }
  }
  return e;
}

std::vector<uint32_t> InputFields(const InputPacket& in) {
  std::vector<uint32_t> fields = {in.type,
                                  in.slot,
                                  in.count,
                                  in.phase,
                                  in.first,
                                  in.ack,
                                  in.hashFrame,
                                  in.hash,
                                  static_cast<uint16_t>(in.advantage) | static_cast<uint32_t>(in.abandon) << 16,
                                  in.sendTick,
                                  in.echo};
  for (size_t i = 0; i < in.count; ++i) fields.push_back(InputAt(in, i));
  return fields;
}

void CheckPacket(int channel, const Bytes& p) {
  const Expected e = Reference(channel, p);
  const uint8_t* bytes = p.empty() ? nullptr : p.data();
  Check(KindOf(channel, bytes, p.size()) == e.kind);
  const bool hello = DecodeHello(channel, bytes, p.size());
  const auto settings = DecodeSettings(channel, bytes, p.size());
  const auto bisect = DecodeBisect(channel, bytes, p.size());
  const auto abandon = DecodeAbandon(channel, bytes, p.size());
  const auto start = DecodeStart(channel, bytes, p.size());
  const auto input = DecodeInput(channel, bytes, p.size());
  Check(hello == (e.kind == PacketKind::Hello));
  Check(settings.has_value() == (e.kind == PacketKind::Settings));
  Check(bisect.has_value() == (e.kind == PacketKind::Bisect));
  Check(abandon.has_value() == (e.kind == PacketKind::Abandon));
  Check(start.has_value() == (e.kind == PacketKind::Start));
  Check(input.has_value() == (e.kind == PacketKind::Input));
  if (hello) {
    uint8_t out[kHelloSize];
    EncodeHello(out);
    Check(std::memcmp(out, bytes, sizeof out) == 0);
  }
  if (settings) {
    Check(e.fields == std::vector<uint32_t>{settings->fingerprint});
    uint8_t out[kSettingsSize];
    EncodeSettings(*settings, out);
    Check(std::memcmp(out, bytes, 8) == 0);
  }
  if (bisect) {
    Check(e.fields == (std::vector<uint32_t>{bisect->key, bisect->a, bisect->b}));
    uint8_t out[kBisectSize];
    EncodeBisect(*bisect, out);
    Check(std::memcmp(out, bytes, sizeof out) == 0);
  }
  if (abandon) {
    Check(e.fields == (std::vector<uint32_t>{abandon->frame, abandon->slot}));
    uint8_t out[kAbandonSize];
    EncodeAbandon(*abandon, out);
    Check(std::memcmp(out, bytes, sizeof out) == 0);
  }
  if (start) Check(e.fields == (std::vector<uint32_t>{start->slot, start->marker, start->frame, start->agreed}));
  if (input) Check(InputFields(*input) == e.fields);
}

// A member data value: what counts begins with "72:", holds 13 characters or more and
// has ':' at 11; its nonce is characters 3..10 and its slot the number from 12.
void CheckMemberValue(const Bytes& p) {
  std::string value(p.begin(), p.end());
  value = value.substr(0, value.find('\0')).substr(0, kMemberValueChars - 1);
  const bool counts = value.size() >= 13 && value.compare(0, 3, "72:") == 0 && value[11] == ':';
  Check(IsPluginValue(value.c_str()) == counts);
  if (!counts) return;
  Check(MemberSlot(value.c_str()) == std::strtol(value.c_str() + 12, nullptr, 10));
  Check(HasNonce(value.c_str(), value.substr(3, 8).c_str()));
  char again[kMemberValueChars];
  Check(FormatMemberData(0x0A1B2C3D, static_cast<int>(MemberSlot(value.c_str()) & 0xFF), again, sizeof again));
  Check(IsPluginValue(again) && MemberSlot(again) == (MemberSlot(value.c_str()) & 0xFF));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Bytes rest(data + 1, data + size);
  if (data[0] & 0x80) {
    CheckMemberValue(rest);
    return 0;
  }
  CheckPacket((data[0] & 3) + 1, rest);
  return 0;
}
