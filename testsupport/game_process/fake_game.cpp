// A fake host process: the game's address space at its real offsets, the fake
// steam_api.dll joined to a shared Steam world, and VeskRollback loaded from a game
// folder as the ASI loader loads it. A test drives it line by line on its standard
// input and reads one reply line per command on its standard output:
//   write <offset> <hex bytes>          host bytes at the offset
//   pointer <offset> <target offset>    the host address of the target, as a u32
//   read <offset> <count>               "ok <hex bytes>"
//   probe <name>                        "ok <value>" from the plug-in's test probe
//   send <steam id> <channel> <hex>     a raw peer-to-peer packet from this member
//   quit
// Offsets and Steam ids are hexadecimal. Arguments: the game folder, the fake
// steam_api.dll, the shared world's name and this member's Steam id.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "common/steam/steam_access.h"
#include "tests/rollback/rollback_sites.h"
#include "testsupport/fake_host.h"
#include "testsupport/game_end.h"

namespace {

namespace s = vesk::steam;
using vesk::test::kHostImageSize;

HMODULE g_plugin = nullptr;

bool ParseHex(const std::string& text, std::vector<uint8_t>* bytes) {
  if (text.size() % 2 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = text.substr(i, 2);
    const unsigned long value = std::strtoul(pair.c_str(), &end, 16);
    if (end != pair.c_str() + 2) return false;
    bytes->push_back(static_cast<uint8_t>(value));
  }
  return true;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char pair[3];
  for (uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

bool InHost(uint32_t offset, size_t count) { return offset >= 0x1000 && offset + count <= 0x1000 + kHostImageSize; }

std::string Write(std::istringstream& in) {
  uint32_t offset = 0;
  std::string hex;
  std::vector<uint8_t> bytes;
  if (!(in >> std::hex >> offset >> hex) || !ParseHex(hex, &bytes) || !InHost(offset, bytes.size())) return "error";
  vesk::test::WriteHost(offset, bytes);
  return "ok";
}

std::string Pointer(std::istringstream& in) {
  uint32_t offset = 0;
  uint32_t target = 0;
  if (!(in >> std::hex >> offset >> target) || !InHost(offset, 4)) return "error";
  vesk::test::WriteHostU32(offset, static_cast<uint32_t>(vesk::HostAt(target)));
  return "ok";
}

std::string Read(std::istringstream& in) {
  uint32_t offset = 0;
  size_t count = 0;
  if (!(in >> std::hex >> offset >> std::dec >> count) || !InHost(offset, count)) return "error";
  return "ok " + Hex(vesk::test::ReadHost(offset, count));
}

std::string Probe(std::istringstream& in) {
  using ProbeFn = int (*)(const char*, int64_t*);
  const auto probe = reinterpret_cast<ProbeFn>(GetProcAddress(g_plugin, "VeskRB_TestProbe"));
  std::string name;
  int64_t value = 0;
  if (!(in >> name) || probe == nullptr || !probe(name.c_str(), &value)) return "error";
  return "ok " + std::to_string(value);
}

std::string Send(std::istringstream& in) {
  uint64_t to = 0;
  int channel = 0;
  std::string hex;
  std::vector<uint8_t> bytes;
  if (!(in >> std::hex >> to >> std::dec >> channel >> hex) || !ParseHex(hex, &bytes)) return "error";
  void* networking = s::Networking();
  if (networking == nullptr) return "error";
  const bool sent = s::Call<bool>(networking, s::networking::SendP2PPacket, to, static_cast<const void*>(bytes.data()),
                                  static_cast<uint32_t>(bytes.size()), s::networking::kSendUnreliable, channel);
  return sent ? "ok" : "error";
}

struct Command {
  const char* name;
  std::string (*run)(std::istringstream& in);
};

constexpr Command kCommands[] = {
    {"write", Write}, {"pointer", Pointer}, {"read", Read}, {"probe", Probe}, {"send", Send},
};

std::string Run(const std::string& line) {
  std::istringstream in(line);
  std::string name;
  in >> name;
  for (const Command& command : kCommands)
    if (name == command.name) return command.run(in);
  return "error unknown";
}

void Reply(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// The host as the plug-in expects it before it loads.
bool PrepareHost(const char* steamDll, const char* world, uint64_t self) {
  vesk::test::WriteStockIdentity();
  vesk::rollback::WriteCoreSites();
  HMODULE steam = LoadLibraryA(steamDll);
  using UseSharedFn = bool (*)(const char*, uint64_t);
  const auto useShared = reinterpret_cast<UseSharedFn>(GetProcAddress(steam, "FakeSteam_UseShared"));
  return useShared != nullptr && useShared(world, self);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  if (!PrepareHost(argv[2], argv[3], std::strtoull(argv[4], nullptr, 16))) {
    Reply("error steam");
    return 3;
  }
  g_plugin = vesk::test::LoadPlugin(std::filesystem::path(argv[1]) / "scripts" / "VeskRollback.asi");
  if (g_plugin == nullptr) {
    Reply("error plugin");
    return 4;
  }
  Reply("ready");
  for (std::string line; std::getline(std::cin, line) && line != "quit";) Reply(Run(line));
  Reply("bye");
  vesk::test::EndAsTheGameEnds(0);
}
