#!/usr/bin/env python3
"""The host-name check (scripts/host_names.py) on a small source tree of its own: what it
counts as a definition, a name defined twice, one host offset under two names whatever
they are called, and what it leaves alone (a name given as another, a place not known
yet, another plug-in, a record's field offsets, sizes, counts and the image's bounds)."""
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "scripts"))
from host_names import check_host_names, definitions  # noqa: E402

PLACES = """
namespace Tarn {
inline constexpr uint32_t GameStageLoad = 0x436820;  // this-call (request)
const uint32_t GameRowTable = 0xC107F0, GameRowCount = 27;
uint32_t const GameMenuSite = 0x724D50;
static constexpr uint32_t kGameAudioTable{0x5964E0};
inline constexpr uint32_t kLevelNative = 0x840C40;
inline constexpr uint32_t GameNotKnown = 0;
inline constexpr uint32_t GameLoadAgain = Tarn::GameStageLoad;
enum class Site : uint32_t { GameNameSite = 0x7250F0, kGameSpare, Other = 0x7250F0 };
#define GameDefinedSite 0x724000
}  // namespace Tarn
void Use() { const uint32_t local = GameStageLoad + 4; }
"""


LAYOUT = """
inline constexpr uint32_t kCodeBegin = 0x1000;
inline constexpr uint32_t kCodeEnd = 0x966000;
inline constexpr uint32_t kDataBegin = kCodeEnd;
inline constexpr uint32_t kHostSizeOfImage = 0x21F8000;
inline uintptr_t HostAt(uint32_t offset) { return HostBase() + offset; }
"""

# Helpers that take a host offset, as a plug-in writes them: one adds it to the base,
# one hands it on, one makes the host's preferred address of it.
HELPERS = """
uintptr_t Host(uint32_t offset) { return HostBase() + offset; }
bool StockCall(uint32_t site, uint32_t target) { return Encode(Host(site), Host(target)); }
uint32_t Preferred(uint32_t offset) { return offset + kHostPreferredBase; }
"""


