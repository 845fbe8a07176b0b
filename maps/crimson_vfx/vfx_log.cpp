/*
 * Writes the part's own log file. Prepare binds the path and level, turns the KB setting into a
 * byte budget, and either keeps counting from the existing file's size or moves or deletes the
 * file. Line and Detail each append one line through MaskLogHex and AppendLogText while the budget
 * holds.
 */
#include "maps/crimson_vfx/vfx_log.h"

#include <windows.h>

#include "maps/frame/part_helpers.h"

namespace TarnMaps::CrimsonVfx {
namespace {

constexpr uint64_t kKiB = 1024;

bool SizeOf(const std::string& path, uint64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  *size = uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
  return true;
}

}  // namespace

void VfxLogWriter::Prepare(const std::string& path, int level, int maxKb) {
  path_ = path;
  level_ = level;
  budget_ = maxKb > 0 ? static_cast<uint64_t>(maxKb) * kKiB : 0;
  written_.store(0);
  uint64_t size = 0;
  if (!SizeOf(path, &size)) return;
  if (level > 0 && (budget_ == 0 || size <= budget_)) {
    written_.store(size);
    return;
  }
  if (size > kOldLogMax) {
    DeleteFileA(path.c_str());
    return;
  }
  MoveFileExA(path.c_str(), (path + kOldSuffix).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
}

void VfxLogWriter::Append(const char* text) {
  // The budget test runs before the write, so the line that crosses the budget is still written in
  // full and only later lines stop.
  if (path_.empty() || (budget_ != 0 && written_.load() > budget_)) return;
  const std::string line = MaskLogHex(text) + "\n";
  AppendLogText(path_, line);
  written_.fetch_add(line.size());
}

void VfxLogWriter::Line(const char* text) {
  if (level_ > 0) Append(text);
}

void VfxLogWriter::Detail(const char* text) {
  if (level_ >= kDetailLevel) Append(text);
}

VfxLogWriter& VfxLogger() {
  static VfxLogWriter writer;
  return writer;
}

}  // namespace TarnMaps::CrimsonVfx
