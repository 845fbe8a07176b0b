// What the fixes' tests share: the other plug-in loaded at its low base, and the log the
// modules write in this process.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/frame/frame.h"
#include "testsupport/fake_host.h"
#include "testsupport/fake_stages.h"
#include "testsupport/text_match.h"

namespace vesk::test {

inline HMODULE Peer() {
  static HMODULE peer = LoadPlugin(WindowsPath(FIXES_PEER));
  return peer;
}

inline uintptr_t PeerExport(const char* name) { return reinterpret_cast<uintptr_t>(GetProcAddress(Peer(), name)); }

inline int PeerCount(const char* name) { return reinterpret_cast<int (*)()>(PeerExport(name))(); }

// The modules' log, opened once by the frame's objects linked into this executable,
// with the waits divided as in every test of a plug-in.
inline std::string FixesLogPath() { return (std::filesystem::temp_directory_path() / "core_fixes_test.log").string(); }
inline void OpenFixesLog() {
  static const bool opened = [] {
    SetEnvironmentVariableA("VESK_TEST_WAIT_DIVISOR", "50");
    Frame_Preparer();
    return Journal_Ouvrir(FixesLogPath().c_str());
  }();
  (void)opened;
}
inline std::string FixesLog() { return ReadFileText(FixesLogPath()); }
// How many lines match the pattern.
inline size_t FixesLogCount(const std::string& pattern) { return RegexCount(FixesLog(), pattern); }
inline bool WaitForFixesLog(const std::string& pattern) {
  return WaitUntil([&] { return FixesLogCount(pattern) > 0; }, kGenerousWaitMs);
}

// The lobby as the member cards tell it: the local player (3) and two other members,
// both with the fixes mark or the second without it. The Fiche module reads them once
// its starter has run.
inline constexpr uint32_t kMemberList = 0xC8B90;
inline constexpr uint32_t kMemberQuery = 0x5048C0;
inline constexpr uint32_t kMemberRecords = 0xF82A28;
inline constexpr uint32_t kMemberRecordsValid = 0xF83BF4;
inline constexpr uint32_t kMemberRecordSize = 268;
inline constexpr uint32_t kListEntries = 0xD4;
inline constexpr uint32_t kListEntrySize = 28;
inline constexpr uint32_t kLocalMember = 3;

inline uint32_t MemberQueryStandIn() { return kLocalMember; }
inline uint8_t* MemberListObject() {
  alignas(16) static uint8_t list[kListEntries + 16 * kListEntrySize];
  return list;
}
inline uint32_t MemberListStandIn() { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(MemberListObject())); }

using stages::PlantHostFunction;

inline void LayLobby(bool everyoneMarked) {
  PlantHostFunction(kMemberList, reinterpret_cast<const void*>(&MemberListStandIn));
  PlantHostFunction(kMemberQuery, reinterpret_cast<const void*>(&MemberQueryStandIn));
  const uint32_t members[16] = {kLocalMember, 5,          7,          0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                0xFFFFFFFF,   0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                0xFFFFFFFF,   0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  for (uint32_t i = 0; i < 16; ++i) std::memcpy(MemberListObject() + kListEntries + i * kListEntrySize, &members[i], 4);
  Host(kMemberRecordsValid)[0] = 0x01;
  const uint8_t seconds[3] = {0xC0, 0xC5, static_cast<uint8_t>(everyoneMarked ? 0xC5 : 0xC1)};
  for (uint32_t slot = 0; slot < 16; ++slot) WriteHostU32(kMemberRecords + slot * kMemberRecordSize + 4, 0xFFFFFFFF);
  for (uint32_t slot = 0; slot < 3; ++slot) {
    WriteHostU32(kMemberRecords + slot * kMemberRecordSize + 4, members[slot]);
    Host(kMemberRecords + slot * kMemberRecordSize + 227)[0] = seconds[slot];
    Host(kMemberRecords + slot * kMemberRecordSize + 266)[0] = 0xA1;
  }
}

// The online rule's host values: a lobby match online, or offline.
inline void SetOnline(bool online) {
  Host(0xF82884)[0] = online ? 0x01 : 0x00;
  Host(0xF82284)[0] = online ? 0x08 : 0x00;
  WriteHostU32(0xF827C8, 0);
  Host(0xF827BD)[0] = 0;
}

}  // namespace vesk::test
