#!/usr/bin/env python3
"""The settings-keys check (scripts/settings_keys.py) on a copy of the plug-ins' sources:
the shipped files pass, and a key taken out of a file, a key no code reads, a key that
must stay out, a renamed key in the code and a key handed on under a name the check
cannot follow each fail, the keyboard's keys as the others, and so do a key read with two
defaults and a shipped value other than the default read; for Tarn-Maps, which ships no
file, a default other than the built-in answer, a key read with two defaults and a read
the check cannot follow fail."""
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "scripts"))
from settings_keys import check_settings_keys  # noqa: E402

FOLDERS = ("core", "rollback", "extra", "common/controls", "maps")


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

    def assert_each_edit_fails_alone(self, cases):
        """Each (file, old, new, pattern): the edit alone gives one problem, matching the pattern."""
        for rel, old, new, pattern in cases:
            self.edit(rel, old, new)
            problems = check_settings_keys(self.root)
            self.assertEqual(len(problems), 1, problems)
            self.assertRegex(problems[0], pattern)
            self.edit(rel, new, old)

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

    def test_the_keyboard_keys_are_checked_like_the_others(self):
        self.edit("core/VeskTools.ini", "HPK=\n", "")
        problems = check_settings_keys(self.root)
        self.assertEqual(len(problems), 1, problems)
        self.assertRegex(problems[0], r"^core/VeskTools.ini: \[Keyboard\] HPK is read "
                                      r"\(common/controls/keyboard_settings.cpp:\d+\) but not in the file$")
        self.edit("core/VeskTools.ini", "HK=\n", "HK=\nHPK=\n")
        # an older file's line (an action's stock code) is read but never shipped
        self.edit("core/VeskTools.ini", "Cancel=\n", "Cancel=\n17=20\n")
        self.assertEqual(check_settings_keys(self.root),
                         ["core/VeskTools.ini: [Keyboard] 17 is in the file but no code reads it"])
        self.edit("core/VeskTools.ini", "17=20\n", "")
        self.edit("common/controls/keyboard_settings.cpp", '{"CommandList", "Command list", 0x19}',
                  '{"Commands", "Command list", 0x19}')
        problems = sorted(check_settings_keys(self.root))
        self.assertEqual(len(problems), 2, problems)
        self.assertEqual(problems[0], "core/VeskTools.ini: [Keyboard] CommandList is in the file but no code reads it")
        self.assertRegex(problems[1], r"^core/VeskTools.ini: \[Keyboard\] Commands is read \(common/controls/")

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

    def test_a_key_read_with_two_defaults_fails(self):
        cases = [
            # two reader calls, one default a constant of the plug-in (kVeloDefault, 1)
            ("extra/physics/ps4_pressure.cpp", "ReadInt(kEngineSection, kVeloKey, kVeloDefault)",
             "ReadInt(kEngineSection, kVeloKey, 0)",
             r"^extra/VeskExtra.ini: \[SoftEngineVelo\] Velo is read with 2 defaults: "
             r"0 at extra/physics/ps4_pressure.cpp:\d+; 1 at extra/physics/velo/velo_install.cpp:\d+$"),
            # a reader call and a row of a key table
            ("extra/physics/ps4_pressure.cpp", "ReadInt(kFrameSection, kEngineSwitch, 1)",
             "ReadInt(kFrameSection, kEngineSwitch, 0)",
             r"^extra/VeskExtra.ini: \[VeskExtra\] SoftEngineVelo is read with 2 defaults: "
             r"0 at extra/physics/ps4_pressure.cpp:\d+; 1 at extra/frame/starters.h:\d+$"),
        ]
        self.assert_each_edit_fails_alone(cases)

    def test_a_shipped_value_other_than_the_default_read_fails(self):
        cases = [
            ("extra/VeskExtra.ini", "\nVelo=1\n", "\nVelo=0\n",
             r"^extra/VeskExtra.ini: \[SoftEngineVelo\] Velo is '0' in the file but defaults to 1 \(extra/"),
            ("extra/VeskExtra.ini", "Swing=1\n", "Swing=1.5\n",
             r"^extra/VeskExtra.ini: \[SoftBody\] Swing is '1.5' in the file but defaults to 1.0 "
             r"\(extra/physics/soft_body.cpp:\d+\)$"),
            ("rollback/VeskRollback.ini", "IndicatorLanguage=EN\n", "IndicatorLanguage=FR\n",
             r"^rollback/VeskRollback.ini: \[Rollback\] IndicatorLanguage is 'FR' in the file but defaults to 'EN'"),
            ("core/VeskTools.ini", "TimeAttack=1\n", "TimeAttack=0\n",
             r"^core/VeskTools.ini: \[ArcadeConsole\] TimeAttack is '0' in the file but defaults to 1 "
             r"\(core/lobby/arcade_console.cpp:\d+\)$"),
        ]
        self.assert_each_edit_fails_alone(cases)

    def test_a_maps_default_other_than_its_built_in_answer_fails(self):
        cases = [
            ("maps/crimson_vfx/vfx_settings.h", "X(Performance, MappedPixelUploads, 0)",
             "X(Performance, MappedPixelUploads, 1)",
             r"^Tarn-Crimson-VFX.ini: \[Performance\] MappedPixelUploads defaults to 1 "
             r"\(maps/crimson_vfx/vfx_settings.h:\d+\) but its built-in answer is '0'$"),
            ("maps/crimson_vfx/vfx_settings.h", 'X(Wall, ImpactDZ, "-1")', 'X(Wall, ImpactDZ, "0")',
             r"^Tarn-Crimson-VFX.ini: \[Wall\] ImpactDZ defaults to '0' .* built-in answer is '-1'$"),
            ("maps/danger_zone/danger_zone.h", "kProfileDefault = 7;", "kProfileDefault = 0;",
             r"^Tarn-DangerZone.ini: \[DangerZone\] Profile defaults to 0 .* built-in answer is '7'$"),
            ("maps/extra_stages/core/settings.h", "X(Gimmicks, AZUCHI2_Roof, 1)", "X(Gimmicks, AZUCHI2_Roof, 0)",
             r"^Tarn-ExtraStages.ini: \[Gimmicks\] AZUCHI2_Roof defaults to 0 .* built-in answer is '1'$"),
        ]
        self.assert_each_edit_fails_alone(cases)

    def test_a_maps_key_read_with_a_second_default_fails(self):
        self.edit("maps/crimson_vfx/vfx_lights.cpp", "!VfxSwitch(VfxKey::Generic_Lights)",
                  'CachedIniInt("Generic", "Lights", 0, VfxSettingsPath()) == 0')
        problems = check_settings_keys(self.root)
        self.assertEqual(len(problems), 1, problems)
        self.assertRegex(problems[0], r"^Tarn-Crimson-VFX.ini: \[Generic\] Lights is read with 2 defaults: "
                                      r"0 at maps/crimson_vfx/vfx_lights.cpp:\d+; 1 at maps/crimson_vfx/")

    def test_a_maps_read_the_check_cannot_follow_fails(self):
        self.edit("maps/danger_zone/dnz_complete.cpp", "IniString(kMixSection, kMixKey, kMixDefault",
                  "IniString(kMixSection, mixKey, kMixDefault")
        problems = sorted(check_settings_keys(self.root))
        self.assertEqual(len(problems), 2, problems)
        self.assertEqual(problems[0], "Tarn-DNZ-Complete.ini: [DangerZoneSound] Mix has a built-in answer but no "
                                      "code reads it")
        self.assertIn("IniString(kMixSection, mixKey, kMixDefault, text, sizeof text, settings.c_str()) reads a key "
                      "the check cannot see", problems[1])


if __name__ == "__main__":
    unittest.main()
