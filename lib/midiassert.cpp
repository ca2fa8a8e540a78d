// SPDX-License-Identifier: MIT
#include "midiassert.h"

#include <cstdio>
#include <cstdlib>

namespace {

void stderrreport(const char* report) { std::fputs(report, stderr); }

MidiAssertHook reporthook = stderrreport;

}  // namespace

void midiassertreport(MidiAssertHook hook) { reporthook = hook ? hook : stderrreport; }

void midiassertfail(const char* expression, const char* file, int line) {
  char report[512];
  std::snprintf(report, sizeof report, "Expression %s, File %s, Line %d\n", expression, file, line);
  reporthook(report);
  midifatalexit("ABNORMAL PROGRAM TERMINATION");
}

void midifatalexit(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  // abort, not exit: open streams are not flushed and no destructor completes
  // a half-written file.
  std::abort();
}