class HostNameChecks(unittest.TestCase):
    def tree(self):
        """The plug-ins' folders and the shared one, maps holding PLACES."""
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        root = Path(folder.name)
        for name in ("core", "rollback", "extra", "maps", "common"):
            (root / name).mkdir()
        (root / "maps" / "places.h").write_text(PLACES)
        (root / "common" / "host").mkdir()
        (root / "common" / "host" / "host_game.h").write_text(LAYOUT)
        return root

    def test_every_kind_of_definition_is_found_with_its_offset(self):
        root = self.tree()
        found = {name: value for name, _, value in definitions(root / "maps" / "places.h")}
        self.assertEqual(found, {
            "GameStageLoad": 0x436820, "GameRowTable": 0xC107F0, "GameRowCount": 27, "GameMenuSite": 0x724D50,
            "kGameAudioTable": 0x5964E0, "kLevelNative": 0x840C40, "GameNotKnown": 0,
            "GameLoadAgain": "GameStageLoad", "GameNameSite": 0x7250F0, "kGameSpare": None,
            "GameDefinedSite": 0x724000})

    def test_a_tree_without_a_repeat_passes(self):
        root = self.tree()
        self.assertEqual(check_host_names(root), [])

    def test_a_name_defined_twice_fails_in_either_spelling(self):
        root = self.tree()
        (root / "maps" / "other.cpp").write_text("constexpr uint32_t kGameRowTable = 0xC107F0;\n")
        problems = check_host_names(root)
        self.assertEqual(len(problems), 1)
        self.assertEqual(problems[0], "maps: host name GameRowTable defined 2 times: maps/other.cpp:1, "
                                      "maps/places.h:4")

    def test_one_offset_under_two_names_fails(self):
        root = self.tree()
        cases = {
            "a constant": "inline constexpr uint32_t GameAvailabilityGateway = 0x724D50;\n",
            "a type then const": "uint32_t const GameAvailabilityGateway = 0x724d50u;\n",
            "an enum member": "enum Sites { GameAvailabilityGateway = 0x724D50 };\n",
            "a native": "constexpr uint32_t kContainerNative = 0x840C40;\n",
        }
        for what, text in cases.items():
            (root / "maps" / "other.cpp").write_text(text)
            problems = check_host_names(root)
            self.assertEqual(len(problems), 1, what)
            self.assertRegex(problems[0], r"^maps: host offset 0x(724D50|840C40) defined under 2 names: ", what)

    def test_one_place_under_two_names_fails_whatever_they_are_called(self):
        root = self.tree()
        (root / "maps" / "helpers.h").write_text(HELPERS)
        (root / "maps" / "redirected.h").write_text("inline constexpr uint32_t kRedirectedTarget = 0x1EE80;\n"
                                                    "void Use() { BuildRedirected(nullptr, kRedirectedTarget); }\n")
        (root / "maps" / "redirected.cpp").write_text(
            "bool Reaim(uint8_t* copy, uint32_t target) { return Encode(copy, HostBase() + target); }\n"
            "uint32_t BuildRedirected(int* record, uint32_t newTarget) { return Reaim(nullptr, newTarget); }\n")
        uses = {
            "added to the base": "Read(HostBase() + kPhysicsTarget)",
            "added to a base variable": "Read(base + kPhysicsTarget + 4)",
            "before the base": "Read(kPhysicsTarget + hostBase)",
            "through a helper": "Read(Host(kPhysicsTarget))",
            "through a helper's helper": "StockCall(0x235BA, kPhysicsTarget)",
            "to the preferred base": "Preferred(kPhysicsTarget)",
            "through the shared layer": "Read(vesk::HostAt(kPhysicsTarget))",
        }
        for what, use in uses.items():
            (root / "maps" / "burst.cpp").write_text(f"constexpr uint32_t kPhysicsTarget = 0x1EE80;\n"
                                                     f"void Check() {{ {use}; }}\n")
            problems = check_host_names(root)
            self.assertEqual(problems, ["maps: host offset 0x1EE80 defined under 2 names: kPhysicsTarget "
                                        "(maps/burst.cpp:1), kRedirectedTarget (maps/redirected.h:1)"], what)

    def test_fields_sizes_counts_masks_and_the_image_bounds_are_not_places(self):
        root = self.tree()
        (root / "maps" / "helpers.h").write_text(HELPERS)
        (root / "maps" / "field.cpp").write_text(
            "constexpr uint32_t kFieldCentre = 0x1E028, kDiagCentre = 0x1E028;\n"
            "constexpr uint32_t kPageBytes = 0x1000, kTraceBytes = 0x1000, kStride = 0x3904, kRows = 0x3904;\n"
            "constexpr uint32_t kHostCodeBegin = 0x1000, kSoundMask = 0x3FFF, kSoundBank = 0x3FFF;\n"
            "void Use(uintptr_t object, uintptr_t state) {\n"
            "  Read(object + kFieldCentre); Read(state + kDiagCentre); Alloc(kPageBytes); Alloc(kTraceBytes);\n"
            "  Read(base + kStride * 2); Read(base + kRows * 4); Read(HostBase() + kHostCodeBegin); Read(base + kCodeBegin);\n"
            "  Play(kSoundBank & kSoundMask);\n"
            "}\n")
        self.assertEqual(check_host_names(root), [])

    def test_unknown_places_names_given_as_another_and_other_plugins_pass(self):
        root = self.tree()
        (root / "maps" / "other.cpp").write_text("constexpr uint32_t GameAlsoNotKnown = 0;\n"
                                                 "constexpr uint32_t GameStageLoadSite = GameStageLoad;\n")
        (root / "core" / "places.h").write_text("constexpr uint32_t GameStockMenu = 0x724D50;\n")
        self.assertEqual(check_host_names(root), [])

    def test_the_shared_folder_counts_in_every_plugin(self):
        root = self.tree()
        (root / "common" / "host.h").write_text("constexpr uint32_t GameStageCount = 0x7280C3;\n")
        (root / "extra" / "stages.cpp").write_text("constexpr uint32_t GameSelectCount = 0x7280C3;\n")
        problems = check_host_names(root)
        self.assertEqual(len(problems), 1)
        self.assertIn("extra: host offset 0x7280C3 defined under 2 names: GameSelectCount (extra/stages.cpp:1), "
                      "GameStageCount (common/host.h:1)", problems[0])


if __name__ == "__main__":
    unittest.main()
