// SPDX-License-Identifier: MIT
// Where the tests find the project and the programs it builds.
#pragma once

#include <string>

namespace testpaths {

// The source tree (fixtures, tools) and the build tree (programs).
std::string source(const std::string& relative);
std::string binary(const std::string& relative);

// The interpreter that has Debian's Python packages (python3-mido).
inline const char* python() { return "/usr/bin/python3"; }

}  // namespace testpaths
