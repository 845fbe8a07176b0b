// The cosmetic thread: the host-build wait, the gradient setting, the texture import
// and the title hooks.
#include <windows.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "common/code/code_patch.h"
#include "common/code/stub_builder.h"
#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/host/host_check.h"
#include "common/memory/guarded.h"
#include "common/memory/low_memory.h"
#include "common/test_seams.h"
#include "extra/cosmetic/cosmetic_state.h"
#include "extra/cosmetic/custom_titles.h"
#include "extra/frame/frame.h"
#include "extra/kit/code_block.h"

namespace vesk::extra::Cosmetic {
namespace {

// snprintf cuts longer lines to 95 characters plus the terminator.
constexpr size_t kJournalLine = 96;
constexpr char kLifeBarSection[] = "LifeBar";
constexpr char kGradientKey[] = "Gradient";
// Another plug-in may replace the import slot at the same moment; after this many
// changes under our feet the slot is left to it.
constexpr int kSlotExchangeTries = 8;
// Each title hook gets this much of the one code block.
constexpr size_t kTitleStubSpacing = 64;
// Fills each stub's unused tail so that stub i always starts at block + i * kTitleStubSpacing.
constexpr uint8_t kPadding = 0xCC;

// Read by the emitted title hooks: host-style addresses, so they stay in the plug-in's
// image (below 4 GiB in both builds) rather than on the heap.
TitleTable g_titleTable{};
// The CustomTitle records whose host-style addresses go into g_titleTable; they are static so
// those addresses never change.
std::array<CustomTitle, kBuiltInTitleCount> g_titles{};
// One cell per title site; stub i jumps through cell i, which InstallJumpHook fills before it
// writes the jump.
std::array<uint32_t, kTitleSiteCount> g_trampolines{};

// GradientMode turns any out-of-range value from the ini into the default.
uint32_t ReadGradient() {
  return GradientMode(GetPrivateProfileIntA(kLifeBarSection, kGradientKey, kGradientDefault, Extra_Ini()));
}

// The previous function is stored before the exchange makes the hook reachable.
bool HookTextureSlot() {
  // A hook address that does not fit in 32 bits makes this fail before the slot is touched.
  uint32_t hook = 0;
  if (!ToHostPointer(reinterpret_cast<uintptr_t>(&Cosmetic_TextureHook), &hook)) return false;
  auto* slot = reinterpret_cast<uint32_t*>(HostAt(GameTextureLoadSlot));
  for (int attempt = 0; attempt < kSlotExchangeTries; ++attempt) {
    uint32_t current = 0;
    // A slot that is unreadable or holds 0 has nothing to fall back to, so it is left alone.
    if (!GuardedRead(&current, reinterpret_cast<uintptr_t>(slot), sizeof current) || current == 0) return false;
    if (current == hook) return true;  // a second start in one process
    State().previousTextureLoad.store(HostPointer(current));
    bool exchanged = false;
    // If another writer changed the slot between the read and the exchange, exchanged stays false
    // and the loop rereads it, up to kSlotExchangeTries times.
    if (!CompareExchangeSlotU32(slot, current, hook, &exchanged)) return false;
    if (exchanged) return true;
  }
  return false;
}

// Copies each built-in title into g_titles with its text as a host-style pointer, then places the
// copies' addresses; returns how many titles were skipped because their slot was already set.
size_t PlaceBuiltInTitles() {
  std::array<uint32_t, kBuiltInTitleCount> addresses{};
  for (size_t i = 0; i < kBuiltInTitleCount; ++i) {
    const BuiltInTitle& title = kBuiltInTitles[i];
    uint32_t text = 0;
    ToHostPointer(reinterpret_cast<uintptr_t>(title.text), &text);
    g_titles[i] = {title.id, text, title.byteValue, title.wordValue};
    ToHostPointer(reinterpret_cast<uintptr_t>(&g_titles[i]), &addresses[i]);
  }
  return PlaceTitles(g_titleTable, addresses);
}

// PlaceCode calls this with the block's final address, so each stub's relative jumps are computed
// for where it will run; one empty or oversized stub makes the whole block empty.
std::vector<uint8_t> TitleHookBlock(uintptr_t at) {
  std::vector<uint8_t> block;
  for (size_t i = 0; i < kTitleSiteCount; ++i) {
    const std::vector<uint8_t> stub =
        TitleHookStub(at + i * kTitleStubSpacing, kTitleSites[i].answer, reinterpret_cast<uintptr_t>(&g_titleTable),
                      reinterpret_cast<uintptr_t>(&g_trampolines[i]));
    if (stub.empty() || stub.size() > kTitleStubSpacing) return {};
    block.insert(block.end(), stub.begin(), stub.end());
    block.resize((i + 1) * kTitleStubSpacing, kPadding);
  }
  return block;
}

// Returns how many of the five sites were hooked; a site whose bytes do not match is skipped while
// the others are still tried.
long InstallTitleHooks() {
  const uintptr_t block = PlaceCode(kTitleStubSpacing * kTitleSiteCount, PAGE_EXECUTE_READ, TitleHookBlock);
  if (block == 0) return 0;
  long installed = 0;
  for (size_t i = 0; i < kTitleSiteCount; ++i) {
    const TitleSite& site = kTitleSites[i];
    if (InstallJumpHook(site.offset, site.expected, site.length, block + i * kTitleStubSpacing, &g_trampolines[i]) != 0)
      ++installed;
  }
  return installed;
}

}  // namespace

CosmeticState& State() {
  // Allocated and never deleted, so the state outlives static destruction while host threads still
  // load textures.
  static CosmeticState* const state = new CosmeticState;
  return *state;
}

void Journal(const char* event, long a, long b) {
  char line[kJournalLine];
  std::snprintf(line, sizeof line, "%s %ld %ld", event, a, b);
  Extra_Journal(kFrameTag, line);
  if (const JournalObserver observer = State().observer.load()) observer(line);
}

// The order is: check the length and the expected bytes, copy the bytes to be replaced, build the
// trampoline in low memory, flush it, publish its cell, and only then patch the site with threads
// suspended. If the patch fails, the cell goes back to 0 and the block is freed.
uintptr_t InstallJumpHook(uint32_t siteOffset, std::span<const uint8_t, kSiteCheckLength> expected, size_t length,
                          uintptr_t hook, uint32_t* trampolineCell) {
  const uintptr_t site = HostAt(siteOffset);
  if (length < kRel32Size || length > kMaxDetourLength || !BytesAt(site, expected.data(), expected.size())) return 0;
  uint8_t stolen[kMaxDetourLength] = {};
  uint8_t jump[kMaxDetourLength] = {};
  if (!GuardedRead(stolen, site, length) || !BuildJumpPatch(site, hook, length, jump)) return 0;
  void* block = AllocateLow(length + kRel32Size, PAGE_EXECUTE_READWRITE);
  if (block == nullptr) return 0;
  const uintptr_t trampoline = reinterpret_cast<uintptr_t>(block);
  // The trampoline is the replaced bytes followed by a rel32 jump to site + length, the first
  // instruction after them.
  const std::vector<uint8_t> code =
      StubBuilder(trampoline).Bytes(std::span<const uint8_t>(stolen, length)).Rel32(kOpJump, site + length).Take();
  uint32_t cell = 0;
  if (code.empty() || !ToHostPointer(trampoline, &cell)) {
    FreeLow(block);
    return 0;
  }
  std::memcpy(block, code.data(), code.size());
  FlushInstructionCache(GetCurrentProcess(), block, code.size());
  // A release store, so any thread that follows the cell also sees the trampoline's bytes already
  // written.
  __atomic_store_n(trampolineCell, cell, __ATOMIC_RELEASE);
  const ByteChange change{site, stolen, jump, length};
  if (!ApplyChangesSuspended(std::span(&change, 1)).applied) {
    __atomic_store_n(trampolineCell, 0u, __ATOMIC_RELEASE);
    FreeLow(block);
    return 0;
  }
  return trampoline;
}

uint32_t Gradient() { return State().gradient.load(); }

void SetAssetDigestsForTests(const AssetDigests& digests) {
  EnterCriticalSection(&State().textureLock);
  State().digests = digests;
  LeaveCriticalSection(&State().textureLock);
}

void SetGradientForTests(uint32_t mode) { State().gradient.store(mode); }

void SetPreviousTextureLoadForTests(uintptr_t function) { State().previousTextureLoad.store(function); }

void SetJournalObserverForTests(JournalObserver observer) { State().observer.store(observer); }

}  // namespace vesk::extra::Cosmetic

using namespace vesk::extra::Cosmetic;

// The gradient and the title table are written before the hooks that read them exist.
DWORD WINAPI Cosmetic_Worker(LPVOID) {
  // On an unrecognised host build nothing is installed; only the refusal is logged.
  if (!vesk::WaitForHostBuild()) {
    Journal("refus_version_game_exe", 0, 0);
    return 0;
  }
  CosmeticState& state = State();
  // Stored before the texture hook is installed, so the first recoloured texture already uses the
  // ini setting.
  state.gradient.store(ReadGradient());
  Journal("degrade barre de vie", static_cast<long>(state.gradient.load()), 0);
  // Logs 1 when the import slot now points at the hook, otherwise 0.
  Journal("textures", HookTextureSlot() ? 1 : 0, 0);
  const size_t ignored = PlaceBuiltInTitles();
  if (ignored != 0) Journal("titres_ignores", static_cast<long>(ignored), 0);
  const long hooks = InstallTitleHooks();
  // Logs the number of sites hooked against the eight built-in titles.
  Journal("titres", hooks, static_cast<long>(kBuiltInTitleCount));
  return 0;
}
