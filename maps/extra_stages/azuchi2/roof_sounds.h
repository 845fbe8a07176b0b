// The AZUCHI2 sound set: while console audio is off, the roof host borrows the Crimson
// sound slots (bank record, 17 cues from 6415, 24 sounds from 12123, stage 32's event
// row) for its own sounds once per stay on stage 32, and gives them back byte for byte
// as soon as another stage plays. Game thread only.
#pragma once

#include <cstdint>

namespace TarnMaps::ExtraStages {

// Installs the set for host: the reason for the log line, installed only with
// kAzuchi2SoundsInstalled. A refusal writes nothing.
inline constexpr char kAzuchi2SoundsInstalled[] = "24 sounds, 17 cues, 12 event slots installed";
const char* InstallAzuchi2Sounds(uintptr_t host);

// The update's sound step for a tagged host while console audio is off and
// AZUCHI2_Sounds is on: one install attempt per stay on stage 32 (+0x17C), the ambient
// step while there, the slots given back on another stage.
void Azuchi2SoundStep(uintptr_t host);

}  // namespace TarnMaps::ExtraStages
