#!/usr/bin/env python3
"""The settings-keys check (scripts/settings_keys.py) on a copy of the plug-ins' sources:
the shipped files pass, and a key taken out of a file, a key no code reads, a key that
must stay out, a renamed key in the code and a key handed on under a name the check
cannot follow each fail."""
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "scripts"))
from settings_keys import check_settings_keys  # noqa: E402

FOLDERS = ("core", "rollback", "extra", "common/controls")


class SettingsKeysCheck(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.root = Path(folder.name)
        for name in FOLDERS:
            shutil.copytree(ROOT / name, self.root / name, ignore=shutil.ignore_patterns("*.png", "*.bin", "*.dds"))

    def edit(self, rel, old, new):
        path = self.root / rel
        text = path.read_text()
        self.assertIn(old, text)
        path.write_text(text.replace(old, new, 1))

    def test_the_shipped_files_hold_exactly_the_keys_read(self):
        self.assertEqual(check_settings_keys(self.root), [])

    def test_a_key_read_and_missing_from_its_file_fails(self):
        self.edit("core/VeskTools.ini", "KODelay=1500\n", "")
        self.assertEqual(len(problems := check_settings_keys(self.root)), 1)
        self.assertIn("[IntroOutroSkip] KODelay is read (core/display/intro_outro.cpp:", problems[0])

    def test_a_key_in_the_file_that_no_code_reads_fails(self):
        self.edit("extra/VeskExtra.ini", "[LifeBar]\n", "[LifeBar]\nGradients=3\n")
        self.assertEqual(check_settings_keys(self.root),
                         ["extra/VeskExtra.ini: [LifeBar] Gradients is in the file but no code reads it"])

    def test_a_key_that_must_stay_out_fails_in_the_file(self):
        self.edit("rollback/VeskRollback.ini", "RollbackLimit=8\n", "RollbackLimit=8\nGameExeSha256=\n")
        problems = check_settings_keys(self.root)
        self.assertEqual(len(problems), 1)
        self.assertIn("[Rollback] GameExeSha256 must stay out of the file", problems[0])

    def test_a_key_renamed_in_the_code_fails_both_ways(self):
        self.edit("rollback/takeover/settings/takeover_settings.cpp", 'key("RoundSteps"', 'key("RoundStep"')
        problems = sorted(check_settings_keys(self.root))
        self.assertEqual(len(problems), 2)
        self.assertRegex(problems[0], r"^rollback/VeskRollback.ini: \[ReplayTakeover\] RoundStep is read "
                                      r"\(rollback/takeover/settings/takeover_settings.cpp:\d+\) but not in the file$")
        self.assertEqual(problems[1],
                         "rollback/VeskRollback.ini: [ReplayTakeover] RoundSteps is in the file but no code reads it")

    def test_a_key_handed_on_under_a_name_the_check_cannot_follow_fails(self):
        self.edit("core/display/high_fps_cadence.cpp", 'lire("Menus", 1)', "lire(kCleMenus, 1)")
        problems = check_settings_keys(self.root)
        self.assertIn("lire(kCleMenus, 1) reads a key the check cannot see", problems[0])
        self.edit("core/lobby/arcade_console.cpp", 'Reglage(kModule, "Arcade", 1)', "Reglage(kModule, cle, 1)")
        self.assertTrue(any("Reglage(kModule, cle, 1) reads a key the check cannot see" in p
                            for p in check_settings_keys(self.root)))


if __name__ == "__main__":
    unittest.main()
