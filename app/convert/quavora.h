// SPDX-License-Identifier: MIT
// Quavora's conversions as calls: a Standard MIDI File merged from format 1
// into format 0, or split from format 0 into format 1, losslessly (every
// event at its tick), in constant memory.
//
//   quavora::Outcome o = quavora::convert(quavora::Source::file("song.mid"),
//                                         quavora::Target::infolder("/home/me"));
//   if (o.kind == quavora::Outcome::converted) ... o.output ...
//
// A conversion is a value: everything it needs (its source, its target, its
// settings, its notifier) is given to it and everything it produces comes
// back in its Outcome. Nothing is shared between conversions, so any number
// of them may run at once, each on a thread of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

namespace quavora {

// Which files a conversion converts.
enum class Direction : std::uint8_t {
  byformat,   // format 1 is merged into format 0, format 0 split into format 1
  toformat0,  // format 1 is merged; a format 0 file is left alone ("already format 0")
  toformat1,  // format 0 is split; a format 1 file is left alone ("already format 1")
};

// The switches of a conversion.
struct Settings {
  // The merge keeps the pause before each track's closing End of Track, so
  // that the output lasts as long as the longest input track.
  bool keeplength = false;
  // A damaged file is repaired the way players get past the damage, each
  // repair named in Outcome::notes; otherwise it is refused.
  bool repair = false;
  Direction to = Direction::byformat;
};

// Where a conversion reads its song: a file by its path, or bytes in memory.
class Source {
 public:
  // The file at `path` (absolute or relative to the current directory).
  static Source file(std::string path);
  // The `size` bytes at `data`, which the caller keeps alive and unchanged
  // while the conversion runs; `name` is the title an output is named by
  // (in a folder target) and the file the outcome names.
  static Source memory(const void* data, std::size_t size, std::string name = "song.mid");

  bool inmemory() const { return memory_; }
  const std::string& path() const { return path_; }  // the path, or the name of bytes in memory
  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::string path_;
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  bool memory_ = false;
};

// Where a conversion puts its result. Every output is written to a
// temporary file beside its final name and renamed over it only when it is
// complete; a failed conversion leaves an older file as it was, and an
// output is never written over its own source.
class Target {
 public:
  enum Kind : std::uint8_t {
    folder,  // FORMAT0 or FORMAT1 under a root, with a sub-folder below it
    file,    // a path of the caller's, in a folder that exists
    memory,  // Outcome::data
    stream,  // an open descriptor, such as standard output
    none,    // a check: every byte read and judged, nothing written
  };
  // FORMAT0/ (merge) or FORMAT1/ (split) under `root`, made when missing (the
  // root itself but not the folders above it), and the folder `subdir`
  // (relative, "" for none) below that, made when missing; the output keeps
  // the source's name.
  static Target infolder(std::string root, std::string subdir = "");
  // The path `path` (absolute or relative to the current directory).
  static Target tofile(std::string path);
  // The bytes, in Outcome::data.
  static Target inmemory();
  // The bytes written to the open descriptor `fd` (a pipe, a terminal) once
  // the output is complete, so that a failure writes nothing there; `name`
  // is what the outcome's output and its messages call it.
  static Target tostream(int fd, std::string name = "standard output");
  // Nothing written; the outcome (with `check` set) says what a conversion
  // to `like` would do, with the output path it would write.
  static Target check(Target like);

  Kind kind() const { return kind_; }
  bool dry() const { return dry_; }
  const std::string& root() const { return root_; }
  const std::string& subdir() const { return subdir_; }
  const std::string& path() const { return path_; }  // a file's path, or a stream's name
  int fd() const { return fd_; }                      // a stream's descriptor

