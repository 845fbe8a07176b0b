#!/usr/bin/env python3
"""The host-name check (scripts/host_names.py) on a small source tree of its own: what it
counts as a definition, a name defined twice, one host offset under two names whatever
they are called (a place added to the base, a class compared with an object's class word
less the base, an element of an array of either), and what it leaves alone (a name given
as another, a place not known yet, another plug-in, a record's field offsets, sizes,
counts, ids and the image's bounds)."""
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

# How a plug-in recognises an object by its class: the class word less the host's base,
# read by one function and handed on by another.
CLASSES = """
uint32_t ReadStageClass(uintptr_t object) {
  const uint32_t table = PeekU32(object);
  return table - static_cast<uint32_t>(GetHostBase());
}
uint32_t StageClassOffset() { return ReadStageClass(StageObject()); }
inline constexpr uint32_t kSpecialStage = 0xBF7A24;
bool IsSpecialStage(uint32_t stageClass) { return stageClass == kSpecialStage; }
bool Special() { return IsSpecialStage(StageClassOffset()); }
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

    def test_one_class_place_under_two_names_fails_however_the_class_word_reaches_it(self):
        root = self.tree()
        (root / "maps" / "classes.cpp").write_text(CLASSES)
        uses = {
            "compared with the reader's result": "bool Check() { return StageClassOffset() != kFlowStage; }",
            "through a variable": "bool Check() { const uint32_t c = StageClassOffset(); return kFlowStage == c; }",
            "through a record field": "struct View { uint32_t stageClass; };\n"
                                      "View Read() { View v{}; v.stageClass = StageClassOffset(); return v; }\n"
                                      "bool Check(const View& view) { return view.stageClass == kFlowStage; }",
            "taken off the base in place": "bool Check(uintptr_t o) {\n"
                                           "  return static_cast<uint32_t>(PeekU32(o) - HostBase()) == kFlowStage;\n}",
            "through a parameter handed on": "bool Is(uint32_t c) { return c == kFlowStage; }\n"
                                             "bool Check() { return Is(StageClassOffset()); }",
            "handed where a class is compared": "bool IsClass(uint32_t c) { return StageClassOffset() == c; }\n"
                                                "bool Check() { return IsClass(kFlowStage); }",
        }
        for what, use in uses.items():
            (root / "maps" / "flow.cpp").write_text(f"constexpr uint32_t kFlowStage = 0xBF7A24;\n{use}\n")
            self.assertEqual(check_host_names(root), ["maps: host offset 0xBF7A24 defined under 2 names: kFlowStage "
                                                      "(maps/flow.cpp:1), kSpecialStage (maps/classes.cpp:7)"], what)

    def test_a_class_held_in_an_array_the_class_word_is_looked_up_in_counts_as_a_name(self):
        root = self.tree()
        (root / "maps" / "classes.cpp").write_text(CLASSES)
        (root / "maps" / "helpers.h").write_text(HELPERS)
        uses = {
            "searched": "bool Check() { return std::ranges::find(kStages, StageClassOffset()) != std::end(kStages); }",
            "walked and compared": "bool Check() { for (const uint32_t c : kStages) if (c == StageClassOffset()) "
                                   "return true; return false; }",
            "walked and added to the base": "bool Check(uintptr_t o) { for (uint32_t c : kStages) { if (PeekU32(o) "
                                            "== HostBase() + c) return true; } return false; }",
            "walked and handed where an offset goes": "bool Check(uintptr_t o) { for (uint32_t c : kStages) "
                                                      "if (PeekU32(o) == Host(c)) return true; return false; }",
        }
        for what, use in uses.items():
            (root / "maps" / "stages.cpp").write_text(f"constexpr uint32_t kStages[] = {{0x97E110, 0xBF7A24}};\n"
                                                      f"{use}\n")
            self.assertEqual(check_host_names(root), ["maps: host offset 0xBF7A24 defined under 2 names: kSpecialStage "
                                                      "(maps/classes.cpp:7), kStages[1] (maps/stages.cpp:1)"], what)
        (root / "maps" / "stages.cpp").write_text("constexpr uint32_t kStages[] = {0x97E110, kSpecialStage};\n"
                                                  "bool Check() { return Among(kStages, StageClassOffset()); }\n")
        self.assertEqual(check_host_names(root), [], "an element that names the class")

    def test_ids_sizes_and_bounds_beside_a_class_word_are_not_class_places(self):
        root = self.tree()
        (root / "maps" / "classes.cpp").write_text(CLASSES)
        (root / "maps" / "ids.cpp").write_text(
            "constexpr uint32_t kStageId = 0xBF7A24, kRowBytes = 0xBF7A24, kClassLimit = 0xBF7A24, kRaw = 0xBF7A24;\n"
            "constexpr uint32_t kIds[] = {0x97E110, 0xBF7A24};\n"
            "bool IsStage(uintptr_t record) { return PeekU32(record + 4) == kStageId; }\n"
            "bool Whole(uint32_t start, uint32_t end) { return end - start == kRowBytes; }\n"
            "bool Low() { return StageClassOffset() < kClassLimit; }\n"
            "bool Raw(uintptr_t o) { return PeekU32(o) == kRaw; }\n"
            "bool Listed(uintptr_t record) { const uint32_t id = PeekU32(record); return Among(kIds, id); }\n")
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
