// A separate process that commits files into a game folder and stops for good at one
// point of one commit, so that a test can kill it there.
//
//   installer_commit_helper <game folder> <file index> <commit step> <event name>
//
// It commits "file0.dat" .. "file3.dat" from their ".kvp-tmp" files; when file <index>
// reaches <step> it sets the named event and waits until it is killed.
#include <windows.h>

#include <cstdlib>
#include <cwchar>

#include "installer/window/app.h"
#include "installer/engine/install_log.h"
#include "installer/zip/sha256.h"

namespace {

int PauseFile = -1;
int PauseStep = -1;
int CurrentFile = -1;
HANDLE Ready = nullptr;

void PauseHere(JournalPoint step) {
  if (CurrentFile != PauseFile || step != PauseStep) return;
  SetEvent(Ready);
  Sleep(INFINITE);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) return 2;
  if (!JoinPath(GameFolder, argv[1], L"\\")) return 2;
  JoinPath(WorkFolder, GameFolder, L"VeskInstaller\\");
  PauseFile = _wtoi(argv[2]);
  PauseStep = _wtoi(argv[3]);
  Ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[4]);
  if (!Ready) return 2;
  JournalStepSeam = PauseHere;
  SetCardPaths(0);
  if (!OpenInstallLog(L"VeskTools")) return 2;
  for (CurrentFile = 0; CurrentFile < 4; ++CurrentFile) {
    wchar_t rel[32];
    wchar_t temp[InstallerPathCapacity];
    char digest[Sha256HexCapacity];
    swprintf(rel, 32, L"file%d.dat", CurrentFile);
    swprintf(temp, InstallerPathCapacity, L"%ls%ls.kvp-tmp", GameFolder, rel);
    if (!Sha256File(temp, digest) || !CommitFile(temp, rel, 1, digest)) return 1;
  }
  return 3;  // never stopped
}
