/*
 * Loads the plug-in settings and builds a fingerprint of everything that affects the simulation,
 * so two players' configurations can be compared. User keys come from the [Rollback] section,
 * where an English name present in the file wins over its French alias. Expert values are compiled
 * constants passed through ExpertSetting, which folds each name and value into an FNV-1a 32-bit
 * hash unless the name is listed as simulation-neutral. ComputeSettingsFingerprint resets the hash
 * and folds the expert values, the address lists and the stage keys of the extra-stages file in a
 * fixed order, since any change of order changes the result.
 */
#include "rollback/frame/settings.h"

#include <cwchar>

#include "common/data/hash.h"

namespace vesk::rollback {

wchar_t Folder[kPathChars] = {};
wchar_t SettingsPath[kPathChars] = {};

std::atomic<uint32_t> IndicatorWanted{0};
uint8_t IndicatorPosition = 1;
uint32_t IndicatorHeight = kDefaultIndicatorHeight;
uint32_t IndicatorSize = 1;
uint8_t IndicatorText = 1;
uint8_t IndicatorPing = 1;
uint8_t IndicatorFrench = 0;
// Can hold kDelayAuto after ParseDelay, while CurrentDelay keeps the numeric local delay.
std::atomic<int32_t> DelaySetting{2};
int32_t CurrentDelay = 2;
uint32_t RollbackLimit = kMaxRollbackLimit;

uint32_t RetardLocal = 2;
uint8_t PredictionCourHome = 0;
uint8_t PredictionHautFlow = 0;
uint8_t PredictionHotZone = 0;
uint8_t FluxSpectateurConfirme = 0;
uint8_t FluxCameraGardee = 0;
uint8_t FluxSynchroSuivante = 0;
uint8_t PredictionSequences = 0;
uint32_t PhysiqueCalme = 0;
uint32_t MargeFinSequence = 0;
uint8_t EffetsAnnules = 0;
uint8_t RedescenteDouce = 0;
uint32_t MargeSansPrediction = 0;
uint8_t RemiseMinuteries = 0;
uint8_t RemisePartielleScene = 0;
uint8_t FinDetectee = 0;
uint8_t SolElargi = 0;
uint8_t PoseDynamique = 0;
uint8_t ControleurCompletFlow = 0;
uint8_t GraineG1 = 0;
uint8_t FinApresBascule = 0;
uint8_t SceneHorsExe = 0;
uint8_t Ambiant = 0;
uint32_t MargeRalenti = 0;
uint32_t EssaiPermanent[kAddressListMax] = {};
uint32_t EssaiPermanentCount = 0;
uint32_t SansRemiseBloc[kAddressListMax] = {};
uint32_t SansRemiseBlocCount = 0;
uint32_t ZonesMargeCourte[kAddressListMax] = {};
uint32_t ZonesMargeCourteCount = 0;
uint32_t MargeRalentiCourte = 0;
uint8_t PhysiqueAttente = 0;
uint32_t PhysiqueZones[kAddressListMax] = {};
uint32_t PhysiqueZonesCount = 0;
uint32_t FenetreStable = 0;
uint8_t HorlogeImage = 0;
uint8_t HorlogeImageMode2 = 0;

// Never 0 once ComputeSettingsFingerprint has run.
uint32_t SettingsFingerprint = 0;

namespace {

constexpr const wchar_t* kSection = L"Rollback";
// An English key explicitly set to -1 reads as absent, so the French key or the default is used
// instead.
constexpr int32_t kIntSentinel = -1;
// A text made of the single character U+0001 marks an English key that is absent.
constexpr wchar_t kTextSentinel[] = {1, 0};
constexpr DWORD kDelayChars = 16;
constexpr DWORD kLanguageChars = 8;
constexpr uint32_t kMaxMarge = 600;
constexpr uint32_t kMinFenetreStable = 5;
constexpr uint32_t kMaxFenetreStable = 600;
constexpr int kHorlogeMode2 = 2;
constexpr const wchar_t* kGimmicksFile = L"Tarn-ExtraStages.ini";

// Compiled address lists (hexadecimal host offsets; bit 28 marks a tagged class identity).
constexpr const wchar_t* kEssaiPermanentText =
    L"BFC2E8,BF58BC,BF7A24,BF9A20,97D064,97E110,97EEBC,BFF00C,9AA394,BEC570,9819A8,BEE79C,BED8F0,BFD82C,9A0C8C,"
    L"C00C8C,BE95D4,BFB810,BF1C94,BF3090,BF48D0,97B0A4,977EA0,97A214,10C52F50,980A74,9812A8";
constexpr const wchar_t* kZonesMargeCourteText = L"977EA0,97A214,10C52F50";

// Names whose values stay out of the fingerprint: they may differ between two players
// without changing the simulation.
constexpr const wchar_t* kNotFolded[] = {L"RetardLocal",         L"RedescenteDouce",
                                         L"MargeSansPrediction", L"FluxSpectateurConfirme",
                                         L"FluxCameraGardee",    L"FluxSynchroSuivante"};

uint32_t g_fingerprint = kFnv32Offset;

// A value's four bytes from the lowest, whatever the byte order of the build.
void FoldValue(uint32_t value) {
  // Example: 0x12345678 folds the bytes 78 56 34 12 on any build.
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  g_fingerprint = Fnv1a32(bytes, sizeof bytes, g_fingerprint);
}

// Any nonzero value becomes 1, so 2 and 1 give the same flag.
uint8_t Flag(uint32_t value) { return value != 0 ? 1 : 0; }
uint32_t AtMost(uint32_t value, uint32_t limit) { return value > limit ? limit : value; }

}  // namespace

int32_t ReadIntKey(const wchar_t* path, const wchar_t* english, const wchar_t* french, int32_t defaultValue) {
  if (french == nullptr) return static_cast<int32_t>(GetPrivateProfileIntW(kSection, english, defaultValue, path));
  auto value = static_cast<int32_t>(GetPrivateProfileIntW(kSection, english, kIntSentinel, path));
  // Example: with no "Indicator" key and "Indicateur=0", the result is 0.
  if (value != kIntSentinel) return value;
  return static_cast<int32_t>(GetPrivateProfileIntW(kSection, french, defaultValue, path));
}

void ReadTextKey(const wchar_t* path, const wchar_t* english, const wchar_t* french, const wchar_t* defaultValue,
                 wchar_t* out, DWORD chars) {
  if (french == nullptr) {
    GetPrivateProfileStringW(kSection, english, defaultValue, out, chars, path);
    return;
  }
  GetPrivateProfileStringW(kSection, english, kTextSentinel, out, chars, path);
  if (std::wcscmp(out, kTextSentinel) != 0) return;
  GetPrivateProfileStringW(kSection, french, defaultValue, out, chars, path);
}

int32_t ParseDelay(const wchar_t* text, int32_t current) {
  if (_wcsicmp(text, L"AUTO") == 0) return kDelayAuto;
  // An empty text, which is the default when "Delay" and "Retard" are both absent, keeps current.
  if (text[0] < L'0' || text[0] > L'9') return current;
  uint32_t value = 0;
  // Leading digits only; saturates at the cap so long digit runs cannot wrap around.
  for (const wchar_t* c = text; *c >= L'0' && *c <= L'9' && value <= kMaxDelay; ++c) value = value * 10 + (*c - L'0');
  return static_cast<int32_t>(AtMost(value, kMaxDelay));
}

uint32_t ClampRollbackLimit(uint32_t value) {
  // A limit of 0 becomes 1.
  if (value == 0) return 1;
  return AtMost(value, kMaxRollbackLimit);
}

// An out-of-range height goes back to the default rather than to the maximum.
uint32_t ClampIndicatorHeight(uint32_t value) { return value > kMaxIndicatorHeight ? kDefaultIndicatorHeight : value; }

uint32_t ClampIndicatorSize(uint32_t value) {
  if (value == 0) return 1;
  return AtMost(value, kMaxIndicatorSize);
}

bool IsFrench(const wchar_t* language) { return _wcsicmp(language, L"FR") == 0; }

bool ReadEnabled(const wchar_t* path) { return ReadIntKey(path, L"Enabled", nullptr, 1) != 0; }

bool ReadLogSwitch(const wchar_t* path) { return ReadIntKey(path, L"Log", nullptr, 0) != 0; }

bool ReadIndicatorWanted(const wchar_t* path) { return ReadIntKey(path, L"Indicator", L"Indicateur", 1) != 0; }

void ReadIndicatorSettings(const wchar_t* path) {
  IndicatorPosition = Flag(ReadIntKey(path, L"IndicatorPosition", L"IndicateurPosition", 1));
  IndicatorHeight =
      ClampIndicatorHeight(ReadIntKey(path, L"IndicatorHeight", L"IndicateurHaut", kDefaultIndicatorHeight));
  IndicatorSize = ClampIndicatorSize(ReadIntKey(path, L"IndicatorSize", L"IndicateurTaille", 1));
  IndicatorText = Flag(ReadIntKey(path, L"IndicatorText", L"IndicateurTexte", 1));
  IndicatorPing = Flag(ReadIntKey(path, L"IndicatorPing", L"IndicateurPing", 1));
  wchar_t language[kLanguageChars] = {};
  ReadTextKey(path, L"IndicatorLanguage", L"IndicateurLangue", L"EN", language, kLanguageChars);
  IndicatorFrench = IsFrench(language) ? 1 : 0;
}

void ReadDelaySetting(const wchar_t* path) {
  // RetardLocal is a compiled 2 on the not-folded list. DelaySetting starts from it, so a missing
  // or non-numeric "Delay" leaves it at that value.
  RetardLocal = AtMost(ExpertSetting(L"RetardLocal", 2), kMaxDelay);
  CurrentDelay = static_cast<int32_t>(RetardLocal);
  DelaySetting.store(static_cast<int32_t>(RetardLocal));
  wchar_t text[kDelayChars] = {};
  ReadTextKey(path, L"Delay", L"Retard", L"", text, kDelayChars);
  DelaySetting.store(ParseDelay(text, DelaySetting.load()));
}

void ResetFingerprint() { g_fingerprint = kFnv32Offset; }

uint32_t FingerprintState() { return g_fingerprint; }

void FoldFingerprint(const wchar_t* name, uint32_t value) {
  // Only the low byte of each character is folded. The name goes in before the value, so equal
  // values under different names hash differently.
  for (const wchar_t* c = name; *c != 0; ++c) {
    const uint8_t low = static_cast<uint8_t>(*c & 0xFF);
    g_fingerprint = Fnv1a32(&low, 1, g_fingerprint);
  }
  FoldValue(value);
}

uint32_t ExpertSetting(const wchar_t* name, uint32_t value) {
  for (const wchar_t* kept : kNotFolded) {
    if (std::wcscmp(name, kept) == 0) return value;
  }
  FoldFingerprint(name, value);
  return value;
}

void ExpertAddressList(const wchar_t* name, const wchar_t* text, uint32_t* out, uint32_t* count) {
  wchar_t copy[kAddressListTextChars] = {};
  // The zeroed buffer keeps a terminator even when wcsncpy stops at kAddressListTextChars - 1
  // characters.
  wcsncpy(copy, text, kAddressListTextChars - 1);
  const wchar_t* cursor = copy;
  // Example: "1A, 0,2B" stores 0x1A and 0x2B and leaves the count at 2; the zero is skipped, and
  // the first token that is not hexadecimal ends the parse.
  while (*count < kAddressListMax && *cursor != 0) {
    wchar_t* end = nullptr;
    const unsigned long value = std::wcstoul(cursor, &end, 16);
    if (end == cursor) break;
    cursor = end;
    if (value != 0) out[(*count)++] = static_cast<uint32_t>(value);
    while (*cursor == L',' || *cursor == L' ' || *cursor == L'\t') ++cursor;
  }
  // The count is folded before the values, so both the length and the order of the list matter; an
  // empty list folds its name with 0.
  FoldFingerprint(name, *count);
  for (uint32_t i = 0; i < *count; ++i) FoldValue(out[i]);
}

void SetExpertSettings(const wchar_t* path) {
  PredictionCourHome = Flag(ExpertSetting(L"PredictionCourHome", 1));
  PredictionHautFlow = Flag(ExpertSetting(L"PredictionHautFlow", 1));
  PredictionHotZone = Flag(ExpertSetting(L"PredictionHotZone", 1));
  FluxSpectateurConfirme = Flag(ExpertSetting(L"FluxSpectateurConfirme", 1));
  FluxCameraGardee = Flag(ExpertSetting(L"FluxCameraGardee", 1));
  FluxSynchroSuivante = Flag(ExpertSetting(L"FluxSynchroSuivante", 1));
  PredictionSequences = Flag(ExpertSetting(L"PredictionSequences", 1));
  PhysiqueCalme = ExpertSetting(L"PhysiqueCalme", 10);
  MargeFinSequence = ExpertSetting(L"MargeFinSequence", 0);
  EffetsAnnules = Flag(ExpertSetting(L"EffetsAnnules", 0));
  // The one simulation-neutral key of the file read here; it stays out of the fingerprint.
  RollbackLimit = ClampRollbackLimit(ReadIntKey(path, L"RollbackLimit", L"LimiteRollback", 8));
  RedescenteDouce = Flag(ExpertSetting(L"RedescenteDouce", 1));
  MargeSansPrediction = AtMost(ExpertSetting(L"MargeSansPrediction", 2), kMaxDelay);
  RemiseMinuteries = Flag(ExpertSetting(L"RemiseMinuteries", 1));
  RemisePartielleScene = Flag(ExpertSetting(L"RemisePartielleScene", 1));
  FinDetectee = Flag(ExpertSetting(L"FinDetectee", 1));
  SolElargi = Flag(ExpertSetting(L"SolElargi", 1));
  PoseDynamique = Flag(ExpertSetting(L"PoseDynamique", 1));
  ControleurCompletFlow = Flag(ExpertSetting(L"ControleurCompletFlow", 0));
  GraineG1 = Flag(ExpertSetting(L"GraineG1", 0));
  FinApresBascule = Flag(ExpertSetting(L"FinApresBascule", 0));
  SceneHorsExe = Flag(ExpertSetting(L"SceneHorsExe", 0));
  Ambiant = Flag(ExpertSetting(L"Ambiant", 1));
  MargeRalenti = AtMost(ExpertSetting(L"MargeRalenti", 90), kMaxMarge);
  // Counts are reset because ExpertAddressList appends from *count; without the reset, a second
  // call would add the entries again.
  EssaiPermanentCount = 0;
  ExpertAddressList(L"EssaiPermanent", kEssaiPermanentText, EssaiPermanent, &EssaiPermanentCount);
  SansRemiseBlocCount = 0;
  ExpertAddressList(L"SansRemiseBloc", L"", SansRemiseBloc, &SansRemiseBlocCount);
  ZonesMargeCourteCount = 0;
  ExpertAddressList(L"ZonesMargeCourte", kZonesMargeCourteText, ZonesMargeCourte, &ZonesMargeCourteCount);
  MargeRalentiCourte = AtMost(ExpertSetting(L"MargeRalentiCourte", 30), kMaxMarge);
  PhysiqueAttente = Flag(ExpertSetting(L"PhysiqueAttente", 1));
  PhysiqueZonesCount = 0;
  ExpertAddressList(L"PhysiqueZones", L"", PhysiqueZones, &PhysiqueZonesCount);
  const uint32_t fenetre = ExpertSetting(L"FenetreStable", 30);
  // Example: 3 becomes 5, 700 becomes 600, and 30 stays 30.
  FenetreStable = fenetre < kMinFenetreStable ? kMinFenetreStable : AtMost(fenetre, kMaxFenetreStable);
  const uint32_t horloge = ExpertSetting(L"HorlogeImage", 2);
  HorlogeImage = Flag(horloge);
  // Value 2 sets both flags, value 1 only HorlogeImage, and 0 neither.
  HorlogeImageMode2 = horloge == kHorlogeMode2 ? 1 : 0;
  // These names are always folded with 0, so they stay part of every fingerprint.
  FoldFingerprint(L"TestMurAot", 0);
  FoldFingerprint(L"TestVerrouAot", 0);
}

void GimmicksPath(const wchar_t* folder, wchar_t* out) {
  wchar_t host[kPathChars] = {};
  const DWORD n = GetModuleFileNameW(nullptr, host, kPathChars);
  // A return equal to kPathChars means the path was cut short, so no directory is used.
  wchar_t* slash = (n > 0 && n < kPathChars) ? std::wcsrchr(host, L'\\') : nullptr;
  if (slash != nullptr) {
    slash[1] = 0;
  } else {
    host[0] = 0;
  }
  _snwprintf(out, kPathChars, L"%ls%ls", host, kGimmicksFile);
  out[kPathChars - 1] = 0;
  // The file beside the executable wins when it exists; otherwise the path in folder is used
  // without checking that it exists.
  if (GetFileAttributesW(out) != INVALID_FILE_ATTRIBUTES) return;
  _snwprintf(out, kPathChars, L"%ls%ls", folder, kGimmicksFile);
  out[kPathChars - 1] = 0;
}

void FoldGimmicks(const wchar_t* gimmicksPath) {
  struct Key {
    const wchar_t* name;
    int defaultValue;
  };
  static constexpr Key kKeys[] = {
      {L"AZUCHI1_Fall", 0}, {L"AZUCHI2_Fall", 0}, {L"AZUCHI2_StartCourtyard", 0}, {L"AZUCHI2_MeshFallback", 1}};
  for (const Key& key : kKeys) {
    // A missing file or key folds the listed default.
    FoldFingerprint(key.name, GetPrivateProfileIntW(L"Gimmicks", key.name, key.defaultValue, gimmicksPath));
  }
}

uint32_t ComputeSettingsFingerprint(const wchar_t* settingsPath, const wchar_t* gimmicksPath) {
  ResetFingerprint();
  SetExpertSettings(settingsPath);
  FoldGimmicks(gimmicksPath);
  // A hash of 0 is stored as 1.
  SettingsFingerprint = g_fingerprint != 0 ? g_fingerprint : 1;
  return SettingsFingerprint;
}

}  // namespace vesk::rollback
