// Headers that nearly every source of the suite includes, parsed once per build rather
// than once per file. Each source still includes what it uses: this list only saves time.
#pragma once

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>
