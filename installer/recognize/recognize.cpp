// Recognition of a zip by its contents (never by its file name): costumes or particles,
// a stage pack with its manifest, or a plug-in zip whose main file's digest tells an
// official release from an unofficial build.
#include "installer/recognize/recognize.h"

#include <cstring>

#include "installer/zip/heap_block.h"
#include "installer/recognize/manifest.h"
#include "installer/recognize/release_digests.h"
#include "installer/zip/sha256.h"
#include "installer/zip/zip_reader.h"

namespace {

// Digests of released builds are data of the installer; an empty digest never matches.
// The builds this suite ships (VeskTools 1.6.2, VeskExtra 1.3.1, VeskRollback 0.8.2) get
// theirs from the build.
constexpr ReleaseRow ShippedReleases[ReleaseRowCount] = {
    {CardTools, "VeskTools.asi", "", "1.0"},
    {CardTools, "VeskTools.asi", "", "1.1"},
    {CardTools, "VeskTools.asi", "", "1.2"},
    {CardTools, "VeskTools.asi", "", "1.3"},
    {CardTools, "VeskTools.asi", "", "1.4"},
    {CardExtra, "VeskExtra.asi", "", "1.0"},
    {CardExtra, "VeskExtra-Backer.asi", "", "1.0 (Backer)"},
    {CardTools, "VeskTools.asi", "", "1.5"},
    {CardTools, "VeskTools.asi", "", "1.6"},
    {CardTools, "VeskTools.asi", "", "1.6.1"},
    {CardTools, "VeskTools.asi", "", "1.6.1"},
    {CardExtra, "VeskExtra.asi", "", "1.1"},
    {CardExtra, "VeskExtra-Backer.asi", "", "1.1 (Backer)"},
    {CardExtra, "VeskExtra.asi", "", "1.3"},
    {CardExtra, "VeskExtra-Backer.asi", "", "1.3 (Backer)"},
    {CardRollback, "VeskRollback.asi", "", "0.77 (beta)"},
    {CardRollback, "VeskRollback.asi", "", "0.8"},
    {CardTools, "VeskTools.asi", ReleaseToolsDigest, "1.6.2"},
    {CardExtra, "VeskExtra.asi", ReleaseExtraDigest, "1.3.1"},
    {CardExtra, "VeskExtra-Backer.asi", "", "1.3.1 (Backer)"},
    {CardRollback, "VeskRollback.asi", ReleaseRollbackDigest, "0.8.2"},
};

// The files of the user's converted costume and particle packs. Their digests depend on
// the user's own game files and are left empty until known; the extra plug-in checks
// the same table.
constexpr CostumeRow ShippedCostumes[CostumeRowCount + CostumeAltCount] = {
    {CostumeGroupClassic, "DLC/990015/990015.bcm", 180, ""},
    {CostumeGroupClassic, "DLC/990015/data/990015.bin", 6202, ""},
    {CostumeGroupClassic, "DLC/990015/data/990015.blp", 2016, ""},
    {CostumeGroupClassic, "DLC/990015/data/990015.lnk", 171933696, ""},
    {CostumeGroupV2, "DLC/990016/990016.bcm", 542, ""},
    {CostumeGroupV2, "DLC/990016/data/990016.bin", 50006, ""},
    {CostumeGroupV2, "DLC/990016/data/990016.blp", 26296, ""},
    {CostumeGroupV2, "DLC/990016/data/990016.lnk", 2361368576ull, ""},
    {CostumeGroupParticles, "common.lnk", 282050560, ""},
    {CostumeGroupV2, "DLC/990016/data/990016.bin", 35186, ""},
    {CostumeGroupV2, "DLC/990016/data/990016.blp", 18496, ""},
    {CostumeGroupV2, "DLC/990016/data/990016.lnk", 2355961856ull, ""},
};

// Bits of the costume result: the classic set, the v2 set and the particles; ClassifyCostumesZip
// ORs them together, so 3 means both costume sets.
constexpr int FlagClassic = 1;
constexpr int FlagV2 = 2;
constexpr int FlagParticles = 4;
// Same value as FlagParticles: a result of exactly 4 means the zip held only particle files, since
// particles mixed with costumes give -1.
constexpr int ClassifyParticles = 4;
constexpr char ManifestName[] = "manifest.json";
constexpr char ScriptsFolder[] = "scripts/";

// Card 2's main files, the supporters' edition first.
constexpr const char* ExtraMainFiles[] = {"VeskExtra-Backer.asi", "VeskExtra.asi", "VeskBonus.asi",
                                          "Tarn-OpenBurst.asi", "VozoroZudozivu.asi"};

// Folds only ASCII A..Z; every other byte, including bytes of UTF-8 names, must match exactly.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool EqualNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  // The loop stops at the first NUL; the strings are equal only if both end here, so a longer a or
  // b leaves one nonzero character.
  return *a == *b;
}

