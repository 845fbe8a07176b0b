// The threads of this module inside Direct3D's creation calls (Direct3DCreate9 and
// IDirect3D9::CreateDevice) made by its own workers. Under Wine a process that ends while
// such a call is under way faults in its exit: test processes, which stand for the
// game, end only once none is, and once they have begun to end no worker starts one.
#pragma once

namespace vesk {

// Counts the calling thread in for its lifetime.
class Direct3DCreation {
 public:
  Direct3DCreation();
  ~Direct3DCreation();
  Direct3DCreation(const Direct3DCreation&) = delete;
  Direct3DCreation& operator=(const Direct3DCreation&) = delete;
};

}  // namespace vesk
