// SPDX-License-Identifier: MIT
// Writes the two example songs in examples/ with the library's own writer:
// a format 1 song (a conductor track and three instrument tracks) and a
// format 0 song (everything in one track).
//   makeexamples DIR
#include <cstdio>
#include <string>

#include "midiwrite.h"

namespace {

// A short melody as (note, length in eighths); note 0 is a rest.
struct Step {
  int note;
  int eighths;
};

const Step melody[] = {{64, 2}, {62, 2}, {60, 2}, {62, 2}, {64, 2}, {64, 2}, {64, 4},
                       {62, 2}, {62, 2}, {62, 4}, {64, 2}, {67, 2}, {67, 4},
                       {64, 2}, {62, 2}, {60, 2}, {62, 2}, {64, 2}, {64, 2}, {64, 2}, {64, 2},
                       {62, 2}, {62, 2}, {64, 2}, {62, 2}, {60, 8}};
const int bass[] = {48, 48, 43, 48, 48, 43, 48, 48};  // one a bar
constexpr int eighth = 240;                           // 480 ticks per quarter note

void text(MidiWrite& w, int type, const std::string& s) {
  w.meta(type, static_cast<long>(s.size()), reinterpret_cast<const unsigned char*>(s.data()));
}

void conductor(MidiWrite& w) {
  text(w, 3, "Quavora example");
  text(w, 2, "Written by the Quavora project, free to use");
  w.tempo(500000);
  w.tact(4, 4, 24, 8);
  w.key(0, 0);
}

void melodytrack(MidiWrite& w, int channel) {
  text(w, 3, "Melody");
  w.program(channel, 73);  // flute
  w.volume(channel, 100);
  for (const Step& s : melody) {
    w.noteon(channel, s.note, 90);
    w.time(s.eighths * eighth - 10);
    w.noteoff(channel, s.note, 0);
    w.time(10);
  }
}

void basstrack(MidiWrite& w, int channel) {
  text(w, 3, "Bass");
  w.program(channel, 32);
  for (int note : bass) {
    w.noteon(channel, note, 80);
    w.time(8 * eighth - 20);
    w.noteoff(channel, note, 64);
    w.time(20);
  }
}

void drumtrack(MidiWrite& w) {
  text(w, 3, "Drums");
  for (int beat = 0; beat < 32; ++beat) {
    w.noteon(9, beat % 2 ? 38 : 36, 100);
    w.noteon(9, 42, 70);
    w.time(2 * eighth);
    w.noteoff(9, beat % 2 ? 38 : 36, 0);
    w.noteoff(9, 42, 0);
  }
}

bool formatone(const std::string& path) {
  MidiWrite w(path.c_str());
  w.head(1, 0, 480);
  w.track();
  conductor(w);
  w.time(64 * eighth);
  w.meta(0x2F, 0, nullptr);  // the writer leaves the first track's End of Track to us
  w.track();
  melodytrack(w, 0);
  w.track();
  basstrack(w, 1);
  w.track();
  drumtrack(w);
  return w.close();
}

bool formatzero(const std::string& path) {
  // The same tune as one track: melody and bass interleaved by hand.
  MidiWrite w(path.c_str());
  w.head(0, 1, 480);
  w.track();
  conductor(w);
  w.program(0, 73);
  w.program(1, 32);
  long now = 0, nextbass = 0;
  std::size_t bar = 0;
  for (const Step& s : melody) {
    if (now == nextbass && bar < sizeof bass / sizeof bass[0]) {
      w.noteon(1, bass[bar], 80);
      nextbass += 8 * eighth;
      ++bar;
    }
    w.noteon(0, s.note, 90);
    w.time(s.eighths * eighth);
    now += s.eighths * eighth;
    w.noteoff(0, s.note, 0);
    if (now == nextbass) w.noteoff(1, bass[bar - 1], 0);
  }
  return w.close();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: makeexamples DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  if (!formatone(dir + "/song-format1.mid") || !formatzero(dir + "/song-format0.mid")) {
    std::fprintf(stderr, "makeexamples: cannot write the examples in %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
