// A run of one installer flow in its own process, stopped at a journal step.
//
//   installer_kill_helper <game folder> <installer folder> <flow> <stop step>
//
// Both folders are given without their last "\". The process ends itself at the stop step with
// KilledExitCode; a flow that ends before it exits with 0 (ok) or 1 (failed).
#include <cwchar>
#include <string>

#include "kill_run.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) return 2;
  const std::wstring game = std::wstring(argv[1]) + L"\\";
  const std::wstring installer = std::wstring(argv[2]) + L"\\";
  return RunInstallerFlow(game, installer, argv[3], _wtoi(argv[4])).ok ? 0 : 1;
}
