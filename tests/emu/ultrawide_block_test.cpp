// VeskTools' Ultrawide hook blocks, built by the product's byte builder and reached by
// the E9 at each host site with marker registers, flags, x87 and SSE state. What the
// hooked site leaves must equal what the site's own bytes leave when run from the
// registers as the handler changed them: the handler's changes come back, everything
// else is kept, and the replayed bytes (the jnz of 0x7D067B among them) reach their
// host targets.
#include <tuple>
#include <utility>

#include "tests/emu/emu_test.h"

namespace emu {
namespace {

struct Row {
  uint32_t offset;
  std::vector<uint8_t> stock;     // the site's bytes
  std::vector<uint8_t> replayed;  // what the block repeats (the resolution site's ja is gone)
  int32_t rel32;
};

const std::vector<Row> kRows = {
    {0x3F5621, {0x77, 0x13, 0x89, 0x79, 0x18}, {0x90, 0x90, 0x89, 0x79, 0x18}, -1},  // mov [ecx+0x18], edi
    {0x37B6B4, {0xF3, 0x0F, 0x10, 0x80, 0xC4, 0x00, 0x00, 0x00}, {}, -1},           // movss xmm0, [eax+0xC4]
    {0x7D067B, {0x80, 0x7B, 0x7C, 0x00, 0x0F, 0x85, 0xA9, 0x01, 0x00, 0x00}, {}, 6},  // cmp; jnz 0x7D082E
    {0x259983, {0x89, 0x55, 0x08, 0x56, 0x8B, 0x35, 0x10, 0x32, 0xD4, 0x00}, {}, -1},  // mov [ebp+8], edx; push esi; mov esi, [0xD43210]
    {0x2599C1, {0xF2, 0x0F, 0x5E, 0xD0, 0xF2, 0x0F, 0x10, 0x05, 0x48, 0x3C, 0xD4, 0x00}, {}, -1},  // divsd; movsd xmm0, [0xD43C48]
    {0x746C10, {0x8A, 0x55, 0xF8, 0x2A, 0xC2}, {}, -1},  // mov dl, [ebp-8]; sub al, dl
};
constexpr uint64_t kJnzTarget = kHostBase + 0x7D082E;
constexpr uint64_t kLoaded = 0xD43210;
constexpr uint64_t kLoadedDouble = 0xD43C48;
constexpr uint32_t kRejectedEsp = 0xBAD0BAD0;
constexpr uint32_t kFpuControl = 0x027F;
constexpr uint32_t kMxcsr = 0x3F80;  // round down, every exception masked
constexpr size_t kData = 0x1000;
constexpr size_t kBeforeCall = 18;   // pushfd .. push ebp

// The registers and memory of one run's end.
struct End {
  X86Registers r;
  uint64_t esp;
  std::vector<std::vector<uint8_t>> xmm;
  uint64_t mxcsr, fpcw;
  std::vector<uint8_t> data, pushed;  // the data, and what the run left on the stack
};

class UltrawideBlockTest : public X86Test {
 protected:
  const uint64_t data_ = m.Alloc(kData);
  const uint64_t seen_ = m.Alloc(64);

  // Pointers into the data for the registers the sites' bytes read through.
  X86Registers Before() const {
    return {P(0x100), P(0x300), P(0x200), 0xD4D4D4D4, 0xE5E5E5E5, 0xF6F6F6F6, P(0x400), kMarkers.eflags};
  }
  X86Registers Changed() const {
    return {P(0x900), P(0xB00), P(0xA00), 0x1D1D1D1D, 0x1E1E1E1E, 0x1F1F1F1F, P(0xC00), kMarkers.eflags};
  }
  uint32_t P(uint32_t at) const { return static_cast<uint32_t>(data_ + at); }

