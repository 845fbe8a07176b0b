// The product's common headers and the test framework, parsed once per test build.
#pragma once

#include "product.h"

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
