// VeskTools' Rematch module in 32-bit code. The entry at a host call it may skip, built
// by the product's byte builder and entered as the host's call enters its routine: the
// decision (cdecl, the call's identifier as its argument) says skip or continue. Then the
// module installed on the host by its own installation, and its thiscall replacements
// entered through the redirected calls and the swapped pointer.
#include <map>

#include "tests/emu/stand_ins.h"

namespace emu {
namespace {

constexpr uint32_t kIdentifiant = 3;
constexpr uint32_t kArgument = 0x0BADF00D;
constexpr uint32_t kHostResult = 0x600D;

class RematchSkipTest : public X86Test {
 protected:
  // The decision: keeps its argument, answers `sauter`, scratches what cdecl allows.
  uint64_t Decision(uint32_t sauter) {
    return m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})  // mov eax, [esp+4]
                         ({0xA3}).U32(received)       // mov [received], eax
                         .Append(Scratch())
                         ({0xB8}).U32(sauter)({0xC3})  // mov eax, sauter; ret
                         .bytes());
  }

  // The host routine: every register, ESP and its first argument as it finds them.
  uint64_t HostRoutine() {
    return m.PutCode(Code()({0xA3}).U32(seen)                   // mov [seen], eax
                         ({0x89, 0x1D}).U32(seen + 4)          // mov [seen+4], ebx
                         ({0x89, 0x0D}).U32(seen + 8)          // mov [seen+8], ecx
                         ({0x89, 0x15}).U32(seen + 12)         // mov [seen+12], edx
                         ({0x89, 0x35}).U32(seen + 16)         // mov [seen+16], esi
                         ({0x89, 0x3D}).U32(seen + 20)         // mov [seen+20], edi
                         ({0x89, 0x2D}).U32(seen + 24)         // mov [seen+24], ebp
                         ({0x89, 0x25}).U32(seen + 28)         // mov [seen+28], esp
                         ({0x8B, 0x44, 0x24, 0x04})            // mov eax, [esp+4]
                         ({0xA3}).U32(seen + 32)               // mov [seen+32], eax
                         ({0xFF, 0x05}).U32(seen + 36)         // inc dword [seen+36]
                         ({0xB8}).U32(kHostResult)({0xC3})     // mov eax, result; ret
                         .bytes());
  }

  uint64_t Entry(uint32_t sauter) {
    const uint64_t cell = m.Alloc(4);
    m.Store<uint32_t>(cell, static_cast<uint32_t>(HostRoutine()));
    return BuildStub(m, "BuildRematchSkipEntry", {Decision(sauter), kIdentifiant, cell});
  }

  void SetUp() override {
    X86Test::SetUp();
    received = m.Alloc(4);
    seen = m.Alloc(40);
  }

  uint64_t received = 0;
  uint64_t seen = 0;
};

