// SPDX-License-Identifier: MIT
// The info mode: reads each file once with a reader that takes every event
// as it stands in the file (one operation per event), gathers what a person
// asks of a MIDI file before converting it, and judges the file as the
// conversions would.
#include "info.h"

#include <getopt.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "convert.h"
#include "fileinfo.h"
#include "json.h"
#include "options.h"
#include "stdinput.h"

namespace quavora {
namespace {

// Turns the command line into one description per file on standard output, with errors on standard
// error. The options are scanned first, and help or a usage error ends the run there, before a
// file is opened. Each file is then checked, read by its own reader and judged from the reader's
// state and the failure text, and the result goes to the text or the JSON printer. A file that
// fails sets the exit status to 1, and the loop goes on to the next.
const char infousage[] =
    "Usage: quavora-cli info [--json] [-q] FILE...\n"
    "Describes each Standard MIDI File: its format and division (ticks per\n"
    "quarter note, or SMPTE frames and ticks), its tracks with their names,\n"
    "event counts, channels used (1 to 16) and lengths in ticks, the first tempo\n"
    "and time signature, the song's length in ticks and in seconds (up to the\n"
    "latest End of Track, every tempo change honoured), and what a conversion\n"
    "would do with it: merge, split, leave it alone, or why it would fail.\n"
    "Nothing is written. A FILE of - is read from standard input.\n"
    "\n"
    "  --json      one JSON object per file, on a line of its own; \"file\" is the\n"
    "              name as text, \"path\" the name's exact bytes; the conversion's\n"
    "              \"seconds\" say how long the song is before and after it (a\n"
    "              merge ends at the last event) (see the manual)\n"
    "  -q, --quiet print nothing but errors: the exit status tells\n"
    "  -h, --help  show this help and exit\n"
    "\n"
    "Example: unzip -p songs.zip song.mid | quavora-cli info --json -\n"
    "\n"
    "Exit status: 0 when every file was read to its end, 1 when a file could\n"
    "not be opened or is damaged, 2 for a usage error.\n";

// Returns the exit status 2, so that a caller can report and leave in one statement.
int usageerror(const std::string& message) {
  std::fprintf(stderr, "quavora-cli info: %s\nTry 'quavora-cli info --help' for more information.\n",
               message.c_str());
  return 2;
}

// A name for a terminal: UTF-8, control characters shown as '?'.
std::string printable(const std::string& s) {
  std::string out = utf8(s);
  for (char& ch : out) {
    // The cast matters where char is signed: the bytes of a multi-byte UTF-8 character, 0x80 and
    // up, would be negative there, compare below 0x20 and turn into '?'.
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
  }
  return out;
}

void printtext(const std::string& file, const Report& rep) {
  const InfoReader& r = rep.r;
  std::printf("%s\n", file.c_str());
  // Without a header there is nothing to say of division, tempo or tracks, so only the name and
  // the verdict below are printed.
  if (r.headread) {
    std::printf("  format %d, %d %s, ", r.version_, r.tracks_, r.tracks_ == 1 ? "track" : "tracks");
    // With an SMPTE division the low byte holds the ticks per frame: 0xE728 gives 0x28, so 40.
    if (rep.smpte())
      std::printf("SMPTE division: %s frames per second, %d ticks per frame\n",
                  numbertext(rep.fps(), "%.5g").c_str(), r.clicks_ & 0xFF);
    else
      std::printf("%d ticks per quarter note\n", r.clicks_);
    // Microseconds per quarter note become beats per minute as 60e6 / a: 500000 gives 120. A tempo
    // of 0 is shown as "-" instead of being divided by.
    if (r.firsttempo)
      std::printf("  tempo %u microseconds per quarter note (%s bpm) at tick %llu, %ld tempo %s\n", r.firsttempo->a,
                  r.firsttempo->a ? numbertext(60e6 / r.firsttempo->a, "%.6g").c_str() : "-",
                  static_cast<unsigned long long>(r.firsttempo->tick), r.tempochanges,
                  r.tempochanges == 1 ? "change" : "changes");
    else
      std::printf("  no tempo (120 bpm assumed)\n");
    if (r.firsttact)
      std::printf("  time signature %u/%u at tick %llu\n", r.firsttact->a, r.firsttact->b,
                  static_cast<unsigned long long>(r.firsttact->tick));
    else
      std::printf("  no time signature (4/4 assumed)\n");
    std::printf("  length %llu ticks", static_cast<unsigned long long>(rep.length()));
    // The tempo map is consulted only for a timed report; otherwise the line says why there are no
    // seconds.
    if (rep.timed())
      std::printf(", %s s\n", numbertext(r.tempos->seconds(rep.length()), "%.3f").c_str());
    else
      std::fputs(r.version_ == 2 ? " (the tracks of format 2 are separate songs)\n" : " (a tick has no length)\n",
                 stdout);
    for (std::size_t i = 0; i < r.tracks.size(); ++i) {
      const TrackInfo& t = r.tracks[i];
      std::string channels;
      for (int c : channellist(t.channels)) channels += (channels.empty() ? "" : ",") + std::to_string(c);
      // The count only picks the wording: channels 1 and 10 give "channels 1,10", one alone gives
      // "channel 10", and none replaces the empty list.
      const int n = channelcount(t.channels);
      channels = n == 0 ? "no channel messages" : (n == 1 ? "channel " : "channels ") + channels;
      std::printf("  track %zu%s: %ld %s, %s, %llu ticks\n", i + 1,
                  t.named ? (" \"" + printable(t.name) + "\"").c_str() : "", t.events,
                  t.events == 1 ? "event" : "events", channels.c_str(), static_cast<unsigned long long>(t.length));
    }
  }
  // Damage gets a line of its own only when a conversion would still go through or leave the file
  // alone; a "fail" verdict gives its own reason below.
  if (!rep.damage.empty() && rep.verdict.action != std::string("fail"))
    std::printf("  damaged: %s\n", rep.damage.c_str());
  std::printf("  conversion: %s%s\n", rep.verdict.action == std::string("fail") ? "would fail: " :
                                      rep.verdict.action == std::string("leave") ? "left alone: " : "",
              rep.verdict.text.c_str());
}

// Says why `file` cannot be described; false.
bool cannotdescribe(const std::string& file, const std::string& why, bool json, bool quiet) {
  // The message is printed even with -q; the JSON object is not, and it keeps one line per file
  // for whoever parses the output.
  std::fprintf(stderr, "quavora-cli: %s\n", why.c_str());
  if (json && !quiet)
    std::printf("{\"file\": %s, \"path\": %s, \"error\": %s}\n", jsonstring(file).c_str(), jsonpath(file).c_str(),
                jsonstring(why).c_str());
  return false;
}

// Describes the file `file`, read at `path`; false when it could not be
// opened or read to its end.
bool describefile(const std::string& file, const std::string& path, bool json, bool quiet) {
  // `path` is where the bytes are read and `file` is the name shown; they differ for standard
  // input.
  if (const std::string why = notdescribable(path, file); !why.empty()) return cannotdescribe(file, why, json, quiet);
  InfoReader r(path.c_str());
  if (!r.getf()) return cannotdescribe(file, cannotopen(file.c_str()), json, quiet);
  const std::string failure = readinfo(r);
  const Report rep{r, judge(r, failure), failure};
  // With -q the file has still been read in full, as the exit status depends on it.
  if (quiet)
    ;
  else if (json)
    std::printf("%s\n", jsoninfo(file, rep).c_str());
  else
    printtext(file, rep);
  // A damaged file is described as far as it was read, yet counts as a failure.
  return failure.empty();
}

}  // namespace

int infomain(int argc, char** argv, bool quietbefore) {
  static const option longopts[] = {
      {"json", no_argument, nullptr, 'j'},
      {"quiet", no_argument, nullptr, 'q'},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  bool json = false;
  bool quiet = quietbefore;
  opterr = 0;  // the messages are ours
  optind = 1;
  // Only -h and -q have short forms; --json must be spelled as a long option.
  for (int c; (c = getopt_long(argc, argv, "hq", longopts, nullptr)) != -1;) {
    switch (c) {
      case 'j': json = true; break;
      case 'q': quiet = true; break;
      case 'h': std::fputs(infousage, stdout); return 0;
      default: return usageerror("unknown option '" + std::string(argv[optind - 1]) + "'");
    }
  }
  if (optind == argc) return usageerror("no file given");
  int status = 0;
  StandardInput in;
  for (int i = optind; i < argc; ++i) {
    // The handlers sit inside the loop, so running out of memory on one file does not keep the
    // others from being described.
    try {
      const std::string file = argv[i];
      std::string why;
      // Standard input is read only when the name is "-"; an empty `why` means it succeeded, and
      // the next branch then describes it through in.path().
      if (file == standardstream && !(why = in.read()).empty()) {
        std::fprintf(stderr, "quavora-cli: %s: %s\n", argv[i], why.c_str());
        status = 1;
      } else if (!describefile(file, file == standardstream ? in.path() : file, json, quiet)) {
        status = 1;
      }
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "quavora-cli: %s: not enough memory\n", argv[i]);
      status = 1;
    } catch (const ConvertError& e) {
      std::fprintf(stderr, "quavora-cli: %s: %s\n", argv[i], e.what());
      status = 1;
    }
    // Flushing after each file keeps its report ahead of later messages on standard error when
    // both go to the same place.
    std::fflush(stdout);
  }
  // The stream's error flag stays set, so this one check after the last flush also catches a write
  // that failed for an earlier file.
  if (std::ferror(stdout)) {
    std::fprintf(stderr, "quavora-cli: cannot write the report to standard output\n");
    status = 1;
  }
  return status;
}

}  // namespace quavora
