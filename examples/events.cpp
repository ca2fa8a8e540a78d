// SPDX-License-Identifier: MIT
// Prints every event of a MIDI file in time order, one line each: its tick,
// its track and its bytes as the file holds them (running status written
// out), long data cut short. With a track number, that track's events alone.
//   events FILE [TRACK]
#include <midiio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Prints at most `most` data bytes of `e` and says how many were left out.
void printdata(const midiio::Event& e, std::size_t most) {
  unsigned char buf[16];
  const std::size_t n = e.read(buf, most < sizeof buf ? most : sizeof buf);  // works for long data too
  for (std::size_t i = 0; i < n; ++i) std::printf(" %02X", buf[i]);
  if (e.size() > n) std::printf(" ... (%lu bytes%s)", static_cast<unsigned long>(e.size()), e.streamed() ? ", streamed" : "");
}

// A length field as the file writes it: 7 bits a byte, the high bit set on all but the last.
void printlength(std::uint32_t n) {
  for (int shift = 21; shift > 0; shift -= 7)
    if (n >> shift) std::printf(" %02X", 0x80 | ((n >> shift) & 0x7F));
  std::printf(" %02X", n & 0x7F);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: events FILE [TRACK]\n");
    return 2;
  }
  try {
    midiio::Events events(argv[1], argc == 3 ? std::atoi(argv[2]) : 0);
    std::printf("format %d, %d track chunks, division %d\n", events.format(), events.trackchunks(), events.division());
    for (const midiio::Event& e : events) {
      std::printf("%10llu %3d  %02X", static_cast<unsigned long long>(e.tick()), e.track(), e.status());
      switch (e.kind()) {
        case midiio::Event::Kind::channel:
        case midiio::Event::Kind::system:
          for (std::uint32_t i = 0; i < e.size(); ++i) std::printf(" %02X", e.data()[i]);
          break;
        case midiio::Event::Kind::meta:
          std::printf(" %02X", e.type());
          printlength(e.size());
          printdata(e, 16);
          break;
        case midiio::Event::Kind::sysex:
        case midiio::Event::Kind::escape:
          printlength(e.size());
          printdata(e, 16);
          break;
      }
      std::printf("\n");
    }
  } catch (const midiio::Error& e) {  // cannot be opened, or damaged
    std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
