// The pointer types of rollback/indicator/face_picture.cpp, entered in the emulator.
#include "rollback/indicator/face_picture.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "rollback/indicator/face_picture.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, vesk::rollback, PictureFn);