TEST_F(RematchSkipTest, ASkippedCallReturnsAtOnceWithEveryRegisterAndTheStackAsAReturningCallLeavesThem) {
  const uint64_t entry = Entry(1);
  WriteRegisters(m, kMarkers);
  EXPECT_EQ(m.Call(entry, {kArgument}), kMarkers.eax) << "no result is provided";
  EXPECT_EQ(m.Load<uint32_t>(received), kIdentifiant);
  EXPECT_EQ(m.Load<uint32_t>(seen + 36), 0u) << "the host routine did not run";
  EXPECT_EQ(ReadRegisters(m), kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
}

TEST_F(RematchSkipTest, AContinuedCallReachesTheHostRoutineWithTheCallersRegistersAndStack) {
  const uint64_t entry = Entry(0);
  WriteRegisters(m, kMarkers);
  EXPECT_EQ(m.Call(entry, {kArgument}), kHostResult);
  EXPECT_EQ(m.Load<uint32_t>(received), kIdentifiant);
  EXPECT_EQ(m.Load<uint32_t>(seen + 36), 1u);
  const uint32_t attendus[] = {kMarkers.eax, kMarkers.ebx, kMarkers.ecx, kMarkers.edx,
                               kMarkers.esi, kMarkers.edi, kMarkers.ebp};
  for (size_t i = 0; i < std::size(attendus); ++i) EXPECT_EQ(m.Load<uint32_t>(seen + 4 * i), attendus[i]) << i;
  EXPECT_EQ(m.Load<uint32_t>(seen + 28), m.EntryStackPointer());
  EXPECT_EQ(m.Load<uint32_t>(seen + 32), kArgument);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
}

constexpr uint32_t kMenuSite = 0x69A647, kMenuFin = 0x699FA0;
constexpr uint32_t kDecisionSite = 0x521C0C, kDecision = 0x520FE0;
constexpr uint32_t kSortieSlot = 0x9C1034, kSortie = 0x417C80, kVersSalon = 0x417A00;
constexpr uint32_t kGameState = 0xF818A0;
constexpr uint32_t kListe = 0xC8B90, kJoueurs = 0x5066A0;
constexpr uint32_t kObjet = 0x0BB0B000;
constexpr uint32_t kListeObjet = 0x0CC0C000;
constexpr uint8_t kPrologue[] = {0x55, 0x8B, 0xEC, 0x6A, 0xFF};

// The host with the first three entries as the module expects them; the fourth site
// holds no call, so the installation stops there with the three in place.
class RematchThiscallTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    seen = m.Alloc(16);
    WriteHostHeaders(m);
    Call(kMenuSite, kMenuFin);
    Call(kDecisionSite, kDecision);
    m.Store<uint32_t>(kHostBase + kSortieSlot, static_cast<uint32_t>(kHostBase + kSortie));
    for (const uint32_t routine : {kMenuFin, kDecision, kVersSalon}) m.Write(kHostBase + routine, kPrologue, 5);
    ASSERT_EQ(m.Call("RematchInstaller", {kHostBase, kHostSize}), 0u);
  }

  void Call(uint32_t site, uint32_t target) {
    m.Write(kHostBase + site, std::vector<uint8_t>{0xE8});
    m.Store<uint32_t>(kHostBase + site + 1, target - (site + 5));
  }

  uint64_t Target(uint32_t site) { return kHostBase + site + 5 + static_cast<int32_t>(m.Load<uint32_t>(kHostBase + site + 1)); }

  // A host routine (thiscall, no argument) in place at offset: ECX and a call count
  // kept, the result answered.
  void Plant(uint32_t offset, uint32_t result) {
    m.Write(kHostBase + offset, Code()({0x89, 0x0D}).U32(seen)   // mov [seen], ecx
                                    ({0xFF, 0x05}).U32(seen + 4)  // inc dword [seen+4]
                                    .Append(Scratch())
                                    ({0xB8}).U32(result)({0xC3})  // mov eax, result; ret
                                    .bytes());
  }

  uint64_t seen = 0;
};

TEST_F(RematchThiscallTest, TheReplacementsTakeTheirObjectInEcxAndHandItToTheStockRoutine) {
  EXPECT_NE(Target(kMenuSite), kHostBase + kMenuFin);
  EXPECT_NE(Target(kDecisionSite), kHostBase + kDecision);
  const uint64_t sortie = m.Load<uint32_t>(kHostBase + kSortieSlot);
  EXPECT_NE(sortie, kHostBase + kSortie);
  struct Cas {
    uint64_t entry;
    uint32_t stock;
  };
  uint32_t result = 0x700;
  for (const Cas& c : {Cas{Target(kMenuSite), kMenuFin}, Cas{Target(kDecisionSite), kDecision},
                       Cas{sortie, kSortie}}) {
    Plant(c.stock, ++result);
    m.Store<uint32_t>(seen + 4, 0);
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_ECX, kObjet);
    EXPECT_EQ(m.Call(c.entry, {}), result) << std::hex << c.stock;
    EXPECT_EQ(m.Load<uint32_t>(seen), kObjet) << std::hex << c.stock;
    EXPECT_EQ(m.Load<uint32_t>(seen + 4), 1u) << std::hex << c.stock;
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << std::hex << c.stock;
    ExpectCalleeSavedKept(m, kMarkers);
  }
}

TEST_F(RematchThiscallTest, InALobbyTheMenuAsksThePlayerCountOnTheMemberListInEcxAndOpensOnTheRematchEntry) {
  m.Store<uint32_t>(kHostBase + kGameState, 3);
  Plant(kMenuFin, 0xFFFFFFFF);
  m.Write(kHostBase + kListe, Code()({0xB8}).U32(kListeObjet)({0xC3}).bytes());  // mov eax, list; ret
  m.Write(kHostBase + kJoueurs, Code()({0x89, 0x0D}).U32(seen + 8)  // mov [seen+8], ecx
                                    ({0xB8}).U32(0xFFFFFF02)({0xC3})  // mov eax, ...02; ret
                                    .bytes());
  WriteRegisters(m, kMarkers);
  m.Set(UC_X86_REG_ECX, kObjet);
  EXPECT_EQ(m.Call(Target(kMenuSite), {}), 53u);
  EXPECT_EQ(m.Load<uint32_t>(seen), kObjet);
  EXPECT_EQ(m.Load<uint32_t>(seen + 8), kListeObjet);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
}


