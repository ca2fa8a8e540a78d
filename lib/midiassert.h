// SPDX-License-Identifier: MIT
// Broken internal preconditions. A failed check reports the expression, the
// source file and the line through a replaceable hook, then ends the program
// abnormally; nothing is flushed or completed on the way out.
#pragma once

#pragma GCC visibility push(default)

// Receives the filled report text "Expression %s, File %s, Line %d\n"; it may
// show it (the desktop window shows a box) and return, after which the program
// ends abnormally.
using MidiAssertHook = void (*)(const char* report);

// Replaces the report hook; null restores the default, which writes the report
// to standard error.
void midiassertreport(MidiAssertHook hook);

// Reports the failed expression and ends the program through midifatalexit.
[[noreturn]] void midiassertfail(const char* expression, const char* file, int line);

// Ends the program at once with the given text on standard error
// ("ABNORMAL PROGRAM TERMINATION" after a failed assertion).
[[noreturn]] void midifatalexit(const char* text);

#define MIDI_ASSERT(e) ((e) ? (void)0 : midiassertfail(#e, __FILE__, __LINE__))

#pragma GCC visibility pop
