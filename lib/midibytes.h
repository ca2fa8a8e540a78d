// SPDX-License-Identifier: MIT
// Numbers as files store them: big-endian in Standard MIDI Files,
// little-endian in the sizes of RIFF chunks.
#pragma once

#include <cstdint>

#pragma GCC visibility push(default)

namespace midiio {

// The 32-bit number at `p`, most significant byte first.
inline std::uint32_t bigendian(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) + (static_cast<std::uint32_t>(p[1]) << 16) +
         (static_cast<std::uint32_t>(p[2]) << 8) + p[3];
}

// The 32-bit number at `p`, least significant byte first.
inline std::uint32_t littleendian(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[3]) << 24) + (static_cast<std::uint32_t>(p[2]) << 16) +
         (static_cast<std::uint32_t>(p[1]) << 8) + p[0];
}

}  // namespace midiio

#pragma GCC visibility pop
