// SPDX-License-Identifier: MIT
// The format 0 to format 1 split on arbitrary files (format word set to 0).
#include "convertcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::checkconversion(data, size, 0);
  return 0;
}
