// SPDX-License-Identifier: MIT
// Conversion between ticks and microseconds with the file's division, at one
// tempo (MidiRead::microsec and units) and under a tempo map (MidiTempoMap).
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
//
// MidiTempoMap computes in 64 bits and rounds each stretch between two tempo
// changes down to the microsecond: ticks * tempo / division is taken as
// (ticks / division) * tempo + (ticks % division) * tempo / division, which
// is exact and cannot wrap for any tick of a real file.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "midiassert.h"
#include "midiread.h"
#include "miditiming.h"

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

MidiTempoMap::MidiTempoMap(int division) : division_(division) { MIDI_ASSERT(timed(division)); }

bool MidiTempoMap::timed(int division) {
  if (division <= 0 || division > 0xFFFF) return false;
  return !issmpte(division) || (division & 0xFF) != 0;
}

void MidiTempoMap::settempo(std::uint64_t tick, std::uint32_t usperquarter) {
  if (sorted_ && !changes_.empty() && changes_.back().tick >= tick) {
    if (changes_.back().tick == tick) {  // the later change at one tick counts
      changes_.back().tempo = usperquarter;  // no `at` depends on it yet
      return;
    }
    sorted_ = false;
  }
  changes_.push_back({tick, usperquarter, 0});
}

void MidiTempoMap::settle() const {
  if (!sorted_) {
    std::stable_sort(changes_.begin(), changes_.end(), [](const Change& a, const Change& b) { return a.tick < b.tick; });
    // Of the changes at one tick the last one given counts.
    std::vector<Change> kept;
    kept.reserve(changes_.size());
    for (const Change& c : changes_) {
      if (!kept.empty() && kept.back().tick == c.tick)
        kept.back() = c;
      else
        kept.push_back(c);
    }
    changes_.swap(kept);
    sorted_ = true;
    settled_ = 0;
  }
  for (; settled_ < changes_.size(); ++settled_) {
    Change& c = changes_[settled_];
    if (settled_ == 0) {
      c.at = span(c.tick, defaulttempo);
    } else {
      const Change& before = changes_[settled_ - 1];
      c.at = before.at + span(c.tick - before.tick, before.tempo);
    }
  }
}

std::uint64_t MidiTempoMap::span(std::uint64_t ticks, std::uint32_t tempo) const {
  std::uint64_t num;  // a tick lasts num / den microseconds
  std::uint64_t den;
  if (issmpte(division_)) {
    const Smpte s = smpte(division_);
    num = 1000000ull * s.fpsden;
    den = s.fpsnum * s.ticksperframe;
  } else {
    num = tempo;
    den = static_cast<std::uint64_t>(division_);
  }
  return ticks / den * num + ticks % den * num / den;
}

std::uint32_t MidiTempoMap::tempoat(std::uint64_t tick) const {
  settle();
  auto after = std::upper_bound(changes_.begin(), changes_.end(), tick,
                                [](std::uint64_t t, const Change& c) { return t < c.tick; });
  return after == changes_.begin() ? defaulttempo : std::prev(after)->tempo;
}

std::uint64_t MidiTempoMap::microsec(std::uint64_t tick) const {
  settle();
  auto after = std::upper_bound(changes_.begin(), changes_.end(), tick,
                                [](std::uint64_t t, const Change& c) { return t < c.tick; });
  if (after == changes_.begin()) return span(tick, defaulttempo);
  const Change& c = *std::prev(after);
  return c.at + span(tick - c.tick, c.tempo);
}

std::size_t MidiTempoMap::size() const {
  settle();
  return changes_.size();
}