// text may be longer than start; a text that ends before start does fails.
bool StartsNoCase(const char* text, const char* start) {
  for (; *start; ++text, ++start)
    if (!*text || LowerAscii(*text) != LowerAscii(*start)) return false;
  return true;
}

// The entry's name with the top folder skipped, or null when it is shorter.
const char* Skipped(const ZipEntry& entry, size_t prefix) {
  // A name exactly as long as the prefix, such as the top folder's own entry "Pack/" with prefix
  // 5, gives an empty string rather than null.
  return std::strlen(entry.name) >= prefix ? entry.name + prefix : nullptr;
}

// Exact, case-sensitive match of the name after the prefix; names shorter than the prefix are
// passed over.
const ZipEntry* FindSkipped(const char* name, size_t prefix) {
  for (uint32_t i = 0; i < ZipEntryCount; ++i) {
    const char* n = Skipped(ZipEntries[i], prefix);
    if (n && std::strcmp(n, name) == 0) return &ZipEntries[i];
  }
  return nullptr;
}

// A plug-in file in the zip's root (after the top folder) or in its "scripts/" folder.
const ZipEntry* PluginMatch(const char* file, size_t prefix) {
  for (uint32_t i = 0; i < ZipEntryCount; ++i) {
    const char* n = Skipped(ZipEntries[i], prefix);
    if (!n) continue;
    // The "scripts/" folder is matched in any case; after it, or at the root, any further "/"
    // rejects the entry, so "scripts/old/VeskTools.asi" is no match.
    if (StartsNoCase(n, ScriptsFolder)) n += sizeof ScriptsFolder - 1;
    if (!std::strchr(n, '/') && EqualNoCase(n, file)) return &ZipEntries[i];
  }
  return nullptr;
}

int CostumeFlag(const char* name) {
  // Only the main rows are searched; the alternative rows repeat the paths of rows 5..7, so they
  // would give the same group.
  for (int row = 0; row < CostumeRowCount; ++row) {
    if (std::strcmp(name, CostumePackDigests[row].path) != 0) continue;
    const int group = CostumePackDigests[row].group;
    // Exact, case-sensitive path match; any group other than classic or v2 maps to FlagParticles.
    return group == CostumeGroupClassic ? FlagClassic : group == CostumeGroupV2 ? FlagV2 : FlagParticles;
  }
  return 0;
}

// True only when all three alternative rows are present at their alternative sizes, e.g.
// data/990016.bin of 35186 bytes rather than 50006; one file missing or of another size gives
// false.
bool EarlierV2Set(size_t prefix) {
  for (int i = 0; i < CostumeAltCount; ++i) {
    const CostumeRow& alt = CostumePackDigests[CostumeRowCount + i];
    const ZipEntry* entry = FindSkipped(alt.path, prefix);
    if (!entry || entry->uncompressedSize != alt.size) return false;
  }
  return true;
}

void SetReason(const char* text) {
  // strncpy leaves a text of 259 or more characters unterminated, so the last byte is set by hand.
  std::strncpy(CostumeReason, text, sizeof CostumeReason - 1);
  CostumeReason[sizeof CostumeReason - 1] = 0;
}

// Wide label built from ASCII pieces, cut at the label's capacity.
struct Label {
  wchar_t* text;
  size_t length = 0;
  explicit Label(wchar_t* buffer) : text(buffer) { text[0] = 0; }
  // Every Add stops one character short of RecognizeLabelCapacity so the NUL always fits; most
  // limits how many characters of piece are taken, as with the first 8 of a digest.
  Label& Add(const char* piece, size_t most = size_t(-1)) {
    for (size_t i = 0; piece[i] && i < most && length + 1 < RecognizeLabelCapacity; ++i)
      text[length++] = wchar_t(static_cast<unsigned char>(piece[i]));
    text[length] = 0;
    return *this;
  }
  Label& Add(const wchar_t* piece) {
    for (size_t i = 0; piece[i] && length + 1 < RecognizeLabelCapacity; ++i) text[length++] = piece[i];
    text[length] = 0;
    return *this;
  }
  Label& Add(int number) {
    char digits[16];
    int n = 0;
    // Negating in unsigned arithmetic keeps the most negative int in range; digits are gathered
    // lowest first, the sign appended, then reversed, so -305 collects "503-" and is added as
    // "-305".
    unsigned value = number < 0 ? 0u - unsigned(number) : unsigned(number);
    do digits[n++] = char('0' + value % 10); while (value /= 10);
    if (number < 0) digits[n++] = '-';
    char ordered[16];
    for (int i = 0; i < n; ++i) ordered[i] = digits[n - 1 - i];
    ordered[n] = 0;
    return Add(ordered);
  }
};