  // A test handler: notes the eight saved registers and where the FXSAVE area lies,
  // writes Changed() into them (and a value popad must skip into ESP's), then scratches
  // what a cdecl function may.
  uint64_t Handler() {
    const X86Registers c = Changed();
    Code h;
    h({0x8B, 0x44, 0x24, 0x04});  // mov eax, [esp+4]
    for (uint8_t i = 0; i < 8; ++i)
      h({0x8B, 0x48, static_cast<uint8_t>(4 * i)})({0x89, 0x0D}).U32(seen_ + 4 * i);  // mov ecx, [eax+4i]; mov [seen+4i], ecx
    h({0x8D, 0x4C, 0x24, 0x08})({0x89, 0x0D}).U32(seen_ + 32);  // lea ecx, [esp+8]; mov [seen+32], ecx
    const std::pair<uint8_t, uint32_t> writes[] = {{0, c.edi},  {4, c.esi},  {8, c.ebp},  {12, kRejectedEsp},
                                                   {16, c.ebx}, {20, c.edx}, {24, c.ecx}, {28, c.eax}};
    for (const auto& [at, value] : writes) h({0xC7, 0x40, at}).U32(value);  // mov dword [eax+at], value
    return m.PutCode(h.Append(ScratchFloatingPoint()).Append(Scratch())({0xC3}).bytes());
  }

