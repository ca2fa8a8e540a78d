// SPDX-License-Identifier: MIT
// A shared object that reads MIDI files with the library, as a plugin of
// another program would: loader.cpp opens it with dlopen.
#include <midiio.h>

namespace {

class Notes : public MidiRead {
 public:
  using MidiRead::MidiRead;
  void noteon(int, int, int) override { ++count; }
  long count = 0;
};

}  // namespace

// The number of notes of the file at `path`; -1 when it cannot be read, -2
// when it ends early (the library's exception, caught here).
extern "C" [[gnu::visibility("default")]] long plugincountnotes(const char* path) {
  try {
    Notes notes(path, nullptr);
    return notes.run() ? notes.count : -1;
  } catch (const MidiTruncated&) {
    return -2;
  }
}
