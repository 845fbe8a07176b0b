// VeskExtra loaded into the fake host with a device published: VoriZUR hooks the device,
// and a VeskExtra.trace file put beside VeskExtra.ini while frames are presented gives
// "TRACE demandee", then "TRACE fin" in VeskExtra.log, and is removed.
#include <gtest/gtest.h>

#include <windows.h>
#include <d3d9.h>

#include <sstream>
#include <string>
#include <vector>

#include "testsupport/fake_host.h"

namespace vesk::extra {
namespace {

// Spaces on both sides keep the match to the tag field; sizeof kTag − 1 is its length without the
// terminator.
constexpr char kTag[] = " VoriZUR ";

class SkinHost {
 public:
  // Writes a stock identity, the plugin and an ini with logging on and VoriZUR's Enabled=0. The
  // plugin is loaded only if a device could be created and published; otherwise module_ stays null
  // and Loaded() fails the test.
  SkinHost() {
    vesk::test::WriteStockIdentity();
    game_.Copy(vesk::test::WindowsPath(VESKEXTRA_ASI), "scripts/VeskExtra.asi");
    game_.Write("scripts/VeskExtra.ini",
                "[VeskExtra]\r\nLog=1\r\nBustPress=0\r\nPS4Pressure=0\r\n[VoriZUR]\r\nEnabled=0\r\n");
    if (!device_.Create()) return;
    device_.Publish();
    module_ = vesk::test::LoadPlugin(game_.Path() / "scripts" / "VeskExtra.asi");
  }
  bool Loaded() const { return module_ != nullptr; }
  IDirect3DDevice9* Device() const { return device_.Device(); }
  const vesk::test::GameFolder& Game() const { return game_; }

  // VoriZUR's lines without "t=<ms> VoriZUR ".
  std::vector<std::string> Lines() const {
    // Reads the whole log on each call, so every poll below sees lines written since the last one.
    std::istringstream log(game_.Read("scripts/VeskExtra.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) {
      // Lines end in CRLF and getline keeps the CR.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t at = line.find(kTag);
      if (line.rfind("t=", 0) == 0 && at != std::string::npos) lines.push_back(line.substr(at + sizeof kTag - 1));
    }
    return lines;
  }
  bool Logged(const std::string& head) const {
    for (const std::string& line : Lines())
      if (line.rfind(head, 0) == 0) return true;
    return false;
  }

 private:
  vesk::test::GameFolder game_;
  vesk::test::HostDevice device_;
  HMODULE module_ = nullptr;
};

TEST(SkinHost, ATraceRequestFileGivesOneTracedFrameInTheLogAndIsRemoved) {
  SkinHost host;
  ASSERT_TRUE(host.Loaded());
  ASSERT_TRUE(vesk::test::WaitUntil([&] { return host.Logged("Installe : peripherique "); },
                                    vesk::test::kGenerousWaitMs));

  // Two rounds show that a second request works after the first file was removed.
  for (int round = 1; round <= 2; ++round) {
    host.Game().Write("scripts/VeskExtra.trace", "");
    const auto ends = [&] {
      size_t ended = 0;
      for (const std::string& line : host.Lines()) ended += line == "TRACE fin";
      return ended;
    };
    // A frame is presented on every poll, since the trace is taken from a presented frame. A round
    // ends when the round-th "TRACE fin" appears.
    ASSERT_TRUE(vesk::test::WaitUntil(
        [&] {
          host.Device()->Present(nullptr, nullptr, nullptr, nullptr);
          return ends() == static_cast<size_t>(round);
        },
        vesk::test::kGenerousWaitMs))
        << "round " << round;
    EXPECT_FALSE(host.Game().Exists("scripts/VeskExtra.trace"));
  }
  // The TRACE lines must come in exactly this order, one traced Present per request.
  std::vector<std::string> trace;
  for (const std::string& line : host.Lines())
    if (line.rfind("TRACE ", 0) == 0) trace.push_back(line);
  EXPECT_EQ(trace, (std::vector<std::string>{"TRACE demandee", "TRACE Present", "TRACE fin", "TRACE demandee",
                                             "TRACE Present", "TRACE fin"}));
}

}  // namespace
}  // namespace vesk::extra
