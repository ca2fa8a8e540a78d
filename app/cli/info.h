// SPDX-License-Identifier: MIT
// The command line's info mode: what a MIDI file holds, and what a
// conversion would do with it, for a person or (--json) for a script.
#pragma once

namespace quavora {

// Runs `quavora-cli info [--json] [-q] FILE...`; argv[0] is the word "info";
// `quietbefore` is a -q given before that word.
// Returns the exit status: 0 when every file was read to its end, 1 when a
// file could not be opened or is damaged, 2 for a usage error.
int infomain(int argc, char** argv, bool quietbefore = false);

}  // namespace quavora
