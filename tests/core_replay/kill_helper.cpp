// The replay menu's file actions run over a player's replay folders in a loop, in a
// process that stops itself before its chosen file operation (a copy is first left
// half-written at its target, as a stop in the middle of it would leave it).
//
//   core_replay_kill_helper <Documents folder> <seed> <stop step>
//
// Exits with kStoppedExitCode at the stop step, with 0 when the loop ends before it.
#include <windows.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "core/replay/replay_actions.h"
#include "core/replay/replay_archives.h"
#include "core/replay/replay_etat.h"
#include "core/replay/replay_menu.h"
#include "tests/core_replay/replay_disk.h"
#include "tests/core_replay/replay_host.h"
#include "tests/core_replay/replay_kill.h"
#include "tests/rollback_loop/host_code.h"

namespace {

using namespace replay_test;

int g_step = 0;
int g_stopAt = 0;

void Stop(OperationDisque operation, const wchar_t* source, const wchar_t* target) {
  if (++g_step != g_stopAt) return;
  if (operation == OperationDisque::Copie) {
    const std::vector<uint8_t> bytes = ReadBytes(source);
    WriteBytes(target, std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
  }
  TerminateProcess(GetCurrentProcess(), kStoppedExitCode);
}

uint32_t NoSound(uint32_t, uint32_t) { return 0; }
uint32_t NoPicture(uint32_t) { return 0xFFFFFFFF; }
const wchar_t* NoStageName(uint32_t) { return nullptr; }
uint32_t RescanArg() { return 0; }
void Rescan(uint32_t) {}

void PrepareModule() {
  using vesk::rollback::PlantHostFunction;
  EtatReplayMenu& e = g_replayMenu;
  e.base = reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
  InitializeCriticalSection(&e.section);
  e.reglages.recycle = 1;
  wcscpy(e.nomLocal, kKillLocalName);
  uint32_t sound = 0;
  vesk::ToHostPointer(reinterpret_cast<uintptr_t>(&NoSound), &sound);
  rm_sound_original = sound;
  PlantHostFunction(kRescanArg, reinterpret_cast<const void*>(&RescanArg));
  PlantHostFunction(kRescan, reinterpret_cast<const void*>(&Rescan));
  PlantHostFunction(kCharacterPicture, reinterpret_cast<const void*>(&NoPicture));
  PlantHostFunction(kStageName, reinterpret_cast<const void*>(&NoStageName));
}

// A replay of the list other than the user's own file, or -1.
int Pick(std::mt19937& random, const HostMenu& host) {
  const LONG count = g_replayMenu.liste.nombre;
  if (count <= 0) return -1;
  const int k = static_cast<int>(random() % static_cast<uint32_t>(count));
  return k < static_cast<int>(host.Names().size()) && host.Names()[k] == kKillUserFile ? -1 : k;
}

void Act(std::mt19937& random, HostMenu& host, const Folders& folders) {
  constexpr uint8_t kCharacters[] = {0, 5, 10};
  switch (random() % 5) {
    case 0:
    case 1: {
      const int k = Pick(random, host);
      if (k < 0) return;
      g_replayMenu.selection = k;
      if (random() % 2 == 0) {
        ReplayMenu_Archivage(host.Record());
      } else {
        ReplayMenu_Supprimer(host.Record());
      }
      break;
    }
    case 2:
      ReplayMenu_Ranger();
      ReplayMenu_Sortir(kCharacters[random() % 3], L"");
      break;
    case 3:
      ReplayMenu_Ranger();
      ReplayMenu_Sortir(kTousLesPersonnages, L"CPU");
      break;
    default:
      ReplayMenu_Ranger();
      break;
  }
  ListAndBuild(host, folders.save);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  const Folders folders{fs::path(argv[1])};
  std::mt19937 random(static_cast<uint32_t>(_wtoi(argv[2])));
  g_stopAt = _wtoi(argv[3]);
  PrepareModule();
  ReplayMenu_EtapeDisquePourTest(&Stop);
  HostMenu host;
  for (int visit = 0; visit < kKillVisits; ++visit) {
    Visit(host, folders);
    for (int action = 0; action < kKillActionsPerVisit; ++action) Act(random, host, folders);
  }
  return 0;
}
