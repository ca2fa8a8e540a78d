// SPDX-License-Identifier: MIT
#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>

namespace quavora {

namespace {

// Turns the counts and timings of a run into text and keeps one terminal line up to date with
// them. StatusLine gathers what working(), progress() and finished() report, keyed by item index;
// draw() samples the bytes done to get a rate, then has statustext() lay out the line. The free
// functions hold no state. Nothing here locks, so calls on one StatusLine must not overlap between
// threads.
std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::string duration(double s) {
  if (s < 60) return fixed(std::ceil(s), 0) + " s";
  // Rounds to whole minutes before splitting off hours, so the minutes after "h" stay below 60:
  // 5,390 s is 89.8 min, plus 0.5 cut to 90, shown as "1 h 30 min".
  const long m = static_cast<long>(s / 60 + 0.5);
  return m < 60 ? std::to_string(m) + " min" : std::to_string(m / 60) + " h " + std::to_string(m % 60) + " min";
}

}  // namespace

std::string summary(std::int64_t converted, std::int64_t leftalone, std::int64_t failed, double seconds, bool check,
                    std::int64_t unreadable, std::int64_t skipped, const std::string& notfiles) {
  std::string s;
  const std::string more = skipped > 0 ? ", " + grouped(skipped) + (check ? " would be skipped" : " skipped") : "";
  if (check)
    s = grouped(converted) + " would be converted, " + grouped(leftalone) + " would be left alone, " +
        grouped(failed) + " would fail" + more + " in " + fixed(seconds, 1) + " s";
  else
    s = grouped(converted) + " converted, " + grouped(leftalone) + " left alone, " + grouped(failed) + " failed" +
        more + " in " + fixed(seconds, 1) + " s";
  if (unreadable > 0)
    s += "; " + grouped(unreadable) + (unreadable == 1 ? " folder" : " folders") + " could not be read";
  if (!notfiles.empty()) s += "; skipped " + notfiles;
  return s;
}

std::string statustext(std::int64_t done, std::int64_t total, std::int64_t bytesdone, std::int64_t bytestotal,
                       double rate, const std::string& inwork, int width) {
  std::string s = grouped(done) + "/" + grouped(total) + " files  " + fixed(bytesdone / 1e6, 1) + "/" +
                  fixed(bytestotal / 1e6, 1) + " MB";
  // A rate of 0 means not known, and skipping it also avoids dividing by zero. With 30 MB left at
  // 12 MB/s, 2.5 s is rounded up to "3 s left".
  if (rate > 0) s += "  " + fixed(rate / 1e6, 1) + " MB/s  " + duration((bytestotal - bytesdone) / rate) + " left";
  if (!inwork.empty() && done < total) s += "  " + inwork;
  if (width > 0 && static_cast<int>(s.size()) > width) s.resize(static_cast<std::size_t>(width));
  return s;
}

StatusLine::StatusLine(std::FILE* out, bool on, std::int64_t total, std::int64_t bytestotal,
                       std::chrono::steady_clock::time_point start)
    : out_(out), on_(on), total_(total), bytestotal_(bytestotal), start_(start) {
  samples_.emplace_back(start, 0);
}

void StatusLine::working(std::size_t index, const std::string& name, std::int64_t bytes) {
  working_[index] = Work{name, bytes, 0};
}

void StatusLine::progress(std::size_t index, int percent) {
  auto it = working_.find(index);
  if (it != working_.end()) it->second.percent = percent;
}

void StatusLine::finished(std::size_t index, std::int64_t bytes) {
  ++done_;
  // The bytes go in as the entry goes out; with both kept, bytesdone() would count the item twice.
  finishedbytes_ += bytes;
  working_.erase(index);  // none for an item no worker could take
}

std::int64_t StatusLine::bytesdone() const {
  std::int64_t bytes = finishedbytes_;
  // Whole-number division rounds down: 250 bytes at 45% count as 112.
  for (const auto& [index, w] : working_) bytes += w.bytes * w.percent / 100;
  return bytes;
}

std::string StatusLine::inwork() const {
  const Work* largest = nullptr;
  for (const auto& [index, w] : working_)
    if (!largest || w.bytes > largest->bytes) largest = &w;
  if (!largest) return "";
  std::string s = largest->name + " " + std::to_string(largest->percent) + "%";
  if (working_.size() > 1) s += " (+" + std::to_string(working_.size() - 1) + " in work)";
  return s;
}

double StatusLine::seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

// The rate is that of the last five seconds of bytes done across all
// workers, so that it follows the work in files of any size.
void StatusLine::sample(std::chrono::steady_clock::time_point t) {
  const std::int64_t bytes = bytesdone();
  // The loop below drops the front while the next sample is already five seconds old, so the
  // window spans at least five seconds once the run has lasted that long. With samples at 0, 3, 6
  // and 8 s, the one at 0 goes and 3 s becomes the front.
  samples_.emplace_back(t, bytes);
  while (samples_.size() > 2 && t - samples_[1].first >= std::chrono::seconds(5)) samples_.pop_front();
  const double span = std::chrono::duration<double>(t - samples_.front().first).count();
  rate_ = t - start_ >= std::chrono::seconds(1) && span > 0 && bytes > samples_.front().second
              ? (bytes - samples_.front().second) / span
              : 0;
}

void StatusLine::draw(bool now) {
  if (!on_) return;
  const auto t = std::chrono::steady_clock::now();
  // After clear() shown_ is false, so the line comes back at once, whatever the time since the
  // last drawing.
  if (!now && shown_ && t - drawn_ < std::chrono::milliseconds(100)) return;
  drawn_ = t;
  sample(t);
  winsize ws = {};
  // One column stays free so that the text does not wrap, as "\r" returns only to the start of the
  // current row.
  const int width = ::ioctl(::fileno(out_), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1 ? ws.ws_col - 1 : 79;
  // Back to the start of the line, the text, and the rest of the old text erased.
  std::fprintf(out_, "\r%s\033[K",
               statustext(done_, total_, bytesdone(), bytestotal_, rate_, inwork(), width).c_str());
  std::fflush(out_);
  shown_ = true;
}

void StatusLine::clear() {
  if (!on_ || !shown_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  shown_ = false;
}

}  // namespace quavora
