#!/usr/bin/env python3
"""The convention table's checks (scripts/conventions.py) on a small source tree of their
own: what the rules find, a function entered from outside without its row, a row whose
bytes, convention or answer disagree with the declaration, what the host's interface
states (Given) against the row, and compiled returns and callee-saved registers."""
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
using CountFn = uint32_t(VESK_CDECL*)();
using TickFn = void(VESK_FASTCALL*)(uintptr_t self, uintptr_t unused, uint32_t step);
}
int VESK_STDCALL DrawHook(void* device, uint32_t a, uint32_t b) { return 0; }
void SlotWithoutMacro(uint32_t a) {}
float VESK_THISCALL Height(uintptr_t self, float x) { return x; }
DWORD WINAPI Worker(LPVOID) { return 0; }
void Install() {
  Write(reinterpret_cast<uintptr_t>(&SlotWithoutMacro));
  HostAt<QueryFn>(0x10)(0, 1);
  HostAt<CountFn>(0x20)();
  HostAt<TickFn>(0x30)(0, 0, 1);
}
"""

HEADER = ("| Function | Source | Convention | Stack bytes | Returns | Given | Entered by |\n"
          "|---|---|---|---|---|---|---|\n")
ROWS = {
    "DrawHook": "| `DrawHook` | `core/hooks.cpp` | stdcall | 12 | EAX | interface | `HookTest.Draw` |\n",
    "SlotWithoutMacro": "| `SlotWithoutMacro` | `core/hooks.cpp` | cdecl | 4 | void | inferred | `HookTest.Slot` |\n",
    "Height": "| `Height` | `core/hooks.cpp` | thiscall | 4 | ST0 | thiscall, 4 bytes, returns ST0 | `HookTest.Slot` |\n",
    "QueryFn": "| `QueryFn` (pointer type) | `core/hooks.cpp` | thiscall | 4 | AL | returns AL | `HookTest.Query` |\n",
    "CountFn": "| `CountFn` (pointer type) | `core/hooks.cpp` | cdecl | 0 | EAX | cdecl, 0 bytes | not yet entered |\n",
    "TickFn": "| `TickFn` (pointer type) | `core/hooks.cpp` | fastcall | 4 | void | thiscall, 4 bytes | `HookTest.Query` |\n",
}
# The first file calls a method through its SDK's declaration; the second does not.
TESTS = {"hook_sdk_test.cpp": "TEST(HookTest, Draw) { CallInterfaceMethod(m, device, \"IDirect3DDevice9::DrawPrimitive\"); }\n",
         "hook_test.cpp": "TEST(HookTest, Slot) {}\nTEST(HookTest, Query) {}\n"}


def with_cell(row, column, value):
    """The row with its cell `column` (0: the function) replaced."""
    cells = row.split("|")
    cells[column + 1] = f" {value} "
    return "|".join(cells)


class ConventionChecks(unittest.TestCase):
    def tree(self, rows):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        root = Path(folder.name)
        (root / "core").mkdir()
        (root / "core" / "hooks.cpp").write_text(SOURCE)
        (root / "tests" / "emu").mkdir(parents=True)
        for name, text in TESTS.items():
            (root / "tests" / "emu" / name).write_text(text)
        (root / "tests" / "emu" / "README.md").write_text(HEADER + "".join(rows))
        return root

    def test_the_rules_find_explicit_conventions_slot_casts_and_host_types_but_not_windows_callbacks(self):
        found, left_out = discover(self.tree(ROWS.values()))
        named = {(i.kind, i.name, i.convention, i.bytes_text(), i.answer) for i in found}
        self.assertEqual(named, {("entered", "DrawHook", "stdcall", "12", "EAX"),
                                 ("entered", "SlotWithoutMacro", "cdecl", "4", "void"),
                                 ("entered", "Height", "thiscall", "4", "ST0"),
                                 ("host", "QueryFn", "thiscall", "4", "AL"),
                                 ("host", "CountFn", "cdecl", "0", "EAX"),
                                 ("host", "TickFn", "fastcall", "4", "void")})
        self.assertEqual([name for _, name, _ in left_out], ["Worker"])

    def test_a_complete_table_passes(self):
        problems, rows = check_table(self.tree(ROWS.values()))
        self.assertEqual(problems, [])
        self.assertEqual(len(rows), 6)

    def test_a_function_entered_from_outside_without_its_row_fails(self):
        rows = [row for name, row in ROWS.items() if name != "SlotWithoutMacro"]
        problems, _ = check_table(self.tree(rows))
        self.assertEqual(len(problems), 1)
        self.assertIn("SlotWithoutMacro", problems[0])
        self.assertIn("has no row", problems[0])

    def test_a_row_whose_bytes_convention_or_answer_disagree_with_the_declaration_fails(self):
        rows = dict(ROWS, DrawHook=with_cell(ROWS["DrawHook"], 3, "8"),
                    SlotWithoutMacro=with_cell(ROWS["SlotWithoutMacro"], 2, "stdcall"),
                    QueryFn=with_cell(ROWS["QueryFn"], 4, "EAX"))
        problems, _ = check_table(self.tree(rows.values()))
        text = " ".join(problems)
        self.assertIn("says 8 stack bytes", text)
        self.assertIn("says stdcall", text)
        self.assertIn("the row says the answer is EAX, the source declares AL", text)

    def test_a_given_that_contradicts_the_row_fails(self):
        # As if the code and its row had both slipped the same way: the interface still says.
        for name, column, value, fault in (
                ("Height", 2, "cdecl", "gives convention thiscall, the row says cdecl"),
                ("Height", 3, "8", "gives stack bytes 4, the row says 8"),
                ("QueryFn", 4, "EAX", "gives answer AL, the row says EAX"),
                ("CountFn", 5, "cdecl, 4 bytes", "gives stack bytes 4, the row says 0"),
                ("TickFn", 5, "thiscall, 8 bytes", "gives stack bytes 8, the row says 4")):
            with self.subTest(name=name, value=value):
                problems, _ = check_table(self.tree(dict(ROWS, **{name: with_cell(ROWS[name], column, value)}).values()))
                self.assertTrue(any(fault in problem for problem in problems), problems)

    def test_a_wider_answer_or_a_fastcall_with_its_edx_unused_meets_what_the_interface_states(self):
        # A function the host calls that sets the whole of EAX meets a stated AL, a pointer
        # type that reads nothing an answer in a register, and TickFn's fastcall with the
        # same bytes a stated this-call (its EDX argument unused).
        rows = dict(ROWS, DrawHook=with_cell(ROWS["DrawHook"], 5, "returns AL"),
                    TickFn=with_cell(ROWS["TickFn"], 5, "thiscall, 4 bytes, returns EAX"))
        problems, _ = check_table(self.tree(rows.values()))
        self.assertEqual(problems, [])
        # The other way round each is a fault: a caller reading AL of a whole EAX answer, a
        # function answering nothing where the host reads EAX, an answer left on the x87
        # stack by a caller that reads none, a fastcall whose bytes are not the stated ones.
        for name, given, fault in (("QueryFn", "returns EAX", "gives answer EAX, the row says AL"),
                                   ("SlotWithoutMacro", "returns EAX", "gives answer EAX, the row says void"),
                                   ("TickFn", "returns ST0", "gives answer ST0, the row says void"),
                                   ("TickFn", "thiscall, 8 bytes", "gives convention thiscall, the row says fastcall")):
            with self.subTest(name=name, given=given):
                problems, _ = check_table(self.tree(dict(ROWS, **{name: with_cell(ROWS[name], 5, given)}).values()))
                self.assertTrue(any(fault in problem for problem in problems), problems)

    def test_a_malformed_given_fails(self):
        for given in ("", "interface, cdecl", "cdecl, stdcall", "12", "4 byte", "returns al", "returns EAX, returns AL",
                      "to be checked in the game"):
            with self.subTest(given=given):
                problems, _ = check_table(self.tree(dict(ROWS, Height=with_cell(ROWS["Height"], 5, given)).values()))
                self.assertEqual(len(problems), 1, problems)
                self.assertIn("Given", problems[0])

    def test_an_interface_replacement_entered_only_by_tests_that_skip_its_sdk_type_fails(self):
        rows = dict(ROWS, DrawHook=with_cell(ROWS["DrawHook"], 6, "`HookTest.Slot`"))
        problems, _ = check_table(self.tree(rows.values()))
        self.assertEqual(len(problems), 1)
        self.assertIn("names no test that calls it through the interface's method type", problems[0])

    def test_a_compiled_return_removing_other_bytes_fails(self):
        code = [(0x10, "push   %ebx"), (0x11, "mov    0x8(%esp),%ebx"), (0x15, "pop    %ebx"), (0x16, "ret    $0x8")]
        self.assertEqual(check_function("f", code, 8, {}), [])
        self.assertIn("removes 8 bytes, the row says 12", check_function("f", code, 12, {})[0])

    def test_a_callee_saved_register_written_without_being_kept_fails(self):
        code = [(0x10, "mov    0x4(%esp),%esi"), (0x14, "ret")]
        self.assertEqual(check_function("f", code, 0, {}), ["f: writes ESI without keeping it"])


if __name__ == "__main__":
    unittest.main()
