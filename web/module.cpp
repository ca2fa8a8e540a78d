// SPDX-License-Identifier: MIT
// The browser's entry points into the conversions, called from the page's
// worker (quavora.js) with the files in the in-memory file system: the same
// conversion and info as the command line, one file at a time.
#include <emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "info.h"
#include "job.h"
#include "json.h"
#include "midiio.h"
#include "quavora.h"
#include "texts.h"

namespace {

// Hands the conversion's progress to the worker, which posts it to the page.
EM_JS(void, tellprogress, (int percent), {
  if (Module["onprogress"]) Module["onprogress"](percent);
});

class PageNotifier : public quavora::Notifier {
 public:
  void notice(const char*, const char*) override {}  // the outcome carries it
  void progress(int percent) override { tellprogress(percent); }
};

using quavora::jsonstring;

// A file converted under the repair, with repairs, has a status of its own
// (a conversion without it logs what every conversion does, such as bytes
// left out behind an End of Track, and is plainly converted).
const char* kindname(const quavora::Outcome& o, bool repair) {
  switch (o.kind) {
    case quavora::Outcome::converted: return repair && !o.repairs.empty() ? "repaired" : "converted";
    case quavora::Outcome::leftalone: return "leftalone";
    case quavora::Outcome::failed: break;
  }
  return "failed";
}

const char* changename(quavora::Outcome::Change change) {
  switch (change) {
    case quavora::Outcome::merged: return "merged";
    case quavora::Outcome::split: return "split";
    case quavora::Outcome::none: break;
  }
  return "none";
}

std::string result;  // the last answer, alive until the next call

// --- The piano roll ----------------------------------------------------------
// The notes of a file for the page's picture: each note as a rectangle of
// lane (the channel, from 1, in a format 0 file; else the track), pitch,
// start and end tick. Up to `limit` notes come as they are; a file with
// more comes as a reduced picture, its time cut into columns and each run of
// columns a pitch sounds in one lane as one rectangle, so that any size of
// file gives a bounded answer in one reading per pass and a fixed grid.
class Roll {
 public:
  Roll(const std::string& path, std::size_t limit) : path_(path), limit_(limit) {}

  // The JSON object: format, division, ticks (the last event's), by
  // ("channel" or "track"), lanes [[lane, name], ...] of the lanes that
  // sound, reduced, damage (the reason the reading stopped at, or null) and
  // notes, a flat array of lane, pitch, start, end per rectangle.
  std::string json() {
    survey();
    collect();
    std::string j = "{\"format\": " + std::to_string(format_) + ", \"division\": " + std::to_string(division_) +
                    ", \"ticks\": " + std::to_string(ticks_) + ", \"by\": \"" + (bychannel() ? "channel" : "track") +
                    "\", \"reduced\": " + (reduced() ? "true" : "false") +
                    ", \"damage\": " + (damage_.empty() ? std::string("null") : jsonstring(damage_)) + ", \"lanes\": [";
    bool first = true;
    for (std::size_t lane = 0; lane < sounds_.size(); ++lane) {
      if (!sounds_[lane]) continue;
      j += (first ? "[" : ", [") + std::to_string(lane) + ", " + jsonstring(lanename(lane)) + "]";
      first = false;
    }
    j += "], \"notes\": [";
    for (std::size_t i = 0; i < rects_.size(); ++i) j += (i ? "," : "") + std::to_string(rects_[i]);
    return j + "]}";
  }

 private:
  static constexpr int columns = 512;  // the reduced picture's width in columns
  static constexpr std::size_t namebytes = 64;

  bool bychannel() const { return format_ == 0; }
  bool reduced() const { return notes_ > limit_; }
  int laneof(const midiio::Event& e) const { return bychannel() ? e.channel() + 1 : e.track(); }

  std::string lanename(std::size_t lane) const {
    if (bychannel()) return "channel " + std::to_string(lane);
    const std::string& n = lane < names_.size() ? names_[lane] : std::string();
    return "track " + std::to_string(lane) + (n.empty() ? "" : ": " + n);
  }

