// The hooks that carry the console script rules: a stub on the host's danger check
// (with the script command 0xCF's call re-pointed), on the script launch, on the
// script interpreter and on the end-of-script loop. Each is installed on its own: one
// that meets other bytes is refused with its line and leaves the others in place.
#pragma once

#include <cstdint>

namespace vesk::extra {

enum class ScriptRule : uint8_t { kDangerCheck, kScriptLaunch, kInterpreter, kEndLoop };

// Checks the rule's host bytes, writes its stub and its site: true when installed. A
// refusal on other bytes writes its line; an allocation, protection or write failure
// ends silently.
bool InstallScriptRule(ScriptRule rule);

// The four in order; their outcome is each rule's own.
void InstallScriptRules();

}  // namespace vesk::extra
