// SPDX-License-Identifier: MIT
// The notes of a song for a piano roll, read once from the events loop of the
// library in bounded memory and time, whatever the file's size: past a number
// of notes they are kept as a coarse grid, past a number of events only the
// song's beginning is read. Both faces draw their piano rolls from this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quavora {

// One note, or one run of a reduced grid's cells: its lane (a track, or a
// format 0 file's channel from 1), its pitch and its ticks.
struct Note {
  std::uint64_t start, end;
  int pitch;
  int lane;
};

// What bounds a reading: notes kept each, columns of the grid beyond them,
// events read; and whether a format 0 file's lanes are its channels.
struct NoteLimits {
  std::size_t notes = 20000;
  int columns = 1024;
  std::uint64_t events = 8000000;
  bool channellanes = false;
};

// The notes of one file.
struct Notes {
  std::vector<Note> notes;        // exact, or the grid's runs of cells when reduced
  std::vector<std::string> names;  // the tracks' names by track, from 1 (the first stays empty)
  std::vector<bool> sounds;        // by lane: whether a note sounds in it
  std::uint64_t length = 0;        // ticks: the last event read
  int low = 60, high = 60;         // the pitches that sound
  int format = 1, division = 0, tracks = 0;
  bool bychannel = false;  // the lanes are channels
  bool reduced = false;    // the notes are a grid's cells: too many to keep each
  bool partial = false;    // only the beginning was read
  std::string error;       // why the file could not be read (through)
};

// Reads the notes of the file at `path`; never throws (see Notes::error).
Notes readnotes(const std::string& path, const NoteLimits& limits = {});

}  // namespace quavora
