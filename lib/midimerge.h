// SPDX-License-Identifier: MIT
// MidiMerge: the k-way merge of a file's tracks on absolute time, which the
// events of a file in a loop (midiio::events) and the conversion of format 1
// to format 0 both drive, so that they take the same events in the same
// order and judge a damaged file alike.
//
// One reader per track chunk reads over the scanner's open file; the merge
// keeps each track's next unread byte and the absolute time of its next
// event, and names the track to take next (the earliest, the lower track
// among equals: MidiTrackOrder). The caller takes that one event through the
// reader, positioned at it (undecoded with getmessage(), or decoded with
// run()), and says so with taken(); the merge then reads the delta time
// behind it and judges what stands there. No event is held in memory.
//
// What the merge judges, the same for every caller:
// - a track ends at its first End of Track (unless opt_everyend); the bytes
//   its chunk claims behind it are left out, but must be in the file (else
//   the file is cut);
// - an event or an End of Track that runs past its chunk, a delta time with
//   no event behind it, an event that cannot be decoded and a file that ends
//   inside an event are damage: midiio::Error names the track, the byte
//   offset where it is known, and the reason;
// - under opt_repair a track cut by the file's end keeps its whole events and
//   ends there, a lone delta time at a chunk's end is left out, data bytes
//   with no status byte to use are left out up to the next status byte, whose
//   event takes the delta time written right before it, a meta event of a
//   fixed length cut by its chunk's end is left out with its delta time, and
//   each repair is recorded in its reader's repair log;
// - a track without End of Track ends behind its last event, noted in its
//   reader's repair log with or without opt_repair.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "midierror.h"
#include "midifault.h"
#include "midiread.h"
#include "miditrackorder.h"

#pragma GCC visibility push(default)

class MidiMerge {
 public:
  // Bits of the options.
  enum : int {
    // Damage that players get past is repaired (see above); the readers
    // should read with MidiRead::opt_repair too.
    opt_repair = 1,
    // An End of Track that ends a track is the track's last event, taken
    // like the others (the loop gives it); without, the merge ends the track
    // as soon as it stands next, untaken (the conversion writes its own).
    opt_takeends = 2,
    // A track goes on behind an End of Track to its chunk's end, each End of
    // Track taken like the other events (the loop read without
    // MidiRead::opt_firstend); implies opt_takeends.
    opt_everyend = 4,
  };
  // The time of a finished track: later than any event.
  static constexpr std::uint64_t finished = ~std::uint64_t{0};

  // Merges the track chunks whose data run from begin[i] to end[i] (track
  // `first` + i; an empty chunk holds no event) in the file that `scan`
  // has read, which keeps the open file the readers share and must outlive
  // the merge. At most MidiTrackOrder::maxtracks chunks.
  MidiMerge(const MidiRead& scan, std::vector<long> begin, std::vector<long> end, int first, int options);
  MidiMerge(const MidiMerge&) = delete;
  MidiMerge& operator=(const MidiMerge&) = delete;

  // Gives every track that is not empty its reader, made by `make(i)` (a
  // std::unique_ptr to a MidiRead over scan's open file), and reads each
  // track's first delta time. Throws midiio::Error when one is damaged.
  template <class Make>
  void start(Make make) {
    for (int i = 0; i < count(); ++i) {
      if (begin_[i] < end_[i]) {
        readers_[i] = make(i);
        open(i);
      }
    }
    first();
  }

  // Track chunks merged (empty ones included).
  int count() const { return static_cast<int>(end_.size()); }
  // False once every track is finished.
  bool pending() const { return order_.pending(); }
  // The track to take next (while pending()), its reader positioned at its
  // event (behind the delta time).
  int next() {
    const int i = order_.next();
    readers_[i]->seek(pos_[i]);
    return i;
  }
  // Absolute time of track i's next event, `finished` once it has none.
  std::uint64_t time(int i) const { return time_[i]; }
  // Where track i has been read up to: its next event, or the end of its
  // data once it is finished.
  long position(int i) const { return time_[i] == finished ? end_[i] : pos_[i]; }
  // Just past track i's data.
  long end(int i) const { return end_[i]; }
  // The reader of track i (made by start()'s `make`, hence of type R), or
  // null for an empty track.
  template <class R = MidiRead>
  R* reader(int i) const {
    return static_cast<R*>(readers_[i].get());
  }

