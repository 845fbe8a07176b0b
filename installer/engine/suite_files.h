// Which files belong to the suite itself, and which stage-module files no longer ship.
#pragma once

// The digest of the suite's own ASI loader build ("dinput8.dll"), 64 lower-case
// hexadecimal characters; an empty value never matches, so a loader is then never
// taken for the suite's own.
extern const char* SuiteLoaderDigest;

// 1 when name equals, without regard to case, module followed by ".asi", ".asi.off",
// ".log", ".log.old" or ".precedent.log".
int MatchesModuleFile(const wchar_t* name, const wchar_t* module);

// 1 when the file (name, at path) belongs to the suite: the suite's loader by digest,
// a VeskTools*.asi(.off), or a module file of the suite's current or older modules.
int IsOwnSuiteFile(const wchar_t* name, const wchar_t* path);

// The 32 names of the suite's older separate modules.
constexpr int OlderModuleCount = 32;
extern const wchar_t* const OlderModuleNames[OlderModuleCount];

// 1 for a stage-module file that no longer ships (a trailing ".off" ignored). The
// settings files that Tarn-Maps still reads are never obsolete.
int IsObsoleteStageModule(const wchar_t* name);
