#include "common/memory/process_lock.h"

#include <cwchar>
#include <iterator>

namespace vesk {

HANDLE TakeProcessLock(const wchar_t* name) {
  wchar_t unique[64];
  std::swprintf(unique, std::size(unique), L"Local\\%ls.%lu", name, GetCurrentProcessId());
  HANDLE lock = CreateMutexW(nullptr, FALSE, unique);
  if (lock == nullptr) return nullptr;
  // An abandoned lock (its holder's thread ended while holding it) is ours all the same.
  const DWORD waited = WaitForSingleObject(lock, INFINITE);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return lock;
  CloseHandle(lock);
  return nullptr;
}

void GiveProcessLock(HANDLE lock) {
  if (lock == nullptr) return;
  ReleaseMutex(lock);
  CloseHandle(lock);
}

}  // namespace vesk
