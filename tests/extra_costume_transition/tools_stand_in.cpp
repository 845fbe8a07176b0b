// Loaded under the core plug-in's name: room for its menu sound filter in its own
// image's code, and the filter's two data words (the mute flag and the cell that holds
// the trampoline's address) in its image's data. The tests write the filter's bytes.
#include <windows.h>

#include <cstdint>

__asm__(
    ".text\n"
    ".balign 256\n"
    ".globl stand_in_code_space\n"
    "stand_in_code_space:\n"
    ".fill 256, 1, 0xCC\n");
extern "C" uint8_t stand_in_code_space[];

namespace {

// The flag, the trampoline cell, and a spare word after them.
alignas(16) uint32_t g_words[4] = {};

}  // namespace

extern "C" __declspec(dllexport) uint8_t* StandIn_Code() { return stand_in_code_space; }
extern "C" __declspec(dllexport) uint32_t* StandIn_Words() { return g_words; }

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
