// SPDX-License-Identifier: MIT
// What a MIDI file holds and what a conversion would do with it, read once
// with a reader that takes every event as it stands in the file (one
// operation per event). Both faces describe a file from this: the command
// line's info mode and the window's info pane.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "convert.h"
#include "midiread.h"
#include "miditiming.h"

namespace quavora {

struct TrackInfo {
  std::string name;
  bool named = false;
  long events = 0;
  unsigned channels = 0;     // bit n: channel n (0 to 15) has messages
  std::uint64_t length = 0;  // tick of the track's last event
  std::uint64_t lastevent = 0;  // tick of its last event before its End of Track
};

// A tempo or time signature and the tick where it first stands.
struct Mark {
  std::uint64_t tick;
  std::uint32_t a;  // tempo, or numerator
  std::uint32_t b;  // denominator
};

// A reader's error fails the conversions, and so the file (ConvertRead).
class InfoReader : public ConvertRead {
 public:
  // Reads the file `name`, or the open stream `f` when it is not null;
  // with `repair` as a conversion under repair reads it.
  explicit InfoReader(const char* name, std::FILE* f = nullptr, bool repair = false) : ConvertRead(name, f) {
    options_ = opt_rawcontrol | opt_rawsysex | opt_firstend;  // tracks end where the conversions end them
    if (repair) options_ |= opt_repair | opt_checkdata;
  }

  bool headread = false;
  bool empty = false;  // the file holds no byte (set by readinfo)
  std::vector<TrackInfo> tracks;
  std::optional<MidiTempoMap> tempos;  // when the division gives a tick a length
  std::optional<Mark> firsttempo;
  std::optional<Mark> firsttact;
  long tempochanges = 0;

  void head(unsigned, unsigned, unsigned division) override {
    headread = true;
    if (MidiTempoMap::timed(static_cast<int>(division))) tempos.emplace(static_cast<int>(division));
  }
  void track(int, long, int) override {
    tracks.emplace_back();
    port = 0;
  }
  // Each port's channels, as the split gives them tracks (see ports.h).
  unsigned port = 0;
  std::map<unsigned, unsigned> parts;  // port -> bit n: channel n has messages there
  void prefixport(unsigned char p) override { port = p; }
  // The reader calls time() once before every event.
  void time(std::uint32_t ticks) override {
    TrackInfo& t = tracks.back();
    ++t.events;
    t.lastevent = t.length;  // so far: the End of Track, if it is one, ends the track
    t.length = getcurtime() + ticks;
  }
  void endtrack(int) override {
    if (!ended()) tracks.back().lastevent = tracks.back().length;
  }
  void text(int what, int len, const char*, const unsigned char* txt) override {
    TrackInfo& t = tracks.back();
    if (what == 3 && !t.named && txt != nullptr) {
      t.name.assign(reinterpret_cast<const char*>(txt), static_cast<std::size_t>(len));
      t.named = true;
    }
  }
  void tempo(std::uint32_t usperquarter) override {
    ++tempochanges;
    if (tempos) tempos->settempo(getcurtime(), usperquarter);
    earliest(firsttempo, {getcurtime(), usperquarter, 0});
  }
  void tact(int nom, int denom, int, int) override {
    earliest(firsttact, {getcurtime(), static_cast<std::uint32_t>(nom), static_cast<std::uint32_t>(denom)});
  }
  void program(int channel, int p) override { use(channel, p); }
  void control(int channel, int what, int value) override { use(channel, what > value ? what : value); }
  void noteon(int channel, int note, int vel) override { use(channel, note > vel ? note : vel); }
  void noteoff(int channel, int note, int vel) override { use(channel, note > vel ? note : vel); }
  void polyaftertouch(int channel, int note, int val) override { use(channel, note > val ? note : val); }
  void aftertouch(int channel, int val) override { use(channel, val); }
  void pitchbend(int channel, int val) override { use(channel, val, 0x3FFF); }

 private:
  // Of two at one tick the later one counts, as in the tempo map.
  static void earliest(std::optional<Mark>& mark, const Mark& m) {
    if (!mark || m.tick <= mark->tick) mark = m;
  }
  // A message of `channel` whose largest value is `value`; one above `limit`
  // (a data byte above 127) fails the conversions as a damaged file.
  void use(int channel, int value, int limit = 0x7F) {
    tracks.back().channels |= 1u << channel;
    parts[port] |= 1u << channel;
    if (value > limit) damaged(trackno_, geteventpos(), "a channel message has a data byte above 127");
  }
};

// What a conversion would do: an action and a sentence.
struct Verdict {
  const char* action;  // "merge", "split", "leave" or "fail"
  std::string text;
};

// The number of channels set in a channel mask.
int channelcount(unsigned channels);

// What a conversion would do with the file `r` has read; `failure` is why it
// could not be read to its end ("" when it could).
Verdict judge(const InfoReader& r, const std::string& failure);

// The channels of a mask, numbered 1 to 16, ascending.
std::vector<int> channellist(unsigned channels);

// Everything said about one file, in both forms.
struct Report {
  const InfoReader& r;
  Verdict verdict;
  std::string damage;  // why the file could not be read to its end, if so
  bool timed() const { return r.tempos.has_value() && r.version_ != 2; }
  std::uint64_t length() const {
    std::uint64_t longest = 0;
    for (const TrackInfo& t : r.tracks) longest = t.length > longest ? t.length : longest;
    return longest;
  }
  // The tick of the song's last event other than an End of Track, where a
  // merge without keeplength ends.
  std::uint64_t lastevent() const {
    std::uint64_t last = 0;
    for (const TrackInfo& t : r.tracks) last = t.lastevent > last ? t.lastevent : last;
    return last;
  }
  // The song's length in seconds, and the output's after a conversion that
  // merged (without `keeplength` up to the last event) or split it (the
  // same length); -1 where a tick has no length.
  double seconds() const { return timed() ? r.tempos->seconds(length()) : -1; }
  double secondsafter(bool merged, bool keeplength) const {
    return timed() ? r.tempos->seconds(merged && !keeplength ? lastevent() : length()) : -1;
  }
  bool smpte() const { return (r.clicks_ & 0x8000) != 0; }
  double fps() const {
    const int rate = -static_cast<signed char>(static_cast<unsigned char>(r.clicks_ >> 8));
    return rate == 29 ? 30000.0 / 1001.0 : rate;
  }
};

// Why the file at `path`, called `name`, cannot be described, found before a
// reader opens it (a pipe would make it wait for a writer): "NAME: is a
// folder", "NAME: not a regular file (a pipe or a device)"; "" when a reader
// may open it.
std::string notdescribable(const std::string& path, const std::string& name);

// Runs `r` over its whole file (opened by its constructor, which the caller
// has checked); returns why it could not be read to its end, or "" when it
// could or when the file is no MIDI file at all (described, not damaged).
std::string readinfo(InfoReader& r);

}  // namespace quavora
