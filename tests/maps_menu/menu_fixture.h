// Whole installs with the menu steps, on the fake host with the menu resources and
// sites: every payload and menu file passes unless a test says otherwise.
#pragma once

#include <string>

#include "maps/extra_stages/menu/menu_install.h"
#include "tests/maps_install/install_fixture.h"
#include "tests/maps_menu/menu_host.h"

namespace menutest {

using namespace installtest;

class MenuRun : public InstallRun {
 protected:
  void SetUp() override {
    InstallRun::SetUp();
    menuhost::WriteMenuHost();
    SetStockNamesForTest(&menuhost::kStockNames);
    g_hooks.levelCountAnswers = &MenuLevelCountAnswers;
    g_hooks.crimsonAnswers = &MenuCrimsonAnswers;
    g_hooks.placeStageTile = &MenuPlaceStageTile;
    g_hooks.stageAnswers = &MenuStageAnswers;
    g_hooks.menuTiles = &MenuNewTiles;
    g_hooks.thumbnails = &MenuThumbnails;
    g_hooks.azuchiAlias = &MenuAzuchiAlias;
    g_hooks.poolChain = &MenuPoolChain;
  }

  void TearDown() override {
    SetStockNamesForTest(nullptr);
    InstallRun::TearDown();
  }

  // The queued record whose target is the host offset; null when there is none.
  static const QueueRecord* RecordAt(uint32_t offset) {
    for (const QueueRecord& record : InstallPatchQueue().Records()) {
      if (record.target == HostAddress(offset)) return &record;
    }
    return nullptr;
  }

  static Bytes Replacement(uint32_t offset) {
    const QueueRecord* record = RecordAt(offset);
    return record == nullptr ? Bytes{} : Bytes(record->replacement, record->replacement + record->length);
  }

  // The block's stage list, count entries.
  static std::vector<uint32_t> BlockList(size_t count) {
    std::vector<uint32_t> list(count);
    std::memcpy(list.data(), reinterpret_cast<const void*>(vesk::HostPointer(InstalledCodeBlock())), 4 * count);
    return list;
  }

  static std::vector<uint32_t> CrimsonMenu() { return {std::begin(fake::kCrimsonMenu), std::end(fake::kCrimsonMenu)}; }
};

// The answer pieces as the test writes them out.
inline Bytes NameAnswer(uint8_t id, uint32_t text) {
  Bytes bytes = {0x83, 0x7C, 0x24, 0x04, id, 0x75, 0x06, 0xB8};
  const Bytes word = U32Bytes({text});
  bytes.insert(bytes.end(), word.begin(), word.end());
  bytes.push_back(0xC3);
  return bytes;
}
inline Bytes AvailabilityAnswer(uint8_t id) { return {0x83, 0x7C, 0x24, 0x04, id, 0x75, 0x03, 0xB0, 0x01, 0xC3}; }
inline Bytes LevelCountAnswer(uint8_t id) {
  return {0x83, 0x7C, 0x24, 0x04, id, 0x75, 0x0D, 0x80, 0x7C, 0x24, 0x08, 0x00, 0x75, 0x06, 0xB8, 0x02, 0x00, 0x00, 0x00, 0xC3};
}
inline Bytes ThumbnailAnswer(uint8_t id, uint8_t index) {
  return {0x83, 0x7C, 0x24, 0x04, id, 0x75, 0x06, 0xB8, index, 0x00, 0xCA, 0x00, 0xC3};
}

inline void Append(Bytes& bytes, const Bytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

inline std::wstring WideAt(uint32_t address) { return reinterpret_cast<const wchar_t*>(vesk::HostPointer(address)); }

// The text pointer of the name answer at address.
inline uint32_t AnswerText(uint32_t address) {
  uint32_t text;
  std::memcpy(&text, reinterpret_cast<const void*>(vesk::HostPointer(address + 8)), sizeof text);
  return text;
}

}  // namespace menutest
