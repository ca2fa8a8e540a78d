// SPDX-License-Identifier: MIT
// The check both conversion targets share: the candidate file is converted in
// process, as the command line converts it, into a scratch root that already
// holds an older output of the same name. Either the conversion fails or
// leaves the file alone, with a reason, and the older output stays as it was
// with nothing beside it; or it succeeds, and the output reads whole and
// holds the input's events at their absolute ticks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Converts `data` with its format word set to `format` (1: the merge, 0: the
// split) and checks the outcome; ends the run when a check fails.
void checkconversion(const std::uint8_t* data, std::size_t size, int format);

}  // namespace fuzz
