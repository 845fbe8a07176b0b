#!/usr/bin/env python3
"""The convention table's checks (scripts/conventions.py) on a small source tree of their
own: what the rules find, a function entered from outside without its row, a row whose
bytes disagree with the declaration, and compiled returns and callee-saved registers."""
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))
from conventions import check_function, check_table, discover  # noqa: E402

SOURCE = """
#include "common/host/host_call.h"
namespace {
using QueryFn = bool(VESK_THISCALL*)(uintptr_t object, uint32_t which);
}
int VESK_STDCALL DrawHook(void* device, uint32_t a, uint32_t b) { return 0; }
void SlotWithoutMacro(uint32_t a) {}
DWORD WINAPI Worker(LPVOID) { return 0; }
void Install() {
  Write(reinterpret_cast<uintptr_t>(&SlotWithoutMacro));
  HostAt<QueryFn>(0x10)(0, 1);
}
"""

HEADER = "| Function | Source | Convention | Stack bytes | Entered by |\n|---|---|---|---|---|\n"
ROWS = {
    "DrawHook": "| `DrawHook` | `core/hooks.cpp` | stdcall | 12 | `HookTest.Draw` |\n",
    "SlotWithoutMacro": "| `SlotWithoutMacro` | `core/hooks.cpp` | cdecl | 4 | `HookTest.Slot` |\n",
    "QueryFn": "| `QueryFn` | `core/hooks.cpp` | thiscall | 4 | `HookTest.Query` |\n",
}
TESTS = "TEST(HookTest, Draw) {}\nTEST(HookTest, Slot) {}\nTEST(HookTest, Query) {}\n"


class ConventionChecks(unittest.TestCase):
    def tree(self, rows):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        root = Path(folder.name)
        (root / "core").mkdir()
        (root / "core" / "hooks.cpp").write_text(SOURCE)
        (root / "tests" / "emu").mkdir(parents=True)
        (root / "tests" / "emu" / "hook_test.cpp").write_text(TESTS)
        (root / "tests" / "emu" / "README.md").write_text(HEADER + "".join(rows))
        return root

    def test_the_rules_find_explicit_conventions_slot_casts_and_host_types_but_not_windows_callbacks(self):
        found, left_out = discover(self.tree(ROWS.values()))
        named = {(i.kind, i.name, i.convention, i.bytes_text()) for i in found}
        self.assertEqual(named, {("entered", "DrawHook", "stdcall", "12"),
                                 ("entered", "SlotWithoutMacro", "cdecl", "4"),
                                 ("host", "QueryFn", "thiscall", "4")})
        self.assertEqual([name for _, name, _ in left_out], ["Worker"])

    def test_a_complete_table_passes(self):
        problems, rows = check_table(self.tree(ROWS.values()))
        self.assertEqual(problems, [])
        self.assertEqual(len(rows), 3)

    def test_a_function_entered_from_outside_without_its_row_fails(self):
        rows = [row for name, row in ROWS.items() if name != "SlotWithoutMacro"]
        problems, _ = check_table(self.tree(rows))
        self.assertEqual(len(problems), 1)
        self.assertIn("SlotWithoutMacro", problems[0])
        self.assertIn("has no row", problems[0])

    def test_a_row_whose_bytes_or_convention_disagree_fails(self):
        rows = dict(ROWS, DrawHook=ROWS["DrawHook"].replace("| 12 |", "| 8 |"),
                    QueryFn=ROWS["QueryFn"].replace("thiscall", "stdcall"))
        problems, _ = check_table(self.tree(rows.values()))
        self.assertEqual(len(problems), 2)
        self.assertIn("says 8 stack bytes", " ".join(problems))
        self.assertIn("says stdcall", " ".join(problems))

    def test_a_compiled_return_removing_other_bytes_fails(self):
        code = [(0x10, "push   %ebx"), (0x11, "mov    0x8(%esp),%ebx"), (0x15, "pop    %ebx"), (0x16, "ret    $0x8")]
        self.assertEqual(check_function("f", code, 8, {}), [])
        self.assertIn("removes 8 bytes, the row says 12", check_function("f", code, 12, {})[0])

    def test_a_callee_saved_register_written_without_being_kept_fails(self):
        code = [(0x10, "mov    0x4(%esp),%esi"), (0x14, "ret")]
        self.assertEqual(check_function("f", code, 0, {}), ["f: writes ESI without keeping it"])


if __name__ == "__main__":
    unittest.main()
