// SPDX-License-Identifier: MIT
#include "paths.h"

namespace testpaths {

// Joins relative paths to the source and build directories set at compile time, without checking
// them.
std::string source(const std::string& relative) { return std::string(QUAVORA_SOURCE_DIR) + "/" + relative; }

std::string binary(const std::string& relative) { return std::string(QUAVORA_BINARY_DIR) + "/" + relative; }

}  // namespace testpaths
