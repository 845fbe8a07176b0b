// VeskRollback's settings: [Rollback] of scripts\VeskRollback.ini, read once by the
// init thread, and the compiled expert settings. Every other part reads the globals.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace vesk::rollback {

inline constexpr size_t kPathChars = 260;
inline constexpr int32_t kDelayAuto = -1;
inline constexpr uint32_t kMaxDelay = 6;
inline constexpr uint32_t kMaxRollbackLimit = 8;
inline constexpr uint32_t kDefaultIndicatorHeight = 62;
inline constexpr uint32_t kMaxIndicatorHeight = 1000;
inline constexpr uint32_t kMaxIndicatorSize = 4;
inline constexpr size_t kAddressListMax = 32;
inline constexpr size_t kAddressListTextChars = 512;

// The plug-in's folder (ends with a backslash) and the files beside it.
extern wchar_t Folder[kPathChars];
extern wchar_t SettingsPath[kPathChars];

// [Rollback] from the file.
extern std::atomic<uint32_t> IndicatorWanted;
extern uint8_t IndicatorPosition;
extern uint32_t IndicatorHeight;
extern uint32_t IndicatorSize;
extern uint8_t IndicatorText;
extern uint8_t IndicatorPing;
extern uint8_t IndicatorFrench;
// -1 automatic, else 0..6; exchanged atomically by VeskRB_SetDelay.
extern std::atomic<int32_t> DelaySetting;
extern int32_t CurrentDelay;
extern uint32_t RollbackLimit;

// Compiled expert settings.
extern uint32_t RetardLocal;
extern uint8_t PredictionCourHome;
extern uint8_t PredictionHautFlow;
extern uint8_t PredictionHotZone;
extern uint8_t FluxSpectateurConfirme;
extern uint8_t FluxCameraGardee;
extern uint8_t FluxSynchroSuivante;
extern uint8_t PredictionSequences;
extern uint32_t PhysiqueCalme;
extern uint32_t MargeFinSequence;
extern uint8_t EffetsAnnules;
extern uint8_t RedescenteDouce;
extern uint32_t MargeSansPrediction;
extern uint8_t RemiseMinuteries;
extern uint8_t RemisePartielleScene;
extern uint8_t FinDetectee;
extern uint8_t SolElargi;
extern uint8_t PoseDynamique;
extern uint8_t ControleurCompletFlow;
extern uint8_t GraineG1;
extern uint8_t FinApresBascule;
extern uint8_t SceneHorsExe;
extern uint8_t Ambiant;
extern uint32_t MargeRalenti;
extern uint32_t EssaiPermanent[kAddressListMax];
extern uint32_t EssaiPermanentCount;
extern uint32_t SansRemiseBloc[kAddressListMax];
extern uint32_t SansRemiseBlocCount;
extern uint32_t ZonesMargeCourte[kAddressListMax];
extern uint32_t ZonesMargeCourteCount;
extern uint32_t MargeRalentiCourte;
extern uint8_t PhysiqueAttente;
extern uint32_t PhysiqueZones[kAddressListMax];
extern uint32_t PhysiqueZonesCount;
extern uint32_t FenetreStable;
extern uint8_t HorlogeImage;
extern uint8_t HorlogeImageMode2;

// Settings fingerprint (never 0), sent to the opponent.
extern uint32_t SettingsFingerprint;

// An integer key: the English name first with the sentinel -1, the French name (when
// given) with the real default only when the sentinel comes back.
int32_t ReadIntKey(const wchar_t* path, const wchar_t* english, const wchar_t* french, int32_t defaultValue);
// A text key, same rule; the sentinel is a one-character text of code 1.
void ReadTextKey(const wchar_t* path, const wchar_t* english, const wchar_t* french, const wchar_t* defaultValue,
                 wchar_t* out, DWORD chars);

// Pure rules of the keys.
int32_t ParseDelay(const wchar_t* text, int32_t current);
uint32_t ClampRollbackLimit(uint32_t value);
uint32_t ClampIndicatorHeight(uint32_t value);
uint32_t ClampIndicatorSize(uint32_t value);
bool IsFrench(const wchar_t* language);

// Steps of the start-up that read the file.
bool ReadEnabled(const wchar_t* path);
bool ReadLogSwitch(const wchar_t* path);
bool ReadIndicatorWanted(const wchar_t* path);
void ReadIndicatorSettings(const wchar_t* path);
// RetardLocal, then the Delay key.
void ReadDelaySetting(const wchar_t* path);

// The fingerprint state: FNV-1a 32 over the low byte of each character of the name,
// then the value's four bytes from the lowest.
void ResetFingerprint();
void FoldFingerprint(const wchar_t* name, uint32_t value);
uint32_t FingerprintState();
uint32_t ExpertSetting(const wchar_t* name, uint32_t value);
// Parses hexadecimal host offsets separated by commas and blanks (0 skipped, at most
// 32 kept), then folds (name, count) and every kept value.
void ExpertAddressList(const wchar_t* name, const wchar_t* text, uint32_t* out, uint32_t* count);

// The expert settings and RollbackLimit (from the file), in the fingerprint's fold
// order, then the two test names.
void SetExpertSettings(const wchar_t* path);
// Tarn-ExtraStages.ini of the game folder, else the same name in the plug-in's folder.
void GimmicksPath(const wchar_t* folder, wchar_t* out);
void FoldGimmicks(const wchar_t* gimmicksPath);
// The whole fingerprint of a start: expert settings, RollbackLimit, [Gimmicks]; stored
// in SettingsFingerprint and returned.
uint32_t ComputeSettingsFingerprint(const wchar_t* settingsPath, const wchar_t* gimmicksPath);

}  // namespace vesk::rollback
