// A Steam interface's method replaced in its method table, for the lobby modules that
// stand in front of Steam methods the host calls.
#pragma once

#include <cstdint>

// Replaces method `index` of the interface's method table; the method it held is
// stored in *suite before the table leads to the hook.
bool CrochetMethode(void* interface, int index, uintptr_t crochet, uintptr_t* suite);
