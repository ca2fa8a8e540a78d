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
#include <limits>
#include <string>
#include <vector>

#include "info.h"
#include "job.h"
#include "json.h"
#include "notes.h"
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
// file gives a bounded answer in one reading and a fixed grid.
class Roll {
 public:
  Roll(const std::string& path, std::size_t limit) : path_(path), limit_(limit) {}

  // The JSON object: format, division, ticks (the last event's), by
  // ("channel" or "track"), lanes [[lane, name], ...] of the lanes that
  // sound, reduced, damage (the reason the reading stopped at, or null) and
  // notes, a flat array of lane, pitch, start, end per rectangle.
  std::string json() const {
    quavora::NoteLimits limits;
    limits.notes = limit_;
    limits.columns = columns;
    limits.events = std::numeric_limits<std::uint64_t>::max();  // the page reads the whole song
    limits.channellanes = true;
    const quavora::Notes n = quavora::readnotes(path_, limits);
    std::string j = "{\"format\": " + std::to_string(n.format) + ", \"division\": " + std::to_string(n.division) +
                    ", \"ticks\": " + std::to_string(n.length) + ", \"by\": \"" + (n.bychannel ? "channel" : "track") +
                    "\", \"reduced\": " + (n.reduced ? "true" : "false") +
                    ", \"damage\": " + (n.error.empty() ? std::string("null") : jsonstring(n.error)) + ", \"lanes\": [";
    bool first = true;
    for (std::size_t lane = 0; lane < n.sounds.size(); ++lane) {
      if (!n.sounds[lane]) continue;
      j += (first ? "[" : ", [") + std::to_string(lane) + ", " + jsonstring(lanename(n, lane)) + "]";
      first = false;
    }
    j += "], \"notes\": [";
    for (std::size_t i = 0; i < n.notes.size(); ++i) {
      const quavora::Note& r = n.notes[i];
      j += (i ? "," : "") + std::to_string(r.lane) + "," + std::to_string(r.pitch) + "," + std::to_string(r.start) +
           "," + std::to_string(r.end);
    }
    return j + "]}";
  }

 private:
  static constexpr int columns = 512;  // the reduced picture's width in columns

  static std::string lanename(const quavora::Notes& n, std::size_t lane) {
    if (n.bychannel) return "channel " + std::to_string(lane);
    const std::string& name = lane < n.names.size() ? n.names[lane] : std::string();
    return "track " + std::to_string(lane) + (name.empty() ? "" : ": " + name);
  }

  std::string path_;
  std::size_t limit_;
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
