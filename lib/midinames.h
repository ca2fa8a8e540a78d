// SPDX-License-Identifier: MIT
// Display names of General MIDI programs (see MidiRead::progname).
#pragma once

#pragma GCC visibility push(default)

// The General MIDI instrument names, indexed by program number 0 to 127.
extern const char* const GMProg[128];

#pragma GCC visibility pop
