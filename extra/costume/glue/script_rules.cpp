/*
 * Installs the four hooks that carry the console script rules, each in its own transaction. For
 * each rule, kSites gives the host signature, how many head bytes the jump covers, how the stub
 * passes arguments to its callee, and the log lines. InstallScriptRule checks the signature and
 * builds a stub in a freshly placed code block from the callee, the displaced head bytes and the
 * resume address. It then writes the jump through ApplyChangesSuspended. For the danger check, the
 * same transaction also re-points the host's call to the 0xCF handler.
 */
#include "extra/costume/glue/script_rules.h"

#include <span>

#include "common/code/code_patch.h"
#include "common/code/x86_code.h"
#include "extra/costume/glue/costume_stubs.h"
#include "extra/kit/code_block.h"
#include "extra/costume/glue/costume_seams.h"
#include "extra/costume/glue/glue_state.h"
#include "extra/costume/glue/runtime_signatures.h"

namespace vesk::extra {
namespace {

using CostumeStubs::Bytes;
using CostumeStubs::ScriptCall;

// Room for each stub; PlaceCode hands the generator the block's address, so relative jumps can be
// encoded for where the stub actually lies.
constexpr size_t kStubBlockSize = 64;

// The jump covers fewer bytes than the signature checks (6 of 7, 9 of 10, 7 of 10), so the bytes
// just after the jump, where the stub resumes, are checked too.
struct ScriptRuleSite {
  HostPattern signature;  // compared before anything is written
  uint8_t replaced;       // bytes the jump covers; the stub runs them
  ScriptCall call;
  const char* armedLine;
  const char* refusedLine;
};

// Indexed by ScriptRule.
constexpr ScriptRuleSite kSites[] = {
    {{0x340F60, 7, {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x3C, 0xA1}},
     6,
     ScriptCall::kNothing,
     "PS4 regle armee : danger_check 0x740F60 (A==4 / C 1,4,5,6) + commande de script 0xCF 0x6F5722.",
     "PS4 regle : signatures differentes, accroches non installees."},
    {{0x2F7E30, 7, {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x50, 0xA1}},
     6,
     ScriptCall::kTwoStackArguments,
     "PS4 0xD1 armee : lancement de script 0x6F7E30, table de transformations PS4.",
     "PS4 0xD1 : signature 0x6F7E30 differente."},
    {{0x2F2060, 10, {0x55, 0x8B, 0xEC, 0x81, 0xEC, 0xC0, 0x00, 0x00, 0x00, 0xA1}},
     9,
     ScriptCall::kEcx,
     "PS4 0xD1 position exacte : interpreteur 0x6F2060 accroche.",
     "PS4 0xD1 : signature 0x6F2060 differente."},
    {{0x2F6140, 10, {0x55, 0x8B, 0xEC, 0x56, 0x8B, 0x75, 0x08, 0x83, 0xC8, 0xFF}},
     7,
     ScriptCall::kFirstStackArgument,
     "PS4 0xD1 fin de script : boucle 0x6F6140 accrochee.",
     "PS4 0xD1 : signature 0x6F6140 differente."},
};

// With the danger check: mov ecx, eax; call the host's handler of script command 0xCF,
// whose call is re-pointed.
constexpr HostPattern kCommandCFCall = {0x2F5720, 7, {0x8B, 0xC8, 0xE8, 0x09, 0x4E, 0x52, 0x00}};
constexpr size_t kCommandCFCallAt = 2;  // the E8 within the pattern
constexpr uint32_t kCommandCFStock = 0x81A530;

// The danger check and the script launch have their own seam entries; the interpreter and the end
// loop both fall through to interpStep.
uintptr_t Callee(ScriptRule rule) {
  switch (rule) {
    case ScriptRule::kDangerCheck:
      return reinterpret_cast<uintptr_t>(CostumeSeamTable.dangerCheckEntry);
    case ScriptRule::kScriptLaunch:
      return reinterpret_cast<uintptr_t>(CostumeSeamTable.scriptStart);
    case ScriptRule::kInterpreter:
    case ScriptRule::kEndLoop:
      break;
  }
  return reinterpret_cast<uintptr_t>(CostumeSeamTable.interpStep);
}

// The call re-pointed to what the events answer for the stock handler.
struct CallChange {
  // The expected bytes of the whole 0xCF call pattern, used as the before-image of the call's
  // bytes.
  PatternBytes head;
  Bytes call;
};

CallChange CommandCFChange() {
  CallChange change{ExpectedBytes(kCommandCFCall, Glue().hostBase.load()), {}};
  const uintptr_t site = GlueHostAt(kCommandCFCall.offset + kCommandCFCallAt);
  // The new call is encoded for the address of the E8 itself, since a relative call's operand
  // depends on where it sits; the seam table picks the target from the stock handler's address.
  change.call = CostumeStubs::CallPatch(site, CostumeSeamTable.scriptCommandCF(GlueHostAt(kCommandCFStock)));
  return change;
}

}  // namespace

bool InstallScriptRule(ScriptRule rule) {
  // kSites is indexed by the enum's value, so the enum order and the array order must stay
  // matched.
  const ScriptRuleSite& s = kSites[static_cast<size_t>(rule)];
  const bool danger = rule == ScriptRule::kDangerCheck;
  // For the danger check, both its own head and the 0xCF call site must match; on a mismatch, only
  // the refusal line is written and no host byte changes.
  if (!HostPatternEqual(s.signature) || (danger && !HostPatternEqual(kCommandCFCall))) {
    GlueLog(s.refusedLine);
    return false;
  }
  const uintptr_t site = GlueHostAt(s.signature.offset);
  const PatternBytes head = ExpectedBytes(s.signature, Glue().hostBase.load());
  // Only the first replaced bytes go into the stub; the rest of the signature stays in the host
  // and runs after the resume address site + replaced.
  const std::span<const uint8_t> displaced(head.data(), s.replaced);
  const uintptr_t stub = PlaceCode(kStubBlockSize, PAGE_EXECUTE_READWRITE, [&](uintptr_t at) {
    return CostumeStubs::ScriptRuleStub(at, s.call, Callee(rule), displaced, site + s.replaced);
  });
  // A placement failure returns before any host byte changes, and without a log line.
  if (stub == 0) return false;
  const Bytes jump = CostumeStubs::JumpPatch(site, stub, s.replaced);
  const CallChange cf = danger ? CommandCFChange() : CallChange{};
  // Each ByteChange carries its before-image, so the transaction can compare and restore; the
  // danger rule adds the call site as a second change, applied together with the jump.
  ByteChange changes[2] = {{site, head.data(), jump.data(), s.replaced}};
  size_t count = 1;
  if (danger)
    changes[count++] = {GlueHostAt(kCommandCFCall.offset + kCommandCFCallAt), cf.head.data() + kCommandCFCallAt,
                        cf.call.data(), kRel32Size};
  // An empty jump or call encoding skips the transaction, and the default TransactionResult then
  // takes the failure path below.
  const bool buildable = !jump.empty() && (!danger || !cf.call.empty());
  const TransactionResult result = buildable ? ApplyChangesSuspended(std::span(changes, count)) : TransactionResult{};
  if (result.applied) {
    GlueLog(s.armedLine);
    return true;
  }
  // A site that could not be put back may still lead into the stub: it then stays.
  if (result.rollbackComplete) FreeCodeBlock(reinterpret_cast<void*>(stub));
  return false;
}

void InstallScriptRules() {
  // Each result is dropped, so a refused rule does not stop the ones after it.
  for (ScriptRule rule :
       {ScriptRule::kDangerCheck, ScriptRule::kScriptLaunch, ScriptRule::kInterpreter, ScriptRule::kEndLoop})
    InstallScriptRule(rule);
}

}  // namespace vesk::extra
