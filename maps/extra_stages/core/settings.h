// Tarn-ExtraStages.ini: every key of the extra-stage part with its one default, the value
// the part uses whether the file is absent or holds no such key (the plug-in's built-in
// answers for an absent file, BuiltInIniDefaults, give the same values).
#pragma once

#include <cstdint>
#include <string>

#include "maps/frame/setting_keys.h"

namespace TarnMaps::ExtraStages {

// The bare file name. The full path is built elsewhere and stored through SetEsIniPath, and that
// stored path is the one every reader below passes on.
inline constexpr char kSettingsFileName[] = "Tarn-ExtraStages.ini";

// X(section, key, default). The switches are read as value != 0.
#define TARN_ES_INT_KEYS(X)                                                                                     \
  X(Log, Enabled, 0) X(Menu, Tiles, 0) X(Pools, Release, 1) X(Verify, Cache, 1)                                 \
  X(Scenes, Enabled, 1) X(Scenes, SoundDiag, 0) X(Scenes, TestKey, 0)                                            \
  X(Stages, FIREWORKS, 1) X(Stages, AZUCHI1, 1) X(Stages, AZUCHI2, 1) X(Stages, TITAN, 1)                        \
  X(Slots, FIREWORKS, 0) X(Slots, AZUCHI1, 0) X(Slots, AZUCHI2, 0) X(Slots, TITAN, 0)                            \
  X(Gimmicks, Console_Audio, 1) X(Gimmicks, CEILING_Trace, 0) X(Gimmicks, CEILING_VtTrace, 0)                    \
  X(Gimmicks, TITAN_SceneCommands, 1) X(Gimmicks, TITAN_TextureEffects, 1)                                       \
  X(Gimmicks, TITAN_AdditionalEffects, 1) X(Gimmicks, AZUCHI1_TextureEffects, 1)                                 \
  X(Gimmicks, AZUCHI1_AdditionalEffects, 1) X(Gimmicks, FIREWORKS_AmbientResearch, 1)                            \
  X(Gimmicks, FIREWORKS_Effects, 1) X(Gimmicks, FIREWORKS_Braziers, 1) X(Gimmicks, FIREWORKS_PropReactions, 1)   \
  X(Gimmicks, FIREWORKS_Coconuts, 1) X(Gimmicks, FIREWORKS_CoconutPhysics, 1)                                    \
  X(Gimmicks, FIREWORKS_HideInitNodes, 1) X(Gimmicks, FIREWORKS_BallTargetAnim, 0)                               \
  X(Gimmicks, FIREWORKS_Anims, 1) X(Gimmicks, FIREWORKS_Water, 1) X(Gimmicks, CONSOLE_SoundPositions, 1)         \
  X(Gimmicks, CONSOLE_StartPositions, 1) X(Gimmicks, TITAN_PosDiag, 0) X(Gimmicks, TITAN_Sounds, 1)              \
  X(Gimmicks, AZUCHI1_Sounds, 1) X(Gimmicks, FIREWORKS_Sounds, 1) X(Gimmicks, AZUCHI2_Sounds, 1)                 \
  X(Gimmicks, TITAN_Titan, 1) X(Gimmicks, TITAN_PS4, 1) X(Gimmicks, AZUCHI1_PS4, 1) X(Gimmicks, FIREWORKS_PS4, 1) \
  X(Gimmicks, TITAN_Init, 1) X(Gimmicks, AZUCHI1_Init, 1) X(Gimmicks, FIREWORKS_Init, 1)                         \
  X(Gimmicks, TITAN_Solid, 1) X(Gimmicks, AZUCHI1_Solid, 1) X(Gimmicks, FIREWORKS_Solid, 1)                      \
  X(Gimmicks, AZUCHI1_Ceiling, 1) X(Gimmicks, TITAN_Break, 1) X(Gimmicks, TITAN_BarrelImpulse, 1)                \
  X(Gimmicks, TITAN_Events, 1) X(Gimmicks, TITAN_Walls, 1) X(Gimmicks, TITAN_BarrelCombo, 0)                     \
  X(Gimmicks, TITAN_Wagon, 1) X(Gimmicks, TITAN_RootReset, 1) X(Gimmicks, AZUCHI1_Fall, 1)                       \
  X(Gimmicks, AZUCHI1_Break, 1) X(Gimmicks, AZUCHI1_Lower, 1) X(Gimmicks, AZUCHI2_OwnTile, 0)                    \
  X(Gimmicks, AZUCHI2_PS4, 0) X(Gimmicks, AZUCHI2_Roof, 1) X(Gimmicks, AZUCHI2_MeshFallback, 1)                  \
  X(Gimmicks, AZUCHI2_Fences, 1) X(Gimmicks, AZUCHI2_Birds, 1) X(Gimmicks, AZUCHI2_PetalField, 1)                \
  X(Gimmicks, AZUCHI2_PetalOrigin, 1) X(Gimmicks, AZUCHI2_PetalRows, 1) X(Gimmicks, AZUCHI2_Blossoms, 1)         \
  X(Gimmicks, AZUCHI2_Tiles, 1) X(Gimmicks, AZUCHI2_Torches, 1) X(Gimmicks, AZUCHI2_Fall, 1)                     \
  X(Gimmicks, AZUCHI2_AmbientPetals, 0) X(Gimmicks, AZUCHI2_FieldFollow, 0)                                      \
  X(Gimmicks, AZUCHI2_StartCourtyard, 0) X(Gimmicks, AZUCHI2_FieldFallback, 0)                                   \
  X(Gimmicks, AZUCHI2_PetalNode, 389) X(Gimmicks, AZUCHI2_FieldNode, 389) X(Gimmicks, AZUCHI2_PetalNodeA, 386)   \
  X(Gimmicks, AZUCHI2_PetalNodeB, 387) X(Gimmicks, AZUCHI2_PetalPeriod, 6000) X(Gimmicks, AZUCHI2_PetalMax, 40)  \
  X(Gimmicks, AZUCHI2_PetalSpots, 3) X(Gimmicks, AZUCHI2_TorchFlameRows, 255) X(Gimmicks, AZUCHI2_TorchGeom, 0)  \
  X(Gimmicks, AZUCHI2_SkyFogRoof, 100) X(Gimmicks, AZUCHI2_SkyBrightRoof, 100)                                   \
  X(Gimmicks, AZUCHI2_MoonBrightYard, 100) X(Gimmicks, AZUCHI2_SkyFogYard, 90)                                   \
  X(Gimmicks, AZUCHI2_MoonFogRoof, 0) X(Gimmicks, AZUCHI2_MoonBrightRoof, 115)                                   \
  X(Gimmicks, AZUCHI2_SkyBrightYard, 70) X(Gimmicks, AZUCHI2_SkyNoFog, 1) X(Gimmicks, AZUCHI2_FieldObject, 190)  \
  X(Gimmicks, AZUCHI2_RoofDustRows, 15)

// Text keys: X(section, key, default text). An empty field text leaves the petal field's
// own value in force.
#define TARN_ES_TEXT_KEYS(X)                                                                         \
  X(Gimmicks, AZUCHI2_Floor, "0") X(Gimmicks, AZUCHI2_FieldX, "0") X(Gimmicks, AZUCHI2_FieldZ, "12.5")    \
  X(Gimmicks, AZUCHI2_FieldSide, "30") X(Gimmicks, AZUCHI2_FieldTop, "") X(Gimmicks, AZUCHI2_FieldGround, "")

// Pastes the section and the key into one identifier and drops the default. For example, Log,
// Enabled becomes the enumerator Log_Enabled, and Gimmicks, AZUCHI2_PetalMax becomes
// Gimmicks_AZUCHI2_PetalMax.
#define TARN_ES_KEY_NAME(section, key, value) section##_##key,
// One enumerator per integer key in list order, then Count. settings.cpp builds its rows from the
// same list, so these values index those rows, and adding one X entry to the list adds both the
// enumerator and its row.
enum class EsKey : uint16_t { TARN_ES_INT_KEYS(TARN_ES_KEY_NAME) Count };
// The same for the six text keys: Gimmicks_AZUCHI2_Floor is 0, Gimmicks_AZUCHI2_FieldGround is 5,
// and Count is 6.
enum class EsText : uint16_t { TARN_ES_TEXT_KEYS(TARN_ES_KEY_NAME) Count };
#undef TARN_ES_KEY_NAME

// Returns the row of a key (section name, key name, default) by indexing the table with the key's
// enum value. Count is not a valid argument, because it is one past the last row.
const IntSettingKey& KeyOf(EsKey key);
// The text counterpart, whose row default is a string literal such as "12.5" for AZUCHI2_FieldZ.
const TextSettingKey& KeyOf(EsText key);

// The settings file of the part (scripts\Tarn-Stages\, else the game folder).
const std::string& EsIniPath();
// Takes the path by value and moves it into the stored string that EsIniInt, EsFieldCount and
// EsIniText pass on each call. A later call replaces it for all reads after it.
void SetEsIniPath(std::string path);

// IniInt of the key with its value in the code.
int32_t EsIniInt(EsKey key);
// [Gimmicks] AZUCHI2_FieldCount, whose value in the code its reader computes.
int32_t EsFieldCount(int32_t computedDefault);
// A switch is on for any non-zero value, so an ini value of 2 or -1 reads as on, just like 1.
bool EsSwitch(EsKey key);
// The text is read into a 64-byte buffer and returned as a std::string up to its first NUL. With
// the key absent the row's default comes back, which is empty for AZUCHI2_FieldTop and
// AZUCHI2_FieldGround.
std::string EsIniText(EsText key);

}  // namespace TarnMaps::ExtraStages
