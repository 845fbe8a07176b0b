// The host's Random Filter screen in the fake host: its object with two box sets, box
// animators and page arrows, listed in the screen list; the host functions the options
// screen calls or stands in front of, each a stand-in that counts its calls; and the
// worker's hooks installed on the stock call sites.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "core/options/mod_options_ecran.h"
#include "testsupport/fake_stages.h"
#include "tests/core_options/poser_fixture.h"

namespace vesk::test {

namespace filtre {

// Host functions.
constexpr uint32_t kAnimatorPlay = 0x7CA000, kAnimatorSlot2 = 0xC21F60, kAnimatorClass = 0xC21F58;
constexpr uint32_t kSetCursor = 0x7D77C0, kAddLine = 0x7D6790;
constexpr uint32_t kSave = 0x231990, kLastCheck = 0x230EF0, kHide = 0x231D30, kLayout = 0x232320,
                   kDefaults = 0x2326F0;
// Call sites.
constexpr uint32_t kCursorSites[] = {0x6ECF33, 0x6F2F84};
// The list-cursor sites call kAddLine, while kCursorSites call kSetCursor.
constexpr uint32_t kListCursorSites[] = {0x6F2F01, 0x6F2F0B, 0x6F2F15, 0x6F2F1F};
// Both name site groups call the text lookup; Name() reads a text back through any of them.
constexpr uint32_t kNameSitesA[] = {0x2325BD, 0x2325DB, 0x233131, 0x233154, 0x233671, 0x23368C};
constexpr uint32_t kNameSitesB[] = {0x232F33, 0x232F56, 0x2334F0, 0x23350B};
// One call site each for help and save, two for the last check, two for hide (picked by CallHide's
// mode), one each for layout and defaults.
constexpr uint32_t kHelpSite = 0x23265B, kSaveSite = 0x232A9F, kLastSites[] = {0x232B32, 0x232BBE};
constexpr uint32_t kHideSites[] = {0x232152, 0x232E3B}, kLayoutSite = 0x232CB4, kDefaultsSite = 0x233CD7;
// Places the test fills.
constexpr uint32_t kR = 0x1A00000, kScreenList = 0x1D00000, kFilterClass = 0x1D10000, kManager = 0x1D20000;
// Handed to the worker as mainMenuIntroStep.
constexpr uint32_t kIntroStep = 0x1D20010;
// The menu state is set to 72, the Ecran value of the definitions and the word written at kR + 4;
// TearDown sets it back to 0.
constexpr uint32_t kMenuState = 0xF8A7AC, kTrainingA = 0xF8F208, kTrainingB = 0xF8189C;
// Five pad records of 44 bytes, zeroed in SetUp.
constexpr uint32_t kPads = 0x2057928, kPadBytes = 44;
// The Random Filter object's fields.
constexpr uint32_t kShownSet = 0x20F0C, kChecked[2] = {0x20F11, 0x20F39}, kHidden[2] = {0x20F61, 0x20F89};
constexpr uint32_t kCursorBox = 0x20F00, kHelpShown = 0x1F7F4, kHelpState = 0x1F7CD;
constexpr uint32_t kPrevArrow = 0x328, kNextArrow = 0x418, kTitle = 0x530, kPrevTitle = 0x628;
// Box animators lie 240 bytes apart from kBoxAnimators; SetUp gives each of the first 40 the
// animator class as its first word.
constexpr uint32_t kBoxAnimators = 0x2E80, kAnimatorBytes = 240;
// Bytes of the object zeroed in SetUp, reaching past the hidden bytes near 0x20F89.
constexpr uint32_t kObjectBytes = 0x21000;
constexpr uint32_t kHostText = 0x7E47;  // what the host's own text lookup answers

struct Calls {
  int save, lastCheck, hide, layout, defaults, lookup;
  std::vector<uint32_t> cursorLines, shown, hidden;
  std::vector<std::pair<uint32_t, uint32_t>> plays, finishes;
};
// Inline, so every translation unit including this header shares one g_calls.
inline Calls g_calls;

inline uint32_t Save(uint32_t, uint32_t) { return ++g_calls.save; }
inline uint32_t LastCheck(uint32_t, uint32_t) { return ++g_calls.lastCheck; }
inline uint32_t Hide(uint32_t, uint32_t) { return ++g_calls.hide; }
inline uint32_t Layout(uint32_t) { return ++g_calls.layout; }
inline uint32_t Defaults(uint32_t) { return ++g_calls.defaults; }
// Answers kHostText, which Name() shows as "<host>": a lookup that reaches it was passed on by the
// worker, not answered.
inline uintptr_t Lookup(uintptr_t, uint32_t, uintptr_t) {
  ++g_calls.lookup;
  return kHostText;
}
// Records the third argument, the line, for both kSetCursor and kAddLine.
inline uint32_t SetCursor(uint32_t, uint32_t, uint32_t line) {
  g_calls.cursorLines.push_back(line);
  return 0;
}
// Play sits behind animator class slot 2 and Finish is given as animatorFinish; both record the
// animator and second argument in call order.
inline void Play(uint32_t animator, uint32_t animation) { g_calls.plays.push_back({animator, animation}); }
inline void Finish(uint32_t animator, uint32_t to) { g_calls.finishes.push_back({animator, to}); }
// Record the widget argument of each show and hide.
inline void BoxShow(uint32_t, uint32_t widget, uint32_t) { g_calls.shown.push_back(widget); }
inline void BoxHide(uint32_t, uint32_t widget, uint32_t) { g_calls.hidden.push_back(widget); }
inline void ScreenOpen(uint32_t, uint32_t) {}

}  // namespace filtre

// Adds the Random Filter screen's object, host functions and call sites to Poser's sites;
// installing the worker is left to the tests or derived fixtures, as the delay fixture does.
class FiltreHote : public Poser {
 protected:
  // Page 1: two switches and a value box; page 2: two switches; page 3: one.
  int DefinedOptions() const override { return 6; }
  // Ecran=72 matches the menu state and the object's word at +4; option 3 takes its file lines
  // from ValueOption(), which a derived fixture replaces.
  std::string Definitions() const override {
    return "[ModOptions]\r\nEcran=72\r\n"
           "[ModOption1]\r\nNom=Alpha\r\nPage=1\r\nFichier=a.ini\r\nSection=S\r\nCles=A\r\nDefaut=1\r\n"
           "Aide=Alpha help\r\n"
           "[ModOption2]\r\nNom=Beta\r\nPage=1\r\nFichier=b.ini\r\nSection=S\r\nCles=B\r\nDefaut=0\r\nAide=\r\n"
           "[ModOption3]\r\nNom=Mode\r\nPage=1\r\nDefaut=AUTO\r\nValeurs=AUTO, 0, 1, 2, 3, 4, 5\r\n" +
           ValueOption() +
           "[ModOption4]\r\nNom=Gamma\r\nPage=2\r\nFichier=d.ini\r\nSection=S\r\nCles=G\r\nDefaut=1\r\n"
           "[ModOption5]\r\nNom=Delta\r\nPage=2\r\nFichier=d.ini\r\nSection=S\r\nCles=H\r\nDefaut=0\r\n"
           "[ModOption6]\r\nNom=Omega\r\nPage=3\r\nFichier=e.ini\r\nSection=S\r\nCles=W\r\nDefaut=1\r\n";
  }
  // The value option's file, key and live apply.
  virtual std::string ValueOption() const { return "Fichier=c.ini\r\nSection=S\r\nCles=M\r\n"; }

