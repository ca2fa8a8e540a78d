// SPDX-License-Identifier: MIT
// Converts a MIDI file as quavora-cli does: a format 1 file is merged into
// ROOT/FORMAT0/, a format 0 file split into ROOT/FORMAT1/. Prints what became
// of it and the report's further lines; with --repair a damaged file is
// repaired (each repair among those lines) instead of refused.
//   convert [--repair] FILE ROOT
#include <quavora.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  const bool repair = argc == 4 && std::strcmp(argv[1], "--repair") == 0;
  if (argc != (repair ? 4 : 3)) {
    std::fprintf(stderr, "usage: convert [--repair] FILE ROOT\n");
    return 2;
  }
  quavora::Settings settings;
  settings.repair = repair;
  const char* file = argv[argc - 2];
  const char* root = argv[argc - 1];
  const quavora::Outcome outcome =
      quavora::convert(quavora::Source::file(file), quavora::Target::infolder(root), settings);
  std::printf("%s\n", quavora::describe(outcome).c_str());
  for (const std::string& note : outcome.notes) std::printf("  %s\n", note.c_str());
  return outcome.kind == quavora::Outcome::failed ? 1 : 0;
}
