#include "maps/danger_zone/dnz_preview.h"

#include <cstring>
#include <memory>
#include <new>

#include "common/code/code_patch.h"
#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/host/host_call.h"
#include "common/memory/guarded.h"
#include "common/memory/low_memory.h"
#include "maps/frame/frame.h"
#include "maps/frame/host_check.h"
#include "maps/frame/host_tables.h"
#include "maps/frame/part_helpers.h"
#include "maps/frame/soft_data.h"

#if defined(__i386__)
// The i686 entry's view of the part: the host function it calls first, and what it
// calls once that has returned.
extern "C" {
extern uint32_t tarn_dnzPreviewCallee;
void tarn_DnzPreviewAfter(uint32_t index);
uint32_t tarn_dnzPreviewCallee = 0;
void tarn_DnzPreviewAfter(uint32_t index) { TarnMaps::DangerZone::ReplaceDnzSequence(index); }
}
#endif

namespace TarnMaps::DangerZone {
namespace {

constexpr char kFileRefused[] = "Refused: maps\\VeskStages\\DNZPreview.kvsd missing or invalid.";
constexpr char kHostDiffers[] = "Refused: host differs.";
constexpr char kApplied[] = "Applied v2: complete preview-only DNZ camera sequence.";
constexpr char kCallDiffers[] = "Refused: preview call differs.";
constexpr char kReplaced[] =
    "Preview v2: complete DNZ sequence queued, including second distant shot; combat unchanged.";
constexpr uint32_t kLoggedReplacements = 4;
constexpr uint32_t kHostTrackCount = 1;

constexpr size_t kTrackAlignment = 16;
constexpr size_t AlignUp(size_t n) { return (n + kTrackAlignment - 1) & ~(kTrackAlignment - 1); }
constexpr size_t kTracksHeader = AlignUp(sizeof(PreviewTracks));

using SideQueryFn = uint8_t(VESK_CDECL*)();

// Written by the part thread before the call is redirected; afterwards read, and the
// count and sequence written, only on the host thread that runs the preview.
struct PreviewState {
  uintptr_t hostBase = 0;
  uintptr_t callee = 0;
  uintptr_t sideQuery = 0;
  PreviewTracks* tracks = nullptr;
  uint32_t replacements = 0;
  PartLog log;
};
PreviewState g_state;

uint32_t HostWord(const void* pointer) {
  uint32_t value = 0;
  vesk::ToHostPointer(reinterpret_cast<uintptr_t>(pointer), &value);
  return value;
}

void DropPreviewTracks() {
  vesk::FreeLow(g_state.tracks);
  g_state.tracks = nullptr;
}

bool PreviewIsDangerZone(uintptr_t hostBase, uintptr_t sideQuery) {
  const uint8_t side = vesk::HostFunction<SideQueryFn>(sideQuery)();
  if (side > 1) return false;
  uint8_t stage = 0;
  return ReadHostBytes(hostBase + GameStageAssetRows + kStageAssetRowBytes * side, &stage, sizeof stage) &&
         stage == kDangerZoneStage;
}

// The block's sequence address when its fields are those of a Danger Zone preview.
std::optional<uint32_t> BlockSequence(uintptr_t block) {
  uint8_t byteB = 0;
  uint8_t byteA = 0;
  uint32_t wordB = 0;
  uint32_t wordA = 0;
  uint32_t sequence = 0;
  if (!ReadHostBytes(block + kBlockByteBAt, &byteB, 1) || byteB == 0) return std::nullopt;
  if (!ReadHostBytes(block + kBlockByteAAt, &byteA, 1) || byteA == 0) return std::nullopt;
  if (!ReadHostBytes(block + kBlockWordBAt, &wordB, 4) || wordB != kBlockWordB) return std::nullopt;
  if (!ReadHostBytes(block + kBlockWordAAt, &wordA, 4) || wordA != kBlockWordA) return std::nullopt;
  if (!ReadHostBytes(block + kBlockSequenceAt, &sequence, 4) || sequence == 0) return std::nullopt;
  return sequence;
}

bool HostSequenceAt(uint32_t address) {
  CameraSequence sequence{};
  return ReadHostBytes(vesk::HostPointer(address), sequence.data(), sizeof sequence) &&
         IsHostDangerZoneSequence(sequence);
}

// The replacement's fill: every group with its two tracks.
void FillSequence(PreviewTracks& tracks) {
  for (size_t group = 0; group < kCameraGroups; ++group) {
    tracks.sequence[group] = {kTracksPerGroup, HostWord(tracks.pairs[group])};
  }
}

bool Replace(uint32_t index) {
  if (g_state.tracks == nullptr || index > kPreviewIndexMax) return false;
  if (!PreviewIsDangerZone(g_state.hostBase, g_state.sideQuery)) return false;
  const uintptr_t block = g_state.hostBase + PreviewBlockAt(index);
  const std::optional<uint32_t> sequence = BlockSequence(block);
  if (!sequence || !HostSequenceAt(*sequence)) return false;
  FillSequence(*g_state.tracks);
  if (!vesk::GuardedStoreU32(block + kBlockSequenceAt, HostWord(&g_state.tracks->sequence))) return false;
  if (++g_state.replacements <= kLoggedReplacements) g_state.log(kReplaced);
  return true;
}

}  // namespace

const uint8_t kPreviewCallStock[kPreviewCallLength] = {0xE8, 0x8F, 0x00, 0xFB, 0xFF};

bool IsHostDangerZoneSequence(const CameraSequence& sequence) {
  for (const CameraEntry& entry : sequence) {
    if (entry.trackCount != kHostTrackCount || entry.tracks == 0) return false;
  }
  return true;
}

std::string TrackSectionName(uint32_t group, uint32_t track) {
  return "Group" + std::to_string(group) + "Track" + std::to_string(track);
}

std::optional<TrackSections> FindTrackSections(const vesk::KvSD& file) {
  TrackSections sections{};
  for (uint32_t group = 0; group < kCameraGroups; ++group) {
    for (uint32_t track = 0; track < kTracksPerGroup; ++track) {
      const vesk::KvSDBloc* section = SoftData::Find(file, TrackSectionName(group, track).c_str());
      if (section == nullptr || section->elementSize != kTrackElementSize || section->dataSize == 0)
        return std::nullopt;
      sections[group][track] = section;
    }
  }
  return sections;
}

bool BuildPreviewTracks(const vesk::KvSD& file) {
  if (g_state.tracks != nullptr) return false;
  const std::optional<TrackSections> sections = FindTrackSections(file);
  if (!sections) return false;
  size_t size = kTracksHeader;
  for (const auto& group : *sections) {
    for (const vesk::KvSDBloc* section : group) size += AlignUp(section->dataSize);
  }
  auto* block = static_cast<uint8_t*>(vesk::AllocateLow(size, PAGE_READWRITE));
  if (block == nullptr) return false;
  auto* tracks = new (block) PreviewTracks{};
  size_t at = kTracksHeader;
  for (size_t group = 0; group < kCameraGroups; ++group) {
    for (size_t track = 0; track < kTracksPerGroup; ++track) {
      const vesk::KvSDBloc& section = *(*sections)[group][track];
      std::memcpy(block + at, section.data, section.dataSize);
      tracks->pairs[group][track] = HostWord(block + at);
      at += AlignUp(section.dataSize);
    }
  }
  FillSequence(*tracks);
  g_state.tracks = tracks;
  return true;
}

bool InstallDnzPreview() {
  const uintptr_t hostBase = reinterpret_cast<uintptr_t>(ModuleHandleFor(nullptr));
  const uintptr_t site = hostBase + GamePreviewCallSite;
  uint8_t found[kPreviewCallLength];
  if (!ReadHostBytes(site, found, sizeof found) || std::memcmp(found, kPreviewCallStock, sizeof found) != 0)
    return false;
  uint8_t call[kPreviewCallLength];
  if (!vesk::EncodeRel32(vesk::kOpCall, site, PreviewHookAddress(), call)) return false;
  g_state.hostBase = hostBase;
  g_state.callee = vesk::DecodeRel32Target(site, found);
  g_state.sideQuery = hostBase + GameSideQuery;
#if defined(__i386__)
  tarn_dnzPreviewCallee = static_cast<uint32_t>(g_state.callee);
#endif
  int32_t stockRel = 0;
  int32_t hookRel = 0;
  std::memcpy(&stockRel, found + 1, sizeof stockRel);
  std::memcpy(&hookRel, call + 1, sizeof hookRel);
  // Only the displacement changes, in one store: the host thread may be at the call.
  return vesk::WriteRel32(site, stockRel, hookRel) && vesk::BytesAt(site, call, sizeof call);
}

bool ReplaceDnzSequence(uint32_t index) {
  const DWORD lastError = GetLastError();
  const bool replaced = Replace(index);
  SetLastError(lastError);
  return replaced;
}

#if !defined(__i386__)
uintptr_t DnzPreviewHook(uintptr_t index, uintptr_t argument) {
  using PreviewFn = uintptr_t (*)(uintptr_t, uintptr_t);
  const uintptr_t result = vesk::HostFunction<PreviewFn>(g_state.callee)(index, argument);
  ReplaceDnzSequence(static_cast<uint32_t>(index));
  return result;
}

uintptr_t PreviewHookAddress() { return reinterpret_cast<uintptr_t>(&DnzPreviewHook); }
#else
uintptr_t PreviewHookAddress() { return reinterpret_cast<uintptr_t>(&tarn_DnzPreviewHook); }
#endif

void StartDnzPreview() { StartPartThread(&DnzPreviewMain); }

DWORD WINAPI DnzPreviewMain(LPVOID) {
  // Nothing may escape into the host: an allocation failure ends the part.
  try {
    const std::optional<std::string> folder = HostGameFolder();
    if (folder) RunDnzPreview(*folder);
  } catch (...) {
  }
  return 0;
}

bool RunDnzPreview(const std::string& gameFolder) {
  g_state.log = PartLog::Open(gameFolder, kDnzPreviewLog);
  const std::unique_ptr<vesk::KvSD> file = SoftData::Read(gameFolder, kDnzPreviewFile);
  if (!file || !BuildPreviewTracks(*file)) {
    g_state.log(kFileRefused);
    return false;
  }
  if (!HostBuildSupported()) {
    DropPreviewTracks();
    g_state.log(kHostDiffers);
    return false;
  }
  const bool installed = InstallDnzPreview();
  // Nothing points at the tracks unless the call was redirected.
  if (!installed) DropPreviewTracks();
  g_state.log(installed ? kApplied : kCallDiffers);
  return installed;
}

#ifdef VESK_TEST_SEAMS
void ResetDnzPreviewForTest() {
  DropPreviewTracks();
  g_state = PreviewState{};
#if defined(__i386__)
  tarn_dnzPreviewCallee = 0;
#endif
}
#endif

}  // namespace TarnMaps::DangerZone

