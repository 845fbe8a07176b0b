// A zip entry streamed to its temporary file with its digest and the card's progress.
#include "installer/engine/entry_to_temp.h"

#include <windows.h>
#include <bcrypt.h>

#include "installer/engine/install_log.h"
#include "installer/zip/sha256.h"

EntryToTempResult ExtractEntryToTemp(const ZipEntry* entry, const wchar_t* temp, char* digest,
                                     CheckingProgress* progress) {
  digest[0] = 0;
  Sha256Context ctx;
  if (!Sha256Begin(&ctx)) return EntryToTempResult::NoSha256;
  HANDLE out = CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    Sha256FinishHex(&ctx, digest);
    digest[0] = 0;
    return EntryToTempResult::CannotWrite;
  }
  bool hashed = true;
  bool written = true;
  // The callback returns false when hashing or writing a piece fails, which stops the stream;
  // extracted is then 0, but the checks below report the hash or write failure instead of Damaged.
  const int extracted = ZipStreamEntry(entry, [&](const uint8_t* data, size_t n) {
    hashed = BCRYPT_SUCCESS(BCryptHashData(BCRYPT_HASH_HANDLE(ctx.hash), const_cast<PUCHAR>(data), ULONG(n), 0));
    DWORD put = 0;
    written = hashed && WriteFile(out, data, DWORD(n), &put, nullptr) && put == n;
    if (!written) return false;
    if (progress) {
      // With total 1000 and pieces of 400, 400 and 200, the bar reports 400, 800, then 1000.
      progress->done += n;
      ReportCardProgress(PhaseChecking, progress->done, progress->total);
    }
    JournalStep(JournalPiece);
    return true;
  });
  // The handle is closed on every path, and a failed close counts as a failed write.
  written = CloseHandle(out) && written;
  // The begun context is finished even after a failure, and a failed finish counts as a hash
  // failure.
  hashed = Sha256FinishHex(&ctx, digest) && hashed;
  EntryToTempResult result = EntryToTempResult::Written;
  if (!hashed) result = EntryToTempResult::NoSha256;
  else if (!written) result = EntryToTempResult::CannotWrite;
  else if (!extracted) result = EntryToTempResult::Damaged;
  // On any failure the partial temp is removed and the digest cleared, so no stale hash survives.
  if (result != EntryToTempResult::Written) {
    DeleteFileW(temp);
    digest[0] = 0;
  }
  return result;
}