  // Decodes the event of track i (just named by next()) into its reader's
  // operations; throws midiio::Error when it cannot be decoded.
  void run(int i) {
    decode(i);
    closing_ = firstend_ && readers_[i]->ended();
  }
  // Track i's event has been taken: reads the delta time behind it and
  // judges what stands there (see above). Throws midiio::Error on damage.
  void taken(int i) {
    MidiRead& r = *readers_[i];
    const bool closing = closing_;
    closing_ = false;
    try {
      if (r.getcurpos() < end_[i] && !closing) [[likely]]
        nextdelta(i, firstend_);
      else
        closed(i, closing);
    } catch (const MidiTruncated& e) {
      cut(i, e);
      return;
    }
    order_.retime(time_[i], finished);
  }
  // The file ended inside the event of track i, which the caller was taking
  // (`e` says where): damage, or under opt_repair the end of the track,
  // whose cut event is left out.
  void cut(int i, const MidiTruncated& e);
  // Takes the event of track i (just named by next()) with `take()` and
  // then, unless the file ends inside it (cut()), calls taken().
  template <class Take>
  void take(int i, Take take) {
    try {
      take();
    } catch (const MidiTruncated& e) {
      cut(i, e);
      return;
    }
    taken(i);
  }

  // The latest time of an End of Track that ended a track behind its first
  // event: how long the song lasts when each track's pause before its End of
  // Track is kept.
  std::uint64_t songend() const { return songend_; }

 private:
  // Reads the delta time in front of track i's next event. With `lookahead`
  // an End of Track there is judged at once, without being taken.
  void nextdelta(int i, bool lookahead) {
    MidiRead& r = *readers_[i];
    const long at = r.getcurpos();
    std::uint32_t delta = r.getdelta();
    if (repair_ && !mendahead(i, at, delta)) [[unlikely]]
      return;
    const long pos = r.getcurpos();
    if (end_[i] - pos < 8 && !shortend(i, at, pos)) [[unlikely]]
      return;
    time_[i] += delta;
    pos_[i] = pos;
    if (lookahead && pos + 3 <= end_[i]) {
      const unsigned char* p = r.need(3);
      if (p != nullptr && p[0] == 0xFF && p[1] == 0x2F) [[unlikely]]
        judgeend(i);
    }
  }
  // Behind the delta time read from `at`, the event at `pos` lies near the
  // end of track i's data: false, the track finished, when no event stands
  // there (damage unless repaired) or, under repair, a track cut by the
  // file's end has no whole event left.
  [[gnu::noinline]] bool shortend(int i, long at, long pos);
  // Under repair, behind the delta time `delta` read from `at`, mends what
  // stands where track i's event should begin (MidiRead::mendahead(): `delta`
  // may become the one written right before the next status byte): false,
  // the track finished, when that ends the track.
  bool mendahead(int i, long at, std::uint32_t& delta);
  // Prepares the reader of track i, just made.
  void open(int i);
  // Every track's first delta time, before the merge starts.
  void first();
  // Judges the End of Track at track i's position: its extent must lie in
  // the chunk, and the bytes the chunk claims behind it in the file. Ends
  // the track there, unless opt_takeends.
  [[gnu::noinline]] void judgeend(int i);
  // After an event of track i that ended its data, or an End of Track
  // (`ended`).
  [[gnu::noinline]] void closed(int i, bool ended);
  // Throws MidiTruncated when the bytes from `pos` to `end`, which a chunk
  // claims behind its End of Track, run past the end of the file.
  void behindend(long pos, long end) const;
  // Track i has no more events.
  void finish(int i);
  // Decodes the event at track i's position into its reader's operations.
  void decode(int i) {
    MidiRead& r = *readers_[i];
    if (r.runevent(end_[i]) == 0) undecodable(i);
  }
  [[noreturn]] [[gnu::noinline]] void undecodable(int i) const;
  [[noreturn]] void damage(int i, long offset, const char* what) const;

  std::vector<long> begin_;               // where each track's data begin
  std::vector<long> end_;                 // just past each track's data
  std::vector<long> pos_;                 // each track's next unread byte
  std::vector<std::uint64_t> time_;       // absolute time of each track's next event
  std::vector<std::unique_ptr<MidiRead>> readers_;  // null for an empty track
  MidiTrackOrder order_;
  long smfend_;                           // where the file's MIDI data end
  long filesize_;                         // the file's size (beyond smfend_ in a RIFF wrapper)
  int first_;                             // number of the track at index 0
  bool repair_;
  bool takeends_;
  bool firstend_;  // a track ends at its first End of Track
  // The event run() decoded was an End of Track (known here, so that the
  // step behind a channel message touches no more of its reader).
  bool closing_ = false;
  std::uint64_t songend_ = 0;
};

#pragma GCC visibility pop
