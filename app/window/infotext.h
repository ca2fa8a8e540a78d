// SPDX-License-Identifier: MIT
// What the window's info pane says about a MIDI file: what the command line's
// info mode tells, read by the same reader and judged by the same rules.
#pragma once

#include <QString>
#include <string>

namespace quavora {

// Reads the file at `path` (absolute) and describes it in a few lines: the
// format, tracks and division, the length in ticks and seconds, one line per
// track (name, events, channels, length) and, with `verdict`, what a
// conversion would do, or why the file cannot be read. Reads the whole file
// on the calling thread.
QString infotext(const std::string& path, bool verdict = true);

}  // namespace quavora
