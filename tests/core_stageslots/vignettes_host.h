// The host's stage-select pictures on a real Direct3D 9 device (wine's, under Xvfb),
// laid as the host lays them: pictures 0xCA0019 to 0xCA001C in group 0xCA with their
// 48-byte resource records, the group's texinfo section, handles, 64-byte texture blocks,
// 124 x 72 L8 index textures and 256 x 8 A8R8G8B8 palette textures; the thumbnail files
// in a folder of their own; the frame's log read back.
#pragma once

#include <windows.h>

#include <d3d9.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "core/frame/frame.h"
#include "core/stages/stage_select_handlers.h"
#include "core/stages/stage_slots_table.h"
#include "core/stages/stage_slots_vignettes.h"
#include "testsupport/fake_host.h"
#include "testsupport/fake_stages.h"

namespace vesk::test::vignettes {

inline constexpr uint32_t kFaceTexture = 0x7CF680;
inline constexpr uint32_t kGroups = 0x20825D4, kRows = 0x20825D8;
inline constexpr uint32_t kGroupe = 0xCA;
inline constexpr uint32_t kStageMenuClass = 0xC0D2CC;
inline constexpr uint32_t kStageMenuSlot = 0xC0D350;
inline constexpr uint32_t kStageMenuUpdate = 0x72BF30;
inline constexpr uint32_t kImageRecord = 0x7D5B90;
inline constexpr uint32_t kImageTexinfo = 0x7D5B20;
inline const std::vector<uint8_t> kEntreeImage = {0x55, 0x8B, 0xEC, 0x56, 0x8B, 0x75, 0x08};

// Free places of the host image.
inline constexpr uint32_t kRowTable = 0x1900000;
inline constexpr uint32_t kBlock = 0x1902000, kO1 = 0x40, kO2 = 0x100;
inline constexpr uint32_t kSection = kBlock + kO2;
inline constexpr uint32_t kRecords = 0x1903000;
inline constexpr uint32_t kCells = 0x1904000;
inline constexpr uint32_t kPremierK = 20, kEntrees = 30;

// The host's pictures: id, palette row fraction.
struct ImageHote {
  uint32_t id;
  float fraction;
};
inline constexpr ImageHote kImages[] = {{0xCA0019, 0.0625f}, {0xCA001A, 0.1875f}, {0xCA001B, 0.3125f}, {0xCA001C, 0.9375f}};
inline constexpr int kRangs[] = {0, 1, 2, 7};

inline uint32_t Bas(uintptr_t adresse) { return static_cast<uint32_t>(adresse); }
inline uint32_t HostAddress(uint32_t offset) { return Bas(vesk::HostAt(offset)); }
inline uint32_t Record(int i) { return kRecords + 48 * i; }
inline uint32_t Cellule(int i) { return kCells + 0x200 * i; }

// GameFaceTexture: the record of each laid picture but the one hidden.
inline uint32_t g_cacherImage = 0;
inline uint32_t FaceTexture(uint32_t image) {
  if (image == g_cacherImage) return 0;
  for (int i = 0; i < 4; ++i)
    if (kImages[i].id == image) return HostAddress(Record(i));
  return 0;
}

// A thumbnail file's bytes, different for each seed: indices then palette.
inline std::vector<uint8_t> Raw8(int graine, size_t taille = 9952) {
  std::vector<uint8_t> octets(taille);
  for (size_t i = 0; i < taille; ++i) octets[i] = static_cast<uint8_t>(i * (2 * graine + 1) + i / 124 + graine);
  return octets;
}

inline void EcrireFichier(const std::wstring& chemin, const std::vector<uint8_t>& octets) {
  const HANDLE f = CreateFileW(chemin.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD n = 0;
  WriteFile(f, octets.data(), static_cast<DWORD>(octets.size()), &n, nullptr);
  CloseHandle(f);
}

inline std::wstring DossierTemporaire(const wchar_t* nom) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  std::wstring dossier = std::wstring(temp) + nom + std::to_wstring(GetCurrentProcessId()) + L"\\";
  CreateDirectoryW(dossier.c_str(), nullptr);
  return dossier;
}

// The frame's log for this executable.
inline std::string g_journal;
inline void OuvrirJournal(const std::wstring& dossier) {
  g_journal.assign(dossier.begin(), dossier.end());
  g_journal += "journal.log";
  Frame_Preparer();
  Journal_Ouvrir(g_journal.c_str());
}
inline std::string LireJournal() {
  std::string texte;
  const HANDLE f = CreateFileA(g_journal.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return texte;
  char tampon[4096];
  DWORD lus = 0;
  while (ReadFile(f, tampon, sizeof tampon, &lus, nullptr) && lus != 0) texte.append(tampon, lus);
  CloseHandle(f);
  std::erase(texte, '\r');  // the log is written in text mode
  return texte;
}
// A log line's event and numbers, as "StageSlots event a b c".
inline bool Note(const std::string& ligne) { return LireJournal().find(" StageSlots " + ligne + "\n") != std::string::npos; }
inline size_t Compte(const std::string& ligne) {
  const std::string texte = LireJournal();
  const std::string motif = " StageSlots " + ligne + "\n";
  size_t n = 0;
  for (size_t at = texte.find(motif); at != std::string::npos; at = texte.find(motif, at + 1)) ++n;
  return n;
}

inline IDirect3DTexture9* Texture(IDirect3DDevice9* device, UINT w, UINT h, D3DFORMAT format, uint8_t motif) {
  IDirect3DTexture9* t = nullptr;
  if (FAILED(device->CreateTexture(w, h, 1, 0, format, D3DPOOL_MANAGED, &t, nullptr))) return nullptr;
  D3DLOCKED_RECT l{};
  if (SUCCEEDED(t->LockRect(0, &l, nullptr, 0))) {
    for (UINT y = 0; y < h; ++y) std::memset(static_cast<uint8_t*>(l.pBits) + y * l.Pitch, motif, l.Pitch);
    t->UnlockRect(0);
  }
  return t;
}

struct TexturesImage {
  IDirect3DTexture9* index = nullptr;
  IDirect3DTexture9* palette = nullptr;
};

// handle -> +8 of its 64-byte block -> the texture; the block's other bytes a pattern.
inline void PoserPoignee(uint32_t poignee, IDirect3DTexture9* texture) {
  const uint32_t bloc = poignee + 0x40;
  for (uint32_t b = 0; b < 64; ++b) *Host(bloc + b) = static_cast<uint8_t>(0x30 + b + (poignee >> 4));
  WriteHostU32(poignee, HostAddress(bloc + 8));
  WriteHostU32(bloc + 8, Bas(reinterpret_cast<uintptr_t>(texture)));
}

// The four pictures of group 0xCA; their textures, made on the device.
inline std::vector<TexturesImage> PoserImages(IDirect3DDevice9* device) {
  std::vector<TexturesImage> textures;
  WriteHostU32(kGroups, kGroupe + 1);
  WriteHostU32(kRows, HostAddress(kRowTable));
  WriteHostU32(kRowTable + 40 * kGroupe + 12, HostAddress(kBlock));
  WriteHostU32(kBlock + 0x20, kO1);
  WriteHostU32(kBlock + kO1 + 4, kO2);
  WriteHost(kSection, {'t', 'e', 'x', 'i', 'n', 'f', 'o', 0});
  WriteHostU32(kSection + 0x10, kEntrees);
  for (int i = 0; i < 4; ++i) {
    for (uint32_t b = 0; b < 48; ++b) *Host(Record(i) + b) = static_cast<uint8_t>(0xA0 + 4 * i + b);
    WriteHostU32(Record(i) + 0x14, kPremierK + i);
    TexturesImage t{Texture(device, 124, 72, D3DFMT_L8, 0x11), Texture(device, 256, 8, D3DFMT_A8R8G8B8, 0x22)};
    textures.push_back(t);
    PoserPoignee(Cellule(i), t.index);
    PoserPoignee(Cellule(i) + 0x100, t.palette);
    const uint32_t entree = kSection + 0x20 + 12 * (kPremierK + i);
    WriteHostU32(entree, HostAddress(Cellule(i)));
    WriteHostU32(entree + 4, HostAddress(Cellule(i) + 0x100));
    std::memcpy(Host(entree + 8), &kImages[i].fraction, 4);
  }
  stages::PlantHostFunction(kFaceTexture, reinterpret_cast<const void*>(&FaceTexture));
  return textures;
}

// The device goes before the process ends, after the module's textures and the host's
// pictures laid on it: a device still alive at the exit has Wine cut its render thread off
// with its GL context current, after which the GL library's exit may find its heap broken.
inline void LacherDevice(TestDevice*& device, std::vector<TexturesImage>& hote) {
  for (const TexturesImage& t : hote) {
    if (t.index != nullptr) t.index->Release();
    if (t.palette != nullptr) t.palette->Release();
  }
  hote.clear();
  delete device;
  device = nullptr;
}

// A texture's level 0 read back: rows of `octets` bytes.
inline std::vector<uint8_t> Relire(IDirect3DTexture9* t, size_t octets, UINT rangees) {
  std::vector<uint8_t> sortie;
  D3DLOCKED_RECT l{};
  if (FAILED(t->LockRect(0, &l, nullptr, D3DLOCK_READONLY))) return sortie;
  for (UINT y = 0; y < rangees; ++y) {
    const auto* r = static_cast<const uint8_t*>(l.pBits) + y * l.Pitch;
    sortie.insert(sortie.end(), r, r + octets);
  }
  t->UnlockRect(0);
  return sortie;
}

// The worker's step 10 over the compiled table, the host's stage-select code stock.
inline void EtapeNiveaux() {
  for (uint32_t entree : {0x724EE0u, 0x7250F0u}) WriteHost(entree, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08});
  WriteHost(kImageRecord, kEntreeImage);
  WriteHost(kImageTexinfo, kEntreeImage);
  WriteHostU32(kStageMenuSlot, HostAddress(kStageMenuUpdate));
  ContexteGestionnaires contexte;
  contexte.base = vesk::HostBase();
  contexte.trouves = 27;
  contexte.nombre = 30;
  contexte.lire = [](const wchar_t* s, const wchar_t* c, const wchar_t* d, wchar_t* sortie, size_t taille) {
    return StageSlots_LireDans(TableStageSlots, true, s, c, d, sortie, taille);
  };
  StageSlots_EtapeNiveaux(contexte);
}

// A stage-select menu object for `menu_update_before`.
struct Menu {
  alignas(16) uint32_t mots[0x80] = {};
  Menu() { mots[0] = HostAddress(kStageMenuClass); }
  uintptr_t Adresse() const { return reinterpret_cast<uintptr_t>(mots); }
};

}  // namespace vesk::test::vignettes
