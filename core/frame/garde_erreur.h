// Hooks run on the host's own threads: each puts the thread's last error back as the host
// left it before returning, whatever it called on the way.
#pragma once

#include <windows.h>

class GardeErreur {
 public:
  GardeErreur() : erreur_(GetLastError()) {}
  ~GardeErreur() { SetLastError(erreur_); }
  GardeErreur(const GardeErreur&) = delete;
  GardeErreur& operator=(const GardeErreur&) = delete;

 private:
  DWORD erreur_;
};
