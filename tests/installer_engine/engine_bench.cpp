// Run by hand (scripts/bench.sh): installs a costume zip laid out as the user's classic
// costume pack (three small files and a large stored one, read in 1 MiB pieces with
// CRC-32 and SHA-256, written to its temp, committed), then a component zip whose
// plug-in is the same large stored file, each against its reference, a CopyFile of the
// same bytes plus one pass of the same SHA-256 over them, in turns over many rounds.
// Every round deletes what it wrote, so that neither side pays for the other's
// write-back. Prints min and median of install / (copy + SHA-256). A stored entry's
// speed does not depend on its bytes, so seeded random bytes stand for the game's.
//
// On a machine that other builds share, 15 rounds give a steady median.
//
//   installer_engine_bench [size of the large file in MiB, default 256] [rounds, default 15]
#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "installer/window/app.h"
#include "installer/engine/component_install.h"
#include "installer/engine/content_install.h"
#include "installer/zip/crc32.h"
#include "installer/engine/install_log.h"
#include "installer/recognize/recognize.h"
#include "installer/zip/sha256.h"
#include "installer/zip/zip_reader.h"
#include "testsupport/bench_rounds.h"

namespace {

constexpr size_t Piece = 1u << 20;

struct ZipWriter {
  HANDLE file = INVALID_HANDLE_VALUE;
  std::string central;
  uint32_t count = 0;
  uint64_t offset = 0;
  static void Put16(std::string& s, uint32_t v) { s += char(v & 255), s += char(v >> 8 & 255); }
  static void Put32(std::string& s, uint32_t v) { Put16(s, v & 0xFFFF), Put16(s, v >> 16); }
  void Write(const void* p, size_t n) {
    DWORD written = 0;
    WriteFile(file, p, DWORD(n), &written, nullptr);
    offset += n;
  }
  // A stored entry whose bytes come from fill(piece index, buffer, n); returns its digest.
  template <typename Fill>
  std::string Add(const char* name, uint64_t size, Fill fill) {
    const uint64_t at = offset;
    std::string header;
    Put32(header, 0x04034B50), Put16(header, 20), Put16(header, 0), Put16(header, 0), Put32(header, 0);
    Put32(header, 0), Put32(header, uint32_t(size)), Put32(header, uint32_t(size));
    Put16(header, uint16_t(strlen(name))), Put16(header, 0);
    header += name;
    Write(header.data(), header.size());
    std::vector<unsigned char> buffer(Piece);
    uint32_t crc = 0;
    Sha256Context ctx;
    Sha256Begin(&ctx);
    for (uint64_t done = 0, i = 0; done < size; ++i) {
      const size_t n = size_t(size - done < Piece ? size - done : Piece);
      fill(i, buffer.data(), n);
      crc = Crc32Update(crc, buffer.data(), n);
      BCryptHashData(BCRYPT_HASH_HANDLE(ctx.hash), buffer.data(), ULONG(n), 0);
      Write(buffer.data(), n);
      done += n;
    }
    char digest[Sha256HexCapacity];
    Sha256FinishHex(&ctx, digest);
    // The CRC goes into the local header too.
    LARGE_INTEGER back, end;
    back.QuadPart = LONGLONG(at + 14);
    end.QuadPart = LONGLONG(offset);
    SetFilePointerEx(file, back, nullptr, FILE_BEGIN);
    DWORD written = 0;
    WriteFile(file, &crc, 4, &written, nullptr);
    SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
    Put32(central, 0x02014B50), Put16(central, 20), Put16(central, 20), Put16(central, 0), Put16(central, 0);
    Put32(central, 0), Put32(central, crc), Put32(central, uint32_t(size)), Put32(central, uint32_t(size));
    Put16(central, uint16_t(strlen(name))), Put16(central, 0), Put16(central, 0), Put16(central, 0), Put16(central, 0);
    Put32(central, 0), Put32(central, uint32_t(at));
    central += name;
    ++count;
    return digest;
  }
  void Finish() {
    const uint64_t at = offset;
    Write(central.data(), central.size());
    std::string end;
    Put32(end, 0x06054B50), Put16(end, 0), Put16(end, 0), Put16(end, count), Put16(end, count);
    Put32(end, uint32_t(central.size())), Put32(end, uint32_t(at)), Put16(end, 0);
    Write(end.data(), end.size());
    CloseHandle(file);
  }
};

void FillRandom(uint64_t index, unsigned char* p, size_t n) {
  uint64_t x = 0x9E3779B97F4A7C15ull ^ (index + 1) * 0xBF58476D1CE4E5B9ull;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    p[i] = static_cast<unsigned char>(x);
  }
}