#if defined(__i386__)
// The host pushed the preview index and the second argument and called here. The host
// function is called with the same two arguments; whether it removes them itself
// (stdcall) or leaves them to its caller (cdecl) is measured by the stack pointer
// around the call, and this entry returns the same way, so that the host's code after
// its call finds the stack as the host function would leave it. The host function's
// EDX:EAX is returned; EBX, ESI, EDI and EBP are kept; the direction flag is cleared
// before the compiled step, whatever the host function left in it.
__asm__(R"(
  .intel_syntax noprefix
  .text
  .globl _tarn_DnzPreviewHook
  .p2align 4
_tarn_DnzPreviewHook:
  push ebp
  mov ebp, esp
  push esi
  push edi
  mov esi, esp                             # the stack before the host function's arguments
  push dword ptr [ebp+12]                  # the second argument
  push dword ptr [ebp+8]                   # the preview index
  call dword ptr [_tarn_dnzPreviewCallee]
  lea edi, [esp+8]
  sub edi, esi                             # what the host function removed: 0 or 8
  mov esp, esi
  push edx                                 # its result
  push eax
  cld                                      # compiled code counts on it
  push dword ptr [ebp+8]
  call _tarn_DnzPreviewAfter               # cdecl
  add esp, 4
  pop eax
  pop edx
  mov ecx, edi
  pop edi
  pop esi
  pop ebp
  push eax                                 # [esp+4]: the host's return address
  mov eax, [esp+4]
  mov [esp+ecx+4], eax                     # moved up over the removed bytes
  pop eax
  add esp, ecx
  ret
  .att_syntax prefix
)");
#endif
