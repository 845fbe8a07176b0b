// Registering the part's entries in the host's effect descriptors: each descriptor holds
// its effect id, and the word after it is the callback slot the host calls when the
// effect fires. Every slot is written by compare-and-exchange from 0, so that another
// module's entry is never overwritten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "maps/crimson_vfx/vfx_effects.h"
#include "maps/crimson_vfx/vfx_tables.h"

namespace TarnMaps::CrimsonVfx {

inline constexpr uint32_t kCallbackSlotAt = 4;  // after the descriptor's id word

// Every code site holds its stock bytes, the class table's draw entry is the stock draw,
// the stage query reads the stage object, and each callback descriptor holds its id, a
// free slot and its bank key.
bool ReadyToRegister(uintptr_t hostBase, const VfxHostData& data);

// The eight callbacks in table order. Unless all eight were written, every slot written
// goes back to 0 (only while it still holds our callback), with one line.
bool RegisterCallbacks(uintptr_t hostBase, std::span<const EffectDescriptor, kCallbackRows> rows,
                       std::span<const EffectEntry, kCallbackRows> entries);

inline constexpr uint32_t kRegistrationRounds = 600;
inline constexpr uint32_t kRegistrationStepMs = 500;

// The generic handlers, registered as their descriptors fill.
class HandlerRegistration {
 public:
  HandlerRegistration(std::span<const HandlerDescriptor, kHandlerRows> rows,
                      std::span<const EffectEntry, kHandlerRows> entries)
      : rows_(rows), entries_(entries) {}

  // One round over the rows not done yet; true when every row is done.
  bool Round(uintptr_t hostBase);
  uint32_t Registered() const { return registered_; }

 private:
  std::span<const HandlerDescriptor, kHandlerRows> rows_;
  std::span<const EffectEntry, kHandlerRows> entries_;
  bool done_[kHandlerRows] = {};
  uint32_t registered_ = 0;
};

// Up to 600 rounds 500 ms apart, then the count line.
void RunHandlerRegistration(uintptr_t hostBase);

}  // namespace TarnMaps::CrimsonVfx
