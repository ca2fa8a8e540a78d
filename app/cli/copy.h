// SPDX-License-Identifier: MIT
// The command line's copy mode: one file copied event for event through the
// library's copy filter, with channels moved or dropped on the way.
#pragma once

namespace quavora {

// Runs `quavora-cli copy [--map FROM=TO]... [--ignore CH]... INPUT OUTPUT`;
// argv[0] is the word "copy"; `quietbefore` is a -q given before it. Channels are given as 1 to 16. Returns the exit
// status: 0 when the copy was written, 1 when it failed, 2 for a usage error.
int copymain(int argc, char** argv, bool quietbefore = false);

}  // namespace quavora
