// What the kill test and its helper process agree on.
#pragma once

inline constexpr unsigned kStoppedExitCode = 77;
inline constexpr wchar_t kKillLocalName[] = L"Me";
// A replay of the user's own that the helper never acts on: REPLY_SAVE is never empty, so
// the save folder is always found.
inline constexpr char kKillUserFile[] = "REPLY99_user.bin";
inline constexpr int kKillVisits = 5;
inline constexpr int kKillActionsPerVisit = 5;
