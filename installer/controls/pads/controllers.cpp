/*
 * Builds a ControllerRecord for each joystick, decides which layout the Gamepad module will apply
 * to it, and turns that decision into the info texts of the Controllers and Test tabs.
 * ClassifyController and Description walk the same order of checks, so a change to one order needs
 * the same change in the other. The ignore list is read only for the texts. WithDeviceIgnored
 * rewrites that list for the ignore box.
 */
#include "installer/controls/pads/controllers.h"

#include <algorithm>
#include <cwctype>

#include "common/controls/controls_text.h"
#include "installer/controls/settings/wide_text.h"

using namespace vesk::controls;

namespace {

// Display names by identifier. A match here overrides the product name Windows reports.
struct KnownController {
  const char* identifier;
  const wchar_t* name;
};
constexpr KnownController KnownControllers[] = {
    {"054C:0CE6", L"DualSense"},
    {"054C:0DF2", L"DualSense Edge"},
    {"054C:05C4", L"DualShock 4"},
    {"054C:09CC", L"DualShock 4 (v2)"},
    {"054C:0BA0", L"DualShock 4 USB adapter"},
    {"054C:0268", L"DualShock 3"},
    {"045E:028E", L"Xbox 360 Controller"},
    {"045E:02D1", L"Xbox One Controller"},
    {"045E:02DD", L"Xbox One Controller"},
    {"045E:02EA", L"Xbox One S Controller"},
    {"045E:0B12", L"Xbox Series Controller"},
    {"045E:0B13", L"Xbox Series Controller"},
    {"045E:0B00", L"Xbox Elite Series 2"},
    {"28DE:11FF", L"Steam virtual controller (Steam Input)"},
    {"057E:2009", L"Nintendo Switch Pro Controller"},
};

// Controllers the Gamepad module knows by identifier.
constexpr const char* GamePlayStation[] = {"054C:05C4"};
// Holds the same identifier as SteamVirtualController, so Steam's virtual pad classifies as Xbox.
constexpr const char* GameXbox[] = {"045E:028E", "045E:02A1", "045E:02D1", "28DE:11FF"};
// Identifiers classified as KindOwnLayout. The Test tab shows their raw button numbers but lights
// no game button, because GameButtonOf has no case for that kind.
constexpr const char* GameOwnLayout[] = {"054C:0268", "0F0D:000A", "24C6:5506", "8888:0308", "1241:5044", "0583:A021"};

constexpr UINT SonyVendor = 0x054C;
constexpr UINT MicrosoftVendor = 0x045E;
// A PS4/PS5-style stick or pad: 14 or 15 buttons, a hat and 6 axes.
constexpr UINT SonyLikeFewestButtons = 14;
constexpr UINT SonyLikeMostButtons = 15;
constexpr UINT SonyLikeAxes = 6;

// Length limit handed to Formatted for the identifier-plus-description text.
constexpr size_t InfoTextMax = 255;

// Exact, case-sensitive match against a fixed list. The user-editable lists go through
// ListContainsId instead, which ignores case.
template <size_t N>
bool In(const char* const (&list)[N], std::string_view identifier) {
  return std::any_of(std::begin(list), std::end(list), [&](const char* id) { return identifier == id; });
}

// For example, 15 buttons with a hat and 6 axes qualify. 16 buttons, or 14 buttons with no hat, do
// not.
bool SonyLikePad(const ControllerRecord& record) {
  return record.buttons >= SonyLikeFewestButtons && record.buttons <= SonyLikeMostButtons && record.hasPov &&
         record.axes == SonyLikeAxes;
}

bool Ignored(const ControllerRecord& record, const ControlsValues& values) {
  return ListContainsId(values.ignoreDevices, record.identifier);
}

bool HasCustomLayout(const ControllerRecord& record, const ControlsValues& values) {
  return FindCustomLayout(values.layouts, record.identifier) != nullptr;
}

// The description of the Controllers tab after the cases that need no classification.
const wchar_t* Description(const ControllerRecord& record, const ControlsValues& values) {
  const std::string_view id = record.identifier;
  const bool split = values.switches.splitTriggers;
  // Ignoring comes first, so an ignored device gets this text even when it has a custom layout or
  // is on a known list.
  if (Ignored(record, values)) return L"Ignored: the game does not use it as a controller.";
  // A custom layout outranks every known list, as in ClassifyController.
  if (HasCustomLayout(record, values)) return L"Custom layout (set up here)";
  if (In(GamePlayStation, id)) return L"PlayStation (known to the game)";
  if (In(GameXbox, id)) return split ? L"Xbox (known to the game), LT/RT separate" : L"Xbox (known to the game)";
  if (In(GameOwnLayout, id)) return L"Known to the game";
  // The XboxLayout list is checked before SonyLayout, so an identifier in both reads as Xbox.
  if (ListContainsId(values.xboxLayout, id)) return L"Xbox (XboxLayout list)";
  if (ListContainsId(values.sonyLayout, id)) return L"PlayStation (SonyLayout list)";
  if (record.vendor == SonyVendor) return L"PlayStation";
  if (LooksLikeXbox(record)) return split ? L"Xbox, LT/RT separate" : L"Xbox";
  if (values.switches.sonyLikeAuto && SonyLikePad(record)) return L"PlayStation (PS4/PS5-style stick or pad)";
  return L"Unknown: buttons may be mixed up. Use \"Set up buttons\".";
}

// *flagged is only ever set to true here, for any kind outside the four handled cases, so the
// caller must clear it first.
const wchar_t* TestDescription(const ControllerRecord& record, const ControlsValues& values, bool* flagged) {
  if (Ignored(record, values)) return L"Ignored: the game does not use it as a controller (Controllers tab).";
  // Checked before classifying, because Steam's virtual pad would otherwise get the plain Xbox
  // text.
  if (record.identifier == SteamVirtualController)
    return L"Steam's virtual controller (Steam Input is on): Xbox layout.";
  switch (ClassifyController(record, values)) {
    case KindPlayStation: return L"PlayStation layout.";
    case KindXbox: return values.switches.splitTriggers ? L"Xbox layout, LT and RT read separately." : L"Xbox layout.";
    case KindCustom: return L"Custom layout (set up in the Controllers tab).";
    case KindOwnLayout: return L"Known to the game (its own layout): only the button numbers are shown.";
  }
  *flagged = true;
  return L"Unknown to the game: its buttons may be mixed up. Use \"Set up buttons...\" in the Controllers tab.";
}

// For example, "054C:0CE6" with "PlayStation" gives "054C:0CE6 : PlayStation".
std::wstring WithIdentifier(const ControllerRecord& record, const wchar_t* description) {
  return Formatted(InfoTextMax, L"%ls : %ls", Widened(record.identifier).c_str(), description);
}

}  // namespace

