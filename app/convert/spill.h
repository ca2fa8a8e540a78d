// SPDX-License-Identifier: MIT
// One track of an output that is written while the input is read but stands
// behind other tracks in the file: its body goes to a temporary file of its
// own and is copied into the output once the tracks before it are complete.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "midiwrite.h"

namespace quavora {

class SafeOutput;

// Adds `ticks` to the writer's pending time, in pieces of what time() takes.
void addtime(MidiWrite& writer, std::uint64_t ticks);

class TrackSpill {
 public:
  // Bodies up to this size stay in an anonymous memory file: a collection of
  // songs then costs the output's disk no file per channel. A larger body
  // moves to a file in the output's directory, so memory stays bounded
  // (16 channels at most).
  static constexpr long inmemory = 128 * 1024;

  // Makes the spill, in memory where the system allows, else as the
  // temporary file in the directory of `output` without a name (or with one
  // removed at once, where the system cannot make a file without): the bytes
  // live as long as this object and vanish with it however the conversion
  // ends. For a dry output nothing is made and the body goes nowhere.
  // Throws ConvertError when the file cannot be created.
  explicit TrackSpill(const SafeOutput& output);
  ~TrackSpill();
  TrackSpill(const TrackSpill&) = delete;
  TrackSpill& operator=(const TrackSpill&) = delete;

  // The writer of the body, with the time since the last event it was given
  // pending, so that an event written now stands at the absolute time `now`
  // (ticks from the start of the track, never less than the last time given).
  MidiWrite& at(std::uint64_t now) {
    if (inmemory_ && writer_->getcurpos() > inmemory) todisk();
    const std::uint64_t gap = now - time_;
    if (gap <= 0xFFFFFFFF)
      writer_->time(static_cast<std::uint32_t>(gap));
    else
      addtime(*writer_, gap);
    time_ = now;
    return *writer_;
  }
  // Completes the body and copies it into a new track of `into`, ending the
  // track with its End of Track at the absolute time `end`; with a `port`
  // of 0 to 255 the track begins with that port event, at time 0. Throws
  // ConvertError, naming the output, when the body could not be written or
  // read back.
  static constexpr int noport = -1;
  void copyto(MidiWrite& into, std::uint64_t end, int port = noport);

 private:
  // A file in the output's directory, unnamed where possible, open for
  // reading and writing, and the name to open it by.
  int diskfile(std::string& name);
  // Moves the body from memory to a file on disk, under the writer's stream.
  void todisk();

  const SafeOutput& output_;
  std::string name_;     // what the writer opened, kept for it
  std::string diskname_;  // the file a body in memory moved to, where it has a name
  bool named_ = false;   // the file has a name in the directory still
  int fd_ = -1;       // the file, open for reading it back and holding its lock; -1 for a dry output
  bool inmemory_ = false;  // fd_ is an anonymous memory file
  std::unique_ptr<MidiWrite> writer_;
  std::uint64_t time_ = 0;  // absolute time of the writer's last event
};

}  // namespace quavora
