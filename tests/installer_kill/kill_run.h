// One run of the installer's flows as the program runs them: its hidden main window, a
// worker thread, the questions answered as a user who wants the flow to go through
// would answer them, every journal step counted. Used in the test's own process and in
// the helper process that stops itself.
#pragma once

#include <string>
#include <vector>

// The exit code of a helper that stopped itself at its journal step.
constexpr unsigned KilledExitCode = 77;

struct FlowRun {
  bool ok = false;      // the flow ended without a failed card or a stopped uninstall
  int steps = 0;        // journal steps passed
  std::vector<int> points;  // the JournalPoint of each step, in order
  std::wstring status;  // the status line at the end
};

// The update with every question answered by its default button.
constexpr wchar_t DefaultAnswersUpdate[] = L"update-defaults";

// Sets the program's folders as its start-up does (game folder, installer folder with
// its zips and stage modules), then runs flow: "install", "update", "uninstall" (every
// installed card) or "repair" (content kept, other mods put aside), every question
// answered so that the flow goes through, or DefaultAnswersUpdate. With stopAt > 0 the
// process ends itself at that journal step with KilledExitCode.
FlowRun RunInstallerFlow(const std::wstring& game, const std::wstring& installer, const std::wstring& flow, int stopAt);

// The cards the program would show Installed while a file their log names as installed
// is missing, or (settings files apart, which the player edits) holds other bytes than
// the log recorded: "<card>: <rel>" each, empty when every card's state matches the
// files. Sets the folders as RunInstallerFlow does.
std::string CardsNotMatchingTheirFiles(const std::wstring& game, const std::wstring& installer);
