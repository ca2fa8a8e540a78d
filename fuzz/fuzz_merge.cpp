// SPDX-License-Identifier: MIT
// The format 1 to format 0 merge on arbitrary files (format word set to 1).
#include "convertcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::checkconversion(data, size, 1);
  return 0;
}
