/*
 * Implements the definition-text rules as plain functions over C strings: splitting lists,
 * clamping page numbers, matching values and plug-in names, admitting file paths, upper-casing and
 * converting UTF-8 to UTF-16. All case handling goes through Majuscule, which folds only ASCII a
 * to z, so ModOptions_Egal, ModOptions_IndexValeur, ModOptions_ModuleAdmis and
 * ModOptions_Majuscules agree on what counts as equal, and bytes above 0x7F pass unchanged.
 */
#include "core/options/mod_options_rules.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

// The files of the suite's four plug-ins, as GetModuleHandleA finds them.
constexpr const char *kModulesSuite[] = {"VeskTools.asi", "VeskRollback.asi", "VeskExtra.asi", "Tarn-Maps.asi"};

char Majuscule(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool Separateur(char c) { return c == ',' || c == ' '; }

bool EstBarre(char c) { return c == '\\' || c == '/'; }

}  // namespace

// Runs of separators are skipped, so "A,,B" or " A, B" gives two words and never an empty one. A
// word longer than longueur keeps only its first longueur characters, but the inner loop still
// consumes the whole word, so its tail never becomes a word of its own. Reading stops once nombre
// words are taken.
std::vector<std::string> ModOptions_Decouper(const char *texte, size_t nombre, size_t longueur) {
  std::vector<std::string> mots;
  for (const char *p = texte; *p != '\0' && mots.size() < nombre;) {
    if (Separateur(*p)) {
      ++p;
      continue;
    }
    const char *debut = p;
    while (*p != '\0' && !Separateur(*p)) ++p;
    const size_t taille = static_cast<size_t>(p - debut);
    mots.emplace_back(debut, taille < longueur ? taille : longueur);
  }
  return mots;
}

int ModOptions_Page(const char *texte) {
  // atoi gives 0 for a text with no leading number, which lands on the first page just like a
  // missing text. For example, "2" gives index 1 and "7" gives 2.
  const int page = (texte == nullptr || *texte == '\0') ? 1 : std::atoi(texte);
  if (page < 1) return 0;
  if (page > kPagesEcran) return kPagesEcran - 1;
  return page - 1;
}

int ModOptions_IndexValeur(const std::vector<std::string> &valeurs, const char *texte, int sinon) {
  for (size_t i = 0; i < valeurs.size(); ++i) {
    if (ModOptions_Egal(valeurs[i].c_str(), texte)) return static_cast<int>(i);
  }
  return sinon;
}

long ModOptions_Nombre(const char *texte) {
  char *fin = nullptr;
  const long valeur = std::strtol(texte, &fin, 10);
  // strtol leaves fin at texte only when no digit was read, and that is the -1 case. A text such
  // as "12px" still gives 12.
  return fin == texte ? -1 : valeur;
}

bool ModOptions_FichierAdmis(const char *fichier) {
  // Refuses a leading slash or backslash and a colon anywhere, then walks each component between
  // slashes. "maps/../x" fails at its ".." component, while "a..b" passes because only a component
  // of exactly two dots is refused. An empty text is admitted.
  if (EstBarre(fichier[0]) || std::strchr(fichier, ':') != nullptr) return false;
  for (const char *p = fichier; *p != '\0';) {
    const char *debut = p;
    while (*p != '\0' && !EstBarre(*p)) ++p;
    if (p - debut == 2 && debut[0] == '.' && debut[1] == '.') return false;
    if (*p != '\0') ++p;
  }
  return true;
}

bool ModOptions_ModuleAdmis(const char *module) {
  for (const char *nom : kModulesSuite) {
    if (ModOptions_Egal(nom, module)) return true;
  }
  return false;
}

std::string ModOptions_Majuscules(const char *texte, size_t longueur) {
  std::string resultat;
  // longueur counts bytes rather than characters, since each byte is pushed on its own.
  for (const char *p = texte; *p != '\0' && resultat.size() < longueur; ++p) resultat.push_back(Majuscule(*p));
  return resultat;
}

void ModOptions_Utf16(const char *texte, wchar_t *sortie, size_t unites) {
  if (unites == 0) return;
  sortie[0] = L'\0';
  // The first call only sizes the result, terminator included. Under MB_ERR_INVALID_CHARS, invalid
  // UTF-8 makes it fail and leaves the empty text already written. For example, with unites 4 and
  // five converted units, three units are kept; if the third is a high surrogate, it is dropped
  // too.
  const int requis = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, texte, -1, nullptr, 0);
  if (requis <= 0) return;
  std::wstring large(static_cast<size_t>(requis), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, texte, -1, large.data(), requis) != requis) return;
  large.resize(static_cast<size_t>(requis) - 1);
  if (large.size() >= unites) {
    large.resize(unites - 1);
    // A character outside the basic plane is two units: never keep half of it.
    if (!large.empty() && large.back() >= 0xD800 && large.back() <= 0xDBFF) large.pop_back();
  }
  std::memcpy(sortie, large.c_str(), (large.size() + 1) * sizeof(wchar_t));
}

bool ModOptions_Egal(const char *a, const char *b) {
  // The final compare makes a prefix unequal: "AB" against "ABC" ends with the terminator against
  // 'C'.
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (Majuscule(*a) != Majuscule(*b)) return false;
  }
  return *a == *b;
}