// Step 3: a stage pack; the parse error (if any) stays in the label as the reason.
bool RecognizeStagePack(Label& label) {
  // The size is checked before extraction so a manifest over the limit is never read; such a zip
  // gets no reason here and goes on to the plug-in check.
  const ZipEntry* manifest = ZipFindEntry(ManifestName);
  if (!manifest || manifest->uncompressedSize > ManifestMaxBytes) return false;
  uint8_t* text = ZipExtractEntry(manifest);
  if (!text) {
    label.Add("Cannot read manifest.json.");
    return false;
  }
  const wchar_t* error = ParseManifest(reinterpret_cast<const char*>(text));
  // The text is freed right after parsing; the label needs only PackName and PackFileCount, which
  // ParseManifest fills.
  HeapBlockFree(text);
  if (error) label.Add(error);
  else label.Add("Stage pack \"").Add(PackName).Add("\", ").Add(PackFileCount).Add(" files");
  // The file rows are freed after every parse, successful or not, since only the name and count
  // are used.
  FreePackFiles();
  return !error;
}

// Step 4: the main plug-in file and its card, or null.
const ZipEntry* MainPluginFile(size_t prefix, int* card) {
  // The order decides a zip holding several main files: VeskTools before Rollback, Rollback before
  // any Extra file, and the supporters' edition before the plain one.
  if (const ZipEntry* e = PluginMatch("VeskTools.asi", prefix)) return *card = CardTools, e;
  if (const ZipEntry* e = PluginMatch("VeskRollback.asi", prefix)) return *card = CardRollback, e;
  for (const char* file : ExtraMainFiles)
    if (const ZipEntry* e = PluginMatch(file, prefix)) return *card = CardExtra, e;
  return nullptr;
}

const ReleaseRow* FindRelease(int card, const char* digest) {
  for (int i = 0; i < ReleaseTableCount; ++i) {
    const ReleaseRow& row = ReleaseTable[i];
    // The card must match as well as the digest; rows with an empty digest are skipped, so an
    // empty digest from a failed hash matches no row.
    if (row.card == card && row.sha256[0] && std::strcmp(row.sha256, digest) == 0) return &row;
  }
  return nullptr;
}

int RecognizeOpenZip(wchar_t* labelText, int* official) {
  Label label(labelText);
  const size_t top = ZipTopFolderLength();
  // The zip's root is tried first; the top folder is skipped only when the root gives no costume
  // file at all, so a fault at the root (-1) is not retried.
  int kind = ClassifyCostumesZip(0);
  if (kind == 0 && top) kind = ClassifyCostumesZip(top);
  if (kind < 0) {
    label.Add("Costumes zip not recognized (").Add(CostumeReason).Add(").");
    return -1;
  }
  // Reached only when particles stand alone; a mix was already turned into -1.
  if (kind == ClassifyParticles) {
    label.Add("PS4 costume particles: common.lnk");
    *official = 1;
    return CardParticles;
  }
  if (kind > 0) {
    // With kind 3 both names appear joined by ", "; with 1 or 2 the empty pieces add nothing.
    label.Add("PS4 costumes: ").Add(kind & FlagClassic ? "classic costumes (990015)" : "");
    label.Add(kind == (FlagClassic | FlagV2) ? ", " : "").Add(kind & FlagV2 ? "v2 costumes (990016)" : "");
    *official = 1;
    return CardCostumes;
  }
  // A stage pack that fails to parse leaves its error in the label and goes on to the plug-in
  // check.
  if (RecognizeStagePack(label)) {
    *official = 1;
    return CardContent;
  }

  int card = -1;
  const ZipEntry* main = MainPluginFile(top, &card);
  if (!main) {
    // A manifest error already in the label stays as the reason; only an empty label gets the
    // generic text.
    if (label.length == 0) label.Add(NotSuiteZipText);
    return -1;
  }
  // A main plug-in file was found, so any stage-pack error text is dropped and the label starts
  // again.
  label = Label(labelText);
  uint8_t* bytes = ZipExtractEntry(main);
  if (!bytes) {
    label.Add("The zip is damaged (CRC error).");
    return -1;
  }
  char digest[Sha256HexCapacity];
  // A failed hash leaves an empty digest, which FindRelease never matches, so the zip is labelled
  // unofficial with empty brackets.
  if (!Sha256Buffer(bytes, size_t(main->uncompressedSize), digest)) digest[0] = 0;
  HeapBlockFree(bytes);
  if (const ReleaseRow* release = FindRelease(card, digest)) {
    label.Add("Official release ").Add(release->label);
    *official = 1;
  } else {
    // Only the first 8 hex characters of the digest are shown.
    label.Add("Unofficial build (").Add(digest, 8).Add(")");
  }
  // official stays 0 unless a release row matched.
  return card;
}

}  // namespace