  void Prepare(uint64_t site, const std::vector<uint8_t>& bytes, uint8_t branchByte) {
    std::vector<uint8_t> pattern(kData);
    for (size_t i = 0; i < kData; ++i) pattern[i] = static_cast<uint8_t>(0x31 + 7 * i);
    pattern[0xB00 + 0x7C] = branchByte;  // the byte the cmp of 0x7D067B reads
    m.Write(data_, pattern);
    m.Store<uint32_t>(kLoaded, 0x13572468);
    m.Store<uint64_t>(kLoadedDouble, 0x4009'21FB'5444'2D18);  // pi
    std::vector<uint8_t> code = bytes;
    code.push_back(0xCC);  // a run that goes past its end stops here
    m.Write(site, code);
    m.Write(kJnzTarget, std::vector<uint8_t>{0xCC});
  }

  End RunFrom(uint64_t site, uint64_t until, const X86Registers& r, uint64_t esp) {
    WriteRegisters(m, r);
    FillXmm(m, 0x40);
    m.Set(UC_X86_REG_MXCSR, kMxcsr);
    m.Set(UC_X86_REG_FPCW, kFpuControl);
    m.SetStackPointer(esp);
    const std::string stop = m.Run(site, until);
    EXPECT_EQ(stop, "") << std::hex << site;
    const uint64_t end = m.StackPointer();
    End e{ReadRegisters(m), end, {}, m.Get(UC_X86_REG_MXCSR), m.Get(UC_X86_REG_FPCW) & 0xFFFF, m.Read(data_, kData),
          end < esp ? m.Read(end, esp - end) : std::vector<uint8_t>{}};
    for (int i = 0; i < 8; ++i) e.xmm.push_back(Xmm(m, i));
    return e;
  }

  void ExpectSame(const End& hooked, const End& stock) {
    EXPECT_EQ(hooked.r, stock.r);
    EXPECT_EQ(hooked.esp, stock.esp);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(hooked.xmm[i], stock.xmm[i]) << "xmm" << i;
    EXPECT_EQ(hooked.mxcsr, stock.mxcsr);
    EXPECT_EQ(hooked.fpcw, stock.fpcw);
    EXPECT_EQ(hooked.data, stock.data);
    EXPECT_EQ(hooked.pushed, stock.pushed);
  }

  uint64_t Block(const Row& row, uint64_t handler) {
    const std::vector<uint8_t>& replayed = row.replayed.empty() ? row.stock : row.replayed;
    return BuildStub(m, "BuildUltrawideBlock",
                     {kHostBase + row.offset, m.Put(replayed), replayed.size(), static_cast<uint32_t>(row.rel32), handler});
  }

  // The site's E9 to the block and 90 over the rest, as the module writes it.
  std::vector<uint8_t> Jump(uint64_t site, uint64_t block, size_t length) {
    Code jump;
    jump({0xE9}).U32(block - (site + 5));
    std::vector<uint8_t> bytes = jump.bytes();
    bytes.resize(length, 0x90);
    return bytes;
  }
};

TEST_F(UltrawideBlockTest, EachHookedSiteEndsAsItsOwnBytesFromTheHandlersRegistersWithEverythingElseKept) {
  const uint64_t handler = Handler();
  for (const Row& row : kRows) {
    const uint64_t site = kHostBase + row.offset;
    const std::vector<uint8_t>& replayed = row.replayed.empty() ? row.stock : row.replayed;
    const uint64_t block = Block(row, handler);
    for (const uint8_t branch : {0, 1}) {
      if (branch != 0 && row.rel32 < 0) continue;
      const uint64_t until = branch != 0 ? kJnzTarget : site + replayed.size();
      for (const uint64_t misalign : {0, 4, 8, 12}) {
        SCOPED_TRACE(testing::Message() << std::hex << row.offset << " branch " << int{branch} << " esp-" << misalign);
        const uint64_t esp = kStackBase - 0x400 - misalign;
        Prepare(site, replayed, branch);
        const End stock = RunFrom(site, until, Changed(), esp);

        Prepare(site, Jump(site, block, replayed.size()), branch);
        const End hooked = RunFrom(site, until, Before(), esp);
        ExpectSame(hooked, stock);

        // pushad order: EDI, ESI, EBP, ESP (after pushfd), EBX, EDX, ECX, EAX.
        const X86Registers b = Before();
        const uint32_t pushad[] = {b.edi, b.esi, b.ebp, static_cast<uint32_t>(esp - 4), b.ebx, b.edx, b.ecx, b.eax};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(m.Load<uint32_t>(seen_ + 4 * i), pushad[i]) << i;
        const uint32_t area = m.Load<uint32_t>(seen_ + 32);
        EXPECT_EQ(area % 16, 0u);
        EXPECT_LE(area + 512, esp - 4 - 32) << "the area lies below the saved registers";
        EXPECT_EQ(m.Load<uint16_t>(area), kFpuControl) << "FXSAVE took the x87 control word";
        EXPECT_EQ(m.Load<uint32_t>(area + 24), kMxcsr) << "and MXCSR";
      }
    }
  }
}

TEST_F(UltrawideBlockTest, TheProductsCameraHandlerWritesTheAspectThatTheReplayedLoadTakes) {
  m.Call("UltrawideSee", {2560, 1080});
  const Row& camera = kRows[1];
  const uint64_t site = kHostBase + camera.offset;
  const uint64_t block = Block(camera, m.Call("UltrawideHandler", {1}));
  Prepare(site, Jump(site, block, camera.stock.size()), 0);
  const End end = RunFrom(site, site + camera.stock.size(), Before(), kStackBase - 0x400);
  EXPECT_EQ(m.Load<uint32_t>(Before().eax + 0xC4), 0x4017B426u);  // 2560 / 1080 as a float
  const std::vector<uint8_t> xmm0 = {0x26, 0xB4, 0x17, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(end.xmm[0], xmm0);
  EXPECT_EQ(end.r, Before());
}

TEST_F(UltrawideBlockTest, TheProductsHud2HandlerWidensEdxAndMovesEcxOnAWideScreenOnly) {
  const Row& hud2 = kRows[4];
  const uint64_t site = kHostBase + hud2.offset;
  const uint64_t block = Block(hud2, m.Call("UltrawideHandler", {3}));
  for (const auto& [width, edx, ecx] : {std::tuple<uint32_t, uint32_t, uint32_t>{2560, 1706, 1000 + 213},
                                        std::tuple<uint32_t, uint32_t, uint32_t>{1920, 77, 1000}}) {
    SCOPED_TRACE(width);
    m.Call("UltrawideSee", {width, 1080});
    Prepare(site, Jump(site, block, hud2.stock.size()), 0);
    X86Registers r = Before();
    r.edx = 77;
    r.ecx = 1000;
    const End end = RunFrom(site, site + hud2.stock.size(), r, kStackBase - 0x400);
    EXPECT_EQ(end.r.edx, edx);
    EXPECT_EQ(end.r.ecx, ecx);
    EXPECT_EQ(end.r.esi, r.esi);
    EXPECT_EQ(std::vector<uint8_t>(end.xmm[0].begin(), end.xmm[0].begin() + 8),
              (std::vector<uint8_t>{0x18, 0x2D, 0x44, 0x54, 0xFB, 0x21, 0x09, 0x40}));
  }
}

}  // namespace
}  // namespace emu
