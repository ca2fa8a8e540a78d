// SPDX-License-Identifier: MIT
// The events of a file in a loop, for programs that want to read rather than
// be called:
//
//   for (const midiio::Event& e : midiio::events("song.mid")) ...
//
// gives every event of every track in time order (by absolute tick, the
// lower track number first among equal ticks, each track's events in their
// file order), End of Track metas included (by default a track ends at its
// first one: bytes behind it are left out, as the conversions leave them); midiio::events("song.mid", 2)
// the events of track 2 alone. Underneath, the merge of the conversions
// (MidiMerge: one MidiRead per track over one open file) takes the events
// one at a time: nothing is held but the readers' windows, whatever the
// file's size.
// A file that cannot be opened or read, or is damaged, throws midiio::Error
// (from events(), or from the loop when the damage lies further on), with the
// same reason the conversions give. Track chunks the header does not
// announce are read like the others: where their events cannot be decoded
// (the data of some sequencer) the loop throws, while the conversions leave
// such a chunk out.
// The options are MidiRead's: by default (Events::defaults) a data byte above
// 127 is damage (MidiRead::opt_checkdata) and a track ends at its first End
// of Track (MidiRead::opt_firstend), as the conversions read. With
// MidiRead::opt_repair the loop repairs what the conversions repair under
// --repair and gives the events they convert; without opt_checkdata a data
// byte above 127 is given as the file holds it, as the callback reader gives
// it; without opt_firstend a track goes on to its chunk's end, every End of
// Track in it given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

#include "midifault.h"
#include "midiread.h"

#pragma GCC visibility push(default)

namespace midiio {

class EventTrack;

// One event: where it is in time and which track holds it, and its bytes.
// Channel and system messages carry their data bytes in the value itself;
// meta events and system exclusive data are a view into the reader's window,
// valid until the loop moves on, or, when longer than the window, streamed
// with read(). Copying is cheap, and a copy's view has the same lifetime.
class Event {
 public:
  enum class Kind : std::uint8_t {
    channel,  // a channel message, status 0x80 to 0xEF
    system,   // a system common or real-time message, status 0xF1 to 0xFE
    sysex,    // a system exclusive message, status 0xF0
    escape,   // an F7 event (a continuation packet or an escape), status 0xF7
    meta,     // a meta event, status 0xFF
  };

  // Absolute time in ticks from the start of its track (the header's division).
  std::uint64_t tick() const { return tick_; }
  // Number of the track chunk that holds the event, from 1.
  int track() const { return track_; }
  Kind kind() const { return kind_; }
  // The status byte, running status applied: a note-on with velocity 0
  // stays 0x9n as in the file.
  int status() const { return status_; }
  // The channel of a channel message, 0 to 15; -1 for any other event.
  int channel() const { return kind_ == Kind::channel ? status_ & 0x0F : -1; }
  // The type of a meta event (0x2F End of Track, 0x51 Set Tempo ...); -1 for any other.
  int type() const { return kind_ == Kind::meta ? type_ : -1; }
  // Bytes of data: the 1 or 2 data bytes of a channel message, 0 to 2 of a
  // system message, a meta event's data (behind its type and length), the
  // bytes of a system exclusive message or F7 event behind its length field
  // (a whole message ends with F7).
  std::uint32_t size() const { return size_; }
  // The data bytes; for meta and system exclusive data valid until the loop
  // moves on, and null when size() is 0 or the data are streamed().
  const unsigned char* data() const { return kind_ <= Kind::system ? (size_ > 0 ? bytes_ : nullptr) : view_; }
  // True when the data are longer than the reader's window (1024 bytes):
  // data() is null and read() gives them.
  bool streamed() const { return size_ > 0 && data() == nullptr; }
  // Copies the next at most `n` bytes of the data of a meta event or system
  // exclusive message (in the window or streamed) to `to` and returns how
  // many, 0 once all are read; the first call gives the data from the start.
  // Gives them while the event is the loop's current one, and 0 after the
  // loop has moved on and for channel and system messages (see data()).
  // Throws midiio::Error when the file cannot give the bytes.
  std::size_t read(unsigned char* to, std::size_t n) const;

