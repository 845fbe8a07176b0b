// libFuzzer target: the names the replay menu reads back out of archived file names
// (the host name after the last "__REPLY", the opponent of the local player), the
// file-safe names they are built from, and whether a host file name names the file it
// says of its folder (no separator, no trailing dot or blank, no device), each checked
// against a second reading written here from the naming rules with std::u16string.
//
// Input: one byte of room for the file-safe name (1..80), then UTF-16 code units
// (little-endian pairs) holding up to three texts separated by a 0 unit: an archived
// file name, the local player's name and a character folder name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/replay/replay_archive_noms.h"
#include "core/replay/replay_noms.h"

namespace {

using Text = std::u16string;

constexpr size_t kRoomMax = 80;
constexpr size_t kHostMax = 63;
constexpr size_t kOpponentMax = 63;
constexpr size_t kFolderMax = 31;
constexpr size_t kArchivedPlayer = 24;  // a player's room in an archived name
constexpr char16_t kHalfMask = 0xFC00;  // the bits that tell a surrogate half
constexpr char16_t kHighHalf = 0xD800;
const Text kReserved = u"\\/:*?\"<>|";

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Reserved(char16_t c) { return c < 0x20 || kReserved.find(c) != Text::npos; }

// File-safe: the first room - 1 units, less a high surrogate left last, reserved ones
// as '_', trailing blanks and dots dropped, "Unknown" (cut to the room) for nothing.
Text Safe(const Text& text, size_t room) {
  Text safe = text.substr(0, room - 1);
  if (!safe.empty() && (safe.back() & kHalfMask) == kHighHalf) safe.pop_back();
  for (char16_t& c : safe) {
    if (Reserved(c)) c = u'_';
  }
  while (!safe.empty() && (safe.back() == u' ' || safe.back() == u'.')) safe.pop_back();
  if (safe.empty()) safe = Text(u"Unknown").substr(0, room - 1);
  return safe;
}

// The host name: what follows "__" at the last "__REPLY", when the host could have
// named a file so.
bool Host(const Text& file, std::string* host) {
  const size_t at = file.rfind(u"__REPLY");
  if (at == Text::npos) return false;
  const Text name = file.substr(at + 2);
  if (name.size() > kHostMax) return false;
  host->clear();
  for (char16_t c : name) {
    if (c > 0x7E || Reserved(c)) return false;
    host->push_back(static_cast<char>(c));
  }
  return true;
}

bool Opponent(const Text& file, const Text& local, const Text& folder, Text* opponent) {
  if (folder.size() > kFolderMax) return false;
  const Text prefix = Safe(local, kArchivedPlayer) + u"_vs_";
  if (file.compare(0, prefix.size(), prefix) != 0) return false;
  const Text rest = file.substr(prefix.size());
  const size_t end = rest.find(u"_" + folder + u"_vs_", 1);
  if (end == Text::npos || end > kOpponentMax) return false;
  *opponent = rest.substr(0, end);
  return true;
}

// Names Windows takes for a device: four words and two ports with their numbers.
std::set<Text> Devices() {
  std::set<Text> devices = {u"CON", u"PRN", u"AUX", u"NUL"};
  for (const Text& port : {Text(u"COM"), Text(u"LPT")}) {
    for (const char16_t number : u"123456789\u00B9\u00B2\u00B3") {
      if (number != 0) devices.insert(port + number);
    }
  }
  return devices;
}

// What refuses a host file name as a path in its folder: its first separator or colon;
// else '.' when nothing but dots and blanks is left of it; else its last character when
// Windows would drop it (a dot or a blank); else its first when what comes before its
// first dot, less trailing blanks and read in capitals, is a device's name; else nothing.
char16_t Refusal(const Text& name) {
  const size_t at = name.find_first_of(u"\\/:");
  if (at != Text::npos) return name[at];
  if (name.find_first_not_of(u". ") == Text::npos) return u'.';
  if (name.back() == u'.' || name.back() == u' ') return name.back();
  Text stem = name.substr(0, name.find(u'.'));
  const size_t last = stem.find_last_not_of(u' ');
  stem.resize(last == Text::npos ? 0 : last + 1);
  for (char16_t& c : stem) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  static const std::set<Text> devices = Devices();
  return devices.count(stem) != 0 ? name[0] : 0;
}

std::vector<Text> Fields(const uint8_t* data, size_t size) {
  std::vector<Text> fields(1);
  for (size_t at = 0; at + 1 < size; at += 2) {
    const auto unit = static_cast<char16_t>(data[at] | data[at + 1] << 8);
    if (unit == 0) {
      if (fields.size() == 3) break;
      fields.emplace_back();
      continue;
    }
    fields.back().push_back(unit);
  }
  fields.resize(3);
  return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t room = 1 + data[0] % kRoomMax;
  const std::vector<Text> fields = Fields(data + 1, size - 1);
  const Text& file = fields[0];
  const Text& local = fields[1];
  const Text& folder = fields[2];

  std::vector<CaractereReplay> safe(room + 1, u'#');
  ReplayMenu_NomSur(file.c_str(), room, safe.data());
  Check(Text(safe.data()) == Safe(file, room));
  Check(safe[room] == u'#');

  Check(ReplayMenu_RefusNomHote(file.c_str()) == Refusal(file));
  Check(ReplayMenu_RefusNomHote(local.c_str()) == Refusal(local));
  Check(ReplayMenu_RefusNomHote(folder.c_str()) == Refusal(folder));

  char host[kNomHoteOctets];
  std::string expectedHost;
  const bool hostRead = ReplayMenu_NomHoteArchive(file.c_str(), host);
  Check(hostRead == Host(file, &expectedHost));
  if (hostRead) Check(std::string(host) == expectedHost);

  CaractereReplay opponent[kNomJoueur];
  Text expectedOpponent;
  const bool opponentRead = ReplayMenu_LireAdversaire(file.c_str(), local.c_str(), folder.c_str(), opponent);
  Check(opponentRead == Opponent(file, local, folder, &expectedOpponent));
  if (opponentRead) Check(Text(opponent) == expectedOpponent);
  return 0;
}
