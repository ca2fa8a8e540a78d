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

namespace quavora {
namespace {

const char infousage[] =
    "Usage: quavora-cli info [--json] [-q] FILE...\n"
    "Describes each Standard MIDI File: its format and division (ticks per\n"
    "quarter note, or SMPTE frames and ticks), its tracks with their names,\n"
    "event counts, channels used (1 to 16) and lengths in ticks, the first tempo\n"
    "and time signature, the song's length in ticks and in seconds (up to the\n"
    "latest End of Track, every tempo change honoured), and what a conversion\n"
    "would do with it: merge, split, leave it alone, or why it would fail.\n"
    "Nothing is written.\n"
    "\n"
    "  --json      one JSON object per file, on a line of its own; \"file\" is the\n"
    "              name as text, \"path\" the name's exact bytes (see the manual)\n"
    "  -q, --quiet print nothing but errors: the exit status tells\n"
    "  -h, --help  show this help and exit\n"
    "\n"
    "Exit status: 0 when every file was read to its end, 1 when a file could\n"
    "not be opened or is damaged, 2 for a usage error.\n";

int usageerror(const std::string& message) {
  std::fprintf(stderr, "quavora-cli info: %s\nTry 'quavora-cli info --help' for more information.\n",
               message.c_str());
  return 2;
}

// Text of a file as UTF-8: kept when it is valid UTF-8, else read as
// Latin-1, the usual encoding of names in older files.
bool isutf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int more;  // continuation bytes that must follow
    if (c < 0x80)
      more = 0;
    else if (c >= 0xC2 && c <= 0xDF)
      more = 1;
    else if (c >= 0xE0 && c <= 0xEF)
      more = 2;
    else if (c >= 0xF0 && c <= 0xF4)
      more = 3;
    else
      return false;
    for (; more > 0; --more) {
      if (++i == s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return false;
    }
  }
  return true;
}

std::string utf8(const std::string& s) {
  if (isutf8(s)) return s;
  std::string out;
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string jsonstring(const std::string& s) {
  std::string out = "\"";
  for (char ch : utf8(s)) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// A file name as a JSON string that gives its exact bytes back: valid UTF-8
// stays as it is, and every other byte B is written as the lone surrogate
// U+DC00 + B, the convention by which Python's os.fsencode() restores it.
std::string jsonpath(const std::string& s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (len > 1 && (i + len > s.size() || !isutf8(s.substr(i, len)))) len = 0;
    char esc[8];
    if (len == 0) {
      std::snprintf(esc, sizeof esc, "\\u%04x", 0xDC00 + c);
      out += esc;
      ++i;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
      ++i;
    } else {
      out.append(s, i, len);
      i += len;
    }
  }
  return out + "\"";
}

// A name for a terminal: UTF-8, control characters shown as '?'.
std::string printable(const std::string& s) {
  std::string out = utf8(s);
  for (char& ch : out) {
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
  }
  return out;
}

std::string number(double v, const char* format) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

void printtext(const std::string& file, const Report& rep) {
  const InfoReader& r = rep.r;
  std::printf("%s\n", file.c_str());
  if (r.headread) {
    std::printf("  format %d, %d %s, ", r.version_, r.tracks_, r.tracks_ == 1 ? "track" : "tracks");
    if (rep.smpte())
      std::printf("SMPTE division: %s frames per second, %d ticks per frame\n",
                  number(rep.fps(), "%.5g").c_str(), r.clicks_ & 0xFF);
    else
      std::printf("%d ticks per quarter note\n", r.clicks_);
    if (r.firsttempo)
      std::printf("  tempo %u microseconds per quarter note (%s bpm) at tick %llu, %ld tempo %s\n", r.firsttempo->a,
                  r.firsttempo->a ? number(60e6 / r.firsttempo->a, "%.6g").c_str() : "-",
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
    if (rep.timed())
      std::printf(", %s s\n", number(r.tempos->seconds(rep.length()), "%.3f").c_str());
    else
      std::fputs(r.version_ == 2 ? " (the tracks of format 2 are separate songs)\n" : " (a tick has no length)\n",
                 stdout);
    for (std::size_t i = 0; i < r.tracks.size(); ++i) {
      const TrackInfo& t = r.tracks[i];
      std::string channels;
      for (int c : channellist(t.channels)) channels += (channels.empty() ? "" : ",") + std::to_string(c);
      const int n = channelcount(t.channels);
      channels = n == 0 ? "no channel messages" : (n == 1 ? "channel " : "channels ") + channels;
      std::printf("  track %zu%s: %ld %s, %s, %llu ticks\n", i + 1,
                  t.named ? (" \"" + printable(t.name) + "\"").c_str() : "", t.events,
                  t.events == 1 ? "event" : "events", channels.c_str(), static_cast<unsigned long long>(t.length));
    }
  }
  if (!rep.damage.empty() && rep.verdict.action != std::string("fail"))
    std::printf("  damaged: %s\n", rep.damage.c_str());
  std::printf("  conversion: %s%s\n", rep.verdict.action == std::string("fail") ? "would fail: " :
                                      rep.verdict.action == std::string("leave") ? "left alone: " : "",
              rep.verdict.text.c_str());
}

void printjson(const std::string& file, const Report& rep) {
  const InfoReader& r = rep.r;
  std::string o = "{\"file\": " + jsonstring(file) + ", \"path\": " + jsonpath(file);
  if (r.headread) {
    o += ", \"format\": " + std::to_string(r.version_) + ", \"announced_tracks\": " + std::to_string(r.tracks_);
    if (rep.smpte())
      o += ", \"division\": {\"frames_per_second\": " + number(rep.fps(), "%.6g") +
           ", \"ticks_per_frame\": " + std::to_string(r.clicks_ & 0xFF) + "}";
    else
      o += ", \"division\": {\"ticks_per_quarter\": " + std::to_string(r.clicks_) + "}";
    o += ", \"tracks\": [";
    for (std::size_t i = 0; i < r.tracks.size(); ++i) {
      const TrackInfo& t = r.tracks[i];
      std::string channels;
      for (int c : channellist(t.channels)) channels += (channels.empty() ? "" : ", ") + std::to_string(c);
      o += std::string(i ? ", " : "") + "{\"track\": " + std::to_string(i + 1) +
           ", \"name\": " + (t.named ? jsonstring(t.name) : "null") + ", \"events\": " + std::to_string(t.events) +
           ", \"channels\": [" + channels + "], \"length_ticks\": " + std::to_string(t.length) + "}";
    }
    o += "], \"first_tempo\": ";
    if (r.firsttempo)
      o += "{\"tick\": " + std::to_string(r.firsttempo->tick) + ", \"us_per_quarter\": " +
           std::to_string(r.firsttempo->a) + ", \"bpm\": " +
           (r.firsttempo->a ? number(60e6 / r.firsttempo->a, "%.6g") : "null") + "}";
    else
      o += "null";
    o += ", \"tempo_changes\": " + std::to_string(r.tempochanges) + ", \"first_time_signature\": ";
    if (r.firsttact)
      o += "{\"tick\": " + std::to_string(r.firsttact->tick) + ", \"numerator\": " + std::to_string(r.firsttact->a) +
           ", \"denominator\": " + std::to_string(r.firsttact->b) + "}";
    else
      o += "null";
    o += ", \"length_ticks\": " + std::to_string(rep.length()) + ", \"length_seconds\": " +
         (rep.timed() ? number(r.tempos->seconds(rep.length()), "%.6f") : "null");
    o += ", \"damaged\": " + (rep.damage.empty() ? std::string("null") : jsonstring(rep.damage));
  }
  o += ", \"conversion\": {\"action\": \"" + std::string(rep.verdict.action) + "\", \"text\": " +
       jsonstring(rep.verdict.text) + "}}";
  std::printf("%s\n", o.c_str());
}

// Says why `file` cannot be described; false.
bool cannotdescribe(const std::string& file, const std::string& why, bool json, bool quiet) {
  std::fprintf(stderr, "quavora-cli: %s\n", why.c_str());
  if (json && !quiet)
    std::printf("{\"file\": %s, \"path\": %s, \"error\": %s}\n", jsonstring(file).c_str(), jsonpath(file).c_str(),
                jsonstring(why).c_str());
  return false;
}

// Describes one file; false when it could not be opened or read to its end.
bool describefile(const std::string& file, bool json, bool quiet) {
  if (const std::string why = notdescribable(file); !why.empty()) return cannotdescribe(file, why, json, quiet);
  InfoReader r(file.c_str());
  if (!r.getf()) return cannotdescribe(file, cannotopen(file.c_str()), json, quiet);
  const std::string failure = readinfo(r);
  const Report rep{r, judge(r, failure), failure};
  if (quiet)
    ;
  else if (json)
    printjson(file, rep);
  else
    printtext(file, rep);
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
  for (int i = optind; i < argc; ++i) {
    try {
      if (!describefile(argv[i], json, quiet)) status = 1;
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "quavora-cli: %s: not enough memory\n", argv[i]);
      status = 1;
    }
    std::fflush(stdout);
  }
  if (std::ferror(stdout)) {
    std::fprintf(stderr, "quavora-cli: cannot write the report to standard output\n");
    status = 1;
  }
  return status;
}

}  // namespace quavora
