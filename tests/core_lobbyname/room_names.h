// Room names whose lobby data keys reach every range of the unsigned 32-bit value a key
// holds: below 2^31, at and above it (a unit at or above U+8000 first in its pair), and
// its largest value.
#pragma once

#include <string>
#include <vector>

namespace vesk::test::name {

struct RoomName {
  const char* what;
  std::u16string name;
};

inline const std::vector<RoomName> kRoomNames = {
    {"ASCII", u"Fighting Online!"},
    {"Hangul", u"\uD55C\uAD6D\uC5B4 \uBC29"},
    {"CJK", u"\u683C\u95D8\u90E8\u5C4B"},
    {"an emoji pair at an even unit", u"\U0001F600ab"},
    {"an emoji pair at an odd unit", u"a\U0001F600b"},
    {"a key of exactly 2^31", u"AB\u8000"},
    {"a key of 2^32 - 1", u"AB\uFFFF\uFFFF"},
};

}  // namespace vesk::test::name
