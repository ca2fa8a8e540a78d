// SPDX-License-Identifier: MIT
// Reads every event of a MIDI file in time order with midiio::events() and
// prints how many there are and a sum over their ticks and bytes, so that
// nothing of the reading can be left out. bench/run times it beside the merge.
//   quavora-events FILE
#include <midiio.h>

#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quavora-events FILE\n");
    return 2;
  }
  try {
    std::uint64_t count = 0, sum = 0;
    for (const midiio::Event& e : midiio::events(argv[1])) {
      ++count;
      sum += e.tick() + static_cast<std::uint64_t>(e.track()) + e.status() + e.size();
      if (const unsigned char* d = e.data()) sum += d[0];
    }
    std::printf("%llu events, sum %llu\n", static_cast<unsigned long long>(count), static_cast<unsigned long long>(sum));
  } catch (const midiio::Error& e) {
    std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
