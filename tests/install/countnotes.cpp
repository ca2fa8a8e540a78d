// SPDX-License-Identifier: MIT
// Prints whether a file could be read and how many notes it holds, or where
// a truncated file ends (the library's exception, caught in the program).
#include <midiio.h>

#include <cstdio>

namespace {

class Notes : public MidiRead {
 public:
  using MidiRead::MidiRead;
  void noteon(int, int, int) override { ++count; }
  int count = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  try {
    Notes notes(argv[1], nullptr);
    const int ok = notes.run();
    std::printf("%d %d\n", ok, notes.count);
    return ok ? 0 : 1;
  } catch (const MidiTruncated& e) {
    std::printf("truncated %ld\n", e.offset());
    return 3;
  }
}