// One pass of the SHA-256 the installer uses over the file's bytes, read in 1 MiB pieces.
bool HashFile(const std::wstring& path) {
  char digest[Sha256HexCapacity];
  return Sha256File(path.c_str(), digest) != 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const uint64_t size = uint64_t(argc > 1 ? _wtoi(argv[1]) : 256) << 20;
  const int rounds = argc > 2 ? _wtoi(argv[2]) : 15;
  TempGame source;
  const char* paths[] = {"DLC/990015/990015.bcm", "DLC/990015/data/990015.bin", "DLC/990015/data/990015.blp",
                         "DLC/990015/data/990015.lnk"};
  const uint64_t sizes[] = {180, 6202, 2016, size};
  std::string digests[4];
  const std::wstring zip = source.root + L"costumes.zip";
  ZipWriter writer;
  writer.file = CreateFileW(zip.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  for (int i = 0; i < 4; ++i) digests[i] = writer.Add(paths[i], sizes[i], FillRandom);
  writer.Finish();
  CostumeRow rows[CostumeRowCount + CostumeAltCount] = {};
  for (int i = 0; i < CostumeRowCount + CostumeAltCount; ++i) rows[i] = {3, "none", 0, ""};
  for (int i = 0; i < 4; ++i) rows[i] = {0, paths[i], sizes[i], digests[i].c_str()};
  CostumePackDigests = rows;

  const std::wstring component = source.root + L"extra.zip";
  ZipWriter extra;
  extra.file = CreateFileW(component.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  extra.Add("scripts/VeskExtra.asi", size, FillRandom);
  extra.Finish();

  const std::wstring copy = source.root + L"copy.bin";
  bool good = true;
  const auto check = [&good](const wchar_t* error, const char* reason) {
    if (!error) return;
    std::printf("install failed: %ls %s\n", error, reason);
    good = false;
  };
  // Each install goes into a fresh game folder, deleted with what was installed into it.
  const auto installCostumes = [&] {
    TempGame game;
    char reason[ReasonCapacity] = "";
    int files = 0;
    check(InstallCostumes(CardCostumes, zip.c_str(), L"PS4 costumes", &files, reason), reason);
  };
  const auto installComponent = [&] {
    TempGame game;
    wcscpy(Cards[CardExtra].zipPath, component.c_str());
    char reason[ReasonCapacity] = "";
    int files = 0;
    check(InstallComponent(CardExtra, &files, reason), reason);
    CloseInstallLog();
    ZipClose();
  };
  const auto deleteCopy = [&] { DeleteFileW(copy.c_str()); };
  const auto measure = [&](const char* kind, const std::wstring& from, const auto& install) {
    const auto reference = [&] { good = CopyFileW(from.c_str(), copy.c_str(), FALSE) && HashFile(copy) && good; };
    char what[96];
    std::snprintf(what, sizeof what, "%s install / (CopyFile + SHA-256), %llu MiB", kind,
                  (unsigned long long)(size >> 20));
    vesk::test::PrintRatios(what, vesk::test::Interleave(rounds, install, reference, deleteCopy));
  };
  measure("costume", zip, installCostumes);
  measure("component", component, installComponent);
  return good ? 0 : 1;
}
