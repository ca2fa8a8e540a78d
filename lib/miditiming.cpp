// Conversion between ticks and microseconds with the file's division.
//
// With ticks per quarter note (top bit of the division word clear) the
// arithmetic is unsigned 32-bit throughout, and its results are part of the
// interface: divisions truncate and products wrap modulo 2^32, and the larger
// operand is divided by the division first to keep the product small.
//
// With a division in SMPTE form (top bit set) a tick has a fixed length and
// the tempo plays no part: the high byte is the negated frame rate as a signed
// byte (-24, -25, -29 for 29.97 drop frame, -30), the low byte the ticks per
// frame, and
//   microsec = units * 1000000 / (fps * ticksperframe)
//   units    = microsec * fps * ticksperframe / 1000000
// with fps = 30000/1001 for -29. These are computed in 64 bits, so the
// intermediate products cannot wrap, and the result is taken modulo 2^32
// like the tick-based one.
#include <cstdint>

#include "midiassert.h"
#include "midiread.h"

namespace {

// Frames per second as a fraction, and ticks per frame, of an SMPTE division.
struct Smpte {
  std::uint64_t fpsnum;
  std::uint64_t fpsden;
  std::uint64_t ticksperframe;
};

bool issmpte(int clicks) { return (clicks & 0x8000) != 0; }

Smpte smpte(int clicks) {
  const int rate = -static_cast<signed char>(static_cast<unsigned char>(clicks >> 8));
  const int ticksperframe = clicks & 0xFF;
  MIDI_ASSERT(ticksperframe != 0);
  if (rate == 29) return {30000, 1001, static_cast<std::uint64_t>(ticksperframe)};
  return {static_cast<std::uint64_t>(rate), 1, static_cast<std::uint64_t>(ticksperframe)};
}

}  // namespace

std::uint32_t MidiRead::microsec(std::uint32_t units, std::uint32_t msperbeat) const {
  MIDI_ASSERT(clicks_ != 0);
  if (issmpte(clicks_)) {
    const Smpte s = smpte(clicks_);
    return static_cast<std::uint32_t>(units * 1000000ull * s.fpsden / (s.fpsnum * s.ticksperframe));
  }
  const std::uint32_t clicks = static_cast<std::uint32_t>(clicks_);
  if (units > msperbeat) return (units / clicks) * msperbeat;
  return units * (msperbeat / clicks);
}

std::uint32_t MidiRead::units(std::uint32_t microsec, std::uint32_t msperbeat) const {
  MIDI_ASSERT(clicks_ != 0);
  MIDI_ASSERT(msperbeat > 0);
  if (issmpte(clicks_)) {
    const Smpte s = smpte(clicks_);
    return static_cast<std::uint32_t>(microsec * s.fpsnum * s.ticksperframe / (1000000ull * s.fpsden));
  }
  std::uint32_t clicks = static_cast<std::uint32_t>(clicks_);
  // Common factors of 2 go first, so that the product below stays small.
  while ((msperbeat & 1) == 0) {
    if ((clicks & 1) == 0) {
      clicks /= 2;
    } else if ((microsec & 1) == 0) {
      microsec /= 2;
    } else {
      break;
    }
    msperbeat /= 2;
  }
  if (microsec >= 65536) return (microsec / msperbeat) * clicks;
  return (microsec * clicks) / msperbeat;
}
