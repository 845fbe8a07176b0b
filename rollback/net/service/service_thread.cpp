/*
 * Runs the service thread: the set-up once, then an endless loop of a wait followed by one pass,
 * whose steps go in a fixed order.
 */
#include "rollback/net/service/service_thread.h"

#include "common/test_seams.h"
#include "rollback/diagnostics/reports.h"
#include "rollback/loop/hooks/update_hook.h"
#include "rollback/net/service/abandon_key.h"
#include "rollback/net/service/service_seams.h"
#include "rollback/net/service/sound_hooks.h"
#include "rollback/net/session/lobby_session.h"

namespace vesk::rollback {
namespace {

DWORD WINAPI ServiceThread(void*) {
  ServiceSetUp();
  for (;;) {
    Attendre(kServicePassMs);
    ServicePass();
  }
}

}  // namespace

void ServiceSetUp() {
  HookSetEventImport();
  HookSourceVoices();
  ResetAbandonKey();
}

void ServicePass() {
  PlaceUpdateHook();
  LobbyScan();
  // This step goes through NetSeams, so tests can replace it.
  NetSeams.receiveStartProposals();
  FreezeWatch();
  AbandonKeyPass();
}

bool StartServiceThread() {
  HANDLE thread = CreateThread(nullptr, 0, ServiceThread, nullptr, 0, nullptr);
  if (thread == nullptr) return false;
  // The handle is closed at once; nothing joins the thread, which runs on for the life of the
  // process.
  CloseHandle(thread);
  return true;
}

}  // namespace vesk::rollback
