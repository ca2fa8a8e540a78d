// SPDX-License-Identifier: MIT
// The events of midiio::events() as readable lines "TICK TRACK HEX": each
// event's bytes as the file holds them (running status written out, a meta
// event's type and length field, the data read through Event::read() so that
// long data count too), for comparing loops with each other and with the
// callback reader.
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>
#include <vector>

#include "midievents.h"

// `b` as two upper-case hex digits.
std::string hexbyte(int b);
// The `n` bytes at `p`, each as " HH".
std::string hexbytes(const unsigned char* p, std::size_t n);
// The variable-length quantity of `n`, as hexbytes() writes it.
std::string lengthfield(std::uint32_t n);
// The event as a line; its data are read to their end.
std::string eventline(const midiio::Event& e);
// The lines of the events of `path` (of track `track` alone unless 0), read with `options`.
std::vector<std::string> pulled(const std::string& path, int track = 0, int options = midiio::Events::defaults);
// `lines` without those of End of Track events (a repair adds none to the loop).
std::vector<std::string> withoutends(const std::vector<std::string>& lines);