  // g_calls and g_ecranMod are reset first, and the option files are written before Poser::SetUp
  // loads the definitions.
  void SetUp() override {
    using namespace filtre;
    g_calls = {};
    g_ecranMod = {};
    files_ = {{"a.ini", "[S]\r\nA=1\r\n"}, {"b.ini", "[S]\r\nB=1\r\n"}, {"c.ini", "[S]\r\nM=AUTO\r\n"},
              {"d.ini", "[S]\r\nG=0\r\nH=1\r\n"}, {"e.ini", "[S]\r\nW=1\r\n"}};
    for (const auto &[name, text] : files_) game_.Write(name, text);
    Poser::SetUp();
    // Each site becomes a stock call to its host function between guard bytes, for the worker to
    // find and hook.
    for (uint32_t site : kCursorSites) LayAround(site, Call(site, kSetCursor));
    for (uint32_t site : kListCursorSites) LayAround(site, Call(site, kAddLine));
    for (uint32_t site : kNameSitesA) LayAround(site, Call(site, kTextLookup));
    for (uint32_t site : kNameSitesB) LayAround(site, Call(site, kTextLookup));
    LayAround(kHelpSite, Call(kHelpSite, kTextLookup));
    LayAround(kSaveSite, Call(kSaveSite, kSave));
    for (uint32_t site : kLastSites) LayAround(site, Call(site, kLastCheck));
    for (uint32_t site : kHideSites) LayAround(site, Call(site, kHide));
    LayAround(kLayoutSite, Call(kLayoutSite, kLayout));
    LayAround(kDefaultsSite, Call(kDefaultsSite, kDefaults));
    // kAnimatorSlot2 is kAnimatorClass + 8, the third four-byte entry of the class every box
    // animator points to, so a call through it reaches Play.
    WriteHostU32(kAnimatorSlot2, HostAddress(kAnimatorPlay));
    stages::PlantHostFunction(kAnimatorPlay, reinterpret_cast<const void *>(&Play));
    stages::PlantHostFunction(kSetCursor, reinterpret_cast<const void *>(&SetCursor));
    stages::PlantHostFunction(kAddLine, reinterpret_cast<const void *>(&SetCursor));
    stages::PlantHostFunction(kTextLookup, reinterpret_cast<const void *>(&Lookup));
    stages::PlantHostFunction(kSave, reinterpret_cast<const void *>(&Save));
    stages::PlantHostFunction(kLastCheck, reinterpret_cast<const void *>(&LastCheck));
    stages::PlantHostFunction(kHide, reinterpret_cast<const void *>(&Hide));
    stages::PlantHostFunction(kLayout, reinterpret_cast<const void *>(&Layout));
    stages::PlantHostFunction(kDefaults, reinterpret_cast<const void *>(&Defaults));

    // The object's first word is its class and its second 72; the screen list holds one entry, kR.
    std::memset(Host(kR), 0, kObjectBytes);
    WriteHostU32(kR, HostAddress(kFilterClass));
    WriteHostU32(kR + 4, 72);
    for (uint32_t i = 0; i < 40; ++i) WriteHostU32(kR + kBoxAnimators + kAnimatorBytes * i, HostAddress(kAnimatorClass));
    WriteHostU32(kScreenList, 1);
    WriteHostU32(kScreenList + 4, HostAddress(kR));
    WriteHostU32(kMenuState, 72);
    WriteHostU32(kTrainingA, 0);
    WriteHostU32(kTrainingB, 0);
    std::memset(Host(kPads), 0, 5 * kPadBytes);
    // Cleared first so no field from a previous test survives; each Place entry is a test function
    // given as a host offset.
    g_lieuxModOptions = {};
    g_lieuxModOptions.screenList = kScreenList;
    g_lieuxModOptions.screenManager = kManager;
    g_lieuxModOptions.screenOpen = Place(&ScreenOpen);
    g_lieuxModOptions.randomFilterClass = kFilterClass;
    g_lieuxModOptions.boxShow = Place(&BoxShow);
    g_lieuxModOptions.boxHide = Place(&BoxHide);
    g_lieuxModOptions.animatorFinish = Place(&Finish);
    g_lieuxModOptions.mainMenuIntroStep = kIntroStep;
  }
  // Clears the worker's places and screen state before Poser's TearDown.
  void TearDown() override {
    g_lieuxModOptions = {};
    g_ecranMod = {};
    WriteHostU32(filtre::kMenuState, 0);
    Poser::TearDown();
  }

