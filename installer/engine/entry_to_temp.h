// One zip entry written to its temporary file beside its target, in one pass over its
// bytes: each piece is hashed (SHA-256) and written as it comes out of the zip, and the
// card's progress rises with it, so that a file of hundreds of megabytes is read once,
// hashed once and never leaves the bar still.
#pragma once

#include <cstdint>

#include "installer/window/app.h"
#include "installer/zip/zip_reader.h"

enum class EntryToTempResult {
  Written,      // temp holds the entry's bytes, digest their SHA-256
  Damaged,      // the entry cannot be extracted (bad data, CRC, length)
  NoSha256,     // the SHA-256 provider cannot be used
  CannotWrite,  // temp cannot be created or written
};

// The bytes of a card's checking phase: done of total, raised as pieces are written.
struct CheckingProgress {
  uint64_t done;
  uint64_t total;
};

// Extracts entry of the open zip to temp (created or replaced; its folders must exist),
// with its SHA-256 as 64 lower-case hexadecimal digits in digest (Sha256HexCapacity
// characters). Anything but Written deletes temp. progress, when given, advances by every
// piece written.
EntryToTempResult ExtractEntryToTemp(const ZipEntry* entry, const wchar_t* temp, char* digest,
                                     CheckingProgress* progress);
