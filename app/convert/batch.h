// SPDX-License-Identifier: MIT
// The files of one run: the arguments, with every folder given with -r
// replaced by the MIDI files under it, in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quavora.h"
#include "walk.h"

namespace quavora {

struct Item {
  std::string path;    // as given, or the folder as given joined with the path below it
  std::string subdir;  // the folder below FORMAT0 or FORMAT1 its output goes to
  std::string key;     // subdir and title: two items with one key would write one output
  std::int64_t size = 0;  // bytes, for the progress line; 0 when unknown
  // Why this item fails before anything is read or written: an earlier item
  // of the batch writes the output this one would write, naming both ("same
  // output as EARLIER: OUTPUT"), so that no output of a run replaces another
  // of the same run; or it is a folder given without -r ("is a folder; give
  // -r to convert what is inside"). Such an item is not converted.
  std::string clash;
  // The output folder its header sends it to ("FORMAT0" or "FORMAT1", see
  // outputfolder()), null when no conversion writes it.
  const char* folder = nullptr;
};

struct Batch {
  std::vector<Item> items;
  std::vector<std::string> problems;  // folders that could not be read: the run fails
  std::vector<std::string> warnings;  // folders without a MIDI file, output folders skipped
  bool walked = false;                // a folder was given
  std::int64_t unreadable = 0;        // folders that could not be read
  std::vector<Skipped> skipped;       // entries of walked folders that are no file to read
};

// The output folder a conversion in the direction `to` writes a file to by
// its header, whose first `n` bytes are at `head`: FORMAT0 for format 1 (also
// inside an RMID wrapper), FORMAT1 for format 0; null for a file that no
// conversion writes (another format, the format `to` leaves alone, not a
// MIDI file). 32 bytes are enough. The second form reads the file at `path`
// (null when it cannot be read).
const char* outputfolder(const unsigned char* head, std::size_t n, Direction to = Direction::byformat);
const char* outputfolder(const std::string& path, Direction to = Direction::byformat);

// Expands `args` in order: a folder (only with `recursive`) into its MIDI
// files in walk order, each with its place below the folder as its subdir; any
// other argument is an item of its own, without a subdir (a folder without
// `recursive` too, which fails with its clash). A file named more than once,
// by any path, is taken once, where it is first named. When `args` hold
// more than the one folder (several folders, or folders and files), each
// folder's subdirs begin with the folder's own name, as `cp -r A B DEST`
// places them, so that A/x.mid and B/x.mid keep two outputs. Files under the
// output directories FORMAT0 and FORMAT1 of `root` are not taken, so that a
// run over a folder holding its own outputs does not convert them again.
// Every item gets its output `folder` for the direction `to`, and every item
// that would write the output of an earlier one (the same place and title,
// the same folder) gets its `clash`. Returns false, with `error` saying so,
// when every argument is a folder and `recursive` is not given: nothing at
// all would be converted.
bool makebatch(const std::vector<std::string>& args, bool recursive, const std::string& root, Batch& batch,
               std::string& error, Direction to = Direction::byformat);

// What a walk skipped, counted by kind in the order met: "1 pipe and 2
// dangling links"; "" for nothing.
std::string skippedtext(const std::vector<Skipped>& skipped);

// The output folders the items may write to (FORMAT0 and FORMAT1 of `root`
// joined with each subdir), each once.
std::vector<std::string> outputdirs(const std::vector<Item>& items, const std::string& root);

// How many files a run converts at once when it is not told: one per online
// processor, at least one.
int defaultjobs();

}  // namespace quavora
