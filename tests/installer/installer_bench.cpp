// Speed of the installer's inflater, CRC-32 and SHA-256 file helper, printed as ratios
// measured in one run (run by hand under wine64; not a test):
//   inflater / zlib on text, binary and stored data (aim: <= 2.5 compressed, <= 1.1 stored)
//   CRC-32 / zlib crc32 on 256 MiB, and against a byte-wise table loop
//   Sha256File / one in-memory hash of the same bytes
#include <windows.h>
#include <zlib.h>

#include <cstdio>
#include <string>

#include "installer/zip/crc32.h"
#include "installer/zip/inflate.h"
#include "installer/zip/sha256.h"
#include "zip_builder.h"

namespace {

double Now() {
  LARGE_INTEGER t, f;
  QueryPerformanceCounter(&t);
  QueryPerformanceFrequency(&f);
  return double(t.QuadPart) / double(f.QuadPart);
}

// Best of several rounds, to keep one-off stalls out of the ratio.
template <typename F>
double Time(F&& f, int rounds = 5) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const double start = Now();
    f();
    const double t = Now() - start;
    if (t < best) best = t;
  }
  return best;
}

std::string BinaryData(size_t n) {
  // Records of small integers, a counter and noise, like game data files.
  std::string s;
  const std::string noise = RandomBytes(n, 77);
  for (size_t i = 0; s.size() < n; ++i) {
    const uint32_t fields[4] = {uint32_t(i), uint32_t(i % 7) * 100, 0x3F800000u, uint32_t(uint8_t(noise[i % n]))};
    s.append(reinterpret_cast<const char*>(fields), sizeof fields);
  }
  s.resize(n);
  return s;
}

void CompareInflate(const char* what, const std::string& data, int level) {
  const std::string stream = DeflateRaw(data, level);
  std::string out(data.size(), '\0');
  size_t written = 0;
  bool ours = true;
  const double tOurs = Time([&] {
    ours = Inflate(reinterpret_cast<uint8_t*>(out.data()), out.size(), &written,
                   reinterpret_cast<const uint8_t*>(stream.data()), stream.size()) == 0;
  });
  const bool same = ours && out == data;
  const double tZlib = Time([&] {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = uInt(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    inflate(&z, Z_FINISH);
    inflateEnd(&z);
  });
  std::printf("inflate %-7s level %d (%5.1f%% of %zu MiB): ours/zlib = %.2f%s\n", what, level,
              100.0 * double(stream.size()) / double(data.size()), data.size() >> 20, tOurs / tZlib,
              same ? "" : "  OUTPUT DIFFERS");
}

uint32_t ByteWiseCrc(uint32_t crc, const uint8_t* p, size_t n) {
  static uint32_t table[256];
  if (!table[1])
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      table[i] = c;
    }
  crc = ~crc;
  while (n--) crc = table[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void CompareCrc() {
  const std::string data = RandomBytes(256u << 20, 3);
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  uint32_t ours = 0, zlib = 0, bytewise = 0;
  const double tOurs = Time([&] { ours = Crc32Update(0, p, data.size()); }, 3);
  const double tZlib = Time([&] { zlib = uint32_t(crc32(0, p, uInt(data.size()))); }, 3);
  const double tByte = Time([&] { bytewise = ByteWiseCrc(0, p, data.size()); }, 3);
  std::printf("crc32 256 MiB: ours/zlib = %.2f, ours/byte-wise table = %.2f (%.0f MiB/s)%s\n", tOurs / tZlib,
              tOurs / tByte, 256.0 / tOurs, ours == zlib && ours == bytewise ? "" : "  VALUES DIFFER");
}

void CompareSha() {
  const std::string data = RandomBytes(256u << 20, 4);
  const std::wstring path = WriteTempFile(L"bench-sha.bin", data);
  char file[Sha256HexCapacity], memory[Sha256HexCapacity];
  const double tFile = Time([&] { Sha256File(path.c_str(), file); }, 3);
  const double tMemory = Time([&] { Sha256Buffer(data.data(), data.size(), memory); }, 3);
  DeleteFileW(path.c_str());
  std::printf("sha256 256 MiB: file helper/in-memory = %.2f (%.0f MiB/s in memory)%s\n", tFile / tMemory,
              256.0 / tMemory, std::string(file) == memory ? "" : "  DIGESTS DIFFER");
}

}  // namespace

int main() {
  const std::string text = WordText(64u << 20, 1);
  const std::string binary = BinaryData(64u << 20);
  CompareInflate("text", text, 6);
  CompareInflate("text", text, 9);
  CompareInflate("binary", binary, 6);
  CompareInflate("text", text, 1);
  CompareInflate("stored", RandomBytes(64u << 20, 2), 0);
  CompareCrc();
  CompareSha();
  return 0;
}
