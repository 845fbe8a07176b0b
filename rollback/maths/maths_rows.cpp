#include "rollback/maths/maths_rows.h"

#include <cstring>
#include <span>

#include "common/code/code_patch.h"
#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/host/host_check.h"
#include "rollback/loop/hooks/loop_stubs.h"
#include "rollback/maths/det_replacements.h"
#include "rollback/maths/maths_stubs.h"
#include "rollback/memory/host_memory.h"

namespace vesk::rollback {
namespace {

// PE32 format notes: the optional header follows the 4-byte signature and the 20-byte
// file header; its magic is 0x10B; NumberOfRvaAndSizes at +92, the data directories
// at +96, 8 bytes each, the import directory second. An import descriptor is 20
// bytes: name table (OriginalFirstThunk) at +0, module name at +12, address table
// (FirstThunk) at +16; the list ends with a descriptor whose name and address table
// are 0. Table entries are 4 bytes; the high bit marks an import by ordinal; a name
// entry points at a 2-byte hint followed by the name.
constexpr uint32_t kOptionalHeaderAt = 24;
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint32_t kRvaCountAt = 92;
constexpr uint32_t kImportDirectoryAt = 96 + 8;
constexpr uint32_t kImportDirectoryIndex = 1;
constexpr uint32_t kDescriptorSize = 20;
constexpr uint32_t kDescriptorNames = 0;
constexpr uint32_t kDescriptorModule = 12;
constexpr uint32_t kDescriptorSlots = 16;
constexpr uint32_t kByOrdinal = 0x80000000;
constexpr uint32_t kHintSize = 2;
constexpr size_t kNameChars = 64;
constexpr const char* kD3dxModule = "d3dx9_43.dll";

// The names in the order of ReplacedD3dx.
constexpr const char* kD3dxNames[kD3dxReplacements] = {
    "D3DXMatrixMultiply",           "D3DXMatrixInverse",   "D3DXMatrixRotationAxis",
    "D3DXQuaternionRotationMatrix", "D3DXPlaneFromPoints",
};

// The host's single-precision cosine and sine: push ebp; mov ebp, esp; and esp, -8;
// fld dword [ebp+8]; fcos (fsin); mov esp, ebp; pop ebp; ret.
constexpr uint8_t kCosineBytes[] = {0x55, 0x8B, 0xEC, 0x83, 0xE4, 0xF8, 0xD9, 0x45,
                                    0x08, 0xD9, 0xFF, 0x8B, 0xE5, 0x5D, 0xC3};
constexpr uint8_t kSineBytes[] = {0x55, 0x8B, 0xEC, 0x83, 0xE4, 0xF8, 0xD9, 0x45,
                                  0x08, 0xD9, 0xFE, 0x8B, 0xE5, 0x5D, 0xC3};
// fpatan; fstp dword [esp+0x18]
constexpr uint8_t kArcTangentBytes[] = {0xD9, 0xF3, 0xD9, 0x5C, 0x24, 0x18};

uintptr_t Address(auto* function) { return reinterpret_cast<uintptr_t>(function); }

// A zero-terminated name, cut at kNameChars - 1 characters; false on a fault.
bool ReadName(uintptr_t address, char (&out)[kNameChars]) {
  for (size_t i = 0; i + 1 < kNameChars; ++i) {
    if (!SafeRead(&out[i], address + i, 1)) return false;
    if (out[i] == 0) return true;
  }
  out[kNameChars - 1] = 0;
  return true;
}

int D3dxIndex(const char* name) {
  for (size_t k = 0; k < kD3dxReplacements; ++k) {
    if (std::strcmp(name, kD3dxNames[k]) == 0) return static_cast<int>(k);
  }
  return -1;
}

uintptr_t ReplacementFor(size_t k) {
  switch (k) {
    case kD3dxMatrixMultiply:
      return Address(&DetMatrixMultiply);
    case kD3dxMatrixInverse:
      return Address(&DetMatrixInverse);
    case kD3dxMatrixRotationAxis:
      return Address(&DetMatrixRotationAxis);
    case kD3dxQuaternionRotationMatrix:
      return Address(&DetQuaternionRotationMatrix);
    default:
      return Address(&DetPlaneFromPoints);
  }
}

// Replaces the slots of one descriptor's address table whose names are among ours.
bool ReplaceInDescriptor(uintptr_t base, uint32_t names, uint32_t slots) {
  bool replaced = false;
  auto* table = reinterpret_cast<uint32_t*>(base + slots);
  for (uint32_t j = 0;; ++j) {
    const uint32_t entry = PeekU32(base + (names != 0 ? names : slots) + sizeof(uint32_t) * j);
    if (entry == 0) return replaced;
    char name[kNameChars];
    if ((entry & kByOrdinal) != 0 || !ReadName(base + entry + kHintSize, name)) continue;
    const int k = D3dxIndex(name);
    uint32_t replacement = 0;
    if (k < 0 || !ToHostPointer(ReplacementFor(static_cast<size_t>(k)), &replacement)) continue;
    if (SwapTableSlot(table, j, replacement, &ReplacedD3dx[k])) replaced = true;
  }
}

// Compares the site with its expected bytes, commits the stub, then writes opcode and
// the rel32 to the stub, padded with NOPs to length.
template <typename Build>
bool PatchSite(uintptr_t base, uint32_t offset, std::span<const uint8_t> expected, uint8_t opcode, size_t length,
               Build build) {
  const uintptr_t site = base + offset;
  if (!BytesAt(site, expected.data(), expected.size())) return false;
  const uintptr_t stub = CommitNewStub(build);
  uint8_t patch[kMaxDetourLength];
  if (stub == 0 || !EncodeRel32(opcode, site, stub, patch)) return false;
  std::memset(patch + kRel32Size, kOpNop, length - kRel32Size);
  return WriteProtectedBytes(site, patch, length);
}

}  // namespace

bool ReplaceD3dxImports(uintptr_t base) {
  PeIdentity identity;
  if (!ReadPeIdentity(base, &identity)) return false;
  const uintptr_t optional = base + identity.ntHeaderOffset + kOptionalHeaderAt;
  uint16_t magic = 0;
  if (!SafeRead(&magic, optional, sizeof magic) || magic != kPe32Magic) return false;
  if (PeekU32(optional + kRvaCountAt) <= kImportDirectoryIndex) return false;
  const uint32_t directory = PeekU32(optional + kImportDirectoryAt);
  return directory != 0 && ReplaceD3dxImportsAt(base, directory);
}

bool ReplaceD3dxImportsAt(uintptr_t base, uint32_t importDirectory) {
  bool replaced = false;
  for (uintptr_t descriptor = base + importDirectory;; descriptor += kDescriptorSize) {
    const uint32_t module = PeekU32(descriptor + kDescriptorModule);
    const uint32_t slots = PeekU32(descriptor + kDescriptorSlots);
    if (module == 0 && slots == 0) return replaced;
    char name[kNameChars];
    if (slots == 0 || !ReadName(base + module, name) || _stricmp(name, kD3dxModule) != 0) continue;
    if (ReplaceInDescriptor(base, PeekU32(descriptor + kDescriptorNames), slots)) replaced = true;
  }
}

bool InstallMathsSites(uintptr_t base) {
  const uintptr_t switchCell = Address(&DetMathSwitch);
  const bool cosine = PatchSite(base, kGameCosine, kCosineBytes, kOpJump, kRel32Size,
                                [&](uintptr_t at) { return BuildDetCosStub(at, switchCell, Address(&DetCosValue)); });
  const bool sine = PatchSite(base, kGameSine, kSineBytes, kOpJump, kRel32Size,
                              [&](uintptr_t at) { return BuildDetSinStub(at, switchCell, Address(&DetSinValue)); });
  const bool arcTangent =
      PatchSite(base, kGameArcTangent, kArcTangentBytes, kOpCall, sizeof kArcTangentBytes,
                [&](uintptr_t at) { return BuildDetAtan2Stub(at, switchCell, Address(&DetAtan2Store)); });
  return cosine || sine || arcTangent;
}

}  // namespace vesk::rollback
