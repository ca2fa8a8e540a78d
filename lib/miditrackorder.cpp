// SPDX-License-Identifier: MIT
#include "miditrackorder.h"

#include "midiassert.h"

// Plays the first matches from the leaves up, storing each loser for retime() to replay against,
// and shifts all keys down when times outrun the base.
MidiTrackOrder::MidiTrackOrder(int count, const std::uint64_t* time, std::uint64_t never) {
  MIDI_ASSERT(count >= 0 && count <= maxtracks);
  while (size_ < static_cast<std::size_t>(count)) size_ *= 2;
  // Every first time is one delta time, so base 0 holds them all.
  std::vector<std::uint64_t> winner(2 * size_, none);
  for (int trk = 0; trk < count; ++trk)
    if (time[trk] != never) winner[size_ + trk] = time[trk] << 24 | static_cast<std::uint64_t>(trk);
  loser_.assign(size_, none);
  for (std::size_t node = size_ - 1; node > 0; --node) {
    const std::uint64_t a = winner[2 * node], b = winner[2 * node + 1];
    winner[node] = a < b ? a : b;
    loser_[node] = a < b ? b : a;
  }
  winner_ = winner[1];
}

void MidiTrackOrder::rebase() {
  // No loser's key is below the winner's, so nothing wraps: with the winner at time 5, a loser at
  // 7 becomes 2, its track bits untouched.
  const std::uint64_t by = winner_ >> 24 << 24;
  for (std::uint64_t& key : loser_)
    if (key != none) key -= by;
  base_ += winner_ >> 24;
  // Only the track number remains, which retime() still reads afterwards.
  winner_ -= by;
}
