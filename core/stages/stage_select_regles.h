// The stage-select handlers' decisions as plain functions: the stage entries, aliases,
// previews and forced locks read from the stage slots' table into the 75-entry tables,
// and what each handler answers for a stage number. No host access here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

inline constexpr uint32_t kNiveauxTables = 75;
inline constexpr uint8_t kAucunNiveau = 255;
inline constexpr uint32_t kAucunFond = 255;
inline constexpr size_t kAnimationsMax = 8;

// Wide names of the [Stages] entries, one after the other: a name goes in only while the
// pool offset plus its length in bytes stays at most 16381, and takes its length plus one
// characters.
inline constexpr size_t kOctetsPoolNoms = 16384;
inline constexpr size_t kFinNomMax = 16381;

struct PoolNoms {
  wchar_t texte[kOctetsPoolNoms / sizeof(wchar_t)] = {};
  size_t octets = 0;
  // The stored copy, or null when it does not fit.
  const wchar_t* Ajouter(std::wstring_view nom);
};

// The module's tables, indexed by host stage number.
struct TablesNiveaux {
  uint32_t nomsTexte[kNiveauxTables] = {};         // host text ids, 0 = none
  const wchar_t* noms[kNiveauxTables] = {};        // in the name pool, null = none
  uint32_t images[kNiveauxTables] = {};            // thumbnail image ids, 0 = the host's
  int8_t fonds[kNiveauxTables] = {};               // background indices, -1 = none
  uint8_t aliasTo[kNiveauxTables] = {};            // alias tile -> the stage it stands for
  uint8_t aliasFrom[kNiveauxTables] = {};          // stage -> the alias tile standing for it
  uint8_t noPreview[kNiveauxTables] = {};          // non-zero: no 3D preview
  uint8_t forceUnlock[kNiveauxTables] = {};        // 0 host, 1 unlocked, 2 locked
  uint16_t animations[kAnimationsMax] = {};        // open-stop animations
  uint32_t nombreAnimations = 0;
};

// GetPrivateProfileStringW over the stage slots' table.
using LecteurNiveaux = std::function<size_t(const wchar_t* section, const wchar_t* cle, const wchar_t* defaut,
                                            wchar_t* sortie, size_t taille)>;
// One log event: its name and three numbers.
using JournalNiveaux = std::function<void(const char* evenement, long a, long b, long c)>;

// A number as the table writes them ("0x1b", "27"), or nothing without digits.
std::optional<uint32_t> StageSlots_Nombre(std::wstring_view texte);

// The fields of a [Stages] value "name|thumbnail|background"; the file fields lose their
// leading blanks, and an absent or blank one is empty.
struct EntreeNiveau {
  std::wstring_view nom;
  std::wstring_view vignette;
  std::wstring_view fond;
};
EntreeNiveau StageSlots_DecouperEntree(std::wstring_view valeur);

// The thumbnail and background operations as the stage entries call them.
struct OperationsImages {
  std::function<int(std::wstring_view fichier)> indexFond;                      // -1: none
  std::function<bool(uint32_t niveau, std::wstring_view fichier)> chargerVignette;  // picture or pending id
};

// Worker step 10 up to the hooks: every background index -1, then each [Stages] entry;
// the number of entries counted.
int StageSlots_LireNiveaux(const LecteurNiveaux& lire, const OperationsImages& images, const JournalNiveaux& journal,
                           TablesNiveaux& tables, PoolNoms& pool);

// Worker step 14's reading, in its order; what the glue needs to place its hooks.
int StageSlots_LireAlias(const LecteurNiveaux& lire, const JournalNiveaux& journal, TablesNiveaux& tables);
int StageSlots_LireSansApercu(const LecteurNiveaux& lire, TablesNiveaux& tables);
void StageSlots_LireAnimations(const LecteurNiveaux& lire, TablesNiveaux& tables);
int StageSlots_LireForces(const LecteurNiveaux& lire, TablesNiveaux& tables);
// [Advanced] ExtraStages: each console stage and the alias tiles standing for it, forced
// unlocked with their preview when `pret`(n) says the stages plug-in installed it, else
// locked without preview. `pret` null: nothing is ready. The number of stages forced.
int StageSlots_LireExtraStages(const LecteurNiveaux& lire, const std::function<int32_t(uint32_t)>& pret,
                               const JournalNiveaux& journal, TablesNiveaux& tables);
// Some stage forced locked without preview: the preview hook must stop its preview.
bool StageSlots_VerrouSansApercu(const TablesNiveaux& tables);
// Tarn-Maps' Danger Zone (found count 26) and Crimson stages (27) have 3D previews.
void StageSlots_ApercusTrouves(uint8_t trouves, const JournalNiveaux& journal, TablesNiveaux& tables);

// The handlers' answers.

// `add_entries_before`: the first and last index to add, or nothing.
struct PlageEntrees {
  uint32_t premier;
  uint32_t dernier;
};
std::optional<PlageEntrees> StageSlots_EntreesAjoutees(int32_t nombre, uint8_t listeOccupee, bool enLigne,
                                                       bool tousNiveaux);

// `picture_c`: the picture id, or nothing for the host's own.
std::optional<uint32_t> StageSlots_Image(const TablesNiveaux& tables, uint32_t niveau);

// `last_stage_c`: the stage the cursor goes back to, from the low byte of the host's.
uint32_t StageSlots_DernierNiveau(const TablesNiveaux& tables, uint32_t hote);

// The stage-select visit of `menu_update_before`.
inline constexpr uint32_t kPauseVisite = 301;
inline constexpr uint32_t kImagesVisiteMax = 600;

struct VisiteMenu {
  uintptr_t menu = 0;
  uint32_t derniereMiseAJour = 0;
  uint32_t images = 0;
};
// Starts a new visit (true) on another menu or after a pause of 301 ms; notes the tick.
bool StageSlots_Visiter(VisiteMenu& visite, uintptr_t menu, uint32_t maintenant);
// The per-frame thumbnail work still runs this frame.
inline bool StageSlots_PeindreEncore(const VisiteMenu& visite) { return visite.images <= kImagesVisiteMax; }
