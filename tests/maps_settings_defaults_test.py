#!/usr/bin/env python3
"""Every settings key Tarn-Maps reads, against the key tables of its design typed here
by hand (never read from the code): the settings-key check (scripts/settings_keys.py)
finds each key the sources read and the one default they give it, and this test holds
that default to the table, so that a mistyped default fails even where the plug-in's
built-in answers for an absent file do not name the key.

A row gives the value the code keeps for a file that lacks the key and, where the
built-in answers name the key, their text for an absent file. A key has one default
whether its file is absent or lacks the key: the built-in answer where there is one (an
integer key takes the number it spells), else the code's value."""
import sys
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "scripts"))
from settings_keys import maps_keys  # noqa: E402

ES = "Tarn-ExtraStages.ini"
VFX = "Tarn-Crimson-VFX.ini"
COMPUTED = object()  # a default its reader computes


def rows(ini, section, keys, code, built_in=None):
    return {(ini, section, key): (code, built_in) for key in keys.split()}


TABLE = {
    **rows("Tarn-Crimson-Audio.ini", "CrimsonAudio", "Enabled", 1),
    **rows("Tarn-DangerZone.ini", "DangerZone", "Profile", 0, "7"),
    **rows("Tarn-DNZ-Complete.ini", "DangerZoneSound", "Mix", "Optimized", "Original"),
    # Tarn-Crimson-VFX.ini
    **rows(VFX, "Log", "Level", 1),
    **rows(VFX, "Log", "MaxKB", 512),
    **rows(VFX, "Generic", "Enabled E<id>", 1),
    **rows(VFX, "Generic", "SkipCreators SkipCreators<id>", ""),
    **rows(VFX, "Generic", "SkipRows", "", "38601,61702,72202,22902,29502"),
    **rows(VFX, "Generic", "AmbientPercent", 100, "75"),
    **rows(VFX, "Generic", "Shake Lights GpuAsCpu AnimatedBillboard NodeFade", 1),
    **rows(VFX, "Generic", "HeadlightBillboards", 0),
    **rows(VFX, "Sparks", "SparkTextures SparkGeometry SparkGpu", 1),
    **rows(VFX, "Sparks", "SparkTrail", 1, "0"),
    **rows(VFX, "Sparks", "RenderMask", 3),
    **rows(VFX, "Sparks", "DrawBudget", 0),
    **rows(VFX, "Explosion", "BatchAndTrails", 1, "0"),
    **rows(VFX, "Wall", "WallNode", 0),
    **rows(VFX, "Wall", "WallDX WallDY WallDZ", "0"),
    **rows(VFX, "Wall", "ImpactDZ", "0", "-1"),
    **rows(VFX, "Performance", "MappedPixelUploads", 1, "0"),
    # Tarn-ExtraStages.ini
    **rows(ES, "Log", "Enabled", 1, "0"),
    **rows(ES, "Menu", "Tiles", 1, "0"),
    **rows(ES, "Pools", "Release", 1),
    **rows(ES, "Verify", "Cache", 1),
    **rows(ES, "Scenes", "Enabled", 1),
    **rows(ES, "Scenes", "SoundDiag TestKey", 0),
    **rows(ES, "Stages", "FIREWORKS", 1, "1"),
    **rows(ES, "Stages", "AZUCHI1 AZUCHI2 TITAN", 0, "1"),
    **rows(ES, "Slots", "FIREWORKS AZUCHI1 AZUCHI2 TITAN", 0),
    **rows(ES, "Gimmicks", "Console_Audio", 0, "1"),
    **rows(ES, "Gimmicks", "CEILING_Trace CEILING_VtTrace", 0),
    **rows(ES, "Gimmicks", "TITAN_SceneCommands TITAN_TextureEffects TITAN_AdditionalEffects", 0, "1"),
    **rows(ES, "Gimmicks", "AZUCHI1_TextureEffects AZUCHI1_AdditionalEffects", 0, "1"),
    **rows(ES, "Gimmicks", "FIREWORKS_AmbientResearch FIREWORKS_Effects", 0, "1"),
    **rows(ES, "Gimmicks", "FIREWORKS_Braziers FIREWORKS_PropReactions FIREWORKS_Coconuts FIREWORKS_CoconutPhysics "
                           "FIREWORKS_HideInitNodes", 1),
    **rows(ES, "Gimmicks", "FIREWORKS_BallTargetAnim", 0),
    **rows(ES, "Gimmicks", "FIREWORKS_Anims", 0, "1"),
    **rows(ES, "Gimmicks", "FIREWORKS_Water CONSOLE_SoundPositions CONSOLE_StartPositions", 1),
    **rows(ES, "Gimmicks", "TITAN_PosDiag", 0),
    **rows(ES, "Gimmicks", "TITAN_Sounds AZUCHI1_Sounds FIREWORKS_Sounds", 1),
    **rows(ES, "Gimmicks", "AZUCHI2_Sounds", 0, "1"),
    **rows(ES, "Gimmicks", "TITAN_Titan TITAN_PS4 AZUCHI1_PS4 FIREWORKS_PS4 TITAN_Init AZUCHI1_Init FIREWORKS_Init "
                           "TITAN_Solid", 1),
    **rows(ES, "Gimmicks", "AZUCHI1_Solid FIREWORKS_Solid", 0, "1"),
    **rows(ES, "Gimmicks", "AZUCHI1_Ceiling TITAN_Break TITAN_BarrelImpulse TITAN_Events TITAN_Walls", 1),
    **rows(ES, "Gimmicks", "TITAN_BarrelCombo", 0),
    **rows(ES, "Gimmicks", "TITAN_Wagon", 0, "1"),
    **rows(ES, "Gimmicks", "TITAN_RootReset", 1),
    **rows(ES, "Gimmicks", "AZUCHI1_Fall", 0, "1"),
    **rows(ES, "Gimmicks", "AZUCHI1_Break", 1),
    **rows(ES, "Gimmicks", "AZUCHI1_Lower", 0, "1"),
    **rows(ES, "Gimmicks", "AZUCHI2_OwnTile AZUCHI2_PS4", 0),
    **rows(ES, "Gimmicks", "AZUCHI2_Floor", "0"),
    **rows(ES, "Gimmicks", "AZUCHI2_Roof", 0, "1"),
    **rows(ES, "Gimmicks", "AZUCHI2_MeshFallback AZUCHI2_Fences AZUCHI2_Birds AZUCHI2_PetalField AZUCHI2_PetalOrigin "
                           "AZUCHI2_PetalRows", 1),
    **rows(ES, "Gimmicks", "AZUCHI2_Blossoms AZUCHI2_Tiles AZUCHI2_Torches AZUCHI2_Fall", 0, "1"),
    **rows(ES, "Gimmicks", "AZUCHI2_AmbientPetals AZUCHI2_FieldFollow AZUCHI2_StartCourtyard AZUCHI2_FieldFallback",
           0),
    **rows(ES, "Gimmicks", "AZUCHI2_PetalNode AZUCHI2_FieldNode", 389),
    **rows(ES, "Gimmicks", "AZUCHI2_PetalNodeA", 386),
    **rows(ES, "Gimmicks", "AZUCHI2_PetalNodeB", 387),
    **rows(ES, "Gimmicks", "AZUCHI2_PetalPeriod", 1500, "6000"),
    **rows(ES, "Gimmicks", "AZUCHI2_PetalMax", 40),
    **rows(ES, "Gimmicks", "AZUCHI2_PetalSpots", 6, "3"),
    **rows(ES, "Gimmicks", "AZUCHI2_TorchFlameRows", 255),
    **rows(ES, "Gimmicks", "AZUCHI2_TorchGeom", 1, "0"),
    **rows(ES, "Gimmicks", "AZUCHI2_SkyFogRoof AZUCHI2_SkyBrightRoof AZUCHI2_MoonBrightYard", 100),
    **rows(ES, "Gimmicks", "AZUCHI2_SkyFogYard", 90),
    **rows(ES, "Gimmicks", "AZUCHI2_MoonFogRoof", 0),
    **rows(ES, "Gimmicks", "AZUCHI2_MoonBrightRoof", 115),
    **rows(ES, "Gimmicks", "AZUCHI2_SkyBrightYard", 70),
    **rows(ES, "Gimmicks", "AZUCHI2_SkyNoFog", 1),
    **rows(ES, "Gimmicks", "AZUCHI2_FieldCount", COMPUTED),
    **rows(ES, "Gimmicks", "AZUCHI2_FieldX", "", "0"),
    **rows(ES, "Gimmicks", "AZUCHI2_FieldZ", "", "12.5"),
    **rows(ES, "Gimmicks", "AZUCHI2_FieldSide", "", "30"),
    **rows(ES, "Gimmicks", "AZUCHI2_FieldTop AZUCHI2_FieldGround", ""),
    **rows(ES, "Gimmicks", "AZUCHI2_FieldObject", 190),
    **rows(ES, "Gimmicks", "AZUCHI2_RoofDustRows", 15),
}


def one_default(code, built_in):
    """The default a key takes whether its file is absent or lacks it."""
    if built_in is None:
        return code
    return int(built_in) if isinstance(code, int) else built_in


class MapsSettingsDefaults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.keys, _ = maps_keys(ROOT)

    def test_the_keys_read_are_the_keys_of_the_tables(self):
        self.assertEqual(sorted(set(self.keys) - set(TABLE)), [], "read but in no table")
        self.assertEqual(sorted(set(TABLE) - set(self.keys)), [], "in a table but read by no code")

    def test_each_key_has_the_default_of_its_table(self):
        for key, (code, built_in) in TABLE.items():
            found = self.keys.get(key, {})
            with self.subTest(key=key):
                if code is COMPUTED:
                    self.assertEqual(list(found), [None])
                    continue
                self.assertEqual(list(found), [one_default(code, built_in)], found)


if __name__ == "__main__":
    unittest.main()
