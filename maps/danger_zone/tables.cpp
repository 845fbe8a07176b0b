/*
 * Builds the Danger Zone tables at compile time: the pack's files, the resources with their stock
 * flags and row columns, the stage rows and the profiles. Each profile's pair list grows from an
 * earlier list through With. WrittenRow derives the row to write by setting each paired resource's
 * column in the host stage's stock row. HostData hands out these tables with the unrecorded
 * values, or a test's data when the seam is built in.
 */
#include "maps/danger_zone/tables.h"

#include "common/host/host_game.h"

namespace TarnMaps::DangerZone {
namespace {

// Not recorded: only the released pack and the supported game can give these values,
// and an empty one never matches.
constexpr char kNotRecorded[] = "";
constexpr uint32_t N = kNoResource;

// Rows are {id, type, stock flag words, stage-row column, stored name}, listed by column; column 4
// is never named, which matches the N in the fifth word of stage 43's stock row.
constexpr DangerZoneResource kResources[kResourceCount] = {
    {22699, 27, {6422436, 3221237165}, 0, kNotRecorded},  // stage model
    {22700, 28, {5951908, 3221237166}, 1, kNotRecorded},  // its textures
    {22708, 39, {174212, 3221237167}, 2, kNotRecorded},   // effect model
    {22709, 40, {2291924, 3221237168}, 3, kNotRecorded},  // effect textures
    {22704, 30, {26976, 0}, 5, kNotRecorded},             // animated set pieces
    {22705, 38, {8528, 0}, 6, kNotRecorded},              // collision clip
    {22701, 36, {688, 0}, 7, kNotRecorded},               // physics
    {22706, 37, {64928, 0}, 8, kNotRecorded},             // "UNDD" data
    {22702, 31, {3760, 0}, 9, kNotRecorded},              // scene lighting
    {22703, 0, {20928, 0}, 10, kNotRecorded},             // probe board
    {22707, 4, {0, 0}, 11, kNotRecorded},                 // stage table
};

constexpr StageRow kDojoStock = {14588, 14589, N, N, N, N, 14594, 14590, 14595, 14591, 14592, 14596, N};
constexpr StageRow kStage13Stock = {14438, 14439, 18089, 18090, N,     14443, 14444,
                                    14440, 14445, 14441, 14442, 14446, 21631};

// A profile's pairs: the earlier profile's, then one more in the first unused slot.
struct PairList {
  ResourcePair pairs[kPairSlots];

