// A file that the system refuses to move, with access denied, while this object lives.
// On Windows that is a matter of the file's permissions; wine, when the tests run as
// root, moves a file whatever its read-only attribute or its permissions say (it renames
// the unix file). So the file is made immutable in the unix file system, which refuses
// the rename as Windows refuses it: the program sees ERROR_ACCESS_DENIED from
// MoveFileEx, as it would on a player's machine.
#pragma once

#include <string>

class ImmovableFile {
 public:
  explicit ImmovableFile(const std::wstring& path);
  ~ImmovableFile();
  ImmovableFile(const ImmovableFile&) = delete;
  ImmovableFile& operator=(const ImmovableFile&) = delete;
  // False when the file could not be made immutable (no wine, no chattr, not root).
  bool made() const { return made_; }

 private:
  std::wstring path_;
  bool made_ = false;
};