  // The first pass: the header, the last tick, the number of notes, the
  // lanes that sound and the tracks' names.
  void survey() {
    try {
      midiio::Events events(path_);
      format_ = events.format();
      division_ = events.division();
      names_.assign(static_cast<std::size_t>(events.trackchunks()) + 1, std::string());
      sounds_.assign(bychannel() ? 17 : names_.size(), false);
      for (const midiio::Event& e : events) {
        ticks_ = std::max(ticks_, e.tick());
        if (e.isnoteon()) {
          ++notes_;
          sounds_[static_cast<std::size_t>(laneof(e))] = true;
        } else if (e.type() == 0x03 && e.data() && names_[static_cast<std::size_t>(e.track())].empty()) {
          names_[static_cast<std::size_t>(e.track())] =
              std::string(reinterpret_cast<const char*>(e.data()), std::min<std::size_t>(e.size(), namebytes));
        }
      }
    } catch (const midiio::Error& e) {
      damage_ = e.what();
    }
  }

  // The second pass: the notes, each from its note-on to its note-off (a
  // note struck again ends the one sounding, a note never released ends with
  // the song), as they are or on the reduced picture's grid.
  void collect() {
    if (reduced())
      grid_.assign(128 * columns, 0);
    else
      rects_.reserve(notes_ * 4);
    sounding_.assign(16 * 128, {});
    try {
      midiio::Events events(path_);
      for (const midiio::Event& e : events) {
        if (!e.isnoteon() && !e.isnoteoff()) continue;
        const int pitch = e.data()[0];
        auto& open = sounding_[static_cast<std::size_t>(e.channel() * 128 + pitch)];
        const auto same = std::find_if(open.begin(), open.end(), [&](const Sounding& n) { return n.track == e.track(); });
        if (same != open.end()) {
          note(laneof(e), pitch, same->start, e.tick());
          *same = open.back();
          open.pop_back();
        }
        if (e.isnoteon()) open.push_back({e.track(), e.tick()});
      }
    } catch (const midiio::Error&) {
      // The survey met the same damage first and named it: the picture
      // shows what lies before it.
    }
    closeall();
  }

  // Notes still sounding at the song's end (or at the damage) end there.
  void closeall() {
    for (std::size_t slot = 0; slot < sounding_.size(); ++slot)
      for (const Sounding& n : sounding_[slot])
        note(bychannel() ? static_cast<int>(slot / 128) + 1 : n.track, static_cast<int>(slot % 128), n.start, ticks_);
    sounding_.clear();
    if (reduced()) runs();
  }

  void note(int lane, int pitch, std::uint64_t start, std::uint64_t end) {
    if (!reduced()) {
      rects_.insert(rects_.end(), {static_cast<std::uint64_t>(lane), static_cast<std::uint64_t>(pitch), start, end});
      return;
    }
    std::uint16_t* row = &grid_[static_cast<std::size_t>(pitch) * columns];
    for (int c = column(start), last = column(end); c <= last; ++c) row[c] = static_cast<std::uint16_t>(lane);
  }

  int column(std::uint64_t tick) const {
    return static_cast<int>(std::min<std::uint64_t>(columns - 1, tick * columns / (ticks_ + 1)));
  }
  std::uint64_t tickof(int col) const { return (ticks_ + 1) * static_cast<std::uint64_t>(col) / columns; }

  // The grid's runs of one lane in a row as rectangles.
  void runs() {
    for (int pitch = 0; pitch < 128; ++pitch) {
      const std::uint16_t* row = &grid_[static_cast<std::size_t>(pitch) * columns];
      for (int c = 0; c < columns;) {
        int end = c + 1;
        while (end < columns && row[end] == row[c]) ++end;
        if (row[c])
          rects_.insert(rects_.end(), {row[c], static_cast<std::uint64_t>(pitch), tickof(c), tickof(end)});
        c = end;
      }
    }
  }

