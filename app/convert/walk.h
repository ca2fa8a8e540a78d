// SPDX-License-Identifier: MIT
// Finding the MIDI files of a folder, for the faces that take whole folders.
#pragma once

#include <string>
#include <vector>

namespace quavora {

// A MIDI file found under a folder.
struct Found {
  std::string path;    // the folder as given, joined with the path below it
  std::string subdir;  // the file's folder relative to the given one ("" at its top)
};

// An entry of a walked folder named as a MIDI file that is no file to read:
// skipped, and said so.
struct Skipped {
  std::string path;
  const char* kind;  // "pipe", "device", "socket" or "dangling link"
};

// True for the names a MIDI file goes by: .mid, .midi, .kar, .rmi and .smf (the
// name keyboards give a Standard MIDI File), in any case.
bool ismidiname(const std::string& name);

// Walks `dir` and every folder below it for MIDI files (by ismidiname), sorted
// by path so that a run is repeatable. Hidden files and folders (a name
// starting with '.') are skipped; a symbolic link to a folder is followed
// once, so a link loop ends the walk of that branch. A folder that cannot be
// read is named in `problems` ("cannot read DIR: reason") and skipped; an
// entry with a MIDI file's name that is no regular file (a pipe, a device, a
// socket, a link to nothing) is put in `skipped`, when given.
std::vector<Found> midifiles(const std::string& dir, std::vector<std::string>& problems,
                             std::vector<Skipped>* skipped = nullptr);

}  // namespace quavora
