// SPDX-License-Identifier: MIT
// The command line's options for converting files, read with getopt_long.
#pragma once

#include <string>
#include <vector>

#include "quavora.h"

namespace quavora {

struct Options {
  const char* root = nullptr;  // --root, or null for the default
  const char* output = nullptr;  // -o: the one file's output path, or null for the rule
  bool quiet = false;          // -q: nothing but errors
  bool recursive = false;      // -r: folders are walked for MIDI files
  bool check = false;          // --check: judge every file, write nothing
  bool keeplength = false;     // --keep-length: the merge keeps each track's closing pause
  bool repair = false;         // --repair: damaged files are repaired, each repair reported
  Direction to = Direction::byformat;  // --to 0|1: only format 1 files are merged, or only format 0 split
  bool noclobber = false;      // -n: a file whose output exists is skipped
  bool json = false;           // --json: one JSON object per file in place of the text lines
  int jobs = 0;                // -j: files converted at once; 0 for one per online processor
  std::vector<std::string> files;  // the FILE and DIR arguments, in order
};

// The argument that stands for a standard stream: standard input as FILE,
// standard output as -o OUTPUT.
constexpr char standardstream[] = "-";

// What parseoptions() found the command line asks for.
enum class Parsed { run, help, version, usage };

// Reads argv into `options`. For Parsed::usage, `error` says what is wrong
// (without the program's name).
Parsed parseoptions(int argc, char** argv, Options& options, std::string& error);

// The --help text.
extern const char usage[];

}  // namespace quavora