  // A note-on with a velocity above 0.
  bool isnoteon() const { return kind_ == Kind::channel && (status_ & 0xF0) == 0x90 && bytes_[1] != 0; }
  // A note-off, or a note-on with velocity 0.
  bool isnoteoff() const {
    return kind_ == Kind::channel && ((status_ & 0xF0) == 0x80 || ((status_ & 0xF0) == 0x90 && bytes_[1] == 0));
  }

 private:
  friend class EventTrack;
  friend class Events;
  std::uint64_t tick_ = 0;
  const unsigned char* view_ = nullptr;  // meta and system exclusive data in the window
  EventTrack* source_ = nullptr;         // the reader that read() reads through
  long at_ = -1;                         // file position of meta and system exclusive data
  std::uint32_t size_ = 0;
  int track_ = 0;
  Kind kind_ = Kind::channel;
  std::uint8_t status_ = 0;
  std::uint8_t type_ = 0;
  std::uint8_t bytes_[2] = {0, 0};
};

// The events of one file, or of one of its tracks, as a range for a loop. It
// owns the open file and the readers; an Event it gave lives no longer than
// it. Its iterators are input iterators over the one pass the range makes:
// begin() starts the pass and is called once.
class Events {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Event;
    using difference_type = std::ptrdiff_t;
    using pointer = const Event*;
    using reference = const Event&;

    iterator() = default;
    const Event& operator*() const { return owner_->current_; }
    const Event* operator->() const { return &owner_->current_; }
    // Moves on to the next event; throws midiio::Error on damage, and the
    // range is at its end afterwards.
    iterator& operator++() {
      owner_->advance();
      return *this;
    }
    void operator++(int) { ++*this; }
    // Iterators compare equal when both are at the end, or are the same pass.
    bool operator==(const iterator& o) const { return atend() == o.atend() && (atend() || owner_ == o.owner_); }
    bool operator!=(const iterator& o) const { return !(*this == o); }

   private:
    friend class Events;
    explicit iterator(Events* owner) : owner_(owner) {}
    bool atend() const { return owner_ == nullptr || !owner_->more_; }
    Events* owner_ = nullptr;
  };

  // The options of a loop that reads as the conversions read (see above).
  static constexpr int defaults = MidiRead::opt_checkdata | MidiRead::opt_firstend;

  // Opens `path` (the name is copied) and reads its header and the places of
  // its track chunks; `track` 0 takes every track in time order, 1 to the
  // number of track chunks that one track alone; of `options` only
  // MidiRead::opt_repair, opt_checkdata and opt_firstend count. Throws
  // midiio::Error when the file cannot be opened, is no Standard MIDI File,
  // its chunks are damaged or it has no track `track`; std::bad_alloc when
  // memory is short.
  explicit Events(const std::string& path, int track = 0, int options = defaults);
  ~Events();
  Events(Events&&) noexcept;
  Events& operator=(Events&&) noexcept;
  Events(const Events&) = delete;
  Events& operator=(const Events&) = delete;

  // The first event (or the end, for a file without events); throws
  // midiio::Error when it is damaged.
  iterator begin();
  iterator end() { return iterator(); }

  // The header's words: the format (0, 1, 2), the track count it announces,
  // and the division (ticks per quarter note, or an SMPTE division with bit
  // 15 set).
  int format() const;
  int announced() const;
  int division() const;
  // The number of track chunks the file holds.
  int trackchunks() const;

 private:
  struct State;
  // Decodes the next event into current_, or clears more_ at the end.
  void advance();
  void step();

  Event current_;
  bool more_ = false;
  bool started_ = false;
  std::unique_ptr<State> state_;
};

// The events of every track of the file at `path` in time order, or with
// `track` (from 1) of that track alone, read with `options`; see Events.
Events events(const std::string& path, int track = 0, int options = Events::defaults);

}  // namespace midiio

#pragma GCC visibility pop
