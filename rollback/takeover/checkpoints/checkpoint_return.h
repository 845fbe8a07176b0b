// The instant return to the held checkpoint. Before writing anything it compares the
// stage objects with their state at the point and decides: restore and stream the
// stage objects back; rebuild the stage scene first (the tank's transitions replayed);
// or refuse, keeping the checkpoint, so that the takeover restarts the replay and runs
// it to the frame instead. After the rows it repairs what they leave out.
#pragma once

#include <cstdint>

namespace vesk::rollback {

// True when the fight holds the checkpoint's state again. Refused (false, checkpoint
// kept) when the return cannot be made; a write that fails or does not read back
// identically drops the checkpoint.
bool ReturnToCheckpoint();

}  // namespace vesk::rollback
