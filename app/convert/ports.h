// SPDX-License-Identifier: MIT
// Ports (meta FF 21) and channel prefixes (meta FF 20) through the
// conversions. A file for more than 16 channels puts its tracks on several
// MIDI ports; a prefix ties the events behind it that carry no channel of
// their own to a channel. Each holds for the rest of its own track, so a
// conversion that moves events between tracks must carry them along.
//
// What holds where, the same for the merge and the split:
// - a track is on port 0 until its first port event, as players take a
//   track without one (each track starts on port 0 again);
// - a port concerns every event that goes to a device: channel messages,
//   system exclusive and system messages; a meta event goes to none;
// - a prefix concerns the events without a channel of their own: meta
//   events, system exclusive and system messages. A track without one has
//   none, and there is no event that takes a prefix back.
#pragma once

#include <cstdint>
#include <vector>

class MidiWrite;

namespace quavora {

// Meta types of a port and of a channel prefix; both have one data byte.
constexpr int portmeta = 0x21;
constexpr int prefixmeta = 0x20;

// The merge's bookkeeping: which port and prefix are in force in each input
// track and in the one output track. Before an event of a track goes out,
// the port (or prefix) of that track is written where the output has another
// one in force, at the same tick; nothing is written where nothing differs,
// so that a file without ports and prefixes merges as if they did not exist.
class MergePorts {
 public:
  // Bookkeeping for tracks 0 to count - 1, none of which has set anything yet.
  explicit MergePorts(int count)
      : port_(static_cast<std::size_t>(count), 0), prefix_(static_cast<std::size_t>(count), none) {}
  MergePorts(const MergePorts&) = delete;
  MergePorts& operator=(const MergePorts&) = delete;

  // Before a channel message of track `trk` goes to `w`.
  void channel(int trk, MidiWrite& w) {
    if (ported_ && port_[trk] != outport_) putport(trk, w);
  }
  // Before a system exclusive or system message of track `trk`.
  void system(int trk, MidiWrite& w) {
    channel(trk, w);
    meta(trk, w);
  }
  // Before a meta event of track `trk` other than a port or a prefix.
  void meta(int trk, MidiWrite& w) {
    if (prefix_[trk] != none && prefix_[trk] != outprefix_) putprefix(trk, w);
  }
  // True for a port or prefix event: meta type `what` with `len` bytes of
  // `data`, one byte as players take it.
  static bool places(int what, long len, const unsigned char* data) {
    return (what == portmeta || what == prefixmeta) && len == 1 && data != nullptr;
  }
  // Track `trk`'s port or prefix event (places() holds), meta type `what`
  // with data byte `value`, has just gone to the output as it stands: it is
  // now in force in that track and in the output.
  void copied(int trk, int what, unsigned char value);

 private:
  static constexpr std::int16_t none = -1;
  void putport(int trk, MidiWrite& w);
  void putprefix(int trk, MidiWrite& w);

  std::vector<std::int16_t> port_;    // each track's port (0 to 255)
  std::vector<std::int16_t> prefix_;  // each track's prefix, or none
  std::int16_t outport_ = 0;
  bool ported_ = false;  // a port event has gone out: until then every track is on port 0
  std::int16_t outprefix_ = none;
};

// The port that the meta event `what` with `len` bytes of `data` sets, or -1
// for any other event (a port event without its one data byte included).
inline int portset(int what, long len, const unsigned char* data) {
  return what == portmeta && len == 1 && data != nullptr ? data[0] : -1;
}

}  // namespace quavora
