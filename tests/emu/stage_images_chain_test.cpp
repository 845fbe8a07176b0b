// The host's picture-record and texinfo lookups with two plug-ins in front of it: the stage slots'
// `record_hook` (the stage-select stub shape, its detour of the stock start) and the mod
// options' answer entry (the chained entry jump), placed in either order. Each answers
// its own ids, and every other id reaches the host's own function with the caller's
// registers kept.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint32_t kOffsetRecord = 0x7D5B90;
constexpr uint32_t kOffsetTexinfo = 0x7D5B20;
// push ebp; mov ebp, esp; push esi; mov esi, [ebp+8]
const std::vector<uint8_t> kStock = {0x55, 0x8B, 0xEC, 0x56, 0x8B, 0x75, 0x08};

constexpr uint32_t kHote = 0x5000;         // the host answers id + 0x5000
constexpr uint32_t kVirtuel = 0x70000000;  // the stage slots answer id + this
constexpr uint32_t kEtiquette = 0x60000000;  // the mod options answer id + this

// The host's lookup: the stock start, then lea eax, [esi+0x5000]; pop esi; pop ebp; ret.
std::vector<uint8_t> CodeHote() {
  Code c;
  for (uint8_t b : kStock) c({b});
  return c({0x8D, 0x86}).U32(kHote)({0x5E, 0x5D, 0xC3}).bytes();
}

// The stage slots' handler, as `record_c` decides: ids 0xCA0100..0xCA0103 are its own,
// any other goes on through the continuation in `cell` with the id pushed (cdecl).
uint64_t Virtuelles(Machine& m, uint64_t cell) {
  return m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})       // mov eax, [esp+4]
                   ({0x3D}).U32(0xCA0100)({0x72, 13})     // cmp eax, 0xCA0100; jb hote
                   ({0x3D}).U32(0xCA0104)({0x73, 6})      // cmp eax, 0xCA0104; jae hote
                   ({0x05}).U32(kVirtuel)({0xC3})         // add eax, kVirtuel; ret
                   ({0x50})                               // hote: push eax
                   ({0xFF, 0x15}).U32(static_cast<uint32_t>(cell))  // call [cell]
                   ({0x83, 0xC4, 0x04, 0xC3})             // add esp, 4; ret
                   .bytes());
}

// The mod options' handler of an argument given by address: ids 0x3E0000..0x3E000F are
// its own (answered through the argument, 1), any other lets the host run (0).
uint64_t Etiquettes(Machine& m) {
  return m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})       // mov eax, [esp+4]
                   ({0x8B, 0x08})                         // mov ecx, [eax]
                   ({0x81, 0xF9}).U32(0x3E0000)({0x72, 22})  // cmp ecx, 0x3E0000; jb non
                   ({0x81, 0xF9}).U32(0x3E0010)({0x73, 14})  // cmp ecx, 0x3E0010; jae non
                   ({0x81, 0xC1}).U32(kEtiquette)         // add ecx, kEtiquette
                   ({0x89, 0x08})                         // mov [eax], ecx
                   ({0xB8}).U32(1)({0xC3})                // mov eax, 1; ret
                   ({0x31, 0xC0, 0xC3})                   // non: xor eax, eax; ret
                   .bytes());
}

class StageImagesChainTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    // The detour reads the entry's bytes of its own process.
    m.Provide("ReadProcessMemory", 20, [](Machine& m, const Args& a) -> uint64_t {
      m.Write(a[2], m.Read(a[1], a[3]));
      if (a[4] != 0) m.Store<uint32_t>(a[4], static_cast<uint32_t>(a[3]));
      return 1;
    });
    expected_ = m.Put(kStock);
  }
  void Hote(uint32_t offset) {
    offset_ = offset;
    m.Write(kHostBase + offset, CodeHote());
  }
  void PoserVignettes() {
    const uint64_t cell = m.Alloc(4);
    const uint64_t hook = BuildStub(m, "BuildStageEcxEdxStub", {Virtuelles(m, cell)});
    ASSERT_NE(m.Call("StageSlotsDetour", {kHostBase, offset_, expected_, kStock.size(), hook, cell}), 0u);
    ASSERT_NE(m.Load<uint32_t>(cell), 0u);
  }
  void PoserEtiquettes() {
    const uint64_t cell = m.Alloc(4);
    const uint64_t entry = BuildStub(m, "BuildModOptionsAnswerEntry", {Etiquettes(m), cell, 0});
    ASSERT_NE(m.Call("ChainEntryJump", {kHostBase, kHostBase + offset_, expected_, kStock.size(), entry, cell}), 0u);
  }
  void ChacunSesIds() {
    const struct {
      uint32_t id, reponse;
    } cas[] = {{0xCA0100, 0xCA0100 + kVirtuel}, {0xCA0103, 0xCA0103 + kVirtuel}, {0x3E0005, 0x3E0005 + kEtiquette},
               {0xCA0104, 0xCA0104 + kHote},    {0xCA0019, 0xCA0019 + kHote},    {0x3E0010, 0x3E0010 + kHote}};
    for (const auto& c : cas) {
      WriteRegisters(m, kMarkers);
      EXPECT_EQ(m.Call(kHostBase + offset_, {c.id}), c.reponse) << std::hex << c.id;
      ExpectCalleeSavedKept(m, kMarkers);
      EXPECT_EQ(ReadRegisters(m).ecx, kMarkers.ecx) << std::hex << c.id;
      EXPECT_EQ(ReadRegisters(m).edx, kMarkers.edx) << std::hex << c.id;
      EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << std::hex << c.id;
    }
  }
  uint64_t expected_ = 0;
  uint32_t offset_ = 0;
};

TEST_F(StageImagesChainTest, ThumbnailsFirstThenModOptions) {
  Hote(kOffsetRecord);
  PoserVignettes();
  PoserEtiquettes();
  ChacunSesIds();
}

TEST_F(StageImagesChainTest, ModOptionsFirstThenThumbnails) {
  Hote(kOffsetRecord);
  PoserEtiquettes();
  PoserVignettes();
  ChacunSesIds();
}

}  // namespace
}  // namespace emu

namespace emu {
namespace {

// The texinfo lookup has the same start and takes the same two entries.
TEST_F(StageImagesChainTest, TheTexinfoLookupTakesBothInEitherOrder) {
  Hote(kOffsetTexinfo);
  PoserEtiquettes();
  PoserVignettes();
  ChacunSesIds();
}

}  // namespace
}  // namespace emu