// The name comes from KnownControllers when the identifier is listed, else from the product name,
// else it is "Controller". It is then cut to ControllerNameMax (63) characters.
ControllerRecord MakeControllerRecord(UINT joystickId, UINT vendor, UINT product, UINT buttons, UINT axes, bool hasPov,
                                      std::wstring_view productName) {
  ControllerRecord record;
  record.joystickId = joystickId;
  record.vendor = vendor;
  record.product = product;
  record.buttons = buttons;
  record.axes = axes;
  record.hasPov = hasPov ? 1 : 0;
  // The identifier is built only from vendor and product, so two units of the same model share it
  // and every lookup treats them alike.
  record.identifier = DeviceText(MakeDeviceId(vendor, product));
  const auto known = std::find_if(std::begin(KnownControllers), std::end(KnownControllers),
                                  [&](const KnownController& row) { return record.identifier == row.identifier; });
  if (known != std::end(KnownControllers))
    record.name = known->name;
  else
    record.name = productName.empty() ? L"Controller" : productName;
  record.name = record.name.substr(0, ControllerNameMax);
  return record;
}

bool ListContainsId(std::string_view list, std::string_view identifier) { return ListContainsDevice(list, identifier); }

// Microsoft's vendor id alone is enough. Otherwise the name is upper-cased character by character,
// so "Wireless Xbox Pad" matches through "XBOX".
bool LooksLikeXbox(const ControllerRecord& record) {
  if (record.vendor == MicrosoftVendor) return true;
  std::wstring upper = record.name;
  for (wchar_t& c : upper) c = wchar_t(std::towupper(c));
  return upper.find(L"XBOX") != std::wstring::npos || upper.find(L"XINPUT") != std::wstring::npos;
}

// Returns a pointer into layouts, which holds only until layouts is resized or reordered. The
// first case-insensitive match wins.
const LayoutRow* FindCustomLayout(const std::vector<LayoutRow>& layouts, std::string_view identifier) {
  for (const LayoutRow& row : layouts)
    if (EqualsNoCase(row.device, identifier)) return &row;
  return nullptr;
}

// The first check that hits decides the kind, and the ignore list is not consulted. For example, a
// Sony-vendor pad named "Xbox adapter" is PlayStation, because the vendor test comes before
// LooksLikeXbox.
int ClassifyController(const ControllerRecord& record, const ControlsValues& values) {
  const std::string_view id = record.identifier;
  if (HasCustomLayout(record, values)) return KindCustom;
  if (In(GamePlayStation, id)) return KindPlayStation;
  if (In(GameXbox, id)) return KindXbox;
  if (In(GameOwnLayout, id)) return KindOwnLayout;
  if (ListContainsId(values.xboxLayout, id)) return KindXbox;
  if (ListContainsId(values.sonyLayout, id) || record.vendor == SonyVendor) return KindPlayStation;
  if (LooksLikeXbox(record)) return KindXbox;
  if (values.switches.sonyLikeAuto && SonyLikePad(record)) return KindPlayStation;
  return KindUnknown;
}

std::wstring ControllerInfoText(const ControllerRecord* record, const ControlsValues& values) {
  if (!record) return L"Connect a controller, then click Refresh.";
  return WithIdentifier(*record, Description(*record, values));
}

// *flagged is cleared before either return, so the no-device text is never flagged.
std::wstring TestControllerInfoText(const ControllerRecord* record, const ControlsValues& values, bool* flagged) {
  *flagged = false;
  if (!record) return L"Connect a controller, then click Refresh.";
  return WithIdentifier(*record, TestDescription(*record, values, flagged));
}

// Every entry equal to identifier, ignoring case, is dropped (duplicates included), and identifier
// is appended once at the end when ignore is set. For example, "AAAA:0001,bbbb:0002" with
// "BBBB:0002" gives "AAAA:0001", or "AAAA:0001,BBBB:0002" when ignore is set.
std::string WithDeviceIgnored(std::string_view list, std::string_view identifier, bool ignore) {
  std::string result;
  auto append = [&](std::string_view entry) {
    const size_t separator = result.empty() ? 0 : 1;
    // An entry that would push the length past kDeviceListCapacity - 1 is skipped, but later,
    // shorter entries may still fit. So the identifier itself can be dropped when the list is
    // full.
    if (result.size() + separator + entry.size() > kDeviceListCapacity - 1) return;
    if (separator) result += ',';
    result += entry;
  };
  for (std::string_view entry : SplitDeviceList(list))
    if (!EqualsNoCase(entry, identifier)) append(entry);
  if (ignore) append(identifier);
  return result;
}