  // Works on a copy, so earlier lists stay as they were; the pair goes into the first slot whose
  // fileIndex is kNoFile, and is dropped when all eleven slots are used.
  constexpr PairList With(uint32_t resourceId, int32_t fileIndex) const {
    PairList list = *this;
    for (ResourcePair& pair : list.pairs) {
      if (pair.fileIndex == kNoFile) {
        pair = {resourceId, fileIndex};
        break;
      }
    }
    return list;
  }
};

// Every slot is marked unused explicitly, because a zero-initialised pair would have fileIndex 0
// and count as a pair for file 0.
constexpr PairList NoPairs() {
  PairList list{};
  for (ResourcePair& pair : list.pairs) pair = {0, kNoFile};
  return list;
}

// Seven pairs, files 0 to 6: model, textures, effect model and textures, clip, physics and UNDD.
constexpr PairList kPrudent =
    NoPairs().With(22699, 0).With(22700, 1).With(22708, 2).With(22709, 3).With(22705, 4).With(22701, 5).With(22706, 6);
constexpr PairList kProbes = kPrudent.With(22703, 7);
constexpr PairList kSetPieces = kProbes.With(22704, 9);
constexpr PairList kStageTable = kSetPieces.With(22707, 10);
// The raw list pairs lighting 22702 with file 8, the .SCENE; the converted list builds on kProbes
// with file 11, the .SCENEPC, so it has neither set pieces nor the stage table.
constexpr PairList kRawScene = kStageTable.With(22702, 8);
constexpr PairList kConvertedScene = kProbes.With(22702, 11);
// Pairs set pieces 22704 with file 12, the .CHARDATPC, where kSetPieces used file 9, the .CHARDAT.
constexpr PairList kComplete = kConvertedScene.With(22704, 12);

// The stock row with the column of each pair that names a file set to its resource.
constexpr StageRow WrittenRow(const StageRow& stock, const PairList& list) {
  StageRow row = stock;
  for (const ResourcePair& pair : list.pairs) {
    if (pair.fileIndex == kNoFile) continue;
    for (const DangerZoneResource& resource : kResources) {
      // Ids are looked up in kResources rather than HostData(), so written rows are fixed at
      // compile time. For kPrudent on the Dojo row, columns 0, 1, 2, 3, 6, 7 and 8 become 22699,
      // 22700, 22708, 22709, 22705, 22701 and 22706, while 14591, 14592, 14596 and the N in
      // columns 4, 5 and 12 stay.
      if (resource.id == pair.resourceId) row[resource.column] = resource.id;
    }
  }
  return row;
}

constexpr DangerZoneProfile Profile(const char* description, uint32_t stage, uint32_t controller, const StageRow& stock,
                                    const PairList& list) {
  DangerZoneProfile profile{description, stage, controller, {}, stock, WrittenRow(stock, list)};
  // A C array member cannot be initialised from another array, so the pairs are copied after
  // construction.
  for (size_t i = 0; i < kPairSlots; ++i) profile.pairs[i] = list.pairs[i];
  return profile;
}

// Carries the exe digest from the shared game header but no bank name, thumbnail digest or 21149
// name; StoredBytesAre never matches the empty span.
const DangerZoneHostData kRecorded{
    DangerZoneFiles, DangerZoneResources, DangerZoneMixes, kNotRecorded, vesk::game::kGameExeSha256, kNotRecorded, {}};
#ifdef VESK_TEST_SEAMS
const DangerZoneHostData* g_testData = nullptr;
#endif

}  // namespace

// Indices here are the profiles' fileIndex values; 11 and 12 are the converted .SCENEPC and
// .CHARDATPC.
const DangerZoneFile DangerZoneFiles[kFileCount] = {
    {"maps\\BrindleDangerZone\\DANGER_ZONE.TMC", 18574624, kNotRecorded},
    {"maps\\BrindleDangerZone\\DANGER_ZONE.TMCL", 13131904, kNotRecorded},
    {"maps\\BrindleDangerZone\\DANGER_ZONE_EFF.TMC", 470096, kNotRecorded},
    {"maps\\BrindleDangerZone\\DANGER_ZONE_EFF.TMCL", 4309120, kNotRecorded},
    {"maps\\BrindleDangerZone\\DANGER_ZONE.CLIP", 8528, kNotRecorded},
    {"maps\\BrindleDangerZone\\DANGER_ZONE.PHYD", 1168, kNotRecorded},
    {"maps\\BrindleDangerZone\\DANGER_ZONE.UNDD", 64928, kNotRecorded},
    {"maps\\BrindleDangerZone\\DANGER_ZONE.COL10", 20928, kNotRecorded},
    {"maps\\BrindleDangerZone\\DANGER_ZONE.SCENE", 3840, kNotRecorded},
    {"maps\\BrindleDangerZone\\DANGER_ZONE.CHARDAT", 196640, kNotRecorded},
    {"maps\\BrindleDangerZone\\DANGER_ZONE.TABLE", 916, kNotRecorded},
    {"maps\\BrindleDangerZone\\DANGER_ZONE.SCENEPC", 3680, kNotRecorded},
    {"maps\\BrindleDangerZone\\DANGER_ZONE.CHARDATPC", 195104, kNotRecorded},
};

const DangerZoneResource DangerZoneResources[kResourceCount] = {
    kResources[0], kResources[1], kResources[2], kResources[3], kResources[4],  kResources[5],
    kResources[6], kResources[7], kResources[8], kResources[9], kResources[10],
};

const StageRow kDojoStockRow = kDojoStock;
const StageRow kStage13StockRow = kStage13Stock;
const StageRow kDangerZoneStockRow = {22699, 22700, 22708, 22709, N,     22704, 22705,
                                      22701, 22706, 22702, 22703, 22707, N};

// Profiles 1 to 7 host on the Dojo, stage 27, and differ only in their pair lists; profile 8 puts
// kComplete on stage 13 with that stage's stock row and controller.
const DangerZoneProfile DangerZoneProfiles[kProfileCount] = {
    Profile("prudent : modele + effets + clip/PHYD/UNDD ; eclairage, sondes et table du Dojo ; animations desactivees",
            kDojoStage, kDojoController, kDojoStock, kPrudent),
    Profile("+ planche de sondes convertie (col10)", kDojoStage, kDojoController, kDojoStock, kProbes),
    Profile("+ char_dat de Danger Zone (col5) : les animations du decor", kDojoStage, kDojoController, kDojoStock,
            kSetPieces),
    Profile("+ table col11 de Danger Zone, brute", kDojoStage, kDojoController, kDojoStock, kStageTable),
    Profile("+ SCENE PS4 brut (col9) : non converti, echec attendu", kDojoStage, kDojoController, kDojoStock,
            kRawScene),
    Profile("profil 2 + SCENE CONVERTI : le vrai eclairage de Danger Zone", kDojoStage, kDojoController, kDojoStock,
            kConvertedScene),
    Profile("profil 6 + char_dat CONVERTI : les plateformes et leurs animations", kDojoStage, kDojoController,
            kDojoStock, kComplete),
    Profile("profil 7 heberge sur le stage 13 au lieu du Dojo", kProfile8Stage, kStage13Controller, kStage13Stock,
            kComplete),
};

// Optimized and Compatible share the size 299008, so their files are told apart only by path and
// digest.
const DangerZoneMix DangerZoneMixes[kMixCount] = {
    {"Optimized",
     "maps\\BrindleDangerZone\\DNZ-explosions-optimized.xws",
     299008,
     kNotRecorded,
     {"Mix: Optimized", "Explosion pairs exchanged: cue3/4 and cue5/6."}},
    {"Compatible",
     "maps\\BrindleDangerZone\\DNZ-explosions-vor6-adpcm.xws",
     299008,
     kNotRecorded,
     {"Mix: Compatible", nullptr}},
    {"Original",
     "maps\\BrindleDangerZone\\DNZ-original-ps4.xws",
     1478656,
     kNotRecorded,
     {"Mix: Original (Tarn PS4 bank 22738)", nullptr}},
    {"Ambience",
     "maps\\BrindleDangerZone\\DNZ-ambience.xws",
     5214208,
     kNotRecorded,
     {"Mix: Ambience", "Ambience: 12 reconstructed cues; optimized explosions unchanged."}},
};

// Without VESK_TEST_SEAMS this always returns the recorded tables.
const DangerZoneHostData& HostData() {
#ifdef VESK_TEST_SEAMS
  if (g_testData != nullptr) return *g_testData;
#endif
  return kRecorded;
}

#ifdef VESK_TEST_SEAMS
// Null returns HostData to the recorded tables.
void SetHostDataForTest(const DangerZoneHostData* data) { g_testData = data; }
#endif

// Searches HostData(), so under a test seam the test's resource rows are searched; the first row
// with the id wins.
const DangerZoneResource* ResourceRow(uint32_t id) {
  for (const DangerZoneResource& resource : HostData().resources) {
    if (resource.id == id) return &resource;
  }
  return nullptr;
}

}  // namespace TarnMaps::DangerZone
