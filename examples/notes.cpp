// SPDX-License-Identifier: MIT
// Prints every note of a MIDI file: its tick, its time in seconds, channel,
// note and velocity.
#include <midiio.h>

#include <cstdint>
#include <cstdio>
#include <optional>

class Notes : public MidiRead {
 public:
  using MidiRead::MidiRead;
  // The header gives the division: ticks per quarter note, or SMPTE frames.
  void head(unsigned, unsigned, unsigned division) override {
    if (MidiTempoMap::timed(division)) tempos.emplace(division);
  }
  // Tempo changes come before the notes they govern: in the first track
  // of a format 1 file, in tick order in a format 0 file.
  void tempo(std::uint32_t usperquarter) override {
    if (tempos) tempos->settempo(getcurtime(), usperquarter);
  }
  void noteon(int channel, int note, int velocity) override {
    const std::uint64_t tick = getcurtime();
    std::printf("%8llu %9.3f s  channel %2d  %-2s %3d  velocity %3d\n", static_cast<unsigned long long>(tick),
                tempos ? tempos->seconds(tick) : 0.0, channel + 1, notename(note), note, velocity);
  }
  std::optional<MidiTempoMap> tempos;
};

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: notes FILE\n");
    return 2;
  }
  try {
    Notes notes(argv[1], nullptr);
    if (!notes.getf()) {
      std::perror(argv[1]);
      return 1;
    }
    if (!notes.run()) {
      std::fprintf(stderr, "%s: %s\n", argv[1], notes.failure());
      return 1;
    }
  } catch (const MidiTruncated& e) {  // the file ends early
    std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
