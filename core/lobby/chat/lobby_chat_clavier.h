// The LobbyChat module's hold on the DirectInput keyboard: the keyboard device class's
// GetDeviceState and GetDeviceData, replaced for the A and the W interface.
#pragma once

#include <cstdint>

// Creates a keyboard device for IDirectInput8A and then IDirectInput8W (instance: the
// host module at base) and replaces slots 9 and 10 of each class table not replaced yet;
// the number of class tables changed (0 to 2). 0 while the host has not loaded
// dinput8.dll.
long LobbyChat_PoserDirectInput(uintptr_t base);
