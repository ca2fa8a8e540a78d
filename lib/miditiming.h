// SPDX-License-Identifier: MIT
// MidiTempoMap: the tempo changes of a song, and the time of any tick under
// them. MidiRead::microsec() and units() convert at one tempo with the
// truncating 32-bit arithmetic of their contract; the map adds up a whole
// tempo map exactly, in 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#pragma GCC visibility push(default)

class MidiTempoMap {
 public:
  // The tempo of a song before its first tempo change: 500000 microseconds
  // per quarter note (120 beats per minute).
  static constexpr std::uint32_t defaulttempo = 500000;

  // `division` is the header's division word: ticks per quarter note, or in
  // SMPTE form (top bit set) the negated frame rate in the high byte and the
  // ticks per frame in the low one. Asserts that a tick has a length (a
  // division of 0, or SMPTE with 0 ticks per frame, has none; see timed()).
  explicit MidiTempoMap(int division);

  // True when `division` gives a tick a length, so that a map can be made.
  static bool timed(int division);

  // From `tick` on, the tempo is `usperquarter` microseconds per quarter
  // note. Changes may come in any order (the tracks of a format 1 file one
  // after the other); of two changes at one tick the later one counts, as
  // in a player that merges the tracks in order. May throw std::bad_alloc.
  void settempo(std::uint64_t tick, std::uint32_t usperquarter);

  // The tempo in force at `tick`: that of the last change at or before it,
  // else defaulttempo.
  std::uint32_t tempoat(std::uint64_t tick) const;

  // Microseconds from tick 0 to `tick`, every change before it honoured,
  // rounded down. With an SMPTE division a tick has a fixed length and the
  // tempo plays no part.
  std::uint64_t microsec(std::uint64_t tick) const;

  // microsec() in seconds.
  double seconds(std::uint64_t tick) const { return static_cast<double>(microsec(tick)) / 1e6; }

  // Number of tempo changes recorded (changes at one tick count once).
  std::size_t size() const;

 private:
  struct Change {
    std::uint64_t tick;
    std::uint32_t tempo;
    std::uint64_t at;  // microseconds from tick 0 to `tick`
  };
  // Sorts the changes and fills in their `at` where it is out of date.
  void settle() const;
  // Microseconds of `ticks` ticks at `tempo`.
  std::uint64_t span(std::uint64_t ticks, std::uint32_t tempo) const;

  int division_;
  // Kept sorted lazily: appending in tick order, the usual case, costs no
  // sorting, and a query settles what the changes since the last one left.
  mutable std::vector<Change> changes_;
  mutable bool sorted_ = true;
  mutable std::size_t settled_ = 0;  // changes_[0, settled_) have their `at`
};

#pragma GCC visibility pop
