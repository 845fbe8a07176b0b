// The stage slots' configuration: a table compiled into the plug-in that answers like an
// ini file. Only [General] HideGroups comes from VeskTools.ini ([StageSlots] Extra).
#pragma once

#include <cstddef>
#include <span>

// One row {section, key, value}; the table ends with a row whose section is null.
struct LigneStageSlots {
  const wchar_t* section;
  const wchar_t* cle;
  const wchar_t* valeur;
};

// The 16 rows and the terminating one.
extern const LigneStageSlots TableStageSlots[17];

// GetPrivateProfileStringW over `table` (up to its terminating row): sections and keys
// compare case-insensitively and the first matching row wins. With a null key, every key
// of the section in table order, each ended by a zero, then one more zero; a key goes in
// only while its length + 2 fits in what remains, and the first that does not ends the
// list. Otherwise the value, else the default (empty when null), cut to the buffer and
// always ended. Returns the characters written before the final zero. [General]
// HideGroups answers an empty text when `tuilesExtra`, else "bonus".
size_t StageSlots_LireDans(std::span<const LigneStageSlots> table, bool tuilesExtra, const wchar_t* section,
                           const wchar_t* cle, const wchar_t* defaut, wchar_t* sortie, size_t taille);