  std::string path_;
  std::size_t limit_;
  int format_ = 1;
  int division_ = 0;
  std::uint64_t ticks_ = 0;
  std::size_t notes_ = 0;
  std::string damage_;
  std::vector<std::string> names_;  // by track number
  std::vector<bool> sounds_;        // by lane
  // The notes sounding, by channel and pitch: each track's note-on not yet
  // released. The lists keep their room, so a note takes no allocation once
  // the song's most crowded moment has been met.
  struct Sounding {
    int track;
    std::uint64_t start;
  };
  std::vector<std::vector<Sounding>> sounding_;
  std::vector<std::uint16_t> grid_;  // the reduced picture: the lane of each pitch and column, 0 for none
  std::vector<std::uint64_t> rects_;
};

}  // namespace

extern "C" {

// Converts the file `name` of the current folder into FORMAT0 or FORMAT1
// under `root`, with the command line's --keep-length and --repair, `to` 0
// for both directions (by the file), 1 for --to 0 and 2 for --to 1, and
// returns the outcome as a JSON object (kind, change, reason, output,
// caption, text, notes), valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* quavora_convert(const char* name, const char* root, int keeplength, int repair,
                                                 int to) {
  // Emscripten's file system starts with a umask of 0777, which would make
  // every output a file that not even its owner may open; 022 as on Linux.
  ::umask(022);
  quavora::Settings settings;
  settings.keeplength = keeplength != 0;
  settings.repair = repair != 0;
  settings.to = to == 1 ? quavora::Direction::toformat0 : to == 2 ? quavora::Direction::toformat1
                                                                : quavora::Direction::byformat;
  PageNotifier notifier;
  const quavora::Source source = quavora::Source::file(name);
  const quavora::Target target = quavora::Target::infolder(root);
  quavora::Outcome o = quavora::convert(source, target, settings, &notifier);
  // Damage that the repair mends: the reason says how to convert it.
  quavora::hintrepair(o, source, target, settings, nullptr, quavora::texts::pagerepair);
  result = "{\"kind\": \"" + std::string(kindname(o, settings.repair)) + "\", \"change\": \"" + changename(o.change) +
           "\", \"reason\": " + jsonstring(o.reason) +
           ", \"output\": " + jsonstring(o.output) + ", \"caption\": " + jsonstring(o.caption) +
           ", \"text\": " + jsonstring(o.text) + ", \"line\": " + jsonstring(quavora::describe(o)) + ", \"notes\": [";
  for (std::size_t i = 0; i < o.notes.size(); ++i) result += (i ? ", " : "") + jsonstring(o.notes[i]);
  result += "]}";
  return result.c_str();
}

// The notes of the file `name` of the current folder for the page's piano
// roll, as a JSON object (see Roll::json), at most about `limit` notes as
// they are and a reduced picture beyond; valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* quavora_notes(const char* name, int limit) {
  try {
    result = Roll(name, static_cast<std::size_t>(std::max(limit, 0))).json();
  } catch (const std::exception& e) {
    result = "{\"damage\": " + jsonstring(e.what()) + ", \"notes\": [], \"lanes\": []}";
  }
  return result.c_str();
}

// The words the page shares with the window, as a JSON object; valid until
// the next call.
EMSCRIPTEN_KEEPALIVE const char* quavora_texts() {
  namespace t = quavora::texts;
  result = std::string("{\"converted\": ") + jsonstring(t::converted) + ", \"repaired\": " + jsonstring(t::repaired) +
           ", \"leftalone\": " + jsonstring(t::leftalone) + ", \"failed\": " + jsonstring(t::failed) +
           ", \"stopped\": " + jsonstring(t::stopped) + ", \"notstarted\": " + jsonstring(t::notstarted) +
           ", \"notconverted\": " + jsonstring(t::notconverted) +
           ", \"repairhint\": " + jsonstring(t::repairhint(t::pagerepair)) +
           ", \"nomidifiles\": " + jsonstring(t::nomidifiles("")) + "}";
  return result.c_str();
}

// Prints what `quavora-cli info FILE` prints about the file `name` of the
// current folder (to the module's standard output and error); returns its
// exit status.
EMSCRIPTEN_KEEPALIVE int quavora_info(const char* name) {
  char word[] = "info";
  std::string file = name;
  char* argv[] = {word, file.data(), nullptr};
  const int status = quavora::infomain(2, argv);
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}

}  // extern "C"
