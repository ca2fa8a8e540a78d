// SPDX-License-Identifier: MIT
// What a person sees of a run on standard error while it goes on and at its
// end: one status line redrawn in place on a terminal, and a summary.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <utility>

#include "job.h"  // grouped()

namespace quavora {

// "1,204 converted, 12 left alone, 3 failed in 4.2 s"; for a check "1,204
// would be converted, 12 would be left alone, 3 would fail in 4.2 s"; files
// skipped as their output exists, when there are any, come behind the failed
// ("3 failed, 2,000 skipped in 4.2 s"). Folders of a walk that could not be
// read follow: "...; 1 folder could not be read", and what the walk passed
// over (`notfiles`, as skippedtext() gives it): "...; skipped 1 pipe and 2
// dangling links".
std::string summary(std::int64_t converted, std::int64_t leftalone, std::int64_t failed, double seconds, bool check,
                    std::int64_t unreadable = 0, std::int64_t skipped = 0, const std::string& notfiles = "");

// The status line: "37/2,000 files  1.2/42.0 MB  12.3 MB/s  3 s left  SONG.MID 45%",
// cut to `width` characters; `rate` is in bytes per second, 0 while it is
// not known (then the rate and time left are not shown), and `inwork` names
// what is in work.
std::string statustext(std::int64_t done, std::int64_t total, std::int64_t bytesdone, std::int64_t bytestotal,
                       double rate, const std::string& inwork, int width);

class StatusLine {
 public:
  // Draws on `out` only when `on` (a terminal, and no -q); the run began at `start`.
  StatusLine(std::FILE* out, bool on, std::int64_t total, std::int64_t bytestotal,
             std::chrono::steady_clock::time_point start);
  // Item `index`, named `name`, of `bytes`, has begun.
  void working(std::size_t index, const std::string& name, std::int64_t bytes);
  // Item `index` has come `percent` of the way: its bytes count as done so far.
  void progress(std::size_t index, int percent);
  // Item `index`, of `bytes`, has finished (begun or not): its bytes are done.
  void finished(std::size_t index, std::int64_t bytes);
  // Redraws, at most ten times a second unless `now`.
  void draw(bool now = false);
  // Takes the line off the screen, so that other output starts on a clean
  // line; the next draw() puts it back.
  void clear();
  // Since the run began.
  double seconds() const;
  // The bytes done: of the files finished, and the part done of those in work.
  std::int64_t bytesdone() const;
  // Bytes per second over the last few seconds, 0 before the first second.
  double rate() const { return rate_; }
  // What the line says of the files in work: the largest with its percent,
  // and how many more are in work.
  std::string inwork() const;

 private:
  struct Work {
    std::string name;
    std::int64_t bytes;
    int percent;
  };
  void sample(std::chrono::steady_clock::time_point t);

  std::FILE* out_;
  bool on_;
  bool shown_ = false;
  std::int64_t done_ = 0, total_, finishedbytes_ = 0, bytestotal_;
  std::map<std::size_t, Work> working_;
  // (time, bytes done) of the last few seconds, for the moving average.
  std::deque<std::pair<std::chrono::steady_clock::time_point, std::int64_t>> samples_;
  double rate_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point drawn_{};
};

}  // namespace quavora