// The host with every entry and the five label calls as the module expects them: the
// state slot, the rotation call and the label calls entered as the host enters them,
// each going on to its stock routine (this-call) with the caller's object and argument.
class RematchFullInstallTest : public RematchThiscallTest {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    seen = m.Alloc(16);
    WriteHostHeaders(m);
    struct Appel {
      uint32_t site, routine;
    };
    for (const Appel& a : {Appel{kMenuSite, kMenuFin}, Appel{kDecisionSite, kDecision}, Appel{0x418CBC, 0xD9790},
                           Appel{0x418CC3, 0xD9890}, Appel{0x5215E4, 0xD9790}, Appel{0x5215EB, 0xD9890},
                           Appel{0x5215F7, 0xF06C0}, Appel{kRotationSite, kRotation}}) {
      Call(a.site, a.routine);
      m.Write(kHostBase + a.routine, kPrologue, 5);
    }
    m.Write(kHostBase + kVersSalon, kPrologue, 5);
    m.Store<uint32_t>(kHostBase + kSortieSlot, static_cast<uint32_t>(kHostBase + kSortie));
    m.Store<uint32_t>(kHostBase + kEtatSlot, static_cast<uint32_t>(kHostBase + kEtat));
    for (const uint32_t site : kLibelleSites) Call(site, kLibelle);
    m.Write(kHostBase + kLibelle, kPrologueLibelle, sizeof kPrologueLibelle);
    ASSERT_EQ(m.Call("RematchInstaller", {kHostBase, kHostSize}), 1u);
  }

  static constexpr uint32_t kEtatSlot = 0xBE2A30, kEtat = 0x1D1260;
  static constexpr uint32_t kRotationSite = 0x51E495, kRotation = 0x51E000;
  static constexpr uint32_t kLibelleSites[] = {0x69B694, 0x69B7DC, 0x69CD05, 0x69E615, 0x69E707};
  static constexpr uint32_t kLibelle = 0x69A320;
  static constexpr uint8_t kPrologueLibelle[] = {0x55, 0x8B, 0xEC, 0x8B, 0x55, 0x08};
};

TEST_F(RematchFullInstallTest, TheStateRotationAndLabelReplacementsHandTheirObjectAndArgumentToTheStockRoutine) {
  struct Cas {
    uint64_t entry;
    uint32_t stock;
    std::vector<uint64_t> arguments;
  };
  const uint64_t objet = m.Alloc(0x100);
  const StandIn etat = HostStandIn(m, kEtat, 0, 0), rotation = HostStandIn(m, kRotation, 0, 0),
                libelle = HostStandIn(m, kLibelle, 1, 4);
  const std::map<uint32_t, StandIn> stocks = {{kEtat, etat}, {kRotation, rotation}, {kLibelle, libelle}};
  for (const Cas& c : {Cas{m.Load<uint32_t>(kHostBase + kEtatSlot), kEtat, {}},
                       Cas{Target(kRotationSite), kRotation, {}}, Cas{Target(kLibelleSites[0]), kLibelle, {7}},
                       Cas{Target(kLibelleSites[4]), kLibelle, {7}}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.stock);
    EXPECT_NE(c.entry, kHostBase + c.stock);
    const uint16_t pops = static_cast<uint16_t>(4 * c.arguments.size());
    const StandIn& stock = stocks.at(c.stock);
    stock.Reset(m);
    stock.Answer(m, 0x7A7);
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_ECX, objet);
    EXPECT_EQ(m.Call(c.entry, c.arguments), 0x7A7u);
    EXPECT_EQ(stock.Calls(m), 1u);
    EXPECT_EQ(stock.Ecx(m), objet);
    if (!c.arguments.empty()) EXPECT_EQ(stock.Word(m, 0), c.arguments[0]);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4 + pops);
    ExpectCalleeSavedKept(m, kMarkers);
  }
}

}  // namespace
}  // namespace emu
