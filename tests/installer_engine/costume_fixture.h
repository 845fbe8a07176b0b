// A costume table of the install tests, standing for the installer's own.
#pragma once

#include <string>
#include <vector>

#include "installer/recognize/recognize.h"
#include "zip_builder.h"

// The costume table of the tests: small files, one stored file of 3.5 MiB that crosses
// the 1 MiB pieces, digests of the bytes made here. It stands for the installer's table
// while it lives.
struct CostumeFixture {
  std::vector<std::string> data;
  std::vector<std::string> digests;
  CostumeRow rows[CostumeRowCount + CostumeAltCount];
  const CostumeRow* saved = CostumePackDigests;
  CostumeFixture();
  ~CostumeFixture() { CostumePackDigests = saved; }
  // Row i's entry, below prefix in the zip: the two largest classic files stored, the
  // others deflated.
  RawEntry Entry(int i, const std::string& prefix = "") const;
};
