// SPDX-License-Identifier: MIT
// Converts a MIDI file in memory: reads it whole, converts its bytes (format
// 1 merged into format 0, format 0 split into format 1) and writes the result
// to OUT, or only says how large it is.
//   inmemory FILE [OUT]
#include <quavora.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: inmemory FILE [OUT]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::perror(argv[1]);
    return 1;
  }
  const std::vector<char> song{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const quavora::Outcome outcome =
      quavora::convert(quavora::Source::memory(song.data(), song.size(), argv[1]), quavora::Target::inmemory());
  if (outcome.kind != quavora::Outcome::converted) {
    std::printf("%s\n", quavora::describe(outcome).c_str());
    return outcome.kind == quavora::Outcome::failed ? 1 : 0;
  }
  if (argc == 3) {
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(outcome.data.data()), static_cast<std::streamsize>(outcome.data.size()));
    if (!out.flush()) {
      std::perror(argv[2]);
      return 1;
    }
  }
  const char* change = outcome.change == quavora::Outcome::merged ? "merged into format 0" : "split into format 1";
  std::printf("%s: %s, %zu bytes\n", argv[1], change, outcome.data.size());
  return 0;
}