 private:
  Kind kind_ = none;
  int fd_ = -1;
  bool dry_ = false;
  std::string root_, subdir_, path_;
};

// How a face hears of a conversion while it runs. Called on the converting
// thread; an implementation that several conversions share must be safe to
// call from several threads at once.
class Notifier {
 public:
  virtual ~Notifier() = default;
  // The completion notice, once the output is complete (not for a check).
  virtual void notice(const char* caption, const char* text) { (void)caption, (void)text; }
  // How far the conversion has come, 0 to 100; called each time the
  // percentage changes.
  virtual void progress(int percent) { (void)percent; }
  // True once the caller wants the conversion stopped; it then fails with
  // "cancelled" and leaves no output behind. Asked as often as progress.
  virtual bool cancelled() { return false; }
  // A temporary file is about to be created at `path` (`created` true), or
  // is gone (false): a face that ends its process on a signal removes the
  // ones still there.
  virtual void temporary(const char* path, bool created) { (void)path, (void)created; }
};

// What became of one conversion.
struct Outcome {
  enum Kind : std::uint8_t { converted, leftalone, failed };
  // What the conversion did, or would have done: merged is format 1 to 0,
  // split format 0 to 1; none when neither was chosen (left alone, or a
  // failure before the header was read).
  enum Change : std::uint8_t { none, merged, split };
  Kind kind = failed;
  Change change = none;
  std::string file;     // the source's path as given (or its name, for bytes in memory)
  std::string output;   // the output's full path, when converted to a folder or a file; a stream's name
  std::string caption;  // the completion notice ("Quavora 1 to 0"), when converted
  std::string text;     // ("The converted Midi File is in the \FORMAT0 directory")
  std::string reason;   // why it was left alone or failed
  // Further lines of the report about a converted file ("carried 2 unknown
  // chunks (XFIH, XFKM)", "track 2: 14 data bytes above 127 clipped ...").
  std::vector<std::string> notes;
  // One entry of the repair log of a converted file, as its notes say it:
  // its kind ("clipped", "stray_status", "orphan_data", "cut_meta",
  // "cut_sysex", "cut_fixed_meta", "closed_sysex", "cut_track", "lone_delta",
  // "no_end", "behind_end"), its
  // track (0 for the file as a whole), the byte offset of its first
  // occurrence, and how many there were (for "cut_track" the bytes missing).
  struct Repair {
    std::string kind;
    int track = 0;
    long offset = 0;
    long count = 0;
  };
  std::vector<Repair> repairs;
  // The song's length in seconds under its tempo map before the conversion
  // and after it, as measure() finds them; -1 where not measured, where the
  // file could not be read through or a tick has no length, and `after` for
  // a file not converted.
  double secondsbefore = -1;
  double secondsafter = -1;
  // The output's bytes, for a memory target.
  std::vector<unsigned char> data;
  // Set for a check: the outcome says what a conversion would do.
  bool check = false;
};

// One conversion: built from what it needs, run once.
class Conversion {
 public:
  // `notifier`, when not null, must outlive run().
  Conversion(Source source, Target target, Settings settings = {}, Notifier* notifier = nullptr);
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  // Converts (or checks) the source into the target. Never throws for a
  // bad file, a bad path or a full disk: the outcome says what happened.
  Outcome run();

 private:
  Source source_;
  Target target_;
  Settings settings_;
  Notifier* notifier_;
};

// Conversion(source, target, settings, notifier).run().
Outcome convert(Source source, Target target, Settings settings = {}, Notifier* notifier = nullptr);

// Reads the source of a conversion once more (as `settings` read it) and
// sets outcome.secondsbefore and secondsafter from what it found and what
// the conversion did (outcome.kind and change): the song lasts up to its
// latest End of Track, a merge without keeplength up to its last event, and
// a split keeps the length. A conversion does not measure by itself, as
// this takes a reading of its own.
void measure(const Source& source, const Settings& settings, Outcome& outcome);

// One line a person can read about an outcome ("SONG.MID: converted: PATH",
// "... converted: in memory", "... left alone: format 2 ...", "... failed:
// ..."; for a check "would be converted: ...", "would be left alone: ...",
// "would fail: ..."). Control bytes in it (a newline in a file name) are
// escaped as by oneline().
std::string describe(const Outcome& outcome);

// `text` with each control byte written as `ls -b` writes it in a file name
// (\n, \t, ..., else \ooo in octal), so that it stays on one line.
std::string oneline(const std::string& text);

}  // namespace quavora

#pragma GCC visibility pop
