// What a person sees of a run on standard error while it goes on and at its
// end: one status line redrawn in place on a terminal, and a summary.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace quavora {

// 1234567 as "1,234,567".
std::string grouped(std::int64_t n);

// "1,204 converted, 12 left alone, 3 failed in 4.2 s"; for a check "1,204
// would be converted, 12 would be left alone, 3 would fail in 4.2 s".
std::string summary(std::int64_t converted, std::int64_t leftalone, std::int64_t failed, double seconds, bool check);

// The status line: "37/2,000 files  1.2/42.0 MB  12.3 MB/s  3 s left  SONG.MID",
// cut to `width` characters. Before a first second has passed the rate and
// time left are not shown.
std::string statustext(std::int64_t done, std::int64_t total, std::int64_t bytesdone, std::int64_t bytestotal,
                       double seconds, const std::string& inwork, int width);

class StatusLine {
 public:
  // Draws on `out` only when `on` (a terminal, and no -q); the run began at `start`.
  StatusLine(std::FILE* out, bool on, std::int64_t total, std::int64_t bytestotal,
             std::chrono::steady_clock::time_point start);
  // Counts a finished file of `bytes`.
  void finished(std::int64_t bytes);
  // Names the file most recently begun.
  void working(const std::string& name) { inwork_ = name; }
  // Redraws, at most ten times a second unless `now`.
  void draw(bool now = false);
  // Takes the line off the screen, so that other output starts on a clean
  // line; the next draw() puts it back.
  void clear();
  // Since the run began.
  double seconds() const;

 private:
  std::FILE* out_;
  bool on_;
  bool shown_ = false;
  std::int64_t done_ = 0, total_, bytesdone_ = 0, bytestotal_;
  std::string inwork_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point drawn_{};
};

}  // namespace quavora
