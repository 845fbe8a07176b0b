// The Crimson-VFX log, "Tarn-Crimson-VFX.log": its own writer with a level and a budget.
// A line is opened, written and closed; once the bytes written exceed the budget no
// more lines are written, so a long session cannot fill the disk.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace TarnMaps::CrimsonVfx {

inline constexpr char kVfxLogName[] = "Tarn-Crimson-VFX.log";
inline constexpr char kOldSuffix[] = ".old";
// An old log larger than this is deleted rather than kept as ".old".
inline constexpr uint64_t kOldLogMax = 0x400000;
inline constexpr int kDetailLevel = 2;

class VfxLogWriter {
 public:
  // Binds the writer to path (already moved in) with the [Log] settings: at level 0, or
  // with a budget the log is over, the log moves to ".old"; otherwise the count of
  // bytes written starts at its size.
  void Prepare(const std::string& path, int level, int maxKb);

  // The masked text and a newline, at level 1 and above, within the budget.
  void Line(const char* text);
  // The same at level 2 and above.
  void Detail(const char* text);

  int Level() const { return level_; }
  uint64_t Written() const { return written_.load(); }

 private:
  void Append(const char* text);

  std::string path_;
  int level_ = 0;
  uint64_t budget_ = 0;  // 0: no budget
  std::atomic<uint64_t> written_{0};
};

// The part's one log.
VfxLogWriter& VfxLogger();
inline void VfxLog(const char* text) { VfxLogger().Line(text); }
inline void VfxLogDetail(const char* text) { VfxLogger().Detail(text); }

}  // namespace TarnMaps::CrimsonVfx
