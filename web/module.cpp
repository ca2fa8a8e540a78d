// The browser's entry points into the conversions, called from the page's
// worker (quavora.js) with the files in the in-memory file system: the same
// conversion and info as the command line, one file at a time.
#include <emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "info.h"
#include "job.h"
#include "json.h"
#include "quavora.h"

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

const char* kindname(quavora::Outcome::Kind kind) {
  switch (kind) {
    case quavora::Outcome::converted: return "converted";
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
  const quavora::Outcome o =
      quavora::convert(quavora::Source::file(name), quavora::Target::infolder(root), settings, &notifier);
  result = "{\"kind\": \"" + std::string(kindname(o.kind)) + "\", \"change\": \"" + changename(o.change) +
           "\", \"reason\": " + jsonstring(o.reason) +
           ", \"output\": " + jsonstring(o.output) + ", \"caption\": " + jsonstring(o.caption) +
           ", \"text\": " + jsonstring(o.text) + ", \"line\": " + jsonstring(quavora::describe(o)) + ", \"notes\": [";
  for (std::size_t i = 0; i < o.notes.size(); ++i) result += (i ? ", " : "") + jsonstring(o.notes[i]);
  result += "]}";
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
