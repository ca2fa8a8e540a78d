// SPDX-License-Identifier: MIT
// MidiTrackOrder: the order in which a merge of tracks takes them, first the
// track whose next event is earliest, the lowest-numbered one among equal
// times. The merge of the conversions and midiio::events() both take their
// tracks in this order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#pragma GCC visibility push(default)

// A tournament tree over the tracks whose inner nodes keep the loser of
// their match, so that a new time for the track just taken costs one match
// per level. Each track stands as one 64-bit key, its time above its number,
// so that a match is one comparison and is decided without a branch: which
// track comes next is what a processor cannot foresee.
class MidiTrackOrder {
 public:
  // Largest track count: far beyond what memory holds readers for.
  static constexpr int maxtracks = 0xFFFFFF;

  // Orders tracks 0 to count - 1 (count at most maxtracks) by the absolute
  // times in `time`; a time of `never` leaves a track out.
  MidiTrackOrder(int count, const std::uint64_t* time, std::uint64_t never);

  // False once every track is left out.
  bool pending() const { return winner_ != none; }
  // The track to take next, while pending().
  int next() const { return static_cast<int>(winner_ & trackbits); }
  // The track next() named has its next event at the absolute time `time`,
  // which is not earlier than that of the event just taken and at most
  // 0x0FFFFFFF ticks later, or `never` when it has none.
  void retime(std::uint64_t time, std::uint64_t never) {
    std::uint64_t cur = none;
    if (time != never) {
      if (time - base_ > maxspan) rebase();
      cur = (time - base_) << 24 | (winner_ & trackbits);
    }
    for (std::size_t node = (size_ + (winner_ & trackbits)) / 2; node > 0; node /= 2) {
      const std::uint64_t other = loser_[node];
      loser_[node] = other < cur ? cur : other;  // both conditional moves, not branches
      cur = other < cur ? other : cur;
    }
    winner_ = cur;
  }

 private:
  static constexpr std::uint64_t trackbits = 0xFFFFFF;
  static constexpr std::uint64_t none = ~std::uint64_t{0};  // a track left out, or a leaf without one
  // Times are kept relative to base_ in the upper 40 bits; as every pending
  // time lies within one delta time (28 bits) of the current one, moving the
  // base up to the current time whenever a time runs this far ahead keeps
  // them all in range.
  static constexpr std::uint64_t maxspan = std::uint64_t{1} << 38;

  // Makes the time of the event just taken the new base.
  void rebase();

  std::size_t size_ = 1;              // leaves: a power of two, at least the track count
  std::vector<std::uint64_t> loser_;  // the loser's key at each inner node 1 .. size_ - 1
  std::uint64_t winner_ = none;       // the key of the track to take next
  std::uint64_t base_ = 0;
};

#pragma GCC visibility pop
