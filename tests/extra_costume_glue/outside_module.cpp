// Stands for the outside module that may end the host's DLC check pass with a call into
// itself: a library large enough to hold that function's place, 0x4BB80 from its base,
// where a test writes the function's bytes.
extern "C" __declspec(dllexport) unsigned char vesk_outside_space[0x60000];
unsigned char vesk_outside_space[0x60000];