  // A function of the test as a host place: its offset from the host's base.
  template <typename F>
  static uint32_t Place(F *function) {
    // The function's address minus the host base, kept modulo 2^32, so adding the base back gives
    // the address again.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(function)) - HostAddress(0);
  }
  static uintptr_t Target(uint32_t site) { return ReadCallTarget(HostAt(site)); }

  // The host's calls, made through the call sites as the host makes them.
  static uint32_t CallLayout() { return reinterpret_cast<uint32_t (*)(uint32_t)>(Target(filtre::kLayoutSite))(R()); }
  // mode picks the hide site, 0 being the first of kHideSites.
  static uint32_t CallHide(int mode, uint32_t flag) {
    return reinterpret_cast<uint32_t (*)(uint32_t, uint32_t)>(Target(filtre::kHideSites[mode]))(R(), flag);
  }
  static uint32_t CallSave() {
    return reinterpret_cast<uint32_t (*)(uint32_t, uint32_t)>(Target(filtre::kSaveSite))(R(), 0);
  }
  static uint32_t CallLastCheck(int site) {
    return reinterpret_cast<uint32_t (*)(uint32_t, uint32_t)>(Target(filtre::kLastSites[site]))(R(), 0);
  }
  static uint32_t CallDefaults() {
    return reinterpret_cast<uint32_t (*)(uint32_t)>(Target(filtre::kDefaultsSite))(R());
  }
  static std::wstring Name(uint32_t site, uint32_t id) {
    const uintptr_t text = reinterpret_cast<uintptr_t (*)(uintptr_t, uint32_t, uintptr_t)>(Target(site))(0, id, 0);
    if (text == filtre::kHostText) return L"<host>";
    return reinterpret_cast<const wchar_t *>(text);
  }

  static uint32_t R() { return HostAddress(filtre::kR); }
  // These read and write the object's bytes directly, as the host does on a click; nothing reacts
  // until the worker next looks, as mo_tick does in the delay test.
  static uint8_t Checked(int set, int box) { return *Host(filtre::kR + filtre::kChecked[set] + box); }
  static void Click(int set, int box, uint8_t checked) { *Host(filtre::kR + filtre::kChecked[set] + box) = checked; }
  static uint8_t Hidden(int set, int box) { return *Host(filtre::kR + filtre::kHidden[set] + box); }
  static void ShowSet(int set) { *Host(filtre::kR + filtre::kShownSet) = static_cast<uint8_t>(set); }
  static uint32_t BoxAnimator(int box) {
    return HostAddress(filtre::kR + filtre::kBoxAnimators + filtre::kAnimatorBytes * box);
  }

  // The entry line chose the screen, then the host laid it out and showed set A.
  void Open() {
    ModOptions_EcranDemande(false);
    CallLayout();
    CallHide(0, 1);
  }
  // Each file in files_ must still hold its starting text unless changed names it; files outside
  // files_ are not checked.
  void ExpectFilesUnchangedBut(const std::vector<std::pair<std::string, std::string>> &changed) {
    for (const auto &[name, text] : files_) {
      std::string expected = text;
      for (const auto &[n, t] : changed)
        if (n == name) expected = t;
      EXPECT_EQ(game_.Read(name), expected) << name;
    }
  }

  // The option files' names and starting texts, written in SetUp.
  std::vector<std::pair<std::string, std::string>> files_;
};

}  // namespace vesk::test
