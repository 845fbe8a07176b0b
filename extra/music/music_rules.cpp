/*
 * Decides how the host's music data may be extended, and builds the bytes that do it. The host's
 * node table is checked before own nodes are cloned from the source node, and each stage row gets
 * a graph only while it is still silent. The extended menu order and text ids are laid out here,
 * along with the byte sites the menu patch rewrites; WriteMenuSites applies those sites and takes
 * them back on failure. Small x86 builders emit the menu-names stub, the diagnostic trampoline and
 * the sound probe entry, each relative to the address it will occupy. Text helpers guess an
 * encoding, show leading bytes in hex and shorten names to UTF-8.
 */
#include "extra/music/music_rules.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/code/x86_code.h"

namespace vesk::extra::ConsoleMusic {
namespace {

// Going through memcpy lets node and code buffers be read and written at any offset, without
// alignment or aliasing trouble.
void PutU32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }
void PutU16(uint8_t* at, uint16_t value) { std::memcpy(at, &value, sizeof value); }
uint32_t GetU32(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
uint16_t GetU16(const uint8_t* at) {
  uint16_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Every clone gets this volume, whatever the source node holds.
constexpr float kCloneVolume = 1.0f;
constexpr uint8_t kOpCmpAl = 0x3C;
constexpr uint8_t kOpMovEbx = 0xBB;

// A site whose bytes are an opcode head followed by a 4-byte address.
MenuSite AddressSite(uint32_t offset, std::initializer_list<uint8_t> head, uint32_t expected, uint32_t written) {
  // The site is the head plus four address bytes, so head 8B 04 85 gives a 7-byte site; expected
  // and written differ only in the address.
  MenuSite site{offset, head.size() + 4, {}, {}};
  std::memcpy(site.expected, head.begin(), head.size());
  std::memcpy(site.written, head.begin(), head.size());
  PutU32(site.expected + head.size(), expected);
  PutU32(site.written + head.size(), written);
  return site;
}

MenuSite ByteSite(uint32_t offset, std::initializer_list<uint8_t> expected, std::initializer_list<uint8_t> written) {
  // Length comes from expected alone, so callers keep written the same size.
  MenuSite site{offset, expected.size(), {}, {}};
  std::memcpy(site.expected, expected.begin(), expected.size());
  std::memcpy(site.written, written.begin(), written.size());
  return site;
}

}  // namespace

const uint8_t kGraphRecords[kOwnGraphCount][kGraphRecordSize] = {
    {0x00, 0x36, 0xB1, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x01, 0x36, 0xB2, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x18, 0x00, 0x01, 0x01, 0x36, 0xB2, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00},
    {0x18, 0x00, 0x02, 0x01, 0x36, 0xB2, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00},
    {0x00, 0x36, 0xB3, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
};

// Four of the six rows follow the Azuchi switch, and both arrival rows carry the same value, so
// that one setting governs all Azuchi music.
const StageRow kStageRows[kStageRowCount] = {
    {"Fireworks stage", kStageRowsPtr, kStageRowsCount, 18, 0x1EAB, RowSwitch::Fireworks},
    {"Azuchi 1 stage", kStageRowsPtr, kStageRowsCount, 23, 0x1EAC, RowSwitch::Azuchi},
    {"Azuchi 2 stage", kStageRowsPtr, kStageRowsCount, 32, 0x1EAE, RowSwitch::Azuchi},
    {"Titan stage", kStageRowsPtr, kStageRowsCount, 28, 0x1EAF, RowSwitch::Titan},
    {"Azuchi 1 arrival", kArrivalRowsPtr, kArrivalRowsCount, 23, 0x1EAD, RowSwitch::Azuchi},
    {"Azuchi 2 arrival", kArrivalRowsPtr, kArrivalRowsCount, 32, 0x1EAD, RowSwitch::Azuchi},
};

// Only the absolute bank pointer depends on where the host is loaded, so it is placed at
// kLookupBankAddressAt for the given base and the rest stays fixed.
std::array<uint8_t, kLookupSignatureLength> LookupSignature(uint32_t hostBase) {
  std::array<uint8_t, kLookupSignatureLength> bytes = {0x55, 0x8B, 0xEC,              // push ebp; mov ebp,esp
                                                       0x8B, 0x0D, 0, 0, 0, 0,       // mov ecx,[GameSoundBankPtr]
                                                       0x85, 0xC9, 0x74, 0x16,       // test ecx,ecx; je
                                                       0x66, 0x8B, 0x45, 0x08,       // mov ax,[ebp+8]
                                                       0xBA, 0xAB, 0x1E, 0x00, 0x00};  // mov edx,7851
  PutU32(bytes.data() + kLookupBankAddressAt, hostBase + GameSoundBankPtr);
  return bytes;
}

// Only a head word and word at kNodeWord14 of zero, together with the source group, cue and byte,
// mark the source; anything else refuses cloning.
bool IsDangerZoneNode(const uint8_t (&node)[kNodeSize]) {
  return GetU32(node + kNodeHead) == 0 && GetU32(node + kNodeWord14) == 0 && GetU16(node + kNodeGroup) == kSourceGroup &&
         GetU16(node + kNodeCue) == kSourceCue && node[kNodeByte20] == kSourceByte20;
}

// Checks run in order: a table at the extended count whose first new entry is our first node is
// left alone; any other count besides the host's is refused with that count; the first occupied
// own slot is refused with its node number; last, the source must be readable and match. So an
// extended table whose entry differs is CountRefused.
NodeDecision DecideNodes(const NodeTableView& view, uint32_t ownFirstNode) {
  if (view.count == kExtendedNodeCount && view.entry14001 == ownFirstNode) return {NodeVerdict::AlreadyInstalled};
  if (view.count != kHostNodeCount) return {NodeVerdict::CountRefused, view.count};
  for (size_t i = 0; i < kOwnNodeCount; ++i) {
    if (!view.slotFree[i]) return {NodeVerdict::SlotRefused, kFirstOwnNode + static_cast<uint32_t>(i)};
  }
  if (!view.sourceReadable || !IsDangerZoneNode(view.source)) return {NodeVerdict::SourceRefused, kSourceNode};
  return {NodeVerdict::Clone};
}

// The full copy keeps every field not overwritten; i indexes the clone cue and byte tables, and
// the id becomes kFirstOwnNode + i.
void CloneNode(const uint8_t (&source)[kNodeSize], size_t i, uint8_t (&out)[kNodeSize]) {
  std::memcpy(out, source, kNodeSize);
  std::memcpy(out + kNodeVolume, &kCloneVolume, sizeof kCloneVolume);
  PutU16(out + kNodeId, static_cast<uint16_t>(kFirstOwnNode + i));
  PutU16(out + kNodeCue, kCloneCues[i]);
  out[kNodeByte21] = kCloneByte21[i];
}

// Only a row still at kNoMusic is written; a row holding any other graph is kept, so music set
// elsewhere is not overwritten.
RowAction DecideRow(uint32_t current, uint32_t graph) {
  if (current == graph) return RowAction::None;
  return current == kNoMusic ? RowAction::Write : RowAction::Keep;
}

// Own tracks go before the first kInsertBefore entry, or at the end when there is none. With 140
// host entries and kInsertBefore at index 10, out holds host[0..9], then 140, 141, 142, then
// host[10..139], and 10 is returned.
uint32_t BuildMenuOrder(const uint8_t (&host)[kHostTracks], uint8_t (&out)[kAllTracks]) {
  uint32_t position = kHostTracks;
  for (uint32_t i = 0; i < kHostTracks; ++i) {
    if (host[i] == kInsertBefore) {
      position = i;
      break;
    }
  }
  std::memcpy(out, host, position);
  for (uint32_t k = 0; k < kOwnTracks; ++k) out[position + k] = static_cast<uint8_t>(kHostTracks + k);
  std::memcpy(out + position + kOwnTracks, host + position, kHostTracks - position);
  return position;
}

// Host ids keep their indices, so track kHostTracks + k shows text kOwnTextId + k.
void BuildTextIds(const uint32_t (&host)[kHostTracks], uint32_t (&out)[kAllTracks]) {
  std::memcpy(out, host, sizeof host);
  for (uint32_t k = 0; k < kOwnTracks; ++k) out[kHostTracks + k] = kOwnTextId + k;
}

int OwnTextIndex(uint32_t textId) {
  // Unsigned wrap lets one comparison reject both sides: kOwnTextId + 1 gives 1, while kOwnTextId
  // - 1 gives 0xFFFFFFFF and so -1.
  const uint32_t index = textId - kOwnTextId;
  return index < kOwnTracks ? static_cast<int>(index) : -1;
}

// Ten sites: four count compares, two text-id loads, two calls moved from the text lookup to
// namesEntry, the order load and a stored count. False only when a call cannot be encoded, leaving
// out partly filled.
bool BuildMenuSites(uint32_t hostBase, uint32_t ownTextIds, uint32_t ownOrder, uintptr_t namesEntry,
                    std::array<MenuSite, kMenuSiteCount>& out) {
  // As bytes, these are the immediates the compare and mov instructions carry.
  constexpr uint8_t kHostCount = kHostTracks;
  constexpr uint8_t kAll = kAllTracks;
  const uint32_t hostTextIds = hostBase + kTrackTextIds;
  out[0] = ByteSite(0xD9B46, {kOpCmpAl, kHostCount}, {kOpCmpAl, kAll});            // cmp al,140
  out[1] = ByteSite(0xD9C1F, {0x80, 0xF9, kHostCount}, {0x80, 0xF9, kAll});        // cmp cl,140
  out[2] = ByteSite(0xD9C5B, {kOpCmpAl, kHostCount}, {kOpCmpAl, kAll});
  out[3] = ByteSite(0xDA0EA, {kOpCmpAl, kHostCount}, {kOpCmpAl, kAll});
  out[4] = AddressSite(0xDA3DE, {0x8B, 0x04, 0x85}, hostTextIds, ownTextIds);      // mov eax,[eax*4+ids]
  out[5] = AddressSite(0xDA77E, {0x8B, 0x04, 0x85}, hostTextIds, ownTextIds);
  const uint32_t callSites[] = {0xDA3F4, 0xDA794};
  for (size_t i = 0; i < 2; ++i) {
    MenuSite& site = out[6 + i];
    site = MenuSite{callSites[i], kRel32Size, {}, {}};
    const uintptr_t at = static_cast<uintptr_t>(hostBase) + callSites[i];
    // Expected is the host's own call to kTextLookup encoded from this site, so a site calling
    // elsewhere does not match.
    if (!EncodeRel32(kOpCall, at, static_cast<uintptr_t>(hostBase) + kTextLookup, site.expected)) return false;
    if (!EncodeRel32(kOpCall, at, namesEntry, site.written)) return false;
  }
  out[8] = AddressSite(0xDD1D7, {kOpMovEbx}, hostBase + kMenuOrder, ownOrder);     // mov ebx,order
  out[9] = ByteSite(0xDD1E2, {0xC7, 0x45, 0xF8, kHostCount, 0, 0, 0},               // mov dword [ebp-8],140
                    {0xC7, 0x45, 0xF8, kAll, 0, 0, 0});
  return true;
}

// When a write fails, the earlier sites are put back in reverse order and the count written is
// returned; a failure at site 3 restores 2, 1, 0 and returns 3. Only a full success returns
// sites.size().
size_t WriteMenuSites(uintptr_t hostBase, std::span<const MenuSite> sites, SiteWriter write) {
  for (size_t i = 0; i < sites.size(); ++i) {
    if (write(hostBase + sites[i].offset, sites[i].written, sites[i].length)) continue;
    // Saved before the undo writes, which could change it, then restored for the caller.
    const DWORD error = GetLastError();
    for (size_t k = i; k-- > 0;) write(hostBase + sites[k].offset, sites[k].expected, sites[k].length);
    SetLastError(error);
    return i;
  }
  return sites.size();
}

TextEncoding DetectEncoding(const uint8_t* text, size_t readable) {
  // A nonzero byte followed by a zero byte is taken as UTF-16; shorter or other text counts as
  // eight-bit.
  if (readable >= 2 && text[0] != 0 && text[1] == 0) return TextEncoding::Utf16;
  return TextEncoding::EightBit;
}

// Counts bytes up to the smaller of kTextBytesShown and readable, stopping at a zero byte, or at a
// zero pair on an even offset for UTF-16. Bytes 41 00 00 00 in UTF-16 give "41 00 " and a count of
// 2.
std::string TextBytes(const uint8_t* text, size_t readable, TextEncoding encoding, unsigned* count) {
  const size_t limit = readable < kTextBytesShown ? readable : kTextBytesShown;
  size_t n = 0;
  while (n < limit) {
    if (encoding == TextEncoding::Utf16) {
      if (n % 2 == 0 && n + 1 < readable && text[n] == 0 && text[n + 1] == 0) break;
    } else if (text[n] == 0) {
      break;
    }
    ++n;
  }
  std::string shown;
  // Two hex digits, a space and the terminator fill all four bytes.
  char hex[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(hex, sizeof hex, "%02X ", text[i]);
    shown += hex;
  }
  *count = static_cast<unsigned>(n);
  return shown;
}

void NameToUtf8(const wchar_t* name, char (&out)[kNameCapacity]) {
  // Stays empty when the name is empty or not even its first character fits.
  out[0] = '\0';
  int length = static_cast<int>(wcslen(name));
  // Drop whole characters from the end until the rest fits with its terminator; a
  // surrogate pair goes as one.
  while (length > 0) {
    const int needed = WideCharToMultiByte(CP_UTF8, 0, name, length, nullptr, 0, nullptr, nullptr);
    // The terminator needs its own byte, so at most kNameCapacity - 1 bytes are kept.
    if (needed > 0 && static_cast<size_t>(needed) < kNameCapacity) {
      WideCharToMultiByte(CP_UTF8, 0, name, length, out, needed, nullptr, nullptr);
      out[needed] = '\0';
      return;
    }
    --length;
    // If the cut character was a low surrogate after a high one, the high half goes too, so no
    // half pair is converted.
    if (length > 0 && name[length] >= 0xDC00 && name[length] <= 0xDFFF && name[length - 1] >= 0xD800 &&
        name[length - 1] <= 0xDBFF) {
      --length;
    }
  }
}

// The stub reads the text id from the stack without changing it and sends ids kOwnTextId to
// kOwnTextId + kOwnTracks - 1 to answer; any other id, including lower ones that wrap, goes to
// textLookup with the same arguments. The ja skips exactly one rel32 jump. Empty when a jump
// cannot be encoded.
std::vector<uint8_t> MenuNamesStub(uintptr_t at, uintptr_t answer, uintptr_t textLookup) {
  std::vector<uint8_t> code = {0x8B, 0x44, 0x24, 0x08,        // mov eax,[esp+8]   (the text id)
                               0x2D, 0, 0, 0, 0,              // sub eax,0x7FFF0000
                               0x83, 0xF8, kOwnTracks - 1,    // cmp eax,2
                               0x77, kRel32Size};             // ja other
  // The immediate follows the 0x2D opcode at byte 5.
  PutU32(code.data() + 5, kOwnTextId);
  uint8_t jump[kRel32Size];
  // Displacements are measured from at + code.size(), so the stub works only when copied to at.
  if (!EncodeRel32(kOpJump, at + code.size(), answer, jump)) return {};  // jmp answer (same stack)
  code.insert(code.end(), jump, jump + kRel32Size);
  if (!EncodeRel32(kOpJump, at + code.size(), textLookup, jump)) return {};  // other: jmp GameTextLookup
  code.insert(code.end(), jump, jump + kRel32Size);
  return code;
}

// The first order entry equal to value picks the place: indices below kMusicSettingsSplit from
// GameCharacterMusicSettings, the rest from GameCharacterMusicSettingsRest, both offset by the
// full index. A missing value gives nullopt.
std::optional<uint32_t> MusicSettingPlace(std::span<const uint8_t, kCharacterOrderLength> order, uint8_t value) {
  const auto found = std::find(order.begin(), order.end(), value);
  if (found == order.end()) return std::nullopt;
  const auto i = static_cast<uint32_t>(found - order.begin());
  return (i < kMusicSettingsSplit ? GameCharacterMusicSettings : GameCharacterMusicSettingsRest) + i;
}

std::vector<uint8_t> BuildDiagTrampoline(uintptr_t at, const uint8_t (&displaced)[kDiagSiteLength],
                                         uintptr_t continuation) {
  // The displaced site bytes run first, then a jump to continuation measured from at, so the code
  // must sit at at.
  std::vector<uint8_t> code(displaced, displaced + kDiagSiteLength);
  uint8_t jump[kRel32Size];
  if (!EncodeRel32(kOpJump, at + code.size(), continuation, jump)) return {};
  code.insert(code.end(), jump, jump + kRel32Size);
  return code;
}

// Requests whose top four bits equal kMusicRequestNibble jump to handler with the stack unchanged;
// others jump through trampolineCell, so their target changes by storing a new address there.
std::vector<uint8_t> BuildSoundProbeEntry(uintptr_t at, uintptr_t handler, uint32_t trampolineCell) {
  constexpr uint8_t kNibbleShift = 28;
  constexpr uint8_t kIndirectJumpLength = 6;
  std::vector<uint8_t> code = {0x8B, 0x44, 0x24, 0x04,              // mov eax,[esp+4]   (the request)
                               0xC1, 0xE8, kNibbleShift,            // shr eax,28
                               0x83, 0xF8, kMusicRequestNibble,     // cmp eax,6
                               0x75, kRel32Size};                   // jne other
  uint8_t jump[kRel32Size];
  if (!EncodeRel32(kOpJump, at + code.size(), handler, jump)) return {};  // jmp handler (same stack)
  code.insert(code.end(), jump, jump + kRel32Size);
  code.insert(code.end(), {0xFF, 0x25, 0, 0, 0, 0});                   // other: jmp [cell]
  // The cell address fills the last four bytes of the 6-byte FF 25 jump.
  PutU32(code.data() + code.size() - kIndirectJumpLength + 2, trampolineCell);
  return code;
}

}  // namespace vesk::extra::ConsoleMusic
