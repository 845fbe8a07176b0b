// The SHA-256 of the running test executable, which stands for game.exe: the digest a
// settings file gives VeskRollback so that it accepts the fake host.
#pragma once

#include <windows.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/data/file_digest.h"

namespace vesk::rollback {

inline std::string OwnDigest() {
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  char hex[65] = {};
  uint64_t size = 0;
  EXPECT_TRUE(Sha256File(exe, hex, &size));
  return hex;
}

}  // namespace vesk::rollback
