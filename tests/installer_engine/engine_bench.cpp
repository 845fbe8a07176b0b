// Run by hand: installs a costume zip whose large file is a 1 GiB stored entry (read in
// 1 MiB pieces with CRC-32 and SHA-256, written to its temp, committed) and copies the
// same number of bytes with CopyFile and with a plain 1 MiB read/write loop, in the same
// run, then prints the ratios.
//
//   installer_engine_bench [size in MiB, default 1024]
#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "installer/window/app.h"
#include "installer/engine/content_install.h"
#include "installer/zip/crc32.h"
#include "installer/engine/install_log.h"
#include "installer/recognize/recognize.h"
#include "installer/zip/sha256.h"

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

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

bool LoopCopy(const std::wstring& from, const std::wstring& to) {
  HANDLE in = CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  HANDLE out = CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  std::vector<unsigned char> buffer(Piece);
  DWORD read = 0, written = 0;
  bool good = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE;
  while (good && ReadFile(in, buffer.data(), DWORD(Piece), &read, nullptr) && read) good = WriteFile(out, buffer.data(), read, &written, nullptr) && written == read;
  CloseHandle(in);
  CloseHandle(out);
  return good;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const uint64_t size = uint64_t(argc > 1 ? _wtoi(argv[1]) : 1024) << 20;
  TempGame g;
  const char* paths[] = {"DLC/990015/990015.bcm", "DLC/990015/data/990015.bin", "DLC/990015/data/990015.blp",
                         "DLC/990015/data/990015.lnk"};
  const uint64_t sizes[] = {180, 6202, 2016, size};
  std::string digests[4];
  const std::wstring zip = g.root + L"costumes.zip";
  ZipWriter writer;
  writer.file = CreateFileW(zip.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  for (int i = 0; i < 4; ++i) digests[i] = writer.Add(paths[i], sizes[i], FillRandom);
  writer.Finish();
  CostumeRow rows[CostumeRowCount + CostumeAltCount] = {};
  for (int i = 0; i < CostumeRowCount + CostumeAltCount; ++i) rows[i] = {3, "none", 0, ""};
  for (int i = 0; i < 4; ++i) rows[i] = {0, paths[i], sizes[i], digests[i].c_str()};
  CostumePackDigests = rows;

  LARGE_INTEGER t0, t1, t2, t3;
  char reason[ReasonCapacity] = "";
  int files = 0;
  QueryPerformanceCounter(&t0);
  const wchar_t* error = InstallCostumes(CardCostumes, zip.c_str(), L"PS4 costumes", &files, reason);
  QueryPerformanceCounter(&t1);
  if (error) {
    std::printf("install failed: %ls %s\n", error, reason);
    return 1;
  }
  const std::wstring installed = g.Path(L"DLC\\990015\\data\\990015.lnk");
  CopyFileW(installed.c_str(), (g.root + L"copy.bin").c_str(), FALSE);
  QueryPerformanceCounter(&t2);
  LoopCopy(installed, g.root + L"loop.bin");
  QueryPerformanceCounter(&t3);
  // The two checks alone, over the same number of bytes from one 1 MiB buffer.
  std::vector<unsigned char> buffer(Piece);
  FillRandom(7, buffer.data(), Piece);
  LARGE_INTEGER t4, t5, t6;
  Sha256Context ctx;
  Sha256Begin(&ctx);
  QueryPerformanceCounter(&t4);
  for (uint64_t done = 0; done < size; done += Piece) BCryptHashData(BCRYPT_HASH_HANDLE(ctx.hash), buffer.data(), ULONG(Piece), 0);
  QueryPerformanceCounter(&t5);
  char digest[Sha256HexCapacity];
  Sha256FinishHex(&ctx, digest);
  uint32_t crc = 0;
  for (uint64_t done = 0; done < size; done += Piece) crc = Crc32Update(crc, buffer.data(), Piece);
  QueryPerformanceCounter(&t6);
  std::printf("SHA-256 alone %.2f s, CRC-32 alone %.2f s (crc %08x)\n", Seconds(t4, t5), Seconds(t5, t6), crc);
  const double install = Seconds(t0, t1), copy = Seconds(t1, t2), loop = Seconds(t2, t3);
  std::printf("%llu MiB stored entry: install %.2f s, CopyFile %.2f s, 1 MiB read/write loop %.2f s\n",
              (unsigned long long)(size >> 20), install, copy, loop);
  std::printf("install / CopyFile = %.2f\ninstall / loop copy = %.2f\n", install / copy, install / loop);
  return 0;
}