// The tables in use; by default they point at the shipped tables above.
const ReleaseRow* ReleaseTable = ShippedReleases;
int ReleaseTableCount = ReleaseRowCount;
const CostumeRow* CostumePackDigests = ShippedCostumes;
int CostumeEarlierV2 = 0;
char CostumeReason[260];

const CostumeRow* CostumeRowFor(int row) {
  // Example: with the earlier set found, row 6 maps to index 9 + 6 - 5 = 10, its alternative; rows
  // outside 5..7 map to themselves.
  const bool alternative = CostumeEarlierV2 && row >= CostumeAltFirst && row < CostumeAltFirst + CostumeAltCount;
  return &CostumePackDigests[alternative ? CostumeRowCount + row - CostumeAltFirst : row];
}

size_t ZipTopFolderLength() {
  if (ZipEntryCount == 0) return 0;
  const char* first = ZipEntries[0].name;
  const char* slash = std::strchr(first, '/');
  if (!slash) return 0;
  // The length includes the slash: for "Pack/a.asi" it is 5, kept only if every other entry also
  // starts with "Pack/"; a first entry without a slash, or any entry elsewhere, gives 0.
  const size_t length = size_t(slash - first) + 1;
  for (uint32_t i = 1; i < ZipEntryCount; ++i)
    if (std::strncmp(ZipEntries[i].name, first, length) != 0) return 0;
  return length;
}

int ClassifyCostumesZip(size_t prefix) {
  CostumeReason[0] = 0;
  // Decided before the loop so that CostumeRowFor picks the right sizes for rows 5..7 below.
  CostumeEarlierV2 = EarlierV2Set(prefix) ? 1 : 0;
  int flags = 0;
  bool unknown = false;
  for (uint32_t i = 0; i < ZipEntryCount; ++i) {
    const char* name = Skipped(ZipEntries[i], prefix);
    // manifest.json is ignored: it counts neither as a costume file nor as an unknown one.
    if (name && std::strcmp(name, ManifestName) == 0) continue;
    // A name shorter than the prefix counts as unknown.
    const int flag = name ? CostumeFlag(name) : 0;
    flags |= flag;
    if (!flag) unknown = true;
  }
  // No costume file at all: not a costumes zip, so the caller tries the other kinds.
  if (!flags) return 0;
  if (unknown) {
    SetReason("unknown file in the costumes zip");
    return -1;
  }
  // Only groups that appeared are checked, but within each every row must be present at its exact
  // size; the first missing or mis-sized path becomes the reason.
  for (int row = 0; row < CostumeRowCount; ++row) {
    const CostumeRow* expected = CostumeRowFor(row);
    if (!(flags & CostumeFlag(expected->path))) continue;
    const ZipEntry* entry = FindSkipped(expected->path, prefix);
    if (!entry || entry->uncompressedSize != expected->size) {
      SetReason(expected->path);
      return -1;
    }
  }
  // Particles together with either costume set are a fault even when every file is right.
  if ((flags & FlagParticles) && (flags & (FlagClassic | FlagV2))) {
    SetReason("particles must be in their own zip");
    return -1;
  }
  return flags;
}

int RecognizeZip(const wchar_t* path, wchar_t* label, int* official) {
  *official = 0;
  // Both outputs are reset first so that every return leaves them defined.
  label[0] = 0;
  if (const wchar_t* error = ZipOpen(path)) {
    Label(label).Add(error);
    // ZipClose runs even though opening failed.
    ZipClose();
    return -1;
  }
  const int card = RecognizeOpenZip(label, official);
  ZipClose();
  return card;
}

int ZipHoldsComponentFile(const wchar_t* path, const char* name) {
  // ZipOpen returns null on success, so the plug-in search runs only on an opened zip; the zip is
  // closed either way.
  const int found = !ZipOpen(path) && PluginMatch(name, ZipTopFolderLength()) ? 1 : 0;
  ZipClose();
  return found;
}

int ZipContainsFile(const wchar_t* path, const char* name) {
  int found = 0;
  if (!ZipOpen(path)) {
    for (uint32_t i = 0; i < ZipEntryCount && !found; ++i) {
      const char* slash = std::strrchr(ZipEntries[i].name, '/');
      // Only the last path element is compared, in any case; a folder entry ending in "/" gives an
      // empty element.
      found = EqualNoCase(slash ? slash + 1 : ZipEntries[i].name, name) ? 1 : 0;
    }
  }
  ZipClose();
  return found;
}
